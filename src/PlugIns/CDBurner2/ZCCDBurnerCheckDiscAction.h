// Check CD Ready: up to eight steps against one recorder (eject, load, pause, wait for usable media) to
// prepare a drive before a burn or stop a run when no disc is ready.
#pragma once

#include "ZCCDBurnerBaseAction.h"
#include "ZCCDBurnerUtils.h"

namespace ZCCDBurner {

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
