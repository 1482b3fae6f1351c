/*
 * Tests the action that runs another action list from within a list: passing parameters in and
 * values out, stopping, bad settings, loading of older data, renaming, searching, cloning and
 * choosing the list by name. The tests that run lists start from TCallWorld, where Main holds the
 * call to Sub followed by one more action. Whether that last action executed shows if the caller
 * went on after the call, and the status messages recorded on the channel show what the call
 * reported. The test of older parameters works on a single action and runs nothing.
 */
#include "Core/Actions/Kestrix.Core.Actions.RunActionListAction.h"

#include "Core/Stepping/Kestrix.Core.Stepping.Target.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "Core/Variables/Kestrix.Core.Variables.TargetParamValues.h"
#include "Kestrix.Core/Core/Stepping/DependencyRunnerTestSupport.h"

namespace Kestrix::Testing {
namespace {

// A project whose list "Main" calls the list "Sub" through a Run Action List action, then runs "main after".
struct TCallWorld : TDependencyWorld {
  // These initializers call List, which works because the base TDependencyWorld is fully
  // constructed before the members are.
  Ref<ITarget> Main = List(u"Main");
  Ref<ITarget> Sub = List(u"Sub");
  Ref<TRunActionListAction> Call = Make<TRunActionListAction>();
  Ref<TRunnerTestAction> MainAfter = MakeAction<TRunnerTestAction>(u"main after");

