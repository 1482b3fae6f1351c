// Where a tool of the framework table, or a file a project names, really is on this machine.
#pragma once

#include <memory>
#include <unordered_map>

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
  Kestrix::String Resolve(const Kestrix::String& path);

 private:
  struct TFolder {
    std::unique_ptr<Kestrix::TDirectoryListing> Listing;  // nil: unreadable
    std::unordered_map<Kestrix::String, Kestrix::Integer> Entries;  // each name's index in the listing
  };
  std::unordered_map<Kestrix::String, TFolder> FFolders;
};

}  // namespace ZCDotNetFrameWork
