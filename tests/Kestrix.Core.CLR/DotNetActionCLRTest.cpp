// .NET user actions over the classes of tests/fixtures/dotnet, in the run worlds of the script kind's tests.
#include <sys/wait.h>

#include <filesystem>
#include <thread>

#include "CLRTestSupport.h"
#include "Core/Actions/Kestrix.Core.Actions.DotNetAction.h"
#include "Core/Kestrix.Core.Utils.h"
#include "Core/Validation/Kestrix.Core.Validation.ErrorList.h"
#include "Kestrix.Core/Core/Actions/ScriptActionsTestSupport.h"
#include "RTL/Clock.h"

namespace Kestrix::Testing {
namespace {

namespace fs = std::filesystem;

using TBase = TZCUserActionBaseType;

// The tests define their classes first, then call Load, then Add actions by the definition's id,
// and after that set store values and run the list. The console host test skips Load and saves the
// package to a file instead.
struct TDotNetWorld : TScriptWorld {
  // A DOTNET definition naming a class of the test assembly, with the store properties the classes read.
  Ref<IZCUserActionDef> DefineDotNet(TBase base, const String& className,
                                     const String& assembly = u"Test.DotNetActions.dll") {
    // Raised before use, so the first definition is N1 with the serialised name t.n1. The console
    // host test counts on this numbering when it writes its project file by hand.
    ++FCount;
    Ref<IZCUserActionDef> def = Package->NewAction(u"N" + IntToStr(FCount));
    def->SetActionImplType(TZCUserActionImplType::atDotNet);
    def->SetBaseType(base);
    // The last group of the id needs twelve digits: ten stand here and 10 + FCount gives the other
    // two, so the first definition ends in 0000000111. From the ninetieth definition on, the
    // number would have three digits and the id would be malformed.
    def->SetActionID(u"{00000000-0000-4000-8000-0000000001" + IntToStr(10 + FCount) + u"}");
    def->SetSerializeAs(u"t.n" + IntToStr(FCount));
    def->SetAssembly(assembly);
    // The class name is not checked here. A name the assembly lacks, such as Missing, still gives
    // a definition, and the failure comes when the object is to be created.
    def->SetProgID(u"Test.DotNetActions." + className);
    // The default differs from anything the tests set, so "std from-store" in the status texts
    // proves that the managed object read its value through the store.
    def->NewProperty(u"Src", TZCUserActionPropertyType::ptString, false)->SetDefaultValue(u"from-store");
    for (const char16_t* property : {u"Answer", u"Exe", u"Go", u"Live", u"Items", u"Variable"})
      def->NewProperty(property, TZCUserActionPropertyType::ptString, false);
    def->NewProperty(u"FailIfNoIterations", TZCUserActionPropertyType::ptBoolean, false)->SetDefaultValue(u"False");
    return def;
  }
  Ref<TZCDotNetCustomAction> Add(const Ref<IZCUserActionDef>& def, const String& description,
                                 const Ref<IZCAction>& parent = nullptr) {
    Ref<TZCDotNetCustomAction> action = AddFlowAction<TZCDotNetCustomAction>(W, description, parent);
    action->SetActionTypeID(def->GetActionID());
    // This does not stop the test: the action is returned even when its definition was not found,
    // and the later checks then fail as well.
    EXPECT_TRUE(action->GetIsValid());
    return action;
  }
  // Writes to the store of this one action, so other actions of the same definition keep their
  // defaults.
  static void Set(TZCDotNetCustomAction* action, const String& name, const String& value) {
    action->GetPropertyStore()->Set_ValueAsStringByName(name, value);
  }

