// The file-system image builder: a list of files (file-set names or file selections) becomes an ISO 9660
// image, with Joliet names on request and an El Torito boot image, whose bytes are produced as they are
// read. Files are read when the image is read, never held in memory.
#pragma once

#include <memory>
#include <vector>

#include "Kestrix.IMAPI2.Texts.h"
#include "ZCCDDisc.h"

namespace Kestrix {
class TZCAction;
enum class TStatusTag : Byte;
}  // namespace Kestrix

namespace ZCCDBurner {

// The finished image, read block by block.
struct IZCImageStream : IZCDiscDataSource {
  // After the last block: false with the reason when a source file could not be read or changed size.
  virtual bool Finish(String& error) = 0;
};

inline constexpr Integer cFsiFileSystemISO9660 = 1;
inline constexpr Integer cFsiFileSystemJoliet = 2;
inline constexpr Integer cFsiFileSystemUDF = 4;

struct TCreateFileSystemParams {
  TZCAction* Action = nullptr;
  // The image is the next session of this recorder's medium (none: a plain image).
  Ref<IZCDiscRecorder> recorder;
  // The medium's last session is imported first.
  bool MultiSessionInterfaces = false;
  bool ReportFilesAdded = false;
  String VolumeName;
  // With UseFileSet full file names, otherwise file-selection lines.
  std::vector<String> FileList;
  std::unique_ptr<IZCImageStream> DataStream;
  Integer FileSystems = cFsiFileSystemISO9660;
  bool UseFileSet = false;
  String FileSetBaseDir;
  bool FailIfFilesMissing = true;
  bool IncludeHiddenFiles = true;
  bool FailIfImageTooBig = false;
  Int64 MaxImageSize = 0;
  Integer BlockSize = 0;
  Int64 TotalBlocks = 0;
  String BootImageFile;
  bool PreserveFileDateTime = false;

  void SendMessage(const String& text, TStatusTag tag);
  void SendProgress(const String& text, Integer percent);
  bool TryExpandExpression(const String& propertyName, const String& value, String& result, bool failIfBlank);
  // The action was told to terminate (its terminate token).
  bool IsAborting();
  void Cleanup();
};

}  // namespace ZCCDBurner
