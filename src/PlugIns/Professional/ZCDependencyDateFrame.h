// The last run of a File Dependency action, kept in its project's information store, and the "Date to
// compare" page as far as it does more than copy values: the last-run value it shows, resets and writes back,
// and the label behind the tolerance.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.Interfaces.h"
#include "Core/Kestrix.Core.Interfaces.h"

namespace ZCProfessional {

using namespace Kestrix;

// The last run an action reads when none is stored: 1 January 2005.
constexpr TDateTime DateEpoch = 38353.0;

// The stored "LastRun" value of the action; DateEpoch when there is none, it is no number, or no project.
TDateTime GetDependencyLastRun(const Ref<IZCProject>& project, const String& actionID);
// Stores the value only when it differs from the stored one.
void SetDependencyLastRun(const Ref<IZCProject>& project, const String& actionID, TDateTime value);

class TDependencyDateFrameModel {
 public:
  TDateTime LastRun = DateEpoch;
  Integer ToleranceLength = 1;

  void ReadAction(const Ref<IZCAction>& action);
  // Reset and Set reach the information store only here, and only as a change.
  void WriteAction(const Ref<IZCAction>& action) const;
  void Reset() { LastRun = DateEpoch; }
  void SetNow();
  String ToleranceLabel() const;
  String LastExecuteLabel() const;
};

}  // namespace ZCProfessional
