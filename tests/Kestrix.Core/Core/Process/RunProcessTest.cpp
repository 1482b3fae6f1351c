/*
 * Starts real programs such as /bin/sh, /bin/cat and pwd through RunProcess and compares the exit
 * code and the captured lines with what the program must have produced. Where the capture file
 * matters, TMPDIR points to a chosen folder, so its creation, name clashes and removal can be
 * provoked and seen. The string list is the caller's and holds either the output or an error text.
 * The last argument is an optional event that ends the wait early.
 */
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "Core/Process/Kestrix.Core.Process.RunProcess.h"
#include "RTL/Classes.h"
#include "RTL/SyncObjs.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

using namespace std::chrono_literals;

using Testing::TScopedEnv;

TEST(RunProcess, WithoutAWritableTemporaryFolderNothingRuns) {
  Testing::TempDir tmp;
  // The child would create this file, so its absence proves that nothing was started, not merely
  // that an error was raised.
  const auto marker = tmp.Path() / "ran";
  // On Linux sysfs takes no new files, even from root, so the test also holds in a container
  // running as root.
  TScopedEnv env("TMPDIR", "/sys");
  TStringList out;
  try {
    RunProcess(u"/bin/sh", u"-c \"touch '" + FromUTF8(marker.string()) + u"'\"", true, true, u"", &out, nullptr);
    FAIL() << "no error";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message(), u"Cannot create a temporary file in \"/sys\". Permission denied");
  }
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_EQ(out.Count(), 0);
}

