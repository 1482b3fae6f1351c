/*
 * Takes every file that matches a pattern to a destination by copy or move. Execute expands both
 * specs and sets up state for the run, Walk handles one folder per call, and ProcessFile applies
 * the rules for existing and read-only destinations before handing the file to the virtual
 * DoCopyMove. DoCopyMove answers false with the reason in errno, and ProcessFile turns that into
 * messages. A false from any file ends the whole run, while a file that is passed over answers
 * true. The sweep and the destination-absent flag are members set along the way, so CopyFile
 * depends on being called inside a run.
 */
#include "ZCCopyMove.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <optional>
#include <vector>

#include "RTL/AtomicFile.h"
#include "RTL/Classes.h"
#include "RTL/FindFiles.h"
#include "RTL/Reflection.h"
#include "ZCFileUtils.h"

namespace ZCFile {

namespace {

std::string U8(const String& s) { return ToUTF8(s); }

}  // namespace

TCustomCopyFilesAction::TCustomCopyFilesAction() { SetCanTerminate(true); }

// A newly set pattern with wildcards switches TargetIsDir on, since several files cannot share one
// destination name. Setting the same text again leaves TargetIsDir as it is.
void TCustomCopyFilesAction::SetFileSpec(const String& value) {
  if (value != FFileSpec && HasWildcards(value)) FTargetIsDir = true;
  FFileSpec = value;
}

// Recursion needs a folder as destination, so turning it on turns TargetIsDir on. SetTargetIsDir
// keeps the other half of the rule by turning Recurse off.
void TCustomCopyFilesAction::SetRecurse(bool value) {
  FRecurse = value;
  if (value) FTargetIsDir = true;
}

void TCustomCopyFilesAction::SetTargetIsDir(bool value) {
  FTargetIsDir = value;
  if (!value) FRecurse = false;
}

// Tests the specs as entered, before expansion, and collects both errors in one pass instead of
// stopping at the first.
bool TCustomCopyFilesAction::Validate(const Ref<IZCActionValidationError>& error) {
  bool ok = true;
  if (FFileSpec.empty()) {
    error->AddError(u"File Spec", u"The file spec has not been set", nullptr);
    ok = false;
  }
  if (FTarget.empty()) {
    error->AddError(u"Target", u"The target file/directory has not been set", nullptr);
    ok = false;
  }
  return ok;
}

String TCustomCopyFilesAction::GetFormattedDescription() {
  return GetActionName() + Format(u" [ %s -> %s ]", {FFileSpec, FTarget});
}

void TCustomCopyFilesAction::GetHiddenProperties(TStrings* list) {
  TZCAction::GetHiddenProperties(list);
  list->Add(u"ErrorCount");
  list->Add(u"FilesAffected");
}

void TCustomCopyFilesAction::GetPropertyAlias(TStrings* list) {
  TZCAction::GetPropertyAlias(list);
  list->Add(u"[" + Verb() + u" Files]");
  for (const char16_t* line :
       {u"Force=Force Directories", u"FileSpec=File Specification", u"Target=Destination",
        u"TargetIsDir=Destination is a directory", u"FailIfExists=Fail if file exists",
        u"OverwriteReadOnly=Overwrite read only", u"Recurse=Recurse subdirectories", u"ClearAttributes=Clear attributes",
        u"FailIfZeroFiles=Fail if zero files affected", u"[Logging]", u"LogFilesAffected=Log each file affected"})
    list->Add(line);
}

void TCustomCopyFilesAction::GetPropertyHelp(TStrings* list) {
  TZCAction::GetPropertyHelp(list);
  const String verb = LowerCase(Verb());
  list->Add(u"Force=Use force directories to create a directory and all parent directories that do not already exist.");
  list->Add(u"FileSpec=The file specification of the files to " + verb + u". Wildcards (*, ?) may be used");
  list->Add(u"Target=The destination file or directory");
  list->Add(u"TargetIsDir=Specifies that the destination is a directory");
  list->Add(u"FailIfExists=Fail if the target file exists");
  list->Add(u"OverwriteReadOnly=Overwrite read only files");
  list->Add(u"Recurse=" + verb + u" files in subdirectories also");
  list->Add(u"ClearAttributes=Clear the files attribute flags after the " + verb);
  list->Add(u"LogFilesAffected=Logs the full name/path of the file before and after the " + verb);
}

bool TCustomCopyFilesAction::Execute() {
  FFilesAffected = 0;
  String source, target;
  if (!TryExpandExpression(u"Source File Spec", FFileSpec, source, true)) return false;
  if (!TryExpandExpression(u"Target File Spec", FTarget, target, true)) return false;
  source = Trim(source);
  target = Trim(target);
  SendMessage(VerbTrans() + u" files: " + source + u" -> " + target, TStatusTag::Information);
  if (FLogFilesAffected) StartMessageGroup(u"Files " + VerbPast(), TMessageGroupType::gtMessages, TStatusTag::Information);
  bool result = false;
  // Sums up the run from result and the count. If the third file fails after two copies, it says
  // "2 files copied before error occurred"; a failure with nothing done adds no summary.
  const auto report = [&] {
    const String past = LowerCase(VerbPast());
    if (result)
      SendMessage(IntToStr(FFilesAffected) + u" files " + past, TStatusTag::Success);
    else if (FFilesAffected > 0)
      SendMessage(IntToStr(FFilesAffected) + u" files " + past + u" before error occurred", TStatusTag::Error);
  };
  try {
    TFolderGuard guard;
    TAtomicLeftoverSweep sweep;
    FSweep = &sweep;
    // Locals are destroyed in reverse order, so FSweep is reset before the sweep it points to goes
    // away, on a normal exit and on an exception alike.
    struct TEndSweep {
      TAtomicLeftoverSweep*& Sweep;
      ~TEndSweep() { Sweep = nullptr; }
    } endSweep{FSweep};
    result = Walk(source, target, true, &guard);
    // An error on the way may have closed the group already, hence the test before closing it
    // here.
    if (FLogFilesAffected && IsInMessageGroup()) EndMessageGroup();
    // Walk answers true when nothing matched, so an empty run becomes a failure here and not in
    // Walk.
    if (result && FFailIfZeroFiles && FFilesAffected == 0) {
      SendMessage(u"Failing because zero files " + LowerCase(VerbPast()), TStatusTag::Error);
      result = false;
    }
  } catch (...) {
    // The exception may come after Walk has set result to true; without this reset the report
    // would announce success.
    result = false;
    report();
    throw;
  }
  report();
  return result;
}

// Called ahead of the error messages, so that they come after the group of per-file messages is
// closed.
void TCustomCopyFilesAction::EndGroupOnError() {
  if (FLogFilesAffected) EndMessageGroup(TStatusTag::Information);
}

// Handles the files of one folder first and then, with Recurse, its subfolders. False means that a
// file or its destination folder failed; a folder that cannot be listed or was entered before
// gives true and the walk goes on.
bool TCustomCopyFilesAction::Walk(const String& path, const String& target, bool topLevel, TFolderGuard* guard) {
  const bool hasWildcard = HasWildcards(path);
  const String folder = FolderPart(path);
  const String mask = FileNamePart(path);
  // Each folder once, however it is reached: a link back up the tree is not walked again.
  std::unique_ptr<TDirectoryListing> listing;
  if (FRecurse) {
    // A pattern without a folder part, such as "*.txt", lists the current directory.
    listing = std::make_unique<TDirectoryListing>(folder.empty() ? String(u".") : folder);
    if (listing->Ok() && !guard->Enter(*listing)) return true;
  }
  bool ok = true;
  // The destination folder made for the last file: the files of one folder share it.
  std::optional<String> madeFolder;
  const auto copyOne = [&](const String& name, bool sourceSeen) {
    // With TargetIsDir, target "/b/" and name "x.txt" give "/b/x.txt". Otherwise the target is
    // itself the full name of the destination file.
    const String destination = FTargetIsDir ? JoinPath(TPathUtils::ExcludeTrailingDelimiter(target), name) : target;
    const String destFolder = FForce ? FolderPart(destination) : String();
    // An unset madeFolder differs from every string, so the first file gets its folder made; later
    // files with the same folder skip the call.
    if (FForce && destFolder != madeFolder) {
      try {
        ForceDirectories(destFolder);
      } catch (const Exception& e) {
        EndGroupOnError();
        SendMessage(u"Failed to create directory structure for directory \"" + destFolder + u"\". " + e.Message(),
                    TStatusTag::Error);
        return false;
      }
      madeFolder = destFolder;
    }
    return ProcessFile(JoinPath(folder, name), destination, sourceSeen);
  };
  if (listing) {
    // The folder's listing is read already: its files are matched against it, and an entry whose type the
    // read told is not looked up again.
    if (!listing->Ok()) return true;
    const TWildcardMask wanted(mask);
    for (Integer i = 0; i < listing->Count() && ok; ++i) {
      if (!wanted.Matches(listing->Name(i))) continue;
      const TDirectoryListing::TKind kind = listing->KindHint(i);
      bool file = kind == TDirectoryListing::TKind::File;
      // The hint settles plain files and folders. Other kinds need a look-up to learn whether they
      // are a folder.
      if (kind != TDirectoryListing::TKind::File && kind != TDirectoryListing::TKind::Directory) {
        TSearchRec rec;
        if (!listing->GetSearchRec(i, rec)) continue;  // gone meanwhile
        file = (rec.Attr & faDirectory) == 0;
      }
      // A file known just by its hint is passed on as not seen, which lets ProcessFile treat its
      // disappearance as a skip and not as an error.
      if (file) ok = copyOne(listing->Name(i), kind != TDirectoryListing::TKind::File);
      // A pattern without wildcards names one entry, so the scan ends at the first match that is
      // still there, even if it is a folder.
      if (!hasWildcard) break;
    }
  } else {
    TSearchRec rec;
    bool found = FindFirst(path, faAnyFile, rec) == 0;
    // True here does not mean success: nothing has been counted, so the zero-files check in
    // Execute fails the run after this message.
    if (!found && topLevel && FFailIfZeroFiles) {
      if (IsInMessageGroup()) EndMessageGroup();
      SendMessage(u"File not found \"" + path + u"\"", TStatusTag::Error);
      return true;
    }
    while (found && ok) {
      if ((rec.Attr & faDirectory) == 0) ok = copyOne(rec.Name, true);
      found = ok && hasWildcard && FindNext(rec) == 0;
    }
    FindClose(rec);
  }
  // Without Recurse there is no listing, so the loop below must not be reached.
  if (!ok || !FRecurse) return ok;

  for (Integer i = 0; i < listing->Count() && ok; ++i) {
    if (!listing->IsDirectory(i)) continue;
    const String& name = listing->Name(i);
    ok = Walk(JoinPath(JoinPath(folder, name), mask), JoinPath(TPathUtils::ExcludeTrailingDelimiter(target), name),
              false, guard);
  }
  return ok;
}

// Decides the fate of one file. True means done or passed over, and false stops the run. The count
// rises just when DoCopyMove succeeds, so skipped files are not in it.
bool TCustomCopyFilesAction::ProcessFile(const String& source, const String& destination, bool sourceSeen) {
  const auto failed = [&] { return u"Failed to " + LowerCase(Verb()) + u" File : " + source + u" -> " + destination; };
  // A source only listed, not looked up, may have gone since the listing: then it is passed over, as an entry
  // gone before its look-up is.
  const auto sourceGone = [&] {
    struct stat st {};
    return !sourceSeen && ::lstat(U8(source).c_str(), &st) != 0 && errno == ENOENT;
  };
  // One look-up finds the usual missing destination, and the writer does not look again.
  struct stat dst {};
  // lstat does not follow links, so a link whose target is missing still counts as something
  // present. Errors other than ENOENT do not count as absent either.
  FDestinationAbsent = ::lstat(U8(destination).c_str(), &dst) != 0 && errno == ENOENT;
  if (!FDestinationAbsent && TPathUtils::FileExists(destination)) {
    if (sourceGone()) return true;
    // The order of these tests sets the priority: FailIfExists wins over Overwrite, and the
    // read-only rule matters just for a file that is about to be replaced.
    if (FFailIfExists) {
      EndGroupOnError();
      SendMessage(failed(), TStatusTag::Error);
      SendMessage(u"File Already Exists!", TStatusTag::Error);
      return false;
    }
    if (!FOverwrite) {
      SendMessage(u"Skipping existing file " + destination, TStatusTag::Information);
      return true;
    }
    if (TFileInfo::IsReadOnly(destination)) {
      if (!FOverwriteReadOnly) {
        EndGroupOnError();
        SendMessage(failed(), TStatusTag::Error);
        SendMessage(u"File Already Exists and is marked as Read Only", TStatusTag::Error);
        return false;
      }
      ClearReadOnly(destination);
    }
  }
  FLastPercent = 0;
  FProgressText = VerbTrans() + u" File : " + source + u" to : " + destination;
  SendProgress(FProgressText, 0);
  // Cleared so that a value left by an earlier call cannot be reported as this file's error. If
  // DoCopyMove fails without setting errno, EIO stands in below.
  errno = 0;
  if (DoCopyMove(source, destination)) {
    ++FFilesAffected;
    if (FClearAttributes) ClearReadOnly(destination);
    if (FLogFilesAffected) SendMessage(VerbPast() + u" " + source + u" to " + destination, TStatusTag::Information);
    return true;
  }
  const int err = errno ? errno : EIO;
  // ENOENT can also come from a missing destination folder, so the source itself is checked before
  // the file is passed over.
  if (err == ENOENT && sourceGone()) return true;
  EndGroupOnError();
  SendMessage(failed(), TStatusTag::Error);
  SendMessage(u"Win32 Error : " + SysErrorMessage(err), TStatusTag::Error);
  return false;
}

// Sends a message just when the rounded percentage changes: 1 of 3 bytes gives 33, and further
// calls that round to 33 send nothing. A total of zero counts as 0 percent, which avoids the
// division.
void TCustomCopyFilesAction::Progress(Int64 done, Int64 total) {
  const Integer percent = total > 0 ? static_cast<Integer>(std::lround(double(done) / double(total) * 100.0)) : 0;
  if (percent == FLastPercent) return;
  FLastPercent = percent;
  SendProgress(FProgressText, percent);
}

bool TCustomCopyFilesAction::CopyFile(const String& source, const String& destination, bool replace, bool durable) {
  return CopyFileLoop(this, source, destination, [this](Int64 done, Int64 total) { Progress(done, total); }, replace,
                      durable, FSweep, FDestinationAbsent);
}

bool TCopyFilesAction::DoCopyMove(const String& source, const String& destination) {
  return CopyFile(source, destination, !FFailIfExists, false);
}

// Tries a rename first. If source and destination lie on different file systems (EXDEV), it
// recreates the file or link at the destination and then removes the source.
bool TMoveFilesAction::DoCopyMove(const String& source, const String& destination) {
  if (source == destination) {
    SendMessage(u"Skipping same file " + source, TStatusTag::Information);
    return true;
  }
  const bool replace = FOverwrite || FOverwriteReadOnly;
  const std::string from = U8(source), to = U8(destination);
  // RenameNoReplace returns the error number itself, so both ways end in one value, which is put
  // into errno below for ProcessFile to report.
  const int moved = replace ? (::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno)
                            : RenameNoReplace(from.c_str(), to.c_str());
  if (moved == 0) return true;
  errno = moved;
  if (moved != EXDEV) return false;
  struct stat lst {};
  if (::lstat(from.c_str(), &lst) != 0) return false;
  if (S_ISLNK(lst.st_mode)) {
    // A link moves as the link.
    std::string link(static_cast<size_t>(lst.st_size) + 1, '\0');
    const ssize_t n = ::readlink(from.c_str(), link.data(), link.size());
    if (n < 0) return false;
    // readlink returns the length and writes no terminator, so the buffer is cut to what was read.
    link.resize(static_cast<size_t>(n));
    // symlink fails on a name that exists. The result of unlink is not needed: a missing
    // destination is fine, and one that remains makes symlink fail.
    if (replace) ::unlink(to.c_str());
    if (::symlink(link.c_str(), to.c_str()) != 0) return false;
  } else {
    // Asks for a durable copy, unlike TCopyFilesAction, because the source is removed right
    // afterwards.
    if (!CopyFile(source, destination, replace, true)) return false;
  }
  // The source goes last, after the destination is complete. If this fails, both files exist and
  // the move is reported as failed.
  return ::unlink(from.c_str()) == 0;
}

// ---- Classes --------------------------------------------------------------------------------------------------

namespace {
// Publishes the shared properties on each concrete class, since the base class registers none. The
// defaults repeat the field initialisers in the header, so change both together.
template <class T>
void DescribeCopyMove(TClassBuilder<T>& c, bool withRecurse) {
  // FileSpec, TargetIsDir and Recurse go through their setters, so setting them by property keeps
  // the links between them.
  c.Property(u"FileSpec", &T::GetFileSpec, &T::SetFileSpec);
  c.Property(u"Target", &T::FTarget);
  c.Property(u"Force", &T::FForce).Default(false);
  c.Property(u"TargetIsDir", &T::GetTargetIsDir, &T::SetTargetIsDir).Default(false);
  c.Property(u"FailIfExists", &T::FFailIfExists).Default(false);
  c.Property(u"Overwrite", &T::FOverwrite).Default(true);
  c.Property(u"OverwriteReadOnly", &T::FOverwriteReadOnly).Default(false);
  if (withRecurse) c.Property(u"Recurse", &T::GetRecurse, &T::SetRecurse).Default(false);
  c.Property(u"ClearAttributes", &T::FClearAttributes).Default(false);
  c.Property(u"FailIfZeroFiles", &T::FFailIfZeroFiles).Default(true);
  // A result of the last run and not a setting, hence read-only and not stored.
  c.ReadOnly(u"FilesAffected", &T::GetFilesAffected).Stored(false);
  c.Property(u"LogFilesAffected", &T::FLogFilesAffected).Default(true);
}
}  // namespace

KX_REGISTER_CLASS(TCustomCopyFilesAction, TZCAction) {}
KX_ACTION_CLASS(TCustomCopyFilesAction, {.ActionName = u"Copy File(s)"});

KX_REGISTER_CLASS(TCopyFilesAction, TCustomCopyFilesAction) {
  c.Attribute<SerializeAsAttribute>(u"action.files.copy");
  DescribeCopyMove(c, true);
}
KX_ACTION_CLASS(TCopyFilesAction, {.ActionName = u"Copy File(s)"});

KX_REGISTER_CLASS(TMoveFilesAction, TCustomCopyFilesAction) {
  c.Attribute<SerializeAsAttribute>(u"action.files.move");
  DescribeCopyMove(c, false);
}
KX_ACTION_CLASS(TMoveFilesAction, {.ActionName = u"Move File(s)"});

}  // namespace ZCFile
