#include "Core/Actions/Kestrix.Core.Actions.Register.h"

#include <atomic>

#include "Core/Actions/Kestrix.Core.Actions.Comment.h"
#include "Core/Actions/Kestrix.Core.Actions.Delay.h"
#include "Core/Actions/Kestrix.Core.Actions.ExitActionListAction.h"
#include "Core/Actions/Kestrix.Core.Actions.ExitLoopAction.h"
#include "Core/Actions/Kestrix.Core.Actions.ExportLogAction.h"
#include "Core/Actions/Kestrix.Core.Actions.FileSetActions.h"
#include "Core/Actions/Kestrix.Core.Actions.ForLoopAction.h"
#include "Core/Actions/Kestrix.Core.Actions.Group.h"
#include "Core/Actions/Kestrix.Core.Actions.IfThenAction.h"
#include "Core/Actions/Kestrix.Core.Actions.IncludeProjectAction.h"
#include "Core/Actions/Kestrix.Core.Actions.ListActions.h"
#include "Core/Actions/Kestrix.Core.Actions.PropertySetActions.h"
#include "Core/Actions/Kestrix.Core.Actions.RunActionListAction.h"
#include "Core/Actions/Kestrix.Core.Actions.TryExceptFinallyActions.h"
#include "Core/Actions/Kestrix.Core.Actions.VariableActions.h"
#include "Core/Actions/Kestrix.Core.Actions.WhileAction.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Variables/Kestrix.Core.Variables.TargetParamValues.h"  // the Run Action List header holds its values

namespace Kestrix {

namespace {
std::atomic<bool> CoreActionsRegistered{false};
}  // namespace

// The units' routines in the registry's order. Units not built yet keep their places in this list empty: the
// order of those present is the binding one. A step that raises leaves the flag clear; a repeated call then
// registers what is missing (the registry skips known classes).
void RegisterCoreActions() {
  if (CoreActionsRegistered.load()) return;
  CommentAction::RegisterActions();
  GroupAction::RegisterActions();
  RegisterWhileAction();
  RegisterExitLoopAction();
  IncludeProjectAction::RegisterActions();
  RegisterRunActionListAction();
  ExitActionListAction::RegisterAction();
  ExportLogAction::RegisterActions();
  TryExceptFinallyActions::RegisterActions();
  RegisterIfThenActions();
  DelayAction::RegisterActions();
  VariableActions::RegisterAppendToVariable();
  VariableActions::RegisterSetVariable();
  PropertySetActions::RegisterDefineAction();
  PropertySetActions::RegisterLoadActions();
  PropertySetActions::RegisterSaveActions();
  PropertySetActions::RegisterIncAction();
  PropertySetActions::RegisterLogAction();
  PropertySetActions::RegisterSetValuesAction();
  PropertySetActions::RegisterToVariableAction();
  RegisterForLoopAction();
  VariableActions::RegisterIfVariableDefined();
  VariableActions::RegisterResetVariable();
  VariableActions::RegisterDefineVariable();
  FileSetActions::RegisterDefineAction();
  FileSetActions::RegisterToVariableAction();
  FileSetActions::RegisterLogFilesAction();
  FileSetActions::RegisterRefreshAction();
  FileSetActions::RegisterDeleteAction();
  ListActions::RegisterDefineAction();
  ListActions::RegisterItemActions();
  ListActions::RegisterIteratorAction();
  CoreActionsRegistered.store(true);
}

KX_STARTUP_STEP(TStartupStep::CoreActions, RegisterCoreActions);

}  // namespace Kestrix
