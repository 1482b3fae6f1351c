// The owner of the two outermost namespaces of every variable chain: "Application" (scope vtSystem) and
// "Environment" (scope vtEnvironment). Runs and the options expansion work on clones of them.
#pragma once

#include "Core/Variables/Kestrix.Core.Variables.Interfaces.h"

namespace Kestrix {

struct IGlobalVariableNameSpaceManager : virtual IInterface {
  KX_INTERFACE(IGlobalVariableNameSpaceManager, "{D04B0114-EA3B-4A78-89BC-1CF9028747B7}")
  // The manager's own namespaces, not copies.
  virtual Ref<IVariableNameSpace> GetSystemVariableNamespace() = 0;
  virtual Ref<IVariableNameSpace> GetEnvironmentVariableNamespace() = 0;
  virtual void ReloadEnvironmentVariables(const Ref<IVariableNameSpace>& variableNameSpace) = 0;
  virtual void ReloadSystemVariables(const Ref<IVariableNameSpace>& variableNameSpace) = 0;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
};

struct TCoreGlobalVariableNamespaceManager {
  TCoreGlobalVariableNamespaceManager() = delete;
  // The process's manager from the service registry (the registry's error when none is registered).
  static Ref<IGlobalVariableNameSpaceManager> Service();
};

}  // namespace Kestrix
