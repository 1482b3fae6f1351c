// The directory search of the class library: search records with the Windows file attributes as they map to
// this platform (read-only = no write permission bit, hidden = a name beginning with ".", system and archive
// never set), the wildcard rules of the Windows search, packed local file dates, and a directory read once
// for walkers that look at its entries more than once. Entries come sorted by name, so results do not depend
// on the file system's order.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <set>
#include <utility>
#include <vector>

#include "RTL/SysUtils.h"

namespace Kestrix {

constexpr Integer faReadOnly = 0x00000001;
constexpr Integer faHidden = 0x00000002;
constexpr Integer faSysFile = 0x00000004;
constexpr Integer faVolumeID = 0x00000008;
constexpr Integer faDirectory = 0x00000010;
constexpr Integer faArchive = 0x00000020;
constexpr Integer faNormal = 0x00000080;
constexpr Integer faSymLink = 0x00000400;
constexpr Integer faAnyFile = 0x000001FF;

// A point in time as the file system keeps it: seconds and nanoseconds since 1970-01-01 UTC.
struct TFileTimeStamp {
  Int64 Seconds = 0;
  Int64 NanoSeconds = 0;
};

struct TFindData {
  TFileTimeStamp CreationTime;  // the birth time where the file system keeps one, else the last-write time
  TFileTimeStamp LastAccessTime;
  TFileTimeStamp LastWriteTime;
  UInt64 Device = 0;  // with Inode: the identity of what the entry leads to
  UInt64 Inode = 0;
};

struct TFindState;

struct TSearchRec {
  Integer Time = 0;  // last-write time as a packed local file date (see FileTimeToFileDate)
  Int64 Size = 0;
  Integer Attr = 0;
  String Name;
  Integer ExcludeAttr = 0;
  TFindData FindData;
  std::shared_ptr<TFindState> FindHandle;

  TDateTime TimeStamp() const;  // the last-write time as a local date-time
};

// Packed local file dates: the date in the high word ((year - 1980) << 9 | month << 5 | day), the time in the
// low word (hour << 11 | minute << 5 | seconds / 2). A file time outside 1980-2107 cannot be packed: -1;
// DateTimeToFileDate gives 0 for such a date-time.
Integer FileTimeToFileDate(const TFileTimeStamp& time);
KX_API Integer DateTimeToFileDate(TDateTime value);
// False for a value that is no valid packed date.
KX_API bool TryFileDateToDateTime(Integer fileDate, TDateTime& value);
// EConvertError for a value that is no valid packed date.
TDateTime FileDateToDateTime(Integer fileDate);

// A wildcard of the Windows search: `*` any run of characters, `?` one character, letters compared without
// case, and "*.*" matching every name.
class KX_API TWildcardMask {
 public:
  TWildcardMask() = default;
  explicit TWildcardMask(StringView mask);
  bool Matches(StringView name) const;
  bool MatchesAll() const { return FAll; }

 private:
  String FMask;  // folded
  bool FAll = false;
};

bool MatchesWildcard(StringView name, StringView mask);

// The entries of one directory, read once and sorted by name ("." and ".." left out). The directory stays
// open until Close or destruction, so the entries can be examined without looking their paths up again.
class KX_API TDirectoryListing {
 public:
  // AsRead keeps the file system's order, for a caller that looks names up rather than walks them: the sort
  // is the dearest part of reading a large folder, and SortByName does it later where it is needed.
  enum class TOrder { ByName, AsRead };
  // Reads dir (a trailing delimiter is allowed); Ok() is false when it cannot be opened or read.
  explicit TDirectoryListing(StringView dir, TOrder order = TOrder::ByName);
  ~TDirectoryListing();
  TDirectoryListing(const TDirectoryListing&) = delete;
  TDirectoryListing& operator=(const TDirectoryListing&) = delete;

  bool Ok() const { return FFd >= 0; }
  Integer Count() const { return static_cast<Integer>(FEntries.size()); }
  const String& Name(Integer index) const { return FEntries[index].Name; }
  bool IsHidden(Integer index) const { return !FEntries[index].Name.empty() && FEntries[index].Name[0] == u'.'; }
  // Whether the entry leads to a directory (a link to a directory does): what a listing walks into.
  bool IsDirectory(Integer index);
  bool IsSymLink(Integer index);
  // A directory that is not a link: what deleting, purging and moving walk into.
  bool IsPlainDirectory(Integer index) { return IsDirectory(index) && !IsSymLink(index); }
  // The entry's attributes, size and times (of what a link leads to; of the link itself when that is
  // gone). False when the entry has vanished meanwhile.
  bool GetSearchRec(Integer index, TSearchRec& rec);
  // The device and inode of the directory itself; false once closed.
  bool GetIdentity(UInt64& device, UInt64& inode) const;
  // What the directory's read told of the entry, nothing looked up: a plain file, a directory, some other
  // kind, or Unknown (a link, or a file system that tells no kinds). It stays known after Close.
  enum class TKind { File, Directory, Other, Unknown };
  TKind KindHint(Integer index) const;
  // Puts the entries in the order ByName reads them; an index taken before names another entry after.
  void SortByName();
  void Close();

