/*
 * Runs the actions that set, append to, reset, test and define variables, and registers each under
 * the Variables category. Set Variable works in stages: it picks a source text, passes it through
 * ApplyModifier, converts it to the forced type and hands it to SetVariable. Set, Append and Reset
 * turn an Exception raised on the way into error messages and a false result. If Variable Defined
 * keeps its finding in a field, which flow control reads after Execute to decide whether the
 * children run. The key of the Encrypt and Decrypt modifiers is the one state shared across the
 * process, and a mutex guards it.
 */
#include "Core/Actions/Kestrix.Core.Actions.VariableActions.h"

#include <mutex>

#include "Core/Actions/Kestrix.Core.Actions.Service.h"
#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/ProjectObjects/Kestrix.Core.ProjectObjects.Interfaces.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "Core/Variables/Kestrix.Core.Variables.Interfaces.h"
#include "Core/Variables/Kestrix.Core.Variables.Utils.h"
#include "RTL/Classes.h"
#include "RTL/DateUtils.h"
#include "RTL/Reflection.h"

namespace Kestrix {

// Indexed by the ordinal of TZCSetVariableForceType without a range check, so the order here must
// follow the enum: ftFloat is 3 and gives "Float".
const char16_t* const SetVariableForceType[7] = {u"Default", u"String",   u"Integer", u"Float",
                                                 u"Boolean", u"DateTime", u"Password"};

// Must keep the order of TZCSetVariableModifier, because GetFormattedDescription uses the ordinal
// as index: smLowerCase is 16 and gives "LowerCase". Entry 0 is empty because smNone has no name
// to show.
const char16_t* const SetVariableModifierStrings[21] = {
    u"",          u"Trim",         u"TrimLeft",      u"TrimRight",       u"IncludeTrailingBackSlash",
    u"ExcludeTrailingBackSlash",   u"ExtractFileName", u"ExtractFilePath", u"ExtractFileDrive",
    u"ExtractFileExt",             u"ShortFileName",   u"AddQuotes",       u"AddDoubleQuotes",
    u"StripQuotes", u"Increment",  u"Deincrement",     u"LowerCase",       u"UpperCase",
    u"Encrypt",   u"Decrypt",      u"RemoveFileExt"};

// The long form of the names above, in the same order; a new modifier needs an entry at the same
// index in both arrays.
const char16_t* const SetVariableExtendedModifierStrings[21] = {
    u"",
    u"Trim whitespace from both sides of string",
    u"Trim whitespace from left side of string",
    u"Trim whitespace from right side of string",
    u"Include Trailing Backslash - adds a \\ if not already there",
    u"Exclude Trailing Backslash - removes \\ if it exists",
    u"Extract the Filename portion from a path/filename",
    u"Extract the path portion from a path/filename",
    u"Extract the drive letter portion from a path",
    u"Extract the extension from a filename",
    u"Convert a path to a DOS 8.3 short filename",
    u"Add single quotes to a string",
    u"Add double quotes to a string",
    u"Strip single and double quotes surrounding a string",
    u"Increment an integer value",
    u"Decrement an integer value",
    u"Convert string to lowercase",
    u"Convert string to UPPERCASE",
    u"Encrypt string using blowfish",
    u"Decrypt string using blowfish",
    u"Remove the file extension from a filename"};

namespace {

// The fallbacks of the conversions: a result equal to one counts as "did not convert".
constexpr Integer cIntegerFallback = -989898999;
// Compared exactly with the result in CreateValueType, so the default passed to the conversion and
// the value tested must be this same constant.
constexpr double cFloatFallback = -0.989898999;
constexpr Integer cIncrementFallback = -653268;

// Key may be read or written only while Lock is held; the two accessors below do so.
struct TEncryptionKey {
  std::mutex Lock;
  String Key = u"mzq7rtw2hpxn@kbyc8s";
};
// A function-local static is built on first use, and the language makes that thread-safe, so
// callers do not depend on the initialisation order of other globals.
TEncryptionKey& EncryptionKey() {
  static TEncryptionKey key;
  return key;
}

// Accepts both delimiters on every platform, as a value may hold a path written for another
// system.
bool IsPathDelim(Char c) { return c == u'/' || c == u'\\'; }

// Removes one matching pair of single or double quotes. 'a' becomes a, while a value with
// different quotes at its two ends comes back unchanged.
String StripQuotes(const String& value) {
  // The minimum of 3 means at least one character between the quotes, so a bare pair of quotes is
  // returned as it is. The size test must also come first, since front() and back() need a
  // non-empty string.
  if (value.size() >= 3 && (value.front() == u'\'' || value.front() == u'"') && value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

// The extension starts at the last dot after the last delimiter.
String RemoveFileExt(const String& value) {
  // Cuts by the length of the extension, so a value without one loses nothing.
  const String ext = TPathUtils::ExtractFileExt(value);
  return value.substr(0, value.size() - ext.size());
}

// There are no 8.3 names here: each piece keeps its name, but the list is cut as the short-name pass cuts it.
String ShortFileNames(const String& value) {
  // A single path goes through as it stands; quotes are taken off only in the list form below.
  if (value.find(u';') == String::npos) return TPathUtils::GetShortPath(value);
  String result;
  size_t start = 0;
  // With a trailing semicolon start equals the size, which is still a valid argument for substr
  // and gives an empty piece. Without one, start ends at size + 1 and the loop stops here.
  while (start <= value.size()) {
    size_t end = value.find(u';', start);
    if (end == String::npos) end = value.size();
    const String piece = value.substr(start, end - start);
    // The first empty piece ends the list: "a;;b" yields only the piece a, and a value that starts
    // with a semicolon yields an empty result.
    if (piece.empty()) break;
    if (!result.empty()) result += u';';
    // Each piece loses its own quotes before conversion, and they are not put back when the list
    // is joined again.
    result += TPathUtils::GetShortPath(StripQuotes(piece));
    start = end + 1;
  }
  return result;
}

// A NewValue that is only %name% or $(name): the name, else empty.
String SingleReference(const String& text) {
  // Becomes the length of the opening mark, 1 for "%" and 2 for "$(", and so the index where the
  // name begins.
  size_t start;
  if (StartsStr(u"%", text))
    start = 1;
  else if (StartsStr(u"$(", text))
    start = 2;
  else
    return String();
  // Asks for at least one name character plus the closing mark: "%a%" has 3 characters, exactly 1
  // + 2, and passes, while "%%" has 2 and is refused.
  if (text.size() < start + 2 || (text.back() != u'%' && text.back() != u')')) return String();
  // Drops the opening mark and the one closing character: "$(Dir)" has 6 characters and start 2,
  // so 3 are taken, giving "Dir".
  const String name = text.substr(start, text.size() - start - 1);
  // One of these characters inside the name means the text is more than a plain reference.
  // "%a%%b%" would otherwise pass as the name "a%%b"; returning empty sends it to the general
  // expansion instead.
  for (Char c : name)
    if (c == u'%' || c == u'.' || c == u'!' || c == u')') return String();
  return name;
}

// Appends in the order given, after whatever the base class has already put in the list.
void AddLines(TStrings* list, std::initializer_list<const char16_t*> lines) {
  for (const char16_t* line : lines) list->Add(line);
}

}  // namespace

// The returned copy is made before the guard releases the lock, so a caller keeps a whole key even
// if another thread sets a new one straight after.
String GetSetVariableEncryptionKey() {
  std::lock_guard<std::mutex> hold(EncryptionKey().Lock);
  return EncryptionKey().Key;
}

// The empty key is refused before anything changes, so the earlier key stays in force after the
// exception. ApplyModifier fetches the key on each use, so a new key counts from the next Encrypt
// or Decrypt on, and a text encrypted under the old key is then decrypted with the new one.
void SetSetVariableEncryptionKey(const String& key) {
  if (key.empty()) throw EArgumentException(u"Empty Set Variable encryption key");
  std::lock_guard<std::mutex> hold(EncryptionKey().Lock);
  EncryptionKey().Key = key;
}

// Tries the narrowest type first and keeps the input when nothing fits. "12" becomes the integer
// 12, "true" in any letter case becomes a Boolean, and "abc" stays text. Leading zeros do not
// survive: "007" becomes 7, so such a value needs the forced type String.
Variant CreateValueType(const Variant& value) {
  Variant result = value;
  const String text = VarToStr(value);
  const Integer i = StrToIntDef(text, cIntegerFallback);
  const double d = StrToFloatDef(text, cFloatFallback);
  // The integer test must come before the float test, because an integer text also converts as a
  // double and "12" would otherwise be stored as a floating-point number.
  if (i != cIntegerFallback)
    result = Variant(i);
  else if (d != cFloatFallback)
    result = Variant(d);
  else if (UpperCase(text) == u"TRUE" || UpperCase(text) == u"FALSE")
    result = Variant(UpperCase(text) == u"TRUE");
  // An empty or null variant matches none of the conversions above; it is stored as an empty
  // string so that the result always holds a value.
  if (VarIsEmpty(result) || VarIsNull(result)) result = Variant(String());
  return result;
}

// ---- Set Variable ---------------------------------------------------------------------------------------------

String TSetVariableAction::GetToken() { return EncryptString(FNewValue); }
// Token and NewValue are two property names for the one field FNewValue. Token carries it in
// encrypted form and is stored only when the forced type is Password. The key of the Encrypt
// modifier is not passed in here.
void TSetVariableAction::SetToken(const String& value) { FNewValue = DecryptString(value); }

// True when the action forces the type Password or when the target variable already has it. The
// forced type is tested first, which spares the lookup.
bool TSetVariableAction::TargetIsPassword() {
  if (FForceType == TZCSetVariableForceType::ftPassword) return true;
  try {
    return !FVariableName.empty() && GetVariableType(FVariableName) == TVariableType::btPassword;
  } catch (const Exception&) {
    // A failed lookup counts as "not a password". Execute calls this from inside its catch block,
    // where a new exception would leave the action instead of ending in an error message.
    return false;
  }
}

// A password target never shows its value, whatever type the action forces.
String TSetVariableAction::Shown(const String& text) { return TargetIsPassword() ? String(u"****") : text; }

// Works on a copy and returns it; smNone returns the value unchanged and sends nothing. The
// messages name only the operation, not the value, as the text may belong to a password. Execute
// calls this before converting to the forced type, so each modifier sees and returns text.
String TSetVariableAction::ApplyModifier(const String& value) {
  auto say = [this](const char16_t* text, TStatusTag tag = TStatusTag::Information) { SendMessage(text, tag); };
  String v = value;
  switch (FModifier) {
    case TZCSetVariableModifier::smNone:
      break;
    case TZCSetVariableModifier::smTrim:
      v = Trim(v);
      say(u"Value trimmed.");
      break;
    case TZCSetVariableModifier::smTrimLeft:
      v = TrimLeft(v);
      say(u"Value left trimmed.");
      break;
    case TZCSetVariableModifier::smTrimRight:
      v = TrimRight(v);
      say(u"Value right trimmed.");
      break;
    case TZCSetVariableModifier::smIncludeTrailingBackSlash:
      // An empty value becomes the delimiter alone.
      v = v.empty() ? String(u"/") : TPathUtils::IncludeTrailingDelimiter(v);
      say(u"Included trailing path delimiter on value.");
      break;
    case TZCSetVariableModifier::smExcludeTrailingBackSlash:
      // Takes off a single delimiter, so "a//" becomes "a/" and "/" becomes empty. The empty test
      // must stay first because back() on an empty string is undefined.
      if (!v.empty() && IsPathDelim(v.back())) v.pop_back();
      say(u"Excluded trailing path delimiter on value.");
      break;
    case TZCSetVariableModifier::smExtractFileName:
      v = TPathUtils::ExtractFileName(v);
      say(u"Extracted filename from value.");
      break;
    case TZCSetVariableModifier::smExtractFilePath:
      v = TPathUtils::ExtractFilePath(v);
      say(u"Extracted file path from value.");
      break;
    case TZCSetVariableModifier::smExtractFileDrive:
      v = TPathUtils::ExtractFileDrive(v);
      say(u"Extracted file drive from value.");
      break;
    case TZCSetVariableModifier::smExtractFileExt:
      v = TPathUtils::ExtractFileExt(v);
      say(u"Extracted file extension from value.");
      break;
    case TZCSetVariableModifier::smShortFileName:
      v = ShortFileNames(v);
      say(u"Converted to short file name.");
      break;
    case TZCSetVariableModifier::smAddQuotes:
      // Existing quotes are stripped first, so a value that is already quoted does not get a
      // second pair, and a double-quoted one changes to single quotes.
      v = u"'" + StripQuotes(v) + u"'";
      say(u"Quoted value.");
      break;
    case TZCSetVariableModifier::smAddDoubleQuotes:
      v = u"\"" + StripQuotes(v) + u"\"";
      say(u"Double quoted value.");
      break;
    case TZCSetVariableModifier::smStripQuotes:
      v = StripQuotes(v);
      say(u"Quotes stripped from value.");
      break;
    case TZCSetVariableModifier::smIncrement:
    case TZCSetVariableModifier::smDeincrement: {
      const bool up = FModifier == TZCSetVariableModifier::smIncrement;
      // The fallback stands for "not an integer". In that case the value passes on unchanged with
      // a warning, and the action still goes on to assign it.
      const Integer n = StrToIntDef(v, cIncrementFallback);
      if (n == cIncrementFallback) {
        say(up ? u"Value not incremented as it does not seem to be an integer"
               : u"Value not decremented as it does not seem to be an integer",
            TStatusTag::Warning);
      } else {
        // The sum is made in 64 bits, so 2147483647 becomes 2147483648 rather than overflowing a
        // 32-bit integer.
        v = IntToStr(static_cast<Int64>(n) + (up ? 1 : -1));
        say(up ? u"Value incremented." : u"Value decremented.");
      }
      break;
    }
    case TZCSetVariableModifier::smLowerCase:
      v = AnsiLowerCase(v);
      say(u"Converted value to lower case.");
      break;
    case TZCSetVariableModifier::smUpperCase:
      v = AnsiUpperCase(v);
      say(u"Converted value to upper case.");
      break;
    case TZCSetVariableModifier::smEncrypt:
      // Reads the key at this moment, through the locked accessor, rather than keeping a copy in
      // the action.
      v = EncryptStringWithKey(v, GetSetVariableEncryptionKey());
      say(u"Encrypted value.");
      break;
    case TZCSetVariableModifier::smDecrypt:
      v = DecryptStringWithKey(v, GetSetVariableEncryptionKey());
      say(u"Decrypted value.");
      break;
    case TZCSetVariableModifier::smRemoveFileExt:
      v = RemoveFileExt(v);
      say(u"Removed file extension from value.");
      break;
  }
  return v;
}

// The source text comes from one of three places, tested in this order: the variable itself, the
// expanded NewValue, or NewValue as typed. A missing name, an undefined variable and a failed
// conversion are all thrown to the single handler at the end, which reports them and returns
// false.
bool TSetVariableAction::Execute() {
  // The name and the text are declared outside the try block because the handler needs both: the
  // name for its message and the text to blank it out of the reason.
  const String name = FVariableName;
  String text;
  try {
    if (name.empty()) throw Exception(u"No Variable specified");
    if (!IsVariableDefined(name)) throw Exception(u"Variable " + name + u" no longer defined.");
    if (FApplyToExisting) {
      // Reads the current value by expanding a reference to the variable; NewValue and Expand
      // Expression play no part in this mode.
      text = ExpandExpression(u"%" + name + u"%", true);
    } else if (FDoExpandExpression) {
      // A NewValue that is one plain reference is read straight from the variable, because general
      // expansion yields only text and the type of the source would be lost.
      const String reference = SingleReference(FNewValue);
      if (!reference.empty()) {
        const Variant value = GetVariableValue(reference);
        text = GetVariableAsString(reference);
        // A date assigned to a date is copied as a variant, which avoids a round trip through text
        // and the parsing of a formatted date. This path returns before the modifier step, and its
        // own message takes the place of the final "Success".
        if (VarType(value) == varDate && FForceType == TZCSetVariableForceType::ftDateTime) {
          SetVariable(name, value);
          SendMessage(u"Variable " + name + u" set to (datetime): " + Shown(text), TStatusTag::Information);
          return true;
        }
      } else {
        text = ExpandExpression(FNewValue, true);
      }
    } else {
      text = FNewValue;
    }
    text = ApplyModifier(text);
    // Worked out once, after the modifier, so the messages below show the text that is assigned,
    // or the mask for a password target.
    const String shown = Shown(text);
    switch (FForceType) {
      case TZCSetVariableForceType::ftDefault:
        // Only the default type guesses from the text; the other cases convert to one fixed type.
        SetVariable(name, CreateValueType(Variant(text)));
        SendMessage(u"Variable " + name + u" set to: " + shown, TStatusTag::Information);
        break;
      case TZCSetVariableForceType::ftString:
        SetVariable(name, Variant(text));
        SendMessage(u"Variable " + name + u" set to (string): " + shown, TStatusTag::Information);
        break;
      case TZCSetVariableForceType::ftInteger:
        // StrToInt raises on a text that is not an integer, such as "abc". The variable then keeps
        // its old value, because the conversion runs before SetVariable is called.
        SetVariable(name, Variant(StrToInt(text)));
        SendMessage(u"Variable " + name + u" set to (integer): " + shown, TStatusTag::Information);
        break;
      case TZCSetVariableForceType::ftFloat:
        SetVariable(name, Variant(StrToFloat(text)));
        SendMessage(u"Variable " + name + u" set to (float): " + shown, TStatusTag::Information);
        break;
      case TZCSetVariableForceType::ftBoolean:
        SetVariable(name, Variant(StrToBool(text)));
        SendMessage(u"Variable " + name + u" set to (boolean): " + shown, TStatusTag::Information);
        break;
      case TZCSetVariableForceType::ftDateTime:
        SetVariable(name, Variant::FromDateTime(StrToDateTime(text)));
        SendMessage(u"Variable " + name + u" set to (datetime): " + shown, TStatusTag::Information);
        break;
      case TZCSetVariableForceType::ftPassword:
        SetVariable(name, Variant(text));
        // The mask is written out here, as this case is a password by definition.
        SendMessage(u"Variable " + name + u" set to (password): ****", TStatusTag::Information);
        break;
    }
    SendMessage(u"Success", TStatusTag::Success);
    return true;
  } catch (const Exception& e) {
    SendMessage(u"Unable to Set Variable : " + name + u" to : " + Shown(FNewValue), TStatusTag::Error);
    // A conversion error quotes the value: not for a password.
    String reason = e.Message();
    // Both texts are looked for because they can differ: text holds the value as far as it was
    // expanded and modified, FNewValue the value as entered. Empty ones are passed over, as there
    // is nothing to search for.
    if (TargetIsPassword())
      for (const String& secret : {text, FNewValue})
        if (!secret.empty()) reason = StringReplaceAll(reason, secret, u"****");
    SendMessage(reason, TStatusTag::Error);
    return false;
  }
}

// Picks one of three forms: modifier and variable when a modifier changes the existing value,
// "Force variable" when only its type changes, and otherwise the new value. Without a modifier the
// last form ends in empty brackets.
String TSetVariableAction::GetFormattedDescription() {
  const String modifier = SetVariableModifierStrings[static_cast<int>(FModifier)];
  if (FApplyToExisting && FModifier != TZCSetVariableModifier::smNone)
    return GetActionName() + u" [ " + modifier + u" variable " + FVariableName + u" ]";
  if (FApplyToExisting)
    return u"Force variable " + FVariableName + u" to a " + SetVariableForceType[static_cast<int>(FForceType)];
  const String shown = FForceType == TZCSetVariableForceType::ftPassword ? String(u"*****") : FNewValue;
  return GetActionName() + u" " + FVariableName + u" to " + shown + u"[ " + modifier + u" ]";
}

// Accepts every setting; a missing variable name is reported by Execute at run time.
bool TSetVariableAction::Validate(const Ref<IZCActionValidationError>&) { return true; }

// Each line pairs a property name with its caption. The part before the equals sign must match the
// name registered for the class at the end.
void TSetVariableAction::GetPropertyAlias(TStrings* list) {
  TZCAction::GetPropertyAlias(list);
  AddLines(list, {u"[Variable]", u"VariableName=Variable Name", u"NewValue=New Value", u"Modifier=Modifier",
                  u"ApplyToExisting=Apply To Existing", u"ForceType=Force Type", u"DoExpandExpression=Expand Expression"});
}

void TSetVariableAction::GetPropertyHelp(TStrings* list) {
  TZCAction::GetPropertyHelp(list);
  AddLines(list,
           {u"VariableName=The name of the variable to set",
            u"NewValue=The new value of the variable. Variables referenced in it are expanded when Expand Expression "
            u"is checked",
            u"Modifier=A change applied to the value before it is assigned",
            u"ApplyToExisting=The modifier is applied to the current value of the variable, rather than using the New "
            u"Value",
            u"ForceType=The type Lumacron stores the value as",
            u"DoExpandExpression=Variables in the New Value field will be expanded if this option is checked"});
}

// ---- Append To Variable ---------------------------------------------------------------------------------------

bool TAppendToVariableAction::Execute() {
  // Taken before the try block so that the handler can still name the variable.
  const String name = FVariableName;
  try {
    if (name.empty()) throw Exception(u"No Variable specified");
    if (!IsVariableDefined(name)) throw Exception(u"Variable " + name + u" is not defined or in scope.");
    const String value = FExpandVariables ? ExpandExpression(FNewValue, true) : FNewValue;
    if (Ref<IVariableNameSpace> ns = GetVariableNameSpace()) {
      // The separator travels apart from the value, and the joining is left to the namespace; the
      // action does not read the variable and write it back itself.
      const String separator = FSeparator == TAppendSeparator::sepCRLF ? String(u"\r\n")
                               : FSeparator == TAppendSeparator::sepTab ? String(u"\t")
                                                                        : String();
      ns->AppendToVariable(name, separator, value);
    }
    SendMessage(u"Value appended to variable : " + name, TStatusTag::Success);
    return true;
  } catch (const Exception& e) {
    SendMessage(u"Unable to Append to Variable : " + name + u" to : " + FNewValue, TStatusTag::Error);
    SendMessage(e.Message(), TStatusTag::Error);
    return false;
  }
}

// Carries the two old flags over into Separator once the properties are read. If both are set,
// CRLF wins; if neither is, Separator keeps the value it was loaded with.
void TAppendToVariableAction::Loaded() {
  TZCAction::Loaded();
  if (FSeparateWithCRLF)
    FSeparator = TAppendSeparator::sepCRLF;
  else if (FSeparateWithTAB)
    FSeparator = TAppendSeparator::sepTab;
}

String TAppendToVariableAction::GetFormattedDescription() { return GetActionName() + u"[" + FVariableName + u"]"; }

// Runs both checks before returning, so a user sees both problems at once. An empty text is
// refused here, whereas Execute tests only the variable name.
bool TAppendToVariableAction::Validate(const Ref<IZCActionValidationError>& error) {
  bool ok = true;
  if (FVariableName.empty()) {
    error->AddError(u"VariableName", u"No variable Selected", nullptr);
    ok = false;
  }
  if (FNewValue.empty()) {
    error->AddError(u"Text to Append", u"No text provided.", nullptr);
    ok = false;
  }
  return ok;
}

// ---- Reset Variable to Default --------------------------------------------------------------------------------

bool TZCResetVariableAction::Execute() {
  try {
    // The default goes in as it is returned, without the type guessing of CreateValueType. Success
    // sends no message.
    SetVariable(FZCVariable, Variant(GetVariableDefaultValue(FZCVariable)));
    return true;
  } catch (const Exception& e) {
    SendMessage(u"An error occured. The variable could not reset : ", TStatusTag::Error);
    SendMessage(e.Message(), TStatusTag::Error);
    return false;
  }
}

String TZCResetVariableAction::GetFormattedDescription() { return u"Reset variable " + FZCVariable + u" to default"; }

// ---- If Variable Defined --------------------------------------------------------------------------------------

bool TZCIfVariableDefined::Execute() {
  String name;
  // An empty name or a failed expansion has already sent its own error message, so nothing more is
  // reported here.
  if (!TryExpandExpression(u"Variable Name", FZCVariable, name, true)) return false;
  // Kept in the field because TestResult and GetNextActionSource need the answer after Execute has
  // returned.
  FDefined = IsVariableDefined(name);
  SendMessage(u"Variable " + name + (FDefined ? u" is defined." : u" is not defined."), TStatusTag::Information);
  const bool test = TestResult();
  // With this option an unmet condition is an error that fails the action. Without it the action
  // still succeeds, and only its status and the skipped children show that the condition was not
  // met.
  if (FFailIfNotDefined) {
    if (test) return true;
    SendMessage(FInvert ? u"Failing because variable is already defined." : u"Failing because variable is not defined.",
                TStatusTag::Error);
    return false;
  }
  if (!test) SetActionStatus(TZCActionStatus::bsCompletedSkipped);
  return true;
}

// Invert turns the test into "is not defined": with Invert set, a defined variable gives false.
// The answer reflects the last lookup made by Execute, and FDefined is false before the first one.
bool TZCIfVariableDefined::TestResult() { return FInvert ? !FDefined : FDefined.load(); }

// The base class chooses first, and its choice is replaced only at the point before the children
// and only when the test is false. The flow then moves past the children. Execute must have run
// before this, since it supplies the result tested here.
void TZCIfVariableDefined::GetNextActionSource(TZCNextActionSourceState state, TZCNextAction& next) {
  TZCAction::GetNextActionSource(state, next);
  if (state == TZCNextActionSourceState::nsBeforeChildren && !TestResult()) next = TZCNextAction::naParentNextSibling;
}

String TZCIfVariableDefined::GetFormattedDescription() { return GetActionName() + u" [" + FZCVariable + u"]"; }

// ---- Define Variable ------------------------------------------------------------------------------------------

bool TZCDefineVariableAction::Execute() {
  // Without a context there is no project either, so both cases end in the one error below.
  Ref<IZCActionContext> context = GetActionContext();
  Ref<IZCProject> project = context ? context->GetProject() : nullptr;
  if (!project) {
    SendMessage(u"No project to define the variable in.", TStatusTag::Error);
    return false;
  }
  String name;
  // The name is always expanded and must not come out empty.
  if (!TryExpandExpression(u"Variable Name", FZCVariable, name, true)) return false;
  // Starts as the text entered and is replaced only when the expand option is on. An empty default
  // is allowed, hence the false passed for failIfEmpty.
  String defaultValue = FDefaultValue;
  if (FExpandExpressionBeforeSetting && !TryExpandExpression(u"Default Value", FDefaultValue, defaultValue, false))
    return false;
  return AddVariableToProject(name, defaultValue, project->GetVariables(), project);
}

// Handles three cases in order: a project object with this name fails the action, an existing
// variable is reported and updated as the options say, and otherwise a new variable is added. The
// object check comes first, so a clash is found before anything is changed.
bool TZCDefineVariableAction::AddVariableToProject(const String& name, const String& defaultValue,
                                                   const Ref<IVariableNameSpace>& nameSpace,
                                                   const Ref<IZCProject>& project) {
  if (Ref<IProjectObjectList> objects = project->GetProjectObjectList())
    if (objects->FindObjectByName(name)) {
      SendMessage(u"A project object named " + name + u" is already defined in this project.", TStatusTag::Error);
      return false;
    }
  if (IsVariableDefined(name)) {
    // With this option an existing variable ends the action before its value, default or options
    // are touched.
    if (FFailIfAlreadyDefined) {
      SendMessage(u"Error: Variable " + name + u" is already defined.", TStatusTag::Error);
      return false;
    }
    SendMessage(u"Warning: Variable " + name + u" is already defined.", TStatusTag::Warning);
    // Built as the option's name says, not as its help text reads.
    if (FSetDefaultIfUndefined) {
      SendMessage(u"Setting default to " + defaultValue, TStatusTag::Information);
      // Decides whether the current value follows the new default. A value of the same type that
      // differs is kept: with "abc" current and "xyz" as default, only the default changes. A
      // null, a value of another type, an array or an interface is replaced.
      Variant current = GetVariableValue(name);
      Variant typedDefault = Variant(defaultValue);
      // The default arrives as text, so for a variable that does not hold a string it is converted
      // first; otherwise the type comparison below would always find a difference.
      if (!VarIsStr(current)) typedDefault = CreateDefaultValue(typedDefault);
      // Copying the default into current makes the comparison after it succeed, which is how a
      // value that cannot be compared sensibly comes to be overwritten.
      if (VarIsNull(current) || VarType(current) != VarType(typedDefault) || VarIsType(current, varUnknown) ||
          VarIsType(current, varDispatch) || VarIsArray(current))
        current = typedDefault;
      if (VarSameValue(current, typedDefault)) SetVariable(name, Variant(defaultValue));
      // The stored default is replaced even when the current value was kept, so a later reset
      // returns to the new default.
      SetVariableDefaultValue(name, defaultValue);
    }
    // Overwrites all three flags with the settings of this action, so an unticked option switches
    // the flag off on the existing variable.
    if (FSetOptionsIfDefined) {
      SendMessage(u"Setting variable options...", TStatusTag::Information);
      if (Ref<IVariable> v = nameSpace ? nameSpace->ResolveVariable(name) : nullptr) {
        SendMessage(u"Setting Macro to " + BoolToStr(FMacro, true), TStatusTag::Information);
        v->SetIsMacro(FMacro);
        SendMessage(u"Setting Persistent to " + BoolToStr(FPersistent, true), TStatusTag::Information);
        v->SetIsPersistent(FPersistent);
        SendMessage(u"Setting \"Make Available as Environment\" to " + BoolToStr(FEnvironmentVariable, true),
                    TStatusTag::Information);
        v->SetMakeEnv(FEnvironmentVariable);
      }
    }
    // Finding the variable already there counts as success. The type and format string of the
    // action are used only for a new variable.
    return true;
  }
  // The namespace takes its own lock for the addition; the project records it for an included run.
  Ref<IVariable> v = nameSpace->AddVariable(name, u"Runtime Defined", FBasicType, FFormatString, defaultValue,
                                            FEnvironmentVariable, FMacro, FPersistent, String(), String());
  // AddVariable received the text as the default; this call sets the current value to it as well.
  if (v) v->SetAsString(defaultValue);
  SendMessage(u"New project variable " + name + u" defined.", TStatusTag::Success);
  if (!defaultValue.empty()) SendMessage(u"Default value : " + defaultValue, TStatusTag::Success);
  if (project->GetIsIncluded())
    project->AddRuntimeDefinedVariable(name, FBasicType, FFormatString, defaultValue, FEnvironmentVariable, FMacro,
                                       FPersistent);
  return true;
}

String TZCDefineVariableAction::GetFormattedDescription() {
  return GetActionName() + u" [ Project : " + FZCVariable + u"]";
}

// The property SetDefaultIfUndefined carries the caption "Set default if defined", which is when
// the code acts on it: only for a variable that already exists.
void TZCDefineVariableAction::GetPropertyAlias(TStrings* list) {
  TZCAction::GetPropertyAlias(list);
  AddLines(list, {u"[Define Variable]", u"ZCVariable=New Variable Name", u"VariableType=Variable Type",
                  u"DefaultValue=Default Value", u"EnvironmentVariable=Environment Variable", u"Macro=Is Macro",
                  u"Persistent=Is Persistent", u"FailIfAlreadyDefined=Fail if already defined",
                  u"SetDefaultIfUndefined=Set default if defined",
                  u"ExpandExpressionBeforeSetting=Expand expression before setting"});
}

void TZCDefineVariableAction::GetPropertyHelp(TStrings* list) {
  TZCAction::GetPropertyHelp(list);
  AddLines(list,
           {u"ZCVariable=The name of the new variable to define", u"DefaultValue=The default value to assign to the variable",
            u"EnvironmentVariable=Make available as an Windows Environment Variable",
            u"Macro=Macro variables are fully re-evaluated ever time they are used",
            u"Persistent=The value of a persistent variable is automatically saved and loaded when the project is "
            u"closed and opened",
            u"FailIfAlreadyDefined=Fail the action if the variable is already defined",
            u"SetDefaultIfUndefined=If the variable is already defined, then set it's value to the default value "
            u"specified",
            u"ExpandExpressionBeforeSetting=Determins if the variable value will be expanded or not"});
}

// ---- Classes --------------------------------------------------------------------------------------------------

KX_REGISTER_CLASS(TSetVariableAction, TZCAction) {
  c.Attribute<SerializeAsAttribute>(u"action.variable.set");
  // NewValue and Token exclude each other when a project is saved: the forced type Password stores
  // Token, every other type stores NewValue. Both conditions must stay exact opposites, or the
  // value would be written twice or not at all.
  c.Property(u"NewValue", &T::FNewValue).Stored(&T::IsNewValueStored);
  c.Property(u"Token", &T::GetToken, &T::SetToken).Stored(&T::IsTokenStored);
  c.Property(u"VariableName", &T::FVariableName);
  c.Property(u"Modifier", &T::FModifier);
  c.Property(u"ApplyToExisting", &T::FApplyToExisting);
  c.Property(u"ForceType", &T::FForceType);
  c.Property(u"DoExpandExpression", &T::FDoExpandExpression);
}
KX_ACTION_CLASS(TSetVariableAction,
                {.ActionName = u"Set Variable",
                 .Keywords = u"Assign Modify Encrypt Decrypt Trim Quote Increment Decrement Lowercase Uppercase Blowfish"});

KX_REGISTER_CLASS(TAppendToVariableAction, TZCAction) {
  c.Attribute<SerializeAsAttribute>(u"action.variable.append");
  c.Property(u"NewValue", &T::FNewValue);
  c.Property(u"VariableName", &T::FVariableName);
  c.Property(u"Separator", &T::FSeparator);
  c.Property(u"ExpandVariables", &T::FExpandVariables);
  // These three are accepted on reading but not written back. Loaded turns the two flags into
  // Separator, and TheVariable is another name for the field behind VariableName.
  c.Property(u"SeparateWithCRLF", &T::FSeparateWithCRLF).Stored(false).Public();
  c.Property(u"SeparateWithTAB", &T::FSeparateWithTAB).Stored(false).Public();
  c.Property(u"TheVariable", &T::FVariableName).Stored(false).Public();
}
KX_ACTION_CLASS(TAppendToVariableAction, {.ActionName = u"Append To Variable", .Keywords = u"Assign Modify Set Variable"});

KX_REGISTER_CLASS(TZCResetVariableAction, TZCAction) {
  c.Attribute<SerializeAsAttribute>(u"action.variable.reset");
  c.Property(u"ZCVariable", &T::FZCVariable);
}
KX_ACTION_CLASS(TZCResetVariableAction, {.ActionName = u"Reset Variable to Default"});

KX_REGISTER_CLASS(TZCIfVariableDefined, TZCAction) {
  c.Attribute<SerializeAsAttribute>(u"action.variable.ifdefined");
  c.Property(u"FailIfNotDefined", &T::FFailIfNotDefined);
  c.Property(u"ZCVariable", &T::FZCVariable);
  c.Property(u"Invert", &T::FInvert);
}
KX_ACTION_CLASS(TZCIfVariableDefined, {.ActionName = u"If Variable Defined"});

KX_REGISTER_CLASS(TZCDefineVariableAction, TZCAction) {
  c.Attribute<SerializeAsAttribute>(u"action.variable.define");
  c.Property(u"ZCVariable", &T::FZCVariable);
  c.Property(u"DefaultValue", &T::FDefaultValue);
  c.Property(u"EnvironmentVariable", &T::FEnvironmentVariable);
  c.Property(u"Macro", &T::FMacro);
  c.Property(u"Persistent", &T::FPersistent);
  c.Property(u"FailIfAlreadyDefined", &T::FFailIfAlreadyDefined);
  c.Property(u"SetDefaultIfUndefined", &T::FSetDefaultIfUndefined);
  c.Property(u"SetOptionsIfDefined", &T::FSetOptionsIfDefined);
  c.Property(u"ExpandExpressionBeforeSetting", &T::FExpandExpressionBeforeSetting);
  c.Property(u"BasicType", &T::FBasicType);
  c.Property(u"FormatString", &T::FFormatString);
}
KX_ACTION_CLASS(TZCDefineVariableAction, {.ActionName = u"Define Variable (Deprecated)"});

namespace VariableActions {

namespace {
// Looks up the action service on each call, so the service must be in the container before any of
// the functions below is called.
void Register(TZCActionClass cls, const char16_t* icon) {
  TCoreIoC::Resolve<ICoreActionService>()->RegisterAction(u"Variables", cls, icon);
}
}  // namespace

// Append and Set share one icon name; the other three actions have their own.
void RegisterAppendToVariable() { Register(ActionClassOf<TAppendToVariableAction>(), u"HSETVARIABLE"); }
void RegisterSetVariable() { Register(ActionClassOf<TSetVariableAction>(), u"HSETVARIABLE"); }
void RegisterIfVariableDefined() { Register(ActionClassOf<TZCIfVariableDefined>(), u"IFVARDEFINED"); }
void RegisterResetVariable() { Register(ActionClassOf<TZCResetVariableAction>(), u"RESETVARIABLE"); }
void RegisterDefineVariable() { Register(ActionClassOf<TZCDefineVariableAction>(), u"DEFINEVARIABLE"); }

}  // namespace VariableActions

}  // namespace Kestrix
