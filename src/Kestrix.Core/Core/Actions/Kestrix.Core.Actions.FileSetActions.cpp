/*
 * Defines named sets of files and runs actions on them: put the list into a variable, log it,
 * refresh it or delete its files. The define action owns the set object, keeps it registered under
 * its name and fills it when it runs. The other actions carry only a name; their shared Execute
 * looks the set up, holds it and passes it to DoFileSetOperation, where each does its own work. So
 * a define action must have registered its set under that name before another action can find it.
 * Results go out as log messages, and a false return fails the action.
 */
#include "Core/Actions/Kestrix.Core.Actions.FileSetActions.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Core/Actions/Kestrix.Core.Actions.Service.h"
#include "Core/FileSets/Kestrix.Core.FileSets.FileSet.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Startup.h"
#include "RTL/Classes.h"
#include "RTL/Clock.h"
#include "RTL/DateUtils.h"
#include "RTL/FindFiles.h"
#include "RTL/Reflection.h"

namespace Kestrix {

namespace {

// Blocks of the define action's listing: one message each.
constexpr Integer cListingBlock = 250001;

// Uses lstat, so a link is reported as a link and not as what it points to. The folder and file
// tests below rely on this to keep links apart. False means the entry could not be read, and st
// must then not be used.
bool LStat(const String& path, struct stat& st) { return ::lstat(ToUTF8(path).c_str(), &st) == 0; }

// A folder that is not a link: what purging walks into.
bool IsPlainFolder(const String& path) {
  // A link to a folder fails S_ISDIR here because lstat describes the link itself, so purging
  // never walks out of the tree through it.
  struct stat st;
  return LStat(path, st) && S_ISDIR(st.st_mode);
}

// A file without write bits is read-only; unlink would ignore that, the system's rule does not.
bool IsReadOnlyFile(const String& path) {
  // The mask 0222 covers the write bits of owner, group and others together. Mode 0444 gives 0 and
  // counts as read-only; mode 0464 leaves the group bit and does not.
  struct stat st;
  return LStat(path, st) && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0;
}

// Makes a read-only file writable for its owner before it is deleted; folders and links are left
// alone. Example: mode 0444 becomes 0644. The result of chmod is not checked, so the deletion that
// follows is what reports trouble.
void ClearAttributes(const String& path) {
  // The S_ISREG test matters because chmod follows links: without it, a link would have the mode
  // of its target changed. Masking with 07777 drops the file type bits and keeps the permission
  // and special bits.
  struct stat st;
  // Only a file without the owner's write bit needs the change.
  if (LStat(path, st) && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR))
    ::chmod(ToUTF8(path).c_str(), (st.st_mode & 07777) | S_IWUSR);
}

// Deletes one file or link (never a link's target); 0 or the error number.
Integer DeleteFileEntry(const String& path, bool clearAttributes) {
  // The two branches exclude each other: either the write bit is set first, or a read-only file is
  // refused with EACCES before any deletion is tried. A missing file passes the read-only test and
  // gets its error from DeleteEntry.
  if (clearAttributes)
    ClearAttributes(path);
  else if (IsReadOnlyFile(path))
    return EACCES;
  return DeleteEntry(path);
}

// Removes an empty folder only, since rmdir refuses one with entries in it, so the contents must
// be gone first. Returns 0 or errno, the same convention as DeleteFileEntry, which lets callers
// treat both results alike.
Integer RemoveFolder(const String& path) { return ::rmdir(ToUTF8(path).c_str()) == 0 ? 0 : errno; }

// The folder part of a mask ("dir/*" gives "dir/").
String MaskFolder(const String& mask) {
  // Both kinds of slash count, and the last one stays in the result. That lets the caller cut the
  // mask at folder.size() and append names directly. A mask without a slash gives an empty string.
  const size_t i = mask.find_last_of(u"/\\");
  return i == String::npos ? String() : mask.substr(0, i + 1);
}

// Words the log line about the order of the set. An empty result means the set is unsorted, and
// Execute then logs nothing. Ascending order is not mentioned; sorting by size downwards gives
// "Files sorted by size (Descending)".
String SortMessage(const Ref<IZCFileSet>& set) {
  String text;
  switch (set->GetSortBy()) {
    case TFileSetSorting::fsNone:
      return String();
    case TFileSetSorting::fsNameNatural:
      text = u"Files naturally sorted by name";
      break;
    case TFileSetSorting::fsNameASCII:
      text = u"Files ASCII sorted by name";
      break;
    case TFileSetSorting::fsSize:
      text = u"Files sorted by size";
      break;
    case TFileSetSorting::fsDate:
      text = u"Files sorted by date";
      break;
  }
  return set->GetSortAscending() ? text : text + u" (Descending)";
}

}  // namespace

