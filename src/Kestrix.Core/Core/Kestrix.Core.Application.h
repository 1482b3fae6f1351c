// The application object: one per open project (and one per included project). It owns the project, the two
// message channels of its runs, the run's copies of the Application and Environment namespaces and, when it
// stands alone, the run log with its receiver and build history.
//
// Threads: the object has no lock of its own. Load, save, new and close run on the host's thread; during a run
// the command-processing task and branch threads only read the project, the channels and the namespaces, and
// the channels and namespaces lock themselves.
#pragma once

#include <functional>
#include <memory>

#include "RTL/WeakReference.h"
#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Logging/Kestrix.Core.Logging.Transformer.h"

namespace Kestrix {

class TStringList;
class TStrings;
struct ISerializable;

// The load's error when another process has the project's log open.
inline constexpr const char16_t* cLockedLogText = u"Log file is locked by another Lumacron instance";

class KX_API TZCApplication : public TWeakReferencedObject, public virtual IZCApplicationInstance {
 public:
  explicit TZCApplication(bool AUseLogFile);
  ~TZCApplication() override;

  bool GetModified() override;
  void SetModified(bool value) override;
  Ref<IZCProject> GetProject() override;
  Ref<IZCLogArchive> GetLogFile() override;
  bool LoadProject(const String& AFilename, TProjectLogMode ALoadLog, const Ref<IZCApplicationInstance>& parent,
                   bool hookNamespace, const TDBProgressCallback& dbProgressCallback) override;
  bool SaveProject(const String& AFilename, bool AttachToNewProject) override;
  void SaveProjectInfo() override;
  void LoadProjectInfo() override;
  void NewProject() override;
  void CloseProject() override;
  String GetProjectFileName() override;
  void SetProjectFileName(const String& value) override;
  TStringList* GetWatchList() override;
  void SetWatchList(const TStrings* value) override;
  void LoadWatchList() override;
  void SaveWatchList() override;
  TProjectFileVersion GetProjectFileVersion() override;
  Ref<IZCLogReceiver> GetLogReceiver() override;
  void SetLogReceiver(const Ref<IZCLogReceiver>& value) override;
  Ref<IMessageChannel> GetActionMessageChannel() override;
  Ref<IMessageChannel> GetVariableMessageChannel() override;
  Ref<IVariableNameSpace> GetVariableNameSpace() override;
  bool GetIsConsole() override;
  bool GetIsInteractive() override;
  void SetIsInteractive(bool value) override;
  bool GetProjectIsReadOnly() override;
  bool GetLogIsReadOnly() override;
  Ref<IZCBuildHistoryCollection> GetBuildHistoryCollection() override;
  bool ExportCurrentLog(const Ref<IStringExpand>& AExpander, const String& AFileName, TExportFormat AFormat,
                        TLogExportHTMLStyle AHTMLStyle, TLogExportHtmlTheme AHTMLTheme,
                        TZCLogExportOptions AExportOptions, const TStrings* AOtherXMLParameters,
                        const String& ATemplateFile, const String& ASourceID, bool AWaitForCompletion) override;
  bool ExportTargetLog(const Ref<IStringExpand>& AExpander, const String& ATargetID, const String& AFileName,
                       TExportFormat AFormat, TLogExportHTMLStyle AHTMLStyle, TLogExportHtmlTheme AHTMLTheme,
                       TZCLogExportOptions AExportOptions, const TStrings* AOtherXMLParameters,
                       const String& ATemplateFile, const String& ASourceID) override;
  bool ExportActionLog(const Ref<IStringExpand>& AExpander, const String& AActionID, bool ARecursive,
                       const String& AFileName, TExportFormat AFormat, TLogExportHTMLStyle AHTMLStyle,
                       TLogExportHtmlTheme AHTMLTheme, TZCLogExportOptions AExportOptions,
                       const TStrings* AOtherXMLParameters, const String& ATemplateFile,
                       const String& ASourceID) override;
  Ref<TXMLDocument> ExportProjectAsXML(bool includeEnvirVars, bool includeSystemVars) override;
  bool GetDisableSaveLogtoArchive() override;
  void SetDisableSaveLogtoArchive(bool value) override;
  void ResetVariables() override;
  void ResetNonProxyVariables() override;
  TZCAPDefnNotFoundProc GetZCAPDefnNotFoundProc() override;
  void SetZCAPDefnNotFoundProc(const TZCAPDefnNotFoundProc& Value) override;
  Integer GetRefCount() override;
  bool GetProjectLoaded() override;
  Ref<IProjectObjectList> GetObjectList(const String& ACategory) override;
  Ref<IProjectObject> GetRegisteredObject(const String& Name, const String& Category) override;
  String GetEntryActionListID() override;
  void SetEntryActionListID(const String& value) override;
  void SetParentApplication(const Ref<IZCApplicationInstance>& parent, bool hookNamespace) override;
  Ref<IZCApplicationInstance> GetParent() override;
  String ExpandExpression(const String& value, const Ref<IVariableNameSpace>& variableNamespace,
                          bool raiseExceptions) override;
  void ReloadSystemVariables() override;

