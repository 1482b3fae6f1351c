// Messages between running instances of the product: a request to close a project that another instance
// wants, and a request to reload the action packages. Each listening instance binds a datagram socket in the
// user's private runtime folder; a broadcast sends to every such socket but the sender's own.
#pragma once

#include <functional>
#include <memory>

#include "RTL/System.h"

namespace Kestrix {

// A message as a listener hands it on: its number and its two parameters.
struct TZCWindowMessage {
  Cardinal Msg = 0;
  UInt64 WParam = 0;
  Int64 LParam = 0;
};

enum TZCCloseMessageType : Byte { zcNotCloseMessage = 0, zcCloseNiceMessage = 1, zcForceCloseMessage = 2 };

// The number of a message named by text: the same in every process, in the range 0xC000..0xFFFF; letter case
// of the text does not matter.
constexpr Cardinal ZCMessageNumberOf(std::u16string_view text) {
  Cardinal h = 2166136261u;
  for (char16_t c : text) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - (u'a' - u'A'));
    h = (h ^ c) * 16777619u;
  }
  return 0xC000u + h % 0x4000u;
}

inline constexpr Cardinal WM_ZCCLOSENICELY = ZCMessageNumberOf(u"Lumacron5 Quiet Close Message");
inline constexpr Cardinal WM_ZCFORCECLOSE = ZCMessageNumberOf(u"Lumacron5 Force Close Message");
inline constexpr Cardinal WM_ZCRELOADPACKAGES = ZCMessageNumberOf(u"Lumacron5 Reload Packages Message");
static_assert(WM_ZCCLOSENICELY != WM_ZCFORCECLOSE && WM_ZCCLOSENICELY != WM_ZCRELOADPACKAGES &&
              WM_ZCFORCECLOSE != WM_ZCRELOADPACKAGES);

// The hash of a project file's full path (made absolute against the current folder, ASCII letters lowered),
// the PJW/ELF string hash over its UTF-16 code units.
Cardinal ZCFileHash(StringView fileName);

// Sends the force or quiet close message with wParam (the sender's identifier) and the file's hash to every
// other listening instance, allowing each 5000 ms; returns when all were tried.
void ZCSendBroadcastCloseRequest(StringView fileName, bool force, Cardinal wParam);
// Whether message asks this instance (ownIdentifier) to close fileName, and how.
TZCCloseMessageType ZCCheckForCloseZelcorRequest(const TZCWindowMessage& message, StringView fileName,
                                                 Cardinal ownIdentifier);
bool ZCMessageIsPackageReloadRequest(const TZCWindowMessage& message);
// Sends the reload message (both parameters 0) to every other listening instance, allowing each 1500 ms.
void ZCSendReloadPackagesMessage();

// Listens for the messages of other instances while it exists. Each message is handed to the callback on the
// listener's own thread; datagrams of another size or from another user are dropped. An exception of the
// callback is swallowed.
class TZCMessageListener {
 public:
  using TCallback = std::function<void(const TZCWindowMessage& message)>;
  // Raises EInOutError when the socket cannot be made.
  explicit TZCMessageListener(TCallback callback);
  ~TZCMessageListener();
  TZCMessageListener(const TZCMessageListener&) = delete;
  TZCMessageListener& operator=(const TZCMessageListener&) = delete;

  // The socket file's path.
  String SocketPath() const;

 private:
  struct TState;
  std::unique_ptr<TState> FState;
};

}  // namespace Kestrix
