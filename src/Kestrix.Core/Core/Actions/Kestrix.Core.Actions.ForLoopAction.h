// The For Loop counts a loop value from a start value to an end value (inclusive, either direction) in steps.
// The value is read back from the loop variable each time, so actions inside the loop can move it.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.BaseIterator.h"

namespace Kestrix {

class KX_API TZCForLoop : public TZCBaseIterator {
  KX_REFLECT(TZCForLoop)

 public:
  TZCForLoop();

  bool BeforeFirstIteration() override;
  void AfterEachIteration() override;
  bool NoMoreIterations() override;
  void GetCurrentValue(Variant& value) override;
  String GetFormattedDescription() override;
  void GetPropertyAlias(TStrings* list) override;
  void GetPropertyHelp(TStrings* list) override;
  Integer GetHelpTopicID() override { return 5020; }
  String GetQuickHelpFilename() override { return u"ForLoop.html"; }

 private:
  Int64 ReadBound(bool useVariable, const String& variable, Integer value);
  void CacheBounds();
  // Loop values are 64-bit: a 32-bit value plus the step would wrap at the top of the range and never end.
  Int64 ReadLoopValue();
  void WriteLoopValue(Int64 value);

  Integer FFromValue = 0;
  Integer FToValue = 0;
  Integer FStepValue = 1;
  bool FUseFromVariable = false;
  bool FUseToVariable = false;
  bool FUseStepVariable = false;
  TVariableName FFromVariable;
  TVariableName FToVariable;
  TVariableName FStepVariable;
  bool FSubtractOneFromVar = false;
  bool FLoopValueInLogTitle = true;
  Int64 FEnd = 0;
  Int64 FStart = 0;
  Int64 FStep = 0;
  Int64 FShadow = 0;
};

void RegisterForLoopAction();

}  // namespace Kestrix
