/*
 * Reads, writes and deletes registry values and keys. TCustomRegAction::Execute does the shared
 * part: it expands the key and value name, opens the key with the access the subclass asks for,
 * and passes the open accessor to InternalDoRegAction, where each subclass does its one operation.
 * Failures are turned into log messages and a false result, with the store's own reason added
 * where one is known. TZCRegistry adds unsigned 32-bit values to the library's accessor, and the
 * class blocks at the end publish the fields as properties.
 */
#include "ZCRegAction.h"

#include <memory>

#include "Core/Actions/Kestrix.Core.Actions.RunSupport.h"
#include "RTL/Classes.h"
#include "RTL/Reflection.h"
#include "RTL/Variants.h"

namespace ZCFile {

namespace {

// The type tag for a DWord, shared by ReadDWord and WriteDWord so that what one stores the other
// accepts.
constexpr Cardinal cRegDWordType = 4;

void RegAddLines(TStrings* list, std::initializer_list<const char16_t*> lines) {
  for (const char16_t* line : lines) list->Add(line);
}

String RootAbbreviation(Cardinal root) {
  static const char16_t* const names[] = {u"HKCR", u"HKCU", u"HKLM", u"HKU", u"HKPD", u"HKCC", u"HKD"};
  // The predefined roots are numbered upwards from 0x80000000, so 0x80000002 gives index 2, HKLM.
  // A smaller root wraps round to a large unsigned index and, like one past the table, gives an
  // empty string.
  const Cardinal index = root - 0x80000000u;
  return index < std::size(names) ? String(names[index]) : String();
}

// The store's own reason when it could not be used (a folder that cannot be made, a file that cannot be
// written): without it a user sees only that the key is missing.
void SendStoreError(TCustomRegAction* action, const TZCRegistry& registry) {
  // An empty reason means the store reported no problem, and then nothing is logged.
  const String reason = registry.StoreError();
  if (!reason.empty())
    action->SendMessage(u"The registry store " + registry.StoreFile() + u" cannot be used : " + reason,
                        TStatusTag::Error);
}

// A DWord is given as a 32-bit number, signed or unsigned: -1 stands for 0xFFFFFFFF, and nothing is cut.
Cardinal DWordFromText(const String& text) {
  // Parsed in 64 bits so that both ranges fit: "-1" and "4294967295" both end as 0xFFFFFFFF, while
  // "4294967296" is refused.
  Int64 value = 0;
  if (!TryStrToInt64(Trim(text), value) || value < -2147483648LL || value > 4294967295LL)
    throw EConvertError(u"'" + text + u"' is not a valid DWord value");
  return static_cast<Cardinal>(value);
}

}  // namespace

// ---- The accessor ---------------------------------------------------------------------------------------------

Cardinal TZCRegistry::ReadDWord(const String& name) {
  TBytes data;
  // Both the type and the size must match, which also makes the four index accesses below valid.
  if (GetData(name, data) != cRegDWordType || data.size() != 4)
    throw ERegistryException(u"Invalid data type for '" + name + u"'");
  // The lowest byte comes first: 78 56 34 12 in hex reads as 0x12345678. Each byte is widened
  // before its shift, so the top one does not land in a sign bit.
  return static_cast<Cardinal>(data[0]) | static_cast<Cardinal>(data[1]) << 8 | static_cast<Cardinal>(data[2]) << 16 |
         static_cast<Cardinal>(data[3]) << 24;
}

void TZCRegistry::WriteDWord(const String& name, Cardinal value) {
  // Written byte by byte, lowest first, so the stored form does not depend on the machine's byte
  // order and matches ReadDWord.
  PutData(name, cRegDWordType,
          {static_cast<Byte>(value), static_cast<Byte>(value >> 8), static_cast<Byte>(value >> 16),
           static_cast<Byte>(value >> 24)});
}

// ---- The base -------------------------------------------------------------------------------------------------

bool TCustomRegAction::Execute() {
  String key, valueName;
  try {
    // Both expansions share one handler, so a failure in either ends the action before the
    // registry is opened.
    key = ExpandExpression(FRegKey, true);
    valueName = ExpandExpression(FRegValueName, true);
  } catch (const std::exception& e) {
    SendMessage(u"Error Expanding String property : " + ActionExceptionText(e), TStatusTag::Error);
    return false;
  }
  // An empty path would be the root key itself.
  if (key.empty()) {
    SendMessage(u"Registry Key has not been set", TStatusTag::Error);
    return false;
  }
  // The access rights are fixed when the accessor is made, so the subclass is asked for them
  // before the key is opened. The accessor lives until this method returns.
  auto registry = std::make_unique<TZCRegistry>(GetRegAccess());
  registry->SetRootKey(FRegRoot);
  // The root must be set before this call, because the key path is looked up under it.
  // CanCreateKey is false unless the subclass overrides it, so reading or deleting does not create
  // a missing key.
  if (!registry->OpenKey(key, CanCreateKey())) {
    SendMessage(u"Key does not exist : [" + key + u"]", TStatusTag::Error);
    SendStoreError(this, *registry);
    return false;
  }
  return InternalDoRegAction(registry.get(), valueName);
}

bool TCustomRegAction::Validate(const Ref<IZCActionValidationError>& error) {
  // Tests the stored text; Execute tests again after expansion, since an expression can turn out
  // empty.
  if (!FRegKey.empty()) return true;
  error->AddError(u"Registry Key", u"Registry Key has not been set", nullptr);
  return false;
}

String TCustomRegAction::GetFormattedDescription() {
  // The subclass part follows the key directly, for example: Read Registry Value [
  // HKLM\Software\App Path into Target ].
  return GetActionName() + u" [ " + RootAbbreviation(FRegRoot) + u"\\" + FRegKey + GetExtraDescription() + u" ]";
}

void TCustomRegAction::GetPropertyAlias(TStrings* list) {
  TZCAction::GetPropertyAlias(list);
  RegAddLines(list, {u"[Registry]", u"RegRoot=Root", u"RegKey=Key Name", u"RegValueName=Value Name",
                     u"RegValType=Value Type", u"AllowCreateKey=AllowCreate", u"Read64BitKey=Read 64-bit Key"});
}

void TCustomRegAction::GetPropertyHelp(TStrings* list) {
  TZCAction::GetPropertyHelp(list);
  RegAddLines(list, {u"RegRoot=The root value in the registry", u"RegKey=Registry Key containing the value",
                     u"RegValue=Registry Value to read", u"RegValType=The Value Type, ie integer or string",
                     u"AllowCreateKey=Allow the Registry Key to be Created if it does not already Exist",
                     u"Read64BitKey=Read the 64-bit key if running a 64-bit operating system"});
}

// ---- Read -----------------------------------------------------------------------------------------------------

bool TReadRegValueAction::InternalDoRegAction(TZCRegistry* registry, const String& valueName) {
  // Checked before the read, so an undefined variable is reported without touching the value.
  if (!IsVariableDefined(FZCVariable)) {
    SendMessage(u"Variable : " + FZCVariable + u" is not defined", TStatusTag::Error);
    return false;
  }
  // The same result twice: value keeps its type for the variable, text is the form for the log.
  Variant value;
  String text;
  try {
    switch (FRegValType) {
      case TRegValueType::rtInteger: {
        const Integer v = registry->ReadInteger(valueName);
        value = Variant(v);
        text = IntToStr(v);
        break;
      }
      case TRegValueType::rtString:
      case TRegValueType::rtExpandString:
        text = registry->ReadString(valueName);
        value = Variant(text);
        break;
      case TRegValueType::rtDWord: {
        // Kept unsigned all the way, so 0xFFFFFFFF arrives as 4294967295 and not as -1.
        const Cardinal v = registry->ReadDWord(valueName);
        value = Variant(v);
        text = UIntToStr(v);
        break;
      }
      case TRegValueType::rtBoolean: {
        const bool v = registry->ReadBool(valueName);
        value = Variant(v);
        text = v ? u"True" : u"False";
        break;
      }
      // Catches a number outside the enumeration, before the variable is set.
      default:
        SendMessage(u"Invalid value type", TStatusTag::Error);
        return false;
    }
  } catch (const ERegistryException& e) {
    // The variable keeps its old content, because it is set only after the switch has succeeded.
    SendMessage(e.Message(), TStatusTag::Error);
    return false;
  }
  SetVariable(FZCVariable, value);
  SendMessage(u"Read Value : " + text, TStatusTag::Information);
  return true;
}

void TReadRegValueAction::GetPropertyAlias(TStrings* list) {
  TCustomRegAction::GetPropertyAlias(list);
  list->Add(u"ZCVariable=Variable");
}

void TReadRegValueAction::GetPropertyHelp(TStrings* list) {
  TCustomRegAction::GetPropertyHelp(list);
  list->Add(u"ZCVariable=Variable to set");
}

// ---- Write ----------------------------------------------------------------------------------------------------

bool TSetRegValueAction::InternalDoRegAction(TZCRegistry* registry, const String& valueName) {
  // Works in two phases: the text is expanded and converted first, and only then is anything
  // written. Text that does not convert therefore leaves the registry value as it was.
  String text;
  Integer integer = 0;
  Cardinal dword = 0;
  bool boolean = false;
  try {
    text = ExpandExpression(FRegValue, true);
    switch (FRegValType) {
      // Numbers and booleans ignore surrounding spaces, so " 42 " gives 42; the two string types
      // keep the text exactly as expanded.
      case TRegValueType::rtInteger: integer = StrToInt(Trim(text)); break;
      case TRegValueType::rtDWord: dword = DWordFromText(text); break;
      case TRegValueType::rtBoolean: boolean = StrToBool(Trim(text)); break;
      default: break;
    }
  } catch (const std::exception& e) {
    SendMessage(u"Error expanding Value : " + ActionExceptionText(e), TStatusTag::Error);
    return false;
  }
  try {
    switch (FRegValType) {
      case TRegValueType::rtInteger: registry->WriteInteger(valueName, integer); break;
      case TRegValueType::rtString: registry->WriteString(valueName, text); break;
      case TRegValueType::rtDWord: registry->WriteDWord(valueName, dword); break;
      // A boolean is stored as the integer 1 or 0.
      case TRegValueType::rtBoolean: registry->WriteInteger(valueName, boolean ? 1 : 0); break;
      case TRegValueType::rtExpandString: registry->WriteExpandString(valueName, text); break;
    }
  } catch (const ERegistryException& e) {
    SendMessage(e.Message(), TStatusTag::Error);
    // Adds the store's reason, if it has one, to the exception's message.
    SendStoreError(this, *registry);
    return false;
  }
  // Shows the expanded text and not the converted number: a DWord given as -1 is logged as -1.
  SendMessage(Format(u"Set Value %s to : %s", {valueName, text}), TStatusTag::Success);
  return true;
}

void TSetRegValueAction::GetPropertyAlias(TStrings* list) {
  TCustomRegAction::GetPropertyAlias(list);
  list->Add(u"RegValue=Value");
}

void TSetRegValueAction::GetPropertyHelp(TStrings* list) {
  TCustomRegAction::GetPropertyHelp(list);
  list->Add(u"RegValue=The new value");
}

// ---- Delete ---------------------------------------------------------------------------------------------------

bool TDeleteRegValueAction::Validate(const Ref<IZCActionValidationError>& error) {
  // The base check runs first and its result is kept, so a missing key and a missing value name
  // are both reported.
  bool ok = TCustomRegAction::Validate(error);
  // The value name matters only when a single value is to be deleted.
  if (!FDeleteKey && FRegValueName.empty()) {
    error->AddError(u"Registry Value", u"Registry Value name has not been set", nullptr);
    ok = false;
  }
  return ok;
}

bool TDeleteRegValueAction::InternalDoRegAction(TZCRegistry* registry, const String& valueName) {
  if (FDeleteKey) {
    // Taken while the key is open, since the path is needed after CloseKey.
    const String path = registry->GetCurrentPath();
    SendMessage(u"Deleting key " + path + u"...", TStatusTag::Information);
    // Must come before CloseKey, because it asks the open key. Subkeys are deleted only when
    // recursion is enabled.
    if (registry->HasSubKeys() && !FRecursive) {
      SendMessage(u"The key cannot be deleted as it contains subkeys. Enable recursion to delete all child keys "
                  u"and values.",
                  TStatusTag::Error);
      return false;
    }
    // Gives up the handle on the key before the key itself is deleted.
    registry->CloseKey();
    // The leading backslash makes the path start at the root key: Software\App becomes
    // \Software\App.
    if (registry->DeleteKey(u"\\" + path)) {
      SendMessage(u"Key deleted", TStatusTag::Success);
      return true;
    }
    const String reason = registry->StoreError();
    SendMessage(reason.empty() ? String(u"Failed to delete key. An unknown error occurred.")
                               : u"Failed to delete key. " + reason,
                TStatusTag::Error);
    return false;
  }
  // Separates a value that is not there from one that cannot be deleted, so each gets its own
  // message.
  if (!registry->ValueExists(valueName)) {
    SendMessage(u"Error Deleting Value " + valueName + u" - Value does not exist", TStatusTag::Error);
    return false;
  }
  if (registry->DeleteValue(valueName)) {
    SendMessage(Format(u"Deleted Value %s", {valueName}), TStatusTag::Success);
    return true;
  }
  SendMessage(Format(u"Error Deleting Value %s : %s", {valueName, registry->StoreError()}), TStatusTag::Error);
  return false;
}

// ---- Classes --------------------------------------------------------------------------------------------------

namespace {
const TTypeInfo* RegRootTypeInfo() {
  // Made once and shared by later calls. The property is still stored in a Cardinal, but carries
  // the type name HKEY.
  static const TTypeInfo* const type = MakeAliasTypeInfo(u"HKEY", TypeInfo<Cardinal>());
  return type;
}
}  // namespace

// Properties shared by the three operations. The class has pure virtual methods, so it is never
// created itself.
KX_REGISTER_CLASS(TCustomRegAction, TZCAction) {
  c.Property(u"RegRoot", &T::FRegRoot).Type(RegRootTypeInfo());
  c.Property(u"RegKey", &T::FRegKey);
  c.Property(u"RegValType", &T::FRegValType);
  c.Property(u"RegValueName", &T::FRegValueName);
  c.Property(u"Read64BitKey", &T::FRead64BitKey);
}
KX_ACTION_CLASS(TCustomRegAction, {});

KX_REGISTER_CLASS(TReadRegValueAction, TCustomRegAction) {
  c.Attribute<SerializeAsAttribute>(u"action.registry.read");
  c.Property(u"ZCVariable", &T::FZCVariable);
}
KX_ACTION_CLASS(TReadRegValueAction, {.ActionName = u"Read Registry Value"});

KX_REGISTER_CLASS(TSetRegValueAction, TCustomRegAction) {
  c.Attribute<SerializeAsAttribute>(u"action.registry.write");
  c.Property(u"RegValue", &T::FRegValue);
  // Published only here, since the write is the one operation that overrides CanCreateKey.
  c.Property(u"AllowCreateKey", &T::FAllowCreateKey);
}
KX_ACTION_CLASS(TSetRegValueAction, {.ActionName = u"Set Registry Value"});

KX_REGISTER_CLASS(TDeleteRegValueAction, TCustomRegAction) {
  c.Attribute<SerializeAsAttribute>(u"action.registry.delete");
  c.Property(u"DeleteKey", &T::FDeleteKey);
  c.Property(u"Recursive", &T::FRecursive);
}
KX_ACTION_CLASS(TDeleteRegValueAction, {.ActionName = u"Delete Registry Key/Value"});

}  // namespace ZCFile
