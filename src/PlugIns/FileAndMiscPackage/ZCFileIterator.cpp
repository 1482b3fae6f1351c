/*
 * Builds a list of file or folder names and hands them out one per iteration. BeforeFirstIteration
 * fills FItems, either through the recursive SearchFiles or from a named file set through
 * ReadFileSet, and passes the length to the base class as the iteration count. GetCurrentValue
 * then reads the entry for the current iteration. A file set can be read again after each
 * iteration, which changes the part of the list still to come. AfterLastIteration empties the
 * list.
 */
#include "ZCFileIterator.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "Core/Actions/Kestrix.Core.Actions.Types.h"
#include "Core/Utils/Kestrix.Core.Utils.Strings.h"
#include "RTL/Classes.h"
#include "RTL/FindFiles.h"
#include "RTL/Reflection.h"
#include "ZCFileUtils.h"

namespace ZCFile {

namespace {

// The attributes a search admits, by kind and whether hidden and system entries count.
Integer FileIteratorSearchMask(TIncludedAttributes kind, bool anyFile) {
  // SearchFiles uses the mask twice: for the search itself, and to decide whether hidden
  // subfolders are entered. When both files and folders are wanted, anyFile makes no difference,
  // as the default branch returns faAnyFile either way.
  switch (kind) {
    case TIncludedAttributes::FilesOnly: return anyFile ? 495 : 0;
    case TIncludedAttributes::DirectoriesOnly: return anyFile ? 23 : faDirectory;
    default: return faAnyFile;
  }
}

// What follows the last dot of the name part ("" without one).
String FileIteratorExtension(StringView path) {
  // Cut down to the name first, so that a dot in a folder such as "v1.2/readme" is not taken for
  // an extension. The result keeps its dot: "report.pdf" gives ".pdf".
  const String name = FileNamePart(path);
  const size_t dot = name.rfind(u'.');
  return dot == String::npos ? String() : name.substr(dot);
}

// "./" and the path below base, written with "/"; a path outside base keeps its "../" steps.
String FileIteratorRelativePath(const String& base, const String& path) {
  // Works on the text of the paths without looking at the disk. With base "/data",
  // "/data/in/a.txt" becomes "./in/a.txt" and "/other/b.txt" becomes "../other/b.txt".
  const std::filesystem::path rel =
      std::filesystem::path(ToUTF8(path)).lexically_relative(std::filesystem::path(ToUTF8(base)));
  const String text = FromUTF8(rel.generic_string());
  // Empty means no relative form exists, for instance between an absolute and a relative path; the
  // path is then returned unchanged.
  if (text.empty()) return path;
  return text.starts_with(u"..") ? text : u"./" + text;
}

}  // namespace

TCustomFileIterator::TCustomFileIterator() : FItems(std::make_unique<TStringList>()) {}
TCustomFileIterator::~TCustomFileIterator() = default;

// Turning recursion on also turns on the full path, which in turn clears the relative path option.
// Turning it off leaves both path options alone.
void TCustomFileIterator::SetRecurse(bool value) {
  FRecurse = value;
  if (value) SetIncludeFilePath(true);
}

// The other half of the link with SetRecurse: without full paths recursion is switched off, so the
// order in which these properties are set matters.
void TCustomFileIterator::SetIncludeFilePath(bool value) {
  FIncludeFilePath = value;
  if (value)
    FIncludeRelativePath = false;
  else
    FRecurse = false;
}

// Turning this on clears the full path option. Turning it off does not bring that back, so bare
// names are delivered until IncludeFilePath is set again.
void TCustomFileIterator::SetIncludeRelativePath(bool value) {
  FIncludeRelativePath = value;
  if (value) FIncludeFilePath = false;
}

// False selects files only, so it also replaces an earlier FilesAndDirectories.
void TCustomFileIterator::SetDirectoriesOnly(bool value) {
  FIncludedAttributes = value ? TIncludedAttributes::DirectoriesOnly : TIncludedAttributes::FilesOnly;
}

Integer TCustomFileIterator::GetFileCount() const { return FItems->Count(); }

void TCustomFileIterator::ResetBuildStatus() {
  TZCBaseIterator::ResetBuildStatus();
  Reset();
}

// Handles one folder, then calls itself for the subfolders with the same name pattern. The guard
// is shared by the whole descent and must be fresh for each new search.
void TCustomFileIterator::SearchFiles(const String& pattern, TFolderGuard& guard) {
  const String folder = FolderPart(pattern);
  const Integer mask = FileIteratorSearchMask(FIncludedAttributes, FFindAnyFile);
  const String extension = FileIteratorExtension(pattern);
  // A folder reached a second way (a link back up the tree) is not searched again.
  if (!guard.Enter(folder)) return;
  TSearchRec rec;
  for (Integer found = FindFirst(pattern, mask, rec); found == 0; found = FindNext(rec)) {
    // Leaves the loop instead of returning, so that FindClose still releases the search.
    if (IsStopSignalled()) break;
    if (rec.Name == u"." || rec.Name == u"..") continue;
    // With the pattern "*.htm", a file "page.html" is dropped here should the search return it,
    // since ".html" is not ".htm". Case is ignored.
    if (FStrictExtensionMatch && !SameText(FileIteratorExtension(rec.Name), extension)) continue;
    const bool directory = (rec.Attr & faDirectory) != 0;
    // The mask admits kinds of entries in addition to plain files rather than selecting one kind,
    // so files and folders are told apart here.
    if (FIncludedAttributes == TIncludedAttributes::FilesOnly && directory) continue;
    if (FIncludedAttributes == TIncludedAttributes::DirectoriesOnly && !directory) continue;
    FItems->Add(FIncludeFilePath ? JoinPath(folder, rec.Name) : rec.Name);
  }
  FindClose(rec);
  if (!FRecurse || IsStopSignalled()) return;
  // Subfolders need a listing of their own, because a pattern such as "*.pdf" would not find them.
  // An empty folder part means the current folder.
  TDirectoryListing listing(folder.empty() ? String(u".") : folder);
  for (Integer i = 0; i < listing.Count() && !IsStopSignalled(); ++i) {
    // Hidden subfolders are searched only when the mask admits hidden entries.
    if (!listing.IsDirectory(i) || (listing.IsHidden(i) && (mask & faHidden) == 0)) continue;
    SearchFiles(JoinPath(JoinPath(folder, listing.Name(i)), FileNamePart(pattern)), guard);
  }
}

// The first call fills the list; later ones merge a new reading into it without disturbing the
// entries already iterated.
void TCustomFileIterator::ReadFileSet(bool initial) {
  std::vector<String> files;
  String base;
  const bool refresh = initial ? FFileSetRefreshBefore : FFileSetRefreshAfterEach;
  if (!ReadFileSetList(*this, FFileSetName, files, refresh, &base))
    throw EIteratorException(u"FileSet \"" + FFileSetName + u"\" not found.");
  // Names are brought into their delivered form before anything else, because the merge below
  // compares them with entries already stored in that form.
  for (String& file : files) {
    if (FIncludeRelativePath)
      file = FileIteratorRelativePath(base, file);
    else if (!FIncludeFilePath)
      file = FileNamePart(file);
  }
  if (initial) {
    FItems->Clear();
    for (const String& file : files) FItems->Add(file);
    return;
  }
  const std::set<String> fresh(files.begin(), files.end());
  Integer removed = 0, added = 0;
  // Iterations count from 1, so entries up to the current one lie below this bound and are kept.
  // In iteration 2 of 5, indexes 4, 3 and 2 are checked. Going downwards keeps a deletion from
  // shifting entries not yet checked.
  for (Integer i = FItems->Count() - 1; i >= GetCurrentIteration(); --i)
    if (!fresh.count(FItems->Get(i))) {
      FItems->Delete(i);
      ++removed;
    }
  // Includes the entries already iterated, so a finished file is not queued again. A failed insert
  // also filters out repeats within the new reading.
  std::set<String> held;
  for (Integer i = 0; i < FItems->Count(); ++i) held.insert(FItems->Get(i));
  for (const String& file : files)
    if (held.insert(file).second) {
      FItems->Add(file);
      ++added;
    }
  if (removed > 0)
    SendMessage(IntToStr(removed) + u" file(s) no longer appear in the fileset.", TStatusTag::Information);
  if (added > 0) SendMessage(IntToStr(added) + u" new file(s) found in the fileset.", TStatusTag::Information);
  // The merge may have changed the length, so the count given before the first iteration has to be
  // replaced.
  SetIterationCount(FItems->Count());
}

// Errors from expansion, file set and search leave as EIteratorException with a text naming the
// step. False means a stop was signalled, and the iteration count is then not set.
bool TCustomFileIterator::BeforeFirstIteration() {
  String pattern;
  try {
    pattern = ExpandExpression(FFileSpec, true);
  } catch (const Exception& e) {
    throw EIteratorException(u"Error Setting File Spec : " + e.Message());
  }
  if (FUseFileSet) {
    try {
      ReadFileSet(true);
    } catch (const EIteratorException&) {
      throw;
    } catch (const Exception& e) {
      throw EIteratorException(u"Error while evaluating fileset : " + e.Message());
    }
    if (IsStopSignalled()) return false;
    StartMessageGroup(u"FileSet " + FFileSetName + u" contents (" + IntToStr(FItems->Count()) + u" files)",
                      TMessageGroupType::gtMessages, TStatusTag::Information);
    SendMessage(FItems->Text(), TStatusTag::Information);
    EndMessageGroup();
    SetIterationCount(FItems->Count());
    return true;
  }
  try {
    SendMessage(u"Searching for Files...", TStatusTag::Information);
    FItems->Clear();
    // Made anew for each search, as a guard that remembered an earlier run would refuse the same
    // folders.
    TFolderGuard guard;
    SearchFiles(pattern, guard);
  } catch (const Exception& e) {
    throw EIteratorException(u"Error while searching for files : " + e.Message());
  }
  if (IsStopSignalled()) return false;
  SendMessage(u"Found " + IntToStr(FItems->Count()) + u" Files.", TStatusTag::Information);
  SendMessage(FItems->Text(), TStatusTag::Information);
  SetIterationCount(FItems->Count());
  return true;
}

void TCustomFileIterator::AfterEachIteration() {
  if (FUseFileSet && FFileSetRefreshAfterEach) ReadFileSet(false);
}

void TCustomFileIterator::AfterLastIteration() {
  if (FUseFileSet && FFileSetRefreshAfterEach) {
    SendMessage(u"Final file list which was iterated (after all intermediate updates):", TStatusTag::Information);
    SendMessage(FItems->Text(), TStatusTag::Information);
    SendMessage(u"(" + IntToStr(FItems->Count()) + u" files.)", TStatusTag::Information);
  }
  // Cleared after the final list is logged. FileCount reads the list directly, so it is 0 from
  // here on.
  FItems->Clear();
}

void TCustomFileIterator::GetCurrentValue(Variant& value) {
  // The iteration number starts at 1 and the list at 0, so iteration 1 reads entry 0.
  value = Variant(StripQuotes(FItems->Get(GetCurrentIteration() - 1)));
}

// Gathers all problems instead of stopping at the first. Which source must be filled in depends on
// FUseFileSet, so the unused one may stay empty.
bool TCustomFileIterator::Validate(const Ref<IZCActionValidationError>& error) {
  bool ok = true;
  auto fail = [&](const char16_t* property, const char16_t* message) {
    error->AddError(property, message, nullptr);
    ok = false;
  };
  if (!FUseFileSet && FFileSpec.empty()) fail(u"File Spec", u"File Spec has not been set");
  if (FUseFileSet && FFileSetName.empty()) fail(u"FileSet", u"FileSet name has not been set");
  if (FIncludeFilePath && FIncludeRelativePath)
    fail(u"Include Path", u"Can not include the path and relative path at the same time.");
  return ok;
}

String TCustomFileIterator::GetFormattedDescription() {
  if (FUseFileSet) return Format(u"Iterate FileSet [ %s ]", {FFileSetName});
  return TZCBaseIterator::GetFormattedDescription() + Format(u" [ %s ]", {FFileSpec});
}

// Both are read-only results of a run, so there is nothing in them for a user to edit.
void TCustomFileIterator::GetHiddenProperties(TStrings* list) {
  TZCBaseIterator::GetHiddenProperties(list);
  list->Add(u"FileIndex");
  list->Add(u"FileCount");
}

void TCustomFileIterator::GetPropertyAlias(TStrings* list) {
  TZCBaseIterator::GetPropertyAlias(list);
  for (const char16_t* line :
       {u"FileSpec=File Spec", u"Recurse=Recurse", u"IncludeFilePath=Include File Path", u"FindAnyFile=Find Any File",
        u"UseFileSet=Use FileSet", u"FileSetName=FileSet Name", u"FileSetRefreshBefore=Refresh FileSet Before",
        u"FileSetRefreshAfterEach=Refresh FileSet After"})
    list->Add(line);
}

void TCustomFileIterator::GetPropertyHelp(TStrings* list) {
  TZCBaseIterator::GetPropertyHelp(list);
  for (const char16_t* line :
       {u"FileSpec=File specification to use to find files (eg. c:\\temp\\*.pdf)", u"Recurse=Recurse subdirectories",
        u"IncludeFilePath=Include the file path when setting the variable",
        u"FindAnyFile=Include hidden and system files in the search",
        u"UseFileSet=Use a pre-defined FileSet instead of specifying a file specification",
        u"FileSetName=The name of the pre-defined FileSet",
        u"FileSetRefreshBefore=Refresh the FileSet contents before the first iteration",
        u"FileSetRefreshAfterEach=Refresh the FileSet contents after each iteration"})
    list->Add(line);
}

// Recurse and the two path options go through their setters, which keep them consistent; binding
// the fields directly would bypass that.
KX_REGISTER_CLASS(TCustomFileIterator, TZCBaseIterator) {
  c.Property(u"FileSpec", &T::FFileSpec);
  c.Property(u"Recurse", &T::GetRecurse, &T::SetRecurse).Default(false);
  c.Property(u"IncludeFilePath", &T::GetIncludeFilePath, &T::SetIncludeFilePath).Default(true);
  c.ReadOnly(u"FileCount", &T::GetFileCount).Stored(false);
  c.ReadOnly(u"FileIndex", &T::GetFileIndex).Stored(false);
  c.Property(u"FindAnyFile", &T::FFindAnyFile).Default(false);
  c.Property(u"UseFileSet", &T::FUseFileSet).Default(false);
  c.Property(u"FileSetName", &T::FFileSetName);
  c.Property(u"FileSetRefreshBefore", &T::FFileSetRefreshBefore).Default(true);
  c.Property(u"FileSetRefreshAfterEach", &T::FFileSetRefreshAfterEach).Default(false);
  c.Property(u"StrictExtensionMatch", &T::FStrictExtensionMatch).Default(false);
  c.Property(u"IncludeRelativePath", &T::GetIncludeRelativePath, &T::SetIncludeRelativePath).Default(false);
  c.Property(u"IncludedAttributes", &T::FIncludedAttributes).Default(TIncludedAttributes::FilesAndDirectories);
  // Another view of IncludedAttributes, so it is not stored. Loading a false would otherwise turn
  // FilesAndDirectories into FilesOnly.
  c.Property(u"DirectoriesOnly", &T::GetDirectoriesOnly, &T::SetDirectoriesOnly).Stored(false);
  c.Method(u"Reset", &T::Reset);
}

// Adds no properties of its own, just the name under which the iterator is serialized.
KX_REGISTER_CLASS(TFileIterator, TCustomFileIterator) {
  c.Attribute<SerializeAsAttribute>(u"action.file.iterator");
}
KX_ACTION_CLASS(TFileIterator, {.ActionName = u"File/Fileset Iterator"});

}  // namespace ZCFile
