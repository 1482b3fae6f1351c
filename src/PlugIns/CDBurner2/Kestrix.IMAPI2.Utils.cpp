/*
 * Builds an ISO 9660 image, with Joliet names on request, from a list of files or selections, and
 * leaves it in the record as a stream. TImageBuilder makes or imports the image tree, adds the
 * boot image and the files, sets the write options and passes the tree to TIsoImageStream, whose
 * bytes libisofs produces on its own thread. The files' data is read during that production, so
 * the sources must keep still until Finish has compared their sizes. Bad input and aborts are
 * reported to the action and give false, while failures to set up the image throw.
 */
#include "Kestrix.IMAPI2.Utils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The burn_source type is declared by libisofs itself: libburn is not included here.
#define LIBISOFS_WITHOUT_LIBBURN 1
#include <libisofs.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "FileSelections.h"
#include "RTL/Classes.h"
#include "RTL/Clock.h"
#include "RTL/DateUtils.h"
#include "RTL/FindFiles.h"
#include "RTL/LazyLibrary.h"

namespace ZCCDBurner {

KX_LAZY_FUNCTION(LibIsofs, iso_init)
KX_LAZY_FUNCTION(LibIsofs, iso_set_msgs_severities)
KX_LAZY_FUNCTION(LibIsofs, iso_obtain_msgs)
KX_LAZY_FUNCTION(LibIsofs, iso_set_local_charset)
KX_LAZY_FUNCTION(LibIsofs, iso_error_to_msg)
KX_LAZY_FUNCTION(LibIsofs, iso_image_new)
KX_LAZY_FUNCTION(LibIsofs, iso_image_unref)
KX_LAZY_FUNCTION(LibIsofs, iso_image_get_root)
KX_LAZY_FUNCTION(LibIsofs, iso_image_set_volume_id)
KX_LAZY_FUNCTION(LibIsofs, iso_image_set_boot_image)
KX_LAZY_FUNCTION(LibIsofs, iso_image_set_boot_catalog_hidden)
KX_LAZY_FUNCTION(LibIsofs, iso_image_create_burn_source)
KX_LAZY_FUNCTION(LibIsofs, iso_tree_set_follow_symlinks)
KX_LAZY_FUNCTION(LibIsofs, iso_tree_add_new_dir)
KX_LAZY_FUNCTION(LibIsofs, iso_tree_add_new_node)
KX_LAZY_FUNCTION(LibIsofs, iso_dir_get_node)
KX_LAZY_FUNCTION(LibIsofs, iso_node_get_type)
KX_LAZY_FUNCTION(LibIsofs, iso_node_set_hidden)
KX_LAZY_FUNCTION(LibIsofs, iso_node_set_atime)
KX_LAZY_FUNCTION(LibIsofs, iso_node_set_mtime)
KX_LAZY_FUNCTION(LibIsofs, iso_node_set_ctime)
KX_LAZY_FUNCTION(LibIsofs, el_torito_set_boot_platform_id)
KX_LAZY_FUNCTION(LibIsofs, el_torito_set_id_string)
KX_LAZY_FUNCTION(LibIsofs, iso_write_opts_new)
KX_LAZY_FUNCTION(LibIsofs, iso_write_opts_free)
KX_LAZY_FUNCTION(LibIsofs, iso_write_opts_set_iso_level)
KX_LAZY_FUNCTION(LibIsofs, iso_write_opts_set_joliet)
KX_LAZY_FUNCTION(LibIsofs, iso_write_opts_set_omit_version_numbers)
KX_LAZY_FUNCTION(LibIsofs, iso_write_opts_set_rockridge)
KX_LAZY_FUNCTION(LibIsofs, iso_write_opts_set_dir_rec_mtime)
KX_LAZY_FUNCTION(LibIsofs, iso_write_opts_set_ms_block)
KX_LAZY_FUNCTION(LibIsofs, iso_write_opts_set_appendable)
KX_LAZY_FUNCTION(LibIsofs, iso_write_opts_set_overwrite_buf)
KX_LAZY_FUNCTION(LibIsofs, iso_ring_buffer_get_status)

// ---- the record -------------------------------------------------------------------------------------------

void TCreateFileSystemParams::SendMessage(const String& text, TStatusTag tag) {
  // A record without an action drops its messages, so the builder can send them without a test.
  if (Action) Action->SendMessage(text, tag);
}

void TCreateFileSystemParams::SendProgress(const String& text, Integer percent) {
  if (Action) Action->SendProgress(text, percent);
}

bool TCreateFileSystemParams::TryExpandExpression(const String& propertyName, const String& value, String& result,
                                                  bool failIfBlank) {
  // Without an action the value is taken as it stands, and failIfBlank has no effect.
  if (!Action) {
    result = value;
    return true;
  }
  return Action->TryExpandExpression(propertyName, value, result, failIfBlank);
}

bool TCreateFileSystemParams::IsAborting() { return Action && Action->GetTerminated(); }

void TCreateFileSystemParams::Cleanup() {
  Action = nullptr;
  recorder = nullptr;
  DataStream.reset();
}

namespace {

// ISO 9660 keeps the length of a file extent in 32 bits, so a file of 4294967296 bytes or more has
// to be split into several extents, which needs level 3.
constexpr Int64 cIsoLevel3FileSize = Int64(4) * 1024 * 1024 * 1024;
// Hides a node from the ISO, Joliet and ISO 9660:1999 trees while its data is still written.
constexpr int cIsoHideAll = LIBISO_HIDE_ON_RR | LIBISO_HIDE_ON_JOLIET | LIBISO_HIDE_ON_1999 | LIBISO_HIDE_BUT_WRITE;

void StartLibIsofs() {
  static std::once_flag once;
  // If the start throws, the flag stays unset and the next build tries again.
  std::call_once(once, [] {
    if (iso_init() < 0) throw Exception(u"Library " + FromUTF8(LibIsofs().Name()) + u" could not be started");
    // Messages of all severities are queued and none is printed, so they wait for
    // IsoDrainMessages. Names are passed to the library as UTF-8, hence the character set.
    char queue[] = "ALL", print[] = "NEVER", prefix[] = "libisofs : ", charset[] = "UTF-8";
    iso_set_msgs_severities(queue, print, prefix);
    iso_set_local_charset(charset, 0);
  });
}

bool IsoIsErrorSeverity(const char* severity) {
  // These are the severities from SORRY upwards; warnings, hints and notes do not count as errors.
  return std::strcmp(severity, "SORRY") == 0 || std::strcmp(severity, "FAILURE") == 0 ||
         std::strcmp(severity, "FATAL") == 0 || std::strcmp(severity, "ABORT") == 0 ||
         std::strcmp(severity, "MISHAP") == 0;
}

// The library's queued messages go to the action as Debug messages; the last error text is returned.
String IsoDrainMessages(TCreateFileSystemParams* params) {
  // The library wants at least 4096 bytes for the text and 80 for the severity.
  char minimum[] = "ALL", text[4096], severity[80];
  int code = 0, imageId = 0;
  String lastError;
  // Reading takes a message off the queue. With no record the messages are dropped, but the last
  // error text is still returned, which RaiseIsoError and Finish rely on.
  while (iso_obtain_msgs(minimum, &code, &imageId, text, severity) > 0) {
    const String message = FromUTF8(text);
    if (IsoIsErrorSeverity(severity)) lastError = message;
    if (params) params->SendMessage(message, TStatusTag::Debug);
  }
  return lastError;
}

String IsoErrorText(int code) {
  const char* text = iso_error_to_msg(code);
  return text ? FromUTF8(text) : u"libisofs error " + IntToStr(code);
}

[[noreturn]] void RaiseIsoError(const String& what, int code) {
  // The queued text often names the cause that the code alone does not, so it is added in brackets
  // when there is one.
  String queued = IsoDrainMessages(nullptr);
  throw Exception(what + u": " + IsoErrorText(code) + (queued.empty() ? String() : u" (" + queued + u")"));
}

bool IsImageDelimiter(char16_t c) { return c == u'\\' || c == u'/'; }

String ImageTrimDelimiters(const String& folder) {
  // Both kinds of delimiter are cut from both ends: "/docs/sub/" becomes "docs/sub", and a string
  // of delimiters alone becomes empty, which stands for the image root.
  size_t b = 0, e = folder.size();
  while (b < e && IsImageDelimiter(folder[b])) ++b;
  while (e > b && IsImageDelimiter(folder[e - 1])) --e;
  return folder.substr(b, e - b);
}

String ImageBaseName(const String& file) {
  // "/a/b.txt" gives "b.txt" and "/a/" gives an empty name; ImageFilePath cuts the same length off
  // to get "/a/".
  size_t p = file.size();
  while (p > 0 && !IsImageDelimiter(file[p - 1])) --p;
  return file.substr(p);
}

// The folder part with its trailing delimiter.
String ImageFilePath(const String& file) { return file.substr(0, file.size() - ImageBaseName(file).size()); }

// A ring of links leads nowhere: looking it up fails with ELOOP, where a broken link fails as a missing file.
bool IsLinkRing(const String& path) {
  struct stat st {};
  return ::stat(ToUTF8(path).c_str(), &st) != 0 && errno == ELOOP;
}

time_t ImageBirthTime(const std::string& path, const struct stat& st) {
  struct statx sx {};
  // A file system may not record the birth time even when the call succeeds, so the returned mask
  // is tested as well; otherwise the modification time stands in.
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
    return static_cast<time_t>(sx.stx_btime.tv_sec);
  return st.st_mtime;
}

// The size is the one seen when the file was added; Finish compares it with the size at the end.
struct TImageSource {
  std::string Path;
  off_t Size;
};

// The image's bytes as libisofs produces them, and the image behind them.
class TIsoImageStream : public IZCImageStream {
 public:
  // Takes over the caller's reference to the image, which the destructor gives back.
  TIsoImageStream(IsoImage* image, std::vector<TImageSource> sources, bool session,
                  std::unique_ptr<unsigned char[]> head)
      : FImage(image), FSources(std::move(sources)), FSession(session), FHead(std::move(head)) {}
  // Has to be called before Size or Read, which use the source without a test. The stream exists
  // first so that the image has an owner while the source is created.
  void SetSource(struct burn_source* source) { FSource = source; }
  IsoImage* Image() { return FImage; }
  ~TIsoImageStream() override {
    // Freeing the source stops its generator thread when it is still at work.
    if (FSource && --FSource->refcount < 1) {
      // free_data releases what the source holds, and the structure itself is freed separately.
      // The image goes last, since the source works on its tree until then.
      FSource->free_data(FSource);
      std::free(FSource);
    }
    iso_image_unref(FImage);
  }
  Int64 Size() override { return FSource->get_size(FSource); }
  Integer Read(unsigned char* buffer, Integer size) override {
    AwaitFill(size);
    // The older read call is used when the source offers no read_xt.
    return FSource->read_xt ? FSource->read_xt(FSource, buffer, size) : FSource->read(FSource, buffer, size);
  }
  bool IsSession() override { return FSession; }
  const unsigned char* SessionHead() override { return FHead.get(); }
  bool Finish(String& error) override {
    // To be called after the last read: an error the library queued while producing the image
    // makes the result false, even if all reads went through.
    error = IsoDrainMessages(nullptr);
    if (!error.empty()) return false;
    // The files were not locked: one that changed size since it was added made a wrong image.
    for (const TImageSource& source : FSources) {
      struct stat st {};
      // A file that has vanished fails like one that changed size. A change of content at the same
      // size is not noticed here.
      if (::stat(source.Path.c_str(), &st) != 0 || st.st_size != source.Size) {
        error = u"Error : " + FromUTF8(source.Path) + u" changed while the image was written";
        return false;
      }
    }
    return true;
  }

