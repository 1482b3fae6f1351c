/*
 * Saves a project stream as a one-entry zip file and reads such files back, using libzip. Saving
 * builds the whole archive in a memory source, reads the finished bytes back out and only then
 * writes the file. Loading looks for the entry named after the requested project version and falls
 * back to the first entry. Both directions share one process-wide password, and libzip failures
 * that are checked surface as exceptions naming the file.
 */
#include "Core/Kestrix.Core.ZipStreams.h"

#include <zip.h>

#include <memory>

#include "Core/Project/Kestrix.Core.Project.Utils.h"
#include "RTL/AtomicFile.h"
#include "RTL/Classes.h"
#include "RTL/Encoding.h"
#include "RTL/LazyLibrary.h"
#include "RTL/SyncObjs.h"

namespace Kestrix {

// libzip is opened on the first container (RTL/LazyLibrary.h).
KX_LAZY_FUNCTION(LibZip, zip_close)
KX_LAZY_FUNCTION(LibZip, zip_compression_method_supported)
KX_LAZY_FUNCTION(LibZip, zip_discard)
KX_LAZY_FUNCTION(LibZip, zip_encryption_method_supported)
KX_LAZY_FUNCTION(LibZip, zip_error_fini)
KX_LAZY_FUNCTION(LibZip, zip_error_init)
KX_LAZY_FUNCTION(LibZip, zip_error_init_with_code)
KX_LAZY_FUNCTION(LibZip, zip_error_strerror)
KX_LAZY_FUNCTION(LibZip, zip_fclose)
KX_LAZY_FUNCTION(LibZip, zip_file_add)
KX_LAZY_FUNCTION(LibZip, zip_file_get_error)
KX_LAZY_FUNCTION(LibZip, zip_file_set_encryption)
KX_LAZY_FUNCTION(LibZip, zip_fopen_index)
KX_LAZY_FUNCTION(LibZip, zip_fread)
KX_LAZY_FUNCTION(LibZip, zip_get_error)
KX_LAZY_FUNCTION(LibZip, zip_get_num_entries)
KX_LAZY_FUNCTION(LibZip, zip_name_locate)
KX_LAZY_FUNCTION(LibZip, zip_open)
KX_LAZY_FUNCTION(LibZip, zip_open_from_source)
KX_LAZY_FUNCTION(LibZip, zip_set_default_password)
KX_LAZY_FUNCTION(LibZip, zip_set_file_compression)
KX_LAZY_FUNCTION(LibZip, zip_source_buffer)
KX_LAZY_FUNCTION(LibZip, zip_source_buffer_create)
KX_LAZY_FUNCTION(LibZip, zip_source_close)
KX_LAZY_FUNCTION(LibZip, zip_source_error)
KX_LAZY_FUNCTION(LibZip, zip_source_free)
KX_LAZY_FUNCTION(LibZip, zip_source_keep)
KX_LAZY_FUNCTION(LibZip, zip_source_open)
KX_LAZY_FUNCTION(LibZip, zip_source_read)
KX_LAZY_FUNCTION(LibZip, zip_stat_index)
KX_LAZY_FUNCTION(LibZip, zip_stat_init)

namespace {

// Matches the name ProjectZipEntryName gives for lm5, so a load asking for lm5 finds a saved
// project by name.
constexpr StringView cWrittenEntry = u"project.zcp8";
// With full reads, an entry of 150,000 bytes arrives as 65,536, 65,536 and 18,928 bytes, then a
// read of 0 ends the loop.
constexpr zip_uint64_t cChunk = 64 * 1024;

// Shared by every save and load in the process, so a change applies from the next PasswordBytes
// call on.
TLockedValue<String>& ContainerPassword() {
  static TLockedValue<String> password{String(u"qk7vbnhrtyxp;")};
  return password;
}

// The password as the archive holds it: 8-bit characters (the default is plain ASCII).
std::string PasswordBytes() {
  const TBytes bytes = TEncoding::ANSI()->GetBytes(ContainerPassword().Get());
  return std::string(bytes.begin(), bytes.end());
}

// The reason is copied into a String first, because libzip's text belongs to the error object and
// may go with it.
[[noreturn]] void RaiseZipError(const String& fileName, zip_error_t* error) {
  const String reason = UTF8ToString(zip_error_strerror(error));
  throw Exception(u"Cannot read the compressed project \"" + fileName + u"\": " + reason);
}

// For failures that come as a bare code with no archive to ask. The guard releases the temporary
// error while the exception from the other overload unwinds.
[[noreturn]] void RaiseZipError(const String& fileName, int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::unique_ptr<zip_error_t, decltype(zip_error_fini.Get())> guard(&error, zip_error_fini.Get());
  RaiseZipError(fileName, &error);
}

// Discarding closes without writing changes, which suits both a read-only archive and a save that
// failed halfway.
struct TArchiveCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
using TArchive = std::unique_ptr<zip_t, TArchiveCloser>;

struct TEntryCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Copies the entry into stream in chunks: the size the archive claims is never trusted for a buffer.
void Extract(const String& fileName, zip_t* archive, zip_uint64_t index, TStream* stream) {
  // An entry the library cannot unpack is refused before it is opened: opening one would leak inside it.
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive, index, 0, &st) < 0) RaiseZipError(fileName, zip_get_error(archive));
  // A field of the stat record means something only when its valid bit is set, hence the test
  // before each method is looked at. The 0 asks about unpacking, not packing.
  if ((st.valid & ZIP_STAT_COMP_METHOD) && !zip_compression_method_supported(st.comp_method, 0))
    RaiseZipError(fileName, ZIP_ER_COMPNOTSUPP);
  if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && !zip_encryption_method_supported(st.encryption_method, 0))
    RaiseZipError(fileName, ZIP_ER_ENCRNOTSUPP);
  // Flags of 0 give the unpacked data; an encrypted entry is opened with the archive's default
  // password, so that must be set beforehand.
  std::unique_ptr<zip_file_t, TEntryCloser> entry(zip_fopen_index(archive, index, 0));
  if (!entry) RaiseZipError(fileName, zip_get_error(archive));
  std::unique_ptr<char[]> buffer(new char[cChunk]);
  for (;;) {
    const zip_int64_t n = zip_fread(entry.get(), buffer.get(), cChunk);
    if (n < 0) RaiseZipError(fileName, zip_file_get_error(entry.get()));
    if (n == 0) break;
    stream->WriteBuffer(buffer.get(), n);
  }
}

}  // namespace

