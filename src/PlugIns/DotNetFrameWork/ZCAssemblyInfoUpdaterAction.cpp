/*
 * Updates the assembly attributes in a list of source files, with values from the action's own
 * attribute list and from a property set. Execute first turns the selection into file names, then
 * for each file hands the entries to one shared updater and lets it rewrite the file under a lock.
 * While it works, the updater calls back into the action, which passes files and entries on to the
 * user's OnProcessFile and OnProcessEntry scripts. The first file that fails ends the run, and
 * files already written stay changed.
 */
#include "ZCAssemblyInfoUpdaterAction.h"

#include <algorithm>
#include <utility>

#include "Core/Classes/Kestrix.Core.Classes.FileMutex.h"
#include "Core/PropertySets/Kestrix.Core.PropertySets.Interfaces.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "Core/Utils/Kestrix.Core.Utils.Strings.h"
#include "RTL/Classes.h"
#include "RTL/FindFiles.h"
#include "RTL/Masks.h"
#include "RTL/Reflection.h"

namespace ZCDotNetFrameWork {

namespace {

// Does nothing when the script has no parameter of that name, so a script with a shorter parameter
// list still runs.
void AssemblyInfoSetParam(const Ref<IZCActionScriptParams>& params, const char16_t* name, const Variant& value) {
  if (Ref<IZCActionScriptParameter> p = params->GetByName(name)) p->SetValue(value);
}

// What the "OnProcessFile" script sees of the updater: the entries it may still add or remove.
class TAssemblyInfoUpdaterScriptObject : public TInterfacedObject {
  KX_REFLECT(TAssemblyInfoUpdaterScriptObject)

 public:
  // Holds a counted reference, so the updater stays alive as long as a script holds this object.
  explicit TAssemblyInfoUpdaterScriptObject(Ref<IKestrixAssemblyInfoUpdater> updater) : FUpdater(std::move(updater)) {}
  void AddEntry(const String& name, const String& value, bool isQuoted) { FUpdater->AddEntry(name, value, isQuoted); }
  void RemoveEntry(const String& name) { FUpdater->RemoveEntry(name); }

