/*
 * Carries one project through loading, saving and closing, together with its variable namespaces,
 * message channels and run log. LoadProject and NewProject set FProject first and then call
 * SetParentApplication, which gives the object its own channels or borrows those of a parent, and
 * builds the chain from project to application to environment variables. The log comes after that:
 * EnsureLog makes archive, receiver and history as a set, and the receiver is flushed before its
 * archive is closed or copied. Saving writes the project first, then moves the log if needed, then
 * stores action states, project info and breakpoints.
 */
#include "Core/Kestrix.Core.Application.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "Core/Actions/Kestrix.Core.Actions.BaseUserAction.h"
#include "Core/Actions/Kestrix.Core.Actions.BreakPoint.h"
#include "Core/Actions/Kestrix.Core.Actions.Interfaces.h"
#include "Core/Classes/Kestrix.Core.Classes.FileMutex.h"
#include "Core/Classes/Kestrix.Core.Classes.IniFile.h"
#include "Core/Kestrix.Core.ExpressionExpander.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Utils.h"
#include "Core/Logging/Kestrix.Core.Logging.Archive.h"
#include "Core/Logging/Kestrix.Core.Logging.History.h"
#include "Core/Logging/Kestrix.Core.Logging.HistoryItem.h"
#include "Core/Logging/Kestrix.Core.Logging.Receiver.h"
#include "Core/Logging/Kestrix.Core.Logging.Transformer.h"
#include "Core/Logging/Kestrix.Core.Logging.Utils.h"
#include "Core/Messaging/Kestrix.Core.Messaging.Channel.h"
#include "Core/Messaging/Kestrix.Core.Messaging.ChannelProxy.h"
#include "Core/Project/Kestrix.Core.Project.ZC1Import.h"
#include "Core/Project/Kestrix.Core.Project.Utils.h"
#include "Core/ProjectObjects/Kestrix.Core.ProjectObjects.Interfaces.h"
#include "Core/ProjectObjects/Kestrix.Core.ProjectObjects.List.h"
#include "Core/Serialization/Kestrix.Core.Serialization.Common.h"
#include "Core/Serialization/Kestrix.Core.Serialization.KXXML.h"
#include "Core/Utils/Kestrix.Core.Utils.Files.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "Core/Utils/Kestrix.Core.Utils.Windows.h"
#include "Core/Utils/Kestrix.Core.Utils.XML.h"
#include "Core/Variables/Kestrix.Core.Variables.AntiRecursion.h"
#include "Core/Variables/Kestrix.Core.Variables.GlobalNamespaceManager.h"
#include "RTL/Classes.h"
#include "RTL/Clock.h"
#include "RTL/KnownCast.h"
#include "RTL/Tasks.h"

namespace Kestrix {

namespace {

// The project's and the log's file names are Linux names: a ':' in them is part of the name.
constexpr TPathUtils::TColon cNameColon = TPathUtils::TColon::InName;

String LockFileOf(const String& logName) { return ChangeFileExt(logName, u".lm5lck"); }

// Every action of the project, each list's root first, parents before their children.
template <class F>
void ForEachAction(const Ref<IZCAction>& action, const F& f) {
  if (!action) return;
  f(action);
  // The count is read after f has run on this action and not again, so f must not add or remove
  // siblings of the action it is given.
  const Integer n = action->GetChildActionCount();
  for (Integer i = 0; i < n; ++i) ForEachAction(action->GetChildAction(i), f);
}

template <class F>
void ForEachProjectAction(const Ref<IZCProject>& project, const F& f) {
  if (!project) return;
  Ref<ITargetCollection> lists = project->GetActionLists();
  if (!lists) return;
  const Integer n = lists->GetCount();
  for (Integer i = 0; i < n; ++i)
    if (Ref<ITarget> list = lists->GetListByIndex(i)) ForEachAction(list->GetRootAction(), f);
}

// Holds the project file's mutex for a scope.
class TFileMutexScope {
 public:
  explicit TFileMutexScope(const String& fileName) { FMutex.Acquire(fileName); }
  ~TFileMutexScope() { FMutex.Release(); }
  TFileMutexScope(const TFileMutexScope&) = delete;
  TFileMutexScope& operator=(const TFileMutexScope&) = delete;