  // In the object's own namespace, with the variables' current values.
  String ExpandExpression(const String& value, bool raiseExceptions);
  void SetApplicationVariable(const String& name, const String& value);
  // Nothing happens (an empty text comes back) when the name does not resolve in the Application namespace.
  void SetApplicationVariableDefaultValue(const String& name, const String& value);
  String GetVariableDefaultValue(const String& name);
  // A project being made takes the object's file name.
  void ProjectObjectCreated(const Ref<ISerializable>& object);
  // Waits for the legacy-projects work; raises until then.
  String ConvertZC1Project(const String& text);

  // The log name a load of the current file takes in mode (empty without a file name).
  String GetLogFileName(TProjectFileVersion version, TProjectLogMode mode);
  // Whether the log can be opened for writing here; the reason when not.
  bool PreCheckProjectLogfile(const String& name, String& message);
  // The temporary log in use, empty when none.
  String GetTemporaryLogFileName() const { return FTmpFile; }

 private:
  void SetupVariableNameSpaces(const Ref<IVariableNameSpace>& sharedNamespace);
  void ReleaseNamespaces();
  void SetProjectVariables(const String& fileName);
  void SetBuiltIn(const String& name, const String& value, bool alsoDefault);
  void CheckForCustomActionsMissingDefn(const Ref<IZCAction>& action);
  void ApplyActionStates();
  void SaveActionStates();
  void SaveProjectDebuggingInfo();
  // How a reset expands a variable's value: with the default form when asked for defaults.
  TVariableExpanderFunc ExpandExpressionFunc();

  // The run log.
  struct TLatestRun {
    TDateTime StartTime = 0;
    TDateTime RunTime = 0;
    bool Result = true;
    String BuildID;
  };
  // The archive, receiver and build history are made when a stand-alone object first opens a log, and let go
  // when it becomes stand-alone again.
  void DropLog();
  void EnsureLog();
  // Another new archive, bound to the receiver.
  void ReplaceLogArchive();
  void OpenLogFile(const String& name, const TDBProgressCallback& progress);
  void OpenNewTemporaryLogFile();
  bool TryOpenTemporaryLogFile();
  void DeleteTemporaryLogFile();
  bool LogArchiveIsOpenOn(const String& name);
  void CloseLogArchive();
  // The archive copied to newLog, which it then keeps open.
  void MoveLogTo(const String& newLog);
  // Lets the receiver write what it holds before its archive is closed or replaced.
  void FlushLogReceiver();
  bool GetLatestRun(TLatestRun& run);
  // The build id of the current run of the receiver's archive; "Unable to open current log." without one.
  String CurrentRunBuildID();
  // The three exports differ only in the archive call (Logging.Transformer's ExportRunLog does the rest).
  bool ExportLog(const Ref<IStringExpand>& AExpander, const String& AFileName, TExportFormat AFormat,
                 TLogExportHTMLStyle AHTMLStyle, TLogExportHtmlTheme AHTMLTheme, TZCLogExportOptions AExportOptions,
                 const TStrings* AOtherXMLParameters, const String& ATemplateFile, const String& ASourceID,
                 bool AWait, const TLogExportCall& AExport);

  Ref<IZCApplicationInstance> FParentAppInstance;
  Ref<IZCProject> FProject;
  Ref<IZCLogArchive> FLogFile;
  Ref<IZCLogReceiver> FLogReceiver;
  Ref<IZCBuildHistoryCollection> FBuildHistory;
  bool FOwnActionMessageChannel = false;
  bool FOwnVariableMessageChannel = false;
  Ref<IMessageChannel> FActionMessageChannel;
  Ref<IMessageChannel> FVariableMessageChannel;
  Ref<IVariableNameSpace> FEnvironmentVariables;
  Ref<IVariableNameSpace> FApplicationVariables;
  String FFileName;
  std::unique_ptr<TStringList> FWatchList;
  bool FUseLogFile = false;
  String FTmpFile;
  bool FIsInteractive = false;
  bool FProjectIsReadOnly = false;
  bool FLogIsReadOnly = false;
  bool FDisableSaveLogtoArchive = false;
  TZCAPDefnNotFoundProc FZCAPDefnNotFoundProc;
  bool FUseTemporaryLogFile = false;
  bool FSaving = false;
  String FEntryActionListID;
  bool FProjectLoaded = false;
  TProjectFileVersion FFileVersion;
};

KX_API Ref<IZCApplicationInstance> NewApplicationInstance(bool AUseLogFile);

}  // namespace Kestrix
