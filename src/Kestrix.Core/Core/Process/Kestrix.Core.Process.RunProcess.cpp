#include "Core/Process/Kestrix.Core.Process.RunProcess.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "Core/Process/Kestrix.Core.Process.CommandLine.h"
#include "Core/Process/Kestrix.Core.Process.Interfaces.h"
#include "Core/Process/Kestrix.Core.Process.Spawn.h"
#include "Core/Utils/Kestrix.Core.Utils.Files.h"
#include "RTL/Classes.h"
#include "RTL/Clock.h"
#include "RTL/Encoding.h"
#include "RTL/SyncObjs.h"
#include "RTL/SysUtils.h"

namespace Kestrix {

using namespace ProcessSpawn;

namespace {

// Waits for the child, or for the event when one is given; true when the event came first.
bool WaitForChild(pid_t pid, TEvent* cancel, int& status) {
  const int pidfd = OpenPidFd(pid);
  bool cancelled = false;
  for (;;) {
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      ::poll(&p, 1, cancel ? 10 : -1);
    } else {
      SystemClock().Sleep(2);
    }
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) break;
    if (cancel && cancel->WaitFor(0) == wrSignaled) {
      cancelled = true;
      KillProcessTree(pid);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  return cancelled;
}

// Splits decoded text into lines as TStrings::SetText does (CR, LF or CR LF end a line), block by block: a
// line may run across blocks, and so may a CR LF pair.
class TLineSplitter {
 public:
  explicit TLineSplitter(TStrings& lines) : FLines(lines) {}
  void Add(StringView text) {
    size_t i = 0;
    const size_t n = text.size();
    if (FAfterCR && n > 0 && text[0] == u'\n') i = 1;
    if (n > 0) FAfterCR = false;
    while (i < n) {
      const size_t start = i;
      while (i < n && text[i] != u'\r' && text[i] != u'\n') ++i;
      FLine.append(text.substr(start, i - start));
      if (i == n) break;
      FLines.Add(FLine);
      FLine.clear();
      if (text[i++] == u'\r') {
        if (i == n)
          FAfterCR = true;
        else if (text[i] == u'\n')
          ++i;
      }
    }
  }
  void Finish() {
    if (!FLine.empty()) FLines.Add(FLine);
    FLine.clear();
  }

 private:
  TStrings& FLines;
  String FLine;
  bool FAfterCR = false;
};

bool StartsWith(const Byte* data, size_t size, std::initializer_list<Byte> mark) {
  return size >= mark.size() && std::equal(mark.begin(), mark.end(), data);
}

// One pass over the file with the given encoding (nil: UTF-8 while the bytes are valid UTF-8). False when
// bytes that are no UTF-8 turn up; the caller reads again in the ANSI code page then.
bool ReadLines(int fd, TEncoding* encoding, TStrings& output) {
  constexpr size_t cBlock = 64 * 1024;
  const bool checkUTF8 = !encoding;
  if (checkUTF8) encoding = TEncoding::UTF8();
  std::vector<Byte> buffer(cBlock + 8);
  size_t kept = 0;  // bytes of a character cut by the end of the last block
  TLineSplitter lines(output);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data() + kept, cBlock);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EReadError(u"Cannot read the captured output: " + SysErrorMessage(errno));
    const size_t size = kept + static_cast<size_t>(n);
    // At the end a cut character is decoded as it is (and is no valid UTF-8).
    const size_t whole = size - (n == 0 ? 0 : encoding->IncompleteTail(buffer.data(), size));
    if (checkUTF8 && !IsValidUTF8(std::string_view(reinterpret_cast<const char*>(buffer.data()), whole)))
      return false;
    lines.Add(encoding->GetString(buffer.data(), whole));
    if (n == 0) break;
    kept = size - whole;
    std::memmove(buffer.data(), buffer.data() + whole, kept);
  }
  lines.Finish();
  return true;
}