 private:
  struct TEntry {
    String Name;
    std::string Raw;      // the name as the file system holds it
    unsigned char Type;   // the directory's type hint
    unsigned char Told;   // that hint as the read gave it, which IsSymLink does not refine
    signed char Dir = -1; // resolved: -1 not yet, 0 no, 1 yes
  };
  bool Resolve(TEntry& e);
  void* FDir = nullptr;  // the open directory stream
  int FFd = -1;
  std::vector<TEntry> FEntries;
};

// The size and packed last-write time that GetSearchRec gives for the entry at path, for callers that list
// names first and look at sizes later. False when nothing is there any more.
KX_API bool GetEntrySizeAndTime(StringView path, Int64& size, Integer& time);

// ---- Walking trees -------------------------------------------------------------------------------------------
//
// One rule for the whole engine. Listing (file sets, copying, searching) enters a folder reached through a
// symbolic link like any other folder, but every folder only once: a TFolderGuard remembers the device and
// inode of each folder entered, so a link back up the tree or a second way to the same folder is not walked
// again. A walk that reproduces the tree (a disc image) keeps only the folders of its current path in the
// guard (TFolderOnPath): a second way to a folder is walked again, a link back up the tree is not. Deleting,
// purging and moving never follow a link: they act on the link itself (DeleteEntry, DeleteTree, MoveEntry;
// walkers of their own descend only into IsPlainDirectory entries).

class KX_API TFolderGuard {
 public:
  // True the first time the listing's folder is entered; false when it was entered before or is closed.
  bool Enter(const TDirectoryListing& listing);
  // The same for a folder by its path ("" the current folder); false also when it cannot be read.
  bool Enter(StringView folder) { return Enter(TDirectoryListing(folder)); }
  void Clear() { FEntered.clear(); }

 private:
  friend class TFolderOnPath;
  std::set<std::pair<UInt64, UInt64>> FEntered;
};

// The listing's folder is in the guard while this lives, and leaves it with the walk of the folder.
class KX_API TFolderOnPath {
 public:
  TFolderOnPath(TFolderGuard& path, const TDirectoryListing& listing);
  ~TFolderOnPath();
  TFolderOnPath(const TFolderOnPath&) = delete;
  TFolderOnPath& operator=(const TFolderOnPath&) = delete;

  bool Entered() const { return FEntered; }
  // The folder is on the path already: the way to it is a link that closes a loop.
  bool ClosesLoop() const { return FLoop; }

 private:
  TFolderGuard& FPath;
  std::pair<UInt64, UInt64> FId;
  bool FEntered = false;
  bool FLoop = false;
};

// Removes what path names without following a link at its end: a file or a link (never its target) is
// unlinked, a folder must be empty. 0 or the error number.
KX_API Integer DeleteEntry(StringView path);
// Removes what path names and, for a folder that is not a link, everything below it. Links are removed as
// links, never followed, also when a folder is replaced by a link during the removal. Goes on past entries
// that cannot be removed; 0 or the first error number.
KX_API Integer DeleteTree(StringView path);
// What a tree removal with a visitor is about to do, or could not do, below the top folder.
enum class TDeleteStep { File, EnterFolder, RemoveFolder, FileNotRemoved, FolderNotRemoved };
struct TDeleteTreeEntry {
  TDeleteStep Step;
  const std::string& Path;  // as the file system names it
  unsigned Mode;            // of the entry itself, never of a link's target
  int Error;                // for the NotRemoved steps: why
  int Attempt;              // for the NotRemoved steps: 1 for the first failure
};
struct TDeleteTreeOptions {
  bool KeepTop = false;       // empty the folder and leave it
  bool MakeWritable = false;  // a folder being emptied gets its owner's write bit first
  // Asked at each step: 0 goes on, an error number stops the whole removal with it. For a NotRemoved step 0
  // passes over the entry and EAGAIN tries it again. An entry that vanished meanwhile is no failure.
  std::function<Integer(const TDeleteTreeEntry&)> Visit;
};
// DeleteTree steered by options; a KeepTop on "/" is refused (EPERM).
KX_API Integer DeleteTree(StringView path, const TDeleteTreeOptions& options);
// Renames from to to; a link moves as the link. Across file systems the error is EXDEV: a caller that copies
// instead lists the source by the listing rule and removes it with DeleteTree. 0 or the error number.
KX_API Integer MoveEntry(StringView from, StringView to);
// The same without ever replacing what is at to (EEXIST). Where the file system refuses the no-replace
// rename, a file is linked under the new name and unlinked under the old one; a folder fails (EINVAL).
KX_API Integer MoveEntryNoReplace(StringView from, StringView to);

// Delphi's search: path is a directory, a delimiter and a wildcard ("dir/*.txt"); an entry is returned unless
// it has one of the attributes faHidden, faSysFile, faVolumeID, faDirectory that attr does not admit.
// 0 when an entry was found, else an error code (2 when there is none).
KX_API Integer FindFirst(StringView path, Integer attr, TSearchRec& rec);
KX_API Integer FindNext(TSearchRec& rec);
KX_API void FindClose(TSearchRec& rec);

}  // namespace Kestrix
