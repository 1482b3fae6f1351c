/*
 * Burns a set of files to a disc as one job and describes its settings to the property system. A
 * run expands the text settings, gathers the files, checks the recorder and medium, fills the
 * shared FParams, builds the image stream and hands it to BurnData. The order matters: each step
 * relies on the earlier ones, and a failing step ends the run with false. Source files are read
 * while the image is being written, so FParams must stay intact until BurnData returns.
 */
#include "ZCCDBurnerAction.h"

#include "RTL/Classes.h"
#include "RTL/Reflection.h"
#include "ZCCDBurnerUtils.h"

namespace ZCCDBurner {

bool TZCCDBurnCDAction::Validate(const Ref<IZCActionValidationError>& error) {
  bool ok = true;
  if (FCDBurner.empty()) {
    error->AddError(u"CD/DVD Burner", u"A CD/DVD Burner has not been selected", nullptr);
    ok = false;
  }
  // ValidateFiles stands before ok so that it runs even when no burner is selected, and both
  // problems are reported in one pass.
  return ValidateFiles(error) && ok;
}

void TZCCDBurnCDAction::TerminateAction() {
  TerminateWrite();
}

bool TZCCDBurnCDAction::DoAction() {
  // Cleans up FParams on every way out, early returns and exceptions included. On the last return
  // the destructor runs after BurnData has finished, so the stream it reads is still there.
  struct TParamsCleanup {
    TCreateFileSystemParams& P;
    ~TParamsCleanup() { P.Cleanup(); }
  } cleanup{FParams};
  SendProgress(u"", 0);
  String volume, bootImage;
  if (!TryExpandExpression(u"VolumeLabel", FVolumeLabel, volume, false) ||
      !TryExpandExpression(u"BootImage", FBootImage, bootImage, false))
    return false;
  std::vector<String> files;
  String baseDir;
  if (!GatherFiles(FUseFileSet, FFileSetName, files, baseDir)) return false;
  if (files.empty()) {
    SendMessage(u"No files found.", TStatusTag::Error);
    return false;
  }
  if (!CheckRecorderAndMedia()) return false;
  // The file systems are combined as bits: ISO 9660 is always in, so Joliet on and UDF off gives 1
  // | 2 = 3. The file list is moved from and must not be used below.
  FillImageParams(volume, bootImage, std::move(files), baseDir,
                  cFsiFileSystemISO9660 | (FJolietFS ? cFsiFileSystemJoliet : 0) | (FUDFFS ? cFsiFileSystemUDF : 0));
  // A blank medium has no session to import, so the setting counts only when the recorder reports
  // existing content.
  FParams.MultiSessionInterfaces = FImportSession && !FRecorder->IsMediaHeuristicallyBlank();
  try {
    if (!TIMAPI2Utils::CreateMediaFileSystem(FParams)) {
      SendMessage(u"Failed to create ISO.", TStatusTag::Error);
      return false;
    }
  } catch (const Exception& e) {
    SendMessage(u"Exception while creating ISO file system : " + e.Message(), TStatusTag::Error);
    return false;
  }
  IZCImageStream& stream = *FParams.DataStream;
  // A source file that can't be read shows up only during the burn, after the try block above, so
  // Finish is passed along to report it.
  return BurnData(stream, [&stream](String& error) { return stream.Finish(error); });
}

String TZCCDBurnCDAction::GetFormattedDescription() {
  // Alias Main with file set Docs gives " [ Main - ( FileSet : Docs ) ]" after the action name;
  // without a file set only the alias stands in the brackets.
  return GetActionName() + u" [ " + FCDBurner + (FUseFileSet ? u" - ( FileSet : " + FFileSetName + u" )" : String()) +
         u" ]";
}

void TZCCDBurnCDAction::GetPropertyAlias(TStrings* list) {
  TZCCDBurnerBaseAction::GetPropertyAlias(list);
  for (const char16_t* line :
       {u"[Burn CD/DVD]", u"CDBurner=CD/DVD Burner Alias", u"CloseDisc=Close Disc", u"TestWrite=Test Write",
        u"JolietFS=Joliet Filesystem", u"EjectAfter=Eject After Burn", u"VolumeLabel=Volume Label",
        u"ImportSession=Import Session"})
    list->Add(line);
  AddImageSettingAliases(list);
}

void TZCCDBurnCDAction::GetPropertyHelp(TStrings* list) {
  TZCCDBurnerBaseAction::GetPropertyHelp(list);
  for (const char16_t* line :
       {u"CDBurner=The alias of the CD/DVD Burner, see the CD/DVD Burner options",
        u"CloseDisc=Closes the disc after writing - this prevents further session being added",
        u"TestWrite=Simulates the write process - the laser is not turned on to burn to the disc.  Useful for "
        u"testing.",
        u"JolietFS=Joliet Filesystem enables long file names. Joliet filenames can be up to 64 characters long "
        u"including the extension.  If Joliet is off then ISO9660 filenames and volume label will be used.",
        u"EjectAfter=Ejects the CD after writing has finished", u"VolumeLabel=Volume label of the disc.",
        u"ImportSession=Import the previous session on the disc if it exists"})
    list->Add(line);
  AddImageSettingHelp(list);
}

// The property names are also the keys before the equals sign in the alias and help lines, so a
// rename has to be made in all three places.
KX_REGISTER_CLASS(TZCCDBurnCDAction, TZCCDBurnerBaseAction) {
  c.Attribute<SerializeAsAttribute>(u"action.burner.burn");
  c.Property(u"FileListStr", &T::GetFileListStr, &T::SetFileListStr);
  c.Property(u"CDBurner", &T::FCDBurner);
  c.Property(u"CloseDisc", &T::FCloseDisc).Default(false);
  c.Property(u"TestWrite", &T::FTestWrite).Default(false);
  c.Property(u"JolietFS", &T::FJolietFS).Default(true);
  c.Property(u"UDFFS", &T::FUDFFS).Default(false);
  c.Property(u"EjectAfter", &T::FEjectAfter).Default(false);
  c.Property(u"VolumeLabel", &T::FVolumeLabel);
  c.Property(u"ImportSession", &T::FImportSession).Default(false);
  T::DescribeImageSettings(c);
  c.Property(u"BurnVerificationLevel", &T::FBurnVerificationLevel);
  c.Property(u"PreserveFileDateTime", &T::FPreserveFileDateTime).Default(false);
}
KX_ACTION_CLASS(TZCCDBurnCDAction, {.ActionName = u"Burn CD/DVD"});

}  // namespace ZCCDBurner
