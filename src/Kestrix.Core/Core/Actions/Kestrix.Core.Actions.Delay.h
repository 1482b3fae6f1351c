// The Delay: waits a number of milliseconds on the action's run event, so a stop or terminate request wakes it
// at once; a stop is turned into a terminate.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.Base.h"

namespace Kestrix {

class KX_API TZCDelayAction : public TZCAction {
  KX_REFLECT(TZCDelayAction)

 public:
  TZCDelayAction();
  void StopSignalled() override;
  String GetFormattedDescription() override;
  void GetPropertyHelp(TStrings* list) override;
  String GetQuickHelpFilename() override;
  Integer GetHelpTopicID() override;

 protected:
  bool Execute() override;

 private:
  Cardinal FDelay = 1000;  // milliseconds
};

namespace DelayAction {
void RegisterActions();
}  // namespace DelayAction

}  // namespace Kestrix
