/*
 * Runs real shell commands through the process class and checks what comes back: output lines,
 * exit codes, time-outs, termination, input, environment and start errors. Most tests build a
 * process with Shell, attach a TRecorder or a string list, call the blocking Execute or
 * ExecuteWithOutput and then compare the results. A hook in the recorder lets a test act while the
 * program is still running, for example to write input or end the run. Where timing matters,
 * marker files or short pauses in the command fix the order of events.
 */
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "Core/Kestrix.Core.IoC.h"
#include "Core/Process/Kestrix.Core.Process.Environment.h"
#include "Core/Process/Kestrix.Core.Process.ErrorDialogMonitor.h"
#include "Core/Process/Kestrix.Core.Process.Impl.h"
#include "Core/Process/Kestrix.Core.Process.Interfaces.h"
#include "RTL/Classes.h"
#include "RTL/Encoding.h"
#include "RTL/SyncObjs.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

using namespace std::chrono_literals;

// A batch holds lines joined by CR LF with none after the last one, so the rest after the final
// break is always a line too. "a", an empty line and "b" come back as three entries, and an empty
// text as one empty line.
TStringDynArray SplitBatch(const String& text) {
  TStringDynArray r;
  size_t start = 0;
  for (;;) {
    const size_t p = text.find(u"\r\n", start);
    r.push_back(text.substr(start, p == String::npos ? String::npos : p - start));
    if (p == String::npos) return r;
    start = p + 2;
  }
}

// Collects every batch; an optional hook runs on each standard-output batch.
class TRecorder : public TInterfacedObject, public virtual IStdIOCallback {
 public:
  std::function<void(IProcess*, const String&)> OnOut;
  bool RequiresSync() override { return false; }
  void OnStdOutData(IProcess* p, const String& text) override {
    {
      // The lock covers only the append. The hook runs after it is released, so it may block for
      // long or use the recorder without a deadlock on this non-recursive mutex.
      std::lock_guard<std::mutex> l(FLock);
      OutBatches.push_back(text);
    }
    if (OnOut) OnOut(p, text);
  }
  void OnStdErrData(IProcess*, const String& text) override {
    std::lock_guard<std::mutex> l(FLock);
    ErrBatches.push_back(text);
  }
  // Takes the member by reference and locks before reading it, so the copy cannot overlap with a
  // batch being added.
  TStringDynArray Lines(const TStringDynArray& batches) {
    std::lock_guard<std::mutex> l(FLock);
    TStringDynArray r;
    for (const String& b : batches)
      for (String& line : SplitBatch(b)) r.push_back(std::move(line));
    return r;
  }
  TStringDynArray OutLines() { return Lines(OutBatches); }
  TStringDynArray ErrLines() { return Lines(ErrBatches); }
  TStringDynArray OutBatches, ErrBatches;

 private:
  std::mutex FLock;
};

Ref<IProcess> NewProcess() { return TProcess::NewProcess(); }

// ExecuteWithOutput into a string list, handed back as an array.
Cardinal RunInto(IProcess* p, TStringDynArray& lines) {
  // The list is local, so its lines are copied out on both paths. After an error the caller still
  // gets what had been collected before it.
  TStringList list;
  try {
    const Cardinal r = p->ExecuteWithOutput(&list);
    lines = list.ToStringArray();
    return r;
  } catch (...) {
    lines = list.ToStringArray();
    throw;
  }
}

Ref<IProcess> Shell(const String& command) {
  Ref<IProcess> p = NewProcess();
  SetShellCommand(p.get(), command);
  return p;
}

struct TRun {
  Ref<IProcess> Process;
  Ref<TRecorder> Recorder;
  Cardinal Result;
};

// Returns only after the run has ended, so the caller can look at the recorder and the result
// directly.
TRun RunWithCallback(const String& command) {
  TRun r{Shell(command), Make<TRecorder>(), 0};
  r.Process->SetCallBack(r.Recorder);
  r.Result = r.Process->Execute();
  return r;
}

// Signal 0 delivers nothing and only asks whether the id exists. A zombie still has its id, so its
// state is read as well and counts as gone.
bool ProcessGone(pid_t pid) {
  if (::kill(pid, 0) != 0) return true;
  // The process may end between the two looks: a stat file that cannot be read (ESRCH) means gone.
  const int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  char buffer[1024];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  if (n <= 0) return true;
  const std::string text(buffer, static_cast<size_t>(n));
  // The program name stands in parentheses and may itself contain one, so the last one is searched
  // for. In "42 (a) b) Z 1" the state letter Z stands two places after it.
  const size_t close = text.rfind(')');
  return close == std::string::npos || text[close + 2] == 'Z';
}

