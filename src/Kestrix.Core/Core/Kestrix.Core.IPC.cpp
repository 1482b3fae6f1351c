/*
 * Passes small fixed-size messages between one user's running instances over Unix datagram sockets
 * in the user's runtime folder. Broadcast lists that folder, skips the sockets of its own process
 * and sends one datagram to each of the others, without reporting failures. A TZCMessageListener
 * binds such a socket and runs a thread that checks the size and sender of each datagram before it
 * calls the callback. ZCCheckForCloseZelcorRequest then tells whether a message asks to close a
 * given file, by comparing path hashes.
 */
#include "Core/Kestrix.Core.IPC.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "RTL/SysUtils.h"

namespace Kestrix {

namespace {

constexpr Cardinal cCloseTimeout = 5000;
constexpr Cardinal cReloadTimeout = 1500;
constexpr const char* cSocketPrefix = "instance-";
constexpr const char* cSocketSuffix = ".sock";

// What travels in one datagram; a datagram of any other size is not ours.
struct TDatagram {
  uint32_t Msg;
  // Sent as 0. It stands where alignment would otherwise leave padding, so every byte sent has a
  // set value.
  uint32_t Reserved;
  uint64_t WParam;
  int64_t LParam;
};
// 4 + 4 + 8 + 8 bytes; Receive compares the length with this size, so all instances must agree on
// the layout.
static_assert(sizeof(TDatagram) == 24);

// Owns one descriptor and closes it on Reset or destruction; -1 means none. Copying is deleted
// because two owners would close the same number twice.
class TFd {
 public:
  explicit TFd(int fd = -1) : FFd(fd) {}
  ~TFd() { Reset(); }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return FFd; }
  void Reset(int fd = -1) {
    if (FFd >= 0) ::close(FFd);
    FFd = fd;
  }

 private:
  int FFd;
};

std::string RuntimeFolder() { return ToUTF8(TPathUtils::GetUserRuntimeFolder()); }

bool MakeAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof(address));
  address.sun_family = AF_UNIX;
  // The path must be shorter than the field, so that a zero byte from memset still ends it: with
  // the 108 bytes of Linux, at most 107.
  if (path.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

// "instance-<pid>-<n>.sock"
std::string OwnPrefix() { return std::string(cSocketPrefix) + std::to_string(::getpid()) + "-"; }

bool IsInstanceSocketName(const std::string& name) {
  const size_t p = std::strlen(cSocketPrefix), s = std::strlen(cSocketSuffix);
  // The prefix has 9 characters and the suffix 5, so a name needs at least 15: something must
  // stand between them.
  return name.size() > p + s && name.compare(0, p, cSocketPrefix) == 0 &&
         name.compare(name.size() - s, s, cSocketSuffix) == 0;
}

// Sends one datagram to the socket at path, waiting at most timeoutMs for room in its queue.
void SendTo(const std::string& path, const TDatagram& datagram, Cardinal timeoutMs) {
  sockaddr_un address;
  if (!MakeAddress(path, address)) return;
  // Non-blocking, so a full queue shows as EAGAIN and the wait is left to poll with its timeout.
  TFd fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.Get() < 0) return;
  if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    // Nobody is bound there any more: the instance ended without removing its file.
    if (errno == ECONNREFUSED) ::unlink(path.c_str());
    return;
  }
  if (::send(fd.Get(), &datagram, sizeof(datagram), MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof(datagram))) return;
  if (errno != EAGAIN && errno != EWOULDBLOCK) return;
  // The receiver's queue is full: a connected datagram socket turns writable when the peer has room.
  pollfd p{fd.Get(), POLLOUT, 0};
  int r;
  do {
    r = ::poll(&p, 1, static_cast<int>(timeoutMs));
  } while (r < 0 && errno == EINTR);
  // Tried once more with the result ignored, since another sender may have taken the room by now.
  if (r == 1 && (p.revents & POLLOUT)) ::send(fd.Get(), &datagram, sizeof(datagram), MSG_NOSIGNAL);
}

