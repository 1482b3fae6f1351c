// The engine's application domain and the assemblies loaded into it, each once, by name.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "RTL/System.h"

namespace Kestrix {

class TCLRAppDomain;
class TCLRAssembly;
class TStringList;

// Told before the engine's domain is unloaded. The cache holds no reference: a target removes itself
// before it is destroyed.
struct IAppDomainUnloadNotify : virtual IInterface {
  KX_INTERFACE(IAppDomainUnloadNotify, "{11BC9E60-02A8-432C-8CD1-8F5E9F2D90DA}")
  virtual void NotifyUnloadPending() = 0;
};

struct IAssemblyCache : virtual IInterface {
  KX_INTERFACE(IAssemblyCache, "{1BF0858E-31DA-4E5A-BF76-A4EE736C7F9B}")
  // EnsureDomain, then the domain; nil when there is none.
  virtual Ref<TCLRAppDomain> GetDomain() = 0;
  // The assembly of that name ("Foo", "Foo.dll" or a display name with ","); nil when the domain is missing
  // or the runtime gives none. A second load of a name is served from the cache.
  virtual void LoadAssembly(const String& name, Ref<TCLRAssembly>& assembly) = 0;
  virtual bool EnsureDomain() = 0;
  // Only the engine's own domain is unloaded, after every target was told.
  virtual void UnloadDomain() = 0;
  // Forgets the domain and the assemblies without unloading anything.
  virtual void Reset() = 0;
  virtual bool GetUseCustomAppDomain() = 0;
  // When a build ends: unloads the domain where the CLR options ask for it.
  virtual void CheckUnloadOnBuildEnd() = 0;
  virtual void AddUnloadNotify(IAppDomainUnloadNotify* target) = 0;
  virtual void RemoveUnloadNotify(IAppDomainUnloadNotify* target) = 0;
};

// Brings the CLR up for a cache before its first domain (the engine's CLR start-up fills it): raises when
// the runtime cannot come up. Called outside the cache's lock, so it may use the cache itself.
extern std::atomic<void (*)(IAssemblyCache& cache)> CLRStartUpHook;

// One lock serialises every operation (loads from several threads included). It is re-entrant, so a target
// may remove itself, or use the cache, while it is told of an unload.
class TZCAssemblyCache : public TInterfacedObject, public virtual IAssemblyCache {
 public:
  TZCAssemblyCache();
  ~TZCAssemblyCache() override;

  Ref<TCLRAppDomain> GetDomain() override;
  void LoadAssembly(const String& name, Ref<TCLRAssembly>& assembly) override;
  bool EnsureDomain() override;
  void UnloadDomain() override;
  void Reset() override;
  bool GetUseCustomAppDomain() override { return FUseCustomAppDomain; }
  void CheckUnloadOnBuildEnd() override;
  void AddUnloadNotify(IAppDomainUnloadNotify* target) override;
  void RemoveUnloadNotify(IAppDomainUnloadNotify* target) override;

 private:
  void StartCLR();
  bool EnsureDomainLocked();
  std::recursive_mutex FLock;
  std::vector<std::pair<String, Ref<TCLRAssembly>>> FAssemblies;
  const String FHostedVersion = u"v4.0";
  const bool FUseCustomAppDomain;
  std::vector<IAppDomainUnloadNotify*> FUnloadNotifyList;
  Ref<TCLRAppDomain> FDomain;
};

// The process-wide cache, made on the first call.
Ref<IAssemblyCache> CoreAssemblyCache();
// The process-wide cache when it was made; nil otherwise (nothing is made or loaded).
Ref<IAssemblyCache> ExistingCoreAssemblyCache();

// The key of an assembly name: a display name (with ",") unchanged, otherwise without a ".dll" or ".exe"
// extension in any case ("Company.Actions" stays whole).
String AssemblyCacheKey(const String& name);

}  // namespace Kestrix
