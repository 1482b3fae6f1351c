/*
 * Runs real programs through RunProcess and checks the exit code together with the lines left in
 * the output list. Waiting runs collect both output streams, a run without waiting collects
 * nothing, and a set event ends a run early. Failures to start and cancellation are reported
 * through the same return value and list as ordinary results.
 */
#include <chrono>
#include <filesystem>
#include <thread>

#include "Core/Utils/Kestrix.Core.Utils.RunProcess.h"
#include "RTL/Classes.h"
#include "RTL/SyncObjs.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

using namespace std::chrono_literals;

TEST(RunProcess, CollectsBothStreamsAndTheExitCode) {
  Testing::TempDir tmp;
  ::setenv("TMPDIR", tmp.Str().c_str(), 1);
  TStringList out;
  // Must be gone afterwards: a run replaces the list's content.
  out.Add(u"old content");
  // The octal escapes are the UTF-8 bytes of one letter, so this also covers decoding, and the
  // last line counts although no newline ends it.
  EXPECT_EQ(3u, RunProcess(u"/bin/sh", u"-c \"echo one; echo two >&2; printf 'gr\\303\\274n'; exit 3\"", true, true,
                           u"", &out, nullptr));
  EXPECT_EQ((TStringDynArray{u"one", u"two", u"gr\u00fcn"}), out.ToStringArray());
  EXPECT_TRUE(std::filesystem::is_empty(tmp.Path()));  // the capture file is gone

  TStringList here;
  EXPECT_EQ(0u, RunProcess(u"pwd", u"", true, true, tmp.Text(), &here, nullptr));
  // The path is resolved first because pwd may print it with links already followed.
  EXPECT_EQ((TStringDynArray{FromUTF8(std::filesystem::canonical(tmp.Path()).string())}), here.ToStringArray());
}

TEST(RunProcess, ProgramPathWithBlanksIsQuoted) {
  Testing::TempDir tmp;
  const auto dir = tmp.Path() / "my tools";
  std::filesystem::create_directory(dir);
  std::filesystem::copy_file("/bin/echo", dir / "say it");
  TStringList out;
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
  // The sleep of 20 seconds far exceeds the 5 allowed below, so merely waiting for the program
  // would fail.
  EXPECT_EQ(999u, RunProcess(u"/bin/sh", u"-c \"echo started; sleep 20\"", true, true, u"", &out, &cancel));
  // A thread must be joined before its object is destroyed, or the program terminates.
  setter.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // "started" is missing: the notice replaces whatever was captured.
  EXPECT_EQ((TStringDynArray{u"Process Terminated!"}), out.ToStringArray());
}

TEST(RunProcess, NoWaitAndStartFailure) {
  TStringList out;
  EXPECT_EQ(0u, RunProcess(u"/bin/sh", u"-c \"sleep 0.2\"", true, false, u"", &out, nullptr));
  EXPECT_EQ(0, out.Count());  // nothing is captured without waiting

  // The result is the system's error number, 2 for a missing file, so it can look like an exit
  // code.
  EXPECT_EQ(2u, RunProcess(u"lumacron-no-such-program", u"", true, true, u"", &out, nullptr));
  EXPECT_EQ((TStringDynArray{u"Failed to execute program. Error : No such file or directory"}), out.ToStringArray());
  EXPECT_EQ(2u, RunProcess(u"lumacron-no-such-program", u"", true, true, u"", nullptr, nullptr));
}

}  // namespace
}  // namespace Kestrix