void Broadcast(const TZCWindowMessage& message, Cardinal timeoutMs) {
  std::string folder;
  try {
    folder = RuntimeFolder();
  } catch (...) {
    return;  // no private folder, so nobody listens
  }
  const TDatagram datagram{message.Msg, 0, message.WParam, static_cast<int64_t>(message.LParam)};
  // The prefix ends in "-", so process 12 does not take "instance-123-0.sock" for its own.
  const std::string own = OwnPrefix();
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  // Paths are gathered first because SendTo may wait or remove files, which should not happen
  // while the folder is being read.
  std::vector<std::string> targets;
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (!IsInstanceSocketName(name) || name.compare(0, own.size(), own) == 0) continue;
    const std::string path = folder + "/" + name;
    struct stat st{};
    // lstat does not follow links, so a link to a socket is skipped, as are sockets of other
    // users.
    if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::geteuid())
      targets.push_back(path);
  }
  ::closedir(dir);
  // Targets are served in turn and the timeout counts for each: three full queues at 5000 ms can
  // take 15 seconds.
  for (const std::string& path : targets) SendTo(path, datagram, timeoutMs);
}

}  // namespace

// Hashes the full path with ASCII capitals lowered, so a relative name and its full path agree.
// Each step shifts by 4 bits and adds the character: "a" then "b" gives 0x61, then 0x610 + 0x62 =
// 0x672. The top four bits are folded back and cleared, which keeps the result below 2^28. Sender
// and receiver must compute it alike, or close requests match nothing.
Cardinal ZCFileHash(StringView fileName) {
  const String path = ExpandFileName(fileName);
  uint32_t h = 0;
  for (char16_t c : path) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + (u'a' - u'A'));
    h = (h << 4) + c;
    const uint32_t g = h & 0xF0000000u;
    if (g != 0) h ^= g >> 24;
    h &= ~g;
  }
  return h;
}

void ZCSendBroadcastCloseRequest(StringView fileName, bool force, Cardinal wParam) {
  Broadcast({force ? WM_ZCFORCECLOSE : WM_ZCCLOSENICELY, wParam, static_cast<Int64>(ZCFileHash(fileName))},
            cCloseTimeout);
}

TZCCloseMessageType ZCCheckForCloseZelcorRequest(const TZCWindowMessage& message, StringView fileName,
                                                 Cardinal ownIdentifier) {
  if (message.Msg != WM_ZCCLOSENICELY && message.Msg != WM_ZCFORCECLOSE) return zcNotCloseMessage;
  // The sender puts its identifier in WParam, so an instance ignores its own request.
  if (message.WParam == ownIdentifier) return zcNotCloseMessage;
  // Seen as unsigned, a negative LParam becomes far larger than any hash and cannot match.
  if (static_cast<UInt64>(message.LParam) != ZCFileHash(fileName)) return zcNotCloseMessage;
  return message.Msg == WM_ZCFORCECLOSE ? zcForceCloseMessage : zcCloseNiceMessage;
}

bool ZCMessageIsPackageReloadRequest(const TZCWindowMessage& message) { return message.Msg == WM_ZCRELOADPACKAGES; }

void ZCSendReloadPackagesMessage() { Broadcast({WM_ZCRELOADPACKAGES, 0, 0}, cReloadTimeout); }

// ---- Listener -------------------------------------------------------------------------------------------------

struct TZCMessageListener::TState {
  TCallback Callback;
  std::string Path;
  TFd Socket;
  // A byte written to this pipe ends the thread's endless poll.
  TFd WakeRead, WakeWrite;
  std::thread Thread;

  void Run() noexcept;
  bool Receive(TZCWindowMessage& message) noexcept;
};

namespace {
// Numbers the listeners of this process, so that each has its own socket name.
std::atomic<unsigned> gListenerCount{0};
}

