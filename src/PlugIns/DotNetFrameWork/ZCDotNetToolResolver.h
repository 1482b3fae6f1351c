// Where a tool of the framework table, or a file a project names, really is on this machine.
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "RTL/System.h"

namespace Kestrix {
class TDirectoryListing;
}

namespace ZCDotNetFrameWork {

// The path itself when the file is there; else the same name in another case in its folder; else the name
// Mono gives that tool, in the same folder. The path unchanged when none exists, so that its absence is
// reported under the name asked for.
Kestrix::String ResolveDotNetTool(const Kestrix::String& path);

// ResolveDotNetTool for the thousands of files of one project reading: each folder is listed once, at its
// first path, and every later name of that folder is looked up in the listing instead of the file system.
// A file made in a folder after its listing is not seen, so one object serves one reading of sources.
class TDotNetFolderCache {
 public:
  TDotNetFolderCache();
  ~TDotNetFolderCache();
  // It points into its own table of folders.
  TDotNetFolderCache(const TDotNetFolderCache&) = delete;
  TDotNetFolderCache& operator=(const TDotNetFolderCache&) = delete;
  Kestrix::String Resolve(Kestrix::String path);

 private:
  struct TFolder {
    std::unique_ptr<Kestrix::TDirectoryListing> Listing;  // nil: unreadable
    // Each name's index in the listing plus one, 0 an empty slot, at its hash: a table over the listing's own
    // names, so that indexing a folder copies none of them. Its size is a power of two.
    std::vector<Kestrix::Integer> Slots;
    bool Sorted = false;  // the listing is in name order, which only a name in another case needs
    void Index();
    Kestrix::Integer Find(Kestrix::StringView name) const;  // -1 when the name is not listed
  };
  std::unordered_map<Kestrix::String, TFolder> FFolders;
  // The folder of the path before: a project's sources mostly share one.
  const Kestrix::String* FLastFolder = nullptr;
  TFolder* FLast = nullptr;
};

}  // namespace ZCDotNetFrameWork
