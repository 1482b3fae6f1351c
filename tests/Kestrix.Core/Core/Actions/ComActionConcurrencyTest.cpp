/*
 * Runs COM-based actions where timing matters: one is terminated from a second thread while its
 * object is still executing, the other captures a program that writes to two streams at once. The
 * first test hands the object the path of a marker file and waits for that file, so the terminate
 * call cannot arrive before Execute has begun. Both then judge the run by the status texts it left
 * behind.
 */
#include <functional>
#include <thread>

#include "Kestrix.Core/Core/Actions/ComActionsTestSupport.h"
#include "RTL/Clock.h"

namespace Kestrix::Testing {
namespace {

namespace fs = std::filesystem;

// Polls until the file exists, for at most about ten seconds.
bool ComActionsWaitForFile(const fs::path& path) {
  for (int i = 0; i < 2000; ++i) {
    if (fs::exists(path)) return true;
    SystemClock().Sleep(5);
  }
  return false;
}

// A standard action whose object waits in Execute, terminated from this thread once Execute has started.
TEST(ComActionsConcurrency, ATerminateDuringExecuteReachesTheObjectOnlyWhenItAllowsIt) {
  struct Row {
    const char16_t* ProgID;
    const char16_t* Mode;
    const char16_t* Wait;
    const char16_t* Info;
    const char16_t* ObjectError;  // what the object's Terminate raised, as the action logs it
  };
  const Row rows[] = {
      {u"Lumacron.TestStandardAction", u"wait", u"10000", u"terminated | executed", u""},
      // GetCanTerminate false: Execute runs its full wait.
      {u"Lumacron.TestUnstoppableAction", u"wait", u"300", u"not terminated | executed", u""},
      {u"Lumacron.TestStandardAction", u"throw-terminate", u"10000", u"terminated | executed",
       u"Error terminating action : The test object cannot stop"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(StringToUTF8(row.ProgID) + " " + StringToUTF8(row.Mode));
    TComWorld s;
    const fs::path marker = s.tmp.Path() / "started";
    Ref<IZCUserActionDef> def = s.Define(TZCUserActionBaseType::StandardAction, row.ProgID);
    s.Load();
    Ref<TZCComBasedAction> act = s.AddAction(
        def, u"act", {{u"Mode", row.Mode}, {u"Wait", row.Wait}, {u"Marker", FromUTF8(marker.string())}});
    // RunList blocks until the action ends, so it gets a thread of its own. The lambda uses the
    // world by reference, so the thread must be joined before this pass of the loop ends.
    std::thread run([&] { RunList(s.W); });
    // The result is kept and asserted only after the join. A failed ASSERT returns at once, and
    // destroying a thread that is still joinable would end the whole process.
    const bool started = ComActionsWaitForFile(marker);
    act->TerminateAction();
    run.join();
    ASSERT_TRUE(started);
    EXPECT_EQ(s.Texts(TStatusTag::Information), row.Info);
    const std::vector<String> errors = StatusTexts(s.W, TStatusTag::Error);
    // An empty ObjectError expects no match, any other text exactly one. Only exact matches count,
    // so further errors in the log do not disturb the check.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), String(row.ObjectError)), *row.ObjectError ? 1 : 0);
  }
}

TEST(ComActionsConcurrency, LiveCaptureHandsBothStreamsLineByLine) {
  TComWorld s;
  Ref<IZCUserActionDef> def = s.Define(TZCUserActionBaseType::ExecuteProgramAction, u"Lumacron.TestExecuteAction");
  s.Load();
  s.AddAction(def, u"act",
              {{u"Exe", s.Program("for i in 1 2 3 4 5 6 7 8; do echo o$i; echo e$i >&2; done")}, {u"Flags", u"11111"}});
  RunList(s.W);
  EXPECT_TRUE(s.W.Runner->GetRunResult());
  std::vector<String> out, err;
  // How the two streams interleave is not fixed, only the order within each one. The lines are
  // therefore sorted by prefix and compared per stream.
  for (const String& text : StatusTexts(s.W, TStatusTag::Information)) {
    if (text.substr(0, 4) == u"out[") out.push_back(text);
    if (text.substr(0, 4) == u"err[") err.push_back(text);
  }
  EXPECT_EQ(JoinTexts(out), u"out[o1] out[o2] out[o3] out[o4] out[o5] out[o6] out[o7] out[o8]");
  EXPECT_EQ(JoinTexts(err), u"err[e1] err[e2] err[e3] err[e4] err[e5] err[e6] err[e7] err[e8]");
}

}  // namespace
}  // namespace Kestrix::Testing
