/*
 * Carries the shared run of the disc actions: Execute turns the burner alias into FRecorder, calls
 * the derived DoAction and drops the recorder again. A writing action such as Burn ISO Image calls
 * CheckRecorderAndMedia and hands an IZCDiscDataSource to BurnData, which writes it, reads it back
 * through VerifyBurn if a level is set, and ejects the disc if asked to. DiscFormatDataUpdate
 * receives the updates of the write and is also where a terminate becomes a cancel. FParams and
 * FLastStage outlive a run, so they are set anew before use.
 */
#include "ZCCDBurnerBaseAction.h"

#include <algorithm>
#include <cstdint>

#include "Core/FileSets/Kestrix.Core.FileSets.Interfaces.h"
#include "Core/ProjectObjects/Kestrix.Core.ProjectObjects.Interfaces.h"
#include "RTL/Classes.h"
#include "RTL/Reflection.h"
#include "ZCCDBurnerUtils.h"

namespace ZCCDBurner {

namespace {

// Passes the data through to the drive and keeps a hash of every block, for the read-back after the write.
// A short last block is hashed with the zeros the drive pads it with.
class TBurnVerifySource : public IZCDiscDataSource {
 public:
  // Keeps only a reference, so inner has to outlive this object.
  explicit TBurnVerifySource(IZCDiscDataSource& inner) : FInner(inner) {}
  Int64 Size() override { return FInner.Size(); }
  bool IsSession() override { return FInner.IsSession(); }
  const unsigned char* SessionHead() override { return FInner.SessionHead(); }
  // FFill and FHash carry over between calls, so a block may be split over several reads. A
  // negative result from inner skips the loop and goes back unchanged.
  Integer Read(unsigned char* buffer, Integer size) override {
    const Integer got = FInner.Read(buffer, size);
    for (Integer i = 0; i < got; ++i) Feed(buffer[i]);
    return got;
  }
  // To be called once the write is over, since padding in mid-stream would shift the borders of
  // the blocks that follow. With 100 bytes in the last block, cDiscBlockSize - 100 zeros complete
  // it; with FFill at 0 nothing is added, so a second call returns the same list.
  const std::vector<uint64_t>& Hashes() {
    while (FFill != 0) Feed(0);
    return FHashes;
  }
  // Has to start and step exactly as Feed does, or good blocks would fail the comparison. The
  // caller provides cDiscBlockSize readable bytes.
  static uint64_t HashBlock(const unsigned char* block) {
    uint64_t h = cBasis;
    for (Integer i = 0; i < cDiscBlockSize; ++i) h = (h ^ block[i]) * cPrime;
    return h;
  }

