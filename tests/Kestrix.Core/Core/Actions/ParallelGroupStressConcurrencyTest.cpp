// A busy parallel group through the real runner, log receiver and log database: 32 branches, at most 8 at a
// time, looping over shared variables and messages, some with nested groups and list calls, every third one
// failing. The default run repeats it a few times; LUMACRON_STRESS=1 many more.
#include <cstdlib>
#include <thread>

#include "Core/Actions/Kestrix.Core.Actions.Delay.h"
#include "Core/Actions/Kestrix.Core.Actions.ForLoopAction.h"
#include "Core/Actions/Kestrix.Core.Actions.ParallelActionGroupAction.h"
#include "Core/Actions/Kestrix.Core.Actions.RunActionListAction.h"
#include "Core/Actions/Kestrix.Core.Actions.VariableActions.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Logging/Kestrix.Core.Logging.Receiver.h"
#include "Core/Messaging/Kestrix.Core.Messaging.Messages.h"
#include "Core/Stepping/Kestrix.Core.Stepping.Target.DependencyRunner.h"
#include "Core/Stepping/Kestrix.Core.Stepping.Target.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "Core/Utils/Kestrix.Core.Utils.SQLite.h"
#include "Kestrix.Core/Core/Logging/LogArchiveTestSupport.h"
#include "Kestrix.Core/Core/Logging/LogReceiverTestSupport.h"
#include "Kestrix.Core/Core/Stepping/RunnerTestSupport.h"
#include "RTL/Clock.h"
#include "RTL/Reflection.h"
#include "RTL/Threads.h"

namespace Kestrix::Testing {

// Sends a message group with a line in it, then fails when told to.
class TChattyAction : public TZCAction {
  KX_REFLECT(TChattyAction)

 public:
  String FailWith;

 protected:
  bool Execute() override {
    StartMessageGroup(u"chatty group", TMessageGroupType::gtMessages, TStatusTag::Information);
    SendMessage(u"chatty line", TStatusTag::Information);
    EndMessageGroup(TStatusTag::Information);
    if (!FailWith.empty()) throw EFailAction(FailWith);
    return true;
  }
};

KX_REGISTER_CLASS(TChattyAction, TZCAction) { c.Attribute<SerializeAsAttribute>(u"action.test.chatty"); }
KX_ACTION_CLASS(TChattyAction, {.ActionName = u"Chatty Test Action"});
namespace {
// A called list runs as a copy in a branch, and copies are made by the stored id.
void RegisterChattyAction() { RegisterActionClass<TChattyAction>(); }
}  // namespace
KX_STARTUP_STEP(TStartupStep::CoreActions, RegisterChattyAction);

namespace {

constexpr Integer cBranches = 32;

struct TStressWorld {
  explicit TStressWorld(Integer passes) : Passes(passes) {
    Receiver->SetArchive(Log.Archive);
    for (const char16_t* name : {u"ERRORCOUNT", u"IGNOREDERRORS", u"LMRUNERRORS", u"LMIGNOREDRUNERRORS"})
      Define(name, u"0");
    Define(u"SHARED", u"");
    Define(u"APPENDED", u"");
    Main = NewList(u"Main");
    Ref<ITarget> sub = NewList(u"Sub");
    Place(MakeAction<TChattyAction>(u"chatty"), sub->GetRootAction());  // counted per call
    Group = Place(Make<TZCParallelGroupAction>(), Main->GetRootAction());
    Group->SetLimitThreads(true);
    Group->SetMaxThreads(8);
  }

  void Define(const String& name, const String& value) {
    Project->GetVariables()->AddVariable(name, u"", TVariableType::btString, u"", value, false, false, false, u"",
                                         u"");
  }
  String Var(const String& name) { return VarToStr(Project->GetVariables()->GetVariableValue(name)); }
  Ref<ITarget> NewList(const String& id) {
    auto list = Make<TTarget>();
    list->SetTargetID(id);
    list->SetListName(id);
    list->SetProject(Project);
    list->GetParameters()->SetParentNamespace(Project->GetVariables());
    Project->GetActionLists()->Add(list);
    return list;
  }
  template <class T>
  Ref<T> Place(const Ref<T>& action, const Ref<IZCAction>& parent) {
    action->SetParent(parent);
    action->SetRootObject(Supports<ISerializable>(Project));
    return action;
  }
  Ref<TChattyAction> Chatty(const Ref<IZCAction>& parent) {
    ++ChattyRuns;
    return Place(MakeAction<TChattyAction>(u"chatty"), parent);
  }