String TZCProjectZipToStream::GetContainerPassword() { return ContainerPassword().Get(); }

void TZCProjectZipToStream::SetContainerPassword(const String& value) {
  // Checked before the exchange, so a refused value leaves the current password in place.
  if (value.empty()) throw EArgumentException(u"The container password cannot be empty");
  ContainerPassword().Exchange(value);
}

// An unlisted version gives an empty name, which makes LoadFromZipFile skip the search and take
// the first entry.
String ProjectZipEntryName(TProjectFileVersion version) {
  switch (version) {
    case TProjectFileVersion::lm1: return u"project.zcp";
    case TProjectFileVersion::lm2: return u"project.zcp2";
    case TProjectFileVersion::lm3: return u"project.zcp6";
    case TProjectFileVersion::lm4: return u"project.zcp7";
    case TProjectFileVersion::lm5: return u"project.zcp8";
    default: return String();
  }
}

// Returns true or throws; it never returns false.
bool TZCProjectZipToStream::SaveToZipFile(const String& fileName, TStream* stream, bool usePassword) {
  // The archive is built in memory, so a failure leaves an existing file as it was.
  TBytes content(static_cast<size_t>(stream->Size()));
  // The whole stream is saved wherever the caller had left its position.
  stream->SetPosition(0);
  if (!content.empty()) stream->ReadBuffer(content.data(), static_cast<Int64>(content.size()));
  // Always throws; the bool return type only lets callers write "return fail(...)".
  auto fail = [&](zip_error_t* error) -> bool {
    throw Exception(u"Cannot write the compressed project \"" + fileName + u"\": " +
                    UTF8ToString(zip_error_strerror(error)));
  };
  zip_error_t error;
  zip_error_init(&error);
  std::unique_ptr<zip_error_t, decltype(zip_error_fini.Get())> errorGuard(&error, zip_error_fini.Get());
  zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!target) return fail(&error);
  // Declared before the archive, so on unwinding the archive goes first and this reference to the
  // source last.
  std::unique_ptr<zip_source_t, decltype(zip_source_free.Get())> targetGuard(target, zip_source_free.Get());
  TArchive archive(zip_open_from_source(target, ZIP_TRUNCATE, &error));
  if (!archive) return fail(&error);
  zip_source_keep(target);  // the archive's close would free it; its bytes are read afterwards
  // The 0 tells libzip not to free the buffer. It is not copied either, so content must stay alive
  // and unchanged until zip_close has read it.
  zip_source_t* data = zip_source_buffer(archive.get(), content.data(), content.size(), 0);
  if (!data) return fail(zip_get_error(archive.get()));
  const std::string entryName = StringToUTF8(cWrittenEntry);
  const zip_int64_t index = zip_file_add(archive.get(), entryName.c_str(), data, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    // A successful add hands the source to the archive; after a failed one it is still ours to
    // free.
    zip_source_free(data);
    return fail(zip_get_error(archive.get()));
  }
  const auto i = static_cast<zip_uint64_t>(index);
  if (zip_set_file_compression(archive.get(), i, ZIP_CM_DEFLATE, 0) < 0) return fail(zip_get_error(archive.get()));
  if (usePassword) {
    const std::string password = PasswordBytes();
    if (zip_file_set_encryption(archive.get(), i, ZIP_EM_TRAD_PKWARE, password.c_str()) < 0)
      return fail(zip_get_error(archive.get()));
  }
  // Packing and encryption happen here, into the memory source. After a failure the archive is
  // still open, and its guard discards it.
  if (zip_close(archive.get()) < 0) return fail(zip_get_error(archive.get()));
  archive.release();  // closed

  // The source now holds the finished archive, and our kept reference lets it be read like a file.
  if (zip_source_open(target) < 0) return fail(zip_source_error(target));
  std::string bytes;
  std::unique_ptr<char[]> buffer(new char[cChunk]);
  for (;;) {
    const zip_int64_t n = zip_source_read(target, buffer.get(), cChunk);
    if (n < 0) {
      zip_source_close(target);
      return fail(zip_source_error(target));
    }
    if (n == 0) break;
    bytes.append(buffer.get(), static_cast<size_t>(n));
  }
  zip_source_close(target);
  // The first step that touches the target file; every failure above leaves it alone.
  AtomicWriteFile(fileName, bytes);
  return true;
}