// ---- Define ---------------------------------------------------------------------------------------------------

TZCFileSetDefineAction::TZCFileSetDefineAction() = default;
TZCFileSetDefineAction::~TZCFileSetDefineAction() = default;

// Withdraws the registration first, while FFileSet still holds its reference, and only then lets
// the set go.
void TZCFileSetDefineAction::CleanUpFileSetObj() {
  FRegistration.SetObject(nullptr, String(), nullptr);
  FFileSet = nullptr;
}

// The set is withdrawn before the base class does its own part of the deletion.
void TZCFileSetDefineAction::BeforeDeletion() {
  CleanUpFileSetObj();
  TZCAction::BeforeDeletion();
}

void TZCFileSetDefineAction::TerminateAction() {
  TZCAction::TerminateAction();
  StopSignalled();
}

// A blank name is ignored and the old one stays. The name kept is the one Rename returns, which
// need not be the value passed in, so read it back through the property instead of assuming it.
void TZCFileSetDefineAction::SetFileSetName(const String& value) {
  if (!value.empty()) FFileSetName = FRegistration.Rename(value, FFileSetName, GetProjectObjectService());
}

// Hands the file set out as a child after the base class's children, so it is serialized with the
// action. AddChildObject is the counterpart that takes it back in.
void TZCFileSetDefineAction::GetChildren(const TSerializeChildProc& proc) {
  TZCAction::GetChildren(proc);
  if (Ref<ISerializable> s = Supports<ISerializable>(FFileSet)) proc(s);
}

// Takes a file set child as this action's own and registers it under the current name; any other
// child goes to the base class. A second file set replaces the first.
void TZCFileSetDefineAction::AddChildObject(const Ref<ISerializable>& child) {
  Ref<IZCFileSet> set = Supports<IZCFileSet>(child);
  if (!set) return TZCAction::AddChildObject(child);
  FFileSet = set;
  FRegistration.SetObject(set, FFileSetName, GetProjectObjectService());
}

// Passes the name to the registration again after the base class has finished loading, because the
// set may have been added as a child before the name was read.
void TZCFileSetDefineAction::Loaded() {
  TZCAction::Loaded();
  FRegistration.Loaded(FFileSetName, GetProjectObjectService());
}

// The directory is kept in the file set, not in the action. Without a set, reading gives an empty
// string and writing does nothing.
String TZCFileSetDefineAction::GetBaseDirectory() { return FFileSet ? FFileSet->GetBaseDirectory() : String(); }
void TZCFileSetDefineAction::SetBaseDirectory(const String& value) {
  if (FFileSet) FFileSet->SetBaseDirectory(value);
}

// Gives scripts the dispatch interface of the set. The result is Null when there is no set or when
// its object is not a TZCFileSetObject.
Variant TZCFileSetDefineAction::GetFileSetVariant() {
  auto* impl = FFileSet ? dynamic_cast<TZCFileSetObject*>(FFileSet->GetObject()) : nullptr;
  return impl ? Variant(Ref<IInterface>(impl->GetAsIDispatch().get())) : Variant::Null();
}

