/*
 * Joins, shortens, expands and splits paths as text, and finds the temporary, program and user
 * folders of the running system. Both '/' and '\' are read as delimiters in most tests, while
 * paths put together here are joined with '/'. Resolving works on a stack of parts that are views
 * into the source string: "." is skipped and ".." takes the last part off, down to a fixed root.
 * ExpandRelativePath puts a base folder in front of a relative name and hands the result to
 * FullPathOf unless it is already in full form. The folder getters read environment variables
 * first and fall back to fixed places, and their public wrappers put the folder's description in
 * front of an error.
 */
#include "Core/Utils/Kestrix.Core.Utils.Path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "Core/Utils/Kestrix.Core.Utils.MiniReg.h"
#include "RTL/Environment.h"
#include "RTL/LazyLibrary.h"
#include "RTL/SysUtils.h"

namespace Kestrix {

namespace {

constexpr Char kDelim = u'/';

bool IsDelim(Char c) { return c == u'/' || c == u'\\'; }

// The two may be mixed, so "/\server" counts as a UNC start as well.
bool StartsWithTwoDelims(StringView s) { return s.size() >= 2 && IsDelim(s[0]) && IsDelim(s[1]); }

// No delimiter is needed after the colon: "C:" and "C:x" both have a drive.
bool HasDrive(StringView s) {
  return s.size() >= 2 && s[1] == u':' && ((s[0] >= u'a' && s[0] <= u'z') || (s[0] >= u'A' && s[0] <= u'Z'));
}

// Prefix test where '/' and '\' count as the same character.
bool StartsWithPath(StringView s, StringView prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (s[i] == prefix[i]) continue;
    if (IsDelim(s[i]) && IsDelim(prefix[i])) continue;
    return false;
  }
  return true;
}

String ToNative(StringView s) {
  String r(s);
  for (auto& c : r)
    if (c == u'\\') c = kDelim;
  return r;
}

// The non-empty parts between delimiters, as views of s: splitting allocates nothing but the list.
std::vector<StringView> Components(StringView s) {
  std::vector<StringView> parts;
  size_t start = 0;
  for (size_t i = 0; i <= s.size(); ++i) {
    // The loop runs one step past the end so that the last part is closed too; empty parts are
    // dropped, so "a//b/" gives "a" and "b". The views are valid only while the text behind s
    // lives.
    if (i == s.size() || IsDelim(s[i])) {
      if (i > start) parts.emplace_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// An unset variable and an empty one look the same to callers, so both lead to their fallback.
String GetEnv(const char* name) {
  std::string v;
  return TProcessEnvironment::TryGetUTF8(name, v) ? FromUTF8(v) : String();
}

// One character is left, so the root "/" survives.
String ExcludeTrailingDelim(String s) {
  while (s.size() > 1 && IsDelim(s.back())) s.pop_back();
  return s;
}

// An empty string becomes "/", the root; the public IncludeTrailingDelimiter returns early to keep
// empty as empty.
String IncludeTrailingDelim(String s) {
  if (s.empty() || !IsDelim(s.back())) s += kDelim;
  return s;
}

String HomeFolder() {
  String home = GetEnv("HOME");
  if (home.empty()) throw Exception(u"Specified folder does not exist");
  return ExcludeTrailingDelim(std::move(home));
}

String CurrentFolder() {
  std::string buf(4096, '\0');
  while (!getcwd(buf.data(), buf.size())) {
    // ERANGE means the buffer is too small and is answered by doubling it; any other failure, such
    // as a current folder that was deleted, gives the root.
    if (errno != ERANGE) return u"/";
    buf.resize(buf.size() * 2);
  }
  // Read through c_str() so that the text ends at the NUL and the unused rest of the buffer is
  // left out.
  return FromUTF8(buf.c_str());
}

// Lexical full-path form of an absolute path: "." and ".." resolved below the root, which is "/", a drive
// ("C:") or a UNC server and share.
// Whether path is rooted at a single '/' and holds no '\', no empty, "." or ".." part: its full form already.
bool IsPlainFullPath(StringView path) {
  if (path.empty() || path[0] != u'/') return false;
  size_t start = 1;
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != u'/') {
      if (path[i] == u'\\') return false;
      continue;
    }
    const StringView part = path.substr(start, i - start);
    // An empty part is a doubled delimiter, except the one a trailing delimiter leaves at the end.
    if ((part.empty() && i < path.size()) || part == u"." || part == u"..") return false;
    start = i + 1;
  }
  return true;
}

// Works on the text alone: nothing needs to exist and symbolic links are not followed. "C:\a\..\b"
// gives "C:/b", and "//srv/share/../x" gives "//srv/share/x", because ".." cannot remove the
// server or the share.
String FullPathOf(StringView path) {
  // Readers expand thousands of names that need no resolving.
  if (IsPlainFullPath(path)) return String(path);
  String prefix;
  size_t rootCount = 0;
  StringView rest = path;
  std::vector<StringView> parts;
  if (StartsWithTwoDelims(path)) {
    prefix = u"//";
    parts = Components(path);
    // Server and share are the root of a UNC path; with only a server given, that one part is the
    // root.
    rootCount = parts.size() < 2 ? parts.size() : 2;
  } else {
    if (HasDrive(path)) {
      prefix = String(path.substr(0, 2)) + kDelim;
      rest = path.substr(2);
    } else {
      prefix = u"/";
    }
    parts = Components(rest);
  }
  // The root parts go in unexamined, and the stack never shrinks below them.
  std::vector<StringView> stack(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(rootCount));
  for (size_t i = rootCount; i < parts.size(); ++i) {
    const StringView p = parts[i];
    if (p == u".") continue;
    if (p == u"..") {
      if (stack.size() > rootCount) stack.pop_back();
      continue;
    }
    stack.push_back(p);
  }
  String r = prefix;
  r.reserve(path.size() + prefix.size() + 1);
  for (size_t i = 0; i < stack.size(); ++i) {
    if (i) r += kDelim;
    r += stack[i];
  }
  // A trailing delimiter in the input is kept, but not doubled when the result is just the root.
  if (!path.empty() && IsDelim(path.back()) && !IsDelim(r.back())) r += kDelim;
  return r;
}

// Wider than IsPathRooted: a single leading '\' and a drive without a delimiter are absolute here.
bool IsAbsolute(StringView s) { return (!s.empty() && IsDelim(s[0])) || HasDrive(s); }

// Creates (when missing) and checks a folder that only this user may enter.
String EnsurePrivateFolder(const String& folder) {
  const std::string p = ToUTF8(folder);
  // An existing name is accepted at first; the checks below decide whether it will do. Parent
  // folders are not created.
  if (mkdir(p.c_str(), 0700) != 0 && errno != EEXIST)
    throw EInOutError(u"Unable to create private folder " + folder + u" : " + SysErrorMessage(errno));
  struct stat st{};
  // lstat looks at the name itself, so a symbolic link is refused even when it leads to a folder.
  // The owner must be the effective user, the one a new folder would belong to.
  if (lstat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
    throw EInOutError(u"Private folder " + folder + u" is not a folder owned by this user");
  // Any permission bit for group or others, such as the 055 in 0755, makes the mode go back to
  // 0700.
  if ((st.st_mode & 077) != 0 && chmod(p.c_str(), 0700) != 0)
    throw EInOutError(u"Unable to protect private folder " + folder);
  return folder;
}

}  // namespace

String TPathUtils::CompressRelativePath(StringView Path) { return CompressRelativePath(StringView(), Path); }

// Resolves "." and ".." but must not leave the base: when the result would lie outside it, the
// joined path comes back unresolved, with '/' as its delimiter. With base "/a/b", "x/../y" gives
// "/a/b/y" and "../../c" gives "/a/b/../../c". An empty Path stays empty.
String TPathUtils::CompressRelativePath(StringView BasePath, StringView Path) {
  if (Path.empty()) return String(Path);
  String joined;
  bool unc = false;
  // Fewest parts that must be left after resolving. Without a base it is one, so "." comes back as
  // it is.
  size_t baseCount = 1;
  if (!BasePath.empty()) {
    if (StartsWithTwoDelims(BasePath)) {
      // The two delimiters in front are taken off and put back at the end, so that they are not
      // mistaken for a root part.
      const StringView base = BasePath.substr(2);
      joined = String(base) + (IsDelim(Path[0]) ? String() : String(1, kDelim)) + String(Path);
      unc = true;
    } else if (IsPathRooted(Path)) {
      // A rooted path outside the base has nothing to do with it and is returned unchanged.
      if (!StartsWithPath(Path, BasePath)) return String(Path);
      joined = Path;
    } else {
      joined = IncludeTrailingDelim(String(BasePath)) + String(Path);
    }
    // A leading delimiter is the root here: it counts as the base's first component, as a drive would.
    baseCount = Components(BasePath).size() + ((IsDelim(BasePath[0]) && !unc) ? 1 : 0);
  } else {
    joined = Path;
  }
  if (StartsWithTwoDelims(joined)) {
    joined.erase(0, 2);
    unc = true;
  }
  const bool rooted = !unc && !joined.empty() && IsDelim(joined[0]);
  const String formed = ToNative((unc ? u"//" : u"") + joined);

  // The parts are views into joined, which must not change from here on.
  std::vector<StringView> stack;
  if (rooted) stack.emplace_back();  // the root, never removed
  for (const StringView part : Components(joined)) {
    if (part == u".") continue;
    if (part == u"..") {
      if (stack.size() > 1) stack.pop_back();
      continue;
    }
    stack.push_back(part);
  }
  // ".." has climbed above the base.
  if (stack.size() < baseCount) return formed;

  String result;
  for (size_t i = 0; i < stack.size(); ++i) {
    // The empty root part in front makes the text start with '/': for "/a/../b" the stack holds ""
    // and "b", which join to "/b".
    if (i) result += kDelim;
    result += stack[i];
  }
  // The root alone joins to an empty string, so it is written out.
  if (rooted && stack.size() == 1) result = u"/";
  if (IsDelim(joined.back()) && (result.empty() || !IsDelim(result.back()))) result += kDelim;
  // A bare drive gets its delimiter: "C:" becomes "C:/".
  if (!result.empty() && result.back() == u':') result += kDelim;
  if (unc) result = u"//" + result;
  // The count alone is not enough: with base "/a/b", "../c" resolves to "/a/c", which has as many
  // parts as the base but lies beside it.
  if (!BasePath.empty() && !StartsWithPath(result, BasePath)) return formed;
  return result;
}

String TPathUtils::ExpandRelativePath(StringView FileName, StringView RelativeTo, bool /*AllowUNC*/) {
  // No mapped network drives here, so there is no UNC form to give.
  String base;
  // The base found is thrown away here; a caller with many paths uses the other overload and keeps
  // it.
  return ExpandRelativePath(FileName, RelativeTo, base);
}

// BaseFolder is both input and output. While it is empty it is worked out from RelativeTo and
// filled in; once set it is used as it is and RelativeTo is no longer looked at, so it must be
// cleared before another RelativeTo is used.
String TPathUtils::ExpandRelativePath(StringView FileName, StringView RelativeTo, String& BaseFolder) {
  if (FileName.empty()) return String();
  if (IsAbsolute(FileName)) return FullPathOf(FileName);
  // The current folder is asked for only where it is needed: readers expand thousands of paths against one
  // absolute folder.
  if (BaseFolder.empty() && !RelativeTo.empty()) {
    String candidate = IsAbsolute(RelativeTo) ? FullPathOf(RelativeTo)
                                              : FullPathOf(IncludeTrailingDelim(CurrentFolder()) + String(RelativeTo));
    // A RelativeTo that is no existing folder is passed over, and the current folder becomes the
    // base.
    if (DirectoryExists(candidate)) BaseFolder = std::move(candidate);
  }
  if (BaseFolder.empty()) BaseFolder = CurrentFolder();
  // Joined in one string, and given back as it is when it is in full form already.
  String joined;
  joined.reserve(BaseFolder.size() + 1 + FileName.size());
  joined += BaseFolder;
  if (!IsDelim(joined.back())) joined += kDelim;
  joined += FileName;
  return IsPlainFullPath(joined) ? joined : FullPathOf(joined);
}

// Cuts BasePath off as plain text, with '/' and '\' alike. "/a/b.txt" gives "b.txt" for base "/a/"
// but "/b.txt" for base "/a"; a path that does not begin with the base comes back whole.
String TPathUtils::ExtractRelativePath(StringView FilePath, StringView BasePath) {
  if (FilePath.size() < BasePath.size()) return String(FilePath);
  const StringView head = FilePath.substr(0, BasePath.size());
  if (AnsiSameText(ToNative(head), ToNative(BasePath))) return String(FilePath.substr(BasePath.size()));
  return String(FilePath);
}

bool TPathUtils::IsPathRooted(StringView Path) {
  // The range A-z deliberately admits the six characters between Z and a.
  if (Path.size() >= 3 && ((Path[0] >= u'a' && Path[0] <= u'z') || (Path[0] >= u'A' && Path[0] <= u'z')) &&
      Path[1] == u':' && IsDelim(Path[2]))
    return true;
  // Only '/' counts here; a single leading '\' does not make a path rooted.
  if (!Path.empty() && Path[0] == u'/') return true;
  return Path.find(u"\\\\") != StringView::npos;
}

bool TPathUtils::IsRelativePath(StringView Path) {
  if (StartsWithTwoDelims(Path)) return false;
  if (Path.size() >= 2 && Path[0] == u'.' && IsDelim(Path[1])) return true;
  // A colon in second place counts as a drive whatever character comes before it, so "C:x" is not
  // relative.
  return !(!Path.empty() && IsDelim(Path[0])) && !(Path.size() > 1 && Path[1] == u':');
}

bool TPathUtils::DirectoryExists(StringView Dir) {
  if (Dir.empty()) return false;
  struct stat st{};
  // stat follows links, so a link to a folder counts as a folder.
  return stat(ToUTF8(ToNative(Dir)).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool TPathUtils::SearchPath(StringView Path, StringView Executable, String& FullPath) {
  FullPath.clear();
  if (Executable.empty()) return false;
  // A regular file is enough; permission to execute it is not tested.
  auto isFile = [](const String& name) {
    struct stat st{};
    return stat(ToUTF8(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
  };
  const String exe = ToNative(Executable);
  // A name with a delimiter is not searched for: it is resolved against the current folder and
  // either exists there or fails.
  if (exe.find(kDelim) != String::npos) {
    const String full = ExpandRelativePath(exe, u"");
    if (!isFile(full)) return false;
    FullPath = full;
    return true;
  }
  std::vector<String> folders;
  auto addList = [&folders](StringView list) {
    size_t start = 0;
    for (size_t i = 0; i <= list.size(); ++i)
      if (i == list.size() || list[i] == u';' || list[i] == u':') {
        if (i > start) folders.emplace_back(list.substr(start, i - start));
        start = i + 1;
      }
  };
  if (!Path.empty()) {
    addList(Path);
  } else {
    // Without a given list the program's own folder comes before those of PATH; the first match
    // wins.
    folders.push_back(GetAppPath());
    addList(GetEnv("PATH"));
  }
  for (const auto& folder : folders) {
    const String full = ExpandRelativePath(IncludeTrailingDelim(ToNative(folder)) + exe, u"");
    if (isFile(full)) {
      FullPath = full;
      return true;
    }
  }
  return false;
}

// The system programs and the system's own tree stand in for the Windows system and Windows folders.
String TPathUtils::GetSysDirectory() {
  // The folder of the system's tools (xcopy, robocopy): a setting, else where this system keeps its own.
  const String folder = GetEnv("LUMACRON_SYSTEM_FOLDER");
  return folder.empty() ? String(u"/usr/bin") : folder;
}

String TPathUtils::GetWinDirectory() { return u"/usr"; }

String TPathUtils::GetTemporaryPath() {
  String path = GetEnv("TMPDIR");
  if (path.empty()) path = u"/tmp";
  path = ExcludeTrailingDelim(ToNative(path));
  if (!DirectoryExists(path)) {
    std::error_code ec;
    // With an error code the call does not throw for file system errors; the test that follows
    // decides, and also accepts a folder that something else created meanwhile.
    std::filesystem::create_directories(std::filesystem::path(ToUTF8(path)), ec);
    if (!DirectoryExists(path)) throw Exception(u"Unable to find/create temporary path: " + path);
  }
  return path;
}

// The result keeps its closing delimiter: "/a/b" and "/a/b/" both give "/a/". A name without a
// delimiter is returned as it is.
String TPathUtils::GetParentDir(StringView Dir) {
  String d(Dir);
  if (!d.empty() && IsDelim(d.back())) {
    if (d.size() == 1) return d;  // the root is its own parent
    d.pop_back();
  }
  for (size_t i = d.size(); i-- > 0;)
    if (IsDelim(d[i])) return d.substr(0, i + 1);
  return d;
}

String TPathUtils::SHGetFolder(Integer FolderId) {
  String folder;
  switch (FolderId) {
    case CSIDL_APPDATA:
      folder = GetEnv("LUMACRON_APPDATA");
      if (folder.empty()) folder = GetEnv("XDG_CONFIG_HOME");
      // HOME is needed only when both variables are empty; without it HomeFolder throws.
      if (folder.empty()) folder = HomeFolder() + u"/.config";
      break;
    case CSIDL_COMMON_APPDATA:
      folder = GetEnv("LUMACRON_COMMON_APPDATA");
      if (folder.empty()) folder = u"/etc";
      break;
    case CSIDL_PERSONAL:
      folder = GetEnv("LUMACRON_DOCUMENTS");
      if (folder.empty()) folder = HomeFolder() + u"/Documents";
      break;
    case CSIDL_PROGRAM_FILES_COMMON:
      folder = u"/usr/share";
      break;
    case CSIDL_COMMON_DOCUMENTS:
      folder = u"/srv";
      break;
    default:
      throw Exception(u"Specified folder does not exist");
  }
  // One form for all sources, with no delimiter at the end, whatever the variable held.
  return ExcludeTrailingDelim(ToNative(folder));
}

namespace {
// Runs get and passes its result on. An error is thrown again as a plain Exception with prefix
// before its message, so a more specific type is lost to callers.
template <class F>
String WrapFolder(const char16_t* prefix, F get) {
  try {
    return get();
  } catch (const Exception& e) {
    throw Exception(prefix + e.Message());
  }
}
}  // namespace

// Returned without a closing delimiter, unlike the four folder getters that follow.
String TPathUtils::GetUserAppDataFolder() {
  return WrapFolder(u"Unable to get Application Data folder path for user : ",
                    [] { return SHGetFolder(CSIDL_APPDATA); });
}

String TPathUtils::GetMyDocumentsFolder() {
  return WrapFolder(u"Error getting My Documents folder : ",
                    [] { return IncludeTrailingDelim(SHGetFolder(CSIDL_PERSONAL)); });
}

String TPathUtils::GetCommonFilesFolder() {
  return WrapFolder(u"Error getting Common Files folder : ",
                    [] { return IncludeTrailingDelim(SHGetFolder(CSIDL_PROGRAM_FILES_COMMON)); });
}

String TPathUtils::GetCommonAppDataFolder() {
  return WrapFolder(u"Error getting All Users\\Application Data folder : ",
                    [] { return IncludeTrailingDelim(SHGetFolder(CSIDL_COMMON_APPDATA)); });
}

String TPathUtils::GetCommonDocumentsFolder() {
  return WrapFolder(u"Error getting All Users\\Documents folder : ",
                    [] { return IncludeTrailingDelim(SHGetFolder(CSIDL_COMMON_DOCUMENTS)); });
}

// While not empty this replaces the program folder. GetAppPath reads it on each call, so a change
// takes effect at once, even after the real folder has been worked out.
TLockedValue<String> AppPathOverride;

String TPathUtils::IncludeTrailingDelimiter(StringView Path) {
  return Path.empty() ? String() : IncludeTrailingDelim(String(Path));
}

String TPathUtils::ExcludeTrailingDelimiter(StringView Path) { return ExcludeTrailingDelim(String(Path)); }

String TPathUtils::GetAppPath() {
  if (String overridden = AppPathOverride.Get(); !overridden.empty()) return overridden;
  // The program folder is the folder of the engine library, wherever the host was started from.
  static const String folder = [] {
    const String& library = EngineLibraryFile();
    if (library.empty()) return String();
    // Links are resolved, so the folder is the one that really holds the library; when that fails
    // the name is used as it stands. The buffer realpath allocates has to be freed here, and free
    // accepts null.
    char* real = realpath(ToUTF8(library).c_str(), nullptr);
    String file = real ? FromUTF8(real) : library;
    std::free(real);
    const auto slash = file.rfind(kDelim);
    return slash == String::npos ? String() : file.substr(0, slash + 1);
  }();
  if (!folder.empty()) return folder;
  // Reached when the library's folder is unknown. This answer is not kept, so it follows later
  // changes of the current folder.
  return IncludeTrailingDelim(CurrentFolder());
}

String TPathUtils::GetAppPathForApplication(StringView Executable) {
  String value;
  // The closing backslash leaves the value name empty, so the key's default value is read.
  const String key = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + String(Executable) + u"\\";
  return RegGetString(HKEY_LOCAL_MACHINE, key, value) ? value : String();
}

String TPathUtils::GetShortPath(StringView Path) {
  // No short (8.3) names exist here.
  return String(Path);
}

namespace {
// Index of the last '/', '\' or (where it ends a drive) ':'; npos for none.
size_t LastNameDelim(StringView s, TPathUtils::TColon colon) {
  const bool colonDelimits = colon == TPathUtils::TColon::EndsDrive;
  for (size_t i = s.size(); i-- > 0;)
    if (IsDelim(s[i]) || (colonDelimits && s[i] == u':')) return i;
  return StringView::npos;
}

// The name goes to stat as given, with '\' not turned into '/', and links are followed.
bool StatName(StringView name, struct stat& st) { return stat(ToUTF8(name).c_str(), &st) == 0; }
}  // namespace

// "C:x.txt" gives "x.txt" when a colon ends a drive, else the whole text.
String TPathUtils::ExtractFileName(StringView Path, TColon Colon) {
  const size_t i = LastNameDelim(Path, Colon);
  return String(i == StringView::npos ? Path : Path.substr(i + 1));
}

String TPathUtils::ExtractFilePath(StringView Path, TColon Colon) {
  const size_t i = LastNameDelim(Path, Colon);
  return i == StringView::npos ? String() : String(Path.substr(0, i + 1));
}

String TPathUtils::ExtractFileDir(StringView Path, TColon Colon) {
  String dir = ExtractFilePath(Path, Colon);
  // A colon at the end stays: "C:x" gives "C:" when a colon ends a drive.
  if (!dir.empty() && IsDelim(dir.back())) dir.pop_back();
  return dir;
}

String TPathUtils::ExtractFileDrive(StringView Path) {
  if (Path.size() >= 2 && Path[1] == u':') return String(Path.substr(0, 2));
  if (!StartsWithTwoDelims(Path)) return String();
  // "//server/share": up to the delimiter after the share, which is left out.
  size_t i = 2;
  Integer delims = 0;
  // Stops at the second delimiter after the leading pair: "//srv/share/dir" gives "//srv/share".
  // With fewer delimiters the whole path is returned.
  for (; i < Path.size(); ++i)
    if (IsDelim(Path[i]) && ++delims == 2) break;
  return String(Path.substr(0, i));
}

String TPathUtils::ExtractFileExt(StringView Path, TColon Colon) {
  const size_t delim = LastNameDelim(Path, Colon);
  const size_t dot = Path.rfind(u'.');
  // A dot before the last delimiter belongs to a folder: "/a.b/c" has no extension. A name that
  // starts with its only dot is all extension.
  if (dot == StringView::npos || (delim != StringView::npos && dot < delim)) return String();
  return String(Path.substr(dot));
}

// Anything but a folder counts, devices and pipes included; a link whose target is missing does
// not.
bool TPathUtils::FileExists(StringView Name) {
  struct stat st{};
  return !Name.empty() && StatName(Name, st) && !S_ISDIR(st.st_mode);
}

bool TPathUtils::RegularFileExists(StringView Name) {
  struct stat st{};
  return !Name.empty() && StatName(Name, st) && S_ISREG(st.st_mode);
}

bool TPathUtils::PathExists(StringView Name) {
  struct stat st{};
  return !Name.empty() && StatName(Name, st);
}

bool TPathUtils::ForceDirectories(StringView Dir) {
  if (DirectoryExists(Dir)) return true;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(ToUTF8(Dir)), ec);
  // The folder's existence is the answer, not the error code.
  return DirectoryExists(Dir);
}

String TPathUtils::GetUserTempFolder() {
  // The effective user's number in the name gives each user a folder of their own below the shared
  // temporary path.
  return EnsurePrivateFolder(GetTemporaryPath() + u"/lumacron-" + IntToStr(geteuid()));
}

String TPathUtils::GetUserRuntimeFolder() {
  const String runtime = GetEnv("XDG_RUNTIME_DIR");
  // The runtime folder is used only when it is absolute and exists; otherwise the per-user
  // temporary folder takes its place.
  if (!runtime.empty() && runtime[0] == kDelim && DirectoryExists(runtime))
    return EnsurePrivateFolder(ExcludeTrailingDelim(runtime) + u"/lumacron");
  return GetUserTempFolder();
}

}  // namespace Kestrix
