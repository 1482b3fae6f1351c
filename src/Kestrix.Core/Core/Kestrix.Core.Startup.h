// Start-up and shut-down of the engine: `InitCore` fills the service and serialization registries in a fixed
// order, `ShutDownCore` runs the two closing steps. Hosts call `InitCore` once before loading a project; the
// test programs call it from their own `main`.
//
// How a unit takes part (the one way to register anything; read this before adding a unit):
// - A class's reflection (`KX_REGISTER_CLASS`, RTL/Reflection.h) is filled when the library loads. It only
//   describes the class; it registers no service.
// - Every service, serialization, action-type and hook registration is a step of the start-up list. The unit
//   declares its step in its source file, at its place in the order below:
//
//     void RegisterTypes() { TCoreIoCRegister::RegisterType<IProcess, TZCProcess>(false); }
//     KX_STARTUP_STEP(TStartupStep::Processes, RegisterTypes);
//
//   The macro only adds the routine to the list when the library loads; `InitCore` runs the list, ordered by
//   step and, within one step, by the order the units were linked in (stable between runs of one build).
// - Plug-ins do not use the list: they register from their exported `ZCRegister`, called by the package
//   loader after `InitCore`. Plug-in libraries stay loaded until the process ends (`RTLD_NODELETE`), because
//   the registries keep their classes and nothing can drop an entry again.
// - A unit's routine stays in its source file (no header declares it), so nothing can run it twice.
// - Tests that need another registration use the registries' scoped forms, never a call of a unit's routine:
//   TCoreIoC::TScopedOverride (one service, e.g. a fake), TSerializationRegistry::TScopedRegistrations
//   (what a test registers there is undone), TCoreIoC::TScopedRegistry (the service registry's own tests). A
//   test that watches what a step registers puts fresh registries in place and makes the step pending again
//   with Testing::TScopedPendingSteps; its InitCore then runs the step into them as on a first start-up.
// - A hook slot that hosts or other units fill (class-not-found handler, zoom editor, logger...) is a
//   TLockedValue (RTL/SyncObjs.h), or a std::atomic when it holds a plain function pointer; tests put every
//   slot back as they found it (Testing::TScopedHook for a TLockedValue).
//
// `InitCore` runs each routine at most once (one that registers with the scripting service: once for each
// scripting service, and not while there is none). When one raises, the exception passes to the caller and the
// remaining steps stay pending; the next call runs them, starting with the one that failed. A second thread
// calling meanwhile waits for the first.
#pragma once

#include <initializer_list>
#include <memory>
#include <vector>

#include "RTL/Export.h"

