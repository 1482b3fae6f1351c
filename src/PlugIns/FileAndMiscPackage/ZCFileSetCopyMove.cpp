/*
 * Copies or moves the files of a file set one at a time and reports overall progress in bytes.
 * DoFileSetOperation resets the run state, optionally refreshes the set, works out a target path
 * for each file and calls ProcessPair, which prepares the folder, applies the overwrite mode and
 * transfers the file. CopyProgress turns the bytes reported during a transfer into one percentage
 * for the whole set. Errors inside the loop travel as exceptions and end the run at the first
 * failure, leaving files already handled in place.
 */
#include "ZCFileSetCopyMove.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>

#include "RTL/AtomicFile.h"
#include "RTL/Classes.h"
#include "RTL/FindFiles.h"
#include "RTL/Reflection.h"
#include "ZCFileUtils.h"

namespace ZCFile {

TZCFileSetCopyMoveAction::TZCFileSetCopyMoveAction() { SetCanTerminate(true); }

bool TZCFileSetCopyMoveAction::DoFileSetOperation(const Ref<IZCFileSet>& set) {
  // The same object can run again, so totals from an earlier run must not leak into this one's
  // percentage.
  FTotalSize = FDoneBytes = FCurrentSize = 0;
  FPercent = 0;
  FProgressText.clear();
  if (FRefreshBefore) {
    SendMessage(u"Refreshing file list...", TStatusTag::Information);
    set->RefreshFileSet(Ref<IZCActionInternal>(this));
  }
  // Read after the optional refresh, so that the total belongs to the same list of files that is
  // fetched below.
  FTotalSize = set->GetTotalSize();
  String destination;
  if (!TryExpandExpression(u"Destination Folder", FDestinationFolder, destination, true)) return false;
  // The target is built by plain concatenation, so the folder has to end in a delimiter: "/out"
  // becomes "/out/".
  if (destination.back() != u'/' && destination.back() != u'\\') destination += u'/';
  String base = set->GetExpandedBaseDirectory();
  // The closing delimiter also keeps the prefix test below exact: with "/data/src/" a file in
  // "/data/src2" is not taken for one below the base.
  if (!base.empty() && base.back() != u'/' && base.back() != u'\\') base += u'/';
  TStringList files;
  files.SetText(set->GetFileListAsString(TFileSetQuoteType::qtNone, String(u"\r\n")));
  const String verb = GetVerb();
  StartMessageGroup(verb + u" " + IntToStr(files.Count()) + u" files", TMessageGroupType::gtMessages,
                    TStatusTag::Information);
  // Closes the message group on each way out of the function, including a terminate and the error
  // returns.
  struct TEndGroup {
    TZCFileSetCopyMoveAction* Action;
    ~TEndGroup() { Action->EndMessageGroup(TStatusTag::Information); }
  } endGroup{this};
  // Forgets the folder of the previous run, which may have been removed since; the first file then
  // checks the disk again.
  FMadeFolder.clear();
  TAtomicLeftoverSweep sweep;
  FSweep = &sweep;
  // FSweep points at a local object. This guard is destroyed before sweep is, so the member never
  // keeps a dangling pointer after the run.
  struct TEndSweep {
    TAtomicLeftoverSweep*& Sweep;
    ~TEndSweep() { Sweep = nullptr; }
  } endSweep{FSweep};
  try {
    for (Integer i = 0; i < files.Count(); ++i) {
      // Checked between files; during a plain copy CopyFileLoop checks it again between chunks.
      if (GetTerminated()) return false;
      const String& file = files[i];
      if (file.empty()) continue;
      if (!TPathUtils::FileExists(file)) {
        if (FFailIfFileNotFound) throw ECopyMoveError(u"File not found : " + file);
        SendMessage(u"Skipping file not found : " + file, TStatusTag::Warning);
        continue;
      }
      // Names are case-sensitive here: only a file below the base folder keeps its place under it.
      const bool below = !base.empty() && file.compare(0, base.size(), base) == 0;
      if (FRecreateHierarchy && !below)
        SendMessage(u"WARNING : File " + file +
                        u" not contained within FileSet base directory. Cannot recreate hierarchy. File will be "
                        u"copied to root of target directory.",
                    TStatusTag::Warning);
      // With base "/data/src/" and destination "/out/", "/data/src/a/b.txt" goes to "/out/a/b.txt"
      // when the hierarchy is kept and to "/out/b.txt" when it is not. A file outside the base
      // takes the flat form as well.
      const String target =
          FRecreateHierarchy && below ? destination + file.substr(base.size()) : destination + FileNamePart(file);
      ProcessPair(file, target);
    }
  } catch (const ECopyMoveError& e) {
    // These messages are already complete sentences, so they are sent without the prefix that
    // other exceptions get.
    SendMessage(e.Message(), TStatusTag::Error);
    return false;
  } catch (const Exception& e) {
    SendMessage(u"An error occurred : " + e.Message(), TStatusTag::Error);
    return false;
  }
  SendMessage(u"Finished " + verb + u" files in FileSet " + FFileSetName, TStatusTag::Success);
  return true;
}

void TZCFileSetCopyMoveAction::ProcessPair(const String& source, const String& target) {
  FProgressText = GetVerb() + u" " + source + u" to " + target + u"...";
  SendMessage(FProgressText, TStatusTag::Information);
  SendProgress(FProgressText, FPercent);
  const String folder = FolderPart(target);
  // Files of one folder usually follow each other, so comparing with FMadeFolder saves a disk
  // lookup for each further file.
  if (!folder.empty() && folder != FMadeFolder && !DirectoryExists(folder)) {
    try {
      ForceDirectories(folder);
    } catch (const Exception& e) {
      throw ECopyMoveError(u"Error : Unable to create directory " + folder + u" - " + e.Message());
    }
  }
  FMadeFolder = folder;
  if (TPathUtils::FileExists(target)) {
    // owFail stops the whole run and owIgnore leaves this file alone. owOverwrite and owReadOnly
    // go on, and differ only in the read-only check below.
    switch (FOverwriteMode) {
      case TCopyOverwriteMode::owFail: throw ECopyMoveError(u"Error : Destination file " + target + u" already exists.");
      case TCopyOverwriteMode::owIgnore:
        SendMessage(u"(Destination file already exists. Skipping.)", TStatusTag::Warning);
        return;
      default: break;
    }
    SendMessage(u"Overwriting destination file " + target, TStatusTag::Warning);
    // A target without any write bit is refused under owOverwrite; owReadOnly passes this point
    // and has the owner's write bit added next.
    if (FOverwriteMode == TCopyOverwriteMode::owOverwrite && HasNoWriteBits(target))
      throw ECopyMoveError(u"Error : Destination file " + target + u" is read only.");
    if (const int err = ClearReadOnly(target))
      throw ECopyMoveError(u"Error : Unable to write to destination file " + target + u". " + SysErrorMessage(err));
  }
  // An empty file produces no progress call, so without this reset the previous file's size would
  // be added to FDoneBytes a second time.
  FCurrentSize = 0;
  // Under owFail the existence check above is not enough, since a target may appear after it. The
  // transfer itself is therefore told not to replace anything.
  const bool replace = FOverwriteMode != TCopyOverwriteMode::owFail;
  const TCopyProgress progress = [this](Int64 done, Int64 size) { CopyProgress(done, size); };
  int err = 0;
  if (FMove) {
    err = replace ? MoveEntry(source, target) : MoveEntryNoReplace(source, target);
    if (err == 0) {
      Int64 size = 0;
      Integer time = 0;
      // A rename moves no bytes that could be counted, so the whole size is reported at once, read
      // from the target because the source name is gone.
      if (GetEntrySizeAndTime(target, size, time)) CopyProgress(size, size);
    } else if (err == EXDEV) {
      // Across file systems: copied whole (never cut short), then the source goes.
      err = CopyFileLoop(nullptr, source, target, progress, replace, true, FSweep) ? 0 : (errno ? errno : EIO);
      // The source is removed only after a successful copy. If the removal fails, the action
      // reports an error and the finished copy stays at the target.
      if (err == 0 && ::unlink(ToUTF8(source).c_str()) != 0) err = errno;
    }
  } else {
    // Passing this lets a terminate stop the copy, which then arrives here as ECANCELED. The EIO
    // fallback keeps a failure without an errno from being read as success.
    err = CopyFileLoop(this, source, target, progress, replace, false, FSweep) ? 0 : (errno ? errno : EIO);
  }
  if (err != 0) throw ECopyMoveError(u"Error : Unable to copy file. Received " + SysErrorMessage(err));
  if (FClearAttributes) {
    // The copy takes over the source's mode, so a read-only source would otherwise leave a
    // read-only target.
    if (const int e = ClearReadOnly(target))
      throw ECopyMoveError(u"Error : Could not clear attributes on destination file. Received " + SysErrorMessage(e));
  }
  // Added only once the file is complete; until then CopyProgress counts the running file
  // separately through its transferred argument.
  FDoneBytes += FCurrentSize;
}

void TZCFileSetCopyMoveAction::CopyProgress(Int64 transferred, Int64 size) {
  FCurrentSize = size;
  // With 2000 bytes in total, 500 done and 250 transferred, 750 / 2000 gives 37.5, which rounds to
  // 38. A total of zero yields 0 instead of a division by zero.
  const Integer percent =
      FTotalSize > 0 ? static_cast<Integer>(std::lround(double(FDoneBytes + transferred) / double(FTotalSize) * 100.0))
                     : 0;
  // Large files report after each chunk; sending only changed whole percentages keeps the number
  // of messages low.
  if (percent == FPercent) return;
  FPercent = percent;
  SendProgress(FProgressText, percent);
}

String TZCFileSetCopyMoveAction::GetFormattedDescription() {
  if (FFileSetName.empty()) return GetActionName();
  return (FMove ? u"FileSet Move [ " : u"FileSet Copy [ ") + FFileSetName + u" ]";
}

void TZCFileSetCopyMoveAction::GetPropertyAlias(TStrings* list) {
  TFileSetBaseAction::GetPropertyAlias(list);
  for (const char16_t* line :
       {u"FileSetName=FileSet name", u"DestinationFolder=Destination Folder", u"RecreateHierarchy=Recreate Hierarchy",
        u"Move=Move Files", u"FailIfFileNotFound=Fail if file not found", u"RefreshBefore=Refresh before copy/move",
        u"OverwriteMode=Overwrite mode", u"ClearAttributes=Clear attributes"})
    list->Add(line);
}

void TZCFileSetCopyMoveAction::GetPropertyHelp(TStrings* list) {
  TFileSetBaseAction::GetPropertyHelp(list);
  for (const char16_t* line :
       {u"FileSetName=The name of the FileSet to use",
        u"DestinationFolder=The new location to move or copy the files to",
        u"RecreateHierarchy=If this option is not set, then all the files in the FileSet (regardless of their path) "
        u"will be placed in the destination directory",
        u"Move=Set this to Move files, otherwise a copy will be performed",
        u"FailIfFileNotFound=The action will fail if any of the files in the FileSet are not found when performing "
        u"the copy or move",
        u"RefreshBefore=If this option is set the FileSet will be refreshed before this action runs.  This means it "
        u"will be recreated by using the patterns/filters from the FileSet Define action.",
        u"OverwriteMode=Select what you would like the action to do if files of the same name are found in the "
        u"destination directory",
        u"ClearAttributes=This option removes the following flags from the newly created files: ReadOnly, System, "
        u"Hidden, Archive"})
    list->Add(line);
}

// The defaults repeat the initializers in the header, and the two must be changed together. The
// file set's name is inherited, so it has no entry here.
KX_REGISTER_CLASS(TZCFileSetCopyMoveAction, TFileSetBaseAction) {
  c.Attribute<SerializeAsAttribute>(u"action.fileset.copymove");
  c.Property(u"DestinationFolder", &T::FDestinationFolder);
  c.Property(u"RecreateHierarchy", &T::FRecreateHierarchy).Default(true);
  c.Property(u"Move", &T::FMove).Default(false);
  c.Property(u"FailIfFileNotFound", &T::FFailIfFileNotFound).Default(false);
  c.Property(u"RefreshBefore", &T::FRefreshBefore).Default(false);
  c.Property(u"OverwriteMode", &T::FOverwriteMode).Default(TCopyOverwriteMode::owFail);
  c.Property(u"ClearAttributes", &T::FClearAttributes).Default(false);
}
KX_ACTION_CLASS(TZCFileSetCopyMoveAction, {.ActionName = u"FileSet Copy/Move"});

}  // namespace ZCFile