  // Branch i: a loop setting and appending to shared variables and talking; every fourth a nested group or a
  // list call; every third a failure, every sixth of them ignored.
  void AddBranch(Integer i) {
    auto branch = Place(MakeAction<TGroupAction>(u"branch " + IntToStr(i)), Group);
    auto loop = Place(Make<TZCForLoop>(), branch);
    SetPropAsString(loop.get(), u"FromValue", u"1");
    SetPropAsString(loop.get(), u"ToValue", IntToStr(Passes));
    auto set = Place(Make<TSetVariableAction>(), loop);
    SetPropAsString(set.get(), u"VariableName", u"SHARED");
    SetPropAsString(set.get(), u"NewValue", u"b" + IntToStr(i));
    auto append = Place(Make<TAppendToVariableAction>(), loop);
    SetPropAsString(append.get(), u"VariableName", u"APPENDED");
    SetPropAsString(append.get(), u"NewValue", u"x");
    Place(MakeAction<TChattyAction>(u"chatty"), loop);
    ChattyRuns += Passes;
    if (i % 4 == 1) {
      auto nested = Place(Make<TZCParallelGroupAction>(), branch);
      Chatty(nested);
      Chatty(nested);
    } else if (i % 4 == 2) {
      auto call = Place(Make<TRunActionListAction>(), branch);
      call->SetActionListID(u"Sub");
      ++ChattyRuns;  // the called list's action
    }
    if (i % 3 == 0) {
      auto failing = Chatty(branch);
      failing->FailWith = u"branch " + IntToStr(i) + u" failed";
      if (i % 6 == 3) {
        failing->SetIgnoreFailure(true);
        ++Ignored;
      } else {
        ++Failed;
      }
    }
  }

  // The group's errors by the group's rule: from the first failed branch on, each branch's text.
  String ExpectedErrors() {
    String errors;
    bool failedYet = false;
    for (Integer i = 0; i < cBranches; ++i) {
      const bool fails = i % 3 == 0 && i % 6 != 3;
      failedYet = failedYet || fails;
      if (!failedYet) continue;
      const String text = fails ? u"branch " + IntToStr(i) + u" failed" : String();
      errors = errors.empty() ? text : errors + u"\r\n\r\n" + text;
    }
    return errors;
  }

  void Run() {
    auto start = LogTesting::Record<TCoreBuildStartMessage>();
    App->Channel->GetQueue().PostMessage(start);
    auto runner = Make<TTargetDependencyRunner>(App, Stepper, nullptr, Project->GetVariables(), Chain, nullptr);
    runner->SetProject(Project);
    runner->SetTarget(Main);
    Stepper->ProcessCommands(runner, TSteppingMode::None, nullptr);
    RunResult = runner->GetDebugTarget()->GetRunResult();
    auto end = LogTesting::Record<TCoreBuildEndMessage>();
    end.BuildResult = RunResult;
    App->Channel->GetQueue().PostMessage(end);
    Receiver->Flush();
    Log.Archive->Close();  // the counts below read the file on a connection of their own
  }

  int64_t Count(const char* sql) {
    TSQLiteDatabase::TOptions options;
    options.ReadOnly = true;
    TSQLiteDatabase db(LogTesting::Path(Log.File), options);
    TSQLiteStatement q(db, sql);
    return q.Step() ? q.Int(0) : -1;
  }

  bool AllBackUnderTheGroup() {
    for (Integer i = 0; i < Group->GetChildActionCount(); ++i)
      if (Group->GetChildAction(i)->GetParent() != Ref<IZCAction>(Group)) return false;
    return Group->GetChildActionCount() == cBranches;
  }

