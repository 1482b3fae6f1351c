/*
 * Finds the path of msbuild.exe and keeps successful searches in one map shared by the whole
 * process. Locate builds a key from version and architecture, asks the map, and on a miss goes to
 * the framework service, the registry or the Visual Studio folders, depending on the version. A
 * search that finds nothing is not stored, so it is repeated on the next call. The mutex is held
 * only while the map is touched, not during a search, so two threads may search for the same key
 * and store it in turn.
 */
#include "Kestrix.MSBuild.Locator.h"

#include <map>
#include <mutex>

#include "Core/Process/Kestrix.Core.Process.Environment.h"
#include "Core/Utils/Kestrix.Core.Utils.MiniReg.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"

namespace ZCDotNetFrameWork {

namespace {

// Indexed by the numeric value of TMSBuildVersion, so the order must match that enum: v12 has the
// value 4 and selects v12.0. The closing empty string belongs to vUnknown.
const char16_t* const kMSBuildVersionNames[] = {u"v2.0",  u"v3.0",  u"v3.5",  u"v4.0",  u"v12.0", u"v14.0",
                                                u"v15.0", u"v16.0", u"v17.0", u"v18.0", u""};

// The order is the order of preference: the first edition found on disk wins.
const char16_t* const kMSBuildEditions[] = {u"Enterprise", u"Professional", u"Community",
                                            u"BuildTools", u"Preview",      u"Insiders"};

// Major goes into the variable name, while Folder and SubFolder go into the installation path.
struct TMSBuildVisualStudio {
  TMSBuildVersion Version;
  const char16_t* Major;
  const char16_t* Folder;
  const char16_t* SubFolder;
};

const TMSBuildVisualStudio kMSBuildVisualStudios[] = {
    {TMSBuildVersion::v15, u"15", u"2017", u"15.0"},
    {TMSBuildVersion::v16, u"16", u"2019", u"Current"},
    {TMSBuildVersion::v17, u"17", u"2022", u"Current"},
    {TMSBuildVersion::v18, u"18", u"18", u"Current"},
};

// Branches of a run may look up at once.
std::mutex& MSBuildCacheLock() {
  // A local static is created on first use, and the language guarantees that this happens once
  // even when threads race.
  static std::mutex lock;
  return lock;
}

std::map<String, String>& MSBuildCache() {
  static std::map<String, String> cache;
  return cache;
}

// Returns a copy made under the lock, so a later reset cannot pull the text away. An empty result
// means the key is not known.
String MSBuildCached(const String& key) {
  std::lock_guard<std::mutex> hold(MSBuildCacheLock());
  auto found = MSBuildCache().find(key);
  return found == MSBuildCache().end() ? String() : found->second;
}

// Returns the path it stores, so a caller can remember and return in one statement.
String MSBuildRemember(const String& key, const String& path) {
  std::lock_guard<std::mutex> hold(MSBuildCacheLock());
  MSBuildCache()[key] = path;
  return path;
}

String MSBuildFromVisualStudio(const String& key, TZCDotNetArchitectureVer architecture,
                               const TMSBuildVisualStudio& vs) {
  String variable;
  const String name = String(u"MSBuild") + vs.Major + (architecture == ta64 ? u"Path64" : u"Path");
  // The variable, for example MSBuild17Path64, comes before the folder search. Its value is
  // returned without a file check and without being stored.
  if (TProcessEnvironment::TryGet(name, variable)) {
    if (EndsText(u"msbuild.exe", variable)) return variable;
    return TPathUtils::IncludeTrailingDelimiter(variable) + u"MSBuild.exe";
  }
  const String bin = architecture == ta64 ? u"\\Bin\\amd64\\MSBuild.exe" : u"\\Bin\\MSBuild.exe";
  // Edition is the outer loop, so Enterprise under Program Files (x86) is chosen before
  // Professional under Program Files.
  for (const char16_t* edition : kMSBuildEditions) {
    for (const char16_t* programFiles : {u"C:\\Program Files", u"C:\\Program Files (x86)"}) {
      const String path = String(programFiles) + u"\\Microsoft Visual Studio\\" + vs.Folder + u"\\" + edition +
                          u"\\MSBuild\\" + vs.SubFolder + bin;
      if (TPathUtils::RegularFileExists(path)) return MSBuildRemember(key, path);
    }
  }
  return String();
}

}  // namespace

String TMSBuildLocator::GetMSBuildVersionName(TMSBuildVersion version) {
  return kMSBuildVersionNames[static_cast<size_t>(version)];
}

TMSBuildVersion TMSBuildLocator::GetMSBuildVersionFromName(const String& name) {
  // The loop stops before vUnknown, so empty text does not match its empty name and falls through
  // to v4.
  for (size_t i = 0; i < static_cast<size_t>(TMSBuildVersion::vUnknown); ++i)
    if (name == kMSBuildVersionNames[i]) return static_cast<TMSBuildVersion>(i);
  return TMSBuildVersion::v4;
}

void TMSBuildLocator::ResetCache() {
  std::lock_guard<std::mutex> hold(MSBuildCacheLock());
  MSBuildCache().clear();
}

String TMSBuildLocator::Locate(TZCDotNetArchitectureVer architecture, TMSBuildVersion version) {
  // Gives keys such as v4.0_64, so the two architectures of a version are kept apart.
  const String key = GetMSBuildVersionName(version) + u"_" + (architecture == ta64 ? u"64" : u"32");
  const String cached = MSBuildCached(key);
  if (!cached.empty()) return cached;
  switch (version) {
    case TMSBuildVersion::v2:
    case TMSBuildVersion::v3:
    case TMSBuildVersion::v35:
    case TMSBuildVersion::v4: {
      Ref<IZCDotNetFrameWork> fw = DotNetFrameWorkInfoService()->GetFrameWorkByVersion(GetMSBuildVersionName(version));
      if (!fw) return String();
      const String path = fw->GetToolPath(u"msbuild.exe", ttFramework, architecture);
      return path.empty() ? path : MSBuildRemember(key, path);
    }
    case TMSBuildVersion::v12:
    case TMSBuildVersion::v14: {
      // The store keeps one view: both architectures read the same key.
      const String subKey = version == TMSBuildVersion::v12 ? u"12.0" : u"14.0";
      String folder;
      if (!RegGetString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\MSBuild\\" + subKey + u"\\MSBuildOverrideTasksPath",
                        folder))
        return String();
      return MSBuildRemember(key, TPathUtils::IncludeTrailingDelimiter(folder) + u"msbuild.exe");
    }
    default:
      for (const TMSBuildVisualStudio& vs : kMSBuildVisualStudios)
        if (vs.Version == version) return MSBuildFromVisualStudio(key, architecture, vs);
      return String();
  }
}

}  // namespace ZCDotNetFrameWork
