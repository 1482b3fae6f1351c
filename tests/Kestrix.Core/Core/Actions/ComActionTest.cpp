/*
 * Takes COM-based user actions of the four kinds through complete runs and through validation, and
 * compares what the runner and the status log say afterwards. Most tests are tables: each row gets
 * a new world, defines an action by kind and ProgID, loads the definitions, adds the action with
 * its properties and runs the list. Define has to come before Load, and Load before AddAction. The
 * fixture server's objects report through status texts, so the Information and Error texts, joined
 * with a bar, show which calls reached the object and how they ended.
 */
#include <set>

#include "Core/Process/Kestrix.Core.Process.Impl.h"
#include "Core/Utils/Kestrix.Core.Utils.MiniReg.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "Core/Validation/Kestrix.Core.Validation.ErrorList.h"
#include "Kestrix.Core/Core/Actions/ComActionsTestSupport.h"

namespace Kestrix::Testing {
namespace {

using TBase = TZCUserActionBaseType;
using TProps = std::vector<std::pair<String, String>>;

// ---- Standard and decision actions, and what every kind reports the same way -------------------------------

TEST(ComActions, EachKindAnswersFromItsObjectOrReportsWhyNot) {
  // Order tells apart results that RunResult alone cannot. A decision that answers False still
  // succeeds, and only the missing child in "act after" shows that its answer was used.
  struct Row {
    TBase Base;
    const char16_t* ProgID;
    TProps Properties;
    bool RunResult;
    const char16_t* Order;  // actions started
    const char16_t* Info;
    const char16_t* Errors;
  };
  const Row rows[] = {
      {TBase::StandardAction, u"Lumacron.TestStandardAction", {}, true, u"act child after", u"executed", u""},
      {TBase::StandardAction, u"Lumacron.TestStandardAction", {{u"Answer", u"False"}}, false, u"act", u"executed",
       u""},
      // A decision succeeds either way; false skips its children.
      {TBase::DecisionAction, u"Lumacron.TestDecisionAction", {{u"Answer", u"False"}}, true, u"act after",
       u"executed", u""},
      {TBase::DecisionAction, u"Lumacron.TestDecisionAction", {}, true, u"act child after", u"executed", u""},
      {TBase::StandardAction, u"Lumacron.TestStandardAction", {{u"Mode", u"throw"}}, false, u"act", u"",
       u"Error executing action : The test object fails"},
      {TBase::DecisionAction, u"Lumacron.TestThrowingAction", {}, false, u"act", u"",
       u"Error executing action : The throwing object fails"},
      {TBase::ExecuteProgramAction, u"Lumacron.TestThrowingAction", {}, false, u"act", u"",
       u"Error executing action : The throwing object fails"},
      {TBase::IteratorAction, u"Lumacron.TestThrowingAction", {}, false, u"act", u"",
       u"The iterator could not be initialised. | Error occurred in OnInitialiseIterator: The throwing object fails"},
      {TBase::StandardAction, u"Lumacron.TestNoInterfaces", {}, false, u"act", u"",
       u"Action does not implement IZCCustomAction interface!"},
      {TBase::DecisionAction, u"Lumacron.TestNoInterfaces", {}, false, u"act", u"",
       u"Action does not implement IZCCustomAction interface!"},
      {TBase::ExecuteProgramAction, u"Lumacron.TestNoInterfaces", {}, false, u"act", u"",
       u"Action does not implement IZCCustomExecuteAction interface!"},
      {TBase::IteratorAction, u"Lumacron.TestNoInterfaces", {}, false, u"act", u"",
       u"Action does not implement IZCCustomIteratorAction interface!"},
      {TBase::StandardAction, u"", {}, false, u"act", u"", u"ProgID not set in Action definition!"},
      {TBase::StandardAction, u"Lumacron.NoSuchAction", {}, false, u"act", u"",
       u"Error executing action : Invalid class string: Lumacron.NoSuchAction"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(StringToUTF8(row.ProgID) + " " + std::to_string(static_cast<int>(row.Base)));
    // A world per row keeps status texts and definitions of one row out of the next.
    TComWorld s;
    Ref<IZCUserActionDef> def = s.Define(row.Base, row.ProgID);
    s.Load();
    Ref<TZCComBasedAction> act = s.AddAction(def, u"act", row.Properties);
    // The child sits below the action and "after" follows it. Success therefore starts "act child
    // after", a decision answering False "act after", and a failure stops the list at "act".
    s.W.Add(u"child", TRunOutcome::Succeed, act);
    s.W.Add(u"after");
    RunList(s.W);
    EXPECT_EQ(s.W.Runner->GetRunResult(), row.RunResult);
    EXPECT_EQ(StartedOrder(s.W), row.Order);
    EXPECT_EQ(s.Texts(TStatusTag::Information), row.Info);
    EXPECT_EQ(s.Texts(TStatusTag::Error), row.Errors);
  }
}

// The store names a library that is no longer there: the loader's reason with the path.
TEST(ComActions, AServerLibraryThatIsGoneFailsNamingIt) {
  TComWorld s;
  const String clsid = u"{8E1D2C3B-4A59-4F6E-8D7C-6B5A493827FF}";
  const String gone = FromUTF8((s.tmp.Path() / "Gone.so").string());
  // The lookup goes from the ProgID to the class ID and from there to the library path. Both
  // entries are needed, or the run would fail earlier with a different message and never try to
  // load the file.
  ASSERT_TRUE(RegSetString(HKEY_CLASSES_ROOT, u"Lumacron.GoneAction\\CLSID\\", clsid));
  ASSERT_TRUE(RegSetString(HKEY_CLASSES_ROOT, u"CLSID\\" + clsid + u"\\InprocServer32\\", gone));
  Ref<IZCUserActionDef> def = s.Define(TBase::StandardAction, u"Lumacron.GoneAction");
  s.Load();
  s.AddAction(def, u"act");
  RunList(s.W);
  EXPECT_FALSE(s.W.Runner->GetRunResult());
  const String prefix = u"Error executing action : Cannot load the server library " + gone + u": ";
  // The text after the colon comes from the system's loader and differs between systems, so only
  // the part up to it is compared.
  const String errors = s.Texts(TStatusTag::Error);
  EXPECT_EQ(errors.substr(0, prefix.size()), prefix) << StringToUTF8(errors);
}

// ---- Execute-program actions --------------------------------------------------------------------------------

TEST(ComActions, AProgramRunsWithTheFlagsTheObjectLeaves) {
  // Info starts with "flags 10011" in each row, even where Flags holds something else: the object
  // reports the flags as it received them, before it puts its own in place.
  struct Row {
    const char* Body;
    const char16_t* Flags;  // as the object sets them; empty: as handed over
    bool RunResult;
    const char16_t* Info;
  };
  const Row rows[] = {
      {"echo one; echo two", u"", true, u"flags 10011 | out[one\r\ntwo\r\n] | exit 0 | ok"},
      // Redirected without live capture: one call, also without output.
      {"", u"", true, u"flags 10011 | out[] | exit 0 | ok"},
      {"echo one >&2", u"01011", true, u"flags 10011 | out[one\r\n] | exit 0 | ok"},
      // Nothing redirected: no call.
      {"echo one", u"00011", true, u"flags 10011 | exit 0 | ok"},
      {"echo one; echo two", u"10111", true, u"flags 10011 | out[one] | out[two] | exit 0 | ok"},
      {"exit 3", u"", false, u"flags 10011 | out[] | exit 3 | failed"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Body);
    TComWorld s;
    Ref<IZCUserActionDef> def = s.Define(TBase::ExecuteProgramAction, u"Lumacron.TestExecuteAction");
    s.Load();
    s.AddAction(def, u"act", {{u"Exe", s.Program(row.Body)}, {u"Flags", row.Flags}});
    RunList(s.W);
    EXPECT_EQ(s.W.Runner->GetRunResult(), row.RunResult);
    EXPECT_EQ(s.Texts(TStatusTag::Information), row.Info);
    EXPECT_EQ(s.Texts(TStatusTag::Error), u"");
  }
}

TEST(ComActions, AnEmptyExecutablePathRunsNothing) {
  // A path of blanks counts as empty. Not even the "flags" text appears in the log, so the action
  // gives up before the object gets to report its flags.
  for (const char16_t* exe : {u"", u"   "}) {
    TComWorld s;
    Ref<IZCUserActionDef> def = s.Define(TBase::ExecuteProgramAction, u"Lumacron.TestExecuteAction");
    s.Load();
    s.AddAction(def, u"act", {{u"Exe", exe}});
    RunList(s.W);
    EXPECT_FALSE(s.W.Runner->GetRunResult());
    EXPECT_EQ(s.Texts(TStatusTag::Information), u"");
    EXPECT_EQ(s.Texts(TStatusTag::Error), u"Executable Path not set");
  }
}

// The runner with a minute's limit cut to a tenth of a second.
class TQuickTimeoutProcess : public TZCProcess {
 public:
  // One minute arrives as 60000 milliseconds and becomes 60000 / 600 = 100. The division drops the
  // remainder, so a value below 600 would turn into 0.
  void SetTimeout(Cardinal value) override { TZCProcess::SetTimeout(value / 600); }
};

TEST(ComActions, ATimedOutProgramIsReportedAndTheObjectStillDecides) {
  TComWorld s;
  // The override has to be in place before the run, when the action obtains its process, and it
  // lasts until the end of the test.
  TCoreIoC::TScopedOverride<IProcess> quick(false, [] { return Ref<IProcess>(Make<TQuickTimeoutProcess>()); });
  Ref<IZCUserActionDef> def = s.Define(TBase::ExecuteProgramAction, u"Lumacron.TestExecuteAction");
  s.Load();
  // Ten seconds of sleep against a limit of a tenth of a second leaves no doubt which ends first,
  // even on a slow machine.
  Ref<TZCComBasedAction> act = s.AddAction(def, u"act", {{u"Exe", s.Program("sleep 10")}});
  act->SetEnableTimeout(true);
  act->SetTimeoutLength(1);
  RunList(s.W);
  EXPECT_FALSE(s.W.Runner->GetRunResult());
  EXPECT_EQ(s.Texts(TStatusTag::Error), u"Execution timed out.");
  // The object still receives its output call, with nothing in it, and then the exit code, so its
  // own verdict "failed" is logged next to the timeout error.
  EXPECT_EQ(s.Texts(TStatusTag::Information), u"flags 10011 | out[] | exit 1001 | failed");
}

TEST(ComActions, TheTimeoutOptionsReachTheProcessAsSet) {
  TComWorld s;
  Ref<IZCUserActionDef> def = s.Define(TBase::ExecuteProgramAction, u"Lumacron.TestExecuteAction");
  s.Load();
  Ref<TZCComBasedAction> act = s.AddAction(def, u"act", {{u"Exe", s.Program("true")}});
  act->SetEnableTimeout(true);
  act->SetTimeoutLength(2);
  for (const char16_t* terminate : {u"False", u"True"}) {
    SetPropAsString(act.get(), u"TerminateOnTimeout", terminate);
    // A new process for each value, so that the True pass cannot inherit anything from the False
    // pass.
    Ref<TZCProcess> process = Make<TZCProcess>();
    act->SetTimeoutOptions(process.get());
    // The length is given in minutes and the process takes milliseconds: 2 * 60 * 1000 = 120000.
    EXPECT_EQ(120000u, process->GetTimeout());
    EXPECT_EQ(String(terminate) == u"True", process->GetTerminateOnTimeout()) << ToUTF8(terminate);
  }
}

// ---- Iterator actions ---------------------------------------------------------------------------------------

TEST(ComActions, AnIteratorTakesItsItemsFromANewObjectEachPass) {
  // Info shows how far the initialisation got. With "throw-init" there is no item count at all,
  // while with "throw-value" the count is logged before the first value fails.
  struct Row {
    TProps Properties;
    bool RunResult;
    const char16_t* Items;  // the children's values without the objects' numbers
    const char16_t* Info;
    const char16_t* Errors;
  };
  const Row rows[] = {
      {{{u"Items", u"a,b,c"}}, true, u"a,b,c,", u"Iterator initialised with 3 items", u""},
      {{{u"Items", u""}}, true, u"", u"Iterator initialised with 0 items", u""},
      {{{u"Items", u""}, {u"FailIfNoIterations", u"True"}}, false, u"", u"Iterator initialised with 0 items",
       u"Failing because there are no iterations to perform."},
      // A false answer still counts the items, then fails without a text of its own.
      {{{u"Items", u"a,b"}, {u"Answer", u"False"}}, false, u"", u"Iterator initialised with 2 items",
       u"The iterator could not be initialised."},
      {{{u"Items", u"a"}, {u"Mode", u"throw-init"}}, false, u"", u"",
       u"The iterator could not be initialised. | Error occurred in OnInitialiseIterator: No items today"},
      {{{u"Items", u"a"}, {u"Mode", u"throw-value"}}, false, u"", u"Iterator initialised with 1 items",
       u"The iterator could not be initialised. | Error calling OnGetCurrentValue: No value today"},
      {{{u"Items", u"a"}, {u"Variable", u"Nope"}}, false, u"", u"Iterator initialised with 1 items",
       u"Iterator variable Nope has not been defined."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(StringToUTF8(row.Errors));
    TComWorld s;
    // V receives the current item and S collects what the child saw. V must exist before the run,
    // because an iterator whose variable is not defined fails, as the "Nope" row shows.
    AddProjectVariable(s.W, u"V", u"");
    AddProjectVariable(s.W, u"S", u"");
    Ref<IZCUserActionDef> def = s.Define(TBase::IteratorAction, u"Lumacron.TestIteratorAction");
    s.Load();
    TProps properties{{u"Variable", u"V"}};
    // The row's properties go in after the default Variable. AddAction sets them in order, so the
    // row that names "Nope" overrides "V".
    properties.insert(properties.end(), row.Properties.begin(), row.Properties.end());
    Ref<TZCComBasedAction> it = s.AddAction(def, u"it", properties);
    Ref<TRunnerTestAction> child = s.W.Add(u"child", TRunOutcome::Succeed, it);
    // The hook serves as a probe that runs in each pass while V holds that pass's value. It
    // appends the value and a comma to S, so three passes leave three values, each closed by a
    // comma.
    child->OnResetLocals = [&s] { s.W.Project->Variables->SetVariableValue(u"S", s.W.Var(u"S") + s.W.Var(u"V") + u","); };
    RunList(s.W);
    EXPECT_EQ(s.W.Runner->GetRunResult(), row.RunResult);
    EXPECT_EQ(s.Texts(TStatusTag::Information), row.Info);
    EXPECT_EQ(s.Texts(TStatusTag::Error), row.Errors);
    // Each value is item@object: the items in order, each from an object of its own.
    String items;
    std::set<String> objects;
    const String values = s.W.Var(u"S");
    // Each value ends with a comma, so the search finds one as long as start lies inside the text.
    // When no pass ran, S is empty and the loop body is skipped.
    for (size_t start = 0; start < values.size();) {
      const size_t comma = values.find(u',', start);
      const String value = values.substr(start, comma - start);
      const size_t at = value.find(u'@');
      items += value.substr(0, at) + u",";
      // The set drops repeats, so an object that served two passes would be counted once and make
      // the size check below fail.
      objects.insert(value.substr(at + 1));
      start = comma + 1;
    }
    EXPECT_EQ(items, row.Items);
    // Each item is a single letter followed by a comma, so half the length is the number of
    // passes: "a,b,c," has 6 characters and needs 3 different objects. Longer item names in the
    // table would break this calculation.
    EXPECT_EQ(objects.size(), items.size() / 2);
  }
}

// ---- Validation ---------------------------------------------------------------------------------------------

TEST(ComActions, ValidationAsksTheObjectOfItsKind) {
  // Error holds the property the message belongs to, then "=" and the message. A refusal by the
  // object is filed under the property it names, here Mode, while failures to reach the object are
  // filed under "Error" or "Error executing action".
  struct Row {
    TBase Base;
    const char16_t* ProgID;
    TProps Properties;
    bool Valid;
    const char16_t* Error;  // property=message
  };
  const Row rows[] = {
      {TBase::StandardAction, u"Lumacron.TestStandardAction", {}, true, u""},
      {TBase::StandardAction, u"Lumacron.TestStandardAction", {{u"Mode", u"invalid"}}, false,
       u"Mode=The test object refuses the properties"},
      {TBase::DecisionAction, u"Lumacron.TestDecisionAction", {{u"Mode", u"invalid"}}, false,
       u"Mode=The test object refuses the properties"},
      {TBase::ExecuteProgramAction, u"Lumacron.TestExecuteAction", {{u"Mode", u"invalid"}}, false,
       u"Mode=The test object refuses the properties"},
      {TBase::IteratorAction, u"Lumacron.TestIteratorAction", {}, true, u""},
      {TBase::DecisionAction, u"Lumacron.TestNoInterfaces", {}, false,
       u"Error=Action does not implement IZCCustomAction interface!"},
      {TBase::ExecuteProgramAction, u"Lumacron.TestNoInterfaces", {}, false,
       u"Error=Action does not implement IZCCustomExecuteAction interface!"},
      {TBase::IteratorAction, u"Lumacron.TestNoInterfaces", {}, false,
       u"Error=Action does not implement IZCCustomIteratorAction interface!"},
      {TBase::IteratorAction, u"Lumacron.TestThrowingAction", {}, false,
       u"Error executing action=The throwing object fails"},
      {TBase::StandardAction, u"", {}, false, u"Error=ProgID not set in Action definition!"},
      {TBase::StandardAction, u"Lumacron.NoSuchAction", {}, false,
       u"Error executing action=Invalid class string: Lumacron.NoSuchAction"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(StringToUTF8(row.ProgID) + " " + StringToUTF8(row.Error));
    TComWorld s;
    Ref<IZCUserActionDef> def = s.Define(row.Base, row.ProgID);
    s.Load();
    Ref<TZCComBasedAction> act = s.AddAction(def, u"act", row.Properties);
    Ref<TZCActionValidationError> errors = Make<TZCActionValidationError>(u"", u"", u"", u"", 0);
    // Validate is called directly and no list is run, so these messages come from validation
    // alone.
    EXPECT_EQ(act->Validate(errors), row.Valid);
    // Only the first entry is compared. With no entries the empty text takes its place, so a valid
    // row also checks that nothing was reported.
    EXPECT_EQ(errors->GetErrors()->Count() ? errors->GetErrors()->Get(0) : String(), row.Error);
  }
}

}  // namespace
}  // namespace Kestrix::Testing
