#include "Core/Variables/Kestrix.Core.Variables.GlobalNamespaceManager.h"

#include <sys/utsname.h>

#include <cstring>
#include <filesystem>

#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Process/Kestrix.Core.Process.Environment.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "Core/Utils/Kestrix.Core.Utils.Windows.h"
#include "Kestrix.VersionInfo.h"
#include "RTL/SyncObjs.h"

namespace Kestrix {

namespace {

// Holds a namespace's lock for a scope.
class TNamespaceHold {
 public:
  explicit TNamespaceHold(const Ref<IVariableNameSpace>& ns) : FNamespace(ns) { FNamespace->Lock(); }
  ~TNamespaceHold() { FNamespace->Unlock(); }
  TNamespaceHold(const TNamespaceHold&) = delete;
  TNamespaceHold& operator=(const TNamespaceHold&) = delete;

 private:
  const Ref<IVariableNameSpace>& FNamespace;
};

Ref<IVariableNameSpace> NewNamespace(const String& name, TVariableScope scope) {
  Ref<IVariableNameSpace> ns = TCoreIoC::Resolve<IVariableNameSpace>();
  ns->SetNameSpaceScope(scope);
  ns->SetName(name);
  return ns;
}

// A 64-bit program runs only on a 64-bit system; a 32-bit one asks the kernel what the machine is.
bool Is64BitSystem() {
  if (sizeof(void*) == 8) return true;
  utsname u{};
  if (::uname(&u) != 0) return false;
  return std::strstr(u.machine, "64") != nullptr || std::strcmp(u.machine, "s390x") == 0;
}

String CurrentDirectory() {
  std::error_code error;
  const std::filesystem::path p = std::filesystem::current_path(error);
  return error ? String() : FromUTF8(p.string());
}

}  // namespace

Ref<IGlobalVariableNameSpaceManager> TCoreGlobalVariableNamespaceManager::Service() {
  return TCoreIoC::Resolve<IGlobalVariableNameSpaceManager>();
}

TGlobalVariablesNamespaceManager::TGlobalVariablesNamespaceManager() {
  for (String& entry : TProcessEnvironment::Snapshot())
    if (!Trim(entry).empty() && entry != u"=::=::\\") FEnvironmentStartValues.push_back(std::move(entry));
  FEnvironmentVariables = NewNamespace(u"Environment", TVariableScope::vtEnvironment);
  FillEnvironment();
  FSystemVariables = NewNamespace(u"Application", TVariableScope::vtSystem);
  ReloadEnvironmentVariables(FEnvironmentVariables);
  AddBuiltIns();
}

TGlobalVariablesNamespaceManager::~TGlobalVariablesNamespaceManager() = default;

// Adding to a namespace of the environment scope writes the value back, so a rebuild restores the start values
// of those names. Names that differ only in case share one variable: the later entry wins.
void TGlobalVariablesNamespaceManager::FillEnvironment() {
  TNamespaceHold hold(FEnvironmentVariables);
  FEnvironmentVariables->Clear();
  for (const String& entry : FEnvironmentStartValues) {
    const size_t equals = entry.find(u'=');
    if (equals == 0 || equals == String::npos) continue;  // the per-drive entries have no name
    FEnvironmentVariables->AddVariable(entry.substr(0, equals), u"Environment", TVariableType::btString, String(),
                                       entry.substr(equals + 1), false, false, false, String(), String());
  }
}

void TGlobalVariablesNamespaceManager::ReloadEnvironmentVariables(const Ref<IVariableNameSpace>& variableNameSpace) {
  if (!variableNameSpace) return;
  TNamespaceHold hold(variableNameSpace);
  variableNameSpace->Clear();
  FillEnvironment();
  for (const Ref<IVariable>& v : FEnvironmentVariables->Variables()) variableNameSpace->AddVariable(v->Clone());
}

void TGlobalVariablesNamespaceManager::ReloadSystemVariables(const Ref<IVariableNameSpace>& variableNameSpace) {
  if (!variableNameSpace) return;
  TNamespaceHold hold(variableNameSpace);
  variableNameSpace->Clear();
  for (const Ref<IVariable>& v : FSystemVariables->Variables()) variableNameSpace->AddVariable(v->Clone());
}

void TGlobalVariablesNamespaceManager::Lock() { TMonitor::Enter(static_cast<TObject*>(this)); }
void TGlobalVariablesNamespaceManager::Unlock() { TMonitor::Exit(static_cast<TObject*>(this)); }

void TGlobalVariablesNamespaceManager::AddBuiltIns() {
  const Ref<IVariableNameSpace>& app = FSystemVariables;
  auto env = [&](const char16_t* name, String& value) {
    const Ref<IVariable> v = FEnvironmentVariables->GetVariable(name);
    if (v) value = v->GetAsString();
    return static_cast<bool>(v);
  };
  auto add = [&](const String& name, const String& value, const String& comment) {
    app->AddSystemVariable(name, value, comment);
  };
  const String programFilesComment64 =
      u"String - the value of the 64bit Program files on 64bit OS, same as PROGRAMFILESX86 on 32bit OS";
  const String programFilesComment86 =
      u"String - the value of the 32bit Program files on 64bit OS, same as PROGRAMFILESX64 on 32bit OS";
  // The system folder and the shell of this system stand for the Windows ones.
  app->AddVariable(u"SYSDIR", u"System", TVariableType::btString, String(), TPathUtils::GetSysDirectory(), false,
                   false, false, String(), u"The Windows System Directory, eg. \"D:\\WINNT\\System32\"");
  add(u"DOSCMD", u"/bin/sh",
      u"The full path to the Windows Command Shell (DOS command interpreter). This is used internally by Lumacron");
  add(u"IS64BITOS", Is64BitSystem() ? u"True" : u"False", u"Boolean - True if Lumacron is running on a 64bit OS");
  String programFiles, x64, x86;
  const bool haveProgramFiles = env(u"ProgramFiles", programFiles);
  if (!env(u"ProgramW6432", x64)) x64 = haveProgramFiles ? programFiles : String(u"/usr");
  if (!env(u"ProgramFiles(x86)", x86)) x86 = haveProgramFiles ? programFiles : String(u"/usr");
  add(u"PROGRAMFILESX64", x64, programFilesComment64);
  add(u"PROGRAMFILESX86", x86, programFilesComment86);
  add(u"ISINCLUDEDPROJECT", u"False",
      u"Boolean - True if the current project is being run as a child project via the \"Include Lumacron "
      u"Project\" action");
  add(u"LMCALLINGPROJECT", String(),
      u"String - The name of the project which called this one. Blank if this is not an included project.");
  add(u"LMCALLINGTARGETID", String(), u"String - The id of the calling target. Blank if this is not an included project.");
  add(u"ISAUTORUN", u"False",
      u"Boolean - True if the build is being run automatically from the /r IDE command line parameter, or if the "
      u"project is being run under LMCMD.EXE");
  add(u"ISCONSOLE", u"False", u"Boolean - True if the build is being run from the console under LMCMD.EXE");
  add(u"ISINTERACTIVE", u"True", u"Boolean - True if the build is being run under the Lumacron IDE");
  add(u"RUNTYPE", u"0",
      u"When running in the IDE, specifies the type of run. Possible values are script constants btFull [full "
      u"run], btFromCurrent [run from current action], btSelected [only selected actions] or btSelectedAndChilren "
      u"[selected actions and child actions]");
  add(u"LUMACRONDIR", TPathUtils::GetAppPath(), u"The directory in which Lumacron is installed");
  const String projectDir = u"The directory where the currently running Lumacron project is located";
  const String projectExt = u"The extension of the currently running Lumacron project.";
  const String projectFile = u"The file name, without extension, of the currently running Lumacron project file";
  const String projectFileName = u"The full file name of the currently running Lumacron project file";
  add(u"PROJECTDIR", String(), projectDir);
  add(u"PROJECTEXT", String(), projectExt);
  add(u"LMPROJECT", String(), u"The full path to the currently running Lumacron project file");
  add(u"IGNOREDERRORS", u"0",
      u"Integer - The number of ignored actions in error for projects that share variable namespaces");
  add(u"ERRORCOUNT", u"0", u"Integer - The number of actions in error for projects that share variable namespaces");
  add(u"LMIGNOREDRUNERRORS", u"0", u"Integer - The number of ignored actions in error during the build");
  add(u"LMRUNERRORS", u"0", u"Integer - The number of actions in error during the build");
  add(u"PROJECTFILE", String(), projectFile);
  add(u"PROJECTFILENAME", String(), projectFileName);
  add(u"LMISELEVATED", TWindowsUtils::IsElevated() ? u"-1" : u"0", u"Is Lumacron running elevated.");
  add(u"LMSTARTINGDIR", CurrentDirectory(), u"The current directory when Lumacron was launched.");
  add(u"LMPROJECTFILE", String(), projectFile);
  add(u"LMPROJECTFILENAME", String(), projectFileName);
  add(u"LMPROJECTDIR", String(), projectDir);
  add(u"LMPROJECTEXT", String(), projectExt);
  const TVersionRec version = TVersionInfo::GetVersion(String(), nullptr, TStatusTag::Information);
  add(u"LMVERSION",
      Format(u"%d.%d.%d.%d", {Integer(version.MajorVersion), Integer(version.MinorVersion),
                              Integer(version.ReleaseVersion), Integer(version.BuildVersion)}),
      u"The version of Lumacron this project is running under");
}

bool IsProtectedVariable(const String& name) {
  static const char16_t* const kNames[] = {u"RUNTYPE",         u"LUMACRONDIR",   u"PROJECTDIR", u"LMPROJECT",
                                           u"PROJECTFILE",     u"PROJECTFILENAME", u"IGNOREDERRORS",
                                           u"ERRORCOUNT",      u"PROJECTEXT",    u"LMRUNERRORS",
                                           u"LMIGNOREDRUNERRORS"};
  for (const char16_t* n : kNames)
    if (AnsiSameText(name, n)) return true;
  return false;
}

bool IsReservedWord(const String& name) {
  for (const char16_t* n : {u"Environment", u"Application", u"Project", u"Local"})
    if (AnsiSameText(name, n)) return true;
  return false;
}

namespace Core::Variables::GlobalNamespaceManager {
// One manager per process, made on first use.
void RegisterTypes() {
  TCoreIoCRegister::RegisterType<IGlobalVariableNameSpaceManager, TGlobalVariablesNamespaceManager>(true);
}
KX_STARTUP_STEP(TStartupStep::GlobalVariableNamespaces, RegisterTypes);
}  // namespace Core::Variables::GlobalNamespaceManager

}  // namespace Kestrix
