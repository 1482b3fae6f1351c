/*
 * Saves variables to a section of an INI file and loads them back. The base class keeps the
 * variable list, the file and the section, and expands and checks the latter two for both actions.
 * Saving collects all values first and then writes them in one batch, while loading goes through
 * the names in order and sets each variable as it is read, taking its type from a second list by
 * position. In both, a key that is not empty switches encryption on, so a section saved with a key
 * needs it again for loading.
 */
#include "ZCVariablesSaveLoadAction.h"

#include <utility>
#include <vector>

#include "Core/Classes/Kestrix.Core.Classes.IniFile.h"
#include "RTL/Classes.h"
#include "RTL/Reflection.h"
#include "ZCFileUtils.h"

namespace ZCFile {

namespace {
// Values of other types, such as integers and booleans, are written plain even with a key. This
// fits the load action, which decrypts only entries listed as STRING.
bool VarIniEncryptable(TVariableType type) {
  return type == TVariableType::btVariant || type == TVariableType::btString || type == TVariableType::btPassword;
}
}  // namespace

// ---- The shared base --------------------------------------------------------------------------------------------

TZCVariablesSaveLoadAction::TZCVariablesSaveLoadAction() : FVariables(std::make_unique<TStringList>()) {}
TZCVariablesSaveLoadAction::~TZCVariablesSaveLoadAction() = default;

// Copies the entries into the action's own list; null just empties it. The argument must not be
// that same list, because it is cleared before the copying starts.
void TZCVariablesSaveLoadAction::SetVariables(TStrings* value) {
  FVariables->Clear();
  if (value) FVariables->AddStrings(*value);
}

void TZCVariablesSaveLoadAction::RenameVariableReference(TStrings* pairs) { RenameListedVariables(*FVariables, *pairs); }

// Takes the names this action uses, compared without regard to case, off the candidates. Going
// backwards keeps the indexes still to come valid after a deletion.
void TZCVariablesSaveLoadAction::RemoveUsedVariables(TStrings* candidates) {
  for (Integer i = candidates->Count() - 1; i >= 0; --i)
    for (Integer v = 0; v < FVariables->Count(); ++v)
      if (AnsiSameText(candidates->Get(i), FVariables->Get(v))) {
        candidates->Delete(i);
        // Candidate i is gone now; comparing further would test the entry that moved into its
        // place, or read past the end.
        break;
      }
}

// Both outputs are usable only when this returns true: if the file name fails, the section is not
// expanded at all.
bool TZCVariablesSaveLoadAction::ExpandFileAndSection(String& path, String& section) {
  return TryExpandExpression(u"IniFile", FIniFile, path, true) &&
         TryExpandExpression(u"SectionName", FSectionName, section, true);
}

String TZCVariablesSaveLoadAction::GetFormattedDescription() {
  String names;
  for (Integer i = 0; i < FVariables->Count(); ++i) names += (i ? u"," : u"") + FVariables->Get(i);
  const String base = TZCAction::GetFormattedDescription();
  String text = base + u" [" + FIniFile + u", Variables: " + names + u"]";
  // Above 100 characters the path is cut to its file name. The variable names stay complete, so
  // the text can still be longer than that.
  if (text.size() > 100) text = base + u" [" + FileNamePart(FIniFile) + u", Variables: " + names + u"]";
  return text;
}

// Does not stop at the first error, so a missing file name and a missing section are reported
// together. An empty variable list passes.
bool TZCVariablesSaveLoadAction::Validate(const Ref<IZCActionValidationError>& error) {
  bool ok = true;
  if (FIniFile.empty()) {
    error->AddError(u"IniFile", u"IniFile has not been set", nullptr);
    ok = false;
  }
  if (FSectionName.empty()) {
    error->AddError(u"SectionName", u"SectionName has not been set", nullptr);
    ok = false;
  }
  return ok;
}

void TZCVariablesSaveLoadAction::GetPropertyAlias(TStrings* list) {
  TZCAction::GetPropertyAlias(list);
  for (const char16_t* line : {u"[INI File]", u"INIFile=INI filename", u"Variables=Variables", u"SectionName=Section Name"})
    list->Add(line);
}

void TZCVariablesSaveLoadAction::GetPropertyHelp(TStrings* list) {
  TZCAction::GetPropertyHelp(list);
  for (const char16_t* line : {u"INIFile=The name/path of the INI file", u"Variables=Listing of the variables to load/save",
                               u"SectionName=The INI file section name"})
    list->Add(line);
}

// ---- Save -------------------------------------------------------------------------------------------------------

bool TZCVariablesSaveAction::Execute() {
  String path, section;
  if (!ExpandFileAndSection(path, section)) return false;
  SendMessage(u"Saving variables to INI file: " + path, TStatusTag::Information);
  const bool encrypt = !FEncryptionKey.empty();
  // Every value first, so a failure leaves the file as it was.
  std::vector<std::pair<String, String>> entries;
  if (FSaveAll) {
    TStringList names;
    GetVariablesList(&names, false, TVariableScopes{}, false, TVariableTypes{});
    // Sorting gives the entries and the messages the same order on every run, whatever order the
    // variables were delivered in.
    names.Sort();
    for (Integer i = 0; i < names.Count(); ++i) {
      const String& name = names.Get(i);
      const TVariableType type = GetVariableType(name);
      // Without a key a password is left out with a warning and the rest is saved. The same case
      // in the listed mode below fails the action, since there the variable was asked for by name.
      if (type == TVariableType::btPassword && !encrypt) {
        SendMessage(u"Password variable " + name + u" was not saved: no encryption key is set", TStatusTag::Warning);
        continue;
      }
      String value;
      try {
        value = GetVariableAsString(name);
      } catch (const Exception&) {
        // A variable whose value cannot be read is saved with an empty value, so that it does not
        // stop the saving of the others.
        value.clear();
      }
      entries.emplace_back(name, encrypt && VarIniEncryptable(type) ? EncryptStringWithKey(value, FEncryptionKey) : value);
    }
  } else {
    for (Integer i = 0; i < FVariables->Count(); ++i) {
      const String& name = FVariables->Get(i);
      String value;
      try {
        // The name is wrapped in percent signs to form an expression, so the expanded value is
        // saved. A failure returns here, before the file is opened.
        value = ExpandExpression(u"%" + name + u"%", true);
      } catch (const Exception&) {
        SendMessage(u"Error expanding variable: " + name, TStatusTag::Error);
        return false;
      }
      const TVariableType type = GetVariableType(name);
      if (type == TVariableType::btPassword && !encrypt) {
        SendMessage(u"Password variable " + name + u" cannot be saved without an encryption key", TStatusTag::Error);
        return false;
      }
      entries.emplace_back(name, encrypt && VarIniEncryptable(type) ? EncryptStringWithKey(value, FEncryptionKey) : value);
    }
  }
  try {
    // One batch under the file's lock: the file is replaced once, whole.
    TIniFileLock lock(path);
    TMemIniFile ini(path);
    // Drops everything the section held, so a variable that is no longer in the list does not
    // linger in the file. Like the writes after it, this happens in memory until UpdateFile.
    if (FEraseSection) ini.EraseSection(section);
    for (const auto& [name, value] : entries) ini.WriteString(section, name, value);
    ini.UpdateFile();
  } catch (const Exception& e) {
    SendMessage(u"Error Opening Ini File : " + e.Message(), TStatusTag::Error);
    return false;
  }
  // Sent only after the file has been updated, so no variable is reported as saved when the
  // writing failed.
  for (const auto& entry : entries)
    SendMessage(u"Variable \"" + entry.first + u"\" value saved", TStatusTag::Information);
  SendMessage(u"Variables successfully saved", TStatusTag::Information);
  return true;
}

void TZCVariablesSaveAction::GetPropertyAlias(TStrings* list) {
  TZCVariablesSaveLoadAction::GetPropertyAlias(list);
  list->Add(u"EraseSection=Erase Section");
}

void TZCVariablesSaveAction::GetPropertyHelp(TStrings* list) {
  TZCVariablesSaveLoadAction::GetPropertyHelp(list);
  list->Add(u"EraseSection=Erase section in INI file before saving values - a good way to clean out the section of "
            u"other variables");
}

// ---- Load -------------------------------------------------------------------------------------------------------

TZCVariablesLoadAction::TZCVariablesLoadAction() : FVariableTypes(std::make_unique<TStringList>()) {}
TZCVariablesLoadAction::~TZCVariablesLoadAction() = default;

// The type at position i belongs to the variable at position i, so both lists must keep the same
// order. Null empties the list.
void TZCVariablesLoadAction::SetVariableTypes(TStrings* value) {
  FVariableTypes->Clear();
  if (value) FVariableTypes->AddStrings(*value);
}

// Sets the variables one after another with no way back: if a later name fails the action, those
// before it keep their loaded values.
bool TZCVariablesLoadAction::Execute() {
  String path, section;
  if (!ExpandFileAndSection(path, section)) return false;
  const bool exists = TPathUtils::FileExists(path);
  if (exists) {
    SendMessage(u"Loading variables from INI file: " + path, TStatusTag::Information);
  } else {
    // With FIgnoreFileNotFound the action carries on and treats each defined variable as missing
    // from the file. FFailIfVariableNotInIniFile therefore still fails it at the first of them.
    SendMessage(u"File " + path + u" does not exist.", FIgnoreFileNotFound ? TStatusTag::Warning : TStatusTag::Error);
    if (!FIgnoreFileNotFound) return false;
  }
  const bool encrypted = !FEncryptionKey.empty();
  try {
    TKestrixIniFile ini(path);
    for (Integer i = 0; i < FVariables->Count(); ++i) {
      const String& name = FVariables->Get(i);
      if (!IsVariableDefined(name)) {
        SendMessage(u"Variable not defined: " + name,
                    FFailIfVariableNotDefined ? TStatusTag::Error : TStatusTag::Warning);
        if (FFailIfVariableNotDefined) return false;
        // Nothing is loaded into an undefined variable, and nothing is created in the file for it.
        continue;
      }
      // A type list that is too short gives an empty type here and no error, because the branches
      // for a missing entry work without a type. Upper case makes the comparisons below ignore
      // case.
      const String typeName = i < FVariableTypes->Count() ? UpperCase(FVariableTypes->Get(i)) : String();
      if (exists && ini.ValueExists(section, name)) {
        try {
          // Only a value that is about to be set needs its type. With three names and two types,
          // the third name has i = 2 and fails here; the inner handler adds the variable's name to
          // the message.
          if (i >= FVariableTypes->Count()) throw Exception(Format(u"List index out of bounds (%d)", {i}));
          // The variable's present value serves as the fallback for the reads below.
          const String current = GetVariableAsString(name);
          if (typeName == u"STRING") {
            String value = ini.ReadString(section, name, current);
            if (encrypted) value = DecryptStringWithKey(value, FEncryptionKey);
            SetVariable(name, Variant(value));
            // Keeps the value out of the log if a key is in use or the variable is a password.
            const bool hide = encrypted || GetVariableType(name) == TVariableType::btPassword;
            SendMessage(u"Set string variable \"" + name + u"\"" + (hide ? String() : u" to: \"" + value + u"\""),
                        TStatusTag::Information);
          } else if (typeName == u"BOOLEAN") {
            bool value = false;
            // The text from the file is tried first, then the variable's present value, and false
            // is the last resort. An entry "maybe" with a present value of "True" therefore gives
            // true.
            if (!TryStrToBool(ini.ReadString(section, name, current), value) && !TryStrToBool(current, value))
              value = false;
            SetVariable(name, Variant(value));
            SendMessage(u"Set boolean variable \"" + name + u"\" to: " + (value ? u"True" : u"False"),
                        TStatusTag::Information);
          } else if (typeName == u"INTEGER") {
            // The default is the variable's present value as a number, or 0 if it is not one: "12"
            // gives 12 and "abc" gives 0.
            const Integer value = ini.ReadInteger(section, name, StrToIntDef(current, 0));
            SetVariable(name, Variant(value));
            SendMessage(u"Set integer variable \"" + name + u"\" to: " + IntToStr(value), TStatusTag::Information);
          } else {
            // An unknown type name fails the action, and so does an empty one.
            SendMessage(u"Invalid value for variable type: " + FVariableTypes->Get(i), TStatusTag::Error);
            return false;
          }
        } catch (const Exception& e) {
          SendMessage(u"Error setting variable " + name + u" " + e.Message(), TStatusTag::Error);
          return false;
        }
      } else if (FFailIfVariableNotInIniFile) {
        SendMessage(u"Variable not found in INI: " + name, TStatusTag::Error);
        return false;
      } else if (FCreateVarInINIifNotExists) {
        String value = GetVariableAsString(name);
        // Encrypted only for the type STRING, since that is the only type a later load decrypts.
        if (encrypted && typeName == u"STRING") value = EncryptStringWithKey(value, FEncryptionKey);
        {
          // The inner braces release the lock right after the write, so it is not held for the
          // rest of the loop.
          TIniFileLock lock(path);
          ini.WriteString(section, name, value);
        }
        SendMessage(u"Variable not found in INI, created: " + name, TStatusTag::Information);
      } else {
        // The variable keeps its present value and the loop goes on.
        SendMessage(u"Variable not found in INI: " + name, TStatusTag::Warning);
      }
    }
  } catch (const Exception& e) {
    SendMessage(u"Error Opening Ini File : " + e.Message(), TStatusTag::Error);
    return false;
  }
  // Reached also when some names were passed over with a warning; success means that no setting
  // turned a problem into a failure.
  SendMessage(u"Variables successfully loaded", TStatusTag::Success);
  return true;
}

void TZCVariablesLoadAction::GetPropertyAlias(TStrings* list) {
  TZCVariablesSaveLoadAction::GetPropertyAlias(list);
  for (const char16_t* line :
       {u"FailIfVariableNotDefined=Fail if Variable not defined",
        u"FailIfVariableNotInIniFile=Fail if Variable not in INI file", u"VariableTypes=Variable Types",
        u"CreateVarInINIifNotExists=Create Var in INI if not exists", u"IgnoreFileNotFound=Ignore INI file missing"})
    list->Add(line);
}

void TZCVariablesLoadAction::GetPropertyHelp(TStrings* list) {
  TZCVariablesSaveLoadAction::GetPropertyHelp(list);
  for (const char16_t* line :
       {u"FailIfVariableNotDefined=Fail the action if the specified variable is not defined in the project or as a "
        u"user variable",
        u"FailIfVariableNotInIniFile=Fail the action if the specified Variable is not in the INI file",
        u"VariableTypes=List of the variable types (string, integer, or boolean) that match up to the variable names",
        u"CreateVarInINIifNotExists=Create the variable in the INI file if it's not found",
        u"IgnoreFileNotFound=Do not fail the action if the INI file can't be found"})
    list->Add(line);
}

KX_REGISTER_CLASS(TZCVariablesSaveLoadAction, TZCAction) {
  c.Property(u"INIFile", &T::FIniFile);
  c.Property(u"Variables", &T::GetVariables, &T::SetVariables);
  c.Property(u"SectionName", &T::FSectionName);
  // EncryptionKey and Cookie are two names for the same value with the same getter and setter.
  // EncryptionKey is not stored, so the key is kept through Cookie, which carries the attribute
  // for encrypted serialization.
  c.Property(u"EncryptionKey", &T::GetEncryptionKey, &T::SetEncryptionKey).Stored(false);
  c.Property(u"Cookie", &T::GetEncryptionKey, &T::SetEncryptionKey).Attribute<SerializeEncryptedAttribute>(u"");
}
KX_ACTION_CLASS(TZCVariablesSaveLoadAction, {});

KX_REGISTER_CLASS(TZCVariablesSaveAction, TZCVariablesSaveLoadAction) {
  c.Attribute<SerializeAsAttribute>(u"action.variables.savetoini");
  // On by default, so an ordinary save replaces the section and does not merge into it.
  c.Property(u"EraseSection", &T::FEraseSection).Default(true);
  c.Property(u"SaveAll", &T::FSaveAll).Default(false);
}
KX_ACTION_CLASS(TZCVariablesSaveAction, {.ActionName = u"Save Variables to INI"});

// File, variables, section and key are inherited from the base registration. By default the action
// is strict: an undefined variable, a missing entry or a missing file each fail it.
KX_REGISTER_CLASS(TZCVariablesLoadAction, TZCVariablesSaveLoadAction) {
  c.Attribute<SerializeAsAttribute>(u"action.variables.loadfromini");
  c.Property(u"FailIfVariableNotDefined", &T::FFailIfVariableNotDefined).Default(true);
  c.Property(u"FailIfVariableNotInIniFile", &T::FFailIfVariableNotInIniFile).Default(true);
  c.Property(u"VariableTypes", &T::GetVariableTypes, &T::SetVariableTypes);
  c.Property(u"CreateVarInINIifNotExists", &T::FCreateVarInINIifNotExists).Default(false);
  c.Property(u"IgnoreFileNotFound", &T::FIgnoreFileNotFound).Default(false);
}
KX_ACTION_CLASS(TZCVariablesLoadAction, {.ActionName = u"Load Variables from INI"});

}  // namespace ZCFile
