// Output monitors: rules attached to an action that watch the text it reports while it runs, re-tag or hide
// lines, terminate the action, decide its result or write what they found into a variable. A monitor takes no
// lock: the action feeds it one message at a time.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.Interfaces.h"
#include "Core/Serialization/Kestrix.Core.Serialization.h"

namespace Kestrix {

struct IRegularExpression;

class TZCActionOutputMonitor : public TSerializableObject, public virtual IZCActionOutputMonitor {
  KX_REFLECT(TZCActionOutputMonitor)

 public:
  TZCActionOutputMonitor();
  ~TZCActionOutputMonitor() override;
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
  // Builds the expression when the expanded match string changed (or none exists yet).
  void Prepare(const String& expanded);
  void LineRule(const Ref<IZCAction>& action, const String& line, bool& suppress, Cardinal& status);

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
  Ref<IRegularExpression> FRegExpr;
  bool FTerminateFailed = false;
};

}  // namespace Kestrix
