/*
 * Reads, writes and erases entries of an INI file as build actions that share one base class. Each
 * Execute first expands its text settings through the base helpers, which report their own errors,
 * so a false answer from them only has to be passed on. Reading then checks the default against
 * the value type, while writing and erasing check that the file exists and is not read-only. Only
 * after that is the INI file opened, inside a try block that turns exceptions into error messages
 * and a false result. Writing and erasing also hold a TIniFileLock during the change.
 */
#include "ZCIniFile.h"

#include "Core/Classes/Kestrix.Core.Classes.IniFile.h"
#include "RTL/Classes.h"
#include "RTL/Reflection.h"
#include "ZCFileUtils.h"

namespace ZCFile {

namespace {
// Supplies the text for log messages only; the file and the variable receive the bool itself.
const char16_t* BoolText(bool value) { return value ? u"True" : u"False"; }
}  // namespace

// The exception stops here, so callers test the result instead of catching. The assignment comes
// after the expansion, so result keeps its old content when expansion throws.
bool TCustomIniFileAction::Expand(const String& text, const String& failText, String& result) {
  try {
    result = ExpandExpression(text, true);
    return true;
  } catch (const Exception& e) {
    SendMessage(failText + text, TStatusTag::Error);
    SendMessage(e.Message(), TStatusTag::Error);
    return false;
  }
}

bool TCustomIniFileAction::ExpandFile(const String& failText, String& path) {
  if (!Expand(FIniFile, failText, path)) return false;
  // The test runs on the expanded path, so a variable may supply the folder. A bare name such as
  // app.ini is refused, while C:\cfg\app.ini passes.
  if (!FolderPart(path).empty()) return true;
  SendMessage(u"No path to the Ini File specified!", TStatusTag::Error);
  return false;
}

bool TCustomIniFileAction::ExpandSection(const String& failText, String& section) {
  if (!Expand(FSection, failText, section)) return false;
  // Trimming follows expansion so that blanks coming from a variable are removed too. A section
  // that expands to blanks only therefore ends up empty and fails below.
  section = Trim(section);
  if (!section.empty()) return true;
  SendMessage(failText + FSection, TStatusTag::Error);
  SendMessage(u"Section Name not specified", TStatusTag::Error);
  return false;
}

// Collects every problem instead of stopping at the first. Only the unexpanded text is tested, so
// %Section% passes here even if it later expands to nothing; ExpandSection catches that case at
// run time.
bool TCustomIniFileAction::Validate(const Ref<IZCActionValidationError>& error) {
  bool ok = true;
  const auto check = [&](const String& value, const char16_t* label, const char16_t* message) {
    if (!value.empty()) return;
    error->AddError(label, message, nullptr);
    ok = false;
  };
  check(FIniFile, u"Ini File", u"Ini file has not been set");
  check(FSection, u"Section", u"The section has not been set");
  // Asked through a virtual method because erasing a whole section has no value name;
  // TEraseIniFileSectionAction answers false.
  if (NeedsValueName()) check(FValueName, u"Value Name", u"The value name has not been set");
  return ok;
}

void TCustomIniFileAction::GetPropertyAlias(TStrings* list) {
  // The inherited entries go in first, and the derived actions call this method in the same way,
  // so the list grows from base to derived class.
  TZCAction::GetPropertyAlias(list);
  for (const char16_t* line :
       {u"[Ini File]", u"IniFile=Ini File", u"Section=Section", u"ValueName=Value Name", u"ValueType=Value Type"})
    list->Add(line);
}

void TCustomIniFileAction::GetPropertyHelp(TStrings* list) {
  TZCAction::GetPropertyHelp(list);
  for (const char16_t* line :
       {u"IniFile=The fully qualified path to the ini file.", u"Section=The ini file section to read or write",
        u"ValueName=The name of the value to read/write", u"ValueType=The type of the value to read/write"})
    list->Add(line);
}

// ---- Read -----------------------------------------------------------------------------------------------------

void TReadIniFileAction::SetValueType(TIniValueType value) {
  TCustomIniFileAction::SetValueType(value);
  // Expansion applies to string values only, so choosing vtBool or vtInteger clears the flag.
  // Going back to vtString does not bring it back; it has to be set again.
  if (value != TIniValueType::vtString) FExpandVariablesInValue = false;
}

bool TReadIniFileAction::Validate(const Ref<IZCActionValidationError>& error) {
  // The base result is kept rather than returned at once, so a missing variable name is reported
  // together with a missing file or section.
  bool ok = TCustomIniFileAction::Validate(error);
  if (FVariableName.empty()) {
    error->AddError(u"Variable", u"The variable name has not been set", nullptr);
    ok = false;
  }
  return ok;
}

void TReadIniFileAction::GetPropertyAlias(TStrings* list) {
  TCustomIniFileAction::GetPropertyAlias(list);
  for (const char16_t* line : {u"[Ini File]", u"VariableName=Variable Name", u"DefaultValue=Default Value"})
    list->Add(line);
}

void TReadIniFileAction::GetPropertyHelp(TStrings* list) {
  TCustomIniFileAction::GetPropertyHelp(list);
  list->Add(u"VariableName=Name of the Variable which will store the ini file value");
  list->Add(u"DefaultValue=The default value to apply if the value is not present in the ini file.");
}

// Settings are expanded and the default is checked before the file is opened, so a bad default
// fails the action even when the file holds a good value. The target variable is set last, after
// the read and any expansion have succeeded.
bool TReadIniFileAction::Execute() {
  String path, name, section, def;
  if (!ExpandFile(u"Unable to Read from Ini File : ", path)) return false;
  if (!Expand(FValueName, u"Unable to Read Value from Ini File : ", name)) return false;
  if (!ExpandSection(u"Unable to Read from Section : ", section)) return false;
  if (!Expand(FDefaultValue, u"Unable to use default Value  : ", def)) return false;
  bool defBool = false;
  Integer defInt = 0;
  // Only the words true and false are accepted, in any letter case and with blanks around them: "
  // TRUE " becomes true, while yes, 1 or an empty default is an error.
  if (FValueType == TIniValueType::vtBool) {
    const String b = LowerCase(Trim(def));
    if (b != u"true" && b != u"false") {
      SendMessage(u"Default Value is not True or False and the Value Type is Boolean", TStatusTag::Error);
      return false;
    }
    defBool = b == u"true";
  } else if (FValueType == TIniValueType::vtInteger && !TryStrToInt(def, defInt)) {
    // A conversion that reports failure: every integer, a sentinel value too, is a valid default.
    SendMessage(u"Default Value : " + def + u" : is not an integer and the Value Type is Integer", TStatusTag::Error);
    return false;
  }
  try {
    TKestrixIniFile ini(path);
    SendMessage(u"Reading from IniFile: " + path + u" Section : " + section + u" ValueName: " + name +
                    u" Default Value : " + def,
                TStatusTag::Information);
    // Each branch fills both: value keeps the real type for the variable, and shown is its text
    // for the log.
    Variant value;
    String shown;
    switch (FValueType) {
      case TIniValueType::vtString:
        shown = ini.ReadString(section, name, def);
        // This expands what was read, which is separate from the expansion of the default above.
        // It runs inside the try block, so a failing expression in the file is reported as a
        // failed read.
        if (FExpandVariablesInValue) shown = ExpandExpression(shown, true);
        value = Variant(shown);
        break;
      case TIniValueType::vtBool: {
        const bool b = ini.ReadBool(section, name, defBool);
        shown = BoolText(b);
        value = Variant(b);
        break;
      }
      case TIniValueType::vtInteger: {
        const Integer i = ini.ReadInteger(section, name, defInt);
        shown = IntToStr(i);
        value = Variant(i);
        break;
      }
    }
    SendMessage(u"New Value : " + shown, TStatusTag::Information);
    // Still inside the try block, so an error while setting the variable also makes the action
    // fail.
    SetVariable(FVariableName, value);
  } catch (const Exception& e) {
    SendMessage(u"Unable to Read from Ini File : " + path, TStatusTag::Error);
    SendMessage(e.Message(), TStatusTag::Error);
    return false;
  }
  return true;
}

// ---- Write ----------------------------------------------------------------------------------------------------

void TWriteIniFileAction::GetPropertyAlias(TStrings* list) {
  TCustomIniFileAction::GetPropertyAlias(list);
  for (const char16_t* line : {u"[Ini File]", u"NewValue=New Value", u"AllowCreate=AllowCreate"}) list->Add(line);
}

void TWriteIniFileAction::GetPropertyHelp(TStrings* list) {
  TCustomIniFileAction::GetPropertyHelp(list);
  list->Add(u"NewValue=The new value to write. This value may contain project variables.");
  list->Add(u"AllowCreate=Allow the Ini File to be created if it does not exist.");
}

// Works in the order expand, check the file, convert, lock, write. Conversion comes before the
// lock in the typed branches, so a value of the wrong type leaves the file untouched.
bool TWriteIniFileAction::Execute() {
  String path, value, name, section;
  if (!ExpandFile(u"Unable to Write to Ini File : ", path)) return false;
  if (!Expand(FNewValue, u"Unable to Write Value to Ini File : ", value)) return false;
  if (!Expand(FValueName, u"Unable to Write Value to Ini File : ", name)) return false;
  if (!ExpandSection(u"Unable to Write to Section : ", section)) return false;
  // A missing file is an error unless FAllowCreate is set, in which case control goes on to the
  // write. The read-only test applies only to a file that exists.
  if (!TPathUtils::FileExists(path)) {
    if (!FAllowCreate) {
      SendMessage(u"Unable to Write to Ini File : " + path, TStatusTag::Error);
      SendMessage(u"File does not Exist!", TStatusTag::Error);
      return false;
    }
  } else if (TFileInfo::IsReadOnly(path)) {
    SendMessage(u"File : " + path + u" is marked as Read Only!", TStatusTag::Error);
    return false;
  }
  const String writing = u"Writing to IniFile: " + path + u"Section : " + section + u" ValueName: " + name + u" Value: ";
  try {
    switch (FValueType) {
      case TIniValueType::vtString: {
        SendMessage(writing + value, TStatusTag::Information);
        // Declared before ini, so it is destroyed after it: the lock outlasts the INI object,
        // including whatever that object does when it is destroyed.
        TIniFileLock lock(path);
        TKestrixIniFile ini(path);
        // Blank means exactly empty after expansion; a value of spaces is still written. Without
        // the flag an empty string is stored under the key. The other value types do not look at
        // this flag.
        if (FDeleteIfBlank && value.empty())
          ini.DeleteKey(section, name);
        else
          ini.WriteString(section, name, value);
        break;
      }
      case TIniValueType::vtBool: {
        // Text that cannot be converted throws, and the catch block below reports it as a failed
        // write.
        const bool b = StrToBool(value);  // converted before anything is written
        SendMessage(writing + BoolText(b), TStatusTag::Information);
        TIniFileLock lock(path);
        TKestrixIniFile(path).WriteBool(section, name, b);
        break;
      }
      case TIniValueType::vtInteger: {
        Integer i = 0;
        // Reports its own message and returns directly, so the general write error below is not
        // added.
        if (!TryStrToInt(value, i)) {
          SendMessage(u"New Value is not an integer : " + value, TStatusTag::Error);
          return false;
        }
        SendMessage(writing + IntToStr(i), TStatusTag::Information);
        TIniFileLock lock(path);
        // The temporary INI object is gone at the end of this statement, while the lock lasts to
        // the end of the block.
        TKestrixIniFile(path).WriteInteger(section, name, i);
        break;
      }
    }
  } catch (const Exception& e) {
    SendMessage(u"Unable to Write to Ini File : " + path, TStatusTag::Error);
    SendMessage(e.Message(), TStatusTag::Error);
    return false;
  }
  return true;
}

// ---- Erase section --------------------------------------------------------------------------------------------

bool TEraseIniFileSectionAction::Execute() {
  String path, section;
  if (!ExpandFile(u"Unable to Write to Ini File : ", path)) return false;
  if (!ExpandSection(u"Unable to Write to Section : ", section)) return false;
  // There is no option to create the file here, since a missing file has no section to erase.
  if (!TPathUtils::FileExists(path)) {
    SendMessage(u"File does not Exist!", TStatusTag::Error);
    return false;
  }
  if (TFileInfo::IsReadOnly(path)) {
    SendMessage(u"File : " + path + u" is marked as Read Only!", TStatusTag::Error);
    return false;
  }
  try {
    SendMessage(u"Writing to IniFile: " + path + u" - Erasing Section : " + section, TStatusTag::Information);
    // Named so that it lives to the end of the try block; an unnamed temporary would be released
    // before the erase on the next line.
    TIniFileLock lock(path);
    TKestrixIniFile(path).EraseSection(section);
  } catch (const Exception& e) {
    SendMessage(u"Unable to Write to Ini File : " + path, TStatusTag::Error);
    SendMessage(e.Message(), TStatusTag::Error);
    return false;
  }
  return true;
}

// ---- Classes --------------------------------------------------------------------------------------------------

namespace {
// Registers the two properties that reading, writing and erasing have in common. ValueName is left
// to the read and write blocks because erasing does not use it.
template <class T>
void DescribeIniFile(TClassBuilder<T>& c) {
  c.Property(u"IniFile", &T::FIniFile);
  c.Property(u"Section", &T::FSection);
}
}  // namespace

KX_REGISTER_CLASS(TCustomIniFileAction, TZCAction) {}
KX_ACTION_CLASS(TCustomIniFileAction, {.ActionName = u"Read Ini File"});

KX_REGISTER_CLASS(TReadIniFileAction, TCustomIniFileAction) {
  c.Attribute<SerializeAsAttribute>(u"action.ini.read");
  DescribeIniFile(c);
  c.Property(u"ValueName", &T::FValueName);
  c.Property(u"VariableName", &T::FVariableName);
  c.Property(u"DefaultValue", &T::FDefaultValue);
  // Bound to the setter rather than to the field, so that a change of type also runs the rule that
  // clears FExpandVariablesInValue.
  c.Property(u"ValueType", &T::GetValueType, &T::SetValueType).Default(TIniValueType::vtString);
  c.Property(u"ExpandVariablesInValue", &T::FExpandVariablesInValue).Default(false);
}
KX_ACTION_CLASS(TReadIniFileAction, {.ActionName = u"Read Ini File"});

KX_REGISTER_CLASS(TWriteIniFileAction, TCustomIniFileAction) {
  c.Attribute<SerializeAsAttribute>(u"action.ini.write");
  DescribeIniFile(c);
  c.Property(u"ValueName", &T::FValueName);
  c.Property(u"NewValue", &T::FNewValue);
  c.Property(u"AllowCreate", &T::FAllowCreate).Default(false);
  c.Property(u"ValueType", &T::GetValueType, &T::SetValueType).Default(TIniValueType::vtString);
  c.Property(u"DeleteIfBlank", &T::FDeleteIfBlank).Default(false);
}
KX_ACTION_CLASS(TWriteIniFileAction, {.ActionName = u"Write Ini File"});

// Publishes the file and section alone, in line with NeedsValueName answering false for this
// class.
KX_REGISTER_CLASS(TEraseIniFileSectionAction, TCustomIniFileAction) {
  c.Attribute<SerializeAsAttribute>(u"action.ini.section.erase");
  DescribeIniFile(c);
}
KX_ACTION_CLASS(TEraseIniFileSectionAction, {.ActionName = u"Erase Ini File Section"});

}  // namespace ZCFile
