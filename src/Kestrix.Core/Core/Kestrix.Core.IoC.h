// The service registry: modules register which class implements an interface, and code that needs the
// interface resolves it here without naming the class. Registrations are keyed by the short interface name
// in lower case, plus "_" and the name for named ones.
#pragma once

#include <functional>
#include <type_traits>

#include "RTL/KnownCast.h"
#include "RTL/SysUtils.h"

namespace Kestrix {

class EIoCException : public Exception {
 public:
  using Exception::Exception;
  const char16_t* ClassName() const noexcept override { return u"EIoCException"; }
};
class EIoCRegistrationException : public EIoCException {
 public:
  using EIoCException::EIoCException;
  const char16_t* ClassName() const noexcept override { return u"EIoCRegistrationException"; }
};
class EIoCResolutionException : public EIoCException {
 public:
  using EIoCException::EIoCException;
  const char16_t* ClassName() const noexcept override { return u"EIoCResolutionException"; }
};

template <class T>
using TActivatorDelegate = std::function<Ref<T>()>;

// Creates an object of a class through its parameterless constructor, as the registry does.
struct TClassActivator {
  template <class TImpl>
  static Ref<IInterface> CreateInstance() {
    static_assert(std::is_base_of_v<IInterface, TImpl>, "the implementation must implement an interface");
    static_assert(std::is_default_constructible_v<TImpl>, "the implementation needs a parameterless constructor");
    return Ref<IInterface>(static_cast<IInterface*>(New<TImpl>()));
  }
};

namespace IoCDetail {
using TFactory = std::function<Ref<IInterface>()>;
// factory is the class activator (byDelegate false) or the activator delegate (byDelegate true).
KX_API void Register(const char16_t* interfaceName, StringView name, bool singleton, TFactory factory, bool byDelegate);
KX_API Ref<IInterface> Resolve(const char16_t* interfaceName, StringView name);
KX_API UInt64 RegistrationSerial(const char16_t* interfaceName, StringView name);
// Moves on with every registration, override, set-aside registry and released singleton: what was resolved
// at one value resolves the same while it stays.
KX_API UInt64 Generation() noexcept;
// A singleton that a caller keeps between resolves, with its cast to the caller's interface: good while the
// generation is the one it was kept at, since the registry holds the object until the generation moves.
// For a key that makes a new object each time, the registration is kept instead (found once, not again for
// every object); the cast of each object it makes is remembered for its class (KnownCast).
struct TKeptSingleton {
  UInt64 Generation = 0;
  IInterface* Instance = nullptr;
  void* Typed = nullptr;
  void* Registration = nullptr;
};
using TTypedOf = void* (*)(IInterface* object);
// The kept singleton while it is good, else the key resolved again (kept when it is a singleton, with its cast
// by typedOf); typed is the cast, nil when the object does not implement the interface.
KX_API Ref<IInterface> ResolveKept(const char16_t* interfaceName, TKeptSingleton& kept, TTypedOf typedOf,
                                   void*& typed);
void ReleaseSingleton(const char16_t* interfaceName, StringView name);
[[noreturn]] KX_API void RaiseNotImplemented(const char16_t* interfaceName);

struct TSetAsideRegistration;
// Takes the registration of one key out of the registry (the key is then free) and puts it back.
KX_API TSetAsideRegistration* SetAside(const char16_t* interfaceName, StringView name);
KX_API void PutBack(TSetAsideRegistration* saved) noexcept;

struct TSetAsideRegistry;
TSetAsideRegistry* SetAsideRegistry();
void PutBackRegistry(TSetAsideRegistry* saved) noexcept;
}  // namespace IoCDetail

// Registration runs in the modules' registration routines. Objects are created while the registry lock is
// held (a singleton exactly once), so a constructor may resolve on its own thread but must never wait for
// another thread that resolves: that thread waits for the lock the constructor holds.
struct TCoreIoCRegister {
  // EIoCException "An implementation for type %s with name %s is already registered with IoC".
  template <class TIntf, class TImpl>
  static void RegisterType(bool singleton, StringView name = {}) {
    IoCDetail::Register(TIntf::InterfaceName, name, singleton, &TClassActivator::CreateInstance<TImpl>, false);
  }
  template <class TIntf>
  static void RegisterType(bool singleton, TActivatorDelegate<TIntf> delegate, StringView name = {}) {
    IoCDetail::Register(
        TIntf::InterfaceName, name, singleton,
        [d = std::move(delegate)]() -> Ref<IInterface> {
          Ref<TIntf> r = d ? d() : Ref<TIntf>();
          return Ref<IInterface>(static_cast<IInterface*>(r.get()));
        },
        true);
  }
};

struct TCoreIoC {
  // EIoCResolutionException "No implementation registered for type %s", "The Activator Delegate registered
  // for type %s did not instantiate an instance", "The Implementation registered for type %s does not
  // actually implement %s".
  template <class T>
  static Ref<T> Resolve(StringView name = {}) {
    if (name.empty()) {
      // Services are resolved on hot paths (the script-engine pool, once or more an action): a singleton is
      // kept, with its cast, until the registry changes.
      static IoCDetail::TKeptSingleton kept;
      void* typed = nullptr;
      Ref<IInterface> obj = IoCDetail::ResolveKept(
          T::InterfaceName, kept, [](IInterface* p) -> void* { return KnownCast<T>(p); }, typed);
      if (!typed) IoCDetail::RaiseNotImplemented(T::InterfaceName);
      return Ref<T>(static_cast<T*>(typed));
    }
    Ref<IInterface> obj = IoCDetail::Resolve(T::InterfaceName, name);
    Ref<T> result = Supports<T>(obj.get());
    if (!result) IoCDetail::RaiseNotImplemented(T::InterfaceName);
    return result;
  }
  // Identifies the registration in place for T: 0 while there is none; every new registration gets a number
  // of its own, so a caller can tell that the implementation was replaced.
  template <class T>
  static UInt64 RegistrationSerial(StringView name = {}) {
    if (!name.empty()) return IoCDetail::RegistrationSerial(T::InterfaceName, name);
    // Asked as every action is made: the answer is kept while the registry's generation stays.
    thread_local UInt64 keptAt = 0, kept = 0;
    const UInt64 generation = IoCDetail::Generation();
    if (generation != keptAt) {
      kept = IoCDetail::RegistrationSerial(T::InterfaceName, name);
      keptAt = generation;
    }
    return kept;
  }
  // Releases every cached singleton; the registrations stay, so a later resolve makes a new instance.
  // For the host at the very end of the process, after ShutDownCore.
  static void ReleaseSingletons();
  // Releases the cached singleton of one registration (none: nothing happens); the registration stays.
  template <class T>
  static void ReleaseSingleton(StringView name = {}) {
    IoCDetail::ReleaseSingleton(T::InterfaceName, name);
  }

