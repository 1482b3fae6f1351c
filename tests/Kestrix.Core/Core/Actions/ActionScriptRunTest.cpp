#include <thread>

#include "ActionsTestSupport.h"
#include "Kestrix.Core/Core/Actions/RecordingActionContext.h"
#include "Kestrix.Core/Core/Scripting/FakeScriptEngine.h"

namespace Kestrix::Testing {
namespace {

// Running an action's scripts through a context and the engine pool, as the runner and its tests do.
TEST(ActionScriptRun, ResultsWriteBacksAndErrors) {
  TScopedFakeScriptEngines scripting;
  auto action = MakeAction(u"A");
  auto context = Make<TRecordingActionContext>();
  context->GlobalScript = u"var g = 1;";
  action->GetScriptByName(u"AfterAction")->SetScript(u"ActionResult = false;");
  action->GetScriptByName(u"BeforeAction")->SetScript(u"SkipAction = true;");
  action->GetScriptByName(u"OnRetry")->SetScript(u"x");
  action->GetScriptByName(u"OnStatusMessage")->SetScript(u"y");
  action->GetScriptByName(u"BeforeAction")->SetScriptLanguage(u"VBScript");
  scripting.Engines().Answer(u"AfterAction",
                             TFakeScript::Returning(7).Writing(u"ActionResult", false).Writing(u"Action", 1));
  scripting.Engines().Answer(u"BeforeAction", TFakeScript::Failing(u"Line 1: SkipAction is undefined"));
  scripting.Engines().Answer(u"OnRetry", TFakeScript::Raising(u"Access denied"));

  // Without a run the action runs nothing.
  Variant result;
  EXPECT_FALSE(action->ExecuteScript(u"AfterAction", result));

  const Ref<IZCAction> a(action.get());
  EXPECT_TRUE(context->ExecuteScript(a, u"Condition", result));  // blank: no engine at all
  EXPECT_TRUE(context->ExecuteScript(a, u"AfterAction", result));
  EXPECT_EQ(7, result.AsInteger());
  Ref<IZCActionScriptParams> params = action->GetScriptByName(u"AfterAction")->GetParams();
  EXPECT_FALSE(params->GetByName(u"ActionResult")->GetValue().AsBoolean());  // ptVar: written back
  EXPECT_TRUE(params->GetByName(u"Action")->GetValue().IsEmpty());            // ptConst: left alone
  EXPECT_FALSE(context->ExecuteScript(a, u"BeforeAction", result));
  EXPECT_EQ(u"Line 1: SkipAction is undefined", context->ErrorMessage);
  EXPECT_FALSE(context->ExecuteScript(a, u"OnRetry", result));
  action->GetScriptByName(u"OnStatusMessage")->SetScriptLanguage(u"Cobol");
  EXPECT_FALSE(context->ExecuteScript(a, u"OnStatusMessage", result));
  EXPECT_EQ((std::vector<String>{u"Error Executing Script : Access denied",
                                 u"Error loading Script Engine : No script engine registered for language : Cobol"}),
            context->Errors());

  const auto calls = scripting.Engines().Calls();
  ASSERT_EQ(3u, calls.size());
  EXPECT_EQ(u"JavaScript", calls[0].Language);
  EXPECT_EQ(u"ActionResult = false;", calls[0].Text);
  EXPECT_EQ(u"var g = 1;", calls[0].GlobalScript);
  EXPECT_TRUE(calls[0].DisableDebugger);
  EXPECT_EQ(u"VBScript", calls[1].Language);
  EXPECT_EQ(0u, scripting.Pool().BusyCount());  // every engine went back
}

TEST(ActionScriptRunConcurrency, ATerminatingThreadInterruptsTheRunningScript) {
  TScopedFakeScriptEngines scripting;
  auto action = MakeAction(u"A");
  auto context = Make<TRecordingActionContext>();
  action->GetScriptByName(u"OnRetry")->SetScript(u"while (true) {}");
  scripting.Engines().Answer(u"OnRetry", TFakeScript::UntilInterrupted());
  const Ref<IZCAction> a(action.get());
  bool answered = true;
  std::thread runner([&] {
    Variant result;
    answered = context->ExecuteScript(a, u"OnRetry", result);
  });
  ASSERT_TRUE(scripting.Engines().WaitUntilRunning(10000));
  Ref<IZCActionScriptEngine> engine = scripting.Pool().FindEngineForAction(a);
  ASSERT_TRUE(engine);
  EXPECT_TRUE(engine->IsRunning());
  engine->InterruptScript();
  runner.join();
  EXPECT_FALSE(answered);
  EXPECT_EQ(nullptr, scripting.Pool().FindEngineForAction(a));
}

}  // namespace
}  // namespace Kestrix::Testing
