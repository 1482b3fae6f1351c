#include "ConsoleHost.h"

#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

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
#include "Core/Logging/Kestrix.Core.Logging.Utils.h"
#include "Core/Metrics/Kestrix.Core.Metrics.Constants.h"
#include "Core/Packages/Kestrix.Core.Packages.LoaderService.h"
#include "Core/Process/Kestrix.Core.Process.Spawn.h"
#include "Core/Project/Kestrix.Core.Project.Utils.h"
#include "Core/Serialization/Kestrix.Core.Serialization.LoadReport.h"
#include "Core/Serialization/Kestrix.Core.Serialization.Opaque.h"
#include "Core/Stepping/Kestrix.Core.Stepping.ProjectRunner.h"
#include "Core/Stepping/Kestrix.Core.Stepping.Stepper.h"
#include "Core/Validation/Kestrix.Core.Validation.ErrorList.h"
#include "Core/Variables/Kestrix.Core.Variables.GlobalNamespaceManager.h"
#include "Core/Variables/Kestrix.Core.Variables.Interfaces.h"
#include "Kestrix.BuildStamp.h"
#include "Kestrix.VersionInfo.h"
#include "Libraries/CommandLine/Kestrix.CommandLine.Options.h"
#include "RTL/Classes.h"
#include "RTL/ComObj.h"
#include "RTL/KnownCast.h"
#include "RTL/Threads.h"

