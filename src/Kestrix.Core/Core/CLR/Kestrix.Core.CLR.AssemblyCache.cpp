/*
 * Keeps one application domain and the assemblies loaded into it, made on demand and shared by the
 * process. GetDomain, EnsureDomain and LoadAssembly first run the start-up hook, then take the
 * lock and make the domain if there is none. LoadAssembly turns the name into a key, looks it up
 * and asks the domain when the key is new. UnloadDomain tells the registered targets before it
 * drops the assemblies and the domain, and a later request makes a new domain.
 */
#include "Core/CLR/Kestrix.Core.CLR.AssemblyCache.h"

#include <atomic>

#include "Core/CLRHost/Kestrix.Core.CLRHost.Interfaces.h"
#include "Core/CLRHost/Kestrix.Core.CLRHost.Mono.h"
#include "Core/DotNetFrameWork/Kestrix.Core.DotNetFrameWork.Interfaces.h"
#include "Core/Kestrix.Core.CLROptions.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "RTL/FindFiles.h"

namespace Kestrix {

namespace {

constexpr const char16_t* cAssembliesFolder = u"ActionDefs/Assemblies/";

bool EndsWithText(const String& text, StringView tail) {
  // The size test comes first because the subtraction is unsigned and would wrap for a text
  // shorter than the tail.
  return text.size() >= tail.size() && AnsiSameText(StringView(text).substr(text.size() - tail.size()), tail);
}

// The CLR-version folders below the program's assembly folder that hold the file, in name order; "1.0"
// is never offered.
String AssemblyVersionsHolding(const String& fileName) {
  const String base = TPathUtils::GetAppPath() + cAssembliesFolder;
  TDirectoryListing listing(base);
  String found;
  // An unreadable folder gives an empty result, which LoadAssembly takes as having no version to
  // suggest.
  if (!listing.Ok()) return found;
  for (Integer i = 0; i < listing.Count(); ++i) {
    const String& entry = listing.Name(i);
    if (entry == u"1.0") continue;
    if (!TPathUtils::FileExists(base + entry + u"/" + fileName)) continue;
    if (!found.empty()) found += u", ";
    found += entry;
  }
  return found;
}

}  // namespace

String AssemblyCacheKey(const String& name) {
  if (name.find(u',') != String::npos) return name;
  // Both extensions are four characters long, so "Foo.DLL" and "Foo.exe" both give "Foo".
  if (EndsWithText(name, u".dll") || EndsWithText(name, u".exe")) return name.substr(0, name.size() - 4);
  return name;
}

std::atomic<void (*)(IAssemblyCache& cache)> CLRStartUpHook{nullptr};

// The choice of domain is read once and is const, so a later change of the setting does not reach
// this cache.
TZCAssemblyCache::TZCAssemblyCache() : FUseCustomAppDomain(::Kestrix::GetUseCustomAppDomain()) {}

TZCAssemblyCache::~TZCAssemblyCache() {
  std::lock_guard<std::recursive_mutex> g(FLock);
  FAssemblies.clear();
  FUnloadNotifyList.clear();
}

void TZCAssemblyCache::StartCLR() {
  // The pointer is loaded once, so the one tested is the one called even if the hook is replaced
  // meanwhile.
  if (auto hook = CLRStartUpHook.load()) hook(*this);
}

Ref<TCLRAppDomain> TZCAssemblyCache::GetDomain() {
  StartCLR();
  std::lock_guard<std::recursive_mutex> g(FLock);
  return EnsureDomainLocked() ? FDomain : nullptr;
}

bool TZCAssemblyCache::EnsureDomain() {
  StartCLR();
  std::lock_guard<std::recursive_mutex> g(FLock);
  return EnsureDomainLocked();
}

// The caller holds FLock. False means the host gave no domain; an unknown framework version raises
// instead.
bool TZCAssemblyCache::EnsureDomainLocked() {
  if (FDomain) return true;
  Ref<IZCDotNetFrameWork> framework = DotNetFrameWorkInfoService()->GetFrameWorkByVersion(FHostedVersion);
  if (!framework) throw Exception(u".NET Framework " + FHostedVersion + u" not found.");
  const String privatePath = String(cAssembliesFolder) + framework->GetCustomActionDirectory();
  Ref<IKXCLRHost> host = CLRHost();
  Ref<TCLRAppDomain> domain;
  if (FUseCustomAppDomain) {
    Ref<TCLRAppDomainSetup> setup = host->CreateDomainSetup();
    // The private path added below is relative, and .NET resolves it against this base.
    setup->SetApplicationBase(TPathUtils::IncludeTrailingDelimiter(TPathUtils::GetAppPath()));
    host->CreateDomainEx(u"Lumacron5", setup, nullptr, domain);
  } else {
    domain = host->GetDefaultDomain();
  }
  if (!domain) return false;
  domain->AppendPrivatePath(privatePath);
  // Stored last: if adding the path raises, FDomain stays nil and the next call starts over
  // instead of using a half-prepared domain.
  FDomain = domain;
  return true;
}

void TZCAssemblyCache::LoadAssembly(const String& name, Ref<TCLRAssembly>& assembly) {
  assembly = nullptr;
  StartCLR();
  std::lock_guard<std::recursive_mutex> g(FLock);
  if (!EnsureDomainLocked()) return;
  const String key = AssemblyCacheKey(name);
  // Keys are compared ignoring case, so "foo.dll" finds an assembly loaded as "Foo".
  for (const auto& [cached, loaded] : FAssemblies)
    if (AnsiSameText(cached, key)) {
      assembly = loaded;
      return;
    }
  Ref<TCLRAssembly> loaded;
  // Held here: an unloaded-domain error resets the cache while the call is still running.
  Ref<TCLRAppDomain> domain = FDomain;
  try {
    loaded = domain->Load(key);
  } catch (const ECLRException& e) {
    // Not found where this CLR looks: say which CLR versions have the file.
    Ref<TCLRExceptionObject> error = e.GetException();
    bool notFound = false;
    try {
      // The type query can itself raise; notFound then stays false and the load error goes out
      // without the version hint.
      notFound = error && error->IsType(u"System.IO.FileNotFoundException");
    } catch (const Exception&) {
    }
    const String versions = notFound ? AssemblyVersionsHolding(AssemblyCacheKey(name) + u".dll") : String();
    if (!versions.empty())
      throw e.Clone(u"Assembly " + key + u" is only available under CLR version(s) " + versions +
                    u". To change your CLR version, go to Tools->Options->Dot Net Tools->CLR Hosting.");
    throw e.Clone(String());
  }
  if (!loaded) return;
  // Reached only after a successful load, so a name that failed is tried again next time.
  FAssemblies.emplace_back(key, loaded);
  assembly = loaded;
}

void TZCAssemblyCache::UnloadDomain() {
  std::lock_guard<std::recursive_mutex> g(FLock);
  // The default domain is never unloaded.
  if (!FDomain || !FUseCustomAppDomain) return;
  // A target may remove itself (or another) while it is told: walk the live list.
  for (size_t i = 0; i < FUnloadNotifyList.size();) {
    IAppDomainUnloadNotify* target = FUnloadNotifyList[i];
    target->NotifyUnloadPending();
    // Advance only if the target is still in place. With A and B listed, A removing itself moves B
    // to index 0, and i must stay 0 for B to be told.
    if (i < FUnloadNotifyList.size() && FUnloadNotifyList[i] == target) ++i;
  }
  FAssemblies.clear();
  Ref<TCLRAppDomain> domain = FDomain;
  // The field is cleared before the host is called, so the cache no longer offers this domain
  // whatever the unload returns; the local reference keeps it alive for the call.
  FDomain = nullptr;
  CLRHost()->UnloadDomain(domain);
}

void TZCAssemblyCache::Reset() {
  std::lock_guard<std::recursive_mutex> g(FLock);
  FAssemblies.clear();
  FDomain = nullptr;
}

void TZCAssemblyCache::CheckUnloadOnBuildEnd() {
  if (!FUseCustomAppDomain) return;
  Ref<IZCCLROptions> options = CLROptions();
  if (options && options->GetUnloadOnBuildEnd()) UnloadDomain();
}

void TZCAssemblyCache::AddUnloadNotify(IAppDomainUnloadNotify* target) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  // Duplicates are not filtered: a target added twice is told twice and needs two removals.
  FUnloadNotifyList.push_back(target);
}

void TZCAssemblyCache::RemoveUnloadNotify(IAppDomainUnloadNotify* target) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  for (auto it = FUnloadNotifyList.begin(); it != FUnloadNotifyList.end(); ++it)
    if (*it == target) {
      FUnloadNotifyList.erase(it);
      return;
    }
}

namespace {
std::once_flag gAssemblyCacheOnce;
Ref<TZCAssemblyCache> gAssemblyCache;
std::atomic<bool> gAssemblyCacheMade{false};
}  // namespace

Ref<IAssemblyCache> CoreAssemblyCache() {
  std::call_once(gAssemblyCacheOnce, [] {
    gAssemblyCache = Make<TZCAssemblyCache>();
    // Set after the cache exists, so ExistingCoreAssemblyCache can test the flag without making a
    // cache itself.
    gAssemblyCacheMade.store(true);
  });
  return gAssemblyCache;
}

Ref<IAssemblyCache> ExistingCoreAssemblyCache() {
  return gAssemblyCacheMade.load() ? CoreAssemblyCache() : nullptr;
}

}  // namespace Kestrix
