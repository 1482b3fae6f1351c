/*
 * Lists folders, matches names against wildcards, converts file times to packed dates, and deletes
 * or moves files and trees. A TDirectoryListing reads the names once and keeps the folder open, so
 * that later questions about an entry are asked relative to that handle. FindFirst joins such a
 * listing with a mask in a shared TFindState, and FindNext continues from the position stored
 * there. Deletion walks depth first through open folder handles, with one TDeleteWalk carrying the
 * options and the stop flag through all levels.
 */
#include "RTL/FindFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "RTL/AtomicFile.h"
#include "RTL/DateUtils.h"
#include "RTL/LocalTime.h"
#include "RTL/NameFold.h"

namespace Kestrix {

namespace {

// Folds unit by unit, so the length does not change and Matches can fold the name one unit at a
// time against it.
String FoldText(StringView s) {
  String r(s);
  for (auto& c : r) c = FoldNameChar(c);
  return r;
}

// Names in the order the Windows file system keeps them: letters without case first, then exactly.
bool NameLess(const String& a, const String& b) {
  const size_t n = std::min(a.size(), b.size());
  // Equal units fold alike, so folding starts where the names first differ.
  size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  for (; i < n; ++i) {
    const Char x = FoldNameChar(a[i]), y = FoldNameChar(b[i]);
    if (x != y) return x < y;
  }
  // When one name is the beginning of the other, the shorter comes first: "file" before "file1".
  if (a.size() != b.size()) return a.size() < b.size();
  // Reached for names that differ only in case. The exact comparison puts "A" before "a" and keeps
  // the order definite for names that fold alike.
  return a < b;
}

TFileTimeStamp Stamp(const struct statx_timestamp& t) { return TFileTimeStamp{t.tv_sec, t.tv_nsec}; }

bool LocalTime(Int64 seconds, struct tm& out) {
  // Shifts the time by the local offset and then splits it as if it were UTC, which yields local
  // clock fields. With an offset of 3600, second 0 becomes 01:00 on 1 January 1970.
  const time_t t = static_cast<time_t>(seconds + LocalOffset(seconds));
  return gmtime_r(&t, &out) != nullptr;
}

}  // namespace

// ---- Packed file dates --------------------------------------------------------------------------------------

Integer FileTimeToFileDate(const TFileTimeStamp& time) {
  struct tm tm {};
  if (!LocalTime(time.Seconds, tm)) return -1;
  const int year = tm.tm_year + 1900;
  // The year has seven bits, 0 to 127 counted from 1980, which gives this range. The failure value
  // -1 cannot be mistaken for a date, since all bits set would mean month 15.
  if (year < 1980 || year > 2107) return -1;
  // Year, month and day take 7, 4 and 5 bits. For 15 March 2024 this is 44 << 9 | 3 << 5 | 15 =
  // 0x586F.
  const UInt64 date = (static_cast<UInt64>(year - 1980) << 9) | (static_cast<UInt64>(tm.tm_mon + 1) << 5) |
                      static_cast<UInt64>(tm.tm_mday);
  // Hour, minute and half seconds take 5, 6 and 5 bits, so 10:20:30 becomes 0x528F. Odd seconds
  // are lost: 31 reads back as 30. The limit of 59 keeps a leap second from being stored as 30
  // units, which would read back as second 60.
  const UInt64 tod = (static_cast<UInt64>(tm.tm_hour) << 11) | (static_cast<UInt64>(tm.tm_min) << 5) |
                     static_cast<UInt64>(std::min(tm.tm_sec, 59) / 2);
  return static_cast<Integer>(static_cast<std::uint32_t>((date << 16) | tod));
}

Integer DateTimeToFileDate(TDateTime value) {
  Word y, mo, d, h, mi, s, ms;
  DecodeDateTime(value, y, mo, d, h, mi, s, ms);
  // Out of range gives 0 here, where FileTimeToFileDate gives -1. Zero has month 0 and day 0, so
  // no real date packs to it.
  if (y < 1980 || y > 2107) return 0;
  const std::uint32_t date = (static_cast<std::uint32_t>(y - 1980) << 9) | (static_cast<std::uint32_t>(mo) << 5) | d;
  const std::uint32_t tod = (static_cast<std::uint32_t>(h) << 11) | (static_cast<std::uint32_t>(mi) << 5) | (s / 2);
  return static_cast<Integer>((date << 16) | tod);
}

bool TryFileDateToDateTime(Integer fileDate, TDateTime& value) {
  const auto packed = static_cast<std::uint32_t>(fileDate);
  const Word date = static_cast<Word>(packed >> 16), tod = static_cast<Word>(packed & 0xFFFF);
  TDateTime d, t;
  // Reverses the packing: 0x586F gives 44 + 1980 = 2024, month 3 and day 15. The bit fields can
  // also hold month 15 or minute 63, so the date and the time are both checked, and value is
  // written only after both pass.
  if (!TryEncodeDate(static_cast<Word>((date >> 9) + 1980), static_cast<Word>((date >> 5) & 15),
                     static_cast<Word>(date & 31), d))
    return false;
  if (!TryEncodeTime(static_cast<Word>(tod >> 11), static_cast<Word>((tod >> 5) & 63),
                     static_cast<Word>((tod & 31) * 2), 0, t))
    return false;
  value = ComposeDateTime(d, t);
  return true;
}

TDateTime FileDateToDateTime(Integer fileDate) {
  TDateTime v;
  if (!TryFileDateToDateTime(fileDate, v)) throw EConvertError(u"Invalid argument to date encode");
  return v;
}

TDateTime TSearchRec::TimeStamp() const {
  struct tm tm {};
  // Starts from the full write time instead of the packed Time field, so odd seconds and
  // milliseconds survive. A time that cannot be expressed gives 0.
  if (!LocalTime(FindData.LastWriteTime.Seconds, tm)) return 0;
  TDateTime v;
  if (!TryEncodeDateTime(static_cast<Word>(tm.tm_year + 1900), static_cast<Word>(tm.tm_mon + 1),
                         static_cast<Word>(tm.tm_mday), static_cast<Word>(tm.tm_hour), static_cast<Word>(tm.tm_min),
                         static_cast<Word>(std::min(tm.tm_sec, 59)),
                         static_cast<Word>(FindData.LastWriteTime.NanoSeconds / 1000000), v))
    return 0;
  return v;
}

// ---- Wildcards ----------------------------------------------------------------------------------------------

TWildcardMask::TWildcardMask(StringView mask) : FMask(FoldText(mask)) {
  // Runs of stars are one star.
  FMask.erase(std::unique(FMask.begin(), FMask.end(), [](Char a, Char b) { return a == u'*' && b == u'*'; }),
              FMask.end());
  // As on Windows, "*.*" also matches names without a dot. The test comes after runs of stars are
  // merged, so "**" takes this shortcut too.
  FAll = FMask == u"*" || FMask == u"*.*";
}

bool TWildcardMask::Matches(StringView name) const {
  if (FAll) return true;
  // starMask and starName remember the latest star and the place in the name up to which it has
  // matched; SIZE_MAX means that no star has been seen.
  size_t n = 0, m = 0, starMask = SIZE_MAX, starName = 0;
  while (n < name.size()) {
    if (m < FMask.size() && FMask[m] == u'*') {
      starMask = m++;
      starName = n;
    } else if (m < FMask.size() && (FMask[m] == u'?' || FMask[m] == FoldNameChar(name[n]))) {
      ++m;
      ++n;
    } else if (starMask != SIZE_MAX) {
      // On a mismatch the latest star takes one more character and matching resumes behind it. For
      // "*ab" and "aab", the first try fails at the second "a", the star then takes the first "a",
      // and "ab" fits the rest. Earlier stars need no retry.
      m = starMask + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (m < FMask.size() && FMask[m] == u'*') ++m;
  // Only trailing stars may match nothing. Anything else left over means that the name was too
  // short, as with "ab?" and "ab".
  return m == FMask.size();
}

// Folds and prepares the mask on each call; to test many names, keep one TWildcardMask instead.
bool MatchesWildcard(StringView name, StringView mask) { return TWildcardMask(mask).Matches(name); }

// ---- Directory listing --------------------------------------------------------------------------------------

TDirectoryListing::TDirectoryListing(StringView dir, TOrder order) {
  const std::string path = dir.empty() ? std::string(1, '.') : StringToUTF8(dir);
  DIR* d = opendir(path.c_str());
  if (!d) return;
  FDir = d;
  // The descriptor belongs to the DIR stream and is closed with it, so it must not be closed on
  // its own.
  FFd = dirfd(d);
  errno = 0;
  while (dirent* e = readdir(d)) {
    const char* n = e->d_name;
    // Skips exactly "." and ".."; other names that begin with a dot are kept.
    if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
    TEntry entry;
    entry.Raw = n;
    entry.Name = UTF8ToString(entry.Raw);
    // Told keeps what readdir reported, for KindHint, while IsSymLink may later overwrite Type
    // with its own finding.
    entry.Type = entry.Told = e->d_type;
    // Links and unknown types leave Dir undecided, because a link may lead to a folder. Resolve
    // settles them on demand, which spares a system call for the other entries.
    if (e->d_type == DT_DIR)
      entry.Dir = 1;
    else if (e->d_type != DT_LNK && e->d_type != DT_UNKNOWN)
      entry.Dir = 0;
    FEntries.push_back(std::move(entry));
  }
  if (order == TOrder::ByName) SortByName();
}

void TDirectoryListing::SortByName() {
  // The order is found on indices and the entries moved once: moving an entry, two strings, at every step of
  // the sort cost more than comparing the names.
  std::vector<uint32_t> order(FEntries.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [this](uint32_t a, uint32_t b) { return NameLess(FEntries[a].Name, FEntries[b].Name); });
  std::vector<TEntry> sorted;
  sorted.reserve(FEntries.size());
  // Each index occurs once in order, so no entry is read after it has been moved away.
  for (const uint32_t i : order) sorted.push_back(std::move(FEntries[i]));
  FEntries = std::move(sorted);
}

TDirectoryListing::~TDirectoryListing() { Close(); }

// May be called repeatedly, and the destructor calls it too. The names stay usable afterwards, but
// GetSearchRec then fails and an undecided entry resolves to "not a folder".
void TDirectoryListing::Close() {
  if (FDir) closedir(static_cast<DIR*>(FDir));
  FDir = nullptr;
  FFd = -1;
}

bool TDirectoryListing::GetIdentity(UInt64& device, UInt64& inode) const {
  struct stat st {};
  // Asks the open handle rather than a path, so the answer concerns the folder that was listed
  // even if it has been renamed since. Device and inode together identify it.
  if (FFd < 0 || fstat(FFd, &st) != 0) return false;
  device = static_cast<UInt64>(st.st_dev);
  inode = static_cast<UInt64>(st.st_ino);
  return true;
}

// Answers from the directory read alone, without a system call. A link is Unknown because its
// target has not been looked at. The index is not checked.
TDirectoryListing::TKind TDirectoryListing::KindHint(Integer index) const {
  switch (FEntries[index].Told) {
    case DT_REG: return TKind::File;
    case DT_DIR: return TKind::Directory;
    case DT_LNK:
    case DT_UNKNOWN: return TKind::Unknown;
    default: return TKind::Other;
  }
}

bool TDirectoryListing::Resolve(TEntry& e) {
  if (e.Dir >= 0) return e.Dir == 1;
  struct stat st {};
  // Follows links, so a link to a folder counts as a folder. A failed look, such as a dangling
  // link, is stored as "no folder" and not tried again.
  if (FFd >= 0 && fstatat(FFd, e.Raw.c_str(), &st, 0) == 0)
    e.Dir = S_ISDIR(st.st_mode) ? 1 : 0;
  else
    e.Dir = 0;
  return e.Dir == 1;
}

bool TDirectoryListing::IsDirectory(Integer index) { return Resolve(FEntries[index]); }

bool TDirectoryListing::IsSymLink(Integer index) {
  TEntry& e = FEntries[index];
  if (e.Type == DT_UNKNOWN && FFd >= 0) {
    struct stat st {};
    // DT_REG here means merely "not a link" and stops further lookups. It does not affect
    // KindHint, which reads Told.
    e.Type = (fstatat(FFd, e.Raw.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) ? DT_LNK : DT_REG;
  }
  return e.Type == DT_LNK;
}

namespace {

// What name below dirFd leads to; a link whose target is gone is reported as the link itself (selfOnly set).
bool StatEntry(int dirFd, const char* name, struct statx& sx, bool& selfOnly) {
  const unsigned mask = STATX_BASIC_STATS | STATX_BTIME;
  selfOnly = false;
  // Flags of zero follow a link. If that fails, the second call describes the name itself without
  // following it, which still succeeds for a dangling link.
  if (statx(dirFd, name, 0, mask, &sx) == 0) return true;
  selfOnly = true;
  return statx(dirFd, name, AT_SYMLINK_NOFOLLOW, mask, &sx) == 0;
}

Int64 EntrySize(const struct statx& sx) { return S_ISDIR(sx.stx_mode) ? 0 : static_cast<Int64>(sx.stx_size); }

}  // namespace

bool TDirectoryListing::GetSearchRec(Integer index, TSearchRec& rec) {
  TEntry& e = FEntries[index];
  if (FFd < 0) return false;
  struct statx sx {};
  bool link = e.Type == DT_LNK;
  bool selfOnly = false;
  if (!StatEntry(FFd, e.Raw.c_str(), sx, selfOnly)) return false;
  // When following failed, the mode just read is that of the entry itself and decides directly.
  // Otherwise the mode is the target's and cannot show a link, so an unknown type needs a look of
  // its own.
  if (selfOnly)
    link = S_ISLNK(sx.stx_mode);
  else if (e.Type == DT_UNKNOWN)
    link = IsSymLink(index);
  const bool dir = S_ISDIR(sx.stx_mode);
  e.Dir = dir ? 1 : 0;
  Integer attr = 0;
  if (dir) attr |= faDirectory;
  // Read-only means that owner, group and others all lack the write bit: 0444 qualifies, 0644 does
  // not.
  if ((sx.stx_mode & 0222) == 0) attr |= faReadOnly;
  if (!e.Name.empty() && e.Name[0] == u'.') attr |= faHidden;
  if (link) attr |= faSymLink;
  rec.Name = e.Name;
  rec.Attr = attr;
  rec.Size = EntrySize(sx);
  rec.FindData.LastWriteTime = Stamp(sx.stx_mtime);
  rec.FindData.LastAccessTime = Stamp(sx.stx_atime);
  // Not every file system records a creation time; the returned mask tells whether it did, and the
  // modification time stands in otherwise.
  rec.FindData.CreationTime = (sx.stx_mask & STATX_BTIME) ? Stamp(sx.stx_btime) : Stamp(sx.stx_mtime);
  // statx returns the device in two parts. makedev joins them into the form of st_dev, so the
  // value can be compared with the one from GetIdentity.
  rec.FindData.Device = static_cast<UInt64>(makedev(sx.stx_dev_major, sx.stx_dev_minor));
  rec.FindData.Inode = sx.stx_ino;
  rec.Time = FileTimeToFileDate(rec.FindData.LastWriteTime);
  return true;
}

bool GetEntrySizeAndTime(StringView path, Int64& size, Integer& time) {
  struct statx sx {};
  bool selfOnly = false;
  // Links are followed as in GetSearchRec, and size and time stay untouched on failure.
  if (!StatEntry(AT_FDCWD, StringToUTF8(path).c_str(), sx, selfOnly)) return false;
  size = EntrySize(sx);
  time = FileTimeToFileDate(Stamp(sx.stx_mtime));
  return true;
}

// ---- Walking trees -------------------------------------------------------------------------------------------

bool TFolderGuard::Enter(const TDirectoryListing& listing) {
  UInt64 device = 0, inode = 0;
  // True only the first time a folder is met, so a walk that descends on true visits it once,
  // whichever links lead there. A folder whose identity cannot be read also gives false.
  return listing.GetIdentity(device, inode) && FEntered.insert({device, inode}).second;
}

TFolderOnPath::TFolderOnPath(TFolderGuard& path, const TDirectoryListing& listing) : FPath(path) {
  if (!listing.GetIdentity(FId.first, FId.second)) return;
  // The set holds only the folders between the root and the current one. Meeting one of them again
  // is a loop, whereas reaching the same folder through two separate branches is not.
  FEntered = FPath.FEntered.insert(FId).second;
  FLoop = !FEntered;
}

TFolderOnPath::~TFolderOnPath() {
  // Only the object that inserted the identity removes it; otherwise leaving a loop would drop the
  // entry of the ancestor that is still being walked.
  if (FEntered) FPath.FEntered.erase(FId);
}

namespace {

// Drops trailing slashes but keeps a lone "/", so "/a/b//" becomes "/a/b". With a slash at the end
// the last name would be empty, and lstat would follow a link instead of describing it.
std::string NativePath(StringView path) {
  std::string p = StringToUTF8(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

struct TDeleteWalk {
  const TDeleteTreeOptions* Options = nullptr;  // nil: remove everything, go on past failures
  bool Stopped = false;
};

// Asks the visitor; a stop ends the whole walk with the answer.
int AskVisitor(TDeleteWalk& walk, TDeleteStep step, const std::string& path, unsigned mode, int error, int attempt) {
  const TDeleteTreeEntry entry{step, path, mode, error, attempt};
  // Leaves Stopped to the callers, because a nonzero answer does not mean a stop everywhere:
  // RemoveAt takes EAGAIN as a request to retry.
  const int answer = walk.Options->Visit(entry);
  return answer;
}

// Removes what the open folder parent holds under name; a failed removal goes to the visitor, which may ask
// for another try (EAGAIN), pass over it (0) or stop the walk (an error number).
int RemoveAt(TDeleteWalk& walk, int parent, const char* name, const std::string& path, bool folder, unsigned mode) {
  for (int attempt = 1;; ++attempt) {
    if (unlinkat(parent, name, folder ? AT_REMOVEDIR : 0) == 0) return 0;
    const int e = errno;
    if (!walk.Options || !walk.Options->Visit) return e;
    if (e == ENOENT) return 0;  // gone meanwhile: what was wanted
    const int answer =
        AskVisitor(walk, folder ? TDeleteStep::FolderNotRemoved : TDeleteStep::FileNotRemoved, path, mode, e, attempt);
    if (answer == EAGAIN) continue;
    if (answer != 0) walk.Stopped = true;
    // An answer of 0 lets the walk go on but still returns the error, so the final result shows
    // that something was left behind.
    return answer != 0 ? answer : e;
  }
}

// Removes name below the open folder parent, descending only into real folders opened without following.
int DeleteTreeAt(TDeleteWalk& walk, int parent, const char* name, const std::string& path, bool keep) {
  const bool visit = walk.Options && walk.Options->Visit;
  struct stat st {};
  if (fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  // The folder to be emptied must be a real folder. A file or a link under that name is refused
  // and stays in place.
  if (!S_ISDIR(st.st_mode) && keep) return ENOTDIR;
  if (!S_ISDIR(st.st_mode)) {
    if (visit) {
      if (const int answer = AskVisitor(walk, TDeleteStep::File, path, st.st_mode, 0, 0)) {
        walk.Stopped = true;
        return answer;
      }
    }
    return RemoveAt(walk, parent, name, path, false, st.st_mode);
  }
  // The entry may have changed since fstatat, so the open itself refuses links and anything that
  // is not a folder.
  const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // Replaced by a link (or a file) since the look: remove that instead of following it.
    const int e = errno;
    if (keep) return e == ELOOP ? ENOTDIR : e;  // a folder to empty that is a link is not emptied through it
    if (e == ELOOP || e == ENOTDIR) return unlinkat(parent, name, 0) == 0 ? 0 : errno;
    return e;
  }
  // Removing entries needs write permission on the folder that holds them. A mode of 0555 becomes
  // 0755, set through the open handle so that it applies to the folder just opened.
  if (walk.Options && walk.Options->MakeWritable && (st.st_mode & S_IWUSR) == 0)
    fchmod(fd, (st.st_mode & 07777) | S_IWUSR);
  if (visit && !keep) {
    if (const int answer = AskVisitor(walk, TDeleteStep::EnterFolder, path, st.st_mode, 0, 0)) {
      close(fd);
      walk.Stopped = true;
      return answer;
    }
  }
  // On success the stream takes over fd and closedir closes it; on failure fd is still ours to
  // close.
  DIR* d = fdopendir(fd);
  if (!d) {
    const int e = errno;
    close(fd);
    return e;
  }
  // The names are collected before anything is removed, because deleting entries while readdir is
  // running may change what it returns.
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    const char* n = e->d_name;
    if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
    names.emplace_back(n);
  }
  // In name order, so what a visitor is told does not depend on the file system's order.
  if (visit) std::sort(names.begin(), names.end());
  int first = 0;
  const std::string prefix = path == "/" ? path : path + "/";
  for (const std::string& n : names) {
    // Each child is removed relative to this open folder; the joined path serves only for the
    // visitor. Passing false means that just the top folder can be kept.
    const int e = DeleteTreeAt(walk, dirfd(d), n.c_str(), prefix + n, false);
    if (e && !first) first = e;
    if (walk.Stopped) break;
  }
  closedir(d);
  if (keep || walk.Stopped) return first;
  if (visit) {
    if (const int answer = AskVisitor(walk, TDeleteStep::RemoveFolder, path, st.st_mode, 0, 0)) {
      walk.Stopped = true;
      return answer;
    }
  }
  const int e = RemoveAt(walk, parent, name, path, true, st.st_mode);
  // The folder is tried even after a child has failed. The child's error is returned first, since
  // it is the cause and "not empty" merely its consequence.
  return first ? first : e;
}

int DeleteTreeWith(StringView path, TDeleteWalk& walk, bool keep) {
  const std::string p = NativePath(path);
  if (p.empty()) return ENOENT;
  const size_t cut = p.find_last_of('/');
  // Splits into parent and last name: "a/b" gives "a" and "b", "/x" gives "/" and "x", and "x"
  // gives "." and "x".
  const std::string dir = cut == std::string::npos ? std::string(".") : cut == 0 ? std::string("/") : p.substr(0, cut);
  const std::string name = cut == std::string::npos ? p : p.substr(cut + 1);
  if (keep && p == "/") return EPERM;
  // The root without KeepTop ends here with an empty name, and "." and ".." are refused because
  // they do not name an entry of the opened parent.
  if (name.empty() || name == "." || name == "..") return EINVAL;
  const int parent = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return errno;
  const int rc = DeleteTreeAt(walk, parent, name.c_str(), p, keep);
  close(parent);
  return rc;
}

}  // namespace

Integer DeleteEntry(StringView path) {
  const std::string p = NativePath(path);
  struct stat st {};
  // lstat does not follow links, so a link to a folder is unlinked itself. A real folder goes to
  // rmdir, which removes it only when it is empty.
  if (lstat(p.c_str(), &st) != 0) return errno;
  const int rc = S_ISDIR(st.st_mode) ? rmdir(p.c_str()) : unlink(p.c_str());
  return rc == 0 ? 0 : errno;
}

Integer DeleteTree(StringView path) {
  TDeleteWalk walk;
  return DeleteTreeWith(path, walk, false);
}

Integer DeleteTree(StringView path, const TDeleteTreeOptions& options) {
  TDeleteWalk walk;
  walk.Options = &options;
  return DeleteTreeWith(path, walk, options.KeepTop);
}

Integer MoveEntry(StringView from, StringView to) {
  // rename replaces an existing target file and fails with EXDEV between file systems; nothing is
  // copied in that case.
  return rename(NativePath(from).c_str(), NativePath(to).c_str()) == 0 ? 0 : errno;
}

Integer MoveEntryNoReplace(StringView from, StringView to) {
  return RenameNoReplace(NativePath(from).c_str(), NativePath(to).c_str());
}

// ---- FindFirst / FindNext -----------------------------------------------------------------------------------

struct TFindState {
  explicit TFindState(StringView dir) : Listing(dir) {}
  TDirectoryListing Listing;
  TWildcardMask Mask;
  // The position lives in the shared state, so copies of a TSearchRec advance together.
  Integer Next = 0;
};

namespace {
constexpr Integer faSpecial = faHidden | faSysFile | faVolumeID | faDirectory;
constexpr Integer cNoMoreFiles = 18;

bool FindMatching(TSearchRec& rec) {
  TFindState& s = *rec.FindHandle;
  while (s.Next < s.Listing.Count()) {
    // Advances before the checks, so an entry that is passed over is not looked at again by the
    // next call.
    const Integer i = s.Next++;
    if (!s.Mask.Matches(s.Listing.Name(i))) continue;
    // Collected separately, so that rec keeps its handle and ExcludeAttr, and its last result
    // stays in place when no further match is found.
    TSearchRec found;
    // An entry that has vanished since the folder was read is passed over, not reported as an
    // error.
    if (!s.Listing.GetSearchRec(i, found)) continue;
    if ((found.Attr & rec.ExcludeAttr) != 0) continue;
    rec.Time = found.Time;
    rec.Size = found.Size;
    rec.Attr = found.Attr;
    rec.Name = std::move(found.Name);
    rec.FindData = found.FindData;
    return true;
  }
  return false;
}
}  // namespace

Integer FindFirst(StringView path, Integer attr, TSearchRec& rec) {
  const size_t cut = path.find_last_of(u"/\\");
  const StringView dir = cut == StringView::npos ? StringView() : path.substr(0, cut + 1);
  const StringView mask = cut == StringView::npos ? path : path.substr(cut + 1);
  // Holds the special attributes the caller did not ask for, and an entry with one of them is
  // skipped. With attr = faDirectory, hidden entries are left out while plain files are still
  // found.
  rec.ExcludeAttr = ~attr & faSpecial;
  rec.FindHandle = std::make_shared<TFindState>(dir.empty() ? StringView(u".") : dir);
  if (!rec.FindHandle->Listing.Ok()) {
    rec.FindHandle.reset();
    return 3;
  }
  rec.FindHandle->Mask = TWildcardMask(mask);
  if (FindMatching(rec)) return 0;
  // Without a match the handle is dropped at once, so the folder does not stay open and FindNext
  // reports the end.
  rec.FindHandle.reset();
  return 2;
}

Integer FindNext(TSearchRec& rec) {
  if (!rec.FindHandle) return cNoMoreFiles;
  // Reaching the end does not release the listing; it stays open until FindClose or until the last
  // record sharing it goes away.
  return FindMatching(rec) ? 0 : cNoMoreFiles;
}

void FindClose(TSearchRec& rec) { rec.FindHandle.reset(); }

}  // namespace Kestrix
