/*
 * Reads and writes the time of an action's last run as text in its project's information store,
 * and offers a small page model on top. The model loads the value in ReadAction, changes only its
 * own copy in SetNow, and stores it in WriteAction. Reads and writes must use the same original
 * action ID to meet the same entry.
 */
#include "ZCDependencyDateFrame.h"

#include <cmath>

#include "Core/Serialization/Kestrix.Core.Serialization.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "RTL/DateUtils.h"

namespace ZCProfessional {

TDateTime GetDependencyLastRun(const Ref<IZCProject>& project, const String& actionID) {
  if (!project) return DateEpoch;
  const String text = project->ProjectInfoActionRetrieveValue(actionID, u"LastRun");
  double value = 0;
  // Text such as "INF" or "NAN" might parse as a number but is useless as a date, so only finite
  // values are accepted.
  return TryStrToFloat(text, value) && std::isfinite(value) ? value : DateEpoch;
}

void SetDependencyLastRun(const Ref<IZCProject>& project, const String& actionID, TDateTime value) {
  // Setting DateEpoch while nothing is stored also counts as no change, so no entry is created for
  // it.
  if (!project || value == GetDependencyLastRun(project, actionID)) return;
  const String text = FloatToStr(value);
  // A second check on the text: two numbers may differ slightly and still be written alike, and
  // then there is nothing to store.
  if (text == project->ProjectInfoActionRetrieveValue(actionID, u"LastRun")) return;
  project->ProjectInfoActionPersistValue(actionID, u"LastRun", text);
}

void TDependencyDateFrameModel::ReadAction(const Ref<IZCAction>& action) {
  LastRun = GetDependencyLastRun(action->GetProject(), action->GetOriginalActionID());
  TObject* impl = Supports<ISerializable>(action)->GetImplementation();
  // Text that is no integer gives 1.
  ToleranceLength = StrToIntDef(GetPropAsString(impl, u"ToleranceLength"), 1);
}

void TDependencyDateFrameModel::WriteAction(const Ref<IZCAction>& action) const {
  SetDependencyLastRun(action->GetProject(), action->GetOriginalActionID(), LastRun);
}

void TDependencyDateFrameModel::SetNow() { LastRun = Now(); }

String TDependencyDateFrameModel::ToleranceLabel() const {
  return ToleranceLength == 1 ? u"minute after the specified date" : u"minutes after the specified date";
}

String TDependencyDateFrameModel::LastExecuteLabel() const { return u"(Currently " + DateTimeToStr(LastRun) + u")"; }

}  // namespace ZCProfessional
