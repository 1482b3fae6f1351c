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

// The file of the listed folder named like name ignoring case; "" when there is none. isDirectory tells
// whether an entry of the listing is a folder.
template <class IsDirectory>
String DotNetFindIgnoringCase(const TDirectoryListing& listing, const String& folder, const String& name,
                              IsDirectory&& isDirectory) {
  for (Integer i = 0; i < listing.Count(); ++i)
    if (AnsiSameText(listing.Name(i), name) && !isDirectory(i)) return folder + listing.Name(i);
  return String();
}

// The rule of ResolveDotNetTool once the path is known to be no file: its name in another case, then Mono's
// name of the tool, in the listed folder.
template <class IsDirectory>
String DotNetFindInListing(const TDirectoryListing& listing, const String& path, const String& folder,
                           const String& name, IsDirectory&& isDirectory) {
  String found = DotNetFindIgnoringCase(listing, folder, name, isDirectory);
  for (const auto& [windowsName, monoName] : kDotNetMonoToolNames)
    if (found.empty() && AnsiSameText(name, windowsName))
      found = DotNetFindIgnoringCase(listing, folder, monoName, isDirectory);
  return found.empty() ? path : found;
}

}  // namespace

String ResolveDotNetTool(const String& path) {
  if (path.empty() || TPathUtils::RegularFileExists(path)) return path;
  const String folder = TPathUtils::ExtractFilePath(path);
  if (folder.empty()) return path;
  TDirectoryListing listing(folder);
  if (!listing.Ok()) return path;
  return DotNetFindInListing(listing, path, folder, TPathUtils::ExtractFileName(path),
                             [&](Integer i) { return listing.IsDirectory(i); });
}

TDotNetFolderCache::TDotNetFolderCache() = default;
TDotNetFolderCache::~TDotNetFolderCache() = default;

String TDotNetFolderCache::Resolve(const String& path) {
  // Only a plain "folder/name" is split here; a '\' or ':' (which the path helpers also cut at) or a bare name
  // takes the file system's own way.
  const size_t slash = path.rfind(u'/');
  if (slash == String::npos || path.find_first_of(u"\\:") != String::npos) return ResolveDotNetTool(path);
  const String folder = path.substr(0, slash + 1), name = path.substr(slash + 1);
  auto [it, added] = FFolders.try_emplace(folder);
  TFolder& cached = it->second;
  if (added) {
    // Read once and closed at once: a reading of many folders holds no descriptors open. What the read told
    // of each entry's kind is kept; a link (or an untold kind) is looked up by its path where it matters.
    auto listing = std::make_unique<TDirectoryListing>(folder);
    if (listing->Ok()) {
      listing->Close();
      cached.Entries.reserve(static_cast<size_t>(listing->Count()));
      for (Integer i = 0; i < listing->Count(); ++i) cached.Entries.emplace(listing->Name(i), i);
      cached.Listing = std::move(listing);
    }
  }
  if (!cached.Listing) return ResolveDotNetTool(path);
  const TDirectoryListing& listing = *cached.Listing;
  using TKind = TDirectoryListing::TKind;
  if (const auto entry = cached.Entries.find(name); entry != cached.Entries.end()) {
    const TKind kind = listing.KindHint(entry->second);
    if (kind == TKind::File || (kind == TKind::Unknown && TPathUtils::RegularFileExists(path))) return path;
  }
  if (name.empty()) return path;
  return DotNetFindInListing(listing, path, folder, name, [&](Integer i) {
    const TKind kind = listing.KindHint(i);
    return kind == TKind::Directory || (kind == TKind::Unknown && TPathUtils::DirectoryExists(folder + listing.Name(i)));
  });
}

}  // namespace ZCDotNetFrameWork
