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
  ASSERT_TRUE(ready);
}

TEST(ScriptActionsConcurrency, ATerminateInterruptsAnEndlessScript) {
  TScriptWorld s;
  Ref<IZCUserActionDef> def =
      s.Define(TZCUserActionBaseType::StandardAction, {{u"OnExecute", u"while (true) {} return true;"}});
  s.Load();
  Ref<TZCScriptBasedAction> act = s.AddAction(def, u"act");
  s.W.Add(u"after");
  RunAndTerminate(s, act.get(), [&] {
    Ref<IZCActionScriptEngine> engine = TCoreScripting::Provider()->FindEngineForAction(Ref<IZCAction>(act.get()));
    return engine && engine->IsRunning();
  });
  EXPECT_FALSE(s.W.Runner->GetRunResult());
  EXPECT_EQ(StartedOrder(s.W), u"act");
}

// An execute-program definition whose program is body; OnStdOut and OnStdErr log what they get.
Ref<IZCUserActionDef> ScriptActionsProgram(TScriptWorld& s, const std::string& body, bool live) {
  const fs::path program = s.tmp.Path() / "prog.sh";
  WriteFileBytes(program, "#!/bin/sh\n" + body + "\n");
  fs::permissions(program, fs::perms::owner_all);
  return s.Define(TZCUserActionBaseType::ExecuteProgramAction,
                  {{u"GetExecutablePath", u"return \"" + FromUTF8(program.string()) + u"\";"},
                   {u"GetStartDir", u"return \"\";"},
                   {u"GetEnvironmentBlock", u"return true;"},
                   {u"GetCommandLine", u"return true;"},
                   {u"BeforeExecute", live ? u"LiveCapture = true; return true;" : u"return true;"},
                   {u"OnStdOut", u"Context.SendLogMessage(\"out[\" + Data + \"]\", 0);"},
                   {u"OnStdErr", u"Context.SendLogMessage(\"err[\" + Data + \"]\", 0);"},
                   {u"OnInterpretResult", u"return iRes == 0;"},
                   {u"OnSuccess", u"return true;"},
                   {u"OnFailure", u"return false;"}});
}

TEST(ScriptActionsConcurrency, ATerminateDuringTheProgramEndsTheRun) {
  TScriptWorld s;
  Ref<IZCUserActionDef> def = ScriptActionsProgram(s, "touch started; sleep 30", false);
  s.Load();
  Ref<TZCScriptBasedAction> act = s.AddAction(def, u"act");
  RunAndTerminate(s, act.get(), [&] { return fs::exists(s.tmp.Path() / "started"); });
  EXPECT_FALSE(s.W.Runner->GetRunResult());
  const std::vector<String> errors = StatusTexts(s.W, TStatusTag::Error);
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.back(), u"Terminated");
}

TEST(ScriptActionsConcurrency, LiveCaptureTakesBothStreamsLineByLine) {
  TScriptWorld s;
  Ref<IZCUserActionDef> def =
      ScriptActionsProgram(s, "for i in 1 2 3 4 5 6 7 8; do echo o$i; echo e$i >&2; done", true);
  s.Load();
  s.AddAction(def, u"act");
  RunList(s.W);
  EXPECT_TRUE(s.W.Runner->GetRunResult());
  std::vector<String> out, err;
  for (const String& text : StatusTexts(s.W, TStatusTag::Information))
    (text.substr(0, 4) == u"out[" ? out : err).push_back(text);
  EXPECT_EQ(JoinTexts(out), u"out[o1] out[o2] out[o3] out[o4] out[o5] out[o6] out[o7] out[o8]");
  EXPECT_EQ(JoinTexts(err), u"err[e1] err[e2] err[e3] err[e4] err[e5] err[e6] err[e7] err[e8]");
}

}  // namespace
}  // namespace Kestrix::Testing
