/*
 * Lets a project choose one branch by value. The switch expands its value once in Execute and
 * keeps the text; a case then expands its own value and passes it to the parent through
 * IZCSwitchAction to be compared. The outcome is held on both sides: the switch remembers that
 * some case was found, and the case remembers that it was the one, which later steers the walk.
 * The switch has to execute before its children, because they compare against the text it stored.
 */
#include "Core/Actions/Kestrix.Core.Actions.SwitchCaseActions.h"

#include "Core/Actions/Kestrix.Core.Actions.RunSupport.h"
#include "Core/Actions/Kestrix.Core.Actions.Service.h"
#include "Libraries/RegularExpression/Kestrix.RegularExpression.h"
#include "RTL/Classes.h"
#include "RTL/Reflection.h"

namespace Kestrix {

// ---- Switch -------------------------------------------------------------------------------------------------

bool TZCSwitchAction::Execute() {
  // Results of an earlier pass are dropped first. If the flag stayed set when the switch runs
  // again, for example inside a loop, no Case would compare.
  FCaseFound = false;
  FExpandedValue.clear();
  if (!TryExpandExpression(u"SwitchValue", FSwitchValue, FExpandedValue, !FAllowBlankValue)) return false;
  SendMessage(u"Switch value: " + FExpandedValue, TStatusTag::Information);
  // The children are checked before any of them runs. Comments are allowed, and the test looks at
  // the kind alone, not at whether the child is enabled.
  for (Integer i = 0; i < GetChildActionCount(); ++i) {
    const TZCActionType kind = GetChildAction(i)->GetActionType();
    if (kind != TZCActionType::atCommentAction && kind != TZCActionType::atCaseAction &&
        kind != TZCActionType::atElseAction) {
      SendMessage(u"Only Case or Else Actions may be child actions of the Switch Action", TStatusTag::Error);
      return false;
    }
  }
  return true;
}

// With the switch value "Win64", a plain case "win64" matches because CompareText ignores case,
// while a plain "win" does not. With useRegularExpression, "win" matches, as it is found inside
// the text.
bool TZCSwitchAction::TestValue(const String& value, bool useRegularExpression) {
  // The pattern is searched for, not anchored; the matcher's limits apply as to every pattern from a project.
  const bool matched = useRegularExpression
                           ? RegEx::IsMatch(FExpandedValue, value, {RegExOption::IgnoreCase, RegExOption::MultiLine})
                           : CompareText(FExpandedValue, value) == 0;
  if (matched) FCaseFound = true;
  return matched;
}

String TZCSwitchAction::GetFormattedDescription() { return u"Switch [" + FSwitchValue + u"]"; }

void TZCSwitchAction::GetPropertyAlias(TStrings* list) {
  TZCFlowControlAction::GetPropertyAlias(list);
  list->Add(u"SwitchValue=Switch Value");
}

void TZCSwitchAction::GetPropertyHelp(TStrings* list) {
  TZCFlowControlAction::GetPropertyHelp(list);
  list->Add(u"SwitchValue=The value that will be tested against each case");
}

// ---- Case ---------------------------------------------------------------------------------------------------

TZCCaseAction::TZCCaseAction() { SetExpandActionLogTitle(false); }

bool TZCCaseAction::Execute() {
  // GetNextActionSource reads this flag after the children have run, so a match from an earlier
  // pass must not survive.
  FMatched = false;
  try {
    const String value = ExpandExpression(FCaseValue, true);
    // The case works through the parent's interface and not its class. Without such a parent, the
    // exception is turned into an Error message below and the action fails.
    Ref<IZCSwitchAction> switchAction = Supports<IZCSwitchAction>(GetParent());
    if (!switchAction) throw Exception(u"Parent Action not Switch Action!");
    // Once a Case has matched, the later ones do not compare.
    if (!switchAction->CaseFound()) FMatched = switchAction->TestValue(value, FUseRegex);
    // A mismatch is a normal outcome: the action is marked as skipped but still returns true.
    if (FMatched) {
      SendMessage(u"Case [" + value + u"] matches", TStatusTag::Success);
    } else {
      SendMessage(u"Case [" + value + u"] doesn't match", TStatusTag::Information);
      SetActionStatus(TZCActionStatus::bsCompletedSkipped);
    }
  } catch (const std::exception& e) {
    SendMessage(u"Error : " + ActionExceptionText(e), TStatusTag::Error);
    return false;
  }
  return true;
}

// In other states, or without a match, next keeps the value the caller gave it.
void TZCCaseAction::GetNextActionSource(TZCNextActionSourceState state, TZCNextAction& next) {
  if (state == TZCNextActionSourceState::nsAfterChildren && FMatched) next = TZCNextAction::naParentNextSibling;
}

String TZCCaseAction::GetFormattedDescription() { return u"Case [" + FCaseValue + u"]"; }

void TZCCaseAction::GetPropertyAlias(TStrings* list) {
  TZCFlowControlAction::GetPropertyAlias(list);
  list->Add(u"CaseValue=Case Value");
}

void TZCCaseAction::GetPropertyHelp(TStrings* list) {
  TZCFlowControlAction::GetPropertyHelp(list);
  list->Add(u"CaseValue=The value that will be compared with the switch value");
}

// ---- Classes ------------------------------------------------------------------------------------------------

KX_REGISTER_CLASS(TZCSwitchAction, TZCFlowControlAction) {
  // The expanded value and the found flag are not published, since Execute rebuilds them.
  c.Attribute<SerializeAsAttribute>(u"action.switch");
  c.Property(u"SwitchValue", &T::FSwitchValue);
  c.Property(u"AllowBlankValue", &T::FAllowBlankValue);
}
KX_ACTION_CLASS(TZCSwitchAction, {.ActionName = u"Switch"});

KX_REGISTER_CLASS(TZCCaseAction, TZCFlowControlAction) {
  c.Attribute<SerializeAsAttribute>(u"action.case");
  c.Property(u"CaseValue", &T::FCaseValue);
  c.Property(u"UseRegex", &T::FUseRegex);
}
KX_ACTION_CLASS(TZCCaseAction, {.ActionName = u"Case"});

namespace SwitchCaseActions {
void RegisterAction() {
  Ref<ICoreActionService> service = ActionService();
  service->RegisterAction(u"Flow Control", ActionClassOf<TZCSwitchAction>(), u"SWITCHACTION");
  service->RegisterAction(u"Flow Control", ActionClassOf<TZCCaseAction>(), u"CASEACTION");
}
}  // namespace SwitchCaseActions

}  // namespace Kestrix