namespace Lumacron {

using namespace Kestrix;

void HostError(const std::string& text) {
  const std::string line = "lumacron: " + text + "\n";
  std::fflush(stdout);  // keep stdout's lines before ours when both go to one place
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void LogError(const std::string& text, const std::string& logFile) {
  std::string line = text;
  const std::string named = "Unable to open log file " + std::filesystem::path(logFile).stem().string() + "\r\n";
  if (const size_t at = line.find(named); !logFile.empty() && at != std::string::npos)
    line.replace(at, named.size(), "Unable to open log file " + logFile + ": ");
  for (size_t at = 0; (at = line.find_first_of("\r\n", at)) != std::string::npos;)
    line.replace(at, line.compare(at, 2, "\r\n") == 0 ? 2 : 1, ": ");
  HostError(line);
}

void RegisterCommandLine(THostArguments& args) {
  using namespace Kestrix::CommandLine;
  TOptionsRegistry::SetExeName(u"lumacron");
  // Every absolute path begins with "/", so it is no option prefix here; a value follows its name.
  TOptionsRegistry::SetNameValueSeparator(u" ");
  TOptionsRegistry::SetOptionPrefixes({u"--", u"-", u"@"});
  TOptionsRegistry::RegisterOption<bool>(u"help", u"h", u"Shows this text; after a command, the usage of that command",
                                         [&args](bool value) { args.Help = value; });
  TOptionsRegistry::RegisterOption<bool>(u"version", String(), u"Shows the version and the build stamp",
                                         [&args](bool value) { args.Version = value; });

  TCommandDefinition run = TOptionsRegistry::RegisterCommand(
      u"run", String(), u"Runs action lists of a project and logs the run beside it, in PROJECT.log5.",
      u"Loads the project and its log, checks that every action's class is registered\n"
      u"and that the project validates, sets each --var (an existing variable takes\n"
      u"the value, any other name becomes a project variable for this run only; the\n"
      u"project file is never written), then runs the --list lists in order (names\n"
      u"match ignoring case; without --list the main list, \"Default\", with its\n"
      u"dependencies).\n"
      u"\n"
      u"Exit status:\n"
      u"  0  OK                        the run succeeded\n"
      u"  1  BUILDFAILED               the run failed\n"
      u"  2  INVALIDARGS               a usage error, or no such action list\n"
      u"  3  FILENOTFOUND              the project file does not exist\n"
      u"  5  LOGFILEPROBLEM            the log cannot be opened or written\n"
      u"  7  PROJTHREADEXCEPTION       the run's thread failed\n"
      u"  8  RUNABORTED                stopped by a signal\n"
      u"  9  PROJECTLOADERROR          the project does not load (with --strict,\n"
      u"                               also a load warning)\n"
      u"  10 INITERROR                 the engine did not start\n"
      u"  11 VALIDATIONERROR           the project does not validate\n"
      u"  13 REQUIREDPACKAGENOTLOADED  an action's class is not registered\n"
      u"  14 ERRORSETTINGVARIABLE      a --var is refused\n"
      u"  15 UNHANDLEDEXCEPTION        anything else\n"
      u"  130 TERMINATED               a second signal ended the run",
      u"run PROJECT [--list NAME]... [--var NAME=VALUE]... [--strict] [--verbose|--quiet]");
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
  run.RegisterOption<bool>(u"strict", String(), u"Makes every load warning a load error (exit status 9)",
                           [&args](bool value) { args.Strict = value; });
  run.RegisterOption<bool>(u"verbose", u"v", u"Also prints the actions' Debug lines",
                           [&args](bool value) { args.Verbose = value; });
  run.RegisterOption<bool>(u"quiet", u"q", u"Prints only warnings, errors and the result line",
                           [&args](bool value) { args.Quiet = value; });
  run.AddExample(u"run Build.lmp5");
  run.AddExample(u"run /work/Build.lmp5 --list Clean --list Build --var VERSION=1.2");

  TCommandDefinition log = TOptionsRegistry::RegisterCommand(
      u"log", String(), u"Exports a run of a log (PROJECT.log5) as HTML, XML or text.",
      u"Writes one run of the log as the Export Log action does, with the parts and\n"
      u"the HTML style of the logging options. Exit status 0 when written, 2 for a\n"
      u"usage error or no such run, 3 when the log does not exist, 5 when it cannot\n"
      u"be read, 1 when the export fails.",
      u"log export LOG.log5 --format html|xml|text [--run N] [--errors-only] [-o OUT]");
  log.RegisterUnNamedOption(u"action", u"What to do with the log: export",
                            [&args](const String& value) { args.LogCommand = ToUTF8(value); })
      ->SetRequired(true);
  log.RegisterUnNamedOption(u"log", u"The log file (.log5)", [&args](const String& value) { args.LogFile = ToUTF8(value); })
      ->SetRequired(true);
  log.RegisterOption<String>(u"format", String(), u"html, xml or text",
                             [&args](const String& value) { args.Format = ToUTF8(value); })
      ->SetRequired(true);
  log.RegisterOption<String>(u"run", String(), u"The run to export, counted from 1 (the oldest); the latest without it",
                             [&args](const String& value) { args.Run = ToUTF8(value); });
  log.RegisterOption<bool>(u"errors-only", String(), u"Only the actions that failed",
                           [&args](bool value) { args.ErrorsOnly = value; });
  log.RegisterOption<String>(u"output", u"o", u"The file to write; the log's name with .html, .xml or .txt without it",
                             [&args](const String& value) { args.Output = ToUTF8(value); });
  log.AddExample(u"log export Build.log5 --format html");
  log.AddExample(u"log export Build.log5 --format text --run 3 --errors-only -o failures.txt");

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

std::string VersionLine() {
  const TVersionRec own = TVersionInfo::GetVersion(String(), nullptr, TStatusTag::Information);
  return "lumacron " + ToUTF8(own.FileVersion) + " (build " KX_ENGINE_BUILD_STAMP ")";
}

int ExitStatusOf(int returnCode) { return returnCode == ReturnCodes::TERMINATED ? cExitTerminated : returnCode; }

std::string ExitStatusName(int status) {
  return ToUTF8(ReturnCodeToText(status == cExitTerminated ? ReturnCodes::TERMINATED : status));
}

namespace {

// SIGINT, SIGTERM and SIGHUP, blocked in every thread and read from a signalfd by a thread of their own, which
// hands each one to the host thread through the synchronize queue: the host's waits serve that queue, so a
// signal wakes them. The level says how far the run is to go: the first SIGINT stops the run (1), a second one
// ends the current action as well (2); SIGTERM and SIGHUP go to 2 at once. The thread starts once the plug-ins
// are loaded: with a second thread each page-table change of the loader's (a library's protection, an unmapping)
// is also flushed on the processor that thread last ran on, a tenth to a quarter of the empty project's time.
// A signal of that time waits on the descriptor and is read when the watcher starts (two SIGINTs of it are one).
class TSignalWatcher {
 public:
  explicit TSignalWatcher(std::function<void(int level)> onSignal) : FOnSignal(std::move(onSignal)) {
    sigemptyset(&FSet);
    sigaddset(&FSet, SIGINT);
    sigaddset(&FSet, SIGTERM);
    sigaddset(&FSet, SIGHUP);
    // Before any engine thread starts, so all of them inherit the mask; children get a clean one at spawn.
    pthread_sigmask(SIG_BLOCK, &FSet, nullptr);
    FSignalFd = signalfd(-1, &FSet, SFD_CLOEXEC);
    FStopFd = eventfd(0, EFD_CLOEXEC);
  }
  // What came before is read here, so the level is known when this returns.
  void Start() {
    if (FSignalFd < 0 || FStopFd < 0 || FThread.joinable()) return;
    pollfd pending{FSignalFd, POLLIN, 0};
    while (::poll(&pending, 1, 0) == 1 && ReadOne()) {
    }
    FThread = std::thread([this] { Watch(); });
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

  int Level() const { return FLevel.load(); }

 private:
  void Watch() {
    pollfd fds[2] = {{FSignalFd, POLLIN, 0}, {FStopFd, POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents) return;
      ReadOne();
    }
  }

  // One signal from the descriptor, handed to the host thread; false when none could be read.
  bool ReadOne() {
    signalfd_siginfo info;
    if (::read(FSignalFd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) return false;
    const int level = info.ssi_signo == SIGINT ? std::min(FLevel.load() + 1, 2) : 2;
    if (FLevel.exchange(level) == level) return true;  // a third signal asks nothing new
    TThread::Queue(nullptr, [this, level] { FOnSignal(level); });
    WakeSynchronizeWaiters();
    return true;
  }

  std::function<void(int)> FOnSignal;
  sigset_t FSet;
  int FSignalFd = -1;
  int FStopFd = -1;
  std::atomic<int> FLevel{0};
  std::thread FThread;
};

constexpr const char* cProjectKinds = "a project is a .lmp5, .lmx5 or .lmz5 file, or an older format";

std::string ExtensionOf(const String& file) { return std::filesystem::path(ToUTF8(file)).extension().string(); }

// The extensions the project readers know: the current three and the older formats'.
bool KnownProjectExtension(const String& file) {
  const String ext = LowerCase(FromUTF8(ExtensionOf(file)));
  if (ext == u".lmp5" || ext == u".lmx5" || ext == u".lmz5" || ext == u".lmp" || ext == u".lmpz") return true;
  return ext.size() == 5 && ext.starts_with(u".lm") && ext[4] >= u'2' && ext[4] <= u'4';
}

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

// A large project's objects are made one after another from fresh heap, and each 4 KB page of it costs a fault
// (a fifth of reading 100,000 actions): for a project file of a megabyte or more the heap grows at once by about
// what the project will take (address space until touched) and that range asks for huge pages, which the
// usual "madvise" setting of transparent huge pages grants where asked. The heap keeps what is freed for the
// run's records rather than handing it back, and blocks up to 32 MB come from it. Where the heap cannot grow
// in one piece, nothing changes.
void ReserveHeapFor(const std::string& projectFile) {
  struct stat st;
  if (::stat(projectFile.c_str(), &st) != 0 || st.st_size < (1 << 20)) return;
  constexpr uintptr_t cHugePage = 2u << 20;
  // 100,000 Delay actions take about 17 bytes of heap a byte of their file.
  const size_t reserve = std::min<size_t>(static_cast<size_t>(st.st_size) * 24 + (64u << 20), 1u << 30);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(reserve));
  mallopt(M_TOP_PAD, static_cast<int>(reserve));
  char* const before = static_cast<char*>(::sbrk(0));
  std::vector<void*> blocks;
  while (::sbrk(0) == before && blocks.size() < 64) blocks.push_back(std::malloc(64 << 10));
  for (void* block : blocks) std::free(block);
  mallopt(M_TOP_PAD, 128 << 10);
  const uintptr_t end = reinterpret_cast<uintptr_t>(::sbrk(0));  // after the frees, which may trim a little
  const uintptr_t from = (reinterpret_cast<uintptr_t>(before) + cHugePage - 1) & ~(cHugePage - 1);
  const uintptr_t to = end & ~(cHugePage - 1);
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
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
    FSignals.Start();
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
    FFile = ToUTF8(file);
    ReserveHeapFor(FFile);
    FApp = NewApplicationInstance(true);
    try {
      const TProjectLoadReport::TOpen open(FReport);
      FApp->LoadProject(file, TProjectLogMode::Load, nullptr, false, nullptr);
    } catch (const EZCProjectLoadException& e) {
      // The reader's own places and words where it has them, else the engine's text.
      if (!FReport.HasErrors()) HostError(ToUTF8(e.Message()));
      PrintLoadNotes();
      if (!FReport.HasErrors() && !KnownProjectExtension(file))
        HostError(FFile + (ExtensionOf(file).empty() ? " has no extension" : " has the extension " + ExtensionOf(file)) +
                  "; " + cProjectKinds);
      return ReturnCodes::PROJECTLOADERROR;
    } catch (const Exception& e) {
      // The project was read: what failed is its log.
      const bool logProblem = FApp->GetProject() != nullptr;
      if (logProblem)
        LogError(ToUTF8(e.Message()), LogFileNameOf());
      else
        HostError(ToUTF8(e.Message()));
      PrintLoadNotes();
      std::error_code ec;
      if (std::filesystem::is_directory(FFile, ec)) HostError(FFile + " is a folder; " + cProjectKinds);
      if (!std::filesystem::is_regular_file(FFile, ec)) return ReturnCodes::FILENOTFOUND;
      if (e.Message() == cLockedLogText) HostError("the locked log is " + LogFileNameOf());
      return logProblem ? ReturnCodes::LOGFILEPROBLEM : ReturnCodes::PROJECTLOADERROR;
    }
    PrintLoadNotes();
    if (FArgs.Strict && FReport.HasWarnings()) return ReturnCodes::PROJECTLOADERROR;
    FProject = FApp->GetProject();
    if (Ref<IZCLogArchive> log = FApp->GetLogFile()) {
      FLogName = ToUTF8(log->GetFileName());
      ReportRecovery(*log);
    }
    if (!FProject) {
      HostError("the project did not load: " + ToUTF8(file));
      return ReturnCodes::PROJECTLOADERROR;
    }
    return ReturnCodes::OK;
  }

  // "FILE:LINE[:COLUMN]: " of a place in the project file.
  std::string Place(Integer line, Integer column = 0) const {
    std::string place = FFile + ":" + std::to_string(line);
    if (column > 0) place += ":" + std::to_string(column);
    return place + ": ";
  }

  // The reader's notes, in the order it met them: each warning one line, each error with its line of context.
  void PrintLoadNotes() {
    std::fflush(stdout);
    for (const TProjectLoadNote& note : FReport.Notes()) {
      std::string text;
      switch (note.Kind) {
        case TProjectLoadNoteKind::lnWarning: text = Place(note.Line) + ToUTF8(note.Text); break;
        case TProjectLoadNoteKind::lnSyntaxError:
          text = Place(note.Line, note.Column) + "syntax error: " + ToUTF8(note.Text);
          break;
        case TProjectLoadNoteKind::lnError: text = Place(note.Line, note.Column) + ToUTF8(note.Text); break;
        case TProjectLoadNoteKind::lnUnterminatedQuote:
          text = "lumacron: unterminated quoted value starting at " + FFile + ":" + std::to_string(note.Line) + ":" +
                 std::to_string(note.Column);
          break;
      }
      text += "\n";
      if (!Trim(note.SourceLine).empty()) text += "    " + ToUTF8(note.SourceLine) + "\n";
      std::fwrite(text.data(), 1, text.size(), stderr);
    }
  }

  // The project file's line of an action, 0 when the reader did not say.
  Integer LineOf(const Ref<IZCAction>& action) const {
    return action ? FReport.LineOf(action->GetObjectImplmentation()) : 0;
  }

  // A host line about an action: at its place in the file when that is known.
  void ActionError(const Ref<IZCAction>& action, const std::string& text) {
    if (const Integer line = LineOf(action); line > 0) {
      std::fflush(stdout);
      const std::string out = Place(line) + text + "\n";
      std::fwrite(out.data(), 1, out.size(), stderr);
    } else {
      HostError(text);
    }
  }

  // The log a load of the project opens.
  std::string LogFileNameOf() const {
    auto* app = dynamic_cast<TZCApplication*>(FApp.get());
    if (!app) return std::string();
    return ToUTF8(SanitiseLogFileName(app->GetLogFileName(TProjectFileVersion::lm5, TProjectLogMode::Load)));
  }

  int Check() {
    bool missing = false;
    Ref<ITargetCollection> lists = FProject->GetActionLists();
    for (Integer i = 0, n = lists->GetCount(); i < n; ++i)
      ForEachAction(lists->GetListByIndex(i)->GetRootAction(), [&](const Ref<IZCAction>& action) {
        if (Ref<IOpaqueObject> opaque{KnownCast<IOpaqueObject>(action.get())}) {
          ActionError(action, ToUTF8(OpaqueObjectCannotRunMessage(opaque->GetStoredName())));
          missing = true;
        }
      });
    if (missing) return ReturnCodes::REQUIREDPACKAGENOTLOADED;
    Ref<IZCActionValidateErrorList> errors = FProject->ValidateProject(FApp);
    const Integer count = errors ? errors->GetErrorCount() : 0;
    for (Integer i = 0; i < count; ++i) {
      Ref<IZCActionValidationError> entry = errors->GetValidationErrors(i);
      Ref<IZCAction> action;
      for (Integer l = 0, n = lists->GetCount(); l < n && !action; ++l)
        action = lists->GetListByIndex(l)->FindActionByID(entry->GetActionID());
      const std::string where = "[" + ToUTF8(entry->GetActionListName()) + "] " + ToUTF8(entry->GetActionDesc());
      TStrings* lines = entry->GetErrors();
      if (!lines || lines->Count() == 0) ActionError(action, "does not validate: " + where);
      for (Integer j = 0; lines && j < lines->Count(); ++j)
        ActionError(action, "does not validate: " + where + ": " + ToUTF8((*lines)[j]));
    }
    return count > 0 ? ReturnCodes::VALIDATIONERROR : ReturnCodes::OK;
  }

  int SetVariables() {
    FApp->ResetVariables();
    Ref<IVariableNameSpace> variables = FProject->GetVariables();
    for (const auto& [name, value] : FArgs.Vars) {
      const String wname = FromUTF8(name);
      const String wvalue = FromUTF8(value);
      if (IsProtectedVariable(wname)) {
        HostError("cannot set variable " + name + ": the engine sets it");
        return ReturnCodes::ERRORSETTINGVARIABLE;
      }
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

  // A list the file holds: a project always has a "Default", which a file without one did not give it.
  bool InFile(const Ref<ITarget>& list) const {
    if (!list) return false;
    const Ref<ISerializable> stored = Supports<ISerializable>(list);
    return !FReport.GetLinesKnown() || (stored && FReport.LineOf(stored->GetImplementation()) > 0);
  }

  int RunProject() {
    std::vector<String> ids;
    Ref<ITargetCollection> lists = FProject->GetActionLists();
    const std::vector<std::string> wanted = FArgs.Lists.empty() ? std::vector<std::string>{"Default"} : FArgs.Lists;
    for (const std::string& name : wanted) {
      Ref<ITarget> list = lists->GetListByName(FromUTF8(name));
      if (!InFile(list)) {
        HostError("no action list named " + name + " in " + FFile);
        std::string names;
        for (Integer i = 0, n = lists->GetCount(); i < n; ++i)
          if (Ref<ITarget> other = lists->GetListByIndex(i); InFile(other))
            names += (names.empty() ? "" : ", ") + ToUTF8(other->GetListName());
        HostError(names.empty() ? "the project has no action lists" : "the project's action lists: " + names);
        return ReturnCodes::INVALIDARGS;
      }
      if (!FArgs.Lists.empty()) ids.push_back(list->GetTargetID());
    }
    StartOutput();
    FRunner = std::make_unique<TProjectRunner>();
    FRunner->Init(Make<TStepper>());
    FRunner->SetProject(FApp, FProject);
    if (!ids.empty()) FRunner->SetTargetsToRun(FApp, ids);
    bool completed = false;
    FRunner->OnCompleted = [&completed](TProjectRunner&) { completed = true; };
    FRunning = true;
    // A signal during the load stops the run before its start.
    if (const int level = FSignals.Level(); level > 0) {
      FRunning = false;
      return level > 1 ? ReturnCodes::TERMINATED : ReturnCodes::RUNABORTED;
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
    if (FSignals.Level() > 1) return ReturnCodes::TERMINATED;
    if (FSignals.Level() > 0) return ReturnCodes::RUNABORTED;
    if (threadException) return ReturnCodes::PROJTHREADEXCEPTION;
    return FRunner->GetRunResult() ? ReturnCodes::OK : ReturnCodes::BUILDFAILED;
  }

  // The run's lines on stdout: the level asked for, progress on a terminal, the branches of parallel groups.
  void StartOutput() {
    TOutputOptions options;
    options.Level = FArgs.Quiet ? TOutputLevel::Quiet : FArgs.Verbose ? TOutputLevel::Verbose : TOutputLevel::Normal;
    // Actions of a console send progress only for a console that shows it: on a terminal, unless quiet.
    options.Progress = ::isatty(STDOUT_FILENO) == 1 && options.Level != TOutputLevel::Quiet;
    SetConsoleShowsProgress(options.Progress);
    auto numbers = std::make_shared<std::unordered_map<String, int>>();
    Ref<ITargetCollection> lists = FProject->GetActionLists();
    for (Integer i = 0, n = lists->GetCount(); i < n; ++i)
      ForEachAction(lists->GetListByIndex(i)->GetRootAction(), [&](const Ref<IZCAction>& action) {
        if (action->GetActionType() != TZCActionType::atAsyncAction) return;
        for (Integer c = 0, count = action->GetChildActionCount(); c < count; ++c)
          (*numbers)[action->GetChildAction(c)->GetObjectID()] = static_cast<int>(c + 1);
      });
    options.BranchNumber = [numbers](const String& id) {
      const auto it = numbers->find(id);
      return it == numbers->end() ? 0 : it->second;
    };
    FOutput.SetOptions(std::move(options));
    FOutput.Attach(FApp->GetActionMessageChannel());
  }

  // On the host thread, from the synchronize queue. A terminate always comes with a stop, so that the run
  // ends with the action: SIGTERM or SIGHUP as the first signal makes both at once.
  void OnSignal(int level) {
    if (!FRunning || !FRunner) return;
    std::fflush(stdout);
    if (level == 1) {
      HostError("stopping the run (a second signal ends the current action)");
    } else {
      HostError("ending the current action");
    }
    if (!FStopped) FRunner->Stop();
    FStopped = true;
    if (level > 1) FRunner->TerminateAction();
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
            LogError(ToUTF8(error), ToUTF8(log->GetFileName()));
            if (code == ReturnCodes::OK) code = ReturnCodes::LOGFILEPROBLEM;
          }
        }
        FOutput.Flush();
        FOutput.Detach();
        FApp->CloseProject();
        FProject = nullptr;
        FApp = nullptr;
      }
      // Nothing we started outlives us: what is still running in the groups of our programs goes now.
      ProcessSpawn::KillStartedProcessGroups();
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
  std::string FFile;
  TProjectLoadReport FReport;
  String FRecoveryShown;
  TSignalWatcher FSignals{[this](int count) { OnSignal(count); }};
  TConsoleOutput FOutput{stdout};
  bool FCoreUp = false;
  bool FRunning = false;
  bool FStopped = false;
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
