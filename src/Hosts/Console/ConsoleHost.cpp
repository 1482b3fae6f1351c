#include "ConsoleHost.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "ConsoleOutput.h"
#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.Service.h"
#include "Core/Actions/Kestrix.Core.Actions.MetricsActions.h"
#include "Core/Kestrix.Core.Application.h"
#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Kestrix.Core.ReturnCodes.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Kestrix.Core.Utils.h"
#include "Core/Logging/Kestrix.Core.Logging.Archive.h"
#include "Core/Logging/Kestrix.Core.Logging.Receiver.h"
#include "Core/Metrics/Kestrix.Core.Metrics.Constants.h"
#include "Core/Packages/Kestrix.Core.Packages.LoaderService.h"
#include "Core/Serialization/Kestrix.Core.Serialization.Opaque.h"
#include "Core/Stepping/Kestrix.Core.Stepping.ProjectRunner.h"
#include "Core/Stepping/Kestrix.Core.Stepping.Stepper.h"
#include "Core/Validation/Kestrix.Core.Validation.ErrorList.h"
#include "Core/Variables/Kestrix.Core.Variables.Interfaces.h"
#include "Libraries/CommandLine/Kestrix.CommandLine.Options.h"
#include "RTL/Classes.h"
#include "RTL/ComObj.h"
#include "RTL/Threads.h"

