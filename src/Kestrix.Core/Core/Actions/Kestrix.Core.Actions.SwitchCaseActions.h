// Switch and Case: the Switch expands one value, its Case children compare theirs with it, and the first that
// matches runs its children before the walk leaves the Switch. An Else as the last child runs when none did.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.FlowControlBase.h"

namespace Kestrix {

class TZCSwitchAction : public TZCFlowControlAction, public virtual IZCSwitchAction {
  KX_REFLECT(TZCSwitchAction)

 public:
  bool Execute() override;
  TZCActionType GetActionType() override { return TZCActionType::atSwitchAction; }
  // A wrong value is an ordinary failure, which an enclosing Try can catch.
  bool GetIsErrorFatal() override { return false; }
  Integer GetHelpTopicID() override { return 3020; }
  String GetQuickHelpFilename() override { return u"SwitchCase.html"; }
  String GetFormattedDescription() override;
  void GetPropertyAlias(TStrings* list) override;
  void GetPropertyHelp(TStrings* list) override;

  // IZCSwitchAction: a Case's value against the expanded switch value; a match marks the case found.
  bool TestValue(const String& value, bool useRegularExpression) override;
  bool CaseFound() override { return FCaseFound; }

 private:
  String FSwitchValue;
  bool FAllowBlankValue = false;
  String FExpandedValue;
  bool FCaseFound = false;
};

class TZCCaseAction : public TZCFlowControlAction {
  KX_REFLECT(TZCCaseAction)

 public:
  TZCCaseAction();
  bool Execute() override;
  TZCActionType GetActionType() override { return TZCActionType::atCaseAction; }
  Integer GetHelpTopicID() override { return 3030; }
  String GetQuickHelpFilename() override { return u"SwitchCase.html"; }
  String GetFormattedDescription() override;
  void GetPropertyAlias(TStrings* list) override;
  void GetPropertyHelp(TStrings* list) override;
  // After the children of a matched Case the walk leaves the Switch.
  void GetNextActionSource(TZCNextActionSourceState state, TZCNextAction& next) override;

 private:
  String FCaseValue;
  bool FUseRegex = false;
  bool FMatched = false;
};

namespace SwitchCaseActions {
// Registers Switch and Case under "Flow Control", in that order.
void RegisterAction();
}  // namespace SwitchCaseActions

}  // namespace Kestrix
