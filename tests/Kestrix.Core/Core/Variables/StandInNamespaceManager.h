// A stand-in for the global namespace manager: fresh, empty "Application" and "Environment" namespaces,
// installed by a test with TCoreIoC::TScopedOverride.
#pragma once

#include "Core/Kestrix.Core.IoC.h"
#include "Core/Variables/Kestrix.Core.Variables.GlobalNamespaceManager.h"

namespace Kestrix::Testing {

// The constructor builds both namespaces and the manager holds them, so repeated getter calls
// return the same two objects and a variable added through one call is seen by the next.
class TStandInManager : public TInterfacedObject, public virtual IGlobalVariableNameSpaceManager {
 public:
  TStandInManager() {
    FEnvironment = MakeNamespace(u"Environment", TVariableScope::vtEnvironment);
    FApplication = MakeNamespace(u"Application", TVariableScope::vtSystem);
  }
  Ref<IVariableNameSpace> GetSystemVariableNamespace() override { return FApplication; }
  Ref<IVariableNameSpace> GetEnvironmentVariableNamespace() override { return FEnvironment; }
  // Reloading leaves the namespace as the test filled it, so nothing from the real process
  // environment gets in. Lock and Unlock give no exclusion between threads.
  void ReloadEnvironmentVariables(const Ref<IVariableNameSpace>&) override {}
  void ReloadSystemVariables(const Ref<IVariableNameSpace>&) override {}
  void Lock() override {}
  void Unlock() override {}

 private:
  static Ref<IVariableNameSpace> MakeNamespace(const String& name, TVariableScope scope) {
    // Resolved through the container, so IVariableNameSpace must be registered before a manager is
    // constructed.
    Ref<IVariableNameSpace> ns = TCoreIoC::Resolve<IVariableNameSpace>();
    ns->SetName(name);
    ns->SetNameSpaceScope(scope);
    return ns;
  }
  Ref<IVariableNameSpace> FEnvironment, FApplication;
};

}  // namespace Kestrix::Testing
