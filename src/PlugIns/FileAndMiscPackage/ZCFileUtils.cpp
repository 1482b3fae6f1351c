/*
 * Holds the helpers shared by the plug-in's actions: random numbers, path splitting, permission
 * changes, file set reading, script parameters and the copy loop. The path functions accept both
 * slash kinds and work on text alone, while the disk functions convert to UTF-8 and call POSIX.
 * Failures are reported in different ways: some functions return an errno value, ForceDirectories
 * throws, and CopyFileLoop returns false with the reason in errno, which a caller must read before
 * making another system call.
 */
#include "ZCFileUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Core/FileSets/Kestrix.Core.FileSets.Interfaces.h"
#include "Core/ProjectObjects/Kestrix.Core.ProjectObjects.Interfaces.h"
#include "RTL/Classes.h"
#include "RTL/AtomicFile.h"

namespace ZCFile {

namespace {
// The engine changes its state with each draw, so every use must hold Lock. Both random functions
// share this one instance, created on first use.
struct TFileUtilsRandom {
  std::mutex Lock;
  std::mt19937_64 Engine{std::random_device{}()};
};
TFileUtilsRandom& FileUtilsRandom() {
  static TFileUtilsRandom random;
  return random;
}
}  // namespace

Int64 RandomInRange(Int64 low, Int64 high) {
  // The upper bound is excluded: 5 and 8 give 5, 6 or 7. A range with one value, none or reversed
  // bounds returns low without touching the engine.
  if (high <= low + 1) return low;
  TFileUtilsRandom& r = FileUtilsRandom();
  std::lock_guard<std::mutex> guard(r.Lock);
  return std::uniform_int_distribution<Int64>(low, high - 1)(r.Engine);
}

void RenameListedVariables(Kestrix::TStrings& list, Kestrix::TStrings& pairs) {
  // The entry is read again for each pair, so a later pair sees an earlier rename: with A=B
  // followed by B=C, an entry A ends as C. Names are compared ignoring case.
  for (Kestrix::Integer v = 0; v < list.Count(); ++v)
    for (Kestrix::Integer i = 0; i < pairs.Count(); ++i)
      if (Kestrix::AnsiSameText(list.Get(v), pairs.Names(i))) list.Put(v, pairs.ValueFromIndex(i));
}

double RandomReal() {
  TFileUtilsRandom& r = FileUtilsRandom();
  std::lock_guard<std::mutex> guard(r.Lock);
  return std::uniform_real_distribution<double>(0.0, 1.0)(r.Engine);
}


using namespace Kestrix;

namespace {
size_t LastDelimiter(StringView path) { return path.find_last_of(u"/\\"); }
bool Stat(StringView path, struct stat& st) { return ::stat(ToUTF8(path).c_str(), &st) == 0; }

// One mebibyte per step, which is also how often a copy reports progress and looks for a
// terminate.
constexpr size_t cCopyChunk = 1 << 20;

struct TCopyFd {
  int fd = -1;
  ~TCopyFd() {
    if (fd >= 0) ::close(fd);
  }
};

bool AttrIsDotName(const String& path) {
  // The trailing delimiter goes first, since "dir/.cache/" would otherwise have an empty name part
  // and not count as hidden.
  const String name = FileNamePart(TPathUtils::ExcludeTrailingDelimiter(path));
  return !name.empty() && name[0] == u'.';
}
}  // namespace

String FolderPart(StringView path) {
  const size_t d = LastDelimiter(path);
  // "/a/b.txt" gives "/a", a bare "b.txt" gives an empty string, and "/b.txt" keeps the root as
  // "/".
  if (d == StringView::npos) return String();
  if (d == 0) return u"/";
  return String(path.substr(0, d));
}

String FileNamePart(StringView path) {
  const size_t d = LastDelimiter(path);
  return String(d == StringView::npos ? path : path.substr(d + 1));
}

bool HasWildcards(StringView path) { return path.find_first_of(u"*?") != StringView::npos; }

String JoinPath(const String& folder, const String& name) {
  if (folder.empty()) return name;
  if (folder.back() == u'/' || folder.back() == u'\\') return folder + name;
  return folder + u"/" + name;
}

bool IsFileSystemRoot(StringView path) {
  // Resolving the path first catches roots in disguise, such as "/usr/.." or a symbolic link to
  // "/". A path that cannot be resolved is not treated as the root.
  char* real = ::realpath(ToUTF8(path).c_str(), nullptr);
  if (!real) return false;
  const bool root = std::string(real) == "/";
  ::free(real);
  return root;
}

bool DirectoryExists(StringView path) {
  struct stat st {};
  return !path.empty() && Stat(path, st) && S_ISDIR(st.st_mode);
}

int ClearReadOnly(StringView path) {
  struct stat st {};
  if (!Stat(path, st)) return errno;
  // The mask drops the file type bits that stat also returns. Only the owner's write bit is added,
  // so 0444 becomes 0644; the result is 0 or an errno value.
  return ::chmod(ToUTF8(path).c_str(), (st.st_mode & 07777) | S_IWUSR) == 0 ? 0 : errno;
}

void ForceDirectories(StringView dir) {
  const String d = TPathUtils::ExcludeTrailingDelimiter(dir);
  if (d.empty()) throw EInOutError(u"Unable to create directory");
  if (DirectoryExists(d)) return;
  const String parent = FolderPart(d);
  // Creates missing parents from the top down: for "/a/b/c" with only "/a" present, "/a/b" is made
  // first. The parent of "/" is "/" itself, and the comparison stops that endless recursion.
  if (!parent.empty() && parent != d) ForceDirectories(parent);
  // EEXIST is accepted because another process may create the folder between the check and this
  // call.
  if (::mkdir(ToUTF8(d).c_str(), 0777) != 0 && errno != EEXIST) throw EInOutError(SysErrorMessage(errno));
}

bool HasNoWriteBits(StringView path) {
  struct stat st {};
  // True only if owner, group and others all lack write permission; a path that cannot be examined
  // gives false.
  return Stat(path, st) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

TAttributeResult ChangeAttributes(const String& path, const TAttributeChange& change) {
  TAttributeResult r;
  const bool dot = AttrIsDotName(path);
  // Both refusals come before any change to the disk, so a rejected request leaves the file's mode
  // untouched.
  if (change.SystemFile == TAttributeSetting::asSet || change.Archive == TAttributeSetting::asSet) {
    r.Ok = false;
    r.Error = u"the system and archive attributes cannot be set on this platform";
    return r;
  }
  if (change.Hidden == TAttributeSetting::asSet && !dot) {
    r.Ok = false;
    r.Error = u"a file is hidden here only by a name beginning with \".\"; rename it to hide it";
    return r;
  }
  if (change.Hidden == TAttributeSetting::asClear && dot)
    r.Warning = u"Hidden attribute not cleared on " + path + u": a name beginning with \".\" stays hidden";
  // A hidden-only request ends here, possibly with the warning set above; the warning does not
  // stop a read-only change.
  if (change.ReadOnly == TAttributeSetting::asNone) return r;
  struct stat st {};
  if (!Stat(path, st)) {
    r.Ok = false;
    r.Error = SysErrorMessage(errno);
    return r;
  }
  mode_t mode = st.st_mode & 07777;
  // Setting removes all three write bits, so 0664 becomes 0444. Clearing gives back only the
  // owner's, so 0444 becomes 0644 and not 0664.
  if (change.ReadOnly == TAttributeSetting::asSet) mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  else mode |= S_IWUSR;
  // Skipping an unchanged mode avoids a chmod that could fail on a file owned by someone else.
  if (mode != (st.st_mode & 07777) && ::chmod(ToUTF8(path).c_str(), mode) != 0) {
    r.Ok = false;
    r.Error = SysErrorMessage(errno);
  }
  return r;
}

bool ValidateFilesOrFileSet(const Ref<IZCActionValidationError>& error, bool useFileSet, const String& pattern,
                            const String& fileSetName, const char16_t* patternNotSet, const char16_t* setNotSet) {
  // Only the source in use is checked: a pattern left empty does not matter when a file set is
  // chosen, and the reverse.
  if (!useFileSet && pattern.empty()) {
    error->AddError(u"File Spec", patternNotSet, nullptr);
    return false;
  }
  if (useFileSet && fileSetName.empty()) {
    error->AddError(u"File Set", setNotSet, nullptr);
    return false;
  }
  return true;
}

bool ReadFileSetList(TZCAction& action, const String& name, std::vector<String>& files, bool refresh,
                     String* baseFolder) {
  // Cleared before anything can fail, so a false result never leaves the caller with an old list.
  files.clear();
  String text;
  {
    // The inner block limits how long the object is held: the text is copied out, and the lines
    // are split after held is gone.
    TAcquiredProjectObject held(action.GetProjectObjectService(), name, cFileSetObjectCategory);
    Ref<IZCFileSet> set = Supports<IZCFileSet>(held.Object());
    if (!set) return false;
    if (refresh) {
      action.SendMessage(u"Refreshing fileset...", TStatusTag::Information);
      set->RefreshFileSet(Ref<IZCActionInternal>(&action));
    }
    if (baseFolder) *baseFolder = set->GetExpandedBaseDirectory();
    text = set->GetFileListAsString(TFileSetQuoteType::qtNone, String(u"\r\n"));
  }
  TStringList lines;
  lines.SetText(text);
  for (Integer i = 0; i < lines.Count(); ++i)
    if (!lines[i].empty()) files.push_back(lines[i]);
  return true;
}

bool HasScriptText(TZCAction& action, const String& name) {
  Ref<IZCActionScript> script = action.GetScriptByName(name);
  // A script made up only of white space counts as having no text, as does a missing one.
  return script && !Trim(script->GetScript()).empty();
}

void AddMissingScriptParams(const Ref<IZCActionScript>& script, const TScriptParamList& params) {
  // Parameters already present are left as they are, so calling this again for the same script
  // adds nothing twice.
  for (const auto& [name, kind] : params)
    if (!script->GetParams()->GetByName(name)) script->GetParams()->Add(name, kind);
}

void AddOnFindTextParams(const Ref<IZCActionScript>& script, std::pair<const char16_t*, TScriptParamType> last) {
  AddMissingScriptParams(script, {{u"Action", TScriptParamType::ptConst},
                                  {u"Count", TScriptParamType::ptConst},
                                  {u"FoundText", TScriptParamType::ptConst},
                                  {u"ReplaceText", TScriptParamType::ptVar},
                                  last});
}

void SetOnFindTextValues(const Ref<IZCActionScriptParams>& params, const Variant& action, Integer count,
                         const String& found, const String& replacement) {
  // A parameter that the script lacks is skipped. The fifth one, chosen by the caller of
  // AddOnFindTextParams, is not set here.
  if (auto a = params->GetByName(u"Action")) a->SetValue(action);
  if (auto a = params->GetByName(u"Count")) a->SetValue(Variant(count));
  if (auto a = params->GetByName(u"FoundText")) a->SetValue(Variant(found));
  if (auto a = params->GetByName(u"ReplaceText")) a->SetValue(Variant(replacement));
}

bool CopyFileLoop(TZCAction* action, const String& source, const String& destination, const TCopyProgress& progress,
                  bool replace, bool durable, TAtomicLeftoverSweep* sweep, bool absent) {
  TCopyFd in;
  in.fd = ::open(ToUTF8(source).c_str(), O_RDONLY | O_CLOEXEC);
  if (in.fd < 0) return false;
  struct stat st {};
  if (::fstat(in.fd, &st) != 0) return false;
  // Opening a folder for reading succeeds on POSIX, so it has to be turned away explicitly, with
  // an errno for the caller.
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  // Declared outside the try blocks because the last handler still asks the writer for its error.
  std::unique_ptr<TAtomicFileWriter> out;
  try {
    out = std::make_unique<TAtomicFileWriter>(destination, absent);
  } catch (const Exception&) {
    if (errno == 0) errno = EACCES;
    return false;
  }
  // The copy takes the permissions and times of the source as they were when it was opened.
  out->SetMode(st.st_mode);
  out->SetTimes(st.st_atim, st.st_mtim);
  out->SetDurable(durable);
  out->SetLeftoverSweep(sweep);
  Int64 done = 0;
  try {
    for (;;) {
      // A terminate abandons the copy: the temporary file goes with the writer, the destination stays whole.
      if (action && action->GetTerminated()) {
        errno = ECANCELED;
        return false;
      }
      const size_t n = out->CopyFrom(in.fd, cCopyChunk);
      if (n == 0) break;
      done += static_cast<Int64>(n);
      if (progress) progress(done, st.st_size);
    }
    // Up to this point the data is only in the temporary file; the destination changes here, once
    // the source has been read to its end.
    out->Commit(replace);
  } catch (const Exception&) {
    // The writer's own error is preferred over errno, and EIO stands in when it has none, so a
    // caller never sees a failure with errno 0.
    errno = out->LastError() ? out->LastError() : EIO;
    return false;
  }
  return true;
}

}  // namespace ZCFile
