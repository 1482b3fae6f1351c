// If COM Class Registered: whether an object of a class (by class id or ProgID) can be made; its children run
// only when the test passes.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.Base.h"

namespace ZCFile {

using namespace Kestrix;

class TZCIfCOMClassRegistered : public TZCAction, public virtual IDecisionAction {
  KX_REFLECT(TZCIfCOMClassRegistered)

 public:
  bool Execute() override;
  bool TestResult() override { return FTestResult; }
  TZCActionType GetActionType() override { return TZCActionType::atIfThenAction; }
  void GetNextActionSource(TZCNextActionSourceState state, TZCNextAction& next) override;
  String GetQuickHelpFilename() override { return u"Plugins\\IfCOMReg.html"; }
  Integer GetHelpTopicID() override { return 5080; }

 private:
  String FCLSID;
  String FProgID;
  bool FUseProgID = true;
  bool FInvert = false;
  bool FFailIfNotRegistered = false;
  bool FRegistered = false;
  bool FTestResult = true;
};

}  // namespace ZCFile
