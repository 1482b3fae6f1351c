#include "ZCDotNetToolResolver.h"

#include <functional>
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

void TDotNetFolderCache::TFolder::Index() {
  const size_t count = static_cast<size_t>(Listing->Count());
  size_t size = 16;
  while (size < 2 * count) size *= 2;
  Slots.assign(size, 0);
  const std::hash<StringView> hash;
  for (size_t i = 0; i < count; ++i) {
    size_t slot = hash(Listing->Name(static_cast<Integer>(i))) & (size - 1);
    while (Slots[slot] != 0) slot = (slot + 1) & (size - 1);
    Slots[slot] = static_cast<Integer>(i + 1);
  }
}

Integer TDotNetFolderCache::TFolder::Find(StringView name) const {
  const size_t mask = Slots.size() - 1;
  for (size_t slot = std::hash<StringView>()(name) & mask; Slots[slot] != 0; slot = (slot + 1) & mask)
    if (Listing->Name(Slots[slot] - 1) == name) return Slots[slot] - 1;
  return -1;
}

String TDotNetFolderCache::Resolve(String path) {
  // Only a plain "folder/name" is split here; a '\\' or ':' (which the path helpers also cut at) or a bare name
  // takes the file system's own way.
  size_t slash = String::npos;
  for (size_t i = 0; i < path.size(); ++i) {
    const Char c = path[i];
    if (c == u'/')
      slash = i;
    else if (c == u'\\' || c == u':')
      return ResolveDotNetTool(path);
  }
  if (slash == String::npos) return ResolveDotNetTool(path);
  const StringView folderPart = StringView(path).substr(0, slash + 1), name = StringView(path).substr(slash + 1);
  if (!FLast || *FLastFolder != folderPart) {
    auto [it, added] = FFolders.try_emplace(String(folderPart));
    FLastFolder = &it->first;
    FLast = &it->second;
    if (added) {
      // Read once and closed at once: a reading of many folders holds no descriptors open. What the read told
      // of each entry's kind is kept; a link (or an untold kind) is looked up by its path where it matters.
      auto listing = std::make_unique<TDirectoryListing>(folderPart, TDirectoryListing::TOrder::AsRead);
      if (listing->Ok()) {
        listing->Close();
        FLast->Listing = std::move(listing);
        FLast->Index();
      }
    }
  }
  TFolder& cached = *FLast;
  if (!cached.Listing) return ResolveDotNetTool(path);
  using TKind = TDirectoryListing::TKind;
  if (const Integer entry = cached.Find(name); entry >= 0) {
    const TKind kind = cached.Listing->KindHint(entry);
    if (kind == TKind::File || (kind == TKind::Unknown && TPathUtils::RegularFileExists(path))) return path;
  }
  if (name.empty()) return path;
  // The same name in another case is the first of the listing in name order, as ResolveDotNetTool finds it.
  if (!cached.Sorted) {
    cached.Listing->SortByName();
    cached.Index();
    cached.Sorted = true;
  }
  const TDirectoryListing& listing = *cached.Listing;
  const String folder(folderPart);
  return DotNetFindInListing(listing, path, folder, String(name), [&](Integer i) {
    const TKind kind = listing.KindHint(i);
    return kind == TKind::Directory || (kind == TKind::Unknown && TPathUtils::DirectoryExists(folder + listing.Name(i)));
  });
}

}  // namespace ZCDotNetFrameWork
