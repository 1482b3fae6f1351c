// Conditional execution: If .. Then compares pairs of expanded values and runs its children when the test
// passes, If Prev Action Failed when the action before it failed, and Else when the nearest If-type action
// before it did not (or, inside a Switch, when no Case matched). A test that does not pass does not fail the
// action: it completes skipped and its children are left out.
#pragma once

#include <memory>

#include "Core/Actions/Kestrix.Core.Actions.FlowControlBase.h"
#include "RTL/Classes.h"

namespace Kestrix {

KX_ENUM(TZCIfOperator, Byte, coEqual, coNotEqual, coLessThan, coLessThanOrEqual, coGreaterThan,
        coGreaterThanOrEqual, coRegExpMatch, coNotRegExpMatch, coIsSubstring, coNotSubstring, coIsCSVMember,
        coNotCSVMember, coStartsWith, coNotStartsWith, coEndsWith, coNotEndsWith)
KX_ENUM(TZCIfTermJoiner, Byte, jwAnd, jwOr)
KX_ENUM(TZCIfComparisonType, Byte, ctString, ctInteger, ctFloat, ctBoolean, ctDateTime)

namespace IfThen {

// The operator's text as stored and shown.
String OperatorText(TZCIfOperator op);
// A stored operator line: the operator whose text equals it (both trimmed, case counting), the older
// "matches RegExp" texts, else coEqual.
TZCIfOperator OperatorFromText(const String& text);
// The comparison kind's name in the log.
String ComparisonName(TZCIfComparisonType kind);
// True for "=" to ">=", the operators that compare by kind.
bool IsComparison(TZCIfOperator op);
// One term on expanded values (without the date-time case). Raises "Could not evaluate expression ..." for a
// pattern that does not compile or exceeds the matcher's limits.
bool EvaluateTerm(const String& left, const String& right, TZCIfOperator op, TZCIfComparisonType& kind);
// A value as the log shows it: over 33 UTF-16 units it is cut to 30 and "..." follows.
String ShortValue(const String& value);
// The variable name when text is exactly one reference, "%name%" or "$(name)"; empty otherwise.
String SingleVariableReference(const String& text);

}  // namespace IfThen

class TZCIfThenAction : public TZCAction, public virtual IDecisionAction {
  KX_REFLECT(TZCIfThenAction)

 public:
  TZCIfThenAction();
  ~TZCIfThenAction() override;

  bool Execute() override;
  bool TestResult() override { return FTestResult; }
  TZCActionType GetActionType() override { return TZCActionType::atIfThenAction; }
  Integer GetHelpTopicID() override { return 2900; }
  String GetQuickHelpFilename() override { return u"IfThenAction.html"; }
  String GetFormattedDescription() override;
  void GetHiddenProperties(TStrings* list) override;
  void GetNextActionSource(TZCNextActionSourceState state, TZCNextAction& next) override;
  bool Validate(const Ref<IZCActionValidationError>&) override { return true; }

  // The term lists.
  Integer GetTermCount();
  void DeleteTerm(Integer index);
  TZCIfOperator GetOperators(Integer index);
  void SetOperators(Integer index, TZCIfOperator op);
  String GetOperatorString(TZCIfOperator op) { return IfThen::OperatorText(op); }
  TZCIfOperator GetOperatorFromString(const String& text) { return IfThen::OperatorFromText(text); }
  TZCIfOperator GetIfOperator() { return GetOperators(0); }
  void SetIfOperator(TZCIfOperator op) { SetOperators(0, op); }
  String GetValue1();
  void SetValue1(const String& value);
  String GetValue2();
  void SetValue2(const String& value);
  String GetOperatorsStorageString() { return FOperators->Text(); }
  void SetOperatorsStorageString(const String& value) { FOperators->SetText(value); }
  String GetLHSStorageString() { return FLHS->Text(); }
  void SetLHSStorageString(const String& value) { FLHS->SetText(value); }
  String GetRHSStorageString() { return FRHS->Text(); }
  void SetRHSStorageString(const String& value) { FRHS->SetText(value); }
  TStrings* GetLHSValues() { return FLHS.get(); }
  TStrings* GetRHSValues() { return FRHS.get(); }
  TZCIfTermJoiner GetTermJoiner() { return FTermJoiner; }
  void SetTermJoiner(TZCIfTermJoiner value) { FTermJoiner = value; }
  // Two single date-time variable references compare as date-times; false when the texts are not that.
  bool TryVariableComparison(const String& left, const String& right, bool& outcome, TZCIfComparisonType& kind,
                             TZCIfOperator op);

 private:
  static void SetLine(TStringList& list, const String& value);
  std::unique_ptr<TStringList> FOperators;
  std::unique_ptr<TStringList> FLHS;
  std::unique_ptr<TStringList> FRHS;
  TZCIfTermJoiner FTermJoiner = TZCIfTermJoiner::jwOr;
  bool FShortCircuitEvaluation = true;
  bool FResultInLogTitle = true;
  bool FTestResult = false;
};

// Runs its children when the nearest enabled If-type sibling before it did not, or, as the last child of a
// Switch, when no Case matched.
class TZCElseAction : public TZCFlowControlAction {
  KX_REFLECT(TZCElseAction)

 public:
  bool Execute() override;
  TZCActionType GetActionType() override { return TZCActionType::atElseAction; }
  Integer GetHelpTopicID() override { return 3010; }
  String GetQuickHelpFilename() override { return u"ElseAction.html"; }
  void GetNextActionSource(TZCNextActionSourceState state, TZCNextAction& next) override;

 private:
  bool FDecision = false;
};

// Runs its children when the action before it (comments and disabled actions passed over) failed, whether or
// not the failure was ignored.
class TZCIfPrevFailedAction : public TZCFlowControlAction, public virtual IDecisionAction {
  KX_REFLECT(TZCIfPrevFailedAction)

 public:
  bool Execute() override;
  bool TestResult() override { return FDecision; }
  TZCActionType GetActionType() override { return TZCActionType::atIfThenAction; }
  Integer GetHelpTopicID() override { return 3050; }
  String GetQuickHelpFilename() override { return u"PrevActionFailed.html"; }
  using TZCAction::GetNextAction;
  Ref<IZCAction> GetNextAction(const Ref<IZCActionContext>& context, const Ref<IZCAction>& action) override;

 private:
  bool FDecision = false;
};

// Registers If .. Then, Else and If Prev Action Failed under "Flow Control", in that order.
void RegisterIfThenActions();

}  // namespace Kestrix