 private:
  // The library's writer thread fills its ring a block of 2 KB at a time, and a reader asleep on the empty ring
  // is woken for each block, a system call on either side a block. Polling its fill level here
  // until it holds what is asked (or half the ring) lets the writer fill it with nobody to wake.
  void AwaitFill(Integer size) {
    size_t capacity = 0, free = 0;
    for (int polls = 0; polls < cMaxPolls; ++polls) {
      // A status other than 1 means that the ring is no longer being filled normally, so the read
      // goes ahead at once and gets the outcome. The comparison keeps the unsigned subtraction
      // below from wrapping around.
      if (iso_ring_buffer_get_status(FSource, &capacity, &free) != 1 || free > capacity) return;
      // With a ring of 2 MB, a read of 64 KB goes ahead once 64 KB are there, and one of 4 MB once
      // 1 MB is there, as the ring could never hold all of it.
      if (capacity - free >= std::min(static_cast<size_t>(size), capacity / 2)) return;
      Clock().Sleep(1);
    }
  }
  // A pause of 1 ms lets the writer put a few hundred KB in the ring of 2 MB, which the reads that follow take
  // without a pause; past the last poll a slow writer is waited for by the ring itself.
  static constexpr int cMaxPolls = 20;

  IsoImage* FImage;
  struct burn_source* FSource = nullptr;
  std::vector<TImageSource> FSources;
  bool FSession;
  // Filled by libisofs as the image is read.
  std::unique_ptr<unsigned char[]> FHead;
};

// Builds one image. It owns FImage until Run passes it to the stream, so the destructor releases
// the tree after an early return or an exception.
class TImageBuilder {
 public:
  explicit TImageBuilder(TCreateFileSystemParams& params) : P(params) {
    // The clock counts days, so the difference is turned into seconds: 1.5 days after the Unix
    // epoch gives 129600. One start time for the whole build gives all nodes without times of
    // their own the same stamp.
    FStart = static_cast<time_t>(std::llround((Clock().UtcNow() - UnixDateDelta) * 86400.0));
  }
  ~TImageBuilder() {
    if (FImage) iso_image_unref(FImage);
  }

