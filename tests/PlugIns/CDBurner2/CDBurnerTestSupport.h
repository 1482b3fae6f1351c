// What the disc tests share: a small file tree, selection lines, runs of Create ISO Image, and the image read
// back with isoinfo and xorriso.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "FileSelections.h"
#include "Core/Kestrix.Core.IoC.h"
#include "RTL/Classes.h"
#include "ZCCDBurnerUtils.h"
#include "ZCCDDisc.h"
#include "ZCFileTestSupport.h"

namespace ZCCDBurner::Testing {

using namespace ZCFile::Testing;

void WriteBytes(const std::filesystem::path& path, size_t size, char fill = 'x');
std::string ReadBytes(const std::filesystem::path& path);
// A single-file selection line, or a folder one with its mask.
String FileLine(const std::filesystem::path& file, const String& destination = u"\\");
String FolderLine(const std::filesystem::path& folder, const String& mask, bool recurse,
                  const String& destination = u"\\");
// The standard output of a shell command; the exit status in status.
std::string Shell(const std::string& command, int* status = nullptr);
// A Create ISO Image action with these selection lines, writing iso.
Ref<IZCAction> NewCreateISO(const std::vector<String>& lines, const std::filesystem::path& iso);
// Whether any entry of the folder is a temporary copy of a rewritten file.
bool HasTemporaryCopies(const std::filesystem::path& folder);

// One run of the action against that context, and its messages as "Tag: text".
bool RunIn(const Ref<TRecordingActionContext>& context, const Ref<IZCAction>& action);
std::vector<String> MessagesOf(const Ref<TRecordingActionContext>& context);

// A recorder whose drive and media a test sets: what it was asked to do is counted, a write keeps the data.
class TFakeRecorder : public TInterfacedObject, public virtual IZCDiscRecorder {
 public:
  TFakeRecorder(std::vector<String> paths, String product) : Paths(std::move(paths)), Product(std::move(product)) {}
  String GetAddress() override { return Paths.empty() ? String() : Paths[0]; }
  std::vector<String> GetVolumePathNames() override { return Paths; }
  String GetProductId() override { return Product; }
  Integer GetCurrentMediaType() override { return MediaType; }
  bool IsRecorderSupported() override { return RecorderSupported; }
  // Media shows at the check numbered ReadyAtCheck (1 the first; 0 never).
  bool IsCurrentMediaSupported() override;
  bool IsMediaHeuristicallyBlank() override { return Blank; }
  Int64 GetNextWritableAddress() override { return 0; }
  bool IsEmulatedMultisession() override { return false; }
  // Counted; the fake holds no previous session to read.
  Iso_Image* ImportSession() override;
  bool IsMediaErasable() override { return Erasable; }
  bool IsPseudoDrive() override { return false; }
  void EjectMedia() override;
  void CloseTray() override { ++Loads; }
  bool AcquireExclusiveAccess(bool, const String&) override;
  void ReleaseExclusiveAccess() override { --AccessHeld; }
  // Reads the data whole, with Updates updates of stage 4 on the way (also after a cancel); with
  // UpdateUntilCancelled it goes on sending updates until it is cancelled (a minute at most), so a write is
  // still running whenever a terminate comes.
  bool Write(IZCDiscDataSource& source, bool close, const TDiscUpdateEvent& update, String& error) override;
  bool Erase(bool full, const TDiscUpdateEvent& update, String& error) override;
  // From Written; the byte at FlipAt (when set) comes back changed.
  bool ReadBack(Int64 firstBlock, Integer count, unsigned char* buffer, String& error) override;
  void Cancel() override { Cancelled = true; }

  std::vector<String> Paths;
  String Product;
  Integer MediaType = 2;
  bool RecorderSupported = true;
  Integer ReadyAtCheck = 1;
  bool Erasable = true;
  bool Blank = true;
  Integer Imports = 0;
  Cardinal EjectErrorCode = 0;  // raised by an eject when set
  String EraseError;            // an erase fails with it when set
  Integer Updates = 3;
  bool UpdateUntilCancelled = false;
  std::atomic<bool> Cancelled{false};
  std::string Written;
  // Counted on the writing thread, watched from another.
  std::atomic<Integer> Writes{0};
  Integer Ejects = 0, Loads = 0, MediaChecks = 0, AccessHeld = 0, Erases = 0;
  bool LastEraseFull = false;
  bool LastWriteClosed = false;
  Int64 FlipAt = -1;
  Integer BlocksRead = 0;
};

class TFakeMaster : public TInterfacedObject, public virtual IZCDiscMaster {
 public:
  std::vector<Ref<TFakeRecorder>> Recorders;
  TFakeRecorder& Add(std::vector<String> paths, String product);
  Integer GetCount() override { return Integer(Recorders.size()); }
  String GetItem(Integer index) override { return u"#" + IntToStr(index); }
  Ref<IZCDiscRecorder> OpenRecorder(const String& address) override;
  String ResolveAddress(const String& address) override { return address == u"/dev/cdrw" ? u"/dev/sr1" : address; }
};

// Within the scope disc actions find the fake master's recorders.
class TScopedFakeDiscs {
 public:
  TScopedFakeDiscs();
  Ref<TFakeMaster> Master;

 private:
  TCoreIoC::TScopedOverride<IZCDiscMaster> FOverride;
};

// Puts the registered option object's aliases back as they were; Define adds one.
class TScopedCDOptions {
 public:
  TScopedCDOptions();
  ~TScopedCDOptions();
  void Define(const String& alias, const String& burner);
  Ref<IZCCDOptions> Options;

 private:
  std::vector<String> FAliases, FBurners;
  Integer FMaxSize;
};

}  // namespace ZCCDBurner::Testing
