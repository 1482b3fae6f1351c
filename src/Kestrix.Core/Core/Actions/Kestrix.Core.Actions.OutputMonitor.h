// Output monitors: rules attached to an action that watch the text it reports while it runs. This unit holds
// their stored form; matching and the verdict after the run come with the action runner.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.Interfaces.h"
#include "Core/Serialization/Kestrix.Core.Serialization.h"

namespace Kestrix {

class TZCActionOutputMonitor : public TSerializableObject, public virtual IZCActionOutputMonitor {
  KX_REFLECT(TZCActionOutputMonitor)

 public:
  bool GetResult(bool actionResult, const Ref<IInterface>& action) override;
  void MonitorOutput(const Ref<IInterface>& action, const TMonitorExpandFunc& expand, String& message,
                     Cardinal& status, bool& suppress) override;
  // Clears what one run found; a failed termination is remembered for later runs.
  void Reset() override;
  TMonitorBehaviour GetBehaviour() override { return FBehaviour; }
  TMonitorMatchMode GetMatchMode() override { return FMatchMode; }
  void SetBehaviour(TMonitorBehaviour value) override { FBehaviour = value; }
  void SetMatchMode(TMonitorMatchMode value) override { FMatchMode = value; }
  String GetMatchString() override { return FMatchString; }
  void SetMatchString(const String& value) override { FMatchString = value; }
  bool GetCaseSensitive() override { return FCaseSensitive; }
  void SetCaseSensitive(bool value) override { FCaseSensitive = value; }
  String GetVariableName() override { return FVariableName; }
  void SetVariableName(const String& value) override { FVariableName = value; }
  bool GetWholeWords() override { return FWholeWords; }
  void SetWholeWords(bool value) override { FWholeWords = value; }

 private:
  TMonitorMatchMode FMatchMode = TMonitorMatchMode::mmString;
  TMonitorBehaviour FBehaviour = TMonitorBehaviour::mbFailIfFound;
  String FMatchString;
  bool FCaseSensitive = false;
  bool FWholeWords = false;
  TVariableName FVariableName;
  // Run state.
  Integer FMatchCount = 0;
  String FMatchedOutput;
  String FExpandedMatchString;
  String FActualMatchString;
  String FError;
  bool FTerminateFailed = false;
};

}  // namespace Kestrix