  bool Run();

 private:
  // Sends its message at each call that finds the abort, so callers return at once and do not ask
  // again.
  bool Aborted() {
    if (!P.IsAborting()) return false;
    P.SendMessage(u"Aborting.", TStatusTag::Error);
    return true;
  }
  IsoDir* FindDir(const String& folder);
  bool ForceImageDirectories(const String& folder);
  bool AddFileToImage(const String& file, const String& folder);
  bool AddFolderToImage(const String& folder, const String& source, const String& mask, bool recurse);
  bool SetBootImage(const String& file);
  bool FileNotAdded(const String& file, const String& destination);
  void SkipLinkRing(const String& file, const String& destination);
  bool SourceMissing(const String& what);
  bool AddFileSet();
  bool AddSelections();
  void SetNodeTimes(IsoNode* node, time_t accessed, time_t modified, time_t created) {
    iso_node_set_atime(node, accessed);
    iso_node_set_mtime(node, modified);
    iso_node_set_ctime(node, created);
  }

  TCreateFileSystemParams& P;
  IsoImage* FImage = nullptr;
  // Folder names already made, in the spellings they were asked for; they save walking the tree
  // again.
  std::unordered_set<String> FFolders;
  // The source folders of the folder walk's current path.
  TFolderGuard FPath;
  // The last destination made, so that a run of files for one folder does not ask for it again.
  String FLastFolder;
  std::vector<TImageSource> FSources;
  // Set by the first file that is too large for level 2 and read when the write options are
  // chosen.
  bool FLevel3 = false;
  time_t FStart = 0;
};

IsoDir* TImageBuilder::FindDir(const String& folder) {
  IsoDir* dir = iso_image_get_root(FImage);
  const String path = ImageTrimDelimiters(folder);
  size_t start = 0;
  // Goes down one component at a time: "docs/sub" looks up "docs" below the root and then "sub"
  // below that. An empty path gives the root. Nothing is created here, so a folder has to be made
  // by ForceImageDirectories first.
  while (dir && start < path.size()) {
    size_t end = start;
    while (end < path.size() && !IsImageDelimiter(path[end])) ++end;
    IsoNode* node = nullptr;
    const std::string name = ToUTF8(path.substr(start, end - start));
    if (iso_dir_get_node(dir, name.c_str(), &node) != 1 || iso_node_get_type(node) != LIBISO_DIR) return nullptr;
    // The cast is valid because a directory node begins with the common node structure, and the
    // type was tested above.
    dir = reinterpret_cast<IsoDir*>(node);
    start = end + 1;
  }
  return dir;
}

bool TImageBuilder::ForceImageDirectories(const String& folder) {
  if (FFolders.count(folder)) return true;
  const String path = ImageTrimDelimiters(folder);
  IsoDir* dir = iso_image_get_root(FImage);
  String partial;
  size_t start = 0;
  while (start < path.size()) {
    size_t end = start;
    while (end < path.size() && !IsImageDelimiter(path[end])) ++end;
    const String component = path.substr(start, end - start);
    // Each level is remembered as well: "a/b" enters "a" and "a\b", and the spelling asked for is
    // added after the loop.
    partial += (partial.empty() ? u"" : u"\\") + component;
    // Doubled delimiters give an empty component, which is no folder.
    if (!component.empty()) {
      const std::string name = ToUTF8(component);
      IsoDir* child = nullptr;
      int res = iso_tree_add_new_dir(dir, name.c_str(), &child);
      if (res == int(ISO_NODE_NAME_NOT_UNIQUE)) {
        // A folder of that name is already there: it is taken as it is.
        IsoNode* node = nullptr;
        // If the name belongs to a file, the error code stays and the build reports it below.
        if (iso_dir_get_node(dir, name.c_str(), &node) == 1 && iso_node_get_type(node) == LIBISO_DIR) {
          child = reinterpret_cast<IsoDir*>(node);
          res = 1;
        }
      } else if (res >= 0) {
        // Only new folders are stamped; one that was there already, such as a folder of an
        // imported session, keeps its times.
        SetNodeTimes(reinterpret_cast<IsoNode*>(child), FStart, FStart, FStart);
      }
      if (res < 0 || !child) {
        P.SendMessage(u"Error : " + IsoErrorText(res < 0 ? res : int(ISO_NODE_NAME_NOT_UNIQUE)), TStatusTag::Error);
        return false;
      }
      dir = child;
    }
    FFolders.insert(partial);
    start = end + 1;
  }
  FFolders.insert(folder);
  return true;
}

// The result is true for a file that was added and for a special file that was skipped. It is
// false when the file cannot be read, the folder is not in the image or the library refuses the
// node; callers decide whether that ends the build.
bool TImageBuilder::AddFileToImage(const String& file, const String& folder) {
  const std::string path = ToUTF8(file);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    // Reading a FIFO would block the build; devices and sockets hold no file data.
    P.SendMessage(u"Warning: " + file + u" is not a regular file - skipped", TStatusTag::Warning);
    return true;
  }
  // Opened just to find out now whether the file can be read, since its data is not fetched until
  // later. O_NONBLOCK keeps the open from waiting should a FIFO have taken the file's place, and
  // fstat describes the file that was really opened.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    if (P.ReportFilesAdded) P.SendMessage(u"Failed to Add: " + file + u" to : " + folder, TStatusTag::Information);
    return false;
  }
  ::close(fd);
  IsoDir* dir = FindDir(folder);
  if (!dir) {
    P.SendMessage(u"Error adding file : " + file + u" to : " + folder + u"\r\n" + IsoErrorText(int(ISO_FILE_DOESNT_EXIST)),
                  TStatusTag::Information);
    return false;
  }
  IsoNode* node = nullptr;
  const std::string name = ToUTF8(ImageBaseName(file));
  // The node keeps the path, not the data. A name that the folder already holds is refused.
  const int res = iso_tree_add_new_node(FImage, dir, name.c_str(), path.c_str(), &node);
  if (res < 0) {
    // The error is reported just below, so the library's own messages about it are dropped and do
    // not turn up again in a later drain.
    IsoDrainMessages(nullptr);
    P.SendMessage(u"Error adding file : " + file + u" to : " + folder + u"\r\n" + IsoErrorText(res),
                  TStatusTag::Information);
    return false;
  }
  if (P.PreserveFileDateTime)
    SetNodeTimes(node, st.st_atime, st.st_mtime, ImageBirthTime(path, st));
  else
    SetNodeTimes(node, FStart, FStart, FStart);
  // One such file is enough to raise the level of the whole image.
  if (st.st_size >= cIsoLevel3FileSize) FLevel3 = true;
  FSources.push_back({path, st.st_size});
  if (P.ReportFilesAdded) P.SendMessage(u"Added: " + file + u" to : " + folder, TStatusTag::Information);
  return true;
}