TEST(RunProcess, LeftoverTemporaryFilesDoNotStopTheCapture) {
  // Every name of the short four-digit form is taken, as in a shared folder that was never cleaned.
  Testing::TempDir tmp;
  for (unsigned n = 1; n <= 0xFFFF; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "zco%04X.tmp", n);
    ::close(::open((tmp.Path() / name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  }
  TScopedEnv env("TMPDIR", tmp.Str());
  TStringList out;
  EXPECT_EQ(0u, RunProcess(u"/bin/echo", u"still here", true, true, u"", &out, nullptr));
  EXPECT_EQ((TStringDynArray{u"still here"}), out.ToStringArray());
}

// The captured output read block by block gives the lines a whole-file read gives, across block ends too.
TEST(RunProcess, CapturedLinesAcrossBlocksAndEncodings) {
  // With blocks of 65536 bytes the next character is the last byte of the first block: in block +
  // "\r\ny" the CR sits at offset 65535 and the LF at 65536, in the next block.
  const std::string block(65535, 'x');
  const struct {
    const char* what;
    // A std::string with an explicit length, since the UTF-16 cases hold zero bytes that would end
    // a C string.
    std::string bytes;
    size_t lines;
  } cases[] = {
      {"empty", "", 0},
      {"no final break", "a\r\nb", 2},
      {"empty lines", "\n\r\n\r", 3},
      {"CR LF split by the block end", block + "\r\ny", 2},
      {"CR at the block end, no LF", block + "\ry", 2},
      {"UTF-8 character split by the block end", block + "\xC3\xBC\n", 1},
      {"no UTF-8 after the first block", block + "xx\n\xFC\n", 2},
      {"cut UTF-8 character at the end", "ok\n\xC3", 2},
      {"UTF-8 mark", "\xEF\xBB\xBF\xC3\xA9\n", 1},
      {"UTF-16 mark", std::string("\xFF\xFE" "a\0\r\0\n\0b\0", 10), 2},
      {"UTF-16 big-endian mark", std::string("\xFE\xFF\0a\0\n\0b", 8), 2},
  };
  Testing::TempDir tmp;
  TScopedEnv env("TMPDIR", tmp.Str());
  const auto file = tmp.Path() / "output.bin";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Testing::WriteFileBytes(file, c.bytes);
    // The whole-file read is the reference; the fixed line count beside it catches a mistake that
    // both ways of reading share.
    TStringList whole;
    whole.LoadFromFile(FromUTF8(file.string()));
    TStringList out;
    out.Add(u"old content");
    EXPECT_EQ(0u, RunProcess(u"/bin/cat", FromUTF8(file.string()), true, true, u"", &out, nullptr));
    EXPECT_EQ(static_cast<Integer>(c.lines), out.Count());
    EXPECT_EQ(whole.ToStringArray(), out.ToStringArray());
  }
}

TEST(RunProcess, CollectsBothStreamsAndTheExitCode) {
  Testing::TempDir tmp;
  TScopedEnv env("TMPDIR", tmp.Str());
  TStringList out;
  out.Add(u"old content");
  // The shell's printf turns the octal escapes into the UTF-8 bytes of one character. The last
  // line has no line break and must still arrive.
  EXPECT_EQ(3u, RunProcess(u"/bin/sh", u"-c \"echo one; echo two >&2; printf 'gr\\303\\274n'; exit 3\"", true, true,
                           u"", &out, nullptr));
  EXPECT_EQ((TStringDynArray{u"one", u"two", u"gr\u00fcn"}), out.ToStringArray());
  EXPECT_TRUE(std::filesystem::is_empty(tmp.Path()));  // the capture file is gone

  TStringList here;
  // A program name without a path is found too, and pwd reports the working folder passed as the
  // fifth argument.
  EXPECT_EQ(0u, RunProcess(u"pwd", u"", true, true, tmp.Text(), &here, nullptr));
  EXPECT_EQ((TStringDynArray{FromUTF8(std::filesystem::canonical(tmp.Path()).string())}), here.ToStringArray());
}

TEST(RunProcess, ProgramPathWithBlanksIsQuoted) {
  Testing::TempDir tmp;
  const auto dir = tmp.Path() / "my tools";
  std::filesystem::create_directory(dir);
  std::filesystem::copy_file("/bin/echo", dir / "say it");
  TStringList out;
  // A path split at its blank would try to start ".../my". The quotes group the argument and must
  // not show up in the output.
  EXPECT_EQ(0u, RunProcess(FromUTF8((dir / "say it").string()), u"a \"b c\"", true, true, u"", &out, nullptr));
  EXPECT_EQ((TStringDynArray{u"a b c"}), out.ToStringArray());
}

TEST(RunProcessConcurrency, CancelEventKillsAndGives999) {
  TEvent cancel;
  std::thread setter([&] {
    std::this_thread::sleep_for(200ms);
    cancel.SetEvent();
  });
  TStringList out;
  const auto start = std::chrono::steady_clock::now();
  // The child alone would take 20 seconds, so ending within 5 proves the kill. The "started" line
  // already written gives way to the message.
  EXPECT_EQ(999u, RunProcess(u"/bin/sh", u"-c \"echo started; sleep 20\"", true, true, u"", &out, &cancel));
  // The thread uses the local event by reference and must end before that event is destroyed.
  setter.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ((TStringDynArray{u"Process Terminated!"}), out.ToStringArray());
}

TEST(RunProcess, NoWaitAndStartFailure) {
  TStringList out;
  EXPECT_EQ(0u, RunProcess(u"/bin/sh", u"-c \"sleep 0.2\"", true, false, u"", &out, nullptr));
  EXPECT_EQ(0, out.Count());  // nothing is captured without waiting

  // The result is the system's error number: 2 is ENOENT, whose text ends the message.
  EXPECT_EQ(2u, RunProcess(u"lumacron-no-such-program", u"", true, true, u"", &out, nullptr));
  EXPECT_EQ((TStringDynArray{u"Failed to execute program. Error : No such file or directory"}), out.ToStringArray());
  // Without a list the error text has nowhere to go, but the code is still returned.
  EXPECT_EQ(2u, RunProcess(u"lumacron-no-such-program", u"", true, true, u"", nullptr, nullptr));
}

}  // namespace
}  // namespace Kestrix
