// The Run Action List action calls another list of the same project with values for its parameters, through a
// dependency runner on the caller's stepper and thread, one call level deeper.
#pragma once

#include <memory>
#include <mutex>

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "RTL/Classes.h"

namespace Kestrix {

struct ITargetDependencyRunner;
struct ITargetParamValueList;
struct ITarget;

class TRunActionListAction : public TZCAction,
                             public virtual IZCRunActionListAction,
                             public virtual IActionSearchInternals {
  KX_REFLECT(TRunActionListAction)

 public:
  TRunActionListAction();
  ~TRunActionListAction() override;

  bool Execute() override;
  TZCActionType GetActionType() override { return TZCActionType::atRunActionListAction; }
  bool CanRunUnderAsync() override { return true; }
  bool GetCanIgnoreFailure() override { return false; }
  bool GetCanTerminate() override;
  void StopSignalled() override;
  String GetErrors() override;
  String GetErrorActionDescription() override;
  std::unique_ptr<TStringList> GetDefinedVariables() override;
  Integer GetHelpTopicID() override { return 1650; }
  String GetQuickHelpFilename() override { return u"RunActionList.html"; }
  String GetFormattedDescription() override;
  void GetPropertyAlias(TStrings* list) override;
  void GetPropertyHelp(TStrings* list) override;
  void GetChildren(const TSerializeChildProc& proc) override;
  void AddChildObject(const Ref<ISerializable>& child) override;
  void Loaded() override;

  // IZCRunActionListAction
  void SetErrorsInfo(const String& errors, const String& errorActionDescription) override;
  String GetActionListID() override { return FActionListID; }
  void SetActionListID(const String& value) override { FActionListID = value; }

  Ref<ITargetParamValueList> GetTargetParamValueList() { return FParamValues; }
  // Finds the project's list by name (ignoring case) and calls it from now on; raises when there is none.
  void SetActionListByName(const String& name);
  TStrings* GetParameters() { return FParameters.get(); }
  void SetParameters(TStrings* value);

  // IActionSearchInternals: the parameter values' texts, under the property "Parameter.Value".
  void DoInternalSearch(const std::function<bool(const String& text)>& matches,
                        const std::function<void(const String& propertyPath, const String& value)>& found) override;
  void DoInternalReplace(const String& propertyPath, const String& oldText, const String& newText,
                         bool ignoreCase) override;
  // Pairs of old=new variable names: the out variables that name an old one get the new name.
  void RenameVariableReference(TStrings* pairs);

 private:
  Ref<ITarget> FindList(const String& id);
  String FActionListID;
  std::unique_ptr<TStringList> FParameters;  // the older form: read, never written
  bool FFailIfActionListEmpty = false;
  bool FResetDependencyChain = false;
  Ref<ITargetParamValueList> FParamValues;
  // The current call's runner: stop and terminate meet it from the stepper's thread.
  std::mutex FRunnerLock;
  Ref<ITargetDependencyRunner> FRunner;
  std::mutex FErrorsLock;
  String FErrors;
  String FErrorActionDescription;
};

void RegisterRunActionListAction();

}  // namespace Kestrix
