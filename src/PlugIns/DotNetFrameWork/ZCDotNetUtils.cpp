/*
 * Finds type libraries, the global assembly cache and assembly folders, mostly by reading the
 * registry. The lookups are independent of each other and keep no state. An empty string is their
 * shared answer for "not found", so callers must test for it before using the result as a path.
 */
#include "ZCDotNetUtils.h"

#include "Core/Utils/Kestrix.Core.Utils.MiniReg.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "RTL/SysUtils.h"

namespace ZCDotNetFrameWork::ZCDotNetUtils {

using namespace Kestrix;

namespace {

constexpr const char16_t* cDotNetMonoGACFolder = u"/usr/lib/mono/gac/";

// The trailing backslash leaves the value name empty, which asks for the key's default value. A
// missing key and a failed read both give an empty string.
String DotNetRegDefault(HKEY root, const String& key) {
  String value;
  return RegKeyExists(root, key + u"\\") && RegGetString(root, key + u"\\", value) ? value : String();
}

}  // namespace

String FindTypLib(const String& guid, Cardinal major, Cardinal minor, Cardinal lcid) {
  // The locale is written in hexadecimal without padding, so 1033 becomes 409.
  const String lcidText = IntToHex(lcid, 1);
  // The version is tried in hexadecimal first and then in decimal: 10.0 is looked up as A.0, then
  // as 10.0.
  for (const String& version : {IntToHex(major, 1) + u"." + IntToHex(minor, 1),
                                IntToStr(static_cast<Int64>(major)) + u"." + IntToStr(static_cast<Int64>(minor))}) {
    const String key = u"TypeLib\\" + guid + u"\\" + version + u"\\" + lcidText + u"\\win32";
    // The first key that exists settles the search, even when its default value is empty.
    if (RegKeyExists(HKEY_CLASSES_ROOT, key + u"\\")) return DotNetRegDefault(HKEY_CLASSES_ROOT, key);
  }
  return String();
}

String GetGACFolder() {
  String location;
  // A configured location wins and is returned without checking that the folder exists; the Mono
  // folder is used only if it does.
  if (RegGetString(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Fusion\\CacheLocation", location) && !location.empty())
    return location;
  return TPathUtils::DirectoryExists(cDotNetMonoGACFolder) ? String(cDotNetMonoGACFolder) : String();
}

String FindAssemblyKeyFolder(const String& path) {
  const auto last = path.find_last_of(u"\\/");
  if (last == String::npos) return String();
  const String component = path.substr(last + 1);
  // The comparison is case-sensitive, so only the lower-case spelling takes the fixed folder
  // below; any other name is looked up in the registry.
  if (component != u"primary interop assemblies")
    return DotNetRegDefault(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\.NETFramework\\AssemblyFolders\\" + component);
  return TPathUtils::ExtractFileDrive(TPathUtils::GetSysDirectory()) +
         u"/Program Files/Microsoft.NET/Primary Interop Assemblies/";
}

String FindAssemblyPath(const String& name, Cardinal root, const String& keyPath) {
  String names;
  if (!RegEnumKeys(root, keyPath, names)) return String();
  const String wanted = AnsiUpperCase(name);
  size_t start = 0;
  while (start < names.size()) {
    size_t end = names.find(u"\r\n", start);
    if (end == String::npos) end = names.size();
    const String key = names.substr(start, end - start);
    // The name may stand anywhere in the key, in any case, and the first match wins. The key
    // itself holds the path with | as separator: C:|Lib|Foo.dll is returned as C:/Lib/Foo.dll.
    if (!key.empty() && AnsiUpperCase(key).find(wanted) != String::npos) return StringReplaceAll(key, u"|", u"/");
    // Skips the two characters of the line break. After the last name this lands beyond the end,
    // which ends the loop.
    start = end + 2;
  }
  return String();
}

}  // namespace ZCDotNetFrameWork::ZCDotNetUtils