namespace Lumacron {

using namespace Kestrix;

void HostError(const std::string& text) {
  const std::string line = "lumacron: " + text + "\n";
  std::fflush(stdout);  // keep stdout's lines before ours when both go to one place
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void RegisterCommandLine(THostArguments& args) {
  using namespace Kestrix::CommandLine;
  TOptionsRegistry::SetExeName(u"lumacron");
  // Every absolute path begins with "/", so it is no option prefix here; a value follows its name.
  TOptionsRegistry::SetNameValueSeparator(u" ");
  TOptionsRegistry::SetOptionPrefixes({u"--", u"-", u"@"});
  TOptionsRegistry::RegisterOption<bool>(u"help", u"h", u"Shows this text; after a command, the usage of that command",
                                         [&args](bool value) { args.Help = value; });

  TCommandDefinition run = TOptionsRegistry::RegisterCommand(
      u"run", String(), u"Runs action lists of a project and logs the run beside it, in PROJECT.log5.",
      u"Loads the project and its log, checks that every action's class is registered\n"
      u"and that the project validates, sets each --var (an existing variable takes\n"
      u"the value, any other name becomes a project variable for this run only; the\n"
      u"project file is never written), then runs the --list lists in order (names\n"
      u"match ignoring case; without --list the main list, \"Default\", with its\n"
      u"dependencies).",
      u"run PROJECT [--list NAME]... [--var NAME=VALUE]...");
  run.RegisterUnNamedOption(u"project", u"The project file (.lmp5, .lmx5, .lmz5 or an older format)",
                            [&args](const String& value) { args.Project = ToUTF8(value); })
      ->SetRequired(true);
  run.RegisterOption<TStringDynArray>(u"list", String(), u"An action list to run; give it again for more lists",
                                      [&args](const TStringDynArray& names) {
                                        if (names.back().empty()) throw Exception(u"An action list name is needed");
                                        args.Lists.push_back(ToUTF8(names.back()));
                                      })
      ->SetUsagePlus(true);
  run.RegisterOption<String>(u"var", String(), u"Sets the variable NAME to VALUE for this run, written NAME=VALUE",
                             [&args](const String& value) {
                               const size_t eq = value.find(u'=');
                               if (eq == String::npos || eq == 0) throw Exception(u"NAME=VALUE is needed");
                               args.Vars.emplace_back(ToUTF8(value.substr(0, eq)), ToUTF8(value.substr(eq + 1)));
                             })
      ->SetUsagePlus(true);
  run.AddExample(u"run Build.lmp5");
  run.AddExample(u"run /work/Build.lmp5 --list Clean --list Build --var VERSION=1.2");

  TCommandDefinition regsvr = TOptionsRegistry::RegisterCommand(
      u"regsvr", String(), u"Registers the COM classes of a server library in the class store (with -u, removes them).",
      u"The classes go to the machine-wide class store, which needs write access to\n"
      u"it. Exit status 0 when done, 2 for a usage error, 1 on failure.",
      u"regsvr [-u] LIBRARY.so");
  regsvr.RegisterUnNamedOption(u"library", u"The server library (.so)",
                               [&args](const String& value) { args.Library = ToUTF8(value); })
      ->SetRequired(true);
  regsvr.RegisterOption<bool>(u"unregister", u"u", u"Removes the library's classes instead",
                              [&args](bool value) { args.Unregister = value; });
}

void PrintUsage(const std::string& command, std::FILE* out) {
  Kestrix::CommandLine::TOptionsRegistry::PrintUsage(FromUTF8(command), [out](const String& line) {
    const std::string text = ToUTF8(line) + "\n";
    std::fwrite(text.data(), 1, text.size(), out);
  });
  std::fflush(out);
}

int ExitStatusOf(int returnCode) { return returnCode == ReturnCodes::TERMINATED ? cExitTerminated : returnCode; }

std::string ExitStatusName(int status) {
  return ToUTF8(ReturnCodeToText(status == cExitTerminated ? ReturnCodes::TERMINATED : status));
}

namespace {

// SIGINT and SIGTERM, blocked in every thread and read from a signalfd by a thread of their own, which hands
// each one to the host thread through the synchronize queue: the host's waits serve that queue, so a signal
// wakes them.
class TSignalWatcher {
 public:
  explicit TSignalWatcher(std::function<void(int count)> onSignal) : FOnSignal(std::move(onSignal)) {
    sigemptyset(&FSet);
    sigaddset(&FSet, SIGINT);
    sigaddset(&FSet, SIGTERM);
    // Before any engine thread starts, so all of them inherit the mask; children get a clean one at spawn.
    pthread_sigmask(SIG_BLOCK, &FSet, nullptr);
    FSignalFd = signalfd(-1, &FSet, SFD_CLOEXEC);
    FStopFd = eventfd(0, EFD_CLOEXEC);
    if (FSignalFd >= 0 && FStopFd >= 0) FThread = std::thread([this] { Watch(); });
  }
  ~TSignalWatcher() {
    if (FThread.joinable()) {
      const uint64_t one = 1;
      if (::write(FStopFd, &one, sizeof one) < 0) {
      }
      FThread.join();
    }
    if (FSignalFd >= 0) ::close(FSignalFd);
    if (FStopFd >= 0) ::close(FStopFd);
  }
  TSignalWatcher(const TSignalWatcher&) = delete;
  TSignalWatcher& operator=(const TSignalWatcher&) = delete;

  int Count() const { return FCount.load(); }

 private:
  void Watch() {
    pollfd fds[2] = {{FSignalFd, POLLIN, 0}, {FStopFd, POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents) return;
      signalfd_siginfo info;
      if (::read(FSignalFd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
      const int count = ++FCount;
      TThread::Queue(nullptr, [this, count] { FOnSignal(count); });
      WakeSynchronizeWaiters();
    }
  }

  std::function<void(int)> FOnSignal;
  sigset_t FSet;
  int FSignalFd = -1;
  int FStopFd = -1;
  std::atomic<int> FCount{0};
  std::thread FThread;
};

std::string TextOf(const std::exception& e) {
  if (const auto* engine = dynamic_cast<const Exception*>(&e)) return ToUTF8(engine->Message());
  return e.what();
}

// Every action of the project, each list's root first.
template <class F>
void ForEachAction(const Ref<IZCAction>& action, const F& f) {
  if (!action) return;
  f(action);
  for (Integer i = 0, n = action->GetChildActionCount(); i < n; ++i) ForEachAction(action->GetChildAction(i), f);
}

class THost {
 public:
  explicit THost(const THostArguments& args) : FArgs(args) {}

  int Run() {
    int code = ReturnCodes::OK;
    try {
      code = RunSteps();
    } catch (const std::exception& e) {
      HostError(TextOf(e));
      code = ReturnCodes::UNHANDLEDEXCEPTION;
    }
    code = Close(code);
    const int status = ExitStatusOf(code);
    std::string last = "result: " + ExitStatusName(status) + " (" + std::to_string(status) + ")";
    if (!FLogName.empty()) last += ", log: " + FLogName;
    std::printf("%s\n", last.c_str());
    std::fflush(stdout);
    return status;
  }

 private:
  int RunSteps() {
    // 1. the engine
    try {
      InitCore();
      // Set Metrics and the standard metrics are the host's to offer, so its projects can send metrics.
      MetricsActions::RegisterActions();
      RegisterMetrics();
    } catch (const std::exception& e) {
      HostError("the engine did not start: " + TextOf(e));
      return ReturnCodes::INITERROR;
    }
    FCoreUp = true;
    // 2. the known, enabled plug-ins; one that fails is reported and the rest still load
    FLoader = CorePackageLoaderService();
    FLoader->SetErrorCallback([](TPackageErrorReason reason, const String& package, const String& error) {
      if (reason != TPackageErrorReason::erAlreadyLoaded)
        HostError("plug-in " + ToUTF8(package) + " not loaded: " + ToUTF8(error));
      return true;
    });
    FLoader->LoadPackages(false, true, nullptr, String());
    // 2b. the user action packages of the per-user product folder, after the plug-ins, which may give a kind
    // of user action its class
    LoadActionPackages();
    // 3. actions know they run in a console
    SetConsoleHost(true);
    // 4. the project and its log
    if (int code = Load(); code != ReturnCodes::OK) return code;
    // 5. what cannot run, then what does not validate
    if (int code = Check(); code != ReturnCodes::OK) return code;
    // 6. variables
    if (int code = SetVariables(); code != ReturnCodes::OK) return code;
    // 7, 8. the run
    return RunProject();
  }

  void LoadActionPackages() {
    const std::string folder =
        (std::filesystem::path(ToUTF8(GetProductUserIniFileName())).parent_path() / "ActionDefs").string();
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return;
    Ref<IZCCustomActionServices> services = TCoreCustomActions::Services();
    services->SetPackageErrorCallback([](TPackageErrorReason, const String& package, const String& error) {
      HostError(package.empty() ? ToUTF8(error) : ToUTF8(package) + ": " + ToUTF8(error));
      return true;
    });
    try {
      services->LoadPackages(FromUTF8(folder), false, String(), false);
    } catch (const std::exception& e) {
      // Only saving the package list is left by then: what loaded stays loaded.
      HostError("action packages: " + TextOf(e));
    }
    services->SetPackageErrorCallback(nullptr);
  }

  int Load() {
    const String file = ExpandFileName(FromUTF8(FArgs.Project));
    FApp = NewApplicationInstance(true);
    try {
      FApp->LoadProject(file, TProjectLogMode::Load, nullptr, false, nullptr);
    } catch (const EZCProjectLoadException& e) {
      HostError(ToUTF8(e.Message()));
      return ReturnCodes::PROJECTLOADERROR;
    } catch (const Exception& e) {
      HostError(ToUTF8(e.Message()));
      std::error_code ec;
      if (!std::filesystem::is_regular_file(ToUTF8(file), ec)) return ReturnCodes::FILENOTFOUND;
      // The project was read: what failed is its log.
      return FApp->GetProject() ? ReturnCodes::LOGFILEPROBLEM : ReturnCodes::PROJECTLOADERROR;
    }
    FProject = FApp->GetProject();
    if (Ref<IZCLogArchive> log = FApp->GetLogFile()) {
      FLogName = ToUTF8(log->GetFileName());
      ReportRecovery(*log);
    }
    if (!FProject) {
      HostError("the project did not load: " + ToUTF8(file));
      return ReturnCodes::PROJECTLOADERROR;
    }
    FOutput.Attach(FApp->GetActionMessageChannel());
    return ReturnCodes::OK;
  }

  int Check() {
    bool missing = false;
    Ref<ITargetCollection> lists = FProject->GetActionLists();
    for (Integer i = 0, n = lists->GetCount(); i < n; ++i)
      ForEachAction(lists->GetListByIndex(i)->GetRootAction(), [&](const Ref<IZCAction>& action) {
        if (Ref<IOpaqueObject> opaque = Supports<IOpaqueObject>(action)) {
          HostError(ToUTF8(OpaqueObjectCannotRunMessage(opaque->GetStoredName())));
          missing = true;
        }
      });
    if (missing) return ReturnCodes::REQUIREDPACKAGENOTLOADED;
    Ref<IZCActionValidateErrorList> errors = FProject->ValidateProject(FApp);
    const Integer count = errors ? errors->GetErrorCount() : 0;
    for (Integer i = 0; i < count; ++i) {
      Ref<IZCActionValidationError> entry = errors->GetValidationErrors(i);
      const std::string where = "[" + ToUTF8(entry->GetActionListName()) + "] " + ToUTF8(entry->GetActionDesc());
      TStrings* lines = entry->GetErrors();
      if (!lines || lines->Count() == 0) HostError("does not validate: " + where);
      for (Integer j = 0; lines && j < lines->Count(); ++j)
        HostError("does not validate: " + where + ": " + ToUTF8((*lines)[j]));
    }
    return count > 0 ? ReturnCodes::VALIDATIONERROR : ReturnCodes::OK;
  }

  int SetVariables() {
    FApp->ResetVariables();
    Ref<IVariableNameSpace> variables = FProject->GetVariables();
    for (const auto& [name, value] : FArgs.Vars) {
      const String wname = FromUTF8(name);
      const String wvalue = FromUTF8(value);
      try {
        Ref<IVariable> variable;
        if (variables->TryResolveVariable(wname, variable) && variable) {
          variable->SetAsString(wvalue);
        } else {
          // For this run only: the host never saves the project.
          variable = variables->AddVariable(wname, String(), TVariableType::btString, String(), wvalue, false, false,
                                            false, String(), String());
          variable->SetAsString(wvalue);
        }
      } catch (const std::exception& e) {
        HostError("cannot set variable " + name + ": " + TextOf(e));
        return ReturnCodes::ERRORSETTINGVARIABLE;
      }
    }
    return ReturnCodes::OK;
  }

  int RunProject() {
    std::vector<String> ids;
    Ref<ITargetCollection> lists = FProject->GetActionLists();
    for (const std::string& name : FArgs.Lists) {
      Ref<ITarget> list = lists->GetListByName(FromUTF8(name));
      if (!list) {
        HostError("no action list named " + name);
        return ReturnCodes::INVALIDARGS;
      }
      ids.push_back(list->GetTargetID());
    }
    FRunner = std::make_unique<TProjectRunner>();
    FRunner->Init(Make<TStepper>());
    FRunner->SetProject(FApp, FProject);
    if (!ids.empty()) FRunner->SetTargetsToRun(FApp, ids);
    bool completed = false;
    FRunner->OnCompleted = [&completed](TProjectRunner&) { completed = true; };
    FRunning = true;
    // A signal during the load stops the run before its start.
    if (FSignals.Count() > 0) {
      FRunning = false;
      return ReturnCodes::RUNABORTED;
    }
    FRunner->Run();
    bool threadException = false;
    while (!completed) {
      try {
        FRunner->Pump(INFINITE);
      } catch (const std::exception& e) {
        // Reply 99: the run's thread failed; its completion follows.
        HostError(TextOf(e));
        threadException = true;
      }
    }
    FRunning = false;
    if (FSignals.Count() > 1) return ReturnCodes::TERMINATED;
    if (FSignals.Count() > 0) return ReturnCodes::RUNABORTED;
    if (threadException) return ReturnCodes::PROJTHREADEXCEPTION;
    return FRunner->GetRunResult() ? ReturnCodes::OK : ReturnCodes::BUILDFAILED;
  }

  // On the host thread, from the synchronize queue.
  void OnSignal(int count) {
    if (!FRunning || !FRunner) return;
    if (count == 1) {
      std::fflush(stdout);
      HostError("stopping the run (a second signal ends the current action)");
      FRunner->Stop();
    } else if (count == 2) {
      HostError("ending the current action");
      FRunner->TerminateAction();
    }
  }

  // 9. shutdown, the log written out and closed, the engine down, the plug-ins unloaded.
  int Close(int code) {
    try {
      if (FRunner) {
        if (FRunner->State().FHasController) FRunner->Shutdown();
        FRunner.reset();
      }
      if (FApp) {
        if (Ref<IZCLogReceiver> receiver = FApp->GetLogReceiver()) receiver->Flush();
        // A log that lost rows of the run fails the run's status, unless the run itself failed.
        if (Ref<IZCLogArchive> log = FApp->GetLogFile()) {
          ReportRecovery(*log);
          if (const String error = log->GetWriteError(); !error.empty()) {
            HostError(ToUTF8(error));
            if (code == ReturnCodes::OK) code = ReturnCodes::LOGFILEPROBLEM;
          }
        }
        FOutput.Flush();
        FOutput.Detach();
        FApp->CloseProject();
        FProject = nullptr;
        FApp = nullptr;
      }
      if (FCoreUp) ShutDownCore();
      if (FLoader) {
        FLoader->UnloadAll();
        FLoader = nullptr;
      }
    } catch (const std::exception& e) {
      HostError("shutdown failed: " + TextOf(e));
      if (code == ReturnCodes::OK) code = ReturnCodes::UNHANDLEDEXCEPTION;
    }
    return code;
  }

  // A broken log moved aside, told once (at load, or when a write found it broken).
  void ReportRecovery(IZCLogArchive& log) {
    const String notice = log.GetRecoveryNotice();
    if (notice.empty() || notice == FRecoveryShown) return;
    FRecoveryShown = notice;
    HostError(ToUTF8(notice));
  }

  const THostArguments& FArgs;
  String FRecoveryShown;
  TSignalWatcher FSignals{[this](int count) { OnSignal(count); }};
  TConsoleOutput FOutput{stdout};
  bool FCoreUp = false;
  bool FRunning = false;
  std::string FLogName;
  Ref<ICorePackageLoaderService> FLoader;
  Ref<IZCApplicationInstance> FApp;
  Ref<IZCProject> FProject;
  std::unique_ptr<TProjectRunner> FRunner;
};

}  // namespace

int RunHost(const THostArguments& args) {
  THost host(args);
  return host.Run();
}

int RunRegsvr(const THostArguments& args) {
  try {
    InitCore();
    RegisterComServer(FromUTF8(args.Library), args.Unregister);
  } catch (const std::exception& e) {
    HostError(TextOf(e));
    return 1;
  }
  return 0;
}

}  // namespace Lumacron