struct OutputCase {
  const char* Name;
  const char16_t* Command;
  TStringDynArray Lines;
};

// The cases pin down the clean-up of raw output: CR, NUL and other control characters vanish,
// while a tab stays. A line that is not valid UTF-8 is decoded as Windows-1252, so the bytes 0xFC
// and 0x80 become "ü" and the euro sign. The pauses in some commands make one line arrive in two
// pieces.
TEST(Process, OutputIsSplitIntoLines) {
  const OutputCase cases[] = {
      {"final line without a break", u"printf 'a\\r\\nb'", {u"a", u"b"}},
      {"line split across reads", u"printf 'hel'; sleep 0.2; printf 'lo\\nx\\n'", {u"hello", u"x"}},
      {"CR LF split across reads", u"printf 'ab\\r'; sleep 0.2; printf '\\ncd\\n'", {u"ab", u"cd"}},
      {"NUL and control characters", u"printf 'a\\000b\\007c\\033d\\te\\n'", {u"a bcd\te"}},
      {"lone CR is dropped", u"printf 'a\\rb\\n'", {u"ab"}},
      {"empty lines stay", u"printf 'a\\n\\nb\\n'", {u"a", u"", u"b"}},
      {"UTF-8", u"printf 'gr\\303\\274n\\n'", {u"gr\u00fcn"}},
      {"not UTF-8 is Windows-1252", u"printf '\\374\\200\\n'", {u"\u00fc\u20ac"}},
      {"plain and decoded lines in one batch", u"printf 'a\\ngr\\303\\274n\\n\\001b\\nc\\n'",
       {u"a", u"gr\u00fcn", u"b", u"c"}},
      {"no output", u"true", {}},
  };
  for (const auto& c : cases) {
    TRun r = RunWithCallback(c.Command);
    EXPECT_EQ(0u, r.Result) << c.Name;
    EXPECT_EQ(c.Lines, r.Recorder->OutLines()) << c.Name;
  }
}

// With eight lines at most, 50 lines need at least seven batches, since six hold only 48. How many
// there really are depends on timing, so only the upper limit is checked.
TEST(Process, BatchesHoldAtMostEightLinesInOrder) {
  TRun r = RunWithCallback(u"i=0; while [ $i -lt 50 ]; do echo line$i; i=$((i+1)); done");
  TStringDynArray expected;
  for (int i = 0; i < 50; ++i) expected.push_back(u"line" + IntToStr(i));
  EXPECT_EQ(expected, r.Recorder->OutLines());
  for (const String& b : r.Recorder->OutBatches) EXPECT_LE(SplitBatch(b).size(), 8u);
}

TEST(Process, LargeOutputOfBothStreamsArrivesWholeAndInOrder) {
  // Megabytes on both streams at once: many blocks, lines cut between them, and blocks used again.
  TRun r = RunWithCallback(u"seq 1 100000 >&2 & seq 1 200000; wait");
  EXPECT_EQ(0u, r.Result);
  // The numbers must run from 1 without a gap, so a lost, doubled or swapped line shows up at its
  // place. The check stops at the first wrong line instead of reporting thousands.
  for (auto [lines, count] : {std::pair{r.Recorder->OutLines(), 200000}, std::pair{r.Recorder->ErrLines(), 100000}}) {
    ASSERT_EQ(static_cast<size_t>(count), lines.size());
    for (int i = 0; i < count; ++i)
      if (lines[static_cast<size_t>(i)] != IntToStr(i + 1)) FAIL() << "line " << i + 1;
  }
  for (const String& b : r.Recorder->OutBatches) EXPECT_LE(SplitBatch(b).size(), 8u);
}

TEST(Process, LinesThatWaitAreDeliveredWithoutMoreOutput) {
  // The second line arrives shortly after the first batch and then the program goes quiet: it must reach the
  // callback while the program still runs.
  std::atomic<bool> seenWhileRunning{false};
  TRun r{Shell(u"echo one; sleep 0.01; echo two; sleep 1; echo three"), Make<TRecorder>(), 0};
  r.Recorder->OnOut = [&](IProcess*, const String& text) {
    if (text.find(u"two") != String::npos) seenWhileRunning = true;
  };
  const auto start = std::chrono::steady_clock::now();
  // Execute blocks this thread, so the watcher must start before it. Its limit of 900 ms lies
  // before "three" can arrive at about one second, so a "two" that is delivered only together with
  // "three" fails the check.
  std::thread watcher([&] {
    while (!seenWhileRunning && std::chrono::steady_clock::now() - start < 900ms) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(seenWhileRunning.load());
  });
  r.Process->SetCallBack(r.Recorder);
  r.Process->Execute();
  watcher.join();
  EXPECT_EQ((TStringDynArray{u"one", u"two", u"three"}), r.Recorder->OutLines());
}