 private:
  static constexpr uint64_t cBasis = 1469598103934665603ull, cPrime = 1099511628211ull;
  // Starting again from cBasis after each block keeps the hashes independent, so VerifyBurn can
  // check the end of the data without reading the middle.
  void Feed(unsigned char byte) {
    FHash = (FHash ^ byte) * cPrime;
    if (++FFill < cDiscBlockSize) return;
    FHashes.push_back(FHash);
    FHash = cBasis;
    FFill = 0;
  }
  IZCDiscDataSource& FInner;
  std::vector<uint64_t> FHashes;
  uint64_t FHash = cBasis;
  Integer FFill = 0;
};

}  // namespace

TZCCDBurnerBaseAction::TZCCDBurnerBaseAction() : FFileListStr(std::make_unique<TStringList>()) {
  SetCanTerminate(true);
  // Without options the limit stays at the 640 set in the class.
  if (Ref<IZCCDOptions> options = CDOptions()) FMaxImageSize = options->GetDefaultMaxImageSize();
}

// FUseFileSet decides which source counts, so an empty file list is no error while a file set is
// used. Only the set's name is checked here; whether the set can be found shows in GatherFiles.
bool TZCCDBurnerBaseAction::ValidateFiles(const Ref<IZCActionValidationError>& error) {
  if (!FUseFileSet && FFileListStr->Count() == 0) {
    error->AddError(u"Files list", u"No files have been specified", nullptr);
    return false;
  }
  if (FUseFileSet && FFileSetName.empty()) {
    error->AddError(u"FileSet", u"No FileSet has been specified", nullptr);
    return false;
  }
  return true;
}

void TZCCDBurnerBaseAction::FillImageParams(const String& volume, const String& bootImage, std::vector<String> files,
                                            const String& baseDir, Integer fileSystems) {
  FParams.Action = this;
  FParams.recorder = FRecorder;
  FParams.MultiSessionInterfaces = false;
  FParams.ReportFilesAdded = FReportFilesAdded;
  FParams.VolumeName = volume;
  FParams.FileList = std::move(files);
  // Drops the stream of an earlier image, so that it cannot be taken for the new one.
  FParams.DataStream.reset();
  FParams.FileSystems = fileSystems;
  FParams.PreserveFileDateTime = FPreserveFileDateTime;
  FParams.FailIfFilesMissing = FFailIfFilesMissing;
  FParams.FailIfImageTooBig = FFailIfBigImage;
  FParams.MaxImageSize = FMaxImageSize;
  FParams.UseFileSet = FUseFileSet;
  FParams.FileSetBaseDir = FUseFileSet ? baseDir : String();
  FParams.IncludeHiddenFiles = FIncludeHiddenFiles;
  FParams.BootImageFile = bootImage;
}

TZCCDBurnerBaseAction::~TZCCDBurnerBaseAction() = default;

TStrings* TZCCDBurnerBaseAction::GetFileListStr() { return FFileListStr.get(); }

void TZCCDBurnerBaseAction::SetFileListStr(TStrings* value) {
  if (value) FFileListStr->Assign(*value);
  else FFileListStr->Clear();
}

bool TZCCDBurnerBaseAction::Execute() {
  if (!InitBurner()) return false;
  // Created only after InitBurner succeeded; its destructor releases the recorder when DoAction
  // returns and also when it throws.
  struct TBurnerRelease {
    TZCCDBurnerBaseAction* Self;
    ~TBurnerRelease() { Self->DoneWithBurner(); }
  } release{this};
  return DoAction();
}

// The alias is resolved and its format checked before the disc master is requested, so a bad alias
// and an IMAPI2 failure get different messages. MatchBurner fills FRecorder on a match; an action
// that uses no drive gets true with no recorder set.
bool TZCCDBurnerBaseAction::InitBurner() {
  if (!UseDrive()) return true;
  const String burner = AliasToBurner(FCDBurner);
  if (!ParseBurnerString(burner).Valid) {
    SendMessage(u"Error : invalid Burner Alias format - please redefine your alias", TStatusTag::Error);
    return false;
  }
  Ref<IZCDiscMaster> master;
  try {
    master = DiscMaster();
  } catch (const Exception& e) {
    SendMessage(u"Error creating IMAPI2 objects - check the help for info on IMAP2 support!", TStatusTag::Error);
    SendMessage(e.Message(), TStatusTag::Error);
    return false;
  }
  if (MatchBurner(burner, *master, FRecorder) == TBurnerMatch::Matched) {
    SendMessage(u"Using burner [" + burner + u"]", TStatusTag::Information);
    return true;
  }
  SendMessage(u"Unabled to match Burner Alias : [" + FCDBurner +
                  u"] to a burner on this machine! Check your configured burner aliases in the options.",
              TStatusTag::Error);
  return false;
}

// Appends to files and reports success even when nothing was found, so the caller has to test for
// an empty list, as Create ISO Image does. baseDir is set only for a file set.
bool TZCCDBurnerBaseAction::GatherFiles(bool useFileSet, const String& fileSetName, std::vector<String>& files,
                                        String& baseDir) {
  if (!useFileSet) {
    for (Integer i = 0; i < FFileListStr->Count(); ++i) files.push_back((*FFileListStr)[i]);
    return true;
  }
  if (fileSetName.empty()) {
    SendMessage(u"FileSet name not set", TStatusTag::Error);
    return false;
  }
  // Declared before set, so set drops its reference before held is destroyed; both last until the
  // names have been copied.
  std::unique_ptr<TAcquiredProjectObject> held;
  Ref<IZCFileSet> set;
  try {
    held = std::make_unique<TAcquiredProjectObject>(GetProjectObjectService(), fileSetName, cFileSetObjectCategory);
    set = Supports<IZCFileSet>(held->Object());
  } catch (const Exception& e) {
    SendMessage(u"Error getting FileSet : " + e.Message(), TStatusTag::Error);
    return false;
  }
  if (!set) {
    SendMessage(u"File set object not found: " + fileSetName, TStatusTag::Error);
    return false;
  }
  try {
    baseDir = set->GetExpandedBaseDirectory();
    // A separator is added only where none is there: /data/src becomes /data/src/, while
    // /data/src/ and an empty folder stay as they are.
    if (!baseDir.empty() && baseDir.back() != u'/' && baseDir.back() != u'\\') baseDir += u'/';
    TStringList* list = set->GetFileList();
    for (Integer i = 0; list && i < list->Count(); ++i) files.push_back((*list)[i]);
  } catch (const Exception& e) {
    SendMessage(u"Error adding files from FileSet : " + e.Message(), TStatusTag::Error);
    return false;
  }
  return true;
}

// Uses FRecorder without a test, so InitBurner must have matched a burner first.
bool TZCCDBurnerBaseAction::CheckRecorderAndMedia() {
  if (!FRecorder->IsRecorderSupported()) {
    SendMessage(u"Selected recorder is not supported by IMAPI2!", TStatusTag::Error);
    return false;
  }
  if (!FRecorder->IsCurrentMediaSupported()) {
    SendMessage(u"No supported media loaded in drive!", TStatusTag::Error);
    return false;
  }
  SendMessage(u"Media in drive is : [" + TIMAPI2Utils::GetMediaTypeString(FRecorder->GetCurrentMediaType()) + u"]",
              TStatusTag::Information);
  return true;
}

void TZCCDBurnerBaseAction::TerminateWrite() {
  // Read before the base call marks the action terminated; afterwards a first terminate could not
  // be told from a repeated one.
  const bool first = !GetTerminated();
  TZCAction::TerminateAction();
  if (first) SendMessage(u"Waiting to abort...", TStatusTag::Information);
}

// Serves the write and the read-back of VerifyBurn alike. Progress goes out on each update, the
// status line only when the stage changes: after the reset to 7, the stages 7, 4, 4 give one line,
// for the first 4.
void TZCCDBurnerBaseAction::DiscFormatDataUpdate(const TDiscUpdate& update) {
  // TerminateWrite only marks and reports the terminate; the drive is told here, at the next
  // update.
  if (GetTerminated()) {
    SendMessage(u"Aborting burn", TStatusTag::Warning);
    FRecorder->Cancel();
    return;
  }
  const Integer percent = DiscUpdatePercent(update);
  const String stage = TIMAPI2Utils::FormatDataWriteActionToString(update.CurrentAction);
  SendProgress(stage, percent);
  if (FLastStage.exchange(update.CurrentAction) != update.CurrentAction)
    SendMessage(u"STATUS : " + stage, TStatusTag::Information);
}

bool TZCCDBurnerBaseAction::BurnData(IZCDiscDataSource& data, const std::function<bool(String& error)>& finished) {
  FLastStage = 7;
  SendProgress(u"Starting Burn...", 0);
  SendMessage(u"Starting Burn....", TStatusTag::Information);
  // A test write neither reads data nor calls finished or VerifyBurn, but goes on to the success
  // texts and the eject below.
  if (FTestWrite) {
    SendMessage(u"Test Write mode active.. not actually burning.", TStatusTag::Information);
  } else {
    String error;
    bool ok = false;
    TBurnVerifySource verify(data);
    const bool verifying = FBurnVerificationLevel != TIMAPI2BurnVerificationLevel::None;
    try {
      ok = FRecorder->Write(verifying ? static_cast<IZCDiscDataSource&>(verify) : data, FCloseDisc,
                            [&](const TDiscUpdate& u) { DiscFormatDataUpdate(u); }, error);
      // finished comes before the read-back because it can still turn a completed write into a
      // failure. Hashes() may only be asked for now, as it pads the last block.
      if (ok && finished) ok = finished(error);
      if (ok && verifying) ok = VerifyBurn(verify.Hashes(), error);
    } catch (const Exception& e) {
      ok = false;
      error = DiscErrorText(e);
    }
    // After a terminate a failed write is expected, so its error text is left out and the abort is
    // reported below.
    if (!ok && !GetTerminated()) {
      SendMessage(u"Error burning : " + (error.empty() ? String(u"write failed") : error), TStatusTag::Error);
      return false;
    }
  }
  // Also catches a terminate during the read-back, where VerifyBurn stops early and still returns
  // true.
  if (GetTerminated()) {
    SendMessage(u"Aborted.", TStatusTag::Error);
    return false;
  }
  SendProgress(u"Burn successful.", 100);
  SendMessage(u"Burn successful.", TStatusTag::Success);
  if (FEjectAfter) EjectAfterBurn();
  return true;
}

// Stops at the first block that cannot be read or differs, with the reason in error. Without
// hashes the only range is empty and the result is true.
bool TZCCDBurnerBaseAction::VerifyBurn(const std::vector<uint64_t>& hashes, String& error) {
  // Quick reads back the first and the last 32 blocks, Full every block.
  constexpr Int64 cQuickBlocks = 32, cBlocksPerRead = 32;
  const Int64 total = Int64(hashes.size());
  std::vector<std::pair<Int64, Int64>> ranges;
  // Up to 64 blocks are read whole, since the two quick ranges would meet or overlap. With 100
  // blocks, Quick checks 0 to 31 and 68 to 99.
  if (FBurnVerificationLevel == TIMAPI2BurnVerificationLevel::Full || total <= 2 * cQuickBlocks) {
    ranges.push_back({0, total});
  } else {
    ranges.push_back({0, cQuickBlocks});
    ranges.push_back({total - cQuickBlocks, total});
  }
  std::vector<unsigned char> buffer(size_t(cBlocksPerRead * cDiscBlockSize));
  Int64 done = 0, toCheck = 0;
  // Summed up beforehand so that the percentage runs once over both ranges; in the example of 100
  // blocks toCheck is 64.
  for (const auto& [from, to] : ranges) toCheck += to - from;
  for (const auto& [from, to] : ranges) {
    for (Int64 block = from; block < to && !GetTerminated(); block += cBlocksPerRead) {
      // The last read of a range may be shorter: 70 blocks are read as 32, 32 and 6.
      const Integer count = Integer(std::min(cBlocksPerRead, to - block));
      if (!FRecorder->ReadBack(block, count, buffer.data(), error)) return false;
      for (Integer i = 0; i < count; ++i)
        if (TBurnVerifySource::HashBlock(buffer.data() + size_t(i) * cDiscBlockSize) != hashes[size_t(block + i)]) {
          error = u"block " + IntToStr(block + i) + u" read back differs from the one written";
          return false;
        }
      done += count;
      DiscFormatDataUpdate({Integer(done), Integer(toCheck), 7});
    }
  }
  return true;
}

// A failed eject is only reported; BurnData returns true all the same.
void TZCCDBurnerBaseAction::EjectAfterBurn() {
  Sleep(2000);
  SendMessage(u"Ejecting media...", TStatusTag::Information);
  try {
    FRecorder->EjectMedia();
    SendMessage(u"Media Ejected.", TStatusTag::Success);
  } catch (const Exception& e) {
    SendMessage(u"Error ejecting media : " + DiscErrorText(e), TStatusTag::Error);
  }
}

void TZCCDBurnerBaseAction::GetHiddenProperties(TStrings* list) {
  TZCAction::GetHiddenProperties(list);
  list->Add(u"FileListStr");
}

void TZCCDBurnerBaseAction::GetReadOnlyProperties(TStrings* list) {
  TZCAction::GetReadOnlyProperties(list);
  list->Add(u"CDBurner");
}

void TZCCDBurnerBaseAction::AddImageSettingAliases(TStrings* list) {
  for (const char16_t* line : {u"FailIfFilesMissing=Fail if files missing", u"ReportFilesAdded=Report Files Added",
                               u"FailIfBigImage=Fail if Image too Large", u"MaxImageSize=Max Image Size"})
    list->Add(line);
}

void TZCCDBurnerBaseAction::AddImageSettingHelp(TStrings* list) {
  for (const char16_t* line :
       {u"FailIfFilesMissing=Fail the action if any files in the file list are missing",
        u"ReportFilesAdded=Reports each file or folder which is added to the image/cd",
        u"FailIfBigImage=Fail the build if the image is greater than a certain size.  See Max Image Size",
        u"MaxImageSize=Specifies the maximum size of the image in MegaBytes (MB)"})
    list->Add(line);
}

// Registers no properties: the derived actions publish the inherited fields they use.
KX_REGISTER_CLASS(TZCCDBurnerBaseAction, TZCAction) {}

}  // namespace ZCCDBurner