// The captured output replaces the list's content, read in blocks so that output of any size takes no more
// memory than its lines. The encoding is found as for any text file: a byte-order mark, else UTF-8 when the
// bytes are valid UTF-8, else the ANSI code page.
void LoadCapturedLines(const String& fileName, TStrings& output) {
  const int fd = ::open(ToUTF8(fileName).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) throw EFOpenError(u"Cannot open file \"" + fileName + u"\". " + SysErrorMessage(errno));
  Byte mark[3] = {};
  ssize_t got;
  do got = ::pread(fd, mark, sizeof mark, 0);
  while (got < 0 && errno == EINTR);
  const size_t size = got > 0 ? static_cast<size_t>(got) : 0;
  TEncoding* encoding = nullptr;
  off_t skip = 0;
  if (StartsWith(mark, size, {0xEF, 0xBB, 0xBF})) {
    encoding = TEncoding::UTF8();
    skip = 3;
  } else if (StartsWith(mark, size, {0xFF, 0xFE})) {
    encoding = TEncoding::Unicode();
    skip = 2;
  } else if (StartsWith(mark, size, {0xFE, 0xFF})) {
    encoding = TEncoding::BigEndianUnicode();
    skip = 2;
  }
  output.BeginUpdate();
  try {
    output.Clear();
    ::lseek(fd, skip, SEEK_SET);
    if (!ReadLines(fd, encoding, output)) {
      output.Clear();
      ::lseek(fd, 0, SEEK_SET);
      ReadLines(fd, TEncoding::ANSI(), output);
    }
  } catch (...) {
    output.EndUpdate();
    ::close(fd);
    throw;
  }
  output.EndUpdate();
  ::close(fd);
}

}  // namespace

Cardinal RunProcess(const String& program, const String& parameters, bool hideWindow, bool wait,
                    const String& startFolder, TStrings* output, TEvent* cancel) {
  (void)hideWindow;  // there are no windows to hide
  const bool capture = output && wait;
  String captureFile;
  int captureFd = -1;
  // Output that cannot be captured is an error before anything runs: the child would write into our own
  // standard output instead.
  if (capture) captureFd = TFileInfo::CreateTemporaryFile(u"zco", u".tmp", captureFile);
  auto dropCapture = [&] {
    if (captureFd >= 0) ::close(captureFd);
    captureFd = -1;
    if (!captureFile.empty()) ::unlink(ToUTF8(captureFile).c_str());
  };

  // The command line as one text, quoted as the caller's program expects, then split as a program would.
  String commandLine;
  if (program.find(u' ') == String::npos || program.find(u'"') != String::npos || program.find(u'\'') != String::npos)
    commandLine = program + u" " + parameters;
  else
    commandLine = u"\"" + program + u"\" " + parameters;
  TStringDynArray argv = SplitCommandLine(commandLine);

  TSpawnPlan plan;
  int error = argv.empty() ? ENOENT : 0;
  if (!error) {
    const String exe = argv.front();
    argv.erase(argv.begin());
    error = PrepareProgram(exe, argv, plan);
  }
  plan.Dir = ToUTF8(startFolder);
  plan.Out = plan.Err = captureFd;
  pid_t pid = -1;
  if (!error) error = SpawnChild(plan, pid);
  if (error) {
    if (output) {
      dropCapture();
      output->Add(u"Failed to execute program. Error : " + SysErrorMessage(error));
    }
    return static_cast<Cardinal>(error);
  }

  Cardinal result = 0;
  if (wait) {
    int status = 0;
    if (WaitForChild(pid, cancel, status))
      result = cProcessCancelled;
    else if (WIFEXITED(status))
      result = static_cast<Cardinal>(WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
      result = static_cast<Cardinal>(128 + WTERMSIG(status));
  } else {
    ReapInBackground(pid);
  }

  if (capture && captureFd >= 0) {
    ::close(captureFd);
    captureFd = -1;
    if (result == cProcessCancelled) {
      output->Add(u"Process Terminated!");
    } else {
      try {
        LoadCapturedLines(captureFile, *output);
      } catch (const Exception&) {
        // The output is a courtesy; the exit code is the answer.
      }
    }
    ::unlink(ToUTF8(captureFile).c_str());
  }
  return result;
}

}  // namespace Kestrix
