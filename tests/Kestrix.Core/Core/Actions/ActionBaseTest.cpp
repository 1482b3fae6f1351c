/*
 * Checks what an action holds and reports outside a run: its published property table, the texts
 * and ids it derives from other values, the lists for the inspector, variable expansion and the
 * class records. Many tests compare reflection data as well as getters, so renaming or reordering
 * a published property breaks them even when the C++ calls still agree. The expansion test swaps
 * two process-wide hooks and has to put them back before its later checks. The registry test walks
 * the classes known at that moment, so it also covers action classes that other code in the
 * process has registered.
 */
#include "Core/Actions/Kestrix.Core.Actions.Base.h"

#include <cstring>
#include <functional>

#include "ActionsTestSupport.h"
#include "Core/Actions/Kestrix.Core.Actions.BaseWaitAction.h"
#include "Core/Actions/Kestrix.Core.Actions.ExecuteAction.h"
#include "Core/Actions/Kestrix.Core.Actions.Root.h"
#include "Core/FileSets/Kestrix.Core.FileSets.Service.h"
#include "Libraries/ScriptDispatch/Kestrix.Core.Attributes.h"
#include "Core/Serialization/Kestrix.Core.Serialization.KXXML.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "RTL/Classes.h"
#include "RTL/Reflection.h"