  // For tests: within the scope the key of TIntf (and the name) is free, or holds the given delegate; when
  // the scope ends, whatever was registered under the key meanwhile is dropped and the previous registration
  // (with its singleton, if it had made one) comes back. Scopes end in the reverse order they began.
  template <class TIntf>
  class TScopedOverride {
   public:
    explicit TScopedOverride(StringView name = {}) : FSaved(IoCDetail::SetAside(TIntf::InterfaceName, name)) {}
    TScopedOverride(bool singleton, TActivatorDelegate<TIntf> delegate, StringView name = {})
        : TScopedOverride(name) {
      TCoreIoCRegister::RegisterType<TIntf>(singleton, std::move(delegate), name);
    }
    ~TScopedOverride() { IoCDetail::PutBack(FSaved); }
    TScopedOverride(const TScopedOverride&) = delete;
    TScopedOverride& operator=(const TScopedOverride&) = delete;

   private:
    IoCDetail::TSetAsideRegistration* FSaved;
  };

  // For the registry's own tests: within the scope the registry is empty; when it ends, what was registered
  // meanwhile is dropped and the registry as it was comes back.
  class TScopedRegistry {
   public:
    TScopedRegistry() : FSaved(IoCDetail::SetAsideRegistry()) {}
    ~TScopedRegistry() { IoCDetail::PutBackRegistry(FSaved); }
    TScopedRegistry(const TScopedRegistry&) = delete;
    TScopedRegistry& operator=(const TScopedRegistry&) = delete;

   private:
    IoCDetail::TSetAsideRegistry* FSaved;
  };
};

}  // namespace Kestrix
