/*
 * Joins one or two source files into a destination. Execute has CheckNames expand and test the
 * names, refuses a destination that is also a source, and opens the sources before it touches the
 * destination. Appending to an existing file then writes in place under a lock and cuts back on
 * failure; otherwise a TAtomicFileWriter builds a temporary copy that Commit puts in place.
 * Problems found up front give a message and false, while a failure during copying is thrown as
 * EFailAction.
 */
#include "ZCConcatFilesAction.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "RTL/AtomicFile.h"
#include "RTL/Classes.h"
#include "RTL/Reflection.h"
#include "ZCFileUtils.h"

namespace ZCFile {

namespace {

// Owns one descriptor and closes it on every way out, exceptions included; -1 means nothing is
// open. Don't copy it, as both copies would close the same descriptor.
struct TConcatFd {
  int fd = -1;
  ~TConcatFd() {
    if (fd >= 0) ::close(fd);
  }
};

// Device and inode together identify a file, so hard links and different spellings of a path are
// recognised as the same one.
bool ConcatSameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Hands every byte of the open source to write; EReadError naming the file when a read fails.
template <class TWrite>
Int64 ConcatCopy(int fd, const String& name, TWrite&& write) {
  std::vector<char> buffer(1 << 20);
  Int64 total = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    // A signal interrupted the read before any data came, so it is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EReadError(u"Error reading " + name + u": " + SysErrorMessage(errno));
    if (n == 0) return total;
    // A read may return less than the buffer holds, so n and not the buffer's size is passed on.
    write(buffer.data(), static_cast<size_t>(n));
    total += n;
  }
}

// Loops because write may take fewer bytes than offered: if 600 of 1000 are accepted, the next
// round offers the remaining 400 from data + 600.
void ConcatWriteAll(int fd, const String& name, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EWriteError(u"Error writing " + name + u": " + SysErrorMessage(errno));
    data += n;
    size -= static_cast<size_t>(n);
  }
}

}  // namespace

// Fills the three names in order and stops at the first problem, with a message sent. On success
// source1 and destination are not empty; source2 may be empty only in append mode, where the
// existing destination takes its place.
bool TConcatAction::CheckNames(String& source1, String& source2, String& destination) {
  const auto fail = [this](const String& text) {
    SendMessage(text, TStatusTag::Error);
    return false;
  };
  if (!TryExpandExpression(u"Source filename", FSourceFile1, source1, false))
    return fail(u"Error expanding source 1 filename");
  if (source1.empty()) return fail(u"Source 1 filename is blank.");
  if (!TPathUtils::FileExists(source1)) return fail(u"Source 1 file does not exist : " + source1);
  if (!TryExpandExpression(u"Source filename", FSourceFile2, source2, false))
    return fail(u"Error expanding source 2 filename");
  if (source2.empty() && FDestExistsAction != TDestExistsAct::AppendIfExists)
    return fail(u"Source 2 filename is blank. It can only be blank if appending to an existing file.");
  if (!source2.empty() && !TPathUtils::FileExists(source2)) return fail(u"Source 2 file does not exist : " + source2);
  if (!TryExpandExpression(u"Destination filename", FDestinationFile, destination, false))
    return fail(u"Error expanding destination filename");
  if (destination.empty()) return fail(u"Destination filename is blank.");
  return true;
}

