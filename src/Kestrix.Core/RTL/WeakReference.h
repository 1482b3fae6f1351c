// The reference-counted object base that knows its weak references, and the weak reference itself.
// Back-pointers (child to root, proxy to channel, descriptor to namespace) are weak so that they never keep
// their target alive; a weak reference reads empty once its target is gone.
#pragma once

#include <atomic>
#include <vector>

#include "RTL/ComObj.h"
#include "RTL/KnownCast.h"
#include "RTL/SysUtils.h"

namespace Kestrix {

struct IWeakReferenceableObject : virtual IInterface {
  KX_INTERFACE(IWeakReferenceableObject, "{3D7F9CB5-27F2-41BF-8C5F-F6195C578755}")
  virtual void AddWeakRef(void* value) = 0;
  virtual void RemoveWeakRef(void* value) = 0;
  virtual Integer GetRefCount() = 0;
};

// Counted as TInterfacedObject counts (the same last release and the same refusal of Free while held).
class KX_API TWeakReferencedObject : public TInterfacedObject, public virtual IWeakReferenceableObject {
 public:
  TWeakReferencedObject() = default;
  ~TWeakReferencedObject() override;

  // Raises EInvalidPointer while interface references are outstanding; otherwise clears every weak slot.
  void BeforeDestruction() override;

  void AddWeakRef(void* value) override;
  void RemoveWeakRef(void* value) override;
  Integer GetRefCount() override { return RefCount(); }

  // For weak references: takes a counted reference unless the count is 0 or the object is being destroyed
  // (an object no interface holds reads as gone). The caller holds
  // the weak-reference lock, so the object cannot be freed meanwhile.
  bool TryAddRefForWeak() noexcept;
  // For weak references: whether TryAddRefForWeak would take a reference now, without taking one.
  bool AliveForWeak() const noexcept;
  // Number of registered weak slots (0 when the list does not exist).
  Integer WeakReferenceCount() const noexcept;

 private:
  void ClearWeakSlots() noexcept;
  std::vector<void*>* FWeakReferences = nullptr;  // exists only while it has entries
};

// Every weak-reference list, slot read and slot clearing happens under this one lock: a weak reference can
// then never touch a target that finished dying, and it never waits on a target's own lock.
void LockWeakReferences() noexcept;
void UnlockWeakReferences() noexcept;

template <class T>
struct IWeakReference : virtual IInterface {
  static constexpr TGUID IID = TGUID{};
  static constexpr const char16_t* InterfaceName = u"IWeakReference";
  virtual bool IsAlive() = 0;
  virtual Ref<T> Data() = 0;
};

[[noreturn]] void RaiseWeakReferenceNil(const char16_t* typeName);
[[noreturn]] void RaiseWeakReferenceNotReferenceable();

template <class T>
class TWeakReference : public TInterfacedObject, public virtual IWeakReference<T> {
 public:
  explicit TWeakReference(T* instance) {
    if (!instance) RaiseWeakReferenceNil(T::InterfaceName);
    // Weak references are made per run and per context object: the cast is known for the class after the first.
    auto* target = KnownCast<TWeakReferencedObject>(instance);
    if (!target) RaiseWeakReferenceNotReferenceable();
    FInstance = instance;
    LockWeakReferences();
    FData = target;
    target->AddWeakRef(&FData);
    UnlockWeakReferences();
  }
  explicit TWeakReference(const Ref<T>& instance) : TWeakReference(instance.get()) {}
  ~TWeakReference() override {
    LockWeakReferences();
    if (FData) FData->RemoveWeakRef(&FData);
    FData = nullptr;
    UnlockWeakReferences();
  }

  bool IsAlive() override {
    LockWeakReferences();
    const bool alive = FData != nullptr;
    UnlockWeakReferences();
    return alive;
  }

  Ref<T> Data() override {
    TWeakReferencedObject* target = nullptr;
    LockWeakReferences();
    if (FData && FData->TryAddRefForWeak()) target = FData;
    UnlockWeakReferences();
    if (!target) return nullptr;
    // The reference taken above is the one handed out, through the interface the target was given as.
    return Ref<T>::Adopt(FInstance);
  }
  // Calls f with the target while it lives, and tells whether it did, without taking a reference: a reference
  // taken on another thread can be the target's last, and its release would then destroy the target there.
  // f runs under the weak-reference lock, so the target cannot start dying meanwhile: it must be brief, and
  // must neither touch weak references nor release the target.
  template <class F>
  bool Peek(F&& f) {
    struct TLocked {
      TLocked() { LockWeakReferences(); }
      ~TLocked() { UnlockWeakReferences(); }
    } locked;
    if (!FData || !FData->AliveForWeak()) return false;
    f(*FInstance);
    return true;
  }

 private:
  TWeakReferencedObject* FData = nullptr;  // the slot registered with the target
  T* FInstance = nullptr;                  // the target as T; read only while FData says it lives
};

// Shorthand for holders: a weak reference to instance as its interface.
template <class T>
Ref<IWeakReference<T>> MakeWeak(T* instance) {
  return Ref<IWeakReference<T>>(New<TWeakReference<T>>(instance));
}
template <class T>
Ref<IWeakReference<T>> MakeWeak(const Ref<T>& instance) {
  return MakeWeak<T>(instance.get());
}

// The counted base for objects that script hosts call: an exception escaping one of their methods becomes
// error information for the object's own identifier.
class KX_API TInterfacedErrorObject : public TWeakReferencedObject, public virtual ISupportErrorInfo {
 public:
  TInterfacedErrorObject();
  HRESULT InterfaceSupportsErrorInfo(const TGUID& iid) override;
  // Call from the catch block of a method the host calls: records the error and returns its result code.
  virtual HRESULT SafeCallException(std::exception_ptr error);
  const TGUID& MyID() const noexcept { return FMyID; }

 private:
  TGUID FMyID;
};

// An object whose interfaces are not counted: its owner frees it.
class TNonReferenceCountedObject : public TObject, public virtual IInterface {
 public:
  Integer _AddRef() noexcept override { return -1; }
  Integer _Release() noexcept override { return -1; }
};

}  // namespace Kestrix