// Logs the file list, joining the lines into large blocks instead of sending one message per file.
// Execute calls it only when there is a set with at least one file, so FFileSet is not checked
// here.
void TZCFileSetDefineAction::ListFiles() {
  TStringList* files = FFileSet->GetFileList();
  if (FIncludeDateSizeInLog) FFileSet->GetTotalSize();  // sizes and dates are read on first need
  String block;
  Integer inBlock = 0;
  Integer i = 0;
  try {
    for (; i < files->Count(); ++i) {
      // A stop is looked for before each file. Lines gathered in the unfinished block are dropped,
      // and Execute tests the same signals once this returns.
      if (IsStopSignalled() || GetStopSignalled()) return;
      String line = (*files)[i];
      if (FIncludeDateSizeInLog) {
        // Each list entry may carry a record with its size and time. An entry without one is still
        // listed, with size 0 and the zero date.
        auto* rec = dynamic_cast<TFileRec*>(files->Objects(i));
        const Int64 size = rec ? rec->Size : 0;
        TDateTime date = 0;
        if (rec) TryFileDateToDateTime(rec->Time, date);
        line += u", Size:" + IntToStr(size) + u", Date:" + DateTimeToStr(date);
      }
      if (inBlock > 0) block += u"\r\n";
      block += line;
      // A full block is sent and a new one begun. With 250002 files the first message holds 250001
      // lines and the send after the loop delivers the last one.
      if (++inBlock == cListingBlock) {
        SendMessage(block, TStatusTag::Information);
        block.clear();
        inBlock = 0;
      }
    }
    if (inBlock > 0) SendMessage(block, TStatusTag::Information);
  } catch (...) {
    // Logs the index of the file being handled when the exception came, then passes the exception
    // on. The index is declared outside the try block so that it can be read here.
    SendMessage(IntToStr(i), TStatusTag::Information);
    throw;
  }
}

// Checks the name and the set, refreshes the set, lists its files and reports the outcome. The
// checks come first so that nothing is searched for a set that other actions could not refer to.
bool TZCFileSetDefineAction::Execute() {
  if (FFileSetName.empty()) {
    SendMessage(u"File set name is blank", TStatusTag::Error);
    return false;
  }
  if (!FFileSet) {
    SendMessage(u"File set object is nil - have you set the file set name?", TStatusTag::Error);
    return false;
  }
  if (FFileSetName.find(u' ') != String::npos) {
    SendMessage(u"File Set names cannot contain spaces.", TStatusTag::Error);
    return false;
  }
  try {
    // The files are gathered here, at run time, so the count and list used below are those of this
    // run. The action passes itself along as the one doing the refresh.
    FFileSet->RefreshFileSet(Ref<IZCActionInternal>(this));
  } catch (const Exception& e) {
    SendMessage(u"Failed to define file set:", TStatusTag::Error);
    SendMessage(e.Message(), TStatusTag::Error);
    return false;
  }
  // Two separate signals can ask for a stop, and either is enough. The test runs after the refresh
  // and again after the listing, since both can take long.
  auto stopped = [this] { return IsStopSignalled() || GetStopSignalled(); };
  if (stopped()) {
    SendMessage(u"Stop Requested", TStatusTag::Error);
    return false;
  }
  const Integer count = FFileSet->GetCount();
  if (count < 1) {
    SendMessage(u"No files found", TStatusTag::Information);
  } else {
    StartMessageGroup(u"Found " + IntToStr(count) + u" files", TMessageGroupType::gtMessages, TStatusTag::Information);
    try {
      ListFiles();
    } catch (...) {
      // The group is closed on the error path too, so that later messages do not end up inside it.
      EndMessageGroup();
      throw;
    }
    EndMessageGroup();
  }
  // A stop during the listing fails the action: the set was not fully reported.
  if (stopped()) {
    SendMessage(u"Stop Requested", TStatusTag::Error);
    return false;
  }
  // An empty set is a success unless FFailIfNoFiles is set. In that case the log has both the "No
  // files found" line from above and this error.
  if (FFailIfNoFiles && count < 1) {
    SendMessage(u"Unable to define fileset, no files found.", TStatusTag::Error);
    return false;
  }
  const String sorted = SortMessage(FFileSet);
  if (!sorted.empty()) SendMessage(sorted, TStatusTag::Information);
  SendMessage(u"FileSet " + FFileSetName + u" defined.", TStatusTag::Success);
  return true;
}

