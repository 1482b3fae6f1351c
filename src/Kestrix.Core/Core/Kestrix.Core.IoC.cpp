#include "Core/Kestrix.Core.IoC.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace Kestrix {

namespace {

std::atomic<UInt64> gLastSerial{0};
// Moved on under the registry lock by every change of what a key resolves to.
std::atomic<UInt64> gGeneration{1};
void Changed() { gGeneration.fetch_add(1, std::memory_order_release); }

struct TIoCRegistration {
  UInt64 Serial = gLastSerial.fetch_add(1, std::memory_order_relaxed) + 1;
  String InterfaceName;
  IoCDetail::TFactory Factory;
  bool ByDelegate = false;
  bool IsSingleton = false;
  Ref<IInterface> Instance;  // the cached singleton
};

using TRegistry = std::map<String, std::unique_ptr<TIoCRegistration>>;

// One re-entrant lock guards the dictionary and every cached instance. It is never destroyed, so a late
// resolve during process exit still finds it.
std::recursive_mutex& RegistryLock() {
  static auto* lock = new std::recursive_mutex();
  return *lock;
}

TRegistry*& RegistryPtr() {
  static TRegistry* registry = nullptr;
  return registry;
}

// The registry's key, made in a buffer of the thread: loading packages resolves hundreds of thousands of
// definitions, and a look-up needs the key only until it is found.
const String& LookupKey(const char16_t* interfaceName, StringView name) {
  thread_local String key;
  key.assign(interfaceName);
  if (!name.empty()) {
    key.push_back(u'_');
    key.append(name);
  }
  for (Char& c : key) c = LoCase(c);
  return key;
}

String MakeKey(const char16_t* interfaceName, StringView name) { return LookupKey(interfaceName, name); }

Ref<IInterface> CreateObject(const TIoCRegistration& reg) {
  Ref<IInterface> obj = reg.Factory ? reg.Factory() : Ref<IInterface>();
  if (!obj && reg.ByDelegate)
    throw EIoCResolutionException(u"The Activator Delegate registered for type " + reg.InterfaceName +
                                  u" did not instantiate an instance");
  return obj;
}

}  // namespace