// A file that exists but could not be added warns in every mode, and fails the build as a missing one does.
bool TImageBuilder::FileNotAdded(const String& file, const String& destination) {
  P.SendMessage(u"Failed to add File: " + file + u" to : " + destination, TStatusTag::Warning);
  // True lets the caller go on with the next file.
  return !P.FailIfFilesMissing;
}

// The ring is no file: the build goes on without it.
void TImageBuilder::SkipLinkRing(const String& file, const String& destination) {
  P.SendMessage(u"Failed to add File: " + file + u" to : " + destination, TStatusTag::Warning);
  P.SendMessage(SysErrorMessage(ELOOP), TStatusTag::Warning);
}

// False when the build fails for it.
bool TImageBuilder::SourceMissing(const String& what) {
  if (P.FailIfFilesMissing) {
    P.SendMessage(u"Error: " + what + u" does not exist", TStatusTag::Error);
    return false;
  }
  P.SendMessage(u"Warning: " + what + u" does not exist", TStatusTag::Warning);
  return true;
}

bool TImageBuilder::AddFolderToImage(const String& folder, const String& source, const String& mask, bool recurse) {
  // A link back to a folder of the current path would nest the tree in itself without end: the image holds
  // that folder once.
  const TFolderOnPath onPath(FPath, TDirectoryListing(source));
  if (onPath.ClosesLoop()) {
    String link = source;
    while (link.size() > 1 && IsImageDelimiter(link.back())) link.pop_back();
    P.SendMessage(u"Warning: " + link + u" links to a folder that holds it - skipped", TStatusTag::Warning);
    return true;
  }
  // Made before the search for files, so a folder in which nothing matches still appears in the
  // image, empty.
  if (!ForceImageDirectories(folder)) return false;
  const Integer hidden = P.IncludeHiddenFiles ? faHidden : 0;
  if (recurse) {
    // The names are collected and the search is closed before going down, so no search stays open
    // for each level of a deep tree.
    std::vector<String> subfolders;
    TSearchRec rec;
    for (Integer r = FindFirst(source + u"*", faDirectory | hidden, rec); r == 0; r = FindNext(rec))
      if ((rec.Attr & faDirectory) && rec.Name != u"." && rec.Name != u"..") subfolders.push_back(rec.Name);
    FindClose(rec);
    for (const String& name : subfolders) {
      if (Aborted()) return false;
      // At the image root the name stands alone; below it, folder "docs" and name "a" give
      // "docs\a".
      const String sub = folder == u"\\" || folder.empty() ? name : folder + u"\\" + name;
      if (!AddFolderToImage(sub, source + name + u"/", mask, true)) return false;
    }
  }
  if (Aborted()) return false;
  std::vector<String> files;
  TSearchRec rec;
  // The mask applies to files only, while the walk above takes all subfolders: "*.txt" also finds
  // text files in folders whose names do not match.
  for (Integer r = FindFirst(source + mask, (faAnyFile & ~faDirectory & ~faHidden) | hidden, rec); r == 0;
       r = FindNext(rec))
    if (!(rec.Attr & faDirectory)) files.push_back(rec.Name);
  FindClose(rec);
  for (const String& name : files) {
    if (Aborted()) return false;
    // A listed name may still lead nowhere, such as a broken link or a file deleted since the
    // search.
    if (!TPathUtils::PathExists(source + name)) {
      if (IsLinkRing(source + name))
        SkipLinkRing(source + name, folder);
      else if (!SourceMissing(source + name))
        return false;
      continue;
    }
    if (!AddFileToImage(source + name, folder)) {
      if (!FileNotAdded(source + name, folder)) return false;
      break;
    }
  }
  return true;
}

