#include "Core/Kestrix.Core.IoC.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

namespace Kestrix {

namespace {

std::atomic<UInt64> gLastSerial{0};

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

String MakeKey(const char16_t* interfaceName, StringView name) {
  String key(interfaceName);
  if (!name.empty()) {
    key.push_back(u'_');
    key.append(name);
  }
  return LowerCase(key);
}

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
}

Ref<IInterface> Resolve(const char16_t* interfaceName, StringView name) {
  std::lock_guard<std::recursive_mutex> g(RegistryLock());
  TRegistry* registry = RegistryPtr();
  TIoCRegistration* reg = nullptr;
  if (registry) {
    auto it = registry->find(MakeKey(interfaceName, name));
    if (it != registry->end()) reg = it->second.get();
  }
  if (!reg) throw EIoCResolutionException(u"No implementation registered for type " + String(interfaceName));
  if (!reg->IsSingleton) return CreateObject(*reg);
  // A failed creation leaves the singleton unresolved, so the next resolve tries again.
  if (!reg->Instance) reg->Instance = CreateObject(*reg);
  return reg->Instance;
}

UInt64 RegistrationSerial(const char16_t* interfaceName, StringView name) {
  std::lock_guard<std::recursive_mutex> g(RegistryLock());
  TRegistry* registry = RegistryPtr();
  if (!registry) return 0;
  auto it = registry->find(MakeKey(interfaceName, name));
  return it == registry->end() ? 0 : it->second->Serial;
}

void RaiseNotImplemented(const char16_t* interfaceName) {
  const String n(interfaceName);
  throw EIoCResolutionException(u"The Implementation registered for type " + n + u" does not actually implement " + n);
}

}  // namespace IoCDetail

void TCoreIoC::ReleaseSingletons() {
  std::unique_ptr<TRegistry> old;
  {
    std::lock_guard<std::recursive_mutex> g(RegistryLock());
    old.reset(RegistryPtr());
    RegistryPtr() = nullptr;
  }
  // The singletons die outside the lock: their destructors may touch the (now empty) registry.
}

}  // namespace Kestrix
