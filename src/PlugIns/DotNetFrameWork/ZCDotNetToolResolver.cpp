#include "ZCDotNetToolResolver.h"

#include <utility>

#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "RTL/FindFiles.h"

namespace ZCDotNetFrameWork {

using namespace Kestrix;

namespace {

// Mono ships some tools under names of its own; grown only where a real run needs one.
const std::pair<const char16_t*, const char16_t*> kDotNetMonoToolNames[] = {
    {u"csc.exe", u"mcs.exe"},
    {u"msbuild.exe", u"xbuild.exe"},
};

// The file of the folder named like name ignoring case; "" when there is none.
String DotNetFindIgnoringCase(const String& folder, const String& name) {
  TDirectoryListing listing(folder);
  if (!listing.Ok()) return String();
  for (Integer i = 0; i < listing.Count(); ++i)
    if (AnsiSameText(listing.Name(i), name) && !listing.IsDirectory(i)) return folder + listing.Name(i);
  return String();
}

}  // namespace

String ResolveDotNetTool(const String& path) {
  if (path.empty() || TPathUtils::RegularFileExists(path)) return path;
  const String folder = TPathUtils::ExtractFilePath(path);
  if (folder.empty()) return path;
  const String name = TPathUtils::ExtractFileName(path);
  String found = DotNetFindIgnoringCase(folder, name);
  for (const auto& [windowsName, monoName] : kDotNetMonoToolNames)
    if (found.empty() && AnsiSameText(name, windowsName)) found = DotNetFindIgnoringCase(folder, monoName);
  return found.empty() ? path : found;
}

}  // namespace ZCDotNetFrameWork
