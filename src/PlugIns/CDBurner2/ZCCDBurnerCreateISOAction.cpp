#include "ZCCDBurnerCreateISOAction.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "RTL/AtomicFile.h"
#include "RTL/Classes.h"
#include "RTL/Reflection.h"
#include "ZCCDBurnerUtils.h"

namespace ZCCDBurner {

bool TZCCDCreateISOAction::Validate(const Ref<IZCActionValidationError>& error) {
  bool ok = true;
  if (FISOFile.empty()) {
    error->AddError(u"ISO File", u"A ISO file has not been selected", nullptr);
    ok = false;
  }
  return ValidateFiles(error) && ok;
}

void TZCCDCreateISOAction::TerminateAction() {
  TerminateWrite();
}

namespace {
// Sent to the disk while the image is written, each flush overlapping the generation of the next bytes. On a
// virtual disk a flush of 4 MB outlasts the writing of the next 4 MB, so the flusher is never idle, and larger
// steps leave more to the final flush (16 MB measured slower); smaller ones only add flushes on a fast disk.
constexpr size_t cImageFlushBehind = size_t(4) << 20;
}  // namespace

bool TZCCDCreateISOAction::WriteImage(const String& isoFile) {
  IZCImageStream& stream = *FParams.DataStream;
  const Int64 blockSize = FParams.BlockSize, totalBlocks = FParams.TotalBlocks;
  if (stream.Size() != totalBlocks * blockSize) {
    SendMessage(u"Block size * totalblocks <> totalsize!", TStatusTag::Error);
    return false;
  }
  // The image goes to a temporary copy that replaces the file only when it is complete: a failure, a full
  // disk or a terminate leaves no partial image and an existing one as it was.
  std::unique_ptr<TAtomicFileWriter> out;
  try {
    errno = 0;
    out = std::make_unique<TAtomicFileWriter>(isoFile);
    // The image is flushed once, before it replaces the old one; most of it is sent to the disk behind the
    // writing, so that the flush at the end waits for little.
    out->SetSyncFolder(false);
    out->SetFlushBehind(cImageFlushBehind);
  } catch (const Exception&) {
    SendMessage(u"Unabled to create output ISO file : " + SysErrorMessage(errno ? errno : ENOENT),
                TStatusTag::Error);
    return false;
  }
  SendMessage(u"Writing to file...", TStatusTag::Information);
  // A few blocks a read and a write: the copy costs calls per block otherwise, and memory stays constant.
  constexpr Int64 cBlocksPerCopy = 32;
  std::vector<unsigned char> buffer(static_cast<size_t>(blockSize * cBlocksPerCopy));
  Integer lastPercent = 0;
  try {
    for (Int64 block = 0; block < totalBlocks;) {
      const size_t wanted = static_cast<size_t>(std::min(cBlocksPerCopy, totalBlocks - block) * blockSize);
      std::fill(buffer.begin(), buffer.end(), 0);
      size_t got = 0;
      while (got < wanted) {
        const Integer read = stream.Read(buffer.data() + got, Integer(wanted - got));
        if (read < 0) {
          String error;
          stream.Finish(error);
          SendMessage(u"Error reading the image : " + (error.empty() ? String(u"read failed") : error),
                      TStatusTag::Error);
          return false;
        }
        if (read == 0) break;
        got += static_cast<size_t>(read);
      }
      if (got == 0) break;
      out->Write(buffer.data(), got);
      block += static_cast<Int64>((got + size_t(blockSize) - 1) / size_t(blockSize));
      const Integer percent =
          totalBlocks <= 1 ? 100 : Integer(std::lround(double(block - 1) / double(totalBlocks - 1) * 100.0));
      if (percent != lastPercent) {
        SendProgress(u"Writing...", percent);
        lastPercent = percent;
      }
      if (FParams.IsAborting()) {
        SendMessage(u"Aborted", TStatusTag::Error);
        return false;
      }
      if (got < wanted) break;
    }
    String error;
    if (!stream.Finish(error)) {
      SendMessage(error, TStatusTag::Error);
      return false;
    }
    out->Commit();
  } catch (const Exception& e) {
    SendMessage(u"Unabled to write output ISO file : " + e.Message(), TStatusTag::Error);
    return false;
  }
  SendMessage(u"ISO file writtten.", TStatusTag::Success);
  return true;
}

bool TZCCDCreateISOAction::DoAction() {
  struct TParamsCleanup {
    TCreateFileSystemParams& P;
    ~TParamsCleanup() { P.Cleanup(); }
  } cleanup{FParams};
  String volume, isoFile, bootImage;
  if (!TryExpandExpression(u"VolumeLabel", FVolumeLabel, volume, false) ||
      !TryExpandExpression(u"ISOFile", FISOFile, isoFile, false) ||
      !TryExpandExpression(u"BootImage", FBootImage, bootImage, false))
    return false;
  std::vector<String> files;
  String baseDir;
  if (!GatherFiles(FUseFileSet, FFileSetName, files, baseDir)) return false;
  if (files.empty()) {
    SendMessage(u"No files found.", TStatusTag::Error);
    return false;
  }
  FillImageParams(volume, bootImage, std::move(files), baseDir,
                  (FJolietFS || FUDFFS) ? (FJolietFS ? cFsiFileSystemJoliet : 0) | (FUDFFS ? cFsiFileSystemUDF : 0)
                                        : cFsiFileSystemISO9660);
  SendMessage(u"Creating ISO File System", TStatusTag::Information);
  try {
    if (!TIMAPI2Utils::CreateMediaFileSystem(FParams)) {
      SendMessage(u"Failed to create ISO.", TStatusTag::Error);
      return false;
    }
  } catch (const Exception& e) {
    SendMessage(u"Exception while creating ISO file system : " + e.Message(), TStatusTag::Error);
    return false;
  }
  SendMessage(u"ISO File System OK.", TStatusTag::Information);
  if (FParams.IsAborting()) return false;
  return WriteImage(isoFile);
}

String TZCCDCreateISOAction::GetFormattedDescription() { return GetActionName() + u" [ " + FISOFile + u" ]"; }

void TZCCDCreateISOAction::GetPropertyAlias(TStrings* list) {
  TZCCDBurnerBaseAction::GetPropertyAlias(list);
  for (const char16_t* line :
       {u"[Create ISO]", u"JolietFS=Joliet Filesystem", u"VolumeLabel=Volume Label", u"ISOFile=ISO Filename"})
    list->Add(line);
  AddImageSettingAliases(list);
}

void TZCCDCreateISOAction::GetPropertyHelp(TStrings* list) {
  TZCCDBurnerBaseAction::GetPropertyHelp(list);
  for (const char16_t* line :
       {u"JolietFS=Joliet Filesystem enables long file names. Joliet filenames can be up to 64 characters long "
        u"including the extension.  If Joliet is off then ISO9660 filenames and volume label will be used.",
        u"VolumeLabel=Volume label of the disc.", u"ISOFile=The filename of the ISO image to burn"})
    list->Add(line);
  AddImageSettingHelp(list);
}

KX_REGISTER_CLASS(TZCCDCreateISOAction, TZCCDBurnerBaseAction) {
  c.Attribute<SerializeAsAttribute>(u"action.iso.create");
  c.Property(u"FileListStr", &T::GetFileListStr, &T::SetFileListStr);
  c.Property(u"JolietFS", &T::FJolietFS).Default(true);
  c.Property(u"UDFFS", &T::FUDFFS).Default(false);
  c.Property(u"VolumeLabel", &T::FVolumeLabel);
  c.Property(u"ISOFile", &T::FISOFile);
  T::DescribeImageSettings(c);
  c.Property(u"PreserveFileDateTime", &T::FPreserveFileDateTime).Default(false);
}
KX_ACTION_CLASS(TZCCDCreateISOAction, {.ActionName = u"Create ISO Image"});

}  // namespace ZCCDBurner
