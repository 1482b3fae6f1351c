// Check CD Ready: up to eight steps against one recorder (eject, load, pause, wait for usable media) to
// prepare a drive before a burn or stop a run when no disc is ready.
#pragma once

#include <vector>

#include "ZCCDBurnerBaseAction.h"

namespace ZCCDBurner {

KX_ENUM(TCheckDiscActionType, Byte, cdatNothing, cdatEject, cdatLoad, cdatWait5sec, cdatWait10sec, cdatWait30sec,
        cdatWait60sec, cdatCheckDiscReady_Fail, cdatCheckDiscReady_NoFail)

// The step lists of the page: one text per step kind in order, and the step kind of a list index.
std::vector<String> CheckDiscStepTexts();
TCheckDiscActionType CheckDiscStepOfIndex(Integer index);

class TZCCDCheckReadyAction : public TZCCDBurnerBaseAction {
  KX_REFLECT(TZCCDCheckReadyAction)

 public:
  static constexpr Integer cStepCount = 8;
  enum TStepResult : Integer { srFail = 0, srContinue = 1, srStop = 2 };

  bool DoAction() override;
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  String GetFormattedDescription() override;
  void GetPropertyAlias(TStrings* list) override;
  void GetPropertyHelp(TStrings* list) override;
  void GetReadOnlyProperties(TStrings* list) override;
  String GetQuickHelpFilename() override { return u"Plugins\\CheckCDReady.html"; }
  Integer GetHelpTopicID() override { return 2160; }

  Integer DoAnAction(TCheckDiscActionType step);
  bool EjectDisc();
  bool LoadDisc();
  bool CheckIfReady(Cardinal timeout);
  // Step 1 to 8.
  TCheckDiscActionType& Step(Integer number);

 private:
  // A pause the run's terminate ends; false when it did.
  bool Pause(Cardinal ms);

  TCheckDiscActionType FAction1{}, FAction2{}, FAction3{}, FAction4{}, FAction5{}, FAction6{}, FAction7{},
      FAction8{};
};

}  // namespace ZCCDBurner