 private:
  TFileMutex FMutex;
};

}  // namespace

// Over the parent's variable channel, stamped with the included project's id.
Ref<IMessageChannel> NewVariableChannelProxy(const Ref<IMessageChannel>& channel, const String& ownerID,
                                             bool includeParentID);

Ref<IZCApplicationInstance> NewApplicationInstance(bool AUseLogFile) {
  return Ref<IZCApplicationInstance>(Make<TZCApplication>(AUseLogFile).get());
}

// Makes no project, channel or namespace: those come with the first NewProject or LoadProject.
TZCApplication::TZCApplication(bool AUseLogFile)
    : FWatchList(std::make_unique<TStringList>()), FUseLogFile(AUseLogFile), FFileVersion(TProjectFileVersion::lm5) {}

// The try blocks are separate so that one failure does not skip the later releases; an exception
// that left the destructor would end the program.
TZCApplication::~TZCApplication() {
  try {
    CloseProject();
  } catch (...) {
    // Destruction goes on; what could not be closed is released below.
  }
  // CloseProject closes the archive but keeps these three objects, so they are let go here.
  FLogReceiver = nullptr;
  FLogFile = nullptr;
  FBuildHistory = nullptr;
  try {
    ReleaseNamespaces();
  } catch (...) {
  }
  try {
    FActionMessageChannel = nullptr;
  } catch (...) {
  }
  try {
    FVariableMessageChannel = nullptr;
  } catch (...) {
  }
  FParentAppInstance = nullptr;
}

// ---- Plain properties ---------------------------------------------------------------------------------------

bool TZCApplication::GetModified() { return FProject && FProject->GetModified(); }

void TZCApplication::SetModified(bool value) {
  if (FProject) FProject->SetModified(value);
}

Ref<IZCProject> TZCApplication::GetProject() { return FProject; }
Ref<IZCLogArchive> TZCApplication::GetLogFile() { return FLogFile; }
String TZCApplication::GetProjectFileName() { return FFileName; }
// Changes just the path held here. The PROJECT variables and the project's own file name are set
// separately, as SaveProject does when it attaches.
void TZCApplication::SetProjectFileName(const String& value) { FFileName = value; }
TStringList* TZCApplication::GetWatchList() { return FWatchList.get(); }

// Fills the existing list rather than replacing it, so a pointer from GetWatchList stays good;
// null empties it.
void TZCApplication::SetWatchList(const TStrings* value) {
  if (value)
    FWatchList->Assign(*value);
  else
    FWatchList->Clear();
}

void TZCApplication::LoadWatchList() {
  if (FProject) FProject->ProjectInfoGetWatchesList(FWatchList.get());
}

void TZCApplication::SaveWatchList() {
  if (FProject) FProject->ProjectInfoSetWatchesList(FWatchList.get());
}

// Judges by the extension of FFileName alone, not by the version the reader reported in
// FFileVersion: "APP.LMZ3" gives lm3. An unknown extension, or no file name at all, counts as lm5.
TProjectFileVersion TZCApplication::GetProjectFileVersion() {
  const String ext = LowerCase(TPathUtils::ExtractFileExt(FFileName, cNameColon));
  if (ext == u".lmp" || ext == u".lmz") return TProjectFileVersion::lm1;
  if (ext == u".lmp2" || ext == u".lmz2") return TProjectFileVersion::lm2;
  if (ext == u".lmp3" || ext == u".lmz3") return TProjectFileVersion::lm3;
  if (ext == u".lmp4" || ext == u".lmz4") return TProjectFileVersion::lm4;
  return TProjectFileVersion::lm5;
}

Ref<IZCLogReceiver> TZCApplication::GetLogReceiver() { return FLogReceiver; }
void TZCApplication::SetLogReceiver(const Ref<IZCLogReceiver>& value) { FLogReceiver = value; }
Ref<IMessageChannel> TZCApplication::GetActionMessageChannel() { return FActionMessageChannel; }
Ref<IMessageChannel> TZCApplication::GetVariableMessageChannel() { return FVariableMessageChannel; }

Ref<IVariableNameSpace> TZCApplication::GetVariableNameSpace() {
  // Without a project this is null until SetupVariableNameSpaces has run, and again after
  // CloseProject, so callers test the result.
  return FProject ? FProject->GetVariables() : FApplicationVariables;
}

bool TZCApplication::GetIsConsole() { return IsConsoleHost(); }
bool TZCApplication::GetIsInteractive() { return FIsInteractive; }
void TZCApplication::SetIsInteractive(bool value) { FIsInteractive = value; }
bool TZCApplication::GetProjectIsReadOnly() { return FProjectIsReadOnly; }
bool TZCApplication::GetLogIsReadOnly() { return FLogIsReadOnly; }
Ref<IZCBuildHistoryCollection> TZCApplication::GetBuildHistoryCollection() { return FBuildHistory; }
bool TZCApplication::GetDisableSaveLogtoArchive() { return FDisableSaveLogtoArchive; }
void TZCApplication::SetDisableSaveLogtoArchive(bool value) { FDisableSaveLogtoArchive = value; }
TZCAPDefnNotFoundProc TZCApplication::GetZCAPDefnNotFoundProc() { return FZCAPDefnNotFoundProc; }
void TZCApplication::SetZCAPDefnNotFoundProc(const TZCAPDefnNotFoundProc& Value) { FZCAPDefnNotFoundProc = Value; }
Integer TZCApplication::GetRefCount() { return TWeakReferencedObject::GetRefCount(); }
bool TZCApplication::GetProjectLoaded() { return FProjectLoaded; }
String TZCApplication::GetEntryActionListID() { return FEntryActionListID; }
void TZCApplication::SetEntryActionListID(const String& value) { FEntryActionListID = value; }
Ref<IZCApplicationInstance> TZCApplication::GetParent() { return FParentAppInstance; }

// ---- Stand-alone and included -------------------------------------------------------------------------------

void TZCApplication::SetParentApplication(const Ref<IZCApplicationInstance>& parent, bool hookNamespace) {
  FParentAppInstance = parent;
  // A null parent makes the object stand-alone, with its own channels and log; with a parent it
  // works inside the parent's run and borrows them. LoadProject and NewProject set FProject
  // beforehand, since its id and variables are used here.
  if (!parent) {
    FUseLogFile = true;
    // An own channel outlives the project, so a second load keeps it. With the flag false, the
    // channel is either absent or a parent's, and a new one is made.
    if (!FOwnActionMessageChannel) {
      FActionMessageChannel = TMessageChannelFactory::CreateChannel();
      FActionMessageChannel->SetEnabled(true);
      FOwnActionMessageChannel = true;
    }
    if (!FOwnVariableMessageChannel) {
      FOwnVariableMessageChannel = true;
      FVariableMessageChannel = TMessageChannelFactory::CreateChannel();
      FVariableMessageChannel->SetEnabled(true);
    }
    // The kept channel may still carry the previous project's id, so the stamp is renewed at each
    // call.
    if (FProject) FVariableMessageChannel->SetOwnerID(FProject->GetProjectID());
    SetupVariableNameSpaces(nullptr);
    DropLog();
    return;
  }
  // The receiver is shared, but FLogFile is not taken from the parent. FlushLogReceiver compares
  // the receiver's archive with FLogFile and so leaves the parent's log to the parent.
  FLogReceiver = parent->GetLogReceiver();
  if (FOwnActionMessageChannel) {
    FActionMessageChannel = nullptr;
    FOwnActionMessageChannel = false;
  }
  if (FOwnVariableMessageChannel) {
    FVariableMessageChannel = nullptr;
    FOwnVariableMessageChannel = false;
  }
  FActionMessageChannel = parent->GetActionMessageChannel();
  // A proxy rather than the parent's channel itself, so that this project's id is not stamped on
  // the parent's channel.
  FVariableMessageChannel = NewVariableChannelProxy(parent->GetVariableMessageChannel(),
                                                    FProject ? FProject->GetProjectID() : String(), hookNamespace);
  // With hookNamespace the environment variables are the parent's own, so a change is seen on both
  // sides; otherwise this object gets a clone.
  SetupVariableNameSpaces(hookNamespace ? parent->GetVariableNameSpace() : nullptr);
  FBuildHistory = nullptr;
}

// ---- Namespaces ---------------------------------------------------------------------------------------------

void TZCApplication::ReleaseNamespaces() {
  FEnvironmentVariables = nullptr;
  FApplicationVariables = nullptr;
}

// Builds a new chain from project to application to environment variables. The old one is released
// first, so if the cloning fails both members are null rather than half built.
void TZCApplication::SetupVariableNameSpaces(const Ref<IVariableNameSpace>& sharedNamespace) {
  ReleaseNamespaces();
  Ref<IGlobalVariableNameSpaceManager> manager = TCoreGlobalVariableNamespaceManager::Service();
  Ref<IVariableNameSpace> environment;
  Ref<IVariableNameSpace> application;
  // The lock covers both lookups, so they see the manager's namespaces in one state. The catch
  // exists to unlock on failure; without it the manager would stay locked for its other users.
  manager->Lock();
  try {
    environment = sharedNamespace ? sharedNamespace->ResolveNamespace(TVariableScope::vtEnvironment)
                                  : manager->GetEnvironmentVariableNamespace()->ThreadSafeClone();
    // A clone, because this object writes its own project paths into it, and another application
    // may have a different project open.
    application = manager->GetSystemVariableNamespace()->ThreadSafeClone();
  } catch (...) {
    manager->Unlock();
    throw;
  }
  manager->Unlock();
  FEnvironmentVariables = environment;
  if (FEnvironmentVariables) FEnvironmentVariables->SetMessageChannel(FVariableMessageChannel);
  FApplicationVariables = application;
  FApplicationVariables->SetMessageChannel(FVariableMessageChannel);
  FApplicationVariables->SetParentNamespace(FEnvironmentVariables);
  if (!FProject) return;
  Ref<IVariableNameSpace> projectVariables = FProject->GetVariables();
  projectVariables->SetParentNamespace(FApplicationVariables);
  projectVariables->SetMessageChannel(FApplicationVariables->GetMessageChannel());
  projectVariables->SetProject(FProject);
  // A fresh clone knows nothing of the open file, so the path variables are filled in again from
  // FFileName, which LoadProject sets beforehand.
  SetProjectVariables(FFileName);
}

// Writes only variables that the application namespace already has; an unknown name is passed
// over, so SetProjectVariables can go through its names without checking them.
void TZCApplication::SetBuiltIn(const String& name, const String& value, bool alsoDefault) {
  if (!FApplicationVariables) return;
  Ref<IVariable> variable = FApplicationVariables->GetVariable(name);
  if (!variable) return;
  FApplicationVariables->SetVariableValue(name, Variant(value));
  if (alsoDefault) variable->SetDefaultValue(value);
}

// For example "/work/app.lmp5" gives the directory "/work", PROJECTFILENAME "app.lmp5",
// PROJECTFILE "app", PROJECTEXT ".lmp5" and LMPROJECT the whole path.
void TZCApplication::SetProjectVariables(const String& fileName) {
  const String dir = TPathUtils::ExtractFileDir(fileName, cNameColon);
  const String name = TPathUtils::ExtractFileName(fileName, cNameColon);
  const String ext = TPathUtils::ExtractFileExt(fileName, cNameColon);
  // Only the trailing extension goes: "a.lmp5.old.lmp5" keeps its inner ".lmp5".
  const String file = name.substr(0, name.size() - ext.size());
  for (const char16_t* prefix : {u"", u"LM"}) {
    const String p(prefix);
    SetBuiltIn(p + u"PROJECTDIR", dir, true);
    SetBuiltIn(p + u"PROJECTFILENAME", name, true);
    SetBuiltIn(p + u"PROJECTFILE", file, true);
    SetBuiltIn(p + u"PROJECTEXT", ext, true);
  }
  SetBuiltIn(u"LMPROJECT", fileName, true);
}

void TZCApplication::SetApplicationVariable(const String& name, const String& value) {
  if (FApplicationVariables) FApplicationVariables->SetVariableValue(name, Variant(value));
}

void TZCApplication::SetApplicationVariableDefaultValue(const String& name, const String& value) {
  Ref<IVariable> variable;
  if (FApplicationVariables && FApplicationVariables->TryResolveVariable(name, variable) && variable)
    variable->SetDefaultValue(value);
}

// Empty text stands for an unknown variable as well as for an empty default, so the two cannot be
// told apart here.
String TZCApplication::GetVariableDefaultValue(const String& name) {
  Ref<IVariable> variable;
  if (FApplicationVariables && FApplicationVariables->TryResolveVariable(name, variable) && variable)
    return variable->GetDefaultValue();
  return String();
}

void TZCApplication::ReloadSystemVariables() {
  if (FApplicationVariables) TCoreGlobalVariableNamespaceManager::Service()->ReloadSystemVariables(FApplicationVariables);
}

String TZCApplication::ExpandExpression(const String& value, const Ref<IVariableNameSpace>& variableNamespace,
                                        bool raiseExceptions) {
  // This overload resolves through ExpandExpressionDefault, the shorter one through
  // ExpandExpression, so swapping one for the other changes more than the namespace.
  return TExpressionExpander::ExpandExpressionDefault(FProject, variableNamespace, value, raiseExceptions);
}

String TZCApplication::ExpandExpression(const String& value, bool raiseExceptions) {
  return TExpressionExpander::ExpandExpression(FProject, GetVariableNameSpace(), value, raiseExceptions);
}

TVariableExpanderFunc TZCApplication::ExpandExpressionFunc() {
  // The lambda holds a bare pointer to this object and reads FProject when it is called, so it
  // must not outlive the object.
  return [this](bool defaults, const Ref<IVariableNameSpace>& ns, const Ref<IVariableAntiRecursion>& guard,
                const String& value, bool raise) {
    return defaults ? TExpressionExpander::ExpandExpressionDefault(FProject, ns, value, guard, raise)
                    : TExpressionExpander::ExpandExpression(FProject, ns, value, guard, raise);
  };
}

void TZCApplication::ResetVariables() {
  Ref<IVariableNameSpace> variables = GetVariableNameSpace();
  if (!variables) return;
  variables->ResetVariables(ExpandExpressionFunc(), Make<TVariableAntiRecursion>(), false, TVariableScopes(), false);
  if (!FProject) return;
  // Comes after the reset, which would otherwise overwrite the stored values.
  FProject->ProjectInfoLoadPersistentVariables(FProject->GetVariables());
  FProject->ResetProjectObjects();
  FProject->ResetLocalVariables();
}

// Narrower than ResetVariables: it goes through ResetNonProxyVariables, names the environment
// scope, and does not reset the project's local variables.
void TZCApplication::ResetNonProxyVariables() {
  Ref<IVariableNameSpace> variables = GetVariableNameSpace();
  if (!variables) return;
  variables->ResetNonProxyVariables(ExpandExpressionFunc(), Make<TVariableAntiRecursion>(), true,
                                    TVariableScopes{TVariableScope::vtEnvironment}, false);
  if (!FProject) return;
  FProject->ProjectInfoLoadPersistentVariables(FProject->GetVariables());
  FProject->ResetProjectObjects();
}

// ---- Load ---------------------------------------------------------------------------------------------------

void TZCApplication::CheckForCustomActionsMissingDefn(const Ref<IZCAction>& action) {
  // Actions without their package definition stay in the project: they fail when run or validated, and a
  // save keeps them. Only a host that asks for it fails the load.
  ForEachAction(action, [this](const Ref<IZCAction>& a) {
    if (!KnownCast<TZCBaseUserAction>(a->GetObjectImplmentation()) || !a->GetActionTypeID().empty()) return;
    // Starts as false for each action, so the host decides one by one, and no callback means no
    // failure. The first refusal ends the walk, and LoadProject turns it into
    // EZCProjectLoadException.
    bool raiseException = false;
    if (FZCAPDefnNotFoundProc) FZCAPDefnNotFoundProc(a->GetDescription(), raiseException);
    if (raiseException) throw Exception(u"ZCAP Definition not found for action: " + a->GetDescription());
  });
}

bool TZCApplication::LoadProject(const String& AFilename, TProjectLogMode ALoadLog,
                                 const Ref<IZCApplicationInstance>& parent, bool hookNamespace,
                                 const TDBProgressCallback& dbProgressCallback) {
  // Checked before anything is changed, so a wrong path leaves the open project as it was.
  if (!TPathUtils::FileExists(AFilename)) throw Exception(u"File : " + AFilename + u" - does not exist!");
  FProjectIsReadOnly = TFileInfo::IsReadOnly(AFilename);
  FUseTemporaryLogFile = ALoadLog == TProjectLogMode::UseTemp;
  FProjectLoaded = false;
  TProjectFileVersion version = TProjectFileVersion::lm5;
  try {
    Ref<IProjectReader> reader = TProjectReaderFactory::CreateReader(AFilename);
    Ref<IZCProject> project;
    {
      // The mutex covers just the read and is free again before the namespaces are set up and the
      // host's callback runs.
      TFileMutexScope hold(AFilename);
      project = reader->LoadFromFile(AFilename);
    }
    // Assigned after the read, so a file that cannot be read does not replace FProject.
    FProject = project;
    version = reader->GetProjectVersion();
    FProject->SetFileName(AFilename);
    FProject->ProjectDebuggingInfo()->SetProjectFilename(AFilename);
    FProject->SetModified(reader->GetIsModified());
    FFileName = AFilename;
    FFileVersion = version;
    // Needs FProject for its id and variables and FFileName for the path variables, so both are
    // set above.
    SetParentApplication(parent, hookNamespace);
    Ref<ITargetCollection> lists = FProject->GetActionLists();
    for (Integer i = 0, n = lists ? lists->GetCount() : 0; i < n; ++i)
      if (Ref<ITarget> list = lists->GetListByIndex(i)) CheckForCustomActionsMissingDefn(list->GetRootAction());
    FProjectLoaded = true;
  } catch (const Exception& e) {
    // A failed read reaches the caller as one exception type with the original text. Errors from
    // opening the log further down are not wrapped.
    throw EZCProjectLoadException(e.Message());
  } catch (const std::exception& e) {
    throw EZCProjectLoadException(FromUTF8(e.what()));
  }

  // The log is given up when the host disabled it or asked for DontLoad. An included project opens
  // none either, since its messages go to the parent's receiver.
  if (FDisableSaveLogtoArchive || ALoadLog == TProjectLogMode::DontLoad) {
    FUseLogFile = false;
  } else if (FUseLogFile && !FParentAppInstance) {
    // A project in an older format, such as lm3, logs to a temporary file, as does one loaded with
    // UseTemp. SaveProject gives the former a lasting log once it is attached to a file.
    if (version != TProjectFileVersion::lm5 || FUseTemporaryLogFile) {
      OpenNewTemporaryLogFile();
    } else {
      const String name = ExpandExpression(SanitiseLogFileName(GetLogFileName(TProjectFileVersion::lm5, ALoadLog)), true);
      String message;
      // The check runs before OpenLogFile so that a locked or read-only log is reported with its
      // own message.
      if (!PreCheckProjectLogfile(name, message)) throw Exception(message);
      OpenLogFile(name, dbProgressCallback);
    }
  }

  SetProjectVariables(AFilename);
  {
    TFileMutexScope hold(AFilename);
    FProject->LoadProjectInfo(version < TProjectFileVersion::lm5);
    try {
      FProject->ProjectDebuggingInfo()->Load();
    } catch (...) {
      // A damaged breakpoint file costs the breakpoints, not the project.
    }
  }
  // Last, because it reads the collapsed nodes and breakpoints loaded just above.
  ApplyActionStates();
  return true;
}

void TZCApplication::ApplyActionStates() {
  TStringList collapsed(dupIgnore, true, false);
  FProject->ProjectInfoGetCollapsedNodeStates(&collapsed);
  Ref<IActionBreakPointList> breakpoints = FProject->ProjectDebuggingInfo()->GetBreakpoints();
  ForEachProjectAction(FProject, [&](const Ref<IZCAction>& action) {
    // Expanded and "no breakpoint" are written too, so no action keeps a state from before.
    action->SetNodeCollapsed(collapsed.IndexOf(action->GetObjectID()) >= 0);
    action->AssignBreakPoint(breakpoints ? breakpoints->GetByAction(action) : nullptr);
    action->LoadDynamicProperties();
  });
}

// The reverse of ApplyActionStates. Both lists are built anew from the actions, so entries of
// deleted actions drop out. The results are handed to the project; SaveProjectInfo and
// SaveProjectDebuggingInfo must follow to write them.
void TZCApplication::SaveActionStates() {
  TStringList collapsed(dupIgnore, true, false);
  auto breakpoints = Make<TActionBreakPointList>();
  ForEachProjectAction(FProject, [&](const Ref<IZCAction>& action) {
    if (action->GetNodeCollapsed()) collapsed.Add(action->GetObjectID());
    if (Ref<IActionBreakPoint> breakpoint = action->GetBreakPoint()) breakpoints->Add(breakpoint);
  });
  FProject->ProjectInfoSetCollapsedNodeStates(&collapsed);
  FProject->ProjectDebuggingInfo()->SetBreakpoints(Ref<IActionBreakPointList>(breakpoints.get()));
}

String TZCApplication::GetLogFileName(TProjectFileVersion version, TProjectLogMode mode) {
  if (FFileName.empty()) return String();
  const String ext = version >= TProjectFileVersion::lm1 && version <= TProjectFileVersion::lm4 ? u".log4" : u".log5";
  // A log that exists under the older sanitised name goes on being used; without one the newer
  // form is taken.
  String name = SanitiseTextOld(FFileName) + ext;
  if (!TPathUtils::FileExists(name)) name = SanitiseText(FFileName) + ext;
  if (mode != TProjectLogMode::UseConfig) return name;
  const String config = ChangeFileExt(FFileName, u".lmlcfg");
  if (!TPathUtils::FileExists(config)) return name;
  TKestrixIniFile ini(config);
  const String machine = TWindowsUtils::MachineName();
  const String user = TWindowsUtils::WindowsUserID();
  // Most specific first: this user on this machine, the machine's default, this user on other
  // machines, then the general entry. With just the last one present, the first three reads give
  // empty text and the fourth decides.
  const String keys[][2] = {{machine, user}, {machine, u"default"}, {u"default", user}, {u"default", u"default"}};
  for (const auto& key : keys) {
    const String dir = ini.ReadString(key[0], key[1], String());
    // A folder that cannot be created is treated like a missing entry, and the next key gets its
    // turn.
    if (dir.empty() || !TPathUtils::ForceDirectories(dir)) continue;
    const String folder = dir.back() == u'/' || dir.back() == u'\\' ? dir : dir + u"/";
    return folder + TPathUtils::ExtractFileName(name, cNameColon);
  }
  return name;
}

bool TZCApplication::PreCheckProjectLogfile(const String& name, String& message) {
  message.clear();
  if (name.empty() || !TPathUtils::FileExists(name)) return true;
  // Our own archive on this file would hold the lock we test for.
  if (LogArchiveIsOpenOn(name)) CloseLogArchive();
  if (TFileInfo::IsReadOnly(name)) {
    message = u"Log file is read only: " + name;
    return false;
  }
  // Without share modes the archive's lock file stands for the open log. The log itself is never opened
  // here: closing a second descriptor of it would drop SQLite's own locks in this process.
  const int fd = ::open(ToUTF8(LockFileOf(name)).c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return true;  // no lock file: no one has the log open
  // LOCK_NB makes flock answer at once instead of waiting for the holder. Separately opened
  // descriptors are rivals to flock even within one process, which is why the own archive had to
  // be closed above.
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  // The lock is just probed and given back, so a true answer holds for this moment; the later Open
  // still has its own error path.
  if (free) ::flock(fd, LOCK_UN);
  ::close(fd);
  if (!free) message = cLockedLogText;
  return free;
}

// ---- Save ---------------------------------------------------------------------------------------------------

bool TZCApplication::SaveProject(const String& AFilename, bool AttachToNewProject) {
  if (FSaving) return false;
  // Clears the flag on each way out, exceptions included; otherwise one failed save would block
  // the later ones.
  struct TSavingScope {
    bool& Flag;
    explicit TSavingScope(bool& flag) : Flag(flag) { Flag = true; }
    ~TSavingScope() { Flag = false; }
  } saving(FSaving);
  if (!FProject) throw Exception(u"There is no project to save.");

  // The file is written first: if that fails, the name, the log and the stored states remain as
  // they were.
  if (!TProjectWriterFactory::CreateWriter(AFilename)->WriteToFile(FProject, AFilename, GetDefaultFileEncoding()))
    return false;
  FProjectIsReadOnly = false;
  FProject->ProjectInfoSavePersistentVariables(FProject->GetVariables());
  // Without attaching, this saves a copy: the name, path variables and log stay with the old file,
  // and the info and breakpoints saved below still go by the project's own file name.
  if (AttachToNewProject) {
    // Compares without extensions: from "/work/a.lmp4" to "/work/a.lmp5" the base is the same and
    // a lasting log stays, while "/work/b.lmp5" moves it.
    const bool newBaseName = ChangeFileExt(AFilename, String()) != ChangeFileExt(FFileName, String());
    // A temporary log that was not asked for also moves, so it becomes lasting at the first
    // attaching save.
    if (FLogFile && (newBaseName || (!FTmpFile.empty() && !FUseTemporaryLogFile))) {
      const String newLog = SanitiseLogFileName(ChangeFileExt(AFilename, u".log5"));
      MoveLogTo(newLog);
    }
    FFileName = AFilename;
    SetProjectVariables(AFilename);
    // Set before the saves below, which go by the project's own file name.
    FProject->SetFileName(AFilename);
  }
  SaveActionStates();
  SaveProjectInfo();
  SaveProjectDebuggingInfo();
  return true;
}

void TZCApplication::SaveProjectInfo() {
  if (!FProject || FProject->GetFileName().empty()) return;
  try {
    TLatestRun run;
    // With no log, or no run in it, the properties get zero times, a true result and an empty
    // build id.
    if (GetLatestRun(run))
      FProject->ProjectInfoApplyProjectProperties(run.StartTime, run.RunTime, run.Result, run.BuildID);
    else
      FProject->ProjectInfoApplyProjectProperties(0, 0, true, String());
    FProject->SaveProjectInfo();
  } catch (const Exception& e) {
    throw Exception(u"Unable to save project information: " + FProject->GetFileName() + u" : " + e.Message());
  }
}

void TZCApplication::SaveProjectDebuggingInfo() {
  if (!FProject || FProject->GetFileName().empty()) return;
  try {
    Ref<IProjectDebuggingInfo> info = FProject->ProjectDebuggingInfo();
    info->SetProjectFilename(FProject->GetFileName());
    info->Save();
  } catch (const Exception& e) {
    throw Exception(u"Unable to save project debugging information: " + FProject->GetFileName() + u" : " +
                    e.Message());
  }
}

// Reads the info again without calling ApplyActionStates, so the actions keep their present
// collapsed state and breakpoints.
void TZCApplication::LoadProjectInfo() {
  if (!FProject || FProject->GetFileName().empty()) return;
  TFileMutexScope hold(FProject->GetFileName());
  FProject->LoadProjectInfo(false);
  try {
    FProject->ProjectDebuggingInfo()->Load();
  } catch (...) {
    // As at load: the breakpoints are lost, nothing else.
  }
}

// ---- New and close ------------------------------------------------------------------------------------------

void TZCApplication::NewProject() {
  FlushLogReceiver();
  FProjectLoaded = false;
  FProject = TCoreIoC::Resolve<IZCProject>();
  // Comes after FProject is set, so the new id and variables are used; it also closes and drops
  // the old log.
  SetParentApplication(nullptr, false);
  FFileName.clear();
  FProject->SetFileName(String());
  for (const char16_t* name : {u"LMPROJECT", u"PROJECTDIR", u"PROJECTEXT"}) SetBuiltIn(name, String(), false);
  FProjectIsReadOnly = false;
  FLogIsReadOnly = false;
  FWatchList->Clear();
  if (FUseLogFile) {
    // The old archive is already closed at this point, so its temporary file can go. The new
    // project has no name to derive a log from and starts with a temporary one.
    DeleteTemporaryLogFile();
    CloseLogArchive();
    ReplaceLogArchive();
    OpenNewTemporaryLogFile();
  }
  FProject->SetModified(false);
}

// The archive is flushed and closed before the temporary file is deleted, and the namespaces go
// last. Own channels and the receiver are kept for the next project.
void TZCApplication::CloseProject() {
  FlushLogReceiver();
  FFileName.clear();
  CloseLogArchive();
  DeleteTemporaryLogFile();
  if (FProject) FProject->GetVariables()->SetParentNamespace(nullptr);
  FProject = nullptr;
  FProjectLoaded = false;
  if (FEnvironmentVariables) FEnvironmentVariables->SetMessageChannel(nullptr);
  FEnvironmentVariables = nullptr;
  if (FApplicationVariables) {
    FApplicationVariables->SetMessageChannel(nullptr);
    FApplicationVariables->SetParentNamespace(nullptr);
  }
  FApplicationVariables = nullptr;
}

// ---- Project objects and exports ----------------------------------------------------------------------------

Ref<IProjectObjectList> TZCApplication::GetObjectList(const String& ACategory) {
  // A new list of the project's own objects, with the category compared ignoring case. Without a
  // project the list is empty, not null.
  auto list = Make<TZCProjectObjectList>();
  Ref<IProjectObjectList> objects = FProject ? FProject->GetProjectObjectList() : nullptr;
  for (Integer i = 0, n = objects ? objects->Get_Count() : 0; i < n; ++i) {
    Ref<IProjectObject> object = objects->ProjectObjects(i);
    if (object && AnsiSameText(ProjectObjectCategory(object.get()), ACategory)) list->AddObject(object);
  }
  return Ref<IProjectObjectList>(list.get());
}

Ref<IProjectObject> TZCApplication::GetRegisteredObject(const String& Name, const String& Category) {
  Ref<IProjectObjectService> service = FProject ? FProject->GetProjectObjectService() : nullptr;
  return service ? service->GetRegisteredObject(Name, Category) : nullptr;
}

void TZCApplication::ProjectObjectCreated(const Ref<ISerializable>& object) {
  if (Ref<IZCProject> project = Supports<IZCProject>(object)) project->SetFileName(FFileName);
}

Ref<TXMLDocument> TZCApplication::ExportProjectAsXML(bool includeEnvirVars, bool includeSystemVars) {
  if (!FProject) throw Exception(u"There is no project to export.");
  FProject->SetName(TPathUtils::ExtractFileName(FFileName, cNameColon));
  auto writer = Make<TKXXMLWriter>(true);
  writer->WriteRootObject(Supports<ISerializable>(FProject));
  if (includeEnvirVars) {
    Ref<IVariableNameSpace> environment = FEnvironmentVariables;
    if (!environment && FApplicationVariables) environment = FApplicationVariables->ResolveNamespace(u"Environment");
    if (environment) {
      // Refreshed just before writing, so the export does not carry the values cloned at load; the
      // open namespace changes with it.
      TCoreGlobalVariableNamespaceManager::Service()->ReloadEnvironmentVariables(environment);
      writer->WriteObject(Supports<ISerializable>(environment));
    }
  }
  if (includeSystemVars && FApplicationVariables) writer->WriteObject(Supports<ISerializable>(FApplicationVariables));
  return writer->GetXMLDocument();
}

// The Kestrix:: prefix matters: without it the name finds this member first and the call recurses
// without end.
String TZCApplication::ConvertZC1Project(const String& text) { return Kestrix::ConvertZC1Project(text); }

// ---- The run log --------------------------------------------------------------------------------------------

Ref<IMessageChannel> NewVariableChannelProxy(const Ref<IMessageChannel>& channel, const String& ownerID,
                                             bool includeParentID) {
  auto proxy = Make<TKestrixMessageChannelProxy>(channel);
  proxy->SetOwnerID(ownerID);
  proxy->SetIncludeParentID(includeParentID);
  return Ref<IMessageChannel>(proxy.get());
}

void TZCApplication::DropLog() {
  // What the old receiver still holds goes into the old archive before both go.
  CloseLogArchive();
  FLogReceiver = nullptr;
  FLogFile = nullptr;
  FBuildHistory = nullptr;
}

// FLogFile stands for the whole set: with it present nothing is made, so DropLog clears the
// receiver and history together with it. Receiver and history start out on the same archive.
void TZCApplication::EnsureLog() {
  if (FLogFile) return;
  FLogFile = TCoreIoC::Resolve<IZCLogArchive>();
  FLogReceiver = NewLogReceiver(Ref<IZCApplicationInstance>(this));
  FLogReceiver->SetArchive(FLogFile);
  FBuildHistory = TCoreIoC::Resolve<IZCBuildHistoryCollection>();
  FBuildHistory->SetLogArchive(FLogFile);
}

void TZCApplication::ReplaceLogArchive() {
  if (!FLogFile) return;  // the next open makes the whole log
  FLogFile = TCoreIoC::Resolve<IZCLogArchive>();
  FLogReceiver->SetArchive(FLogFile);
}

// The current archive is flushed and closed before another file is opened, and a leftover
// temporary log is removed.
void TZCApplication::OpenLogFile(const String& name, const TDBProgressCallback& progress) {
  EnsureLog();
  CloseLogArchive();
  DeleteTemporaryLogFile();
  FLogIsReadOnly = TPathUtils::FileExists(name) && TFileInfo::IsReadOnly(name);
  if (!FLogFile->Open(name, FLogIsReadOnly, progress))
    throw Exception(u"Unable to read log file: " + FLogFile->GetErrorMessage());
}

bool TZCApplication::TryOpenTemporaryLogFile() {
  String guid = NewGUIDString();
  guid = guid.substr(1, guid.size() - 2);
  String name = TPathUtils::GetTemporaryPath() + u"/ZCTempLog-" + guid + u".tmp";
  TFileInfo::DeleteFileIfThere(name);
  TFileInfo::DeleteFileIfThere(LockFileOf(name));
  Clock().Sleep(10);
  name = SanitiseLogFileName(ChangeFileExt(name, u".log5"));
  // Remembered before the open, so that after a failure DeleteTemporaryLogFile finds what the
  // attempt left behind.
  FTmpFile = name;
  return FLogFile->Open(name, false, nullptr);
}

// Tries twice. The second attempt has a new GUID and so another file name, after a short pause and
// after the first one's remains are gone.
void TZCApplication::OpenNewTemporaryLogFile() {
  EnsureLog();
  DeleteTemporaryLogFile();
  if (TryOpenTemporaryLogFile()) return;
  Clock().Sleep(100);
  DeleteTemporaryLogFile();
  if (!TryOpenTemporaryLogFile())
    throw Exception(u"Unable to create temporary log file: " + FLogFile->GetErrorMessage());
}

void TZCApplication::DeleteTemporaryLogFile() {
  if (!FTmpFile.empty() && TPathUtils::FileExists(FTmpFile)) {
    // An open archive holds the file, so it is closed first; then the log goes with its lock file
    // and SQLite's "-journal" file.
    CloseLogArchive();
    TFileInfo::DeleteFileIfThere(FTmpFile);
    TFileInfo::DeleteFileIfThere(LockFileOf(FTmpFile));
    TFileInfo::DeleteFileIfThere(FTmpFile + u"-journal");
  }
  FTmpFile.clear();
}

bool TZCApplication::LogArchiveIsOpenOn(const String& name) {
  // The name is sanitised before comparing, since temporary and moved logs are opened under
  // sanitised names; the raw name could miss an open archive.
  return FLogFile && FLogFile->GetIsOpen() && FLogFile->GetFileName() == SanitiseLogFileName(name);
}

void TZCApplication::CloseLogArchive() {
  if (!FLogFile || !FLogFile->GetIsOpen()) return;
  // Before Close, because the receiver writes into this archive and its waiting entries need it
  // open.
  FlushLogReceiver();
  FLogFile->Close();
}

void TZCApplication::MoveLogTo(const String& newLog) {
  // The copy is made from the archive, so entries still waiting in the receiver would be missing
  // from it.
  FlushLogReceiver();
  // A copy that failed leaves the old log (a temporary one included) in place and open.
  if (!FLogFile->SaveAs(newLog, true)) throw Exception(u"Error saving log file as : " + newLog);
  DeleteTemporaryLogFile();
  FLogIsReadOnly = false;
  if (!FLogFile->Open(newLog, false, nullptr))
    throw Exception(u"Unable to read log file: " + FLogFile->GetErrorMessage());
}

void TZCApplication::FlushLogReceiver() {
  // Only the receiver this object writes through; an included object's is its parent's, whose archive stays.
  if (FLogReceiver && FLogFile && FLogReceiver->GetArchive() == FLogFile) FLogReceiver->Flush();
}

bool TZCApplication::GetLatestRun(TLatestRun& run) {
  // Asks the object's own archive, so an included project without one reports no run;
  // CurrentRunBuildID goes through the receiver and finds the parent's.
  Ref<IZCBuildHistoryItem> item = FLogFile ? FLogFile->GetLatestBuildHistoryItem() : nullptr;
  if (!item) return false;
  run.StartTime = item->GetStartTime();
  run.RunTime = item->GetRunTime();
  run.Result = item->GetResult();
  run.BuildID = item->GetBuildID();
  return true;
}

String TZCApplication::CurrentRunBuildID() {
  Ref<IZCLogArchive> archive = FLogReceiver ? FLogReceiver->GetArchive() : nullptr;
  Ref<IZCBuildHistoryItem> item = archive ? archive->GetLatestBuildHistoryItem() : nullptr;
  if (!item) throw Exception(u"Unable to open current log.");
  return item->GetBuildID();
}

bool TZCApplication::ExportLog(const Ref<IStringExpand>& AExpander, const String& AFileName, TExportFormat AFormat,
                              TLogExportHTMLStyle AHTMLStyle, TLogExportHtmlTheme AHTMLTheme,
                              TZCLogExportOptions AExportOptions, const TStrings* AOtherXMLParameters,
                              const String& ATemplateFile, const String& ASourceID, bool AWait,
                              const TLogExportCall& AExport) {
  Ref<IZCLogReceiver> receiver = FLogReceiver;
  if (!receiver) throw Exception(u"Unable to open current log.");
  // Everything the run logged before the export marker is in the file before the export reads it. The run's
  // own row is written by the receiver's thread too, so its build id is read only after that.
  if (AWait)
    receiver->WaitForExportReady(ASourceID);
  else
    receiver->Flush();
  const String buildID = CurrentRunBuildID();
  Ref<IZCLogArchive> archive = receiver->GetArchive();
  if (!archive) throw Exception(u"Unable to open current log.");
  // AExport decides which part of the run is exported; the rest is the same for the three exports
  // below.
  return ExportRunLog(*archive, buildID, AFileName, AFormat, AExport, Ref<IZCApplicationInstance>(this),
                      AExpander.get(), AHTMLStyle, AHTMLTheme, AExportOptions, AOtherXMLParameters, ATemplateFile);
}

bool TZCApplication::ExportCurrentLog(const Ref<IStringExpand>& AExpander, const String& AFileName,
                                      TExportFormat AFormat, TLogExportHTMLStyle AHTMLStyle,
                                      TLogExportHtmlTheme AHTMLTheme, TZCLogExportOptions AExportOptions,
                                      const TStrings* AOtherXMLParameters, const String& ATemplateFile,
                                      const String& ASourceID, bool AWaitForCompletion) {
  String title = TPathUtils::ExtractFileName(GetProjectFileName(), cNameColon);
  String projectFile = GetProjectFileName();
  // For an included project exported from the root, the parent's path is passed on and the title
  // left empty.
  if (AExportOptions.Contains(TZCLogExportOption::eoExportFromRoot) && FParentAppInstance) {
    projectFile = FParentAppInstance->GetProjectFileName();
    title.clear();
  }
  return ExportLog(AExpander, AFileName, AFormat, AHTMLStyle, AHTMLTheme, AExportOptions, AOtherXMLParameters,
                   ATemplateFile, ASourceID, AWaitForCompletion,
                   [&](IZCLogArchive& archive, TExportFormat format, const String& buildID, String& fileName) {
                     // Captures by reference, so the function must be called before ExportLog
                     // returns and must not be kept.
                     return archive.ExportBuildLog(format, buildID, title, projectFile, fileName, AExportOptions);
                   });
}

bool TZCApplication::ExportTargetLog(const Ref<IStringExpand>& AExpander, const String& ATargetID,
                                     const String& AFileName, TExportFormat AFormat, TLogExportHTMLStyle AHTMLStyle,
                                     TLogExportHtmlTheme AHTMLTheme, TZCLogExportOptions AExportOptions,
                                     const TStrings* AOtherXMLParameters, const String& ATemplateFile,
                                     const String& ASourceID) {
  const String projectFile = GetProjectFileName();
  // Waits without asking the caller, so the target's entries are in the archive before it is read.
  return ExportLog(AExpander, AFileName, AFormat, AHTMLStyle, AHTMLTheme, AExportOptions, AOtherXMLParameters,
                   ATemplateFile, ASourceID, true,
                   [&](IZCLogArchive& archive, TExportFormat format, const String& buildID, String& fileName) {
                     return archive.ExportBuildLogTarget(format, buildID,
                                                         TPathUtils::ExtractFileName(projectFile, cNameColon),
                                                         projectFile, ATargetID, fileName, AExportOptions);
                   });
}

bool TZCApplication::ExportActionLog(const Ref<IStringExpand>& AExpander, const String& AActionID, bool ARecursive,
                                     const String& AFileName, TExportFormat AFormat, TLogExportHTMLStyle AHTMLStyle,
                                     TLogExportHtmlTheme AHTMLTheme, TZCLogExportOptions AExportOptions,
                                     const TStrings* AOtherXMLParameters, const String& ATemplateFile,
                                     const String& ASourceID) {
  const String projectFile = GetProjectFileName();
  return ExportLog(AExpander, AFileName, AFormat, AHTMLStyle, AHTMLTheme, AExportOptions, AOtherXMLParameters,
                   ATemplateFile, ASourceID, true,
                   [&](IZCLogArchive& archive, TExportFormat format, const String& buildID, String& fileName) {
                     // The title is left empty here, unlike in the target export, and ARecursive
                     // is passed to the archive.
                     return archive.ExportBuildLogAction(format, buildID, String(), projectFile, AActionID,
                                                         ARecursive, fileName, AExportOptions);
                   });
}

}  // namespace Kestrix