TEST(Process, StdErrApartAndMerged) {
  TRun r = RunWithCallback(u"echo out1; echo err1 >&2; echo out2");
  EXPECT_EQ((TStringDynArray{u"out1", u"out2"}), r.Recorder->OutLines());
  EXPECT_EQ((TStringDynArray{u"err1"}), r.Recorder->ErrLines());

  // The pauses keep the writes to the two streams apart, so that the order in the merged list is
  // certain.
  Ref<IProcess> p = Shell(u"echo out1; sleep 0.1; echo err1 >&2; sleep 0.1; echo out2");
  TStringDynArray merged;
  EXPECT_EQ(0u, RunInto(p.get(), merged));
  EXPECT_EQ((TStringDynArray{u"out1", u"err1", u"out2"}), merged);

  // Without redirection of standard error nothing of it is captured.
  p = Shell(u"echo out; echo err >&2");
  p->SetRedirectStdErr(false);
  TStringDynArray outOnly;
  RunInto(p.get(), outOnly);
  EXPECT_EQ((TStringDynArray{u"out"}), outOnly);
}

TEST(Process, StandardInputFromWriterAndFile) {
  Ref<IProcess> p = Shell(u"echo ready; read a; read b; echo \"got $a+$b\"");
  p->SetRedirectStdIn(true);
  auto rec = Make<TRecorder>();
  rec->OnOut = [](IProcess* proc, const String& text) {
    // WriteString adds no line end, so "fir" and the following "st ä" reach the program as one
    // line. The hook waits for "ready" because writing is possible only while the program runs.
    if (text == u"ready") {
      EXPECT_TRUE(proc->WriteString(u"fir"));
      EXPECT_TRUE(proc->WriteLn(u"st \u00e4"));
      EXPECT_TRUE(proc->WriteLn(u"second"));
    }
  };
  p->SetCallBack(rec);
  EXPECT_EQ(0u, p->Execute());
  EXPECT_EQ((TStringDynArray{u"ready", u"got first \u00e4+second"}), rec->OutLines());
  EXPECT_FALSE(p->WriteLn(u"after the run"));

  Testing::TempDir dir;
  std::ofstream(dir.Path() / "in.txt") << "l1\nl2\n";
  p = Shell(u"cat");
  p->SetInputFile(FromUTF8((dir.Path() / "in.txt").string()));
  TStringDynArray lines;
  RunInto(p.get(), lines);
  EXPECT_EQ((TStringDynArray{u"l1", u"l2"}), lines);

  // The same process object is used again, now with a file that does not exist, which must raise
  // an error.
  p->SetInputFile(FromUTF8((dir.Path() / "missing.txt").string()));
  try {
    RunInto(p.get(), lines);
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(u"IProcess - InputFile not found!", e.Message());
  }

  // Without redirected input the program reads end of file at once.
  p = Shell(u"cat; echo done");
  TStringDynArray eof;
  RunInto(p.get(), eof);
  EXPECT_EQ((TStringDynArray{u"done"}), eof);
}

TEST(Process, ExitCodes) {
  // A program ended by a signal gives 128 plus the signal number, as shells do: signal 9 gives
  // 137.
  const std::pair<const char16_t*, Cardinal> cases[] = {
      {u"exit 0", 0}, {u"exit 3", 3}, {u"exit 255", 255}, {u"kill -9 $$", 128 + 9}};
  // Each command runs once without a callback and once with one, since both ways of running must
  // report the same code.
  for (const auto& [command, code] : cases) {
    Ref<IProcess> plain = Shell(command);
    EXPECT_EQ(code, plain->Execute()) << StringToUTF8(command);
    EXPECT_EQ(code, plain->GetLastReturn());
    EXPECT_EQ(code, RunWithCallback(command).Result) << StringToUTF8(command);
  }
}

TEST(Process, TimeOutKillsAndGives1001) {
  for (bool redirected : {false, true}) {
    Ref<IProcess> p = Shell(u"sleep 20");
    if (redirected) p->SetCallBack(Make<TRecorder>());
    p->SetTimeout(300);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(1001u, p->Execute());
    EXPECT_TRUE(p->GetTimedOut());
    EXPECT_EQ(1001, p->GetTerminateReturnCode());
    // Far below the 20 seconds of the sleep, so the run can only have ended through the time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_TRUE(ProcessGone(p->GetProcessID()));
  }
  // A program that ends in time is not marked.
  Ref<IProcess> quick = Shell(u"exit 4");
  quick->SetTimeout(5000);
  EXPECT_EQ(4u, quick->Execute());
  EXPECT_FALSE(quick->GetTimedOut());
}