  TCallWorld() {
    // Empties Main first, so that the call and then MainAfter are its whole content.
    Main->GetRootAction()->RemoveChildren();
    Call->SetDescription(u"call");
    Call->SetParent(Main->GetRootAction());
    Call->SetRootObject(Supports<ISerializable>(Project));
    Call->SetActionListID(u"Sub");
    MainAfter->SetParent(Main->GetRootAction());
    MainAfter->SetRootObject(Supports<ISerializable>(Project));
  }
  void RunMain() { Run(Runner(false), Main); }
  std::vector<String> CallTexts() {
    std::vector<String> texts;
    // The channel holds the messages of the whole run, so they are filtered by the call's object
    // ID to leave out those of other actions.
    for (const auto& r : App->Channel->RecordsOf<TCoreActionStatusMessage>())
      if (r.ActionID == Call->GetObjectID()) texts.push_back(r.MessageText);
    return texts;
  }
};

TEST(RunActionListAction, PassesParametersInAndTakesOutValuesBack) {
  TCallWorld w;
  w.AddVariable(u"IN", TVariableType::btString, u"hello");
  w.AddVariable(u"OUT", TVariableType::btString, u"");
  w.Sub->GetParameters()->AddNewParameter(u"P");
  auto param = Make<TTargetParamValue>();
  param->SetVariableName(u"P");
  // The reference is expanded before it is passed: IN holds "hello", so P arrives as "hello" and
  // not as the text "%IN%".
  param->SetValue(u"%IN%");
  param->SetOutVariableName(u"OUT");
  w.Call->GetTargetParamValueList()->Add(param);
  ITarget* sub = w.Sub.get();  // not a reference: the list owns the action that holds this
  w.ActionOf(w.Sub)->OnResetLocals = [sub] {
    Ref<IVariableNameSpace> ns = sub->GetParameters();
    // Changes P while Sub runs. OUT must therefore end as "hello!", which shows that the value is
    // read back after the called list has run and is not the one passed in.
    ns->SetVariableValue(u"P", Variant(VarToStr(ns->GetVariableValue(u"P")) + u"!"));
  };
  w.RunMain();
  EXPECT_EQ(w.Started(), (std::vector<String>{u"Main", u"Sub"}));
  EXPECT_EQ(w.Var(u"OUT"), u"hello!");
  EXPECT_EQ(w.CallTexts(), (std::vector<String>{u"Running Action List : Sub", u"Parameter: [P] = [hello]",
                                                u"Out variable [OUT] was set to [hello!]."}));
  EXPECT_EQ(w.MainAfter->Executions.load(), 1);
  // After the call the parent namespace of Sub's parameters is the project's variables.
  EXPECT_EQ(w.Sub->GetParameters()->GetParentNamespace().get(), w.Project->GetVariables().get());
  auto defined = w.Call->GetDefinedVariables();
  EXPECT_EQ(defined->Text(), u"P\r\n");
  EXPECT_EQ(w.Call->GetFormattedDescription(), u"Run Action List [ Sub ]");
}

TEST(RunActionListAction, AStopInTheCalledListStopsTheCaller) {
  TCallWorld w;
  w.ActionOf(w.Sub)->Kind = TZCActionType::atStopAction;
  auto subAfter = MakeAction<TRunnerTestAction>(u"sub after");
  subAfter->SetParent(w.Sub->GetRootAction());
  w.RunMain();
  EXPECT_EQ(subAfter->Executions.load(), 0);
  EXPECT_EQ(w.MainAfter->Executions.load(), 0);
  // The call itself still counts as completed; the stop shows in MainAfter not being run.
  EXPECT_EQ(w.Call->GetActionStatus(), TZCActionStatus::bsCompleted);
}

TEST(RunActionListAction, BadSettingsFailWithTheirTexts) {
  struct Row {
    const char16_t* Name;
    const char16_t* ListID;
    bool EmptySub;
    bool FailIfEmpty;
    const char16_t* Text;
    bool Runs;  // the action after the call runs
    bool Called;
  };
  // An empty list is reported in both of its rows, but it stops the caller only when FailIfEmpty
  // is set. The row "failing list" does start Sub, so the call's message is the ordinary one and
  // the failure comes from the action inside Sub.
  const Row rows[] = {
      {u"none chosen", u"", false, false, u"No Action List selected", false, false},
      {u"unknown", u"{gone}", false, false, u"Action List : {gone} not found in project!", false, false},
      {u"empty", u"Sub", true, false, u"Action List Has No Actions", true, false},
      {u"empty and fail", u"Sub", true, true, u"Action List Has No Actions", false, false},
      {u"failing list", u"Sub", false, false, u"Running Action List : Sub", false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(StringToUTF8(row.Name));
    TCallWorld w;
    w.Call->SetActionListID(row.ListID);
    if (row.EmptySub) w.Sub->GetRootAction()->RemoveChildren();
    if (row.Called) w.ActionOf(w.Sub)->Outcome = TRunOutcome::Fail;
    SetPropAsString(w.Call.get(), u"FailIfActionListEmpty", row.FailIfEmpty ? u"True" : u"False");
    w.RunMain();
    EXPECT_EQ(w.CallTexts(), std::vector<String>{row.Text});
    EXPECT_EQ(w.MainAfter->Executions.load(), row.Runs ? 1 : 0);
    // Main is started in each row, so the count is 1 when the call never reaches Sub and 2 when it
    // does.
    EXPECT_EQ(w.Started().size(), row.Called ? 2u : 1u);
  }
}

TEST(RunActionListAction, OlderParametersLoadAsValuesAndRenamesReachOutVariables) {
  auto a = Make<TRunActionListAction>();
  TStringList older;
  older.Add(u"A=1");
  older.Add(u"B=2");
  a->SetParameters(&older);
  // Loaded turns the older "name=value" lines into parameter values: "B=2" becomes the item at
  // index 1 with name B and value 2. The out variable stays empty, and the older list is emptied.
  a->Loaded();
  ASSERT_EQ(a->GetTargetParamValueList()->GetCount(), 2);
  EXPECT_EQ(a->GetTargetParamValueList()->GetParameterValueItem(1)->GetVariableName(), u"B");
  EXPECT_EQ(a->GetTargetParamValueList()->GetParameterValueItem(1)->GetValue(), u"2");
  EXPECT_EQ(a->GetTargetParamValueList()->GetParameterValueItem(0)->GetOutVariableName(), u"");
  EXPECT_EQ(a->GetParameters()->Count(), 0);

  a->GetTargetParamValueList()->GetParameterValueItem(0)->SetOutVariableName(u"old");
  a->GetTargetParamValueList()->GetParameterValueItem(1)->SetValue(u"old");
  TStringList pairs;
  pairs.Add(u"OLD=new");
  // The pair's name OLD matches "old", so case is ignored. Only the out variable is a reference
  // here; the plain value "old" of the second parameter stays as it is.
  a->RenameVariableReference(&pairs);
  EXPECT_EQ(a->GetTargetParamValueList()->GetParameterValueItem(0)->GetOutVariableName(), u"new");
  EXPECT_EQ(a->GetTargetParamValueList()->GetParameterValueItem(1)->GetValue(), u"old");

  // The designer's search reaches the values through the interface.
  Ref<IActionSearchInternals> search = Supports<IActionSearchInternals>(Ref<IZCAction>(a));
  ASSERT_TRUE(search);
  std::vector<String> found;
  search->DoInternalSearch([](const String& t) { return t == u"old"; },
                           [&](const String& path, const String& value) { found.push_back(path + u"=" + value); });
  EXPECT_EQ(found, std::vector<String>{u"Parameter.Value=old"});
  // With the last argument true, both the path and the searched text match regardless of case.
  // With false, as in the next call, "FRESH" does not match "fresh" and the value stays.
  search->DoInternalReplace(u"parameter.VALUE", u"OLD", u"fresh", true);
  EXPECT_EQ(a->GetTargetParamValueList()->GetParameterValueItem(1)->GetValue(), u"fresh");
  search->DoInternalReplace(u"Parameter.Value", u"FRESH", u"x", false);
  EXPECT_EQ(a->GetTargetParamValueList()->GetParameterValueItem(1)->GetValue(), u"fresh");

  // Written back with the values as a child and without the older lines.
  Ref<IZCAction> copy = a->CloneAction(true, nullptr, true);
  auto* c = dynamic_cast<TRunActionListAction*>(copy->GetObjectImplmentation());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetTargetParamValueList()->GetCount(), 2);
  EXPECT_EQ(c->GetParameters()->Count(), 0);
}

TEST(RunActionListAction, SetActionListByNameFindsTheListOrRaises) {
  TCallWorld w;
  // The name is matched regardless of case, and the ID stored is the list's own "Main", not the
  // text passed in.
  w.Call->SetActionListByName(u"main");
  EXPECT_EQ(w.Call->GetActionListID(), u"Main");
  EXPECT_THROW(w.Call->SetActionListByName(u"nothing"), Exception);
  // A failed lookup leaves the earlier choice in place.
  EXPECT_EQ(w.Call->GetActionListID(), u"Main");
}

}  // namespace
}  // namespace Kestrix::Testing