// Returns false when the file cannot be opened, with the reason sent to the action; a refusal by
// the library throws.
bool TImageBuilder::SetBootImage(const String& file) {
  P.SendMessage(u"Opening boot image", TStatusTag::Information);
  const std::string path = ToUTF8(file);
  // Opened as a test, so that the system's own reason can be reported before the library sees the
  // path.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    P.SendMessage(SysErrorMessage(errno), TStatusTag::Error);
    return false;
  }
  ::close(fd);
  P.SendMessage(u"Assigning boot image", TStatusTag::Information);
  // The boot file is a node of its own that no directory shows; its data is still written.
  IsoDir* root = iso_image_get_root(FImage);
  IsoNode* node = nullptr;
  int res = iso_tree_add_new_node(FImage, root, ".lumacron-boot.img", path.c_str(), &node);
  if (res < 0) RaiseIsoError(u"Boot image " + file, res);
  iso_node_set_hidden(node, cIsoHideAll);
  ElToritoBootImage* boot = nullptr;
  // The path is the image path of the node added above, so the two names must agree. Without
  // emulation the firmware loads the file as it is, not as a floppy or hard disk.
  res = iso_image_set_boot_image(FImage, "/.lumacron-boot.img", ELTORITO_NO_EMUL, "/.lumacron-boot.cat", &boot);
  if (res < 0) RaiseIsoError(u"Boot image " + file, res);
  iso_image_set_boot_catalog_hidden(FImage, cIsoHideAll);
  // Platform 0 is the x86 PC in the El Torito standard.
  el_torito_set_boot_platform_id(boot, 0);
  // The library takes a field of fixed size, so the bytes after the text have to be zero.
  uint8_t id[28] = {};
  std::memcpy(id, "Lumacron", 8);
  el_torito_set_id_string(boot, id);
  return true;
}