TEST(Process, TimeOutWithoutTerminationLeavesTheProgram) {
  Ref<IProcess> p = Shell(u"sleep 0.6");
  p->SetTimeout(100);
  p->SetTerminateOnTimeout(false);
  // The run returns while the program goes on, so there is no exit code yet. The test for not
  // waiting expects the same 259.
  EXPECT_EQ(259u, p->Execute());
  EXPECT_TRUE(p->GetTimedOut());
  EXPECT_FALSE(ProcessGone(p->GetProcessID()));
  // Waits up to three seconds, 300 steps of 10 ms, for a program that needs only 0.6 seconds.
  for (int i = 0; i < 300 && !ProcessGone(p->GetProcessID()); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(ProcessGone(p->GetProcessID()));  // reaped, not left a zombie
}

TEST(Process, NoWaitGives259AtOnce) {
  // The program waits for a file that the test makes only once Execute has returned: a run that waited for the
  // program would never return (the program gives up after a minute, a guard against a hang).
  Testing::TempDir dir;
  const std::string go = (dir.Path() / "go").string(), marker = (dir.Path() / "ran").string();
  // The loop ends when the "go" file appears or after 6000 steps of 0.01 seconds. The second check
  // for the file keeps the marker from being written when the loop merely gave up.
  Ref<IProcess> p = Shell(u"i=0; while [ ! -e '" + FromUTF8(go) + u"' ] && [ $i -lt 6000 ]; do sleep 0.01; i=$((i+1));"
                          u" done; [ -e '" + FromUTF8(go) + u"' ] && touch '" + FromUTF8(marker) + u"'");
  p->SetCallBack(Make<TRecorder>());  // not waiting means no redirection
  p->SetWaitForCompletion(false);
  EXPECT_EQ(259u, p->Execute());
  // The temporary stream closes at the end of this statement. Creating the file is what releases
  // the program.
  std::ofstream(go).put('x');
  for (int i = 0; i < 6000 && ::access(marker.c_str(), F_OK) != 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(0, ::access(marker.c_str(), F_OK));
}

TEST(Process, TerminationReachesGrandchildren) {
  // The shell starts a descendant and reports its id; ending the run must end the descendant too, also when
  // it left the process group and the session.
  const struct {
    const char* Name;
    const char16_t* Command;
    bool ByTimeout;
  } cases[] = {
      {"same group, time-out", u"sleep 30 & echo $!; wait", true},
      {"same group, Terminate", u"sleep 30 & echo $!; wait", false},
      // The descendant reports itself once it is in its own session.
      {"own session, time-out", u"setsid sh -c 'echo $$; exec sleep 30' & wait", true},
      {"own session, Terminate", u"setsid sh -c 'echo $$; exec sleep 30' & wait", false},
      // Its parent is gone, so only its group (led by a descendant) still ties it to the run.
      {"orphan in a descendant's session", u"setsid sh -c '(sleep 30 & echo $!); exec sleep 31' & wait", false},
  };
  for (const auto& c : cases) {
    // The hook sets this while the test is inside Execute, possibly on another thread, hence the
    // atomic.
    std::atomic<pid_t> descendant{0};
    TRun r{Shell(c.Command), Make<TRecorder>(), 0};
    r.Recorder->OnOut = [&](IProcess* proc, const String& text) {
      // Each command prints a single line, so the whole batch is one number.
      descendant = static_cast<pid_t>(StrToInt(text));
      if (!c.ByTimeout) proc->Terminate();
    };
    r.Process->SetCallBack(r.Recorder);
    // One second leaves the descendant time to report its id before the run is ended.
    if (c.ByTimeout) r.Process->SetTimeout(1000);
    // Terminate and the time-out give the same code.
    EXPECT_EQ(1001u, r.Process->Execute()) << c.Name;
    ASSERT_NE(0, descendant.load()) << c.Name;
    bool gone = false;
    // The descendant may vanish a little after Execute returns, so it gets up to two seconds.
    for (int i = 0; i < 200 && !gone; ++i) {
      gone = ProcessGone(descendant);
      if (!gone) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(gone) << c.Name;
    // Keeps a failed case from leaving a sleeping process behind.
    if (!gone) ::kill(descendant, SIGKILL);
  }
}

// The process id a run gives out is the program's supervisor's: a signal sent to it reaches the program, and
// the run ends with the program's own end (Close Process signals that id).
TEST(Process, ASignalToTheProcessIdReachesTheProgram) {
  const struct {
    const char16_t* Command;
    // The first command uses exec, so the signal ends sleep itself and the result is 128 + 15 =
    // 143. The second catches its signal and chooses exit code 7. It sleeps in short steps because
    // a shell runs a trap only after the current foreground command has ended.
    int Signal;
    Cardinal Code;
  } cases[] = {
      {u"echo ready; exec sleep 30", SIGTERM, 128 + SIGTERM},
      {u"trap 'exit 7' USR1; echo ready; while :; do sleep 0.05; done", SIGUSR1, 7},
  };
  for (const auto& c : cases) {
    TRun r{Shell(c.Command), Make<TRecorder>(), 0};
    // The hook fires on "ready", which the second command prints after setting its trap. An
    // earlier signal would end the shell by default action.
    r.Recorder->OnOut = [&](IProcess* proc, const String&) { ::kill(proc->GetProcessID(), c.Signal); };
    r.Process->SetCallBack(r.Recorder);
    r.Process->SetTimeout(60000);  // a guard against a hang
    EXPECT_EQ(c.Code, r.Process->Execute()) << StringToUTF8(c.Command);
    EXPECT_FALSE(r.Process->GetTimedOut());
  }
}

TEST(Process, ParametersAreSplitByWindowsRulesWithoutAShell) {
  Ref<IProcess> p = NewProcess();
  // Quotes around the program are removed, as the getter shows.
  p->SetExecutable(u"\"/bin/sh\"");
  EXPECT_EQ(u"/bin/sh", p->GetExecutable());
  // The first argument after the script becomes $0, so "argv0" is missing from the output. In the
  // "back" argument three backslashes and a quote become one backslash and a quote. $HOME, the
  // semicolon and the backquotes arrive unchanged because no shell reads this line before it is
  // split.
  p->SetParams(u"-c \"for a in \\\"$@\\\"; do echo \\\"[$a]\\\"; done\" argv0 plain \"two words\" \"\" "
               u"back\\\\\\\"quote $HOME;echo `x`");
  TStringDynArray lines;
  EXPECT_EQ(0u, RunInto(p.get(), lines));
  EXPECT_EQ((TStringDynArray{u"[plain]", u"[two words]", u"[]", u"[back\\\"quote]", u"[$HOME;echo]", u"[`x`]"}),
            lines);
}

TEST(Process, EnvironmentOverridesAreCaseSensitive) {
  Testing::TScopedEnv env("LUMACRON_TEST_KEEP", "kept");
  Ref<IProcess> p = Shell(u"echo \"$LUMACRON_TEST_NEW|$LUMACRON_TEST_KEEP|$path|${PATH:+has PATH}\"");
  // Only the first "=" separates name and value, so the value here is "new=value". The entry
  // without "=" does not disturb the run, and "path" is set beside the inherited PATH instead of
  // replacing it.
  p->GetEnvironmentVariables()->AddStrings({u"LUMACRON_TEST_NEW=new=value", u"path=lower", u"not an entry"});
  TStringDynArray lines;
  RunInto(p.get(), lines);
  EXPECT_EQ((TStringDynArray{u"new=value|kept|lower|has PATH"}), lines);
}

TEST(Process, EnvironmentBlock) {
  Testing::TScopedEnv env("LUMACRON_TEST_ENV", "1");
  TStringList overrides;
  // The first entry replaces the inherited value 1, while the second differs in case and stays a
  // variable of its own.
  overrides.AddStrings({u"LUMACRON_TEST_ENV=2", u"Lumacron_Test_Env=3"});
  auto block = TEnvironmentBlockFactory::Create(&overrides);
  const String text = block->GetEnvironmentBlockText();
  EXPECT_NE(String::npos, text.find(u"LUMACRON_TEST_ENV=2\r\n"));
  EXPECT_NE(String::npos, text.find(u"Lumacron_Test_Env=3"));
  EXPECT_EQ(String::npos, text.find(u"LUMACRON_TEST_ENV=1"));

  TEnvBlock own;  // used as a plain object here
  own.AddOrSet(u"A", u"1");
  own.AddOrSet(u"B", u"\u00e4");
  // Setting a name again replaces its value in place, so A stays ahead of B.
  own.AddOrSet(u"A", u"2");
  EXPECT_EQ(u"A=2\r\nB=\u00e4", own.GetEnvironmentBlockText());
  // The block is UTF-8, so "ä" takes the two bytes C3 A4. A zero ends each entry and one more ends
  // the block, which is why an empty block is a single zero.
  EXPECT_EQ((TBytes{'A', '=', '2', 0, 'B', '=', 0xC3, 0xA4, 0, 0}), own.GetEnvironmentBlock());
  own.RemoveVariable(u"a");  // other case: another name
  own.RemoveVariable(u"A");
  EXPECT_EQ(u"B=\u00e4", own.GetEnvironmentBlockText());
  own.Clear();
  EXPECT_EQ(TBytes{0}, own.GetEnvironmentBlock());
}

TEST(Process, RunAsAnotherUserFailsWithoutRunning) {
  Testing::TempDir dir;
  const String marker = FromUTF8((dir.Path() / "ran").string());
  // The made-up password in the command line is there to check that the error message does not
  // repeat the parameters.
  Ref<IProcess> p = Shell(u"touch '" + marker + u"' --password=Secret123");
  p->SetImpersonateUser(true);
  p->SetImpersonateUserName(u"DOMAIN\\someone");
  EXPECT_EQ(u"someone@DOMAIN", p->GetImpersonateUserName());
  p->SetImpersonateUserPassword(u"pw");
  for (bool redirected : {false, true}) {
    if (redirected) p->SetCallBack(Make<TRecorder>());
    try {
      p->Execute();
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_EQ(u"Failed to execute program as user. The CreateProcessWithLogonW function is not available.",
                e.Message());
      EXPECT_EQ(String::npos, e.Message().find(u"Secret123"));
    }
    // The missing marker proves that the command was not run under the current user instead.
    EXPECT_NE(0, ::access(ToUTF8(marker).c_str(), F_OK));
  }
}

TEST(Process, StartErrors) {
  Ref<IProcess> p = NewProcess();
  // A name made only of blanks counts as not set.
  p->SetExecutable(u"  ");
  try {
    p->Execute();
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(u"IProcess - Executable property not set", e.Message());
  }
  p->SetExecutable(u"lumacron-no-such-program");
  try {
    p->Execute();
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(u"Failed to execute program. Error : No such file or directory", e.Message());
  }
  // 2 is the system's error number for a missing file, and the text below belongs to it.
  EXPECT_EQ(2u, p->GetLastReturn());
  EXPECT_EQ(u"No such file or directory", p->GetLastReturnText());

  Ref<IProcess> badDir = Shell(u"true");
  badDir->SetStartDir(u"/no/such/folder");
  badDir->SetCallBack(Make<TRecorder>());
  EXPECT_THROW(badDir->Execute(), Exception);
}

TEST(Process, StartFolderPriorityAndAffinity) {
  Testing::TempDir dir;
  // Field 19 of the stat file is the nice value. /proc/self means cut and grep themselves here,
  // and they show the shell's settings because children inherit priority and allowed processors.
  Ref<IProcess> p = Shell(u"pwd; sleep 0.2; cut -d' ' -f19 /proc/self/stat; grep Cpus_allowed_list /proc/self/status");
  p->SetStartDir(dir.Text());
  p->SetThreadPriority(TZCExecuteThreadPriority::tpIdle);
  // The first processor this process may use: a machine or a container may keep it off processor 0.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(0, ::sched_getaffinity(0, sizeof allowed, &allowed));
  int cpu = 0;
  while (cpu < 32 && !CPU_ISSET(cpu, &allowed)) ++cpu;
  if (cpu == 32) GTEST_SKIP() << "none of the first 32 processors is allowed to this process";
  // One bit per processor: number 3 gives the mask 8. The search above stops at 32 so that the
  // shift stays within the 32 bits of the mask.
  p->SetProcessorAffinity(1u << cpu);
  TStringDynArray lines;
  ASSERT_EQ(0u, RunInto(p.get(), lines));
  ASSERT_EQ(3u, lines.size());
  EXPECT_EQ(FromUTF8(std::filesystem::canonical(dir.Path()).string()), lines[0]);
  EXPECT_EQ(u"19", lines[1]);
  // The status line reads like "Cpus_allowed_list:", a tab and "3", so the text after the colon is
  // trimmed and compared.
  EXPECT_EQ(IntToStr(cpu), Trim(Copy(lines[2], Pos(u":", lines[2]) + 1)));

  // An empty start folder becomes the current one.
  Ref<IProcess> here = Shell(u"pwd");
  RunInto(here.get(), lines);
  EXPECT_EQ(FromUTF8(std::filesystem::current_path().string()), here->GetStartDir());

  // The mask 0x80000000, or 2147483648, names only processor 31, so it is invalid just where fewer
  // than 32 exist.
  if (std::thread::hardware_concurrency() < 32) {
    Ref<IProcess> bad = Shell(u"true");
    bad->SetProcessorAffinity(0x80000000u);
    try {
      bad->Execute();
      ADD_FAILURE();
    } catch (const Exception& e) {
      EXPECT_EQ(u"Process affinity mask 2147483648 is not valid on this system.", e.Message());
    }
  }
}

TEST(Process, SlowCallbackDoesNotStallTheProgram) {
  // The program writes far more than a pipe holds and then leaves a mark; the callback holds its first batch
  // until the mark exists. If delivery blocked the reader, the program could never finish writing.
  Testing::TempDir dir;
  const std::string marker = (dir.Path() / "finished").string();
  // 20000 lines of about 40 characters make roughly 800 KB, while a Linux pipe holds 64 KB by
  // default.
  Ref<IProcess> p = Shell(u"i=0; while [ $i -lt 20000 ]; do echo \"line $i of some length to fill the pipe\"; "
                          u"i=$((i+1)); done; touch '" + FromUTF8(marker) + u"'");
  auto rec = Make<TRecorder>();
  std::atomic<bool> sawMark{false};
  std::atomic<bool> first{true};
  rec->OnOut = [&](IProcess*, const String&) {
    // Only the first batch waits, and for at most ten seconds. If the mark never comes, the test
    // fails at the check below instead of hanging.
    if (!first.exchange(false)) return;
    for (int i = 0; i < 1000 && !sawMark; ++i) {
      sawMark = ::access(marker.c_str(), F_OK) == 0;
      if (!sawMark) std::this_thread::sleep_for(10ms);
    }
  };
  p->SetCallBack(rec);
  EXPECT_EQ(0u, p->Execute());
  EXPECT_TRUE(sawMark.load());
  const TStringDynArray lines = rec->OutLines();
  ASSERT_EQ(20000u, lines.size());
  EXPECT_EQ(u"line 19999 of some length to fill the pipe", lines.back());
}

TEST(Process, DescendantHoldingThePipeDoesNotHangTheRun) {
  const auto start = std::chrono::steady_clock::now();
  // The subshell in the background inherits the output pipe and keeps it open for three seconds. A
  // run that waited for the end of the pipe would break the two-second limit, so it must end with
  // the shell, and "late" is not collected.
  Ref<IProcess> p = Shell(u"echo before; (sleep 3; echo late) & echo after");
  TStringDynArray lines;
  EXPECT_EQ(0u, RunInto(p.get(), lines));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_EQ((TStringDynArray{u"before", u"after"}), lines);
}

TEST(Process, CallbackErrorReachesTheCaller) {
  Ref<IProcess> p = Shell(u"echo a; echo b");
  auto rec = Make<TRecorder>();
  rec->OnOut = [](IProcess*, const String&) { throw EAbort(u"stop here"); };
  p->SetCallBack(rec);
  EXPECT_THROW(p->Execute(), EAbort);

  // A list that refuses a line raises for the caller once the run is over, instead of ending the program.
  p = Shell(u"echo same; echo same; echo after");
  TStringList sorted;
  sorted.SetSorted(true);
  sorted.SetDuplicates(TDuplicates::dupError);
  try {
    p->ExecuteWithOutput(&sorted);
    ADD_FAILURE() << "no error";
  } catch (const EStringListError& e) {
    EXPECT_EQ(u"String list does not allow duplicates", e.Message());
  }
  // The second "same" raises the error, and "after" is not added any more although the program
  // printed it.
  EXPECT_EQ((TStringDynArray{u"same"}), sorted.ToStringArray());
}

TEST(Process, DotNetImagesRunThroughMono) {
  // A minimal PE32 image with a CLI header entry, and a stand-in for mono that shows its arguments.
  Testing::TempDir dir;
  // The image holds zeros except for the fields set below. The value at 0x3C places the PE
  // signature at 0x40. The signature takes 4 bytes and the file header 20, so the optional header
  // starts at 0x40 + 24.
  std::string image(0x200, '\0');
  image[0] = 'M';
  image[1] = 'Z';
  image[0x3C] = 0x40;
  std::memcpy(&image[0x40], "PE\0\0", 4);
  // For PE32 the size is 96 fixed bytes plus 16 directory entries of 8 bytes, which makes 224.
  image[0x40 + 20] = static_cast<char>(224);  // optional header size
  image[0x40 + 24] = 0x0B;                    // PE32 magic 0x10B
  image[0x40 + 25] = 0x01;
  image[0x40 + 24 + 92] = 16;    // number of directory entries
  // Entry 14 describes the CLI header: its address comes first and its size four bytes later. Both
  // are filled in, since an empty entry would mean a native program.
  image[0x40 + 24 + 96 + 14 * 8] = 0x08;  // CLI header RVA
  image[0x40 + 24 + 96 + 14 * 8 + 4] = 0x48;
  const auto exe = dir.Path() / "tool.exe";
  std::ofstream(exe, std::ios::binary) << image;
  std::filesystem::permissions(exe, std::filesystem::perms::owner_all);
  const auto mono = dir.Path() / "mono";
  std::ofstream(mono) << "#!/bin/sh\necho \"mono:$*\"\n";
  std::filesystem::permissions(mono, std::filesystem::perms::owner_all);
  // The folder goes to the front of PATH so that this script is found before an installed mono.
  Testing::TScopedEnv env("PATH", dir.Str() + ":" + ::getenv("PATH"));

  Ref<IProcess> p = NewProcess();
  p->SetExecutable(FromUTF8(exe.string()));
  p->SetParams(u"a \"b c\"");
  TStringDynArray lines;
  EXPECT_EQ(0u, RunInto(p.get(), lines));
  // The script joins its arguments with spaces, so "b c" can no longer be told from two arguments
  // here.
  EXPECT_EQ((TStringDynArray{u"mono:" + FromUTF8(exe.string()) + u" a b c"}), lines);
}

}  // namespace
}  // namespace Kestrix

namespace Kestrix {
namespace {

TEST(Process, ErrorDialogMonitorWatchesButFindsNoDialog) {
  // The program runs on until its line has been seen (a minute at most), however late the line is read.
  Testing::TempDir dir;
  const std::string seen = (dir.Path() / "seen").string();
  Ref<IProcess> p = Shell(u"echo go; i=0; while [ ! -e '" + FromUTF8(seen) +
                          u"' ] && [ $i -lt 6000 ]; do sleep 0.01; i=$((i+1)); done");
  EXPECT_FALSE(p->GetErrorDialogMonitor());
  p->SetUseDialogMonitor(true);
  auto rec = Make<TRecorder>();
  std::atomic<bool> monitoring{false};
  rec->OnOut = [&](IProcess* proc, const String&) {
    // Before the run the monitor is still null, so the pointer is tested before it is asked.
    monitoring = proc->GetErrorDialogMonitor() && proc->GetErrorDialogMonitor()->GetIsMonitoring();
    // Opening the stream creates the file that ends the program's loop. It comes after the query,
    // so the program is sure to be running while the monitor is asked.
    std::ofstream{seen};
  };
  p->SetCallBack(rec);
  EXPECT_EQ(0u, p->Execute());
  EXPECT_TRUE(monitoring.load());
  // The monitor stays available after the run but no longer watches.
  Ref<IZCDialogMonitor> m = p->GetErrorDialogMonitor();
  ASSERT_TRUE(m);
  EXPECT_FALSE(m->GetIsMonitoring());
  EXPECT_EQ(TZCDialogState::dsNoDialog, m->GetDialogState());
  EXPECT_EQ(u"", m->GetDialogText());
  EXPECT_FALSE(CreateDialogMonitor(0)->GetIsMonitoring());
}

}  // namespace
}  // namespace Kestrix

namespace Kestrix {
namespace {

TEST(ProcessConcurrency, TheTerminateTokenEndsTheWait) {
  const Ref<TCancellationToken> stop = Make<TCancellationToken>();
  Ref<IProcess> p = Shell(u"sleep 20");
  p->SetTerminateToken(stop);
  EXPECT_EQ(stop.get(), dynamic_cast<TCancellationToken*>(p->GetTerminateToken().get()));
  // Execute blocks this thread, so the token is cancelled from another one, 200 ms later.
  std::thread setter([&] {
    std::this_thread::sleep_for(200ms);
    stop->Cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(1001u, p->Execute());
  setter.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // Cancelling gives the same 1001 as a time-out, and this flag tells the two apart.
  EXPECT_FALSE(p->GetTimedOut());
  EXPECT_TRUE(ProcessGone(p->GetProcessID()));

  // A token that is never cancelled changes nothing.
  Ref<IProcess> q = Shell(u"exit 6");
  q->SetTerminateToken(Make<TCancellationToken>());
  EXPECT_EQ(6u, q->Execute());
}

TEST(Process, OutputEncoding) {
  // UTF-16 output, a line split inside a character between two reads.
  Ref<IProcess> p = Shell(u"printf 'a\\000\\n\\000'; sleep 0.2; printf '\\374\\000\\n\\000'");
  p->SetEncoding(TEncoding::Unicode());
  EXPECT_EQ(TEncoding::Unicode(), p->GetEncoding());
  TStringDynArray lines;
  RunInto(p.get(), lines);
  EXPECT_EQ((TStringDynArray{u"a", u"\u00fc"}), lines);

  // A single-byte encoding decodes every byte with it, even where the bytes would be valid UTF-8.
  p = Shell(u"printf 'gr\\303\\274n\\n'");
  p->SetEncoding(TEncoding::ANSI());
  RunInto(p.get(), lines);
  EXPECT_EQ((TStringDynArray{u"gr\u00c3\u00bcn"}), lines);
  p->SetEncoding(nullptr);  // ignored
  EXPECT_EQ(TEncoding::ANSI(), p->GetEncoding());
}

}  // namespace
}  // namespace Kestrix
