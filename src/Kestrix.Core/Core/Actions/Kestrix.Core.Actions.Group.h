// The Action Group: it only holds child actions and gives them a scope of local variables, the namespace
// "Local", whose parent is the namespace of the group's parent action. The variables are stored as children
// of the group, before its child actions.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.Base.h"

namespace Kestrix {

class TGroupAction : public TZCAction, public virtual IOwnsVariableNamespace, public virtual IActionSearchInternals {
  KX_REFLECT(TGroupAction)

 public:
  TGroupAction();
  ~TGroupAction() override;

  void GetChildren(const TSerializeChildProc& proc) override;
  // A variable handed over by a reader joins the local namespace.
  void AddChildObject(const Ref<ISerializable>& child) override;
  Ref<IVariableNameSpace> GetVariableNameSpace() override;
  bool ActionHasVariables() override;
  std::unique_ptr<TStringList> GetDefinedVariables() override;
  void SetParent(const Ref<IZCAction>& value) override;
  void HandleParentChanged() override;
  void UpdateNamespaceParent() override;
  void EndAction(bool result) override;
  void ResetLocalVariables() override;
  // Re-evaluates the group's own variables from their defaults.
  void ResetLocalVariablesEx(bool raiseExceptions) override;
  void DoInternalSearch(const std::function<bool(const String& text)>& matches,
                        const std::function<void(const String& propertyPath, const String& value)>& found) override;
  void DoInternalReplace(const String& propertyPath, const String& oldText, const String& newText,
                         bool ignoreCase) override;
  String GetQuickHelpFilename() override;
  Integer GetHelpTopicID() override;
  // The result the group's last run ended with.
  bool GetLastEndResult() const { return FLastEndResult; }

 protected:
  bool Execute() override;

 private:
  Ref<IVariableNameSpace> FLocal;
  bool FLastEndResult = false;
};

namespace GroupAction {
void RegisterActions();
}  // namespace GroupAction

}  // namespace Kestrix