bool TImageBuilder::AddFileSet() {
  const String base = P.FileSetBaseDir;
  for (const String& name : P.FileList) {
    if (Aborted()) return false;
    String folder = ImageFilePath(name);
    if (!base.empty()) {
      // The base is cut out without regard to case: with base "/src/", the file "/src/lib/a.c" has
      // the folder "/src/lib/", which leaves "lib/" and then "lib". A file directly in the base is
      // left with an empty folder and goes to the image root.
      const size_t p = AnsiLowerCase(folder).find(AnsiLowerCase(base));
      if (p != String::npos) folder.erase(p, base.size());
    }
    while (!folder.empty() && IsImageDelimiter(folder.back())) folder.pop_back();
    // Outside the base folder: the absolute path lands below the image root.
    while (!folder.empty() && IsImageDelimiter(folder.front())) folder.erase(0, 1);
    if (TPathUtils::PathExists(name)) {
      // Files of one folder tend to follow each other, so the folder is made once for the run. If
      // that fails, FLastFolder stays as it was and the add below fails for want of the folder.
      if (!folder.empty() && folder != FLastFolder) {
        if (ForceImageDirectories(folder))
          FLastFolder = folder;
        else if (P.ReportFilesAdded)
          P.SendMessage(u"Failed to create Directory : " + folder, TStatusTag::Information);
      }
      if (!AddFileToImage(name, folder)) {
        P.SendMessage(u"Failed to add File: " + name + u" to : " + folder, TStatusTag::Warning);
        // A file that exists but cannot be added ends the build here, whatever FailIfFilesMissing
        // says.
        return false;
      }
    } else if (IsLinkRing(name)) {
      SkipLinkRing(name, folder);
    } else if (P.FailIfFilesMissing) {
      P.SendMessage(u"Error : " + name + u" does not exist", TStatusTag::Error);
      return false;
    } else {
      P.SendMessage(u"Warning: " + name + u" does not exist", TStatusTag::Warning);
    }
  }
  return true;
}

