/*
 * Tests script-based actions while a second thread is involved: ending an endless script, ending a
 * running program, and capturing two output streams live. The list runs on a thread of its own,
 * while the test's thread waits for a sign that the script or program has really started before it
 * terminates the action. Terminating earlier would not exercise the interruption.
 */
#include <thread>

#include "Core/Scripting/Kestrix.Core.Scripting.Interfaces.h"
#include "Kestrix.Core/Core/Actions/ScriptActionsTestSupport.h"
#include "RTL/Clock.h"

namespace Kestrix::Testing {
namespace {

namespace fs = std::filesystem;

// Polls until ready answers true, for at most about ten seconds.
bool ScriptActionsWaitUntil(const std::function<bool()>& ready) {
  for (int i = 0; i < 2000; ++i) {
    if (ready()) return true;
    SystemClock().Sleep(5);
  }
  return false;
}

// Runs the list on another thread and terminates the action from this one once started() answers true.
void RunAndTerminate(TScriptWorld& s, TZCScriptBasedAction* act, const std::function<bool()>& started) {
  std::thread run([&] { RunList(s.W); });
  const bool ready = ScriptActionsWaitUntil(started);
  act->TerminateAction();
  run.join();
  // Checked only after the join, because a failing ASSERT returns at once and destroying a thread
  // that is still joinable ends the process.
  ASSERT_TRUE(ready);
}

TEST(ScriptActionsConcurrency, ATerminateInterruptsAnEndlessScript) {
  const std::pair<const char16_t*, const char16_t*> endless[] = {{u"JavaScript", u"while (true) {} return true;"},
                                                                 {u"VBScript", u"Do\r\nLoop"}};
  for (const auto& [language, body] : endless) {
    SCOPED_TRACE(StringToUTF8(language));
    TScriptWorld s;
    Ref<IZCUserActionDef> def = s.Define(TZCUserActionBaseType::StandardAction, {{u"OnExecute", body}}, language);
    s.Load();
    Ref<TZCScriptBasedAction> act = s.AddAction(def, u"act");
    s.W.Add(u"after");
    RunAndTerminate(s, act.get(), [&] {
      // Looked up anew on each poll, since there may be no engine for the action until its run has
      // begun.
      Ref<IZCActionScriptEngine> engine =
          TCoreScripting::Provider()->FindEngineForAction(Ref<IZCAction>(act.get()));
      return engine && engine->IsRunning();
    });
    EXPECT_FALSE(s.W.Runner->GetRunResult());
    EXPECT_EQ(StartedOrder(s.W), u"act");
  }
}

TEST(ScriptActionsConcurrency, ATerminateDuringTheProgramEndsTheRun) {
  // The world's GetStartDir answers an empty text, so the program starts in its own folder and the
  // relative file "started" appears beside it, where the poll looks.
  TProgramWorld s("touch started; sleep 30");
  s.Load();
  Ref<TZCScriptBasedAction> act = s.AddAction(s.Def, u"act");
  RunAndTerminate(s, act.get(), [&] { return fs::exists(s.Program.parent_path() / "started"); });
  EXPECT_FALSE(s.W.Runner->GetRunResult());
  const std::vector<String> errors = StatusTexts(s.W, TStatusTag::Error);
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.back(), u"Terminated");
}

TEST(ScriptActionsConcurrency, LiveCaptureTakesBothStreamsLineByLine) {
  TProgramWorld s("for i in 1 2 3 4 5 6 7 8; do echo o$i; echo e$i >&2; done", true);
  s.Run();
  EXPECT_TRUE(s.W.Runner->GetRunResult());
  std::vector<String> out, err;
  // How the two streams interleave is not fixed, so the texts are split by prefix and the order is
  // checked within each stream alone.
  for (const String& text : StatusTexts(s.W, TStatusTag::Information))
    if (text != u"ok 0") (text.substr(0, 4) == u"out[" ? out : err).push_back(text);
  EXPECT_EQ(JoinTexts(out), u"out[o1] out[o2] out[o3] out[o4] out[o5] out[o6] out[o7] out[o8]");
  EXPECT_EQ(JoinTexts(err), u"err[e1] err[e2] err[e3] err[e4] err[e5] err[e6] err[e7] err[e8]");
}

}  // namespace
}  // namespace Kestrix::Testing