  Integer Passes;
  LogTesting::TLogFixture Log;
  Ref<LogTesting::TFakeApplication> App = Make<LogTesting::TFakeApplication>();
  Ref<IZCLogReceiver> Receiver = NewLogReceiver(App);
  Ref<IZCProject> Project = TCoreIoC::Resolve<IZCProject>();
  Ref<TStepper> Stepper = NewStepper();
  Ref<ITargetDependencyChain> Chain = Make<TTargetDependencyChain>();
  Ref<ITarget> Main;
  Ref<TZCParallelGroupAction> Group;
  Integer ChattyRuns = 0;
  Integer Failed = 0;
  Integer Ignored = 0;
  bool RunResult = false;
};

bool Stressed() { return std::getenv("LUMACRON_STRESS") != nullptr; }

TEST(ParallelGroupStressConcurrency, BusyBranchesLoseNoRecordCountOrChild) {
  const Integer repeats = Stressed() ? 25 : 3;
  const Integer passes = Stressed() ? 20 : 2;
  for (Integer repeat = 0; repeat < repeats; ++repeat) {
    SCOPED_TRACE(repeat);
    TStressWorld w(passes);
    for (Integer i = 0; i < cBranches; ++i) w.AddBranch(i);
    w.Run();

    EXPECT_FALSE(w.RunResult);
    EXPECT_EQ(w.Group->GetErrors(), w.ExpectedErrors());
    // Every failure counts, the ignored ones in both counters; the group's own failure once more.
    EXPECT_EQ(w.Var(u"ERRORCOUNT"), IntToStr(w.Failed + w.Ignored + 1));
    EXPECT_EQ(w.Var(u"IGNOREDERRORS"), IntToStr(w.Ignored));
    EXPECT_EQ(w.Var(u"LMRUNERRORS"), IntToStr(w.Failed + w.Ignored + 1));
    EXPECT_EQ(w.Var(u"APPENDED"), String(static_cast<size_t>(cBranches * passes), u'x'));
    EXPECT_EQ(w.Var(u"SHARED").substr(0, 1), u"b");
    EXPECT_TRUE(w.AllBackUnderTheGroup());

    EXPECT_EQ(w.Count("SELECT COUNT(*) FROM ZCLog WHERE LogType = 3 AND ActionType = 'TChattyAction'"),
              w.ChattyRuns);
    EXPECT_EQ(w.Count("SELECT COUNT(*) FROM ZCMessages WHERE Message = 'chatty line'"), w.ChattyRuns);
    EXPECT_EQ(w.Count("SELECT COUNT(*) FROM ZCMessages WHERE Message LIKE '@STARTGROUP@%chatty group'"),
              w.ChattyRuns);
    EXPECT_EQ(w.Count("SELECT COUNT(*) FROM ZCMessages WHERE Message = '@ENDGROUP'"),
              w.Count("SELECT COUNT(*) FROM ZCMessages WHERE Message LIKE '@STARTGROUP@%'"));
    EXPECT_EQ(w.Count("SELECT COUNT(*) FROM ZCMessages WHERE Message LIKE 'branch % failed'"),
              w.Failed + w.Ignored);
    // Each action row of a branch hangs below the group's row.
    EXPECT_EQ(w.Count("SELECT COUNT(*) FROM ZCLog c JOIN ZCLog p ON c.ParentID = p.LogID "
                      "WHERE p.ActionType = 'TZCParallelGroupAction' AND c.ActionType = 'TGroupAction'"),
              cBranches);
  }
}

// A terminate while branches wait in long delays ends every branch, starts no pending one, joins every
// thread, gives every child back and fails the group.
TEST(ParallelGroupStressConcurrency, ATerminateInTheMiddleEndsEveryBranch) {
  TStressWorld w(1);
  std::vector<Ref<TZCDelayAction>> delays;
  for (Integer i = 0; i < cBranches; ++i) {
    auto delay = w.Place(Make<TZCDelayAction>(), Ref<IZCAction>(w.Group));
    SetPropAsString(delay.get(), u"Delay", u"600000");
    delays.push_back(delay);
  }
  std::atomic<bool> done{false};
  Ref<TTargetDependencyRunner> runner;
  std::thread terminator([&] {
    // Once eight delays are under way, terminate until the run is over.
    for (int i = 0; i < 20000 && !done.load(); ++i) {
      Integer running = 0;
      for (const auto& d : delays) running += d->GetActionStatus() == TZCActionStatus::bsRunning ? 1 : 0;
      if (running == 8) break;
      SystemClock().Sleep(1);
    }
    while (!done.load()) {
      if (Ref<IStepperTarget> top = w.Stepper->PeekTarget()) top->InteruptWithTerminateAction();
      SystemClock().Sleep(5);
    }
  });
  w.Run();
  done = true;
  terminator.join();
  EXPECT_FALSE(w.RunResult);
  EXPECT_TRUE(w.Group->GetTerminated());
  Integer ran = 0;
  for (const auto& d : delays) ran += d->GetRunCount() > 0 ? 1 : 0;
  EXPECT_EQ(ran, 8);  // the pending ones never started
  EXPECT_TRUE(w.AllBackUnderTheGroup());
}

}  // namespace
}  // namespace Kestrix::Testing