String TZCFileSetDefineAction::GetFormattedDescription() { return GetActionName() + u" [ " + FFileSetName + u" ]"; }

void TZCFileSetDefineAction::GetHiddenProperties(TStrings* list) {
  TZCAction::GetHiddenProperties(list);
  list->Add(u"FileSet");
}

// Keeps the raw set object out of code completion under both names; other properties follow the
// base class.
bool TZCFileSetDefineAction::ShowInCodeCompleteEx(const String& typeName, const String& propertyName) {
  if (propertyName == u"FileSetObject" || propertyName == u"FileSet") return false;
  return TZCAction::ShowInCodeCompleteEx(typeName, propertyName);
}

void TZCFileSetDefineAction::GetPropertyAlias(TStrings* list) {
  TZCAction::GetPropertyAlias(list);
  for (const char16_t* line :
       {u"FileSetName=FileSet Name", u"FailIfNoFiles=Fail if no files found", u"BaseDirectory=Base Directory"})
    list->Add(line);
}

void TZCFileSetDefineAction::GetPropertyHelp(TStrings* list) {
  TZCAction::GetPropertyHelp(list);
  list->Add(u"FileSetName=The name of the FileSet.  Use this name in other actions that refer to the FileSet");
  list->Add(
      u"FailIfNoFiles=Fail the action if no files found that match the patterns and filters when the action runs");
}

// ---- Item base ------------------------------------------------------------------------------------------------

bool TFileSetBaseAction::DoFileSetOperation(const Ref<IZCFileSet>&) { return true; }

// Looks the set up by name without holding it the way Execute does. Null means a blank name, no
// object service, or no registered object that is a file set.
Ref<IZCFileSet> TFileSetBaseAction::GetFileSet() {
  if (FFileSetName.empty()) return nullptr;
  Ref<IProjectObjectService> service = GetProjectObjectService();
  return service ? Supports<IZCFileSet>(service->GetRegisteredObject(FFileSetName, cFileSetObjectCategory)) : nullptr;
}

String TFileSetBaseAction::GetFormattedDescription() { return GetActionName() + u" [ " + FFileSetName + u" ]"; }

// The frame shared by the actions that use a set: it finds the set, runs DoFileSetOperation and
// turns an Exception into two error messages and a failure. Derived actions therefore need no
// checks for a missing set.
bool TFileSetBaseAction::Execute() {
  if (FFileSetName.empty()) {
    SendMessage(u"File set name is not set", TStatusTag::Error);
    return false;
  }
  // The acquired object stays in scope until this method returns, so it covers the whole of
  // DoFileSetOperation.
  TAcquiredProjectObject held(GetProjectObjectService(), FFileSetName, cFileSetObjectCategory);
  Ref<IZCFileSet> set = Supports<IZCFileSet>(held.Object());
  if (!set) {
    SendMessage(u"File set object not found: " + FFileSetName, TStatusTag::Error);
    return false;
  }
  try {
    SendMessage(u"Using FileSet: " + FFileSetName, TStatusTag::Information);
    return DoFileSetOperation(set);
  } catch (const Exception& e) {
    SendMessage(u"File set operation failed:", TStatusTag::Error);
    SendMessage(e.Message(), TStatusTag::Error);
    return false;
  }
}

// ---- To variable, log, refresh --------------------------------------------------------------------------------

