// Minimal registry access by paths: a key and a name joined by a backslash. The part before the last
// backslash is the key under the root, the part after it the value (or subkey) name; a path without a
// backslash names a value of the root key itself. Every function returns true on success, false on any failure.
#pragma once

#include "Core/Utils/Kestrix.Core.Utils.RegistryStore.h"

namespace Kestrix {

KX_API bool RegSetString(HKEY root, const String& path, const String& value);
KX_API bool RegSetExpandString(HKEY root, const String& path, const String& value);
// The caller separates the items with NUL characters.
bool RegSetMultiString(HKEY root, const String& path, const String& value);
KX_API bool RegSetDWORD(HKEY root, const String& path, Cardinal value);

KX_API bool RegGetString(HKEY root, const String& path, String& value);
KX_API bool RegGetExpandString(HKEY root, const String& path, String& value);
bool RegGetMultiString(HKEY root, const String& path, String& value);
KX_API bool RegGetDWORD(HKEY root, const String& path, Cardinal& value);

bool RegValueExists(HKEY root, const String& path);
KX_API bool RegGetValueType(HKEY root, const String& path, Cardinal& type);
// The key part of the path exists (so a key is tested with a trailing backslash).
KX_API bool RegKeyExists(HKEY root, const String& path);
KX_API bool RegDelValue(HKEY root, const String& path);
// Deletes the subkey named after the last backslash; it must have no subkeys.
KX_API bool RegDelKey(HKEY root, const String& path);
// The names of the key's values / subkeys joined with CR LF.
bool RegEnumValues(HKEY root, const String& key, String& names);
KX_API bool RegEnumKeys(HKEY root, const String& key, String& names);

}  // namespace Kestrix