TZCMessageListener::TZCMessageListener(TCallback callback) : FState(std::make_unique<TState>()) {
  TState& s = *FState;
  s.Callback = std::move(callback);
  const std::string folder = RuntimeFolder();
  s.Path = folder + "/" + OwnPrefix() + std::to_string(gListenerCount.fetch_add(1)) + cSocketSuffix;
  sockaddr_un address;
  if (!MakeAddress(s.Path, address))
    throw EInOutError(u"Unable to listen for messages: the path " + FromUTF8(s.Path) + u" is too long");
  s.Socket.Reset(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (s.Socket.Get() < 0) throw EInOutError(u"Unable to listen for messages: " + FromUTF8(std::strerror(errno)));
  // A file of this name belongs to an ended process that had our process id.
  ::unlink(s.Path.c_str());
  if (::bind(s.Socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
    throw EInOutError(u"Unable to listen for messages at " + FromUTF8(s.Path) + u" : " +
                      FromUTF8(std::strerror(errno)));
  const int on = 1;
  int wake[2];
  // SO_PASSCRED makes the kernel attach the sender's credentials, and Receive drops a datagram
  // that has none.
  if (::setsockopt(s.Socket.Get(), SOL_SOCKET, SO_PASSCRED, &on, sizeof(on)) != 0 ||
      ::pipe2(wake, O_CLOEXEC) != 0) {
    // Saved first, because unlink may overwrite errno.
    const int error = errno;
    ::unlink(s.Path.c_str());
    throw EInOutError(u"Unable to listen for messages: " + FromUTF8(std::strerror(error)));
  }
  s.WakeRead.Reset(wake[0]);
  s.WakeWrite.Reset(wake[1]);
  try {
    // The thread keeps a reference to the state, which stays valid because the state lives on the
    // heap until the destructor has joined the thread.
    s.Thread = std::thread([&s] { s.Run(); });
  } catch (...) {
    ::unlink(s.Path.c_str());
    // A constructor that throws gets no destructor call, so the socket file is removed here; the
    // descriptors close with FState.
    throw;
  }
}

TZCMessageListener::~TZCMessageListener() {
  TState& s = *FState;
  const char stop = 'x';
  while (::write(s.WakeWrite.Get(), &stop, 1) < 0 && errno == EINTR) {
  }
  // The thread uses the sockets and the callback, so it must end before FState is destroyed. The
  // callback must therefore not destroy its listener: a thread cannot join itself.
  if (s.Thread.joinable()) s.Thread.join();
  ::unlink(s.Path.c_str());
}

String TZCMessageListener::SocketPath() const { return FromUTF8(FState->Path); }

void TZCMessageListener::TState::Run() noexcept {
  for (;;) {
    pollfd p[2] = {{Socket.Get(), POLLIN, 0}, {WakeRead.Get(), POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Tested before the socket, so a stop request wins over messages still waiting, which stay
    // unread.
    if (p[1].revents) return;
    if (!(p[0].revents & POLLIN)) continue;
    TZCWindowMessage message;
    if (!Receive(message)) continue;
    try {
      Callback(message);
    } catch (...) {
      // the host's callback decides what a failure means; the listener goes on
    }
  }
}

bool TZCMessageListener::TState::Receive(TZCWindowMessage& message) noexcept {
  TDatagram datagram{};
  unsigned char extra[8];  // detects datagrams longer than ours
  iovec parts[2] = {{&datagram, sizeof(datagram)}, {extra, sizeof(extra)}};
  alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(ucred))];
  msghdr header{};
  header.msg_iov = parts;
  header.msg_iovlen = 2;
  header.msg_control = control;
  header.msg_controllen = sizeof(control);
  // Does not block even if poll's datagram is gone again; a blocked thread would miss the wake
  // byte.
  const ssize_t n = ::recvmsg(Socket.Get(), &header, MSG_DONTWAIT);
  // A 30-byte datagram puts 6 bytes into extra and gives n = 30, so it is refused; one above 32
  // bytes sets MSG_TRUNC.
  if (n != static_cast<ssize_t>(sizeof(datagram)) || (header.msg_flags & (MSG_TRUNC | MSG_CTRUNC))) return false;
  // Only the user's own processes may ask anything of this instance.
  bool fromUser = false;
  for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_CREDENTIALS || c->cmsg_len != CMSG_LEN(sizeof(ucred)))
      continue;
    ucred credentials;
    // Copied out because the control data need not be aligned for ucred.
    std::memcpy(&credentials, CMSG_DATA(c), sizeof(credentials));
    fromUser = credentials.uid == ::geteuid();
  }
  if (!fromUser) return false;
  // The message is filled only after all checks, so a refused datagram leaves it untouched.
  message.Msg = datagram.Msg;
  message.WParam = datagram.WParam;
  message.LParam = datagram.LParam;
  return true;
}

}  // namespace Kestrix
