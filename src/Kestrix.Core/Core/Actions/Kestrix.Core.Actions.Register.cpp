// Makes the actions built into the core known to the action type registry, in their fixed order, with the
// property-inspector editors of the core's actions: the start-up step CoreActions.
#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.Service.h"
#include "Core/Actions/Kestrix.Core.Actions.Comment.h"
#include "Core/Actions/Kestrix.Core.Actions.CredentialActions.h"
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
#include "Core/Actions/Kestrix.Core.Actions.ParallelActionGroupAction.h"
#include "Core/Actions/Kestrix.Core.Actions.PropertySetActions.h"
#include "Core/Actions/Kestrix.Core.Actions.RunActionListAction.h"
#include "Core/Actions/Kestrix.Core.Actions.Service.h"
#include "Core/Actions/Kestrix.Core.Actions.StatusActions.h"
#include "Core/Actions/Kestrix.Core.Actions.SwitchCaseActions.h"
#include "Core/Actions/Kestrix.Core.Actions.TriggerFilesIterator.h"
#include "Core/Actions/Kestrix.Core.Actions.TryExceptFinallyActions.h"
#include "Core/Actions/Kestrix.Core.Actions.VariableActions.h"
#include "Core/Actions/Kestrix.Core.Actions.WhileAction.h"
#include "Core/Kestrix.Core.PluginAPI.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Scripting/Kestrix.Core.Scripting.ActiveScriptingEngine.h"
#include "Core/Scripting/Kestrix.Core.Scripting.DispatchWrapper.Classes.h"
#include "Core/Variables/Kestrix.Core.Variables.TargetParamValues.h"  // the Run Action List header holds its values
#include "RTL/Reflection.h"

namespace Kestrix {

namespace {

// The design host's editors of the core's properties, by class name.
const TPropertyEditorClassRec cActionListPropertyEditor{u"TActionListPropertyEditor"};
const TPropertyEditorClassRec cFileNamePropertyEditor{u"TZCFileNameEdit"};
const TPropertyEditorClassRec cLogFilePropertyEditor{u"TZCLogFileEdit"};

void RegisterEditor(TClass componentClass, const char16_t* propertyName, TPropertyEditorClass editorClass) {
  ActionService()->RegisterPropertyEditor(TypeInfoString(), componentClass, propertyName, editorClass);
}

// The units' routines in the table's order. A step whose unit is not built yet keeps its place as a comment;
// the order of those present is the binding one. When it raises, the start-up runs it again at the next InitCore,
// which registers what is missing (the registry skips known classes, and the service hands each editor once).
// Script methods and constants (the Run Action List's SetActionListByName, the file sets' GetFile and
// constants) are scripting steps of their units at the CoreActions step: they run once for each scripting
// service, which this routine, run once, cannot do.
void RegisterCoreActions() {
  // The script engines register with the script-engine provider here.
  RegScriptEngines();
  InitCustomActionServices();
  CommentAction::RegisterActions();
  GroupAction::RegisterActions();
  ParallelActionGroupAction::RegisterAction();
  RegisterWhileAction();
  RegisterExitLoopAction();
  IncludeProjectAction::RegisterActions();
  RegisterEditor(ClassInfo<TIncludeProjectAction>(), u"ProjectFile", &cFileNamePropertyEditor);
  RegisterRunActionListAction();
  RegisterEditor(ClassInfo<TRunActionListAction>(), u"ActionListID", &cActionListPropertyEditor);
  ExitActionListAction::RegisterAction();
  ExportLogAction::RegisterActions();
  RegisterEditor(ClassInfo<TExportLogAction>(), u"OutputFile", &cLogFilePropertyEditor);
  TryExceptFinallyActions::RegisterActions();
  RegisterIfThenActions();
  SwitchCaseActions::RegisterAction();
  DelayAction::RegisterActions();
  // The global script functions, the action script methods and the constants: RegisterScriptFunctions, the
  // scripting step of Libraries/ScriptDispatch/Kestrix.Core.Scripting.Functions.cpp; the command-line builder's script
  // procedures: InitCmdLineScriptProcs, its unit's scripting step.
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
  StatusActions::RegisterSaveProjectAction();
  FileSetActions::RegisterDefineAction();
  FileSetActions::RegisterToVariableAction();
  FileSetActions::RegisterLogFilesAction();
  FileSetActions::RegisterRefreshAction();
  FileSetActions::RegisterDeleteAction();
  // The file sets' script method GetFile and their constants: the file-set unit's scripting step.
  StatusActions::RegisterStatusActions();
  ListActions::RegisterDefineAction();
  ListActions::RegisterItemActions();
  ListActions::RegisterIteratorAction();
  TriggerFilesIterator::RegisterActions();
  CredentialActions::RegisterActions();
  RegisterWrappers();
}

}  // namespace

KX_STARTUP_STEP(TStartupStep::CoreActions, RegisterCoreActions);

}  // namespace Kestrix
