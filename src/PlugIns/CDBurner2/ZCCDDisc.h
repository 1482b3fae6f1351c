// The disc layer the actions see: recorders found by address, with their volume paths and product id, media
// type, tray, exclusive access, and writing and erasing that report progress and can be cancelled. The
// plug-in registers the libburn backend in the service registry; tests put a fake in its place.
#pragma once

#include <functional>
#include <vector>

#include "RTL/SysUtils.h"

struct Iso_Image;

namespace ZCCDBurner {

using namespace Kestrix;

// Progress of a write or erase: seconds elapsed and expected in all, and the write stage (0..7, the stage
// texts of FormatDataWriteActionToString).
struct TDiscUpdate {
  Integer ElapsedTime = 0;
  Integer TotalTime = 0;
  Integer CurrentAction = 0;
};
using TDiscUpdateEvent = std::function<void(const TDiscUpdate&)>;
// Elapsed ÷ total as a rounded percentage; 0 until both are known.
Integer DiscUpdatePercent(const TDiscUpdate& update);

// Image data handed to a write: Read fills up to size bytes and returns the count, 0 at the end, -1 on error.
struct IZCDiscDataSource {
  virtual ~IZCDiscDataSource() = default;
  virtual Int64 Size() = 0;
  virtual Integer Read(unsigned char* buffer, Integer size) = 0;
  // A file system made for the medium's next session (its addresses start at the recorder's next writable
  // address), rather than a plain image for block 0.
  virtual bool IsSession() { return false; }
  // Where the medium only emulates sessions: the 64 KiB that are written at block 0 once the session is whole,
  // so that the medium's file system is the new session's. Null when not needed.
  virtual const unsigned char* SessionHead() { return nullptr; }
};

inline constexpr Integer cDiscSessionHeadSize = 64 * 1024;

// A failure of the disc layer: the code of the error-code texts when it is one of theirs (0 when not), and
// the backend's text.
class EDiscError : public Exception {
 public:
  EDiscError(Cardinal code, const String& text) : Exception(text), FCode(code) {}
  Cardinal Code() const { return FCode; }

 private:
  Cardinal FCode;
};

inline constexpr Integer cDiscBlockSize = 2048;
inline constexpr Cardinal cDiscErrorCancelled = 0xC0AA0002;
inline constexpr Cardinal cDiscErrorNoMedia = 0xC0AA0202;
inline constexpr Cardinal cDiscErrorWriteProtected = 0xC0AA0209;

// The text an action shows for a failure: the error-code text of a known code, else the exception's own.
String DiscErrorText(const Exception& e);

struct IZCDiscRecorder : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCDiscRecorder)
  // The recorder's address as the backend resolved it (a device path, or "stdio:" + a file).
  virtual String GetAddress() = 0;
  virtual std::vector<String> GetVolumePathNames() = 0;
  virtual String GetProductId() = 0;
  // The physical media type, as the media-type texts number them (0 unknown).
  virtual Integer GetCurrentMediaType() = 0;
  // The drive can write.
  virtual bool IsRecorderSupported() = 0;
  // Blank, appendable or overwriteable media is loaded.
  virtual bool IsCurrentMediaSupported() = 0;
  // The medium is blank, or holds nothing readable as a file system.
  virtual bool IsMediaHeuristicallyBlank() = 0;
  // The block where a next session starts.
  virtual Int64 GetNextWritableAddress() = 0;
  // Sessions are emulated (overwriteable media, files): a session's head is rewritten at block 0.
  virtual bool IsEmulatedMultisession() = 0;
  // The last session's file tree, as a new image reference whose files refer to the medium; raises with the
  // library's text when it cannot be read.
  virtual Iso_Image* ImportSession() = 0;
  // The loaded media can be blanked.
  virtual bool IsMediaErasable() = 0;
  // A pseudo-drive on a file: it has no tray, so eject and load do nothing.
  virtual bool IsPseudoDrive() = 0;
  virtual void EjectMedia() = 0;
  virtual void CloseTray() = 0;
  virtual bool AcquireExclusiveAccess(bool force, const String& clientName) = 0;
  virtual void ReleaseExclusiveAccess() = 0;
  // Block until done; false with the reason in error, also when cancelled. Raise EDiscError or return
  // false; update is called from the waiting thread.
  // close: no further session may follow. A session goes to the next writable address; a plain image to
  // block 0 of blank media, else also to the next writable address, so that nothing written is overwritten.
  virtual bool Write(IZCDiscDataSource& source, bool close, const TDiscUpdateEvent& update, String& error) = 0;
  // On emulated media the file system's start is invalidated, so the medium reads blank.
  virtual bool Erase(bool full, const TDiscUpdateEvent& update, String& error) = 0;
  // Reads blocks of 2048 bytes of the last write back, counted from its first block.
  virtual bool ReadBack(Int64 firstBlock, Integer count, unsigned char* buffer, String& error) = 0;
  // From any thread while Write or Erase blocks.
  virtual void Cancel() = 0;
};

struct IZCDiscMaster : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCDiscMaster)
  // The recorders found on the machine, in the backend's order (pseudo-drives on files are not listed).
  virtual Integer GetCount() = 0;
  // The unique id (address) of the recorder at an index.
  virtual String GetItem(Integer index) = 0;
  // A recorder by address; any address the backend accepts (also "stdio:" + a file). Raises on failure.
  virtual Ref<IZCDiscRecorder> OpenRecorder(const String& address) = 0;
  // The address with links resolved, as the backend compares addresses; the text itself when it cannot.
  virtual String ResolveAddress(const String& address) = 0;
};

// The registered disc layer; raises when the library cannot be loaded.
Ref<IZCDiscMaster> DiscMaster();
// Registers the libburn backend (by the plug-in's registration).
void RegisterDiscMaster();

}  // namespace ZCCDBurner
