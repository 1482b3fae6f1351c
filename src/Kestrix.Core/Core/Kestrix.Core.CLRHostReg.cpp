/*
 * Registers the managed-code features at start-up and puts off starting the CLR until something
 * needs it. The registration step installs a hook through which an assembly cache can ask for the
 * start-up. Hook and direct callers meet in EnsureCLRStarted, which looks up the framework, starts
 * the host and has the cache make its domain, in that order. A process-wide flag, set last,
 * reduces later calls to one atomic read.
 */
#include "Core/Kestrix.Core.CLRHostReg.h"

#include <atomic>
#include <mutex>

#include "Core/Actions/Kestrix.Core.Actions.BaseDotNetBacked.h"
#include "Core/Actions/Kestrix.Core.Actions.DotNetAction.h"
#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.Utils.h"
#include "Core/CLR/Kestrix.Core.CLR.AssemblyCache.h"
#include "Core/CLRHost/Kestrix.Core.CLRHost.Interfaces.h"
#include "Core/CLRHost/Kestrix.Core.CLRHost.Mono.h"
#include "Core/DotNetFrameWork/Kestrix.Core.DotNetFrameWork.Interfaces.h"
#include "Core/Kestrix.Core.CLROptions.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Scripting/Kestrix.Core.Scripting.IronPythonEngine.h"
#include "Core/Scripting/Kestrix.Core.Scripting.PowerShellEngine.h"
#include "Core/Scripting/Kestrix.Core.Scripting.Service.h"
#include "RTL/Reflection.h"

namespace Kestrix {

namespace {

constexpr const char16_t* cCLRFrameworkVersion = u"v4.0";
constexpr const char16_t* cCLRProductName = u"Lumacron";

std::atomic<bool> gCLRUp{false};
// Recursive because GetDomain can re-enter EnsureCLRStarted on the thread that already holds it.
std::recursive_mutex gCLRStartLock;
// Making the domain uses the cache, which asks for the start-up again on this thread.
thread_local bool tCLRStarting = false;

void RegisterCLRHost() {
  RegisterCLROptions();
  CoreScriptingService()->RegisterMethod(ClassInfo<TZCDotNetCustomAction>(), u"InvokeAssemblyMethod", String());
  CustomActionClasses[static_cast<Byte>(TZCUserActionImplType::atDotNet)] = ActionClassOf<TZCDotNetCustomAction>();
  RegisterDotNetServerCalls();
  RegisterPowerShellScriptEngine();
  RegisterIronPythonScriptEngine();
  CLRStartUpHook.store([](IAssemblyCache& cache) { EnsureCLRStarted(cache); });
}

}  // namespace

KX_STARTUP_SCRIPTING_STEP(TStartupStep::CLRHost, RegisterCLRHost);

void EnsureCLRStarted(IAssemblyCache& cache) {
  if (gCLRUp.load()) return;
  std::lock_guard<std::recursive_mutex> g(gCLRStartLock);
  // Another thread may have finished during the wait for the lock. A nested call from GetDomain
  // must also return here, while gCLRUp is still false.
  if (gCLRUp.load() || tCLRStarting) return;
  tCLRStarting = true;
  // Clears the mark on the throwing exits too; left set, it would make later calls on this thread
  // return without starting anything.
  struct TEnd {
    ~TEnd() { tCLRStarting = false; }
  } end;
  const String cCLRRequires = String(u" - ") + cCLRProductName + u" requires at least version 2.0 of the .NET framework.";
  Ref<IZCDotNetFrameWork> framework = DotNetFrameWorkInfoService()->GetFrameWorkByVersion(cCLRFrameworkVersion);
  if (!framework)
    throw Exception(String(u"Unable to load the CLR for .NET Framework version ") + cCLRFrameworkVersion + cCLRRequires);
  Ref<IKXCLRHost> host = CLRHost();
  // A retry after a failed domain finds the host running and does not start it twice.
  if (!host->GetIsStarted() && !host->Start(framework->GetCLRVersion(), rtServer, 1))
    throw Exception(u"Unable to start the .NET CLR" + cCLRRequires);
  if (!cache.GetDomain()) throw Exception(u"Unable to initialise the .NET CLR" + cCLRRequires);
  gCLRUp.store(true);
}

void EnsureCLRStarted() { EnsureCLRStarted(*CoreAssemblyCache()); }

}  // namespace Kestrix