bool TZCProjectZipToStream::LoadFromZipFile(const String& fileName, TProjectFileVersion version, TStream* stream) {
  int code = 0;
  TArchive archive(zip_open(StringToUTF8(fileName).c_str(), ZIP_RDONLY, &code));
  if (!archive) RaiseZipError(fileName, code);
  // Always given: an entry that is not encrypted ignores it.
  const std::string password = PasswordBytes();
  zip_set_default_password(archive.get(), password.c_str());
  stream->SetPosition(0);
  const String entryName = ProjectZipEntryName(version);
  if (!entryName.empty()) {
    // A missing name gives a negative index, which is no error here: the first entry is tried
    // below.
    const zip_int64_t index = zip_name_locate(archive.get(), StringToUTF8(entryName).c_str(), 0);
    if (index >= 0) Extract(fileName, archive.get(), static_cast<zip_uint64_t>(index), stream);
  }
  // Size tells whether the named entry delivered anything, so the caller must pass in an empty
  // stream.
  if (stream->Size() > 0) return true;
  // An archive without entries is reported as false, not as an exception.
  if (zip_get_num_entries(archive.get(), 0) <= 0) return false;
  stream->SetPosition(0);
  // Asking for lm4 in a file saved above finds no "project.zcp7", so entry 0, "project.zcp8", is
  // read instead. The result is true even if that entry is empty.
  Extract(fileName, archive.get(), 0, stream);
  return true;
}

Ref<IZCProjectZipStream> NewProjectZipStream() { return Ref<IZCProjectZipStream>(Make<TZCProjectZipToStream>().get()); }

}  // namespace Kestrix
