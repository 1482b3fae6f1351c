/*
 * Sets or clears file attributes on the files of a file set or on those matching a path pattern.
 * Execute picks the route; RunOverFileSet goes through a list, and RunOverFileSpec has Walk search
 * a folder and, if asked, its subfolders. Both end in ProcessFile, which makes the change and
 * throws EZCFileAttribError at the first failure; the two Run methods catch it, close the message
 * group and return false. Files changed before that point stay changed. FProcessed carries the
 * news of a match from ProcessFile back to RunOverFileSpec.
 */
#include "ZCFileAttrib.h"

#include "Core/Utils/Kestrix.Core.Utils.Strings.h"
#include "RTL/Classes.h"
#include "RTL/FindFiles.h"
#include "RTL/Reflection.h"

namespace ZCFile {

// A type of its own lets the Run methods catch a failed attribute change while other exceptions
// pass on to their caller.
KX_DECLARE_EXCEPTION(EZCFileAttribError)

namespace {
// Each part begins with its own space, and asNone gives an empty string, so the parts can be
// joined without separators.
String AttribPart(const char16_t* name, TAttributeSetting setting) {
  if (setting == TAttributeSetting::asSet) return String(u" ") + name + u":Set";
  if (setting == TAttributeSetting::asClear) return String(u" ") + name + u":Clear";
  return String();
}
}  // namespace

// asNone means that an attribute is left alone. With all four at asNone there is nothing to do,
// which is treated as an error before any file is looked up.
bool TCustomSetFileAttributesAction::Execute() {
  if (FArchive == TAttributeSetting::asNone && FHidden == TAttributeSetting::asNone &&
      FReadOnly == TAttributeSetting::asNone && FSystemFile == TAttributeSetting::asNone) {
    SendMessage(u"No attributes were specified to change.", TStatusTag::Error);
    return false;
  }
  return FUseFileSet ? RunOverFileSet() : RunOverFileSpec();
}

bool TCustomSetFileAttributesAction::RunOverFileSet() {
  std::vector<String> files;
  // Thrown before the message group is opened, so no group is left open on this way out.
  if (!ReadFileSetList(*this, FFileSetName, files)) throw EFailAction(u"FileSet \"" + FFileSetName + u"\" not found.");
  SendMessage(u"Using FileSet: " + FFileSetName, TStatusTag::Information);
  if (FLogAllFiles) StartMessageGroup(u"Files changed", TMessageGroupType::gtMessages, TStatusTag::Information);
  try {
    for (const String& file : files) {
      TSearchRec rec;
      // Looks up the listed path and rebuilds it from its folder and the name found. An entry that
      // finds nothing is passed over without a message and does not fail the run.
      if (FindFirst(file, faAnyFile, rec) == 0) ProcessFile(JoinPath(FolderPart(file), rec.Name));
      FindClose(rec);
    }
  } catch (const EZCFileAttribError& e) {
    // The group is closed on the error path too, and before the message, so that the error stands
    // outside the group.
    if (FLogAllFiles) EndMessageGroup(TStatusTag::Information);
    SendMessage(e.Message(), TStatusTag::Error);
    return false;
  }
  if (FLogAllFiles) EndMessageGroup(TStatusTag::Information);
  SendMessage(u"Attributes for files successfully changed", TStatusTag::Success);
  return true;
}

bool TCustomSetFileAttributesAction::RunOverFileSpec() {
  String fileMask;
  try {
    // Quotes are stripped after expansion, so those that come from a variable's value go as well.
    fileMask = StripQuotes(ExpandExpression(FFileSpec, true));
  } catch (const Exception& e) {
    SendMessage(u"Error processing File Spec: " + e.Message(), TStatusTag::Error);
    return false;
  }
  if (fileMask.empty()) {
    SendMessage(u"No file spec was specified.", TStatusTag::Error);
    return false;
  }
  SendMessage(u"File spec: " + fileMask, TStatusTag::Information);
  // Reset for each run, since the flag is a member and would otherwise still hold the result of an
  // earlier run.
  FProcessed = false;
  if (FLogAllFiles) StartMessageGroup(u"Files changed", TMessageGroupType::gtMessages, TStatusTag::Information);
  try {
    // One guard serves the whole walk and is passed down by reference, so all levels share the
    // record of folders already entered.
    TFolderGuard guard;
    Walk(fileMask, FRecurse, guard);
  } catch (const EZCFileAttribError& e) {
    if (FLogAllFiles) EndMessageGroup(TStatusTag::Information);
    SendMessage(e.Message(), TStatusTag::Error);
    return false;
  }
  if (FLogAllFiles) EndMessageGroup(TStatusTag::Information);
  // No match is logged as an error in either case, but it fails the action just when
  // FFailIfFileNotFound is set; otherwise the run goes on to the success message.
  if (!FProcessed) {
    SendMessage(u"No files were found matching the file spec.", TStatusTag::Error);
    if (FFailIfFileNotFound) return false;
  }
  SendMessage(u"Attributes for files successfully changed", TStatusTag::Success);
  return true;
}

void TCustomSetFileAttributesAction::Walk(const String& path, bool recurse, TFolderGuard& guard) {
  const String folder = FolderPart(path);
  const String mask = FileNamePart(path);
  // Each folder once, however it is reached: the files of a folder reached again through a link are not
  // changed twice.
  if (recurse && !guard.Enter(folder)) return;
  TSearchRec rec;
  for (Integer found = FindFirst(path, faAnyFile, rec); found == 0; found = FindNext(rec)) {
    // Folders that match the mask are skipped, so their own attributes stay as they are.
    if ((rec.Attr & faDirectory) == 0) ProcessFile(JoinPath(folder, rec.Name));
    // A path without wildcards can name just one entry, so there is no point in asking for a next
    // one.
    if (!HasWildcards(path)) break;
  }
  FindClose(rec);
  if (!recurse) return;
  // The subfolders are listed separately because the search above returns just names that fit the
  // mask: with *.txt a subfolder named a would be missed. An empty folder part means the current
  // directory, which the listing needs spelled as a dot.
  TDirectoryListing listing(folder.empty() ? String(u".") : folder);
  for (Integer i = 0; i < listing.Count(); ++i)
    if (listing.IsDirectory(i)) Walk(JoinPath(JoinPath(folder, listing.Name(i)), mask), true, guard);
}

void TCustomSetFileAttributesAction::ProcessFile(const String& name) {
  // Set before the change is tried, so the flag means that a file was matched, not that it was
  // changed.
  FProcessed = true;
  TAttributeChange change;
  change.ReadOnly = FReadOnly;
  change.Hidden = FHidden;
  change.SystemFile = FSystemFile;
  change.Archive = FArchive;
  const TAttributeResult r = ChangeAttributes(name, change);
  // A failed change ends the whole run through this exception, while a warning is logged and the
  // next file follows.
  if (!r.Ok) throw EZCFileAttribError(u"Error Processing File " + name + u": " + r.Error);
  if (!r.Warning.empty()) SendMessage(r.Warning, TStatusTag::Warning);
  if (FLogAllFiles) SendMessage(u"Processed File : " + name, TStatusTag::Information);
}

// FUseFileSet is passed along with both sources and a message for each, the same flag by which
// Execute picks its route.
bool TCustomSetFileAttributesAction::Validate(const Ref<IZCActionValidationError>& error) {
  return ValidateFilesOrFileSet(error, FUseFileSet, FFileSpec, FFileSetName, u"The file spec has not been set",
                                u"The file set has not been set");
}

// Shows the source in use and the attributes that will change. For *.txt with ReadOnly set and the
// rest at asNone, the action name is followed by [*.txt - ReadOnly:Set].
String TCustomSetFileAttributesAction::GetFormattedDescription() {
  return GetActionName() + Format(u" [%s -%s%s%s%s]", {FUseFileSet ? FFileSetName : FFileSpec,
                                                       AttribPart(u"ReadOnly", FReadOnly),
                                                       AttribPart(u"Archive", FArchive),
                                                       AttribPart(u"System", FSystemFile),
                                                       AttribPart(u"Hidden", FHidden)});
}

void TCustomSetFileAttributesAction::GetPropertyAlias(TStrings* list) {
  TZCAction::GetPropertyAlias(list);
  for (const char16_t* line :
       {u"[Attributes]", u"FileSpec=File Specification", u"Recurse=Recurse Directories", u"Archive=Archive",
        u"Hidden=Hidden File", u"ReadOnly=Read Only", u"SystemFile=System File",
        u"FailIfFileNotFound=Fail if file not found", u"[Logging]", u"LogAllFiles=Log All Files"})
    list->Add(line);
}

void TCustomSetFileAttributesAction::GetPropertyHelp(TStrings* list) {
  TZCAction::GetPropertyHelp(list);
  for (const char16_t* line :
       {u"FileSpec=The file specification of the files to process. Wildcards (*, ?) may be used",
        u"Recurse=Recurse Sub Directories", u"Archive=Determines what to do to the Archive flag",
        u"Hidden=Determines what to do to the Hidden flag", u"ReadOnly=Determines what to do to the Read Only flag",
        u"SystemFile=Determines what to do to the System File flag",
        u"LogAllFiles=Log All Files processed to the output panel.",
        u"FailIfFileNotFound=If no files are found specified by the file spec then the action will fail"})
    list->Add(line);
}

KX_REGISTER_CLASS(TCustomSetFileAttributesAction, TZCAction) {}
KX_ACTION_CLASS(TCustomSetFileAttributesAction, {.ActionName = u"Set File Attributes"});

// The four attributes are registered with asNone, the combination that Execute refuses, so at
// least one has to be chosen before the action does anything.
KX_REGISTER_CLASS(TSetFileAttributesAction, TCustomSetFileAttributesAction) {
  c.Attribute<SerializeAsAttribute>(u"action.file.setattributes");
  c.Property(u"FileSpec", &T::FFileSpec);
  c.Property(u"FileSetName", &T::FFileSetName);
  c.Property(u"Recurse", &T::FRecurse).Default(false);
  c.Property(u"Archive", &T::FArchive).Default(TAttributeSetting::asNone);
  c.Property(u"Hidden", &T::FHidden).Default(TAttributeSetting::asNone);
  c.Property(u"ReadOnly", &T::FReadOnly).Default(TAttributeSetting::asNone);
  c.Property(u"SystemFile", &T::FSystemFile).Default(TAttributeSetting::asNone);
  c.Property(u"LogAllFiles", &T::FLogAllFiles).Default(false);
  c.Property(u"FailIfFileNotFound", &T::FFailIfFileNotFound).Default(true);
  c.Property(u"UseFileSet", &T::FUseFileSet).Default(false);
}
KX_ACTION_CLASS(TSetFileAttributesAction, {.ActionName = u"Set File Attributes"});

}  // namespace ZCFile