// Turns the lines into selections and handles three kinds: a folder searched with a regular
// expression, a folder searched with a mask, and a single file. An expression that cannot be
// expanded ends the build, while missing sources go through SourceMissing.
bool TImageBuilder::AddSelections() {
  TStringList lines;
  for (const String& line : P.FileList) lines.Add(line);
  ZCForms::TFileSelectionList list(lines);
  auto makeDestination = [this](const String& destination, const char16_t* failure) {
    // The image root is always there, and the last destination was made already. A failure does
    // not end the build here, as the add that follows fails by itself.
    if (ImageTrimDelimiters(destination).empty() || destination == FLastFolder) return;
    if (ForceImageDirectories(destination))
      FLastFolder = destination;
    else if (P.ReportFilesAdded)
      P.SendMessage(failure + destination, TStatusTag::Information);
  };
  for (Integer i = 0; i < list.GetSelectionCount(); ++i) {
    if (Aborted()) return false;
    ZCForms::TFileSelection* s = list.GetSelectionAtIndex(i);
    String destination, path, pattern;
    if (!P.TryExpandExpression(u"Destination", s->FDestination, destination, false)) return false;
    if (s->FIsFolder && s->FIsRegExpr) {
      if (!P.TryExpandExpression(u"Path", s->FPath, path, false) ||
          !P.TryExpandExpression(u"Regular Expression", s->FRegExprPattern, pattern, false))
        return false;
      TStringList files;
      try {
        // Collects the full paths of the matches first. They are all added to the destination
        // itself under their base names, so files from subfolders land side by side and a repeated
        // name is refused.
        ZCForms::TFileSelection::ProcessFolder(&files, path, pattern, s->FRecurse, true, P.IncludeHiddenFiles);
      } catch (const Exception& e) {
        P.SendMessage(u"Error processing folder: " + e.Message(), TStatusTag::Error);
        return false;
      }
      for (Integer f = 0; f < files.Count(); ++f) {
        if (Aborted()) return false;
        const String file = files[f];
        if (TPathUtils::FileExists(file)) {
          makeDestination(destination, u"Failed to create Directory : ");
          if (!AddFileToImage(file, destination) && !FileNotAdded(file, destination)) return false;
        } else if (IsLinkRing(file)) {
          SkipLinkRing(file, destination);
        } else if (!SourceMissing(file)) {
          return false;
        }
      }
    } else if (s->FIsFolder) {
      if (!P.TryExpandExpression(u"RegExpr", s->GetRegExprPattern(), pattern, false) ||
          !P.TryExpandExpression(u"Path", s->FPath, path, false))
        return false;
      // An empty pattern selects by the general mask.
      if (pattern.empty()) pattern = u"*.*";
      String source = path;
      // AddFolderToImage joins names directly to the source, so "/data" has to become "/data/".
      if (source.empty() || !IsImageDelimiter(source.back())) source += u'/';
      if (TPathUtils::DirectoryExists(path)) {
        const String folder = ImageTrimDelimiters(destination);
        if (!folder.empty() && !ForceImageDirectories(folder) && P.ReportFilesAdded)
          P.SendMessage(u"Failed to create Directory : " + destination, TStatusTag::Information);
        if (!AddFolderToImage(folder, source, pattern, s->FRecurse)) {
          // An abort ends the build in any case. IsAborting is asked directly because Aborted has
          // sent its message already. Another failure ends the build only when missing files do.
          if (P.IsAborting()) return false;
          if (P.FailIfFilesMissing) return false;
        }
        if (P.ReportFilesAdded) P.SendMessage(u"Added FileSpec : " + source + pattern, TStatusTag::Information);
      } else if (IsLinkRing(path)) {
        SkipLinkRing(path, destination);
      } else if (!SourceMissing(path)) {
        return false;
      }
    } else {
      if (!P.TryExpandExpression(u"Path", s->FPath, path, false)) return false;
      if (TPathUtils::FileExists(path)) {
        makeDestination(destination, u"Error : Failed to create Directory : ");
        if (AddFileToImage(path, ImageTrimDelimiters(destination))) {
          if (P.ReportFilesAdded)
            P.SendMessage(u"Added File: " + path + u" to : " + destination, TStatusTag::Information);
        } else if (!FileNotAdded(path, destination)) {
          return false;
        }
      } else if (IsLinkRing(path)) {
        SkipLinkRing(path, destination);
      } else if (!SourceMissing(path)) {
        return false;
      }
    }
  }
  return true;
}