bool TZCFileSetToVariableAction::DoFileSetOperation(const Ref<IZCFileSet>& set) {
  // FSeparatorType counts only when the default separator is off. The custom text is expanded only
  // when it will be used, so an invalid expression in an unused field cannot fail the action.
  const bool otherSeparator = !FUseDefaultSeparator && FSeparatorType == TFileSetSepType::spOther;
  String separator;
  if (otherSeparator && !TryExpandExpression(u"Separator", FSeparatorChar, separator, true)) return false;
  if (FZCVariable.empty()) {
    SendMessage(u"Error: Variable not set", TStatusTag::Error);
    return false;
  }
  SendMessage(u"Setting variable: " + FZCVariable, TStatusTag::Information);
  // Quoting and separator can each come from the set or from this action. With default quoting and
  // a custom separator of ";", the set's own quoting is combined with ";" in the third branch
  // below.
  const TFileSetQuoteType quote = FUseDefaultQuote ? set->GetOutputQuoting() : FQuoteType;
  String text;
  if (FUseDefaultQuote && FUseDefaultSeparator)
    text = set->GetFileListAsString();
  else if (FUseDefaultSeparator)
    text = set->GetFileListAsString(quote, set->GetOutputSeparator());
  else if (otherSeparator)
    text = set->GetFileListAsString(quote, separator);
  else
    text = set->GetFileListAsString(quote, FSeparatorType);
  SetVariable(FZCVariable, Variant(text));
  SendMessage(u"Success", TStatusTag::Success);
  return true;
}

String TZCFileSetToVariableAction::GetFormattedDescription() {
  return TFileSetBaseAction::GetFormattedDescription() + u" -> [ " + FZCVariable + u" ]";
}

bool TZCFileSetLogFilesAction::DoFileSetOperation(const Ref<IZCFileSet>& set) {
  // Uses fixed formatting, unquoted with one file per line, whatever output settings the set has.
  // The whole list goes out as one message.
  SendMessage(set->GetFileListAsString(TFileSetQuoteType::qtNone, TFileSetSepType::spCRLF), TStatusTag::Information);
  SendMessage(u"Logged " + IntToStr(set->GetCount()) + u" files", TStatusTag::Success);
  return true;
}

// Gathers the files again for a set that is already defined, so actions after this one see the new
// list. Exceptions are caught here, which gives one message naming the refresh instead of the two
// general ones from Execute.
bool TZCFileSetRefreshAction::DoFileSetOperation(const Ref<IZCFileSet>& set) {
  try {
    set->RefreshFileSet(Ref<IZCActionInternal>(this));
  } catch (const Exception& e) {
    SendMessage(u"Failed to refresh FileSet: " + e.Message(), TStatusTag::Error);
    return false;
  }
  SendMessage(u"Files found: " + IntToStr(set->GetCount()), TStatusTag::Information);
  SendMessage(u"FileSet " + FFileSetName + u" refreshed", TStatusTag::Success);
  return true;
}

// ---- Delete ---------------------------------------------------------------------------------------------------

bool TZCFileSetDeleteAction::DelTree(const String& mask, bool log, Integer& counter, bool pause, bool clearAttributes,
                                     Integer& error) {
  const String folder = MaskFolder(mask);
  const String wildcard = mask.substr(folder.size());
  // A mask without a folder reads the current directory, while the paths built below stay
  // relative.
  TDirectoryListing listing(folder.empty() ? String(u".") : folder);
  // Returning true lets the caller go on to remove the folder itself, and that call then reports
  // an error if the folder cannot be removed.
  if (!listing.Ok()) return true;  // nothing matches
  const TWildcardMask matcher(wildcard);
  for (Integer i = 0; i < listing.Count(); ++i) {
    const String name = listing.Name(i);
    if (!matcher.Matches(name)) continue;
    const String path = folder + name;
    if (!listing.IsPlainDirectory(i)) {
      // A file or a link: the link goes, its target stays.
      error = DeleteFileEntry(path, clearAttributes);
      if (error != 0) return false;
      if (log) SendMessage(u"Deleted: " + path, TStatusTag::Information);
      ++counter;
      continue;
    }
    if (log) SendMessage(u"Recursing directory [" + path + u"]", TStatusTag::Information);
    // The contents go before the folder because rmdir needs it empty. The first failure inside
    // ends the whole walk, and what was deleted up to then stays deleted.
    if (!DelTree(path + u"/*.*", log, counter, pause, clearAttributes, error)) return false;
    if (log) SendMessage(u"Removing directory [" + path + u"]", TStatusTag::Information);
    if (pause) Clock().Sleep(100);
    error = RemoveFolder(path);
    if (error != 0) {
      // One more try after a second, since the folder may be busy only for a moment. The second
      // result replaces the first, so success leaves error at 0; a second failure ends the walk.
      SendMessage(SysErrorMessage(error) + u" : Retrying...", TStatusTag::Warning);
      Clock().Sleep(1000);
      error = RemoveFolder(path);
      if (error != 0) return false;
    }
  }
  return true;
}