namespace IoCDetail {

void Register(const char16_t* interfaceName, StringView name, bool singleton, TFactory factory, bool byDelegate) {
  std::lock_guard<std::recursive_mutex> g(RegistryLock());
  TRegistry*& registry = RegistryPtr();
  if (!registry) registry = new TRegistry();
  String key = MakeKey(interfaceName, name);
  if (registry->count(key))
    throw EIoCException(u"An implementation for type " + String(interfaceName) + u" with name " + String(name) +
                        u" is already registered with IoC");
  auto reg = std::make_unique<TIoCRegistration>();
  reg->InterfaceName = interfaceName;
  reg->Factory = std::move(factory);
  reg->ByDelegate = byDelegate;
  reg->IsSingleton = singleton;
  registry->emplace(std::move(key), std::move(reg));
  Changed();
}

Ref<IInterface> Resolve(const char16_t* interfaceName, StringView name) {
  std::lock_guard<std::recursive_mutex> g(RegistryLock());
  TRegistry* registry = RegistryPtr();
  TIoCRegistration* reg = nullptr;
  if (registry) {
    auto it = registry->find(LookupKey(interfaceName, name));
    if (it != registry->end()) reg = it->second.get();
  }
  if (!reg) throw EIoCResolutionException(u"No implementation registered for type " + String(interfaceName));
  if (!reg->IsSingleton) return CreateObject(*reg);
  // A failed creation leaves the singleton unresolved, so the next resolve tries again.
  if (!reg->Instance) reg->Instance = CreateObject(*reg);
  return reg->Instance;
}

UInt64 Generation() noexcept { return gGeneration.load(std::memory_order_acquire); }

namespace {

// A new object of a kept registration with its cast.
Ref<IInterface> CreateKept(TIoCRegistration& reg, TTypedOf typedOf, void*& typed) {
  Ref<IInterface> obj = CreateObject(reg);
  typed = obj ? typedOf(obj.get()) : nullptr;
  return obj;
}

}  // namespace

Ref<IInterface> ResolveKept(const char16_t* interfaceName, TKeptSingleton& kept, TTypedOf typedOf, void*& typed) {
  std::lock_guard<std::recursive_mutex> g(RegistryLock());
  const UInt64 generation = Generation();
  if (kept.Generation == generation) {
    if (kept.Instance) {
      typed = kept.Typed;
      return Ref<IInterface>(kept.Instance);
    }
    // Every change of a registration moves the generation, so the kept one is still the key's.
    if (kept.Registration) return CreateKept(*static_cast<TIoCRegistration*>(kept.Registration), typedOf, typed);
  }
  TRegistry* registry = RegistryPtr();
  TIoCRegistration* reg = nullptr;
  if (registry) {
    auto it = registry->find(LookupKey(interfaceName, {}));
    if (it != registry->end()) reg = it->second.get();
  }
  if (!reg) throw EIoCResolutionException(u"No implementation registered for type " + String(interfaceName));
  Ref<IInterface> obj;
  if (!reg->IsSingleton) {
    kept = TKeptSingleton{};
    kept.Generation = generation;
    kept.Registration = reg;
    return CreateKept(*reg, typedOf, typed);
  }
  if (!reg->Instance) reg->Instance = CreateObject(*reg);
  obj = reg->Instance;
  typed = obj ? typedOf(obj.get()) : nullptr;
  // A constructor that resolved or registered meanwhile moved the generation: keep only what is still current.
  if (obj && Generation() == generation) kept = TKeptSingleton{generation, obj.get(), typed};
  return obj;
}

UInt64 RegistrationSerial(const char16_t* interfaceName, StringView name) {
  std::lock_guard<std::recursive_mutex> g(RegistryLock());
  TRegistry* registry = RegistryPtr();
  if (!registry) return 0;
  auto it = registry->find(LookupKey(interfaceName, name));
  return it == registry->end() ? 0 : it->second->Serial;
}

void RaiseNotImplemented(const char16_t* interfaceName) {
  const String n(interfaceName);
  throw EIoCResolutionException(u"The Implementation registered for type " + n + u" does not actually implement " + n);
}

struct TSetAsideRegistration {
  String Key;
  std::unique_ptr<TIoCRegistration> Previous;  // nil when the key was free
};

TSetAsideRegistration* SetAside(const char16_t* interfaceName, StringView name) {
  auto saved = std::make_unique<TSetAsideRegistration>();
  saved->Key = MakeKey(interfaceName, name);
  std::lock_guard<std::recursive_mutex> g(RegistryLock());
  if (TRegistry* registry = RegistryPtr()) {
    auto it = registry->find(saved->Key);
    if (it != registry->end()) {
      saved->Previous = std::move(it->second);
      registry->erase(it);
    }
  }
  Changed();
  return saved.release();
}

void PutBack(TSetAsideRegistration* saved) noexcept {
  std::unique_ptr<TSetAsideRegistration> owned(saved);
  std::unique_ptr<TIoCRegistration> dropped;
  {
    std::lock_guard<std::recursive_mutex> g(RegistryLock());
    TRegistry*& registry = RegistryPtr();
    if (!registry) registry = new TRegistry();
    auto it = registry->find(owned->Key);
    if (it != registry->end()) {
      dropped = std::move(it->second);
      registry->erase(it);
    }
    // Only the node allocation can fail here; out of memory, noexcept ends the process.
    if (owned->Previous) registry->emplace(owned->Key, std::move(owned->Previous));
    Changed();
  }
  // The override's singleton dies outside the lock: its destructor may resolve.
}

void ReleaseSingleton(const char16_t* interfaceName, StringView name) {
  Ref<IInterface> released;
  std::lock_guard<std::recursive_mutex> g(RegistryLock());
  if (TRegistry* registry = RegistryPtr()) {
    auto it = registry->find(MakeKey(interfaceName, name));
    if (it != registry->end()) released = std::move(it->second->Instance);
  }
  Changed();
  // Declared before the guard: the singleton dies after the lock is released (its destructor may resolve).
}

struct TSetAsideRegistry {
  TRegistry* Previous = nullptr;
};

TSetAsideRegistry* SetAsideRegistry() {
  auto saved = std::make_unique<TSetAsideRegistry>();
  std::lock_guard<std::recursive_mutex> g(RegistryLock());
  saved->Previous = RegistryPtr();
  RegistryPtr() = nullptr;
  Changed();
  return saved.release();
}

void PutBackRegistry(TSetAsideRegistry* saved) noexcept {
  std::unique_ptr<TSetAsideRegistry> owned(saved);
  std::unique_ptr<TRegistry> scratch;
  {
    std::lock_guard<std::recursive_mutex> g(RegistryLock());
    scratch.reset(RegistryPtr());
    RegistryPtr() = owned->Previous;
    Changed();
  }
  // The scratch registry's singletons die outside the lock and resolve, if they do, in the restored one.
}

}  // namespace IoCDetail

void TCoreIoC::ReleaseSingletons() {
  std::vector<Ref<IInterface>> released;
  {
    std::lock_guard<std::recursive_mutex> g(RegistryLock());
    if (TRegistry* registry = RegistryPtr())
      for (auto& [key, reg] : *registry)
        if (reg->Instance) released.push_back(std::move(reg->Instance));
    Changed();
  }
  // The singletons die outside the lock: their destructors may resolve again.
}

}  // namespace Kestrix