bool TConcatAction::Execute() {
  String source1, source2, destination;
  if (!CheckNames(source1, source2, destination)) return false;
  source2 = Trim(source2);
  struct stat destSt {};
  // stat follows symbolic links, so a destination that links to a source is caught by the
  // comparison below.
  const bool destExists = ::stat(ToUTF8(destination).c_str(), &destSt) == 0;
  if (destExists) {
    // Writing onto a source would read what is being written.
    for (const String& source : {source1, source2}) {
      struct stat st {};
      if (!source.empty() && ::stat(ToUTF8(source).c_str(), &st) == 0 && ConcatSameFile(st, destSt)) {
        SendMessage(u"Destination file is also a source file : " + destination, TStatusTag::Error);
        return false;
      }
    }
    if (FDestExistsAction == TDestExistsAct::FailIfExists) {
      SendMessage(u"Destination file exists: " + destination, TStatusTag::Error);
      return false;
    }
    // Replacing a file through a temporary copy needs no write permission on the old file, so its
    // write bits are checked here explicitly.
    if (FDestExistsAction == TDestExistsAct::OverwriteIfExists && HasNoWriteBits(destination)) {
      SendMessage(u"Unable to overwrite destination file : " + destination, TStatusTag::Error);
      return false;
    }
  }
  // Returns false so that a caller can send the messages and leave in one statement.
  const auto openFailed = [this](const String& what, const String& reason) {
    SendMessage(what, TStatusTag::Error);
    SendMessage(u"Error: " + reason, TStatusTag::Error);
    return false;
  };
  // Both sources are opened before the destination is created or extended, so an unreadable one
  // leaves the destination as it was.
  TConcatFd in1, in2;
  in1.fd = ::open(ToUTF8(source1).c_str(), O_RDONLY | O_CLOEXEC);
  if (in1.fd < 0) return openFailed(u"Failed to open " + source1, SysErrorMessage(errno));
  if (!source2.empty()) {
    in2.fd = ::open(ToUTF8(source2).c_str(), O_RDONLY | O_CLOEXEC);
    if (in2.fd < 0) return openFailed(u"Failed to open " + source2, SysErrorMessage(errno));
  }
  const auto copied = [this](Int64 size, const String& name) {
    SendMessage(u"Copied " + IntToStr(size) + u" bytes from " + name, TStatusTag::Information);
  };

  // Append mode without an existing destination takes the other branch and creates the file.
  if (destExists && FDestExistsAction == TDestExistsAct::AppendIfExists) {
    // Appending in place; a failure cuts the file back to what it was.
    if (HasNoWriteBits(destination)) return openFailed(u"Failed to open " + destination, SysErrorMessage(EACCES));
    TConcatFd out;
    out.fd = ::open(ToUTF8(destination).c_str(), O_RDWR | O_CLOEXEC);
    // LOCK_NB makes a lock held elsewhere an immediate failure instead of a wait. The lock lasts
    // until out closes the descriptor, which covers the cut-back too.
    if (out.fd < 0 || ::flock(out.fd, LOCK_EX | LOCK_NB) != 0)
      return openFailed(u"Failed to open " + destination, SysErrorMessage(errno));
    // Does two jobs: it moves the write position to the end, as the file is not opened with
    // O_APPEND, and it gives the length to return to. It has to follow the lock, or another holder
    // could still lengthen the file.
    const off_t oldLength = ::lseek(out.fd, 0, SEEK_END);
    const auto write = [&](const char* data, size_t size) { ConcatWriteAll(out.fd, destination, data, size); };
    try {
      copied(ConcatCopy(in1.fd, source1, write), source1);
      if (in2.fd >= 0) copied(ConcatCopy(in2.fd, source2, write), source2);
    } catch (const Exception& e) {
      // The result is dropped on purpose so that the original error is the one reported. A
      // negative length means that the seek failed and there is nothing to cut back to.
      if (oldLength >= 0) (void)!::ftruncate(out.fd, oldLength);
      throw EFailAction(e.Message());
    }
  } else {
    // Held by pointer so that the writer can be created inside its own try block and outlive it; a
    // failed creation then gets its own message.
    std::unique_ptr<TAtomicFileWriter> out;
    try {
      out = std::make_unique<TAtomicFileWriter>(destination);
    } catch (const Exception& e) {
      return openFailed(u"Failed to create " + destination, e.Message());
    }
    const auto write = [&](const char* data, size_t size) { out->Write(data, size); };
    try {
      // Nothing reaches the destination's name before Commit, so a failed read or write leaves an
      // existing file intact.
      copied(ConcatCopy(in1.fd, source1, write), source1);
      if (in2.fd >= 0) copied(ConcatCopy(in2.fd, source2, write), source2);
      // A destination that appeared meanwhile is replaced only when overwriting was asked for.
      out->Commit(FDestExistsAction == TDestExistsAct::OverwriteIfExists);
    } catch (const Exception& e) {
      throw EFailAction(e.Message());  // the temporary copy goes with the writer
    }
  }
  SendMessage(u"Concatenation completed, destination file: " + destination, TStatusTag::Success);
  return true;
}

