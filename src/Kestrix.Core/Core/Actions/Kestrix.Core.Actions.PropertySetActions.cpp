/*
 * Defines a named set of properties in the project and runs the actions that save, load,
 * increment, log, assign or join its values. The define action registers its set object with the
 * project object service under the set's name. The other actions share one Execute, which acquires
 * the set by that name, stores the expanded name in FRunTimeSetName and hands the set to the
 * subclass's DoPropertySetOperation. Saving and loading work against an INI file, the registry or
 * the project info, with the loaders and the assign action sharing one pair of lists for default
 * values. The registrations at the end make the concrete actions available by name.
 */
#include "Core/Actions/Kestrix.Core.Actions.PropertySetActions.h"

#include "Core/Actions/Kestrix.Core.Actions.Service.h"
#include "Core/Classes/Kestrix.Core.Classes.IniFile.h"
#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/PropertySets/Kestrix.Core.PropertySets.Base.h"
#include "Core/Utils/Kestrix.Core.Utils.MiniReg.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "Core/Utils/Kestrix.Core.Utils.RegistryStore.h"
#include "RTL/IniFiles.h"
#include "RTL/Reflection.h"

namespace Kestrix {

namespace {

// Every save, load, log and assign loop leaves these out.
bool IsPseudoProperty(const String& name) { return name == u"ObjectID" || name == u"Name"; }

// The set's listed properties without the pseudo-properties, in the set's order.
std::vector<String> SetProperties(const Ref<IPropertySet>& set) {
  TStringList names;
  // The property list is one comma-separated text, so a list of ObjectID,Name,Host,Port comes back
  // from here as Host and Port.
  names.SetCommaText(set->GetPropertyList());
  std::vector<String> result;
  for (Integer i = 0; i < names.Count(); ++i)
    if (!IsPseudoProperty(names[i])) result.push_back(names[i]);
  return result;
}

// A name without a folder is the project's: beside the project file (the current folder without one).
String ResolveIniFile(TZCAction& action, const String& fileName) {
  if (!TPathUtils::ExtractFilePath(fileName).empty()) return fileName;
  const String folder = TPathUtils::ExtractFilePath(action.GetProjectFileName());
  return folder.empty() ? fileName : folder + fileName;
}

// An empty key stands for the root itself, so the name is returned without a leading backslash.
// Otherwise Software\App and Port give Software\App\Port.
String RegPath(const String& key, const String& name) { return key.empty() ? name : key + u"\\" + name; }

}  // namespace

// ---- Define ---------------------------------------------------------------------------------------------------

TZCPropertySetDefineAction::TZCPropertySetDefineAction() : FExcludedProperties(std::make_unique<TStringList>()) {}
TZCPropertySetDefineAction::~TZCPropertySetDefineAction() = default;

// The registration is dropped before the base class starts its own deletion steps, while this
// action is still whole.
void TZCPropertySetDefineAction::BeforeDeletion() {
  FRegistration.Unregister();
  TZCAction::BeforeDeletion();
}

// An empty value is ignored and the old name stays. Rename gets the new and the old name, and what
// it returns is what is stored, so read the name back from the field and do not assume it equals
// the value passed in.
void TZCPropertySetDefineAction::SetPropertySetName(const String& value) {
  if (!value.empty()) FPropertySetName = FRegistration.Rename(value, FPropertySetName, GetProjectObjectService());
}

// Counterpart of AddChildObject: the property set is handed out after the base class's children,
// and AddChildObject takes it back when the action is read in.
void TZCPropertySetDefineAction::GetChildren(const TSerializeChildProc& proc) {
  TZCAction::GetChildren(proc);
  if (Ref<ISerializable> s = Supports<ISerializable>(FPropertySet)) proc(s);
}

void TZCPropertySetDefineAction::AddChildObject(const Ref<ISerializable>& child) {
  Ref<IPropertySet> set = Supports<IPropertySet>(child);
  // A child that is not a property set belongs to the base class. A property set replaces the one
  // held so far and is passed to the registration under the current name.
  if (!set) return TZCAction::AddChildObject(child);
  FPropertySet = set;
  FRegistration.SetObject(set, FPropertySetName, GetProjectObjectService());
}

void TZCPropertySetDefineAction::Loaded() {
  TZCAction::Loaded();
  // An action loaded without a set object skips both the registration and the exclusions; Execute
  // reports the missing set when it is run.
  if (!FPropertySet) return;
  FRegistration.Loaded(FPropertySetName, GetProjectObjectService());
  SetExcludedProps();
}

// The excluded names can be passed on only if the set is implemented by TZCPropertySetObject. With
// no set, or another implementation, this does nothing and reports nothing.
void TZCPropertySetDefineAction::SetExcludedProps() {
  Ref<IPropertySetPrivate> priv = Supports<IPropertySetPrivate>(FPropertySet);
  if (auto* impl = priv ? dynamic_cast<TZCPropertySetObject*>(priv->GetImplementation()) : nullptr)
    impl->SetExcludedNames(*FExcludedProperties);
}

bool TZCPropertySetDefineAction::Execute() {
  if (FPropertySetName.empty()) {
    SendMessage(u"Property set name is blank", TStatusTag::Error);
    return false;
  }
  if (!FPropertySet) {
    SendMessage(u"Property set object is nil - have you set the property set name?", TStatusTag::Error);
    return false;
  }
  // Only the space character is looked for: "My Set" fails and "MySet" passes.
  if (FPropertySetName.find(u' ') != String::npos) {
    SendMessage(u"PropertySet names cannot contain spaces.", TStatusTag::Error);
    return false;
  }
  // The exclusions were already applied in Loaded. Applying them again here lets changes made to
  // the list since then take effect for this run.
  SetExcludedProps();
  return true;
}

String TZCPropertySetDefineAction::GetFormattedDescription() {
  return GetActionName() + u" [ " + FPropertySetName + u" ]";
}

// ---- Item base ------------------------------------------------------------------------------------------------

bool TPropertySetBaseAction::DoPropertySetOperation(const Ref<IPropertySet>&) { return true; }

// Shows the name as entered, without expanding expressions in it; the expanded name exists only
// during a run.
String TPropertySetBaseAction::GetFormattedDescription() { return GetActionName() + u" [ " + FPropertySetName + u" ]"; }

// Fixed frame around every property set operation. Subclasses override DoPropertySetOperation and
// can rely on a non-null set and a filled FRunTimeSetName. They may report a failure by returning
// false or by throwing, since a thrown Exception is logged here and turned into false.
bool TPropertySetBaseAction::Execute() {
  if (FPropertySetName.empty()) {
    SendMessage(u"Property set name is not set", TStatusTag::Error);
    return false;
  }
  // Held until Execute returns, so the set stays acquired for the whole operation. The lookup uses
  // the name as entered, not the expanded one.
  TAcquiredProjectObject held(GetProjectObjectService(), FPropertySetName, cPropertySetObjectCategory);
  Ref<IPropertySet> set = Supports<IPropertySet>(held.Object());
  if (!set) {
    SendMessage(u"Property set object not found: " + FPropertySetName, TStatusTag::Error);
    return false;
  }
  try {
    // Expanded inside the try block, so a failing expression is logged like any other error of the
    // operation.
    FRunTimeSetName = ExpandExpression(FPropertySetName, true);
    return DoPropertySetOperation(set);
  } catch (const EFailAction&) {
    // This handler has to stand before the general one: EFailAction must leave Execute as an
    // exception and not be turned into a logged false.
    throw;
  } catch (const Exception& e) {
    SendMessage(u"An error occured : " + e.Message(), TStatusTag::Error);
    return false;
  }
}

// ---- Save -----------------------------------------------------------------------------------------------------

bool TZCPropertySetSaveToINIBaseAction::DoPropertySetOperation(const Ref<IPropertySet>& set) {
  String file, section;
  if (!TryExpandExpression(u"INI File name", FINIFilename, file, true)) return false;
  if (!TryExpandExpression(u"Section", FSection, section, true)) return false;
  try {
    // Resolved before the lock is taken, so that the lock and the file object both work on the
    // same final path.
    file = ResolveIniFile(*this, file);
    // One batch under the file's lock: another branch's entries are read before and kept after.
    TIniFileLock lock(file);
    TMemIniFile ini(file);
    // The section is emptied first, so keys of properties that the set no longer lists do not
    // survive. Other sections stay as they were read.
    ini.EraseSection(section);
    for (const String& name : SetProperties(set)) ini.WriteString(section, name, set->GetPropertyAsString(name, false));
    // TMemIniFile keeps its changes in memory until this call. If reading a property throws before
    // it, the file on disk is unchanged.
    ini.UpdateFile();
  } catch (const Exception& e) {
    SendMessage(u"An error occured trying to save the property set : ", TStatusTag::Error);
    SendMessage(e.Message(), TStatusTag::Error);
    return false;
  }
  SendMessage(u"PropertySet saved.", TStatusTag::Success);
  return true;
}

String TZCPropertySetSaveToINIBaseAction::GetFormattedDescription() {
  return u"PropertySet  [ " + FPropertySetName + u" ] Save To [ " + FINIFilename + u" ]";
}

// Writes one string value per property below the key. Unlike the INI and project info saves,
// nothing is cleared first, so values of properties that are no longer listed remain in the key,
// and values written before a failure stay written.
bool TZCPropertySetSaveToRegAction::DoPropertySetOperation(const Ref<IPropertySet>& set) {
  String key;
  if (!TryExpandExpression(u"Key", FRegKey, key, true)) return false;
  try {
    // A key that cannot be opened or created is a failure, not a save.
    if (!TRegistryStore::CreateKey(FRegRoot, key)) throw Exception(u"Unable to open registry key : " + key);
    for (const String& name : SetProperties(set))
      if (!RegSetString(FRegRoot, RegPath(key, name), set->GetPropertyAsString(name, false)))
        throw Exception(u"Unable to write the registry value : " + name);
  } catch (const Exception& e) {
    SendMessage(u"An error occurred trying to save to the registry : ", TStatusTag::Error);
    SendMessage(e.Message(), TStatusTag::Error);
    return false;
  }
  SendMessage(u"PropertySet saved", TStatusTag::Success);
  return true;
}

String TZCPropertySetSaveToRegAction::GetFormattedDescription() {
  return u"PropertySet  [ " + FPropertySetName + u" ] Save To [ " + FRegKey + u" ]";
}

bool TZCPropertySetSaveToZCDAction::DoPropertySetOperation(const Ref<IPropertySet>& set) {
  Ref<IZCProject> project = GetProject();
  // Thrown outside the try block below, so it is the shared Execute that logs it and fails the
  // action.
  if (!project) throw Exception(u"No project to save the property set in");
  try {
    // Old values are cleared under the expanded set name, the same name the load action looks up,
    // so the two actions meet only if their names expand to the same text.
    project->ProjectInfoPropertySetClearValues(FRunTimeSetName);
    for (const String& name : SetProperties(set))
      project->ProjectInfoPropertySetPersistValue(FRunTimeSetName, name, set->GetPropertyAsString(name, false));
  } catch (const Exception& e) {
    SendMessage(u"An error occurred trying to save the property set : ", TStatusTag::Error);
    SendMessage(e.Message(), TStatusTag::Error);
    return false;
  }
  // Reached only after every value was stored. When one fails, the method has already returned
  // false and the project info is not saved by this action.
  project->SaveProjectInfo();
  SendMessage(u"PropertySet saved.", TStatusTag::Success);
  return true;
}

String TZCPropertySetSaveToZCDAction::GetFormattedDescription() {
  return u"PropertySet  [ " + FPropertySetName + u" ] Save to Proj Info";
}

// ---- Load -----------------------------------------------------------------------------------------------------

TZCPropertySetLoadAction::TZCPropertySetLoadAction()
    : FValuesToSet(std::make_unique<TStringList>()), FSetValuesTo(std::make_unique<TStringList>()) {}
TZCPropertySetLoadAction::~TZCPropertySetLoadAction() = default;

// Assigns the properties ticked in FValuesToSet, whose entries read Name=flag. The text for entry
// i is line i of FSetValuesTo, so the two lists must keep the same order. With Host=True and
// Port=False against the lines db1 and 8080, Host becomes db1 and Port is left alone. On a failure
// the properties set before it keep their new values.
bool TZCPropertySetLoadAction::SetDefaultValues(const Ref<IPropertySet>& set) {
  for (Integer i = 0; i < FValuesToSet->Count(); ++i) {
    // A flag that does not parse as a boolean counts as false. The skipped entry still uses up its
    // index, which keeps the later entries paired with their own lines.
    if (!StrToBoolDef(FValuesToSet->ValueFromIndex(i), false)) continue;
    const String name = FValuesToSet->Names(i);
    // FSetValuesTo may be the shorter list; an entry beyond its end is assigned an empty text.
    const String source = i < FSetValuesTo->Count() ? (*FSetValuesTo)[i] : String();
    String text;
    // Expansion comes before the check that the set has the property, so a failing expression ends
    // the loop even for a name that would have been skipped.
    if (!TryExpandExpression(name, source, text, false)) return false;
    if (IsPseudoProperty(name) || !set->HasProperty(name)) continue;
    try {
      set->SetPropertyAsString(name, text, true);
      SendMessage(u"Property " + name + u" set to " + text, TStatusTag::Information);
    } catch (const Exception& e) {
      SendMessage(u"Error setting " + name + u" to " + text, TStatusTag::Error);
      SendMessage(e.Message(), TStatusTag::Error);
      return false;
    }
  }
  return true;
}

// Looks up the text SetDefaultValues would use for one property: the first ticked entry whose name
// matches, ignoring case. An empty result can mean that there is no such entry or that its text is
// empty.
String TZCPropertySetLoadAction::GetDefaultValue(const String& propertyName) {
  for (Integer i = 0; i < FValuesToSet->Count(); ++i)
    if (SameText(FValuesToSet->Names(i), propertyName) && StrToBoolDef(FValuesToSet->ValueFromIndex(i), false))
      return i < FSetValuesTo->Count() ? ExpandExpression((*FSetValuesTo)[i], false) : String();
  return String();
}

// Common end for the loaders when their source is not there; the caller has already logged what is
// missing. Either the action fails, or the defaults are assigned and their outcome decides the
// result.
bool TZCPropertySetLoadAction::MissingSource(const Ref<IPropertySet>& set, bool failIfMissing) {
  if (failIfMissing) return false;
  SendMessage(u"Loading default values", TStatusTag::Information);
  return SetDefaultValues(set);
}

bool TZCPropertySetLoadFromINIBaseAction::DoPropertySetOperation(const Ref<IPropertySet>& set) {
  String file, section;
  if (!TryExpandExpression(u"INI File name", FINIFilename, file, true)) return false;
  if (!TryExpandExpression(u"Section", FSection, section, true)) return false;
  file = ResolveIniFile(*this, file);
  if (!TPathUtils::RegularFileExists(file)) {
    SendMessage(u"INI file not found: " + file, TStatusTag::Error);
    return MissingSource(set, FFailIfFileMissing);
  }
  TMemIniFile ini(file);
  // A missing section is handled like a missing file, under the same FFailIfFileMissing setting.
  if (!ini.SectionExists(section)) {
    SendMessage(u"Section not found: " + section, TStatusTag::Error);
    return MissingSource(set, FFailIfFileMissing);
  }
  SendMessage(u"Loading default values", TStatusTag::Information);
  // Defaults go in before the section is read, so the file has the last word. With a default of 80
  // for Port, a section holding Port=8080 ends with 8080, and a section without that key leaves
  // 80.
  SetDefaultValues(set);
  TStringList keys;
  ini.ReadSection(section, keys);
  for (Integer i = 0; i < keys.Count(); ++i) {
    const String key = keys[i];
    // The file's keys drive this loop, so entries unknown to the set are passed over in silence.
    if (IsPseudoProperty(key) || !set->HasProperty(key)) continue;
    set->SetPropertyAsString(key, ini.ReadString(section, key, GetDefaultValue(key)), false);
    SendMessage(u"[" + key + u"]", TStatusTag::Information);
  }
  SendMessage(u"PropertySet loaded", TStatusTag::Success);
  return true;
}

String TZCPropertySetLoadFromINIBaseAction::GetFormattedDescription() {
  return u"PropertySet  [ " + FPropertySetName + u" ] Load From [ " + FINIFilename + u" ]";
}

bool TZCPropertySetLoadFromRegAction::DoPropertySetOperation(const Ref<IPropertySet>& set) {
  String key;
  if (!TryExpandExpression(u"Key", FRegKey, key, true)) return false;
  TStringDynArray names;
  // A key that exists but whose values cannot be listed is reported and treated as missing too.
  if (!TRegistryStore::KeyExists(FRegRoot, key) || !TRegistryStore::EnumValueNames(FRegRoot, key, names)) {
    SendMessage(u"Registry key not found: " + key, TStatusTag::Error);
    return MissingSource(set, FFailIfRegKeyMissing);
  }
  // Here the set's own properties drive the loop and each looks for a value of the same name,
  // ignoring case. A property without one keeps its current value; the defaults are used only when
  // the key is missing.
  for (const String& name : SetProperties(set)) {
    for (const String& valueName : names) {
      if (!AnsiSameText(valueName, name)) continue;
      String text;
      if (RegGetString(FRegRoot, RegPath(key, valueName), text)) set->SetPropertyAsString(name, text, false);
      // The first matching name ends the search, whether or not its value could be read. A failed
      // read leaves the property as it was.
      break;
    }
  }
  SendMessage(u"PropertySet loaded", TStatusTag::Success);
  return true;
}

String TZCPropertySetLoadFromRegAction::GetFormattedDescription() {
  return u"PropertySet  [ " + FPropertySetName + u" ] Load From [ " + FRegKey + u" ]";
}

bool TZCPropertySetLoadFromZCDAction::DoPropertySetOperation(const Ref<IPropertySet>& set) {
  Ref<IZCProject> project = GetProject();
  // Having no project counts as a missing section, not as an error of its own, so the defaults can
  // still be loaded.
  if (project && project->ProjectInfoPropertySetSectionExists(FRunTimeSetName)) {
    TStringList names;
    project->ProjectInfoPropertySetGetNames(FRunTimeSetName, &names);
    for (Integer i = 0; i < names.Count(); ++i)
      if (!IsPseudoProperty(names[i]) && set->HasProperty(names[i]))
        set->SetPropertyAsString(names[i], project->ProjectInfoPropertySetRetrieveValue(FRunTimeSetName, names[i]),
                                 false);
    SendMessage(u"PropertySet loaded", TStatusTag::Success);
    return true;
  }
  String setName;
  // The message takes the name from the set object, while the lookup above used the expanded name
  // of this action.
  set->Get_Name(setName);
  SendMessage(u"Section not found: " + setName, TStatusTag::Error);
  return MissingSource(set, FFailIfFileMissing);
}

String TZCPropertySetLoadFromZCDAction::GetFormattedDescription() {
  return u"PropertySet  [ " + FPropertySetName + u" ] Load From Proj Info";
}

// ---- Increment, log, assign, to variable ----------------------------------------------------------------------

bool TZCPropertySetIncAction::DoPropertySetOperation(const Ref<IPropertySet>& set) {
  String name;
  if (!TryExpandExpression(u"The Property", FTheProperty, name, true)) return false;
  // A property the set does not have is no failure: nothing is changed or logged and the action
  // succeeds.
  if (!set->HasProperty(name)) return true;
  const String text = set->GetPropertyAsString(name, false);
  Integer value = 0;
  try {
    // StrToInt throws on an empty or non-numeric text, which fails the action and leaves the
    // property untouched.
    value = StrToInt(text);
  } catch (const Exception& e) {
    SendMessage(u"Error converting property value \"" + text + u"\" to integer: " + e.Message(), TStatusTag::Error);
    return false;
  }
  // The addition is done in 64 bits, so 2147483647 plus 1 gives the text 2147483648 and does not
  // wrap to a negative number.
  const String next = IntToStr(static_cast<Int64>(value) + FIncrementBy);
  set->SetPropertyAsString(name, next, true);
  SendMessage(u"Property " + name + u" is now " + next, TStatusTag::Information);
  return true;
}

String TZCPropertySetIncAction::GetFormattedDescription() {
  return u"PropertySet [ " + FPropertySetName + u" ] increment [ " + FTheProperty + u" ]";
}

// Writes one message per listed property; a set with none logs nothing and still succeeds.
bool TZCPropertySetLogAction::DoPropertySetOperation(const Ref<IPropertySet>& set) {
  for (const String& name : SetProperties(set))
    SendMessage(u"Property " + name + u" is set to " + set->GetPropertyAsString(name, false), TStatusTag::Information);
  return true;
}

bool TZCPropertySetSetValuesAction::DoPropertySetOperation(const Ref<IPropertySet>& set) {
  Integer enabled = 0;
  // Counts the ticked entries, using the same flag test as SetDefaultValues. The number in the
  // message can be higher than the number of assignments, because names the set does not have are
  // skipped there.
  for (Integer i = 0; i < FValuesToSet->Count(); ++i)
    if (StrToBoolDef(FValuesToSet->ValueFromIndex(i), false)) ++enabled;
  String setName;
  set->Get_Name(setName);
  SendMessage(u"Setting " + IntToStr(enabled) + u" property values on PropertySet " + setName,
              TStatusTag::Information);
  return SetDefaultValues(set);
}

TZCPropertySetToVariableAction::TZCPropertySetToVariableAction()
    : FChosenProperties(std::make_unique<TStringList>()) {}
TZCPropertySetToVariableAction::~TZCPropertySetToVariableAction() = default;

// Joins the chosen values into one text. With prefix v, separator a dot, suffix -b, pad length 2
// and pad character 0, the values 1 and 12 give v01.12-b. If no properties are chosen, the result
// is just prefix and suffix.
bool TZCPropertySetToVariableAction::DoPropertySetOperation(const Ref<IPropertySet>& set) {
  String prefix, separator, suffix, padLength, padCharacter;
  if (!TryExpandExpression(u"Prefix", FPrefix, prefix, false) ||
      !TryExpandExpression(u"Separator", FSeparator, separator, false) ||
      !TryExpandExpression(u"Suffix", FSuffix, suffix, false) ||
      !TryExpandExpression(u"Pad Length", FPadLength, padLength, false) ||
      !TryExpandExpression(u"Pad Character", FPadCharacter, padCharacter, false))
    return false;
  // An empty or non-numeric pad length becomes -1, which turns padding off.
  const Integer pad = StrToIntDef(padLength, -1);
  if (FZCVariable.empty()) {
    SendMessage(u"ZC Variable has not been set", TStatusTag::Error);
    return false;
  }
  String result = prefix;
  for (Integer i = 0; i < FChosenProperties->Count(); ++i) {
    String value = set->GetPropertyAsString((*FChosenProperties)[i], false);
    // Values are filled on the left, using only the first character of the pad text. A value
    // already long enough is kept whole, never cut. Without a pad character the loop must not run,
    // as there would be nothing to insert.
    if (pad >= 0 && !padCharacter.empty())
      while (static_cast<Integer>(value.size()) < pad) value.insert(value.begin(), padCharacter[0]);
    // Decided by position and not by content, so an empty value keeps its place: a, an empty value
    // and c with a comma give a,,c.
    if (i > 0) result += separator;
    result += value;
  }
  result += suffix;
  SetVariable(FZCVariable, Variant(result));
  SendMessage(FZCVariable + u" set to " + result, TStatusTag::Information);
  return true;
}

String TZCPropertySetToVariableAction::GetFormattedDescription() {
  return u"PropertySet  [ " + FPropertySetName + u" ] To Variable [ " + FZCVariable + u" ]";
}

// Checks the settings as entered, before expansion. Only a pad length without a pad character is
// refused; a pad character alone is accepted and has no effect when the action runs.
bool TZCPropertySetToVariableAction::Validate(const Ref<IZCActionValidationError>& error) {
  if (!FPadLength.empty() && FPadCharacter.empty()) {
    error->AddError(u"Pad Character", u"A Pad Character must be specified", nullptr);
    return false;
  }
  return true;
}

// ---- Classes --------------------------------------------------------------------------------------------------

namespace {
const TTypeInfo* HKEYTypeInfo() {
  // A function-local static, so the type is made once on first use and both RegRoot properties
  // share the same instance.
  static const TTypeInfo* const type = MakeAliasTypeInfo(u"HKEY", TypeInfo<Cardinal>());
  return type;
}
}  // namespace

// The set object itself is not among these properties; it travels as a child object through
// GetChildren and AddChildObject.
KX_REGISTER_CLASS(TZCPropertySetDefineAction, TZCAction) {
  c.Attribute<SerializeAsAttribute>(u"action.propertyset.define");
  c.Property(u"PropertySetName", &T::GetPropertySetName, &T::SetPropertySetName);
  c.Property(u"ExcludedProperties", &T::GetExcludedProperties, &T::SetExcludedProperties);
}
KX_ACTION_CLASS(TZCPropertySetDefineAction, {.ActionName = u"PropertySet define"});

// PropertySetName is registered here once for all the item actions. Classes that are only bases
// get neither a serialization name nor an action name.
KX_REGISTER_CLASS(TPropertySetBaseAction, TZCAction) { c.Property(u"PropertySetName", &T::FPropertySetName); }
KX_ACTION_CLASS(TPropertySetBaseAction, {});
KX_REGISTER_CLASS(TZCPropertySetSaveAction, TPropertySetBaseAction) {}
KX_ACTION_CLASS(TZCPropertySetSaveAction, {});
KX_REGISTER_CLASS(TZCPropertySetSaveToINIBaseAction, TZCPropertySetSaveAction) {
  c.Property(u"INIFilename", &T::FINIFilename);
  c.Property(u"Section", &T::FSection);
}
KX_ACTION_CLASS(TZCPropertySetSaveToINIBaseAction, {});
KX_REGISTER_CLASS(TZCPropertySetSaveToINIAction, TZCPropertySetSaveToINIBaseAction) {
  c.Attribute<SerializeAsAttribute>(u"action.propertyset.savetoini");
}
KX_ACTION_CLASS(TZCPropertySetSaveToINIAction, {.ActionName = u"PropertySet save to INI file"});
KX_REGISTER_CLASS(TZCPropertySetSaveToRegAction, TZCPropertySetSaveAction) {
  c.Attribute<SerializeAsAttribute>(u"action.propertyset.savetoregistry");
  // Stored as a plain number, but given the HKEY alias type so that it can be told apart from
  // other Cardinal properties.
  c.Property(u"RegRoot", &T::FRegRoot).Type(HKEYTypeInfo());
  c.Property(u"RegKey", &T::FRegKey);
}
KX_ACTION_CLASS(TZCPropertySetSaveToRegAction, {.ActionName = u"PropertySet save to Registry"});
KX_REGISTER_CLASS(TZCPropertySetSaveToZCDAction, TZCPropertySetSaveAction) {
  c.Attribute<SerializeAsAttribute>(u"action.propertyset.savetozcd");
}
KX_ACTION_CLASS(TZCPropertySetSaveToZCDAction, {.ActionName = u"PropertySet save to proj info"});

KX_REGISTER_CLASS(TZCPropertySetLoadAction, TPropertySetBaseAction) {
  // These two lists belong together by index, so a change to the entries of one needs the matching
  // change in the other.
  c.Property(u"ValuesToSet", &T::GetValuesToSet, &T::SetValuesToSet);
  c.Property(u"SetValuesTo", &T::GetSetValuesTo, &T::SetSetValuesTo);
}
KX_ACTION_CLASS(TZCPropertySetLoadAction, {});
KX_REGISTER_CLASS(TZCPropertySetLoadFromINIBaseAction, TZCPropertySetLoadAction) {
  c.Property(u"INIFilename", &T::FINIFilename);
  c.Property(u"Section", &T::FSection);
  c.Property(u"FailIfFileMissing", &T::FFailIfFileMissing);
}
KX_ACTION_CLASS(TZCPropertySetLoadFromINIBaseAction, {});
KX_REGISTER_CLASS(TZCPropertySetLoadFromINIAction, TZCPropertySetLoadFromINIBaseAction) {
  c.Attribute<SerializeAsAttribute>(u"action.propertyset.loadfromini");
}
KX_ACTION_CLASS(TZCPropertySetLoadFromINIAction, {.ActionName = u"PropertySet load from INI file"});
KX_REGISTER_CLASS(TZCPropertySetLoadFromRegAction, TZCPropertySetLoadAction) {
  c.Attribute<SerializeAsAttribute>(u"action.propertyset.loadfromreg");
  c.Property(u"RegRoot", &T::FRegRoot).Type(HKEYTypeInfo());
  c.Property(u"RegKey", &T::FRegKey);
  c.Property(u"FailIfRegKeyMissing", &T::FFailIfRegKeyMissing);
}
KX_ACTION_CLASS(TZCPropertySetLoadFromRegAction, {.ActionName = u"PropertySet load from registry"});
KX_REGISTER_CLASS(TZCPropertySetLoadFromZCDAction, TZCPropertySetLoadAction) {
  c.Attribute<SerializeAsAttribute>(u"action.propertyset.loadfromzcd");
  // For project info this setting covers a missing section as well as a missing project.
  c.Property(u"FailIfFileMissing", &T::FFailIfFileMissing);
}
KX_ACTION_CLASS(TZCPropertySetLoadFromZCDAction, {.ActionName = u"PropertySet load from proj info"});

KX_REGISTER_CLASS(TZCPropertySetIncAction, TPropertySetBaseAction) {
  c.Attribute<SerializeAsAttribute>(u"action.propertyset.incvalue");
  c.Property(u"TheProperty", &T::FTheProperty);
  c.Property(u"IncrementBy", &T::FIncrementBy);
}
KX_ACTION_CLASS(TZCPropertySetIncAction, {.ActionName = u"PropertySet increment value"});
KX_REGISTER_CLASS(TZCPropertySetLogAction, TPropertySetBaseAction) {
  c.Attribute<SerializeAsAttribute>(u"action.propertyset.logvalues");
}
KX_ACTION_CLASS(TZCPropertySetLogAction, {.ActionName = u"PropertySet log current values"});
// Derives from the load action for its two lists and SetDefaultValues, not because it reads from a
// source, and so adds no properties of its own.
KX_REGISTER_CLASS(TZCPropertySetSetValuesAction, TZCPropertySetLoadAction) {
  c.Attribute<SerializeAsAttribute>(u"action.propertyset.setvalues");
}
KX_ACTION_CLASS(TZCPropertySetSetValuesAction, {.ActionName = u"PropertySet assign properties"});
KX_REGISTER_CLASS(TZCPropertySetToVariableAction, TPropertySetBaseAction) {
  c.Attribute<SerializeAsAttribute>(u"action.propertyset.tovariable");
  // The order of this list is the order of the values in the joined text.
  c.Property(u"ChosenProperties", &T::GetChosenProperties, &T::SetChosenProperties);
  c.Property(u"ZCVariable", &T::FZCVariable);
  c.Property(u"Prefix", &T::FPrefix);
  c.Property(u"Suffix", &T::FSuffix);
  c.Property(u"Separator", &T::FSeparator);
  c.Property(u"PadLength", &T::FPadLength);
  c.Property(u"PadCharacter", &T::FPadCharacter);
}
KX_ACTION_CLASS(TZCPropertySetToVariableAction, {.ActionName = u"PropertySet to Variable"});

namespace PropertySetActions {

namespace {
// The service is resolved on every call, so it has to be available from TCoreIoC before any of the
// Register functions below is called.
void Register(TZCActionClass cls, const char16_t* icon) {
  TCoreIoC::Resolve<ICoreActionService>()->RegisterAction(u"Property Sets", cls, icon);
}
}  // namespace

void RegisterDefineAction() { Register(ActionClassOf<TZCPropertySetDefineAction>(), u"PROPSETDEFINE"); }
// Only the concrete loaders are registered; the classes they share code through are not offered as
// actions.
void RegisterLoadActions() {
  Register(ActionClassOf<TZCPropertySetLoadFromINIAction>(), u"PROPSETLOADINI");
  Register(ActionClassOf<TZCPropertySetLoadFromRegAction>(), u"PROPSETLOADREG");
  Register(ActionClassOf<TZCPropertySetLoadFromZCDAction>(), u"PROPSETLOADZCD");
}
void RegisterSaveActions() {
  Register(ActionClassOf<TZCPropertySetSaveToINIAction>(), u"PROPSETSAVEINI");
  Register(ActionClassOf<TZCPropertySetSaveToRegAction>(), u"PROPSETSAVEREG");
  Register(ActionClassOf<TZCPropertySetSaveToZCDAction>(), u"PROPSETSAVEZCD");
}
void RegisterIncAction() { Register(ActionClassOf<TZCPropertySetIncAction>(), u"PROPSETINC"); }
void RegisterLogAction() { Register(ActionClassOf<TZCPropertySetLogAction>(), u"PROPSETLOG"); }
void RegisterSetValuesAction() { Register(ActionClassOf<TZCPropertySetSetValuesAction>(), u"PROPSETSETVALS"); }
void RegisterToVariableAction() { Register(ActionClassOf<TZCPropertySetToVariableAction>(), u"PROPSETTOVAR"); }

}  // namespace PropertySetActions

}  // namespace Kestrix
