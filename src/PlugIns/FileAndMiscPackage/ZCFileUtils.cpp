#include "ZCFileUtils.h"

#include <sys/stat.h>

#include <cerrno>

namespace ZCFile {

using namespace Kestrix;

namespace {
size_t LastDelimiter(StringView path) { return path.find_last_of(u"/\\"); }
bool Stat(StringView path, struct stat& st) { return ::stat(ToUTF8(path).c_str(), &st) == 0; }
}  // namespace

String FolderPart(StringView path) {
  const size_t d = LastDelimiter(path);
  if (d == StringView::npos) return String();
  if (d == 0) return u"/";
  return String(path.substr(0, d));
}

String FileNamePart(StringView path) {
  const size_t d = LastDelimiter(path);
  return String(d == StringView::npos ? path : path.substr(d + 1));
}

String ExcludeTrailingDelimiter(StringView path) {
  String r(path);
  while (r.size() > 1 && (r.back() == u'/' || r.back() == u'\\')) r.pop_back();
  return r;
}

bool HasWildcards(StringView path) { return path.find_first_of(u"*?") != StringView::npos; }

bool DirectoryExists(StringView path) {
  struct stat st {};
  return !path.empty() && Stat(path, st) && S_ISDIR(st.st_mode);
}

int ClearReadOnly(StringView path) {
  struct stat st {};
  if (!Stat(path, st)) return errno;
  return ::chmod(ToUTF8(path).c_str(), (st.st_mode & 07777) | S_IWUSR) == 0 ? 0 : errno;
}

void ForceDirectories(StringView dir) {
  const String d = ExcludeTrailingDelimiter(dir);
  if (d.empty()) throw EInOutError(u"Unable to create directory");
  if (DirectoryExists(d)) return;
  const String parent = FolderPart(d);
  if (!parent.empty() && parent != d) ForceDirectories(parent);
  if (::mkdir(ToUTF8(d).c_str(), 0777) != 0 && errno != EEXIST) throw EInOutError(SysErrorMessage(errno));
}

}  // namespace ZCFile