// Reports both missing names in one go. Source 2 is left to CheckNames, since whether it may be
// blank depends on the mode.
bool TConcatAction::Validate(const Ref<IZCActionValidationError>& error) {
  bool ok = true;
  if (FSourceFile1.empty()) {
    error->AddError(u"Source File 1", u"Source file 1 has not been set", nullptr);
    ok = false;
  }
  if (FDestinationFile.empty()) {
    error->AddError(u"Destination File", u"The destination file has not been set", nullptr);
    ok = false;
  }
  return ok;
}

String TConcatAction::GetFormattedDescription() {
  const bool append = FDestExistsAction == TDestExistsAct::AppendIfExists;
  String middle;
  // The format string supplies one ">", and append mode adds a second. Sources a and b into c give
  // "a + b > c", or "a + b >> c" when appending; without b they give "a + ? > c" or "a >> c".
  if (!FSourceFile2.empty()) middle = u"+ " + FSourceFile2 + u" " + (append ? u">" : u"");
  else middle = append ? u">" : u"+ ? ";
  String text = Format(u"%s [%s %s> %s]", {GetActionName(), FSourceFile1, middle, FDestinationFile});
  for (const String* name : {&FSourceFile1, &FSourceFile2, &FDestinationFile}) {
    // Shortens a text of more than 100 characters by removing one name's folder at a time until it
    // fits. The replacement hits all occurrences, so a folder shared by several names goes in one
    // pass; long file names can still exceed the limit.
    if (text.size() <= 100) break;
    const String folder = FolderPart(*name);
    if (!folder.empty()) text = StringReplaceAll(text, folder, u"");
  }
  return text;
}

void TConcatAction::GetPropertyAlias(TStrings* list) {
  TZCAction::GetPropertyAlias(list);
  // The part before "=" has to match a property name registered below.
  for (const char16_t* line :
       {u"[Concatenate Files]]", u"SourceFile1=Source File 1", u"SourceFile2=Source File 2",
        u"DestinationFile=Destination File", u"DestExistsAction=If Destination Exists"})
    list->Add(line);
}

void TConcatAction::GetPropertyHelp(TStrings* list) {
  TZCAction::GetPropertyHelp(list);
  for (const char16_t* line :
       {u"SourceFile1=Source file 1 path/name",
        u"SourceFile2=Source file 2 path/name (optional if appending to destination file)",
        u"DestinationFile=Destination file path/name",
        u"DestExistsAction=The action to take if the destination file already exists, either Fail the action, append "
        u"to the destination file, or overwrite destination file."})
    list->Add(line);
}

KX_REGISTER_CLASS(TConcatAction, TZCAction) {
  c.Attribute<SerializeAsAttribute>(u"action.files.concat");
  c.Property(u"SourceFile1", &T::FSourceFile1);
  c.Property(u"SourceFile2", &T::FSourceFile2);
  c.Property(u"DestinationFile", &T::FDestinationFile);
  c.Property(u"DestExistsAction", &T::FDestExistsAction).Default(TDestExistsAct::FailIfExists);
}
KX_ACTION_CLASS(TConcatAction, {.ActionName = u"Concatenate Files", .Keywords = u"join"});

}  // namespace ZCFile
