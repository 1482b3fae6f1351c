#include "Core/Actions/Kestrix.Core.Actions.OutputMonitor.h"

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Startup.h"
#include "RTL/Reflection.h"

namespace Kestrix {

bool TZCActionOutputMonitor::GetResult(bool, const Ref<IInterface>&) {
  RaiseNotBuiltYet(u"IZCActionOutputMonitor.GetResult");
}

void TZCActionOutputMonitor::MonitorOutput(const Ref<IInterface>&, const TMonitorExpandFunc&, String&, Cardinal&,
                                           bool&) {
  RaiseNotBuiltYet(u"IZCActionOutputMonitor.MonitorOutput");
}

void TZCActionOutputMonitor::Reset() {
  FMatchCount = 0;
  FMatchedOutput.clear();
  FError.clear();
  FExpandedMatchString.clear();
  FActualMatchString.clear();
}

KX_REGISTER_CLASS(TZCActionOutputMonitor, TSerializableObject) {
  c.Attribute<SerializeAsAttribute>(u"action.outputmonitor");
  c.Property(u"MatchMode", &T::GetMatchMode, &T::SetMatchMode);
  c.Property(u"Behaviour", &T::GetBehaviour, &T::SetBehaviour);
  c.Property(u"MatchString", &T::GetMatchString, &T::SetMatchString);
  c.Property(u"CaseSensitive", &T::GetCaseSensitive, &T::SetCaseSensitive);
  c.Property(u"WholeWords", &T::GetWholeWords, &T::SetWholeWords);
  c.Property(u"VariableName", &T::FVariableName);
}

namespace {
// Hosts make monitors through the service registry, a new one each time.
void RegisterTypes() {
  TSerializationRegistry::RegisterClass<TZCActionOutputMonitor>();
  TCoreIoCRegister::RegisterType<IZCActionOutputMonitor, TZCActionOutputMonitor>(false);
}
}  // namespace
KX_STARTUP_STEP(TStartupStep::OutputMonitor, RegisterTypes);

}  // namespace Kestrix