 private:
  Ref<IKestrixAssemblyInfoUpdater> FUpdater;
};

// Scripts can reach only what is registered here, under these method and parameter names; renaming
// one would break existing scripts.
KX_REGISTER_CLASS(TAssemblyInfoUpdaterScriptObject, TInterfacedObject) {
  c.Method(u"AddEntry", &T::AddEntry, {u"sName", u"sValue", u"bIsQuoted"});
  c.Method(u"RemoveEntry", &T::RemoveEntry, {u"sName"});
}

}  // namespace

// The lists exist from the start because the accessors and the other methods use them without
// testing for null.
TZCAssemblyInfoUpdaterAction::TZCAssemblyInfoUpdaterAction()
    : FSelection(std::make_unique<TStringList>()),
      FAttributes(std::make_unique<TStringList>()),
      FFiles(std::make_unique<TStringList>()) {
  SetCanTerminate(true);
}

TZCAssemblyInfoUpdaterAction::~TZCAssemblyInfoUpdaterAction() = default;

TStrings* TZCAssemblyInfoUpdaterAction::GetSelection() { return FSelection.get(); }
// Copies the lines into the action's own list; the caller keeps its list and must free it.
void TZCAssemblyInfoUpdaterAction::SetSelection(TStrings* value) { FSelection->Assign(*value); }
TStrings* TZCAssemblyInfoUpdaterAction::GetAttributes() { return FAttributes.get(); }
void TZCAssemblyInfoUpdaterAction::SetAttributes(TStrings* value) { FAttributes->Assign(*value); }

void TZCAssemblyInfoUpdaterAction::AddActionScripts() {
  // The base adds its own scripts first; the two events of this action follow.
  TZCAction::AddActionScripts();
  InitialiseScriptParams(AddScript(u"OnProcessFile"));
  InitialiseScriptParams(AddScript(u"OnProcessEntry"));
}

// Gives the two event scripts their parameters and leaves any other script to the base class.
void TZCAssemblyInfoUpdaterAction::InitialiseScriptParams(const Ref<IZCActionScript>& script) {
  std::vector<std::pair<const char16_t*, TScriptParamType>> params;
  if (AnsiSameText(script->GetName(), u"OnProcessFile"))
    params = {{u"Action", TScriptParamType::ptConst},
              {u"FileName", TScriptParamType::ptConst},
              {u"AssemblyInfo", TScriptParamType::ptConst}};
  else if (AnsiSameText(script->GetName(), u"OnProcessEntry"))
    params = {{u"Action", TScriptParamType::ptConst},
              {u"FileName", TScriptParamType::ptConst},
              {u"EntryName", TScriptParamType::ptConst},
              {u"EntryValue", TScriptParamType::ptVar}};
  else
    return TZCAction::InitialiseScriptParams(script);
  for (const auto& [name, kind] : params)
    if (!script->GetParams()->GetByName(name)) script->GetParams()->Add(name, kind);
}

bool TZCAssemblyInfoUpdaterAction::HasEventScript(const char16_t* name) {
  Ref<IZCActionScript> script = GetScriptByName(name);
  // The null test must come first. Callers rely on a true result when they use GetScriptByName
  // again without testing it.
  return script && !script->GetScript().empty() && script->GetParams()->GetCount() > 0;
}

// The folder must end in a delimiter, because file names are appended to it directly. Both callers
// see to that.
void TZCAssemblyInfoUpdaterAction::SearchFolder(const String& folder, const TMask& mask, TFolderGuard& guard) {
  TDirectoryListing listing(folder);
  // Each folder once, however it is reached: a link back up the tree is not searched again.
  if (!listing.Ok() || !guard.Enter(listing)) return;
  // Sorts a list of indexes, not the listing itself, because its entries are reached by index.
  // Files are then processed in name order whatever order the file system returns.
  std::vector<Integer> order(static_cast<size_t>(listing.Count()));
  for (Integer i = 0; i < listing.Count(); ++i) order[static_cast<size_t>(i)] = i;
  std::sort(order.begin(), order.end(), [&](Integer a, Integer b) { return listing.Name(a) < listing.Name(b); });
  for (Integer i : order) {
    if (GetTerminated()) return;
    const String& name = listing.Name(i);
    // These name the folder itself and its parent, so following them would lead back to where the
    // search came from.
    if (name == u"." || name == u"..") continue;
    // A directory is never taken as a file, even when its name fits the mask, and without FRecurse
    // it is skipped.
    if (listing.IsDirectory(i)) {
      if (FRecurse) SearchFolder(TPathUtils::IncludeTrailingDelimiter(folder + name), mask, guard);
    } else if (mask.Matches(name)) {
      FFiles->Add(folder + name);
    }
  }
}

// Returns false only when a selection line cannot be expanded. A stop request returns true with a
// partial list, so Execute has to test for termination itself.
bool TZCAssemblyInfoUpdaterAction::BuildFileList() {
  FFiles->Clear();
  for (Integer i = 0; i < FSelection->Count(); ++i) {
    if (GetTerminated()) return true;
    if (FSelection->Get(i).empty()) continue;
    String line;
    if (!TryExpandExpression(u"Selection", FSelection->Get(i), line, false)) return false;
    // A line without wildcards is added as it stands, with no check that the file exists; a
    // missing file shows up later, when it is processed.
    if (line.find_first_of(u"*?") == String::npos) {
      FFiles->Add(line);
      continue;
    }
    String folder = TPathUtils::ExtractFilePath(line);
    const TMask mask(TPathUtils::ExtractFileName(line));
    // A new guard for each line, so a folder searched for one mask can be searched again for the
    // mask of a later line.
    TFolderGuard guard;
    // A bare mask such as *.cs has no folder part and is searched for in the current directory.
    SearchFolder(folder.empty() ? String(u"./") : folder, mask, guard);
  }
  return true;
}

// Runs before each file, so variables are expanded afresh every time. It returns false when a
// value cannot be expanded or the property set is missing, and Execute then stops before touching
// that file.
bool TZCAssemblyInfoUpdaterAction::AddEntries(const Ref<IKestrixAssemblyInfoUpdater>& updater) {
  for (Integer i = 0; i < FAttributes->Count(); ++i) {
    if (FAttributes->Get(i).empty()) continue;
    String name, value;
    if (!TryExpandExpression(u"Attributes", FAttributes->Names(i), name, true)) return false;
    if (!TryExpandExpression(u"AttributeValue", FAttributes->ValueFromIndex(i), value, false)) return false;
    // Compared after expansion, so a variable that yields this name is caught too. The property
    // set wins, and the listed value is dropped with a warning.
    if (name == u"AssemblyVersion" && FUpdateAssemblyVersion) {
      SendMessage(u"Warning: AssemblyVersion is specified as an attribute to update, and 'Update AssemblyVersion "
                  u"from PropertySet' is also enabled. The attribute value will be ignored",
                  TStatusTag::Warning);
      continue;
    }
    if (name == u"AssemblyFileVersion" && FUpdateAssemblyFileVersion) {
      SendMessage(u"Warning: AssemblyFileVersion is specified as an attribute to update, and 'Update "
                  u"AssemblyFileVersion from PropertySet' is also enabled. The attribute value will be ignored",
                  TStatusTag::Warning);
      continue;
    }
    // Must look at the value before StripQuotes removes the evidence. A value of "Demo" in quotes
    // is passed as Demo with quoted true, while a plain true is passed with quoted false.
    const bool quoted = !value.empty() && (value[0] == u'"' || value[0] == u'\'');
    updater->AddEntry(name, StripQuotes(value), quoted);
  }
  // With neither version option on, no property set is needed and its name may be empty.
  if (!FUpdateAssemblyVersion && !FUpdateAssemblyFileVersion) return true;
  Ref<IPropertySetService> service = GetPropertySetService();
  // A missing service and an unknown name both end as null and share the error below.
  Ref<IPropertySet> set = service ? service->GetPropertySetByName(FPropertySetForVersion) : nullptr;
  if (!set) {
    SendMessage(u"PropertySet not found : " + FPropertySetForVersion, TStatusTag::Error);
    return false;
  }
  if (FUpdateAssemblyVersion) {
    SendMessage(u"Updating AssemblyVersion from Property Set \"" + FPropertySetForVersion + u"\"",
                TStatusTag::Information);
    // The text form of the whole set serves as the version; the name is qualified only when the
    // option asks for it.
    updater->AddEntry(FFullyQualifyPropSet ? u"System.Reflection.AssemblyVersion" : u"AssemblyVersion",
                      set->ToString(), true);
  }
  if (FUpdateAssemblyFileVersion) {
    // When linked, the file version is built from the same properties as the assembly version;
    // otherwise from those with the File prefix. FileMajorVersion 1, FileMinorVersion 2,
    // FileBuildVersion 3 and FileRevisionVersion 4 give 1.2.3.4.
    const bool linked = SameText(set->GetPropertyAsString(u"LinkFileVersion", true), u"True");
    const char16_t* const parts[] = {u"MajorVersion", u"MinorVersion", u"BuildVersion", u"RevisionVersion"};
    String value;
    for (const char16_t* part : parts) {
      // No dot goes in while the text is still empty, so the result does not start with one.
      if (!value.empty()) value += u".";
      value += set->GetPropertyAsString(linked ? String(part) : u"File" + String(part), true);
    }
    SendMessage(u"Updating AssemblyFileVersion from Property Set \"" + FPropertySetForVersion + u"\"",
                TStatusTag::Information);
    updater->AddEntry(FFullyQualifyPropSet ? u"System.Reflection.AssemblyFileVersion" : u"AssemblyFileVersion",
                      value, true);
  }
  return true;
}

bool TZCAssemblyInfoUpdaterAction::UpdateFile(const Ref<IKestrixAssemblyInfoUpdater>& updater,
                                              const String& file) {
  // Two branches may update one file: its backup and rewrite are one step.
  TFileMutex lock;
  lock.Acquire(file);
  // An exception becomes two error messages and a false result, so it does not leave Execute. The
  // lock is released on both paths, and in the failing one before the messages are sent.
  try {
    const bool ok = updater->ProcessFile(file, FBackupFiles, false, FUpdateOnly);
    lock.Release();
    return ok;
  } catch (const Exception& e) {
    lock.Release();
    SendMessage(u"Could not update AssemblyInfo file.", TStatusTag::Error);
    SendMessage(e.Message(), TStatusTag::Error);
    return false;
  }
}

bool TZCAssemblyInfoUpdaterAction::Execute() {
  // Empties the file list however Execute ends, so no names from this run are left in the action.
  struct TClearFiles {
    TStringList& Files;
    ~TClearFiles() { Files.Clear(); }
  } clearFiles{*FFiles};
  if (!BuildFileList()) return false;
  if (GetTerminated()) {
    // Stopped before any file was looked at: nothing asked for was done.
    SendMessage(u"Terminated.", TStatusTag::Error);
    return false;
  }
  Ref<IKestrixAssemblyInfoUpdater> updater = NewAssemblyInfoUpdater();
  // Must be set before the first ProcessFile, or the scripts and messages would not be reached.
  updater->SetCallBack(this);
  for (Integer i = 0; i < FFiles->Count(); ++i) {
    const String file = FFiles->Get(i);
    SendMessage(u"Processing File : " + file, TStatusTag::Information);
    // Entries come first because ProcessFile works with what has been added by then.
    if (!AddEntries(updater)) return false;
    if (!UpdateFile(updater, file)) return false;
    // Tested after a file is finished, so a stop request does not interrupt a rewrite. The run
    // still counts as a success, unlike a stop before the first file.
    if (GetTerminated()) break;
  }
  return true;
}

void TZCAssemblyInfoUpdaterAction::AssemblyInfoProcessMessage(const String& msg) {
  SendMessage(msg, TStatusTag::Information);
}

void TZCAssemblyInfoUpdaterAction::OnProcessFile(const String& fileName,
                                                 const Ref<IKestrixAssemblyInfoUpdater>& updater) {
  // Without a usable script nothing is prepared, and the file is processed with the entries from
  // AddEntries alone.
  if (!HasEventScript(u"OnProcessFile")) return;
  Ref<IZCActionScriptParams> params = GetScriptByName(u"OnProcessFile")->GetParams();
  AssemblyInfoSetParam(params, u"Action", ScriptObject(this));
  AssemblyInfoSetParam(params, u"FileName", Variant(fileName));
  // This reference keeps the wrapper alive while the script runs, since ScriptObject is given only
  // a plain pointer.
  Ref<TAssemblyInfoUpdaterScriptObject> wrapper = Make<TAssemblyInfoUpdaterScriptObject>(updater);
  AssemblyInfoSetParam(params, u"AssemblyInfo", ScriptObject(wrapper.get()));
  Variant result;
  // The result is not looked at: the script has its effect through the calls it makes on
  // AssemblyInfo.
  ExecuteScript(u"OnProcessFile", result);
  // The updater holds the action as its callback: a script parameter left holding the updater would keep both.
  AssemblyInfoSetParam(params, u"AssemblyInfo", Variant());
}

void TZCAssemblyInfoUpdaterAction::AssemblyInfoProcessEntry(const String& fileName, const String& entryName,
                                                            String& entryValue) {
  if (!HasEventScript(u"OnProcessEntry")) return;
  Ref<IZCActionScriptParams> params = GetScriptByName(u"OnProcessEntry")->GetParams();
  AssemblyInfoSetParam(params, u"Action", ScriptObject(this));
  AssemblyInfoSetParam(params, u"FileName", Variant(fileName));
  AssemblyInfoSetParam(params, u"EntryName", Variant(entryName));
  AssemblyInfoSetParam(params, u"EntryValue", Variant(entryValue));
  Variant result;
  // When the script fails, entryValue stays as it was and the updater goes on with the original
  // value.
  if (!ExecuteScript(u"OnProcessEntry", result)) return;
  // The parameter is looked up again by name and may be absent, in which case the value is
  // likewise unchanged.
  if (Ref<IZCActionScriptParameter> p = params->GetByName(u"EntryValue")) entryValue = p->GetValue().AsString();
}

bool TZCAssemblyInfoUpdaterAction::Validate(const Ref<IZCActionValidationError>& error) {
  bool result = TZCAction::Validate(error);
  // Records an error and goes on, so one validation reports all problems at once.
  const auto add = [&](const char16_t* property, const char16_t* message) {
    error->AddError(property, message, nullptr);
    result = false;
  };
  if (FSelection->Count() == 0) add(u"Files", u"No files have been added for updating");
  if (FUpdateAssemblyVersion && FPropertySetForVersion.empty())
    add(u"PropertySet Name", u"No property set has been specified for the AssemblyVersion.");
  if (FUpdateAssemblyFileVersion && FPropertySetForVersion.empty())
    add(u"PropertySet Name", u"No property set has been specified for the AssemblyFileVersion.");
  return result;
}

String TZCAssemblyInfoUpdaterAction::GetFormattedDescription() {
  // Shows the selection line as typed, wildcards and variables included. With several lines the
  // number is that of lines, not of files they match.
  if (FSelection->Count() == 1) return GetActionName() + Format(u" [ %s ]", {FSelection->Get(0)});
  if (FSelection->Count() > 1) return GetActionName() + Format(u" [ Files: %d ]", {FSelection->Count()});
  return GetActionName();
}

// Applies renamed variables to the attribute lines, in names and values alike, because each line
// is treated as one text. The pair Old=New turns AssemblyTitle=%Old% into AssemblyTitle=%New%, and
// the $(Old) form is handled the same way.
void TZCAssemblyInfoUpdaterAction::RenameVariableReference(TStrings* pairs) {
  for (Integer i = 0; i < FAttributes->Count(); ++i) {
    String line = FAttributes->Get(i);
    for (Integer p = 0; p < pairs->Count(); ++p) {
      const String from = pairs->Names(p), to = pairs->ValueFromIndex(p);
      // An empty name would make the search text %% or $(), which is no reference to a variable.
      if (from.empty()) continue;
      // Each pair works on the result of the one before it, so the order of the pairs matters when
      // a new name equals a later old name.
      line = FastReplace(line, u"%" + from + u"%", u"%" + to + u"%", true);
      line = FastReplace(line, u"$(" + from + u")", u"$(" + to + u")", true);
    }
    FAttributes->Put(i, line);
  }
}

// The two lists go through accessors, so that loading fills the existing lists; the other
// properties bind straight to their fields.
KX_REGISTER_CLASS(TZCAssemblyInfoUpdaterAction, TZCAction) {
  c.Attribute<SerializeAsAttribute>(u"action.assemblyinfo.update");
  c.Property(u"Selection", &T::GetSelection, &T::SetSelection);
  c.Property(u"BackupFiles", &T::FBackupFiles).Default(true);
  c.Property(u"Recurse", &T::FRecurse).Default(false);
  c.Property(u"Attributes", &T::GetAttributes, &T::SetAttributes);
  c.Property(u"FullyQualifyPropSet", &T::FFullyQualifyPropSet).Default(false);
  c.Property(u"UpdateOnly", &T::FUpdateOnly).Default(false);
  c.Property(u"UpdateAssemblyVersion", &T::FUpdateAssemblyVersion).Default(false);
  c.Property(u"UpdateAssemblyFileVersion", &T::FUpdateAssemblyFileVersion).Default(false);
  c.Property(u"PropertySetForVersion", &T::FPropertySetForVersion);
}
KX_ACTION_CLASS(TZCAssemblyInfoUpdaterAction, {.ActionName = u"AssemblyInfo Updater"});

}  // namespace ZCDotNetFrameWork