 private:
  Integer FCount = 0;
};

// Each row gives one action a child and a follower and then compares what started. A missing
// "child" means the action skipped its children, and a missing "after" means its failure stopped
// the list.
TEST(DotNetActions, EachKindAnswersThroughItsContract) {
  struct Row {
    TBase Base;
    const char16_t* Class;
    const char16_t* Answer;
    const char16_t* Items;
    bool RunResult;
    const char16_t* Order;
    const char16_t* Info;
    const char16_t* Errors;
  };
  // In the row with the items "a,b" the iterator is started three times: once for each item, each
  // followed by the child, and once more to find that nothing is left, after which "after" runs.
  // With no items the first start already ends it.
  const Row rows[] = {
      {TBase::StandardAction, u"Standard", u"yes", u"", true, u"act child after", u"std from-store", u""},
      {TBase::StandardAction, u"Standard", u"no", u"", false, u"act", u"std from-store", u""},
      {TBase::DecisionAction, u"Decision", u"yes", u"", true, u"act child after", u"", u""},
      // A false decision succeeds and skips its children.
      {TBase::DecisionAction, u"Decision", u"no", u"", true, u"act after", u"", u""},
      {TBase::IteratorAction, u"Iterator", u"", u"a,b", true, u"act child act child act after",
       u"Iterator initialised with 2 items", u""},
      // No items and FailIfNoIterations off: success without the children.
      {TBase::IteratorAction, u"Iterator", u"", u"", true, u"act after", u"Iterator initialised with 0 items", u""},
      // A class without the kind's contract.
      {TBase::StandardAction, u"Plain", u"", u"", false, u"act", u"",
       u"Action does not implement the IZCCustomAction interface"},
      {TBase::DecisionAction, u"Plain", u"", u"", false, u"act", u"",
       u"Action does not implement the IZCCustomAction interface"},
      {TBase::ExecuteProgramAction, u"Plain", u"", u"", false, u"act", u"",
       u"Action does not implement the IZCCustomExecuteAction interface"},
      {TBase::IteratorAction, u"Plain", u"", u"", false, u"act", u"",
       u"Action does not implement the ICustomIteratorAction interface"},
      {TBase::StandardAction, u"Missing", u"", u"", false, u"act", u"",
       u"Unable to create an instance of Test.DotNetActions.Missing"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(StringToUTF8(row.Class) + " " + StringToUTF8(row.Answer));
    // A new world for each row, because status texts pile up over the runs of one world and would
    // mix the rows.
    TDotNetWorld s;
    Ref<IZCUserActionDef> def = s.DefineDotNet(row.Base, row.Class);
    s.Load();
    Ref<TZCDotNetCustomAction> act = s.Add(def, u"act");
    // Answer and Items are set for each class, also where the row leaves them empty, so one loop
    // serves all four kinds.
    s.Set(act.get(), u"Answer", row.Answer);
    s.Set(act.get(), u"Items", row.Items);
    s.W.Add(u"child", TRunOutcome::Succeed, act);
    s.W.Add(u"after");
    RunList(s.W);
    EXPECT_EQ(s.W.Runner->GetRunResult(), row.RunResult);
    EXPECT_EQ(StartedOrder(s.W), row.Order);
    EXPECT_EQ(s.Texts(TStatusTag::Information), row.Info);
    EXPECT_EQ(s.Texts(TStatusTag::Error), row.Errors);
  }
}

// The run reports a managed exception as three separate error entries in a fixed order: message,
// source, stack trace.
TEST(DotNetActions, AManagedFailureGivesItsMessageSourceAndStackTrace) {
  TDotNetWorld s;
  Ref<IZCUserActionDef> def = s.DefineDotNet(TBase::StandardAction, u"Throwing");
  s.Load();
  Ref<TZCDotNetCustomAction> act = s.Add(def, u"act");
  RunList(s.W);
  EXPECT_FALSE(s.W.Runner->GetRunResult());
  const std::vector<String> errors = StatusTexts(s.W, TStatusTag::Error);
  // Stops the test before the indexed reads below if an entry is missing, and prints what did
  // arrive.
  ASSERT_EQ(errors.size(), 3u) << StringToUTF8(s.Texts(TStatusTag::Error));
  // rfind with position 0 can match only at the start, so this tests a prefix. The rest of the
  // text is left open here, as it is for the stack trace.
  EXPECT_EQ(errors[0].rfind(u"Error executing Action : System.InvalidOperationException: managed fault", 0), 0u);
  EXPECT_EQ(errors[1], u"Source     : Test.DotNetActions");
  EXPECT_EQ(errors[2].rfind(u"StackTrace : ", 0), 0u);
  EXPECT_NE(errors[2].find(u"Test.DotNetActions.Throwing.Execute"), String::npos) << StringToUTF8(errors[2]);
  // Validation reports the same three parts.
  Ref<TZCActionValidationError> list = Make<TZCActionValidationError>(u"", u"", u"", u"", 0);
  // The exception does not leave Validate: it ends up in the list, and the result is false.
  EXPECT_FALSE(act->Validate(list));
  ASSERT_EQ(list->GetErrors()->Count(), 3);
  EXPECT_EQ(list->GetErrors()->Get(1), u"Source=Test.DotNetActions");
}

// One list goes through all five validations and collects their entries, so the positions checked
// at the end follow the order of the calls.
TEST(DotNetActions, ValidationAsksTheObject) {
  TDotNetWorld s;
  Ref<IZCUserActionDef> standard = s.DefineDotNet(TBase::StandardAction, u"Standard");
  Ref<IZCUserActionDef> plainProgram = s.DefineDotNet(TBase::ExecuteProgramAction, u"Plain");
  Ref<IZCUserActionDef> plainIterator = s.DefineDotNet(TBase::IteratorAction, u"Plain");
  Ref<IZCUserActionDef> missing = s.DefineDotNet(TBase::StandardAction, u"Missing");
  s.Load();
  Ref<TZCDotNetCustomAction> act = s.Add(standard, u"act");
  Ref<TZCActionValidationError> list = Make<TZCActionValidationError>(u"", u"", u"", u"", 0);
  // Answer has not been set yet and the object accepts that. The call adds nothing to the list,
  // which is why five validations leave four entries.
  EXPECT_TRUE(act->Validate(list));
  s.Set(act.get(), u"Answer", u"no");
  EXPECT_FALSE(act->Validate(list));
  EXPECT_FALSE(s.Add(plainProgram, u"p")->Validate(list));
  EXPECT_FALSE(s.Add(plainIterator, u"i")->Validate(list));
  EXPECT_FALSE(s.Add(missing, u"m")->Validate(list));
  ASSERT_EQ(list->GetErrors()->Count(), 4);
  EXPECT_EQ(list->GetErrors()->Get(0), u"Answer=says no");
  // Entries read as name=value. The same kind of fault has a different name for each action kind:
  // "Error" for the program and "Error executing Action" for the iterator.
  EXPECT_EQ(list->GetErrors()->Get(1), u"Error=Action does not implement the IZCCustomExecuteAction interface");
  EXPECT_EQ(list->GetErrors()->Get(2),
            u"Error executing Action=Action does not implement the ICustomIteratorAction interface");
  // The name part ends in a blank and the class name is the value, hence the odd "of =" in the
  // joined text.
  EXPECT_EQ(list->GetErrors()->Get(3), u"Unable to create an instance of =Test.DotNetActions.Missing");
}

// A failed load must not be remembered as already reported: the second run tries again and adds
// the same text once more.
TEST(DotNetActions, AMissingAssemblyIsReportedAtEachAttempt) {
  TDotNetWorld s;
  Ref<IZCUserActionDef> def = s.DefineDotNet(TBase::StandardAction, u"Standard", u"NoSuchAssembly.dll");
  s.Load();
  Ref<TZCDotNetCustomAction> act = s.Add(def, u"act");
  RunList(s.W);
  EXPECT_EQ(s.Texts(TStatusTag::Error), u"Failed to load Assembly NoSuchAssembly.dll");
  RunList(s.W);
  EXPECT_EQ(s.Texts(TStatusTag::Error), u"Failed to load Assembly NoSuchAssembly.dll | Failed to load Assembly NoSuchAssembly.dll");
  EXPECT_FALSE(s.W.Runner->GetRunResult());
}

// The program's output reaches OnStdOut whole after the run, or line by line with live capture; a false
// GetCommandLine starts nothing.
TEST(DotNetActions, AnExecuteProgramObjectRunsItsProgram) {
  struct Row {
    const char16_t* Go;
    const char16_t* Live;
    bool Started;
    const char16_t* Info;
  };
  // The script ends its lines with a bare line feed, but the object receives CR LF. Without live
  // capture there is one call with both lines, "one\r\ntwo\r\n"; with it there are two calls, each
  // without the line end.
  const Row rows[] = {
      {u"yes", u"no", true, u"out[one\r\ntwo\r\n] | ok 0"},
      {u"yes", u"yes", true, u"out[one] | out[two] | ok 0"},
      {u"no", u"no", false, u""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(StringToUTF8(row.Go) + StringToUTF8(row.Live));
    TDotNetWorld s;
    const fs::path program = s.tmp.Path() / "prog.sh";
    // The script creates this file itself, so its existence shows whether the process really
    // started, independently of what the action reports. The folder belongs to the row's own
    // world, so no marker is left from an earlier row.
    const fs::path marker = s.tmp.Path() / "started";
    WriteFileBytes(program, "#!/bin/sh\ntouch '" + marker.string() + "'\necho one\necho two\n");
    // The file is started directly through its #! line, which needs the execute permission that a
    // newly written file does not have.
    fs::permissions(program, fs::perms::owner_all);
    Ref<IZCUserActionDef> def = s.DefineDotNet(TBase::ExecuteProgramAction, u"Program");
    s.Load();
    Ref<TZCDotNetCustomAction> act = s.Add(def, u"act");
    s.Set(act.get(), u"Exe", FromUTF8(program.string()));
    s.Set(act.get(), u"Go", row.Go);
    s.Set(act.get(), u"Live", row.Live);
    RunList(s.W);
    // When the object declines to start its program, the run fails, yet no error text is written,
    // as the check for empty errors below shows for that row too.
    EXPECT_EQ(s.W.Runner->GetRunResult(), row.Started);
    EXPECT_EQ(fs::exists(marker), row.Started);
    EXPECT_EQ(s.Texts(TStatusTag::Information), row.Info);
    EXPECT_EQ(s.Texts(TStatusTag::Error), u"");
  }
}

// The object answers Instance with a number of its own, which lets the test tell one object from
// the next.
TEST(DotNetActions, InvokeAssemblyMethodCallsTheObjectAndAReloadMakesANewOne) {
  TDotNetWorld s;
  Ref<IZCUserActionDef> def = s.DefineDotNet(TBase::StandardAction, u"Standard");
  s.Load();
  Ref<TZCDotNetCustomAction> act = s.Add(def, u"act");
  EXPECT_EQ(act->InvokeAssemblyMethod(u"Echo", Variant(u"x")).AsString(), u"echo:x");
  const Integer first = act->InvokeAssemblyMethod(u"Instance", Variant(u"")).AsInteger();
  // Two calls in a row reach the same object, so state inside it survives between calls.
  EXPECT_EQ(act->InvokeAssemblyMethod(u"Instance", Variant(u"")).AsInteger(), first);
  // The notice drops the object but leaves the action usable: the next call creates a new one, as
  // does the call after ReloadFromActionDef.
  act->NotifyUnloadPending();
  const Integer second = act->InvokeAssemblyMethod(u"Instance", Variant(u"")).AsInteger();
  EXPECT_NE(second, first);
  act->ReloadFromActionDef();
  EXPECT_NE(act->InvokeAssemblyMethod(u"Instance", Variant(u"")).AsInteger(), second);
  // A method the class lacks fails with the runtime's words.
  EXPECT_NE(MessageOf([&] { act->InvokeAssemblyMethod(u"NoSuchMethod", Variant(1)); }).find(u"NoSuchMethod"),
            String::npos);
  // The definition gone.
  Ref<IZCCustomActionServices> empty = NewCustomActionServices();
  // From here to the end of the test the services hold no definitions, so this case has to come
  // last. The lambda keeps its own reference to them.
  TCoreIoC::TScopedOverride<IZCCustomActionServices> none{true, [empty] { return empty; }};
  EXPECT_EQ(MessageOf([&] { act->InvokeAssemblyMethod(u"Echo", Variant(u"x")); }),
            u"Could not find ActionDef for this action.");
}

// A proxy kept after its call reaches nothing: the engine says so, and the object goes on.
TEST(DotNetActions, AContextKeptPastItsCallIsNoLongerAvailable) {
  TDotNetWorld s;
  Ref<IZCUserActionDef> def = s.DefineDotNet(TBase::StandardAction, u"Keeper");
  s.Load();
  s.Add(def, u"act");
  RunList(s.W);
  // The second run meets the object that kept its context in the first. The texts of both runs
  // together are one entry, and the run still succeeds.
  RunList(s.W);
  EXPECT_TRUE(s.W.Runner->GetRunResult());
  EXPECT_EQ(s.Texts(TStatusTag::Information), u"kept: The engine object is no longer available");
}

// Receives the global error texts through a bound pointer to itself, so it has to outlive its
// registration.
struct TRecordedGlobalErrors {
  void Report(const String& text) { Texts.push_back(text); }
  std::vector<String> Texts;
};

TEST(DotNetActions, AFailingOnLoadedIsReportedAndTheActionStillRuns) {
  TRecordedGlobalErrors recorded;
  const TZCErrorHandlingProc proc =
      TZCErrorHandlingProc::Bind<TRecordedGlobalErrors, &TRecordedGlobalErrors::Report>(&recorded);
  AssignGlobalErrorReportingProcedure(proc);
  // Takes the procedure out again on each way out of the test, including the early return of an
  // ASSERT. It is declared after the recorder and therefore destroyed before it, so the global
  // list does not keep a pointer to a dead object.
  struct TRemove {
    TZCErrorHandlingProc Proc;
    ~TRemove() { RemoveGlobalErrorReportingProcedure(Proc); }
  } remove{proc};
  TDotNetWorld s;
  Ref<IZCUserActionDef> def = s.DefineDotNet(TBase::StandardAction, u"LoadedThrows");
  s.Load();
  Ref<TZCDotNetCustomAction> act = s.Add(def, u"act");
  act->Loaded();
  ASSERT_EQ(recorded.Texts.size(), 1u);
  EXPECT_EQ(recorded.Texts[0].rfind(u"Error occured in OnLoaded action event:\r\nError calling OnLoaded of action : "
                                    u"System.ApplicationException: loaded fault",
                                    0),
            0u);
  // Here message, source and stack trace share one text separated by CR LF, unlike the three
  // entries a failing run writes.
  EXPECT_NE(recorded.Texts[0].find(u"\r\nSource : Test.DotNetActions\r\nStackTrace : "), String::npos);
  RunList(s.W);
  EXPECT_TRUE(s.W.Runner->GetRunResult());
}

}  // namespace
}  // namespace Kestrix::Testing

namespace Kestrix::Testing {
namespace {

// The console host in a home of its own: its ActionDefs hold a package of DOTNET actions, whose assembly the
// build put below the program folder. The host exits 0 when all four kinds ran, 1 when the assembly is missing.
TEST(DotNetActionsHost, TheConsoleHostRunsEveryKindFromTheUserFolder) {
  // The second pass differs only in the assembly name, so the same project has to fail because of
  // the load alone.
  for (const char16_t* assembly : {u"Test.DotNetActions.dll", u"NoSuchAssembly.dll"}) {
    SCOPED_TRACE(StringToUTF8(assembly));
    TDotNetWorld s;
    for (const char* sub : {"user", "common", "run"}) fs::create_directories(s.tmp.Path() / sub);
    // The host inherits this environment, so its runtime files go into the test's folder as well.
    s.env.Set("XDG_RUNTIME_DIR", (s.tmp.Path() / "run").string());
    const fs::path defs = s.tmp.Path() / "user" / "Lumacron5" / "ActionDefs";
    fs::create_directories(defs);
    const fs::path program = s.tmp.Path() / "prog.sh";
    WriteFileBytes(program, "#!/bin/sh\necho hello\n");
    fs::permissions(program, fs::perms::owner_all);
    std::vector<std::string> ids;
    // The order fixes the numbers used below: 0 Standard, 1 Decision, 2 Iterator, 3 Program.
    // Number k belongs to the serialised name t.n(k+1), so action(2, ...) writes t.n3.
    for (auto [base, cls] : {std::pair{TBase::StandardAction, u"Standard"}, {TBase::DecisionAction, u"Decision"},
                             {TBase::IteratorAction, u"Iterator"}, {TBase::ExecuteProgramAction, u"Program"}})
      ids.push_back(StringToUTF8(s.DefineDotNet(base, cls, assembly)->GetActionID()));
    // The host is another process and sees these definitions only through this file, so it must be
    // written before the start.
    ASSERT_TRUE(s.Package->SaveToFile(FromUTF8((defs / "dotnet.pkg").string()), false));
    // The extra text goes in before the closing "end", so it can hold property lines and nested
    // child actions alike.
    auto action = [&](size_t kind, const std::string& description, const std::string& more = {}) {
      return "t.n" + std::to_string(kind + 1) + "\r\nbegin\r\nactiontypeid = " + ids[kind] +
             "\r\ndescription = " + description + "\r\n" + more + "end\r\n";
    };
    const fs::path file = s.tmp.Path() / "kinds.lmp5";
    // The project begins with a UTF-8 byte order mark and holds an iterator over a and b with one
    // child, a decision that says no with a child to skip, and the program action.
    WriteFileBytes(file, "\xEF\xBB\xBFproject\r\nbegin\r\nname = Kinds\r\ntarget\r\nbegin\r\nname = Default\r\n"
                         "rootaction\r\nbegin\r\n" +
                             action(2, "it", "as.items = a,b\r\n" + action(0, "item")) +
                             action(1, "dec", "as.answer = no\r\n" + action(0, "skipped")) +
                             action(3, "prog", "as.exe = " + program.string() + "\r\n") +
                             "end\r\nend\r\nend\r\n");
    const std::string out = (s.tmp.Path() / "out.txt").string(), err = (s.tmp.Path() / "err.txt").string();
    const pid_t pid = SpawnProgram({LUMACRON_HOST_BINARY, "run", file.string()}, out, err);
    // A pid of 0 or -1 would make waitpid below wait for other children instead of this one.
    ASSERT_GT(pid, 0);
    int raw = 0;
    ASSERT_EQ(waitpid(pid, &raw, 0), pid);
    // The exit status has a meaning only if the process ended by itself and not by a signal.
    ASSERT_TRUE(WIFEXITED(raw));
    const std::string text = ReadFileBytes(out) + ReadFileBytes(err);
    if (String(assembly) == u"Test.DotNetActions.dll") {
      EXPECT_EQ(WEXITSTATUS(raw), 0) << text;
      // The bracket is left open because output delivered whole has its line end before the
      // closing bracket.
      EXPECT_NE(text.find("out[hello"), std::string::npos) << text;
      EXPECT_NE(text.find("std from-store"), std::string::npos) << text;
    } else {
      EXPECT_EQ(WEXITSTATUS(raw), 1) << text;
      EXPECT_NE(text.find("Failed to load Assembly NoSuchAssembly.dll"), std::string::npos) << text;
    }
  }
}

}  // namespace
}  // namespace Kestrix::Testing

namespace Kestrix::Testing {
namespace {

// An unload notice that comes while a call of the object runs waits for the call: the object's clean-up
// never overlaps it.
TEST(DotNetActionsConcurrency, AnUnloadNoticeWaitsForTheRunningCall) {
  TDotNetWorld s;
  Ref<IZCUserActionDef> def = s.DefineDotNet(TBase::StandardAction, u"Standard");
  s.Load();
  Ref<TZCDotNetCustomAction> act = s.Add(def, u"act");
  // Written by the other thread and read here only after join, so it needs no lock.
  String held;
  std::thread call([&] { held = act->InvokeAssemblyMethod(u"Hold", Variant(u"500")).AsString(); });
  // Gives the other thread time to get into Hold, which was handed 500, so that the notice arrives
  // in the middle of the call.
  Clock().Sleep(100);
  act->NotifyUnloadPending();
  call.join();
  EXPECT_EQ(held, u"held");
  // The notice dropped the object that ran Hold, so this call is answered by a new one.
  EXPECT_FALSE(act->InvokeAssemblyMethod(u"CleanedWhileHolding", Variant(u"")).AsBoolean());
}

}  // namespace
}  // namespace Kestrix::Testing
