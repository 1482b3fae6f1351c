// The owner of the two outermost namespaces of every variable chain: "Application" (scope vtSystem) and
// "Environment" (scope vtEnvironment). Runs and the options expansion work on clones of them.
#pragma once

#include "RTL/WeakReference.h"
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

// Made once per process (the registry's singleton): the Environment namespace is the process environment as it
// was then, the Application namespace holds the built-in variables.
class TGlobalVariablesNamespaceManager : public TWeakReferencedObject, public virtual IGlobalVariableNameSpaceManager {
 public:
  TGlobalVariablesNamespaceManager();
  ~TGlobalVariablesNamespaceManager() override;

  Ref<IVariableNameSpace> GetSystemVariableNamespace() override { return FSystemVariables; }
  Ref<IVariableNameSpace> GetEnvironmentVariableNamespace() override { return FEnvironmentVariables; }
  // Empties variableNameSpace, rebuilds the Environment namespace from the start values (which writes them
  // back into the process environment) and fills variableNameSpace with clones of its variables.
  void ReloadEnvironmentVariables(const Ref<IVariableNameSpace>& variableNameSpace) override;
  // Empties variableNameSpace and fills it with clones of the Application namespace's variables.
  void ReloadSystemVariables(const Ref<IVariableNameSpace>& variableNameSpace) override;
  // The manager's own monitor, for callers that read its namespaces while another thread may reload them.
  void Lock() override;
  void Unlock() override;

  // The "name=value" entries of the process environment when the manager was made.
  const TStringDynArray& EnvironmentStartValues() const { return FEnvironmentStartValues; }

 private:
  void FillEnvironment();
  void AddBuiltIns();

  Ref<IVariableNameSpace> FSystemVariables;
  Ref<IVariableNameSpace> FEnvironmentVariables;
  TStringDynArray FEnvironmentStartValues;
};

// The built-ins the engine maintains, which editors and actions must not let a user set (names ignore case).
KX_API bool IsProtectedVariable(const String& name);
// The namespace names a reference may be qualified with; no variable or user namespace may take one.
bool IsReservedWord(const String& name);

}  // namespace Kestrix
