// The Include Project action runs one action list of another project file as one step of the current run: in
// a second application object of its own (or, when the user steps into it, one the host opens), with fresh
// action-list ids, the host's variables shared or parameters passed in, one call level deeper on the same
// stepper and thread; the error counters, out values and run-time variables come back afterwards.
#pragma once

#include <memory>
#include <mutex>

#include "Core/Actions/FlowControl/Kestrix.Core.Actions.FlowControl.IncludeProject.Interfaces.h"
#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "RTL/Classes.h"

namespace Kestrix {

struct ITargetDependencyRunner;
struct ITargetParamValueList;
struct ITarget;

// The file an Include Project action names, expanded without raising.
struct IZCIncludeProjectAction : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCIncludeProjectAction)
  virtual String GetProjectFileName() = 0;
};

class TCustomIncludeProjectAction : public TZCAction,
                                    public virtual IZCIncludeProjectAction,
                                    public virtual IActionSearchInternals {
  KX_REFLECT(TCustomIncludeProjectAction)

 public:
  TCustomIncludeProjectAction();
  ~TCustomIncludeProjectAction() override;

  TZCActionType GetActionType() override { return TZCActionType::atIncludeProjectAction; }
  bool CanRunUnderAsync() override { return true; }
  String GetQuickHelpFilename() override { return u"IncludeZCProject.html"; }
  Integer GetHelpTopicID() override { return 501; }
  String GetErrors() override;
  String GetErrorActionDescription() override;
  String GetFormattedDescription() override;
  void GetPropertyAlias(TStrings* list) override;
  void GetPropertyHelp(TStrings* list) override;
  void GetChildren(const TSerializeChildProc& proc) override;
  void AddChildObject(const Ref<ISerializable>& child) override;
  void Loaded() override;
  void StopSignalled() override;
  void TerminateAction() override;

  String GetProjectFileName() override;
  void DoInternalSearch(const std::function<bool(const String& text)>& matches,
                        const std::function<void(const String& propertyPath, const String& value)>& found) override;
  void DoInternalReplace(const String& propertyPath, const String& oldText, const String& newText,
                         bool ignoreCase) override;
  // Pairs old=new: parameter names, references in values and out variable names follow the rename.
  void RenameVariableReference(TStrings* pairs);

  Ref<IProjectParameterCollection> GetProjectParameters() { return FParams; }
  // The older name=value form: each read adds the current parameters to the view, which Loaded turns back
  // into parameters.
  TStrings* GetParameters();
  void SetParameters(TStrings* value);

 protected:
  bool Execute() override;

 private:
  struct TRun;
  bool IncludesItself(const Ref<IZCApplicationInstance>& host, const String& fileName);
  bool SplitParameters(TRun& run);
  bool SetIncludedVariables(TRun& run);
  bool StartRun(TRun& run);
  bool SetOutVariables(TRun& run);
  void TakeResultsBack(TRun& run, bool& result);
  void GiveFreshIds(TRun& run);
  void RestoreIds(TRun& run);
  void EndRun(TRun& run);
  void StoreErrors(const String& errors, const String& description);
  static void ApplyLines(const TStrings& lines, const Ref<IProjectParameterCollection>& params);

  String FProjectFile;
  bool FShareHostVariableNameSpace = true;
  String FRunActionList;
  bool FFailIfUndefinedVars = false;
  bool FLogParameters = false;
  Ref<IProjectParameterCollection> FParams;
  std::unique_ptr<TStringList> FParametersView;
  // The included list's runner while it runs: stop and terminate reach it from other threads.
  std::mutex FRunnerLock;
  Ref<ITargetDependencyRunner> FRunner;
  std::mutex FErrorsLock;
  String FErrors;
  String FErrorActionDescription;
};

class TIncludeProjectAction : public TCustomIncludeProjectAction {
  KX_REFLECT(TIncludeProjectAction)
};

namespace IncludeProjectAction {
void RegisterActions();
}  // namespace IncludeProjectAction

}  // namespace Kestrix