// Deletes the entries one by one. A failure either ends the action at once or, with
// FIgnoreDeleteFailures, is logged as information and the loop goes on.
bool TZCFileSetDeleteAction::DoFileSetOperation(const Ref<IZCFileSet>& set) {
  StartMessageGroup(u"Files deleted", TMessageGroupType::gtMessages, TStatusTag::Information);
  Integer deleted = 0;
  const Integer count = set->GetCount();
  for (Integer i = 0; i < count; ++i) {
    const String entry = set->GetFileName(i);
    Integer error = 0;
    // Only a real folder is purged, and only when FPurgeFolders is set. A link to a folder takes
    // the other branch, where just the link is deleted.
    if (FPurgeFolders && IsPlainFolder(entry)) {
      Integer files = 0;
      // The folder itself is removed only when its contents went without error; otherwise error
      // keeps the number from DelTree. Purging passes true for clearAttributes, so read-only files
      // inside are deleted, while those listed directly in the set fail with EACCES.
      if (DelTree(entry + u"/*", FLogEachFileDelete, files, false, true, error)) error = RemoveFolder(entry);
      // Added even after a failed purge, because the files deleted before the failure are gone.
      // Three files deleted before an error still add 3.
      deleted += files;
    } else {
      error = DeleteFileEntry(entry, false);
      if (error == 0) {
        ++deleted;
        if (FLogEachFileDelete) SendMessage(u"Deleted: " + entry, TStatusTag::Information);
      }
    }
    if (error == 0) continue;
    const String text = u"Delete failed (" + SysErrorMessage(error) + u") : " + entry;
    if (!FIgnoreDeleteFailures) {
      SendMessage(text, TStatusTag::Error);
      EndMessageGroup();
      return false;
    }
    SendMessage(text, TStatusTag::Information);
  }
  // Reached also when failures were ignored, so the success message gives the number actually
  // deleted, not the size of the set.
  EndMessageGroup();
  SendMessage(u"Deleted " + IntToStr(deleted) + u" files.", TStatusTag::Success);
  return true;
}

void TZCFileSetDeleteAction::GetPropertyAlias(TStrings* list) {
  TFileSetBaseAction::GetPropertyAlias(list);
  for (const char16_t* line : {u"IgnoreDeleteFailures=Ignore delete failures", u"LogEachFileDelete=Log each file deleted",
                               u"FileSetName=FileSet name"})
    list->Add(line);
}

void TZCFileSetDeleteAction::GetPropertyHelp(TStrings* list) {
  TFileSetBaseAction::GetPropertyHelp(list);
  list->Add(u"IgnoreDeleteFailures=Do not fail the action or stop deleting files if a file fails to be deleted");
  list->Add(u"LogEachFileDelete=Write the filename to the log for each file as it's being deleted");
  list->Add(u"FileSetName=The name of the FileSet to use");
}

// ---- Classes --------------------------------------------------------------------------------------------------