namespace Kestrix::Testing {
namespace {

// Holds no state, so a test builds the actions and projects it needs itself.
class ActionBase : public ::testing::Test {};

// Runs one list-filling method on a fresh list and copies the items out one by one, so an item
// that contains line breaks stays a single entry. With prefill the list starts with one stray
// item; an expected result without it proves that the method clears the list first.
std::vector<String> Lines(const std::function<void(TStrings*)>& fill, bool prefill = false) {
  TStringList list;
  if (prefill) list.Add(u"left over");
  fill(&list);
  std::vector<String> out;
  for (Integer i = 0; i < list.GetCount(); ++i) out.push_back(list.Get(i));
  return out;
}

TEST_F(ActionBase, PublishesItsPropertiesInOrderWithTheirTypesDefaultsAndStoredRules) {
  // Says how a property is expected to be saved. Always, Never and Forced can be checked on a
  // fresh action; Forced also means the property carries SerializeIfForced. Custom depends on the
  // current values, so this test leaves its answer open, and ReadOnly means there is no setter.
  enum TStored { Always, Never, Custom, ReadOnly, Forced };
  struct Case {
    const char16_t* name;
    const char16_t* type;
    TTypeKind kind;
    bool hasDefault;
    // The default as an ordinal, so 1 stands for true on a Boolean row. It counts only where
    // hasDefault is set; the 0 on the other rows is a filler.
    Int64 def;
    TStored stored;
  } cases[] = {
      {u"ID", u"string", TTypeKind::tkUString, false, 0, Always},
      {u"ActionTypeID", u"string", TTypeKind::tkUString, false, 0, Always},
      {u"Description", u"string", TTypeKind::tkUString, false, 0, Custom},
      {u"IgnoreFailure", u"Boolean", TTypeKind::tkEnumeration, true, 0, Always},
      {u"Condition", u"IZCActionScript", TTypeKind::tkInterface, false, 0, ReadOnly},
      {u"Enabled", u"Boolean", TTypeKind::tkEnumeration, true, 1, Always},
      {u"Locked", u"Boolean", TTypeKind::tkEnumeration, true, 0, Always},
      {u"NodeCollapsed", u"Boolean", TTypeKind::tkEnumeration, false, 0, Never},
      {u"ActionLogTitle", u"string", TTypeKind::tkUString, false, 0, Custom},
      {u"PauseInterval", u"Cardinal", TTypeKind::tkInteger, true, 0, Always},
      {u"ChildActionCount", u"Integer", TTypeKind::tkInteger, false, 0, ReadOnly},
      {u"HasChildActions", u"Boolean", TTypeKind::tkEnumeration, false, 0, ReadOnly},
      {u"ActionName", u"string", TTypeKind::tkUString, false, 0, ReadOnly},
      {u"ActionComment", u"string", TTypeKind::tkUString, false, 0, Always},
      {u"SuppressStatusMessages", u"Boolean", TTypeKind::tkEnumeration, true, 0, Always},
      {u"LogToVariable", u"TVariableName", TTypeKind::tkUString, false, 0, Always},
      {u"MaxRetryAttempts", u"Cardinal", TTypeKind::tkInteger, true, 0, Always},
      {u"RetryPauseInterval", u"Cardinal", TTypeKind::tkInteger, true, 1000, Always},
      {u"ExpandActionLogTitle", u"Boolean", TTypeKind::tkEnumeration, true, 1, Always},
      {u"ActionTextColor", u"Cardinal", TTypeKind::tkInteger, true, 0, Forced},
      {u"ActionDescription", u"string", TTypeKind::tkUString, false, 0, Forced},
      {u"InstanceID", u"string", TTypeKind::tkUString, false, 0, ReadOnly},
      {u"LogActionProperties", u"Boolean", TTypeKind::tkEnumeration, true, 0, Always},
      {u"HideActionFromLog", u"Boolean", TTypeKind::tkEnumeration, true, 0, Always},
      {u"ActionPackage", u"string", TTypeKind::tkUString, false, 0, ReadOnly},
      {u"ErrorCount", u"Integer", TTypeKind::tkInteger, false, 0, ReadOnly},
      {u"Errors", u"string", TTypeKind::tkUString, false, 0, ReadOnly},
      {u"TimedOut", u"Boolean", TTypeKind::tkEnumeration, false, 0, ReadOnly},
      {u"RetryCount", u"Cardinal", TTypeKind::tkInteger, false, 0, ReadOnly},
  };
  // The lookup is on TZCAction itself and reads declared properties, so what a derived action
  // publishes does not disturb the table.
  TClass cls = ClassInfo<TZCAction>();
  ASSERT_NE(cls, nullptr);
  const auto& props = cls->DeclaredProperties();
  // Must stop the test on a mismatch, because the loop reads props by the row's index and a
  // shorter list would be read past its end. A newly published property needs a row here at the
  // same position as in the registration.
  ASSERT_EQ(props.size(), std::size(cases));
  auto action = MakeAction();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    // Rows are matched by position and not by name, which is what makes the order part of the
    // test.
    const TPropInfo* p = props[i].get();
    SCOPED_TRACE(StringToUTF8(c.name));
    EXPECT_EQ(p->Name(), c.name);
    EXPECT_EQ(p->Visibility(), TMemberVisibility::mvPublished);
    EXPECT_EQ(p->PropType()->Name, c.type);
    EXPECT_EQ(p->PropType()->Kind, c.kind);
    EXPECT_EQ(p->HasDefault(), c.hasDefault);
    if (c.hasDefault) {
      EXPECT_EQ(p->Default(), c.def);
    }
    EXPECT_TRUE(p->IsReadable());
    // NodeCollapsed shows why writable and stored are separate checks: it has a setter and yet is
    // never stored.
    EXPECT_EQ(p->IsWritable(), c.stored != ReadOnly);
    EXPECT_EQ(p->HasAttribute<SerializeIfForced>(), c.stored == Forced);
    // Custom and ReadOnly rows take neither branch. The rule for Description and ActionLogTitle is
    // tested further down with values that switch it on and off.
    if (c.stored == Always) {
      EXPECT_TRUE(p->IsStored(action.get()));
    } else if (c.stored == Never || c.stored == Forced) {
      EXPECT_FALSE(p->IsStored(action.get()));
    }
  }
  // The script-exposure attributes: no methods by discovery, published properties but the monitors.
  const auto* methods = cls->GetAttribute<ExposeMethodsAttribute>();
  const auto* properties = cls->GetAttribute<ExposePropertiesAttribute>();
  ASSERT_TRUE(methods && properties);
  EXPECT_FALSE(methods->ExposePublic || methods->ExposePublished || methods->IncludeInherited);
  EXPECT_TRUE(properties->ExposePublished);
  EXPECT_FALSE(properties->ExposePublic || properties->IncludeInherited);
  EXPECT_EQ(properties->Excluded, u"OutputMonitors");
}

TEST_F(ActionBase, StartsWithTheInitialValuesOfItsProperties) {
  auto a = MakeAction();
  EXPECT_TRUE(a->GetEnabled());
  EXPECT_FALSE(a->GetIgnoreFailure());
  EXPECT_EQ(a->GetRetryPauseInterval(), 1000u);
  EXPECT_TRUE(a->GetExpandActionLogTitle());
  EXPECT_EQ(a->GetActionStatus(), TZCActionStatus::bsReady);
  // Until something else is assigned, an action is its own original, so both ids agree.
  EXPECT_EQ(a->GetOriginalActionID(), a->GetObjectID());
  EXPECT_EQ(a->GetObjectID().size(), 38u);
  // Nothing has been set, so the texts all come from fallbacks: the log title falls back to the
  // description, and the description to the automatic one.
  EXPECT_EQ(a->GetDescription(), u"Test Action");
  EXPECT_EQ(a->GetActionLogTitle(), u"Test Action");
  EXPECT_EQ(GetPropAsString(a.get(), u"ActionName"), u"Test Action");
  EXPECT_EQ(GetPropAsString(a.get(), u"ActionDescription"), u"Test Action");
  // Having no parent is enough to count as the root action.
  EXPECT_TRUE(a->GetIsRootAction());
  EXPECT_TRUE(a->GetIsRunable());
  EXPECT_FALSE(MakeAction<TTestCommentAction>()->GetIsRunable());
  // The filter flag alone makes the action not runable; Enabled has not been touched and still
  // reads true.
  a->SetFiltered(true);
  EXPECT_FALSE(a->GetIsRunable());
}

TEST_F(ActionBase, PauseIntervalStopsAtFiveHours) {
  auto a = MakeAction();
  // Five hours are 5 * 60 * 60 * 1000 = 18000000 ms. A larger value is cut to that limit and
  // raises nothing.
  a->SetPauseInterval(20000000);
  EXPECT_EQ(a->GetPauseInterval(), 18000000u);
  // One millisecond under the limit passes unchanged, here through the reflected property instead
  // of the direct setter.
  SetPropAsString(a.get(), u"PauseInterval", u"17999999");
  EXPECT_EQ(a->GetPauseInterval(), 17999999u);
}

TEST_F(ActionBase, DescriptionAndLogTitleAreKeptOnlyWhenTheyDifferFromWhatTheyFallBackTo) {
  TClass cls = ClassInfo<TTestAction>();
  const TPropInfo* description = cls->FindProperty(u"Description");
  const TPropInfo* logTitle = cls->FindProperty(u"ActionLogTitle");
  auto a = MakeAction();

  // The comparison with the automatic text ignores case, so this does not count as a description
  // of its own. It reads back in the automatic spelling and would not be saved.
  a->SetDescription(u"TEST ACTION");  // the automatic description in another case
  EXPECT_EQ(a->GetDescription(), u"Test Action");
  EXPECT_FALSE(description->IsStored(a.get()));

  a->SetDescription(u"Copy the files");
  EXPECT_TRUE(description->IsStored(a.get()));
  // No title has been set, so the title follows the new description and there is nothing of its
  // own to store.
  EXPECT_EQ(a->GetActionLogTitle(), u"Copy the files");
  EXPECT_FALSE(logTitle->IsStored(a.get()));

  a->SetActionLogTitle(u"Copy the files");  // equal to the description: no title of its own
  EXPECT_FALSE(logTitle->IsStored(a.get()));
  // Unlike the description, a title that differs only in case is kept and stored. Making both
  // comparisons alike would change what gets saved.
  a->SetActionLogTitle(u"copy the files");  // the title compares exactly
  EXPECT_TRUE(logTitle->IsStored(a.get()));
  EXPECT_EQ(a->GetActionLogTitle(), u"copy the files");
  // An empty string removes the title, and the description shows through again.
  a->SetActionLogTitle(String());
  EXPECT_EQ(a->GetActionLogTitle(), u"Copy the files");
}

TEST_F(ActionBase, IgnoreFailureReadsFalseForTheRunActionListKind) {
  auto runList = MakeAction<TTestRunListAction>();
  // The setter accepts the value for this kind without raising; it is the getter that answers
  // false, so callers must not expect to read back what they set.
  runList->SetIgnoreFailure(true);
  EXPECT_FALSE(runList->GetIgnoreFailure());
  EXPECT_FALSE(runList->GetCanIgnoreFailure());
  // Whatever a file says.
  SetPropAsString(runList.get(), u"IgnoreFailure", u"true");
  EXPECT_FALSE(runList->GetIgnoreFailure());
  // The counterpart: on an ordinary action the same call does take effect.
  auto plain = MakeAction();
  plain->SetIgnoreFailure(true);
  EXPECT_TRUE(plain->GetIgnoreFailure());
}

TEST_F(ActionBase, StatusTexts) {
  // The run count matters for bsCompleted only, and only above one: 0 and 1 give the bare word, 3
  // gives "Completed x 3", while bsError with 2 runs stays "Error". Ready and the two removed
  // states have no text at all.
  struct Case {
    TZCActionStatus status;
    Integer runs;
    const char16_t* text;
  } cases[] = {
      {TZCActionStatus::bsReady, 0, u""},
      {TZCActionStatus::bsBreak, 1, u"Paused"},
      {TZCActionStatus::bsDoNotUseRemoved_CheckCondition, 1, u""},
      {TZCActionStatus::bsRunning, 1, u"Running"},
      {TZCActionStatus::bsSkipped, 1, u"Skipped"},
      {TZCActionStatus::bsCompleted, 0, u"Completed"},
      {TZCActionStatus::bsCompleted, 1, u"Completed"},
      {TZCActionStatus::bsCompleted, 3, u"Completed x 3"},
      {TZCActionStatus::bsError, 2, u"Error"},
      {TZCActionStatus::bsErrorIgnored, 1, u"Error Ignored"},
      {TZCActionStatus::bsDoNotUseRemoved_SwitchingList, 1, u""},
      {TZCActionStatus::bsCompletedSkipped, 4, u"Skipped"},
  };
  // One action can serve all rows because both inputs of the text are set again for each row.
  auto a = MakeAction();
  for (const Case& c : cases) {
    a->SetActionStatus(c.status);
    a->SetRunCount(c.runs);
    EXPECT_EQ(a->GetStatusText(), c.text) << static_cast<int>(c.status) << " x" << c.runs;
  }
}

TEST_F(ActionBase, InstanceIDIsTheObjectIDFollowedByTheRunCount) {
  auto parent = MakeAction();
  auto child = MakeAction();
  auto grandChild = MakeAction();
  // Builds three levels. The child sits directly under the root, the grandchild one level deeper,
  // which is the difference the parent id checks below depend on.
  child->SetParent(parent);
  grandChild->SetParent(child);
  // The run count is appended as plain digits, so the same action gets another instance id when
  // its run count changes, while its object id stays the same.
  child->SetRunCount(2);
  EXPECT_EQ(child->GetInstanceID(), child->GetObjectID() + u"2");
  EXPECT_EQ(GetPropAsString(child.get(), u"InstanceID"), child->GetObjectID() + u"2");
  // The parent's ids are reported only below the root.
  EXPECT_EQ(child->GetParentInstanceID(), u"");
  EXPECT_EQ(child->GetParentActionID(), u"");
  // The grandchild's parent is not the root, so it reports that parent's ids, including the
  // parent's run count of 2.
  EXPECT_EQ(grandChild->GetParentInstanceID(), child->GetObjectID() + u"2");
  EXPECT_EQ(grandChild->GetParentActionID(), child->GetObjectID());
}

TEST_F(ActionBase, InjectedActionFollowsStatusRunCountAndReset) {
  auto a = MakeAction();
  auto shadow = MakeAction();
  // From here on the status and run count set on the first action are passed on to the injected
  // one as well.
  a->Inject(shadow);
  a->SetActionStatus(TZCActionStatus::bsRunning);
  a->SetRunCount(4);
  EXPECT_EQ(shadow->GetActionStatus(), TZCActionStatus::bsRunning);
  EXPECT_EQ(shadow->GetRunCount(), 4);
  // The reset has to reach the injected action too, or it would keep showing a finished run's
  // state: Running and 4 go back to Ready and 0.
  a->ResetBuildStatus();
  EXPECT_EQ(shadow->GetActionStatus(), TZCActionStatus::bsReady);
  EXPECT_EQ(shadow->GetRunCount(), 0);
}

TEST_F(ActionBase, HiddenFromLogLooksOneLevelUp) {
  auto grandParent = MakeAction();
  auto parent = MakeAction();
  auto child = MakeAction();
  parent->SetParent(grandParent);
  child->SetParent(parent);
  // Only an action's own flag and that of its direct parent count. The flag two levels up hides
  // the parent but leaves the child visible.
  grandParent->SetHideActionFromLog(true);
  EXPECT_FALSE(child->IsHiddenFromLog());
  EXPECT_TRUE(parent->IsHiddenFromLog());
  // Now the flag sits on the direct parent, and the child is hidden although its own flag was
  // never set.
  parent->SetHideActionFromLog(true);
  EXPECT_TRUE(child->IsHiddenFromLog());
}

TEST_F(ActionBase, InspectorListsWordForWord) {
  auto a = MakeAction();
  // The whole list is compared, so order and spelling matter here even though look-ups in it
  // ignore case.
  EXPECT_EQ(Lines([&](TStrings* l) { a->GetHiddenProperties(l); }),
            (std::vector<String>{u"ActionTypeID", u"NodeCollapsed", u"ChildActionCount", u"IsAction",
                                 u"ActionTextColor", u"ImpersonateToken", u"ImpersonateUser", u"ImpersonateUsername",
                                 u"ImpersonatePassword", u"ImpersonateUseNetCredOnly", u"ActionDescription",
                                 u"InstanceID", u"OutputMonitors", u"Password"}));
  auto runList = MakeAction<TTestRunListAction>();
  // The run-list kind puts IgnoreFailure into the list at index 5, right after ActionTextColor at
  // index 4. This fits the getter that answers false for this kind: the inspector has no use for
  // the property.
  const auto hidden = Lines([&](TStrings* l) { runList->GetHiddenProperties(l); });
  // Guards the index below; a shorter list ends the test here.
  ASSERT_GT(hidden.size(), 5u);
  EXPECT_EQ(hidden[5], u"IgnoreFailure");
  // The list spells one name differently from the property; a look-up ignores case.
  TStringList list;
  a->GetHiddenProperties(&list);
  EXPECT_GE(list.IndexOf(u"ImpersonateUserName"), 0);

  // Entries in brackets head a group, the others are a property name with an optional "=caption".
  // The list is passed in with a stray item, and since the expected list starts with
  // "[Behaviour]", the method has to clear what it is given.
  EXPECT_EQ(Lines([&](TStrings* l) { a->GetPropertyAlias(l); }, true),
            (std::vector<String>{u"[Behaviour]",
                                 u"Enabled",
                                 u"IgnoreFailure=Ignore Failure",
                                 u"PauseInterval=Pause Interval",
                                 u"MaxRetryAttempts=Retry Attempts",
                                 u"RetryPauseInterval=Retry Pause Interval",
                                 u"[Run As User]",
                                 u"ImpersonateUser=Enable Run As User",
                                 u"ImpersonateUserName=Username",
                                 u"ImpersonateUseNetCredOnly=Use Network Credentials Only",
                                 u"[Logging]",
                                 u"ActionLogTitle=Action Log Title",
                                 u"ExpandActionLogTitle=Expand Action Log Title",
                                 u"LogToVariable=Log To Variable",
                                 u"LogActionProperties=Log Action Properties",
                                 u"HideActionFromLog=Hide Action From Log",
                                 u"SuppressStatusMessages=Suppress Log Messages",
                                 u"[Identity]",
                                 u"ActionName=Action Name",
                                 u"ActionPackage=Package",
                                 u"[Description]",
                                 u"Description",
                                 u"ActionComment=Comment",
                                 u"[Test Action]"}));

  // Each entry is "Name=text", and the text may hold line breaks of its own. The comparison is by
  // list item, so these breaks do not split an entry.
  EXPECT_EQ(
      Lines([&](TStrings* l) { a->GetPropertyHelp(l); }),
      (std::vector<String>{
          u"Description=Describes the purpose of the action.\r\n\r\nClear this property to revert to an automatic "
          u"description.",
          u"ActionComment=Allows you to add documentation to the action instance\r\n\r\nThis property is visible in "
          u"the Runtime tab of the action property page.",
          u"Enabled=Enables/Disables the Action",
          u"IgnoreFailure=If set, failure of the action will be ignored (the action will always be treated as if it "
          u"succeeded.)",
          u"PauseInterval=Interval (ms) to pause after completing action",
          u"MaxRetryAttempts=The number of retry attempts to make if the action fails",
          u"ActionLogTitle=Sets a different title for the action for logging purposes. This title is only ever used "
          u"in the Log.\r\n\r\nClear this property to revert to the Description.",
          u"ExpandActionLogTitle=Expand variables in the Action Log Title",
          u"LogToVariable=Sets the value of the specified variable to the output of the action",
          u"LogActionProperties=Records the properties of the action to the log before the action runs",
          u"HideActionFromLog=Hide the action from the log unless it executes in error",
          u"RetryPauseInterval=The length of time to wait between retries (in ms)",
          u"SuppressStatusMessages=Prevents logging of the action messages",
          u"ActionPackage=The action is loaded from this action package file.",
          u"ActionName=The action name, as shown in the Action Types list."}));

  // Password, EncryptedPassword and Cookie are not among the properties TZCAction declares, so
  // this list may name properties that a given action does not have.
  EXPECT_EQ(Lines([&](TStrings* l) { a->GetNonSearchProperties(l); }),
            (std::vector<String>{u"ActionName", u"Password", u"EncryptedPassword", u"Cookie"}));
  EXPECT_EQ(Lines([&](TStrings* l) { a->GetReadOnlyProperties(l); }), (std::vector<String>{u"ActionPackage"}));
  EXPECT_EQ(a->GetDefaultPropertyName(), u"Description");
}

TEST_F(ActionBase, CodeCompleteLeavesOutScriptsAndDesignStateProperties) {
  auto a = MakeAction();
  // The look-ups below go through the derived class and must find inherited properties, such as
  // Condition, as well as Note, which TZCAction does not declare.
  TClass cls = ClassInfo<TTestAction>();
  struct Case {
    const char16_t* name;
    bool shown;
  } cases[] = {{u"Condition", false},    {u"NodeCollapsed", false}, {u"ActionTypeID", false},
               {u"Enabled", false},      {u"Description", true},    {u"PauseInterval", true},
               {u"Note", true},          {u"LogToVariable", true}};
  // The property is passed straight on from FindProperty, so each name in the table has to exist
  // on the class.
  for (const Case& c : cases)
    EXPECT_EQ(a->ShowInCodeComplete(cls->FindProperty(c.name)), c.shown) << StringToUTF8(c.name);
}

TEST_F(ActionBase, MessageOperationsOutsideARunDoNothing) {
  auto a = MakeAction();
  Variant value;
  // Without a run, the message operations do what they do outside one: nothing.
  EXPECT_EQ(MessageOf([&] {
              // Called on an action that was never started, so there is no context to send to.
              // MessageOf gives back the text of what was raised, or its fixed "nothing raised"
              // text.
              a->SendMessage(u"text", TStatusTag::Error);
              a->SendProgress(u"text", 50);
              a->SetLogTitle(u"title");
              a->StartMessageGroup(u"group", TMessageGroupType::gtMessages, TStatusTag::Information);
              a->EndMessageGroup();
            }),
            u"<nothing raised>");
  // The message tagged Error above is not counted either; counting errors needs a run.
  EXPECT_EQ(a->GetErrorCount(), 0);
  // A script cannot run here, and the caller learns it from the false result and not from an
  // exception.
  EXPECT_FALSE(a->ExecuteScript(u"Condition", value));
}

TEST_F(ActionBase, ExpansionGoesThroughTheVariablesLayerHook) {
  auto project = MakeProject();
  project->Variables->AddVariable(u"WHO", u"", TVariableType::btString, u"", u"World", false, false, false, u"", u"");
  project->Variables->AddVariable(u"PW", u"", TVariableType::btPassword, u"", u"secret", false, false, false, u"", u"");
  // The default of WHO stays "World" while its current value now refers to PW. That one variable
  // is enough to tell full, masked and default expansion apart.
  project->Variables->GetVariable(u"WHO")->SetAsString(u"%PW%!");
  auto a = MakeAction();
  // The action finds the variables through its root object, so this has to come before any
  // expansion.
  a->SetRootObject(Ref<ISerializable>(project.get()));
  {
    // Without an expander the text comes back as it is; the hooks as the test found them come back after.
    struct TRestore {
      // exchange clears the hook and keeps the old one in a single step. The hooks are shared by
      // the whole process, so leaving them empty would change the results of later tests.
      TNamespaceExpressionExpander Previous = TVariableNamespaceExpansion::Expander.exchange(nullptr);
      TNamespaceMaskedExpander PreviousSafe = TVariableNamespaceExpansion::SafeExpander.exchange(nullptr);
      // Runs at the end of the block, also if something inside raises, so the expansions after the
      // block work with the hooks again.
      ~TRestore() {
        TVariableNamespaceExpansion::Expander.store(Previous);
        TVariableNamespaceExpansion::SafeExpander.store(PreviousSafe);
      }
    } restore;
    EXPECT_EQ(a->ExpandExpression(u"Hello %WHO%", true), u"Hello %WHO%");
    EXPECT_EQ(a->SafeExpandExpression(u"Hello %WHO%", true), u"Hello %WHO%");
  }

  // Expansion goes on into the value found: %WHO% becomes "%PW%!", and that becomes "secret!".
  EXPECT_EQ(a->ExpandExpression(u"Hello %WHO%", true), u"Hello secret!");
  // The masked form replaces only the password's part; the "!" from WHO's own value stays
  // readable.
  EXPECT_EQ(a->SafeExpandExpression(u"Hello %WHO%", true), u"Hello *****!");
  // Uses the variable's default and not its current value, so PW is never reached.
  EXPECT_EQ(a->ExpandExpressionDefaults(u"Hello %WHO%", true), u"Hello World");
  EXPECT_EQ(a->ExpandExpression(u"", true), u"");
  EXPECT_EQ(a->SafeExpandExpression(u"", true), u"");
  // Reading a variable gives its raw text with the reference still in it, and the name is found
  // regardless of case. An unknown name gives an empty text instead of raising.
  EXPECT_EQ(VarToStr(a->GetVariableValue(u"who")), u"%PW%!");
  EXPECT_EQ(VarToStr(a->GetVariableValue(u"nobody")), u"");
  EXPECT_TRUE(a->IsVariableDefined(u"WHO"));
  EXPECT_FALSE(a->IsVariableDefined(u""));

  String result;
  // The last argument says whether the text is required: an empty text fails with true and
  // succeeds with false. An undefined name such as BAD gives false too, without an exception
  // reaching the caller.
  EXPECT_TRUE(a->TryExpandExpression(u"Text", u"%WHO%", result, true));
  EXPECT_EQ(result, u"secret!");
  EXPECT_FALSE(a->TryExpandExpression(u"Text", u"%BAD%", result, false));
  EXPECT_FALSE(a->TryExpandExpression(u"Text", u"", result, true));
  EXPECT_TRUE(a->TryExpandExpression(u"Text", u"", result, false));
  // The error description never raises: a reference that fails is written as its name.
  a->SetDescription(u"Greets %BAD%");
  EXPECT_EQ(a->GetErrorActionDescription(), u"Greets BAD");
}

TEST_F(ActionBase, CanTerminateTellsItsCallbackOnlyOfChanges) {
  auto a = MakeAction();
  std::vector<bool> told;
  // The flag starts as false. Setting true, true, false is therefore two changes, and the callback
  // must stay silent for the repeated true.
  a->SetCanTerminateChanged([&](bool v) { told.push_back(v); });
  a->SetCanTerminate(true);
  a->SetCanTerminate(true);
  a->SetCanTerminate(false);
  EXPECT_EQ(told, (std::vector<bool>{true, false}));
  EXPECT_FALSE(a->GetCanTerminate());
  // There is no pause to skip unless the action is waiting after a run.
  EXPECT_FALSE(a->CanSkipPause());
}

TEST_F(ActionBase, ClassRecordsAnswerForTheirClass) {
  TZCActionClass base = ActionClassOf<TZCAction>();
  TZCActionClass comment = ActionClassOf<TTestCommentAction>();
  // The records are pointers that the checks below follow, so a missing one has to end the test
  // here.
  ASSERT_TRUE(base && comment);
  EXPECT_EQ(base->GetActionName(), u"ZelcorAction");
  EXPECT_EQ(base->ClassName(), u"TZCAction");
  EXPECT_EQ(comment->ClassName(), u"TTestCommentAction");
  EXPECT_TRUE(comment->IsComment());
  EXPECT_FALSE(base->IsComment());
  EXPECT_TRUE(comment->InheritsFrom(base));
  EXPECT_FALSE(base->InheritsFrom(comment));
  // A class counts as inheriting from itself, so this call cannot be used to ask for a strict
  // descendant.
  EXPECT_TRUE(comment->InheritsFrom(comment));
  // Creates through the record alone and yields only the interface. The class name check goes to
  // the object behind it to see that the right class was built.
  Ref<IZCAction> made = comment->Create();
  ASSERT_TRUE(made);
  EXPECT_EQ(ClassNameOf(made->GetObjectImplmentation()), u"TTestCommentAction");
  EXPECT_EQ(made->GetScriptCount(), 1);
  // A base users never pick answers with its parent's name.
  EXPECT_EQ(ActionClassOf<TRootAction>()->GetActionName(), u"ZelcorAction");
  // So do the abstract bases of waiting and process-running actions, which nobody creates by class.
  for (TZCActionClass abstractBase :
       {ActionClassOf<TBaseWaitAction>(), ActionClassOf<TZCMultiExecAction>(), ActionClassOf<TZCExecuteAbstractAction>()}) {
    ASSERT_TRUE(abstractBase);
    EXPECT_EQ(abstractBase->GetActionName(), u"ZelcorAction");
    EXPECT_TRUE(abstractBase->InheritsFrom(base));
  }
  // This base has a record for names and ancestry only; the record itself says that it cannot
  // create an action.
  EXPECT_FALSE(ActionClassOf<TZCExecuteAbstractAction>()->CanCreate());
  EXPECT_TRUE(ActionClassOf<TZCExecuteAbstractAction>()->InheritsFrom(ActionClassOf<TZCMultiExecAction>()));
  const String notice = base->GetCopyRight();
  // rfind with start position 0 can match only at the very beginning, so this is a prefix test and
  // whatever follows in the notice is left open.
  EXPECT_EQ(notice.rfind(u"Copyright (c) ", 0), 0u);
}

TEST_F(ActionBase, EveryRegisteredActionClassHasARecordOfItsOwnAndIsStoredUnderItsId) {
  TClass actionClass = ClassInfo<TZCAction>();
  for (TClass cls : GetRegisteredClassInfos()) {
    // The registry holds other kinds of classes as well; only TZCAction and its descendants need a
    // record.
    if (!cls->InheritsFrom(actionClass)) continue;
    // A plug-in's classes become readable only while a registry holds them. The loader's tests load the test
    // plug-ins and the shipped ones, which stay loaded, so their classes are known from then on.
    if (std::strstr(cls->SourceFile(), "/fixtures/plugins/") || std::strstr(cls->SourceFile(), "/src/PlugIns/"))
      continue;
    SCOPED_TRACE(StringToUTF8(cls->ClassName()));
    // Asks for the class's own record. If one inherited from a parent were accepted, the class
    // name compared below would be the parent's.
    TZCActionClass record = ActionsDetail::OwnActionClass(cls->CppType());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->ClassName(), cls->ClassName());
    // Left unregistered on purpose: the trigger-files iterator always, Set Metrics until a host asks for it.
    const bool unregistered =
        cls->ClassName() == u"TTrigerFilesIteratorAction" || cls->ClassName() == u"TZCSetMetricsAction";
    // Classes without a stored id are passed over, as are the two named above; their record has
    // been checked already by this point.
    if (const auto* as = cls->GetAttribute<SerializeAsAttribute>(); as && !unregistered) {
      // The registry reports ids in lower case, while FindClass is given the id as the attribute
      // spells it. Together the two lines check the mapping in both directions.
      EXPECT_EQ(TSerializationRegistry::FindSerializeName(cls), LowerCase(as->Name()));
      EXPECT_EQ(TSerializationRegistry::FindClass(as->Name()), cls);
    }
  }
}

TEST_F(ActionBase, RegisteringAnActionClassWithoutItsRecordOrStoredIdRaises) {
  // The two classes reach different checks. TStandInProject fails for want of a record; TZCAction
  // has one, as the test of the class records shows, and so gets as far as the missing stored id.
  EXPECT_EQ(MessageOf([] { RegisterActionClass<TStandInProject>(); }),
            u"Action class TStandInProject has no KX_ACTION_CLASS record");
  EXPECT_EQ(MessageOf([] { RegisterActionClass<TZCAction>(); }),
            u"Action class TZCAction has no stored id (SerializeAsAttribute)");
}

}  // namespace
}  // namespace Kestrix::Testing