// The order matters: the tree has to exist before the boot image and the files are added, and the
// files have to be in before the ISO level is chosen and the layout is fixed by creating the burn
// source.
bool TImageBuilder::Run() {
  if (P.FileList.empty()) {
    P.SendMessage(u"No files selected to burn!", TStatusTag::Error);
    return false;
  }
  if (P.FileSystems & cFsiFileSystemUDF) {
    P.SendMessage(u"UDF file system is not supported on this system", TStatusTag::Error);
    return false;
  }
  StartLibIsofs();
  const std::string volume = ToUTF8(P.VolumeName);
  int res = 0;
  // The previous tree is read before the boot image is set on it, so that the boot image is the new one.
  if (P.recorder && P.MultiSessionInterfaces) {
    P.SendMessage(u"Importing previous sessions...", TStatusTag::Information);
    // The imported tree becomes the builder's to release, just like a new one.
    FImage = P.recorder->ImportSession();
  } else {
    res = iso_image_new(volume.c_str(), &FImage);
    if (res < 0) RaiseIsoError(u"Cannot create the image", res);
  }
  // The image gets the files that links point to, not the links.
  iso_tree_set_follow_symlinks(FImage, 1);
  // An imported tree keeps its volume name when none is given.
  if (!P.VolumeName.empty()) iso_image_set_volume_id(FImage, volume.c_str());
  if (!P.BootImageFile.empty() && !SetBootImage(P.BootImageFile)) return false;
  if (P.recorder && P.MultiSessionInterfaces)
    P.SendMessage(u"Importing previous sessions...done", TStatusTag::Information);
  if (!(P.UseFileSet ? AddFileSet() : AddSelections())) return false;
  if (Aborted()) return false;

  IsoWriteOpts* opts = nullptr;
  res = iso_write_opts_new(&opts, 0);
  if (res < 0) RaiseIsoError(u"Cannot create the image", res);
  // Level 2 allows a single extent for each file; level 3 is used only when a file needs more.
  iso_write_opts_set_iso_level(opts, FLevel3 ? 3 : 2);
  iso_write_opts_set_rockridge(opts, 0);
  iso_write_opts_set_joliet(opts, (P.FileSystems & cFsiFileSystemJoliet) ? 1 : 0);
  // Joliet names are written as they are, without the ";1" version that only ISO 9660 names carry.
  iso_write_opts_set_omit_version_numbers(opts, 2);
  // Directory records carry each node's time (the file's own, or the build's start).
  iso_write_opts_set_dir_rec_mtime(opts, 1 | 2);
  // A session for a medium starts at its next writable address; an imported tree's files stay where they are.
  // Emulated media also gets the head that makes the session the medium's file system.
  const bool emulated = P.recorder && P.recorder->IsEmulatedMultisession();
  std::unique_ptr<unsigned char[]> head;
  if (P.recorder) {
    // Block addresses in the image count from the start of the medium, so the library has to know
    // where this session will begin.
    iso_write_opts_set_ms_block(opts, uint32_t(P.recorder->GetNextWritableAddress()));
    iso_write_opts_set_appendable(opts, P.MultiSessionInterfaces ? 1 : 0);
    if (emulated) {
      // The library fills this buffer while the image is produced, so the stream takes it over and
      // keeps it that long. Moving the pointer leaves the array where it is, and the address given
      // to the options stays valid.
      head.reset(new unsigned char[size_t(cDiscSessionHeadSize)]());
      iso_write_opts_set_overwrite_buf(opts, head.get());
    }
  }
  // Made before the burn source, so that the image is released by the stream if creating the
  // source fails.
  auto stream = std::make_unique<TIsoImageStream>(FImage, std::move(FSources), bool(P.recorder), std::move(head));
  FImage = nullptr;  // the stream owns it now
  struct burn_source* source = nullptr;
  res = iso_image_create_burn_source(stream->Image(), opts, &source);
  // Freed before the result is tested, since the throw below would skip it.
  iso_write_opts_free(opts);
  if (res < 0) RaiseIsoError(u"Cannot create the image", res);
  stream->SetSource(source);
  // Empties the queue before the image is read, so that Finish judges by messages that came later.
  IsoDrainMessages(&P);
  const UInt64 bytes = static_cast<UInt64>(stream->Size());
  // The limit is in megabytes and widened before it is multiplied: 700 gives 734003200 bytes. An
  // image of exactly that size passes.
  if (P.FailIfImageTooBig && bytes > static_cast<UInt64>(P.MaxImageSize) * 1024 * 1024) {
    P.SendMessage(TIMAPI2Utils::ImageTooBigText(bytes, P.MaxImageSize), TStatusTag::Error);
    // Leaving here destroys the stream, which stops the library's writer and frees the image.
    return false;
  }
  if (Aborted()) return false;
  P.SendMessage(TIMAPI2Utils::ImageSizeText(bytes), TStatusTag::Information);
  P.BlockSize = 2048;
  // ISO 9660 sectors hold 2048 bytes: an image of 1048576 bytes has 512 blocks.
  P.TotalBlocks = static_cast<Int64>(bytes / 2048);
  // Handed over last, so a build that returned false has not replaced the record's stream.
  P.DataStream = std::move(stream);
  return true;
}

}  // namespace

bool TIMAPI2Utils::CreateMediaFileSystem(TCreateFileSystemParams& params) {
  // After a successful run the builder holds no image any more, and its destructor leaves the
  // stream's image alone.
  TImageBuilder builder(params);
  return builder.Run();
}

}  // namespace ZCCDBurner