KX_REGISTER_CLASS(TZCFileSetDefineAction, TZCAction) {
  c.Attribute<SerializeAsAttribute>(u"action.fileset.define");
  c.Property(u"FileSetName", &T::GetFileSetName, &T::SetFileSetName);
  c.Property(u"FailIfNoFiles", &T::FFailIfNoFiles);
  // Not stored with the action because the value belongs to the file set, which is serialized as a
  // child.
  c.Property(u"BaseDirectory", &T::GetBaseDirectory, &T::SetBaseDirectory).Stored(false);
  c.Property(u"IncludeDateSizeInLog", &T::FIncludeDateSizeInLog);
  c.ReadOnly(u"FileSet", &T::GetFileSetVariant);
}
KX_ACTION_CLASS(TZCFileSetDefineAction, {.ActionName = u"FileSet define"});

// The set name is declared once here for the actions that derive from this class, so they list
// only their own properties.
KX_REGISTER_CLASS(TFileSetBaseAction, TZCAction) { c.Property(u"FileSetName", &T::FFileSetName); }
KX_ACTION_CLASS(TFileSetBaseAction, {});

KX_REGISTER_CLASS(TZCFileSetToVariableAction, TFileSetBaseAction) {
  c.Attribute<SerializeAsAttribute>(u"action.fileset.tovariable");
  c.Property(u"ZCVariable", &T::FZCVariable);
  c.Property(u"QuoteType", &T::FQuoteType);
  c.Property(u"UseDefaultQuote", &T::FUseDefaultQuote);
  c.Property(u"SeparatorType", &T::FSeparatorType);
  c.Property(u"SeparatorChar", &T::FSeparatorChar);
  c.Property(u"UseDefaultSeparator", &T::FUseDefaultSeparator);
}
KX_ACTION_CLASS(TZCFileSetToVariableAction, {.ActionName = u"FileSet to Variable"});

KX_REGISTER_CLASS(TZCFileSetLogFilesAction, TFileSetBaseAction) {
  c.Attribute<SerializeAsAttribute>(u"action.fileset.logfiles");
}
KX_ACTION_CLASS(TZCFileSetLogFilesAction, {.ActionName = u"FileSet log files"});

KX_REGISTER_CLASS(TZCFileSetRefreshAction, TFileSetBaseAction) {
  c.Attribute<SerializeAsAttribute>(u"action.fileset.refresh");
}
KX_ACTION_CLASS(TZCFileSetRefreshAction, {.ActionName = u"FileSet Refresh"});

KX_REGISTER_CLASS(TZCFileSetDeleteAction, TFileSetBaseAction) {
  c.Attribute<SerializeAsAttribute>(u"action.fileset.deletefiles");
  c.Property(u"IgnoreDeleteFailures", &T::FIgnoreDeleteFailures);
  c.Property(u"LogEachFileDelete", &T::FLogEachFileDelete);
  c.Property(u"PurgeFolders", &T::FPurgeFolders);
}
KX_ACTION_CLASS(TZCFileSetDeleteAction, {.ActionName = u"FileSet Delete Files"});

namespace FileSetActions {

namespace {
// Puts an action class under the "File Sets" category with its icon name. The action service is
// resolved at each call, so it must be available before the functions below are called.
void Register(TZCActionClass cls, const char16_t* icon) {
  TCoreIoC::Resolve<ICoreActionService>()->RegisterAction(u"File Sets", cls, icon);
}
}  // namespace

void RegisterDefineAction() { Register(ActionClassOf<TZCFileSetDefineAction>(), u"FILESET"); }
void RegisterToVariableAction() { Register(ActionClassOf<TZCFileSetToVariableAction>(), u"FILESETTOVAR"); }
void RegisterLogFilesAction() { Register(ActionClassOf<TZCFileSetLogFilesAction>(), u"FILESETLOG"); }
void RegisterRefreshAction() { Register(ActionClassOf<TZCFileSetRefreshAction>(), u"FILESETREFRESH"); }
void RegisterDeleteAction() { Register(ActionClassOf<TZCFileSetDeleteAction>(), u"FILESETDELETE"); }

}  // namespace FileSetActions

}  // namespace Kestrix
