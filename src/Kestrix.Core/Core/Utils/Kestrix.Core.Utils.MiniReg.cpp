/*
 * Turns one backslash-joined path into the key and name that TRegistryStore takes, and converts
 * between values and stored bytes. Strings are stored as UTF-16 with closing NULs, numbers as four
 * bytes. The setters go through SetValue and the typed getters through GetValue, which refuses a
 * value of another type; the other path functions split the path and call the store themselves.
 * The two enumerations take a whole key path, unsplit, and join what the store lists.
 */
#include "Core/Utils/Kestrix.Core.Utils.MiniReg.h"

#include "RTL/Encoding.h"

namespace Kestrix {

namespace {

// The last backslash divides: "A\B\C" gives key "A\B" and name "C", "A\B\" gives key "A\B" and an
// empty name.
void SplitPath(const String& path, String& key, String& name) {
  const size_t p = path.rfind(u'\\');
  if (p == String::npos) {
    key.clear();
    name = path;
  } else {
    key = path.substr(0, p);
    name = path.substr(p + 1);
  }
}

// Registry text is UTF-16 little-endian; a stray odd byte at the end is no character.
TBytes TextBytes(StringView text, size_t terminators) {
  TBytes b = TEncoding::Unicode()->GetBytes(text);
  // Each terminator is a two-byte NUL, so "AB" with one terminator takes six bytes.
  b.insert(b.end(), terminators * 2, 0);
  return b;
}

// Closing NULs stay in the result; each getter removes them in its own way.
String BytesText(const TBytes& b) { return TEncoding::Unicode()->GetString(b.data(), b.size() & ~size_t{1}); }

bool SetValue(HKEY root, const String& path, Cardinal type, const TBytes& data) {
  String key, name;
  SplitPath(path, key, name);
  return TRegistryStore::WriteValue(root, key, name, type, data);
}

// On a type mismatch data may already hold the other value's bytes, so callers leave before using
// it.
bool GetValue(HKEY root, const String& path, Cardinal wanted, TBytes& data) {
  String key, name;
  SplitPath(path, key, name);
  Cardinal type = 0;
  return TRegistryStore::ReadValue(root, key, name, type, data) && type == wanted;
}

// A failed enumeration gives false and an empty text, a key with no names true and an empty text.
bool JoinNames(bool ok, const TStringDynArray& list, String& names) {
  names.clear();
  if (!ok) return false;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].size() > 1023) break;  // longer names cannot be read
    if (i) names += u"\r\n";
    names += list[i];
  }
  return true;
}

}  // namespace

bool RegSetString(HKEY root, const String& path, const String& value) {
  return SetValue(root, path, REG_SZ, TextBytes(value, 1));
}

bool RegSetExpandString(HKEY root, const String& path, const String& value) {
  return SetValue(root, path, REG_EXPAND_SZ, TextBytes(value, 1));
}

// Of the two NULs one ends the last item and the other the list.
bool RegSetMultiString(HKEY root, const String& path, const String& value) {
  return SetValue(root, path, REG_MULTI_SZ, TextBytes(value, 2));
}

bool RegSetDWORD(HKEY root, const String& path, Cardinal value) {
  // Lowest byte first: 0x12345678 is stored as 78 56 34 12.
  const TBytes b = {static_cast<Byte>(value), static_cast<Byte>(value >> 8), static_cast<Byte>(value >> 16),
                    static_cast<Byte>(value >> 24)};
  return SetValue(root, path, REG_DWORD, b);
}

bool RegGetString(HKEY root, const String& path, String& value) {
  TBytes data;
  if (!GetValue(root, path, REG_SZ, data)) return false;
  value = BytesText(data);
  // The text ends at the first NUL, whatever follows it in the data; RegGetExpandString drops just
  // one closing NUL.
  const size_t nul = value.find(u'\0');
  if (nul != String::npos) value.resize(nul);
  return true;
}

bool RegGetExpandString(HKEY root, const String& path, String& value) {
  TBytes data;
  if (!GetValue(root, path, REG_EXPAND_SZ, data)) return false;
  value = BytesText(data);
  if (!value.empty() && value.back() == u'\0') value.pop_back();
  return true;
}

bool RegGetMultiString(HKEY root, const String& path, String& value) {
  TBytes data;
  if (!GetValue(root, path, REG_MULTI_SZ, data)) return false;
  value = BytesText(data);
  // Takes off the list's own NUL; each item keeps its own, so A and B come back as A NUL B NUL.
  if (!value.empty()) value.pop_back();
  return true;
}

bool RegGetDWORD(HKEY root, const String& path, Cardinal& value) {
  TBytes data;
  if (!GetValue(root, path, REG_DWORD, data) || data.size() != 4) return false;
  // The top byte is cast before its shift because it would not fit a signed int from 0x80 on.
  value = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<Cardinal>(data[3]) << 24);
  return true;
}

bool RegValueExists(HKEY root, const String& path) {
  Cardinal type;
  return RegGetValueType(root, path, type);
}

bool RegGetValueType(HKEY root, const String& path, Cardinal& type) {
  String key, name;
  SplitPath(path, key, name);
  TBytes data;
  type = 0;
  if (TRegistryStore::ReadValue(root, key, name, type, data)) return true;
  // Whatever the failed read left in type is cleared, so callers see 0.
  type = 0;
  return false;
}

bool RegKeyExists(HKEY root, const String& path) {
  String key, name;
  SplitPath(path, key, name);
  return TRegistryStore::KeyExists(root, key);
}

bool RegDelValue(HKEY root, const String& path) {
  String key, name;
  SplitPath(path, key, name);
  return TRegistryStore::DeleteValue(root, key, name);
}

bool RegDelKey(HKEY root, const String& path) {
  String key, name;
  SplitPath(path, key, name);
  return TRegistryStore::DeleteKey(root, key, name);
}

bool RegEnumValues(HKEY root, const String& key, String& names) {
  TStringDynArray list;
  const bool ok = TRegistryStore::EnumValueNames(root, key, list);
  return JoinNames(ok, list, names);
}

bool RegEnumKeys(HKEY root, const String& key, String& names) {
  TStringDynArray list;
  const bool ok = TRegistryStore::EnumKeyNames(root, key, list);
  return JoinNames(ok, list, names);
}

}  // namespace Kestrix