namespace Kestrix {

// The start-up order. Numbers leave room between steps; shut-down steps come after every start-up step.
enum class TStartupStep : int {
  // The registry store's backend, on which the registry accessor and the COM class registry stand, and the
  // COM classes built into the engine, which the later steps create.
  ComClasses = 2,
  // What a unit registers for itself, ahead of the ordered steps: the serializable base class, file sets
  // and their patterns, the property-set list, the action base with its scripts and the root action.
  UnitRegistrations = 5,
  Processes = 10,
  ActionService = 20,
  VariableTypes = 30,
  TargetParamValues = 40,
  VariableNamespaces = 50,
  GlobalVariableNamespaces = 52,
  ExpressionExpander = 55,
  ScriptEngineProvider = 60,
  ScriptEngineHelper = 70,
  // The descriptions of native classes that managed code reads.
  ClassInfoCache = 75,
  AntiRecursion = 80,
  FileSetFilterTypes = 90,
  PropertySetRegistry = 100,
  PropertySetDesignService = 110,
  Targets = 120,
  Project = 130,
  UserActionDefinitions = 140,
  OutputMonitor = 150,
  ValidationErrorList = 160,
  XMLObjects = 170,
  FileSetFilterClasses = 180,
  FileSetFilterScriptFunctions = 190,
  FileSetPatternScriptFunctions = 200,
  OptionsService = 210,
  // The engine's option groups, in the options list's order: general, logging, encryption.
  GeneralOptions = 212,
  LogOptions = 214,
  CryptoOptions = 216,
  CustomActionServices = 220,
  CoreActions = 230,
  // The CLR options, the .NET user actions and the managed script engines, after the Active Scripting ones.
  // The CLR itself starts on first use.
  CLRHost = 235,
  PropertySetTypes = 240,
  BuildServerContext = 250,
  LogArchive = 260,
  // Run by ShutDownCore, in this order.
  ShutDownDispatchWrappers = 1010,
  ShutDownOptionsService = 1020,
};

using TStartupProc = void (*)();

// Adds a routine to the start-up list; used through KX_STARTUP_STEP at namespace scope in a source file.
// usesScripting marks a routine that registers with the scripting service (KX_STARTUP_SCRIPTING_STEP).
struct KX_API TStartupRegistration {
  TStartupRegistration(TStartupStep step, const char* name, TStartupProc proc, bool usesScripting = false) noexcept;
};

#define KX_STARTUP_CONCAT2(a, b) a##b
#define KX_STARTUP_CONCAT(a, b) KX_STARTUP_CONCAT2(a, b)
#define KX_STARTUP_STEP(step, proc)                                                                  \
  static const ::Kestrix::TStartupRegistration KX_STARTUP_CONCAT(kxStartupStep_, __LINE__)(step, #proc, \
                                                                                           &proc)
// A routine that registers with the scripting service runs only while one is registered: without one it is
// left out, and a later InitCore runs it for a scripting service registered since (a test's stand-in, say).
#define KX_STARTUP_SCRIPTING_STEP(step, proc)                                                        \
  static const ::Kestrix::TStartupRegistration KX_STARTUP_CONCAT(kxStartupStep_, __LINE__)(step, #proc, \
                                                                                           &proc, true)

// Runs every pending start-up step in order; does nothing once all have run.
KX_API void InitCore();
// After a completed InitCore: runs the shut-down steps. Registrations stay and InitCore stays done.
KX_API void ShutDownCore();
// True once every start-up step has run.
bool CoreInitialized() noexcept;

// What InitCore and ShutDownCore run: one list per process, filled by the registrations above. Tests build
// lists of their own to watch the order, the retry after a failure and the waiting of a second caller.
class TStartupList {
 public:
  TStartupList();
  ~TStartupList();
  TStartupList(const TStartupList&) = delete;
  TStartupList& operator=(const TStartupList&) = delete;

  void Add(TStartupStep step, const char* name, TStartupProc proc, bool usesScripting = false);
  // For Testing::TScopedPendingSteps: the routines of step (not scripting steps) count as pending again, which
  // makes the list uninitialized, or as done again; RestoreInitialized puts back what Initialized said before.
  // SetPending returns that.
  bool SetPending(TStartupStep step, bool pending);
  void RestoreInitialized(bool initialized) noexcept;
  // InitCore's work: each pending start-up step in order, each at most once (a scripting step once per
  // scripting service). A raising step stays pending, and so do the ones after it.
  void Init();
  // ShutDownCore's work: the shut-down steps, after a completed Init.
  void ShutDown();
  bool Initialized() const noexcept;

 private:
  struct TData;
  std::unique_ptr<TData> F;
};

namespace Testing {

// While it lives, the routines of these steps of the process list are pending again, so that the next InitCore
// runs them into the registries the test put in place, as on a first start-up (one that raises stays pending
// and runs again at the next InitCore); at its end they count as done again. No routine runs twice outside it.
class TScopedPendingSteps {
 public:
  explicit TScopedPendingSteps(std::initializer_list<TStartupStep> steps);
  ~TScopedPendingSteps();
  TScopedPendingSteps(const TScopedPendingSteps&) = delete;
  TScopedPendingSteps& operator=(const TScopedPendingSteps&) = delete;

 private:
  std::vector<TStartupStep> FSteps;
  bool FWasInitialized = false;
};

}  // namespace Testing

}  // namespace Kestrix
