/*
 * Keeps, for each object, a list of the addresses of the pointers that weakly refer to it, and
 * nulls those pointers when the object is destroyed. TWeakReference registers its slot with
 * AddWeakRef, asks TryAddRefForWeak for a counted reference while holding the shared lock, and
 * withdraws the slot with RemoveWeakRef. The error object at the end ties exceptions to a GUID
 * created per object.
 */
#include "RTL/WeakReference.h"

#include <algorithm>
#include <mutex>

namespace Kestrix {

namespace {
// Recursive because TWeakReference already holds the lock when it calls AddWeakRef or
// RemoveWeakRef, which lock again.
std::recursive_mutex& WeakLock() {
  static std::recursive_mutex m;
  return m;
}
}  // namespace

void LockWeakReferences() noexcept { WeakLock().lock(); }
void UnlockWeakReferences() noexcept { WeakLock().unlock(); }

void RaiseWeakReferenceNil(const char16_t* typeName) {
  throw Exception(u"[" + String(typeName) + u"] passed to TWeakReference was nil");
}

void RaiseWeakReferenceNotReferenceable() {
  throw Exception(u"TWeakReference can only be used with objects derived from TWeakReferencedObject");
}

TWeakReferencedObject::~TWeakReferencedObject() {
  // Reached without clearing only when a constructor raised or an override of BeforeDestruction raised
  // before calling ours; clear here too.
  ClearWeakSlots();
}

void TWeakReferencedObject::BeforeDestruction() {
  // Runs first: if it raises because references are outstanding, the slots stay registered and
  // intact.
  TInterfacedObject::BeforeDestruction();
  ClearWeakSlots();
}

bool TWeakReferencedObject::TryAddRefForWeak() noexcept {
  // A count of 0 is never raised again: the thread whose release reached 0 may be about to destroy the
  // object, and an owner-held object would be freed by the caller's release.
  Integer v = FRefCount.load(std::memory_order_acquire);
  // A failed exchange reloads v, so the flag and the zero are tested again before each retry; a
  // count of 2 becomes 3.
  do {
    if ((v & cDestroyingFlag) || v == 0) return false;
  } while (!FRefCount.compare_exchange_weak(v, v + 1, std::memory_order_acq_rel));
  return true;
}

bool TWeakReferencedObject::AliveForWeak() const noexcept {
  const Integer v = FRefCount.load(std::memory_order_acquire);
  return !(v & cDestroyingFlag) && v != 0;
}

void TWeakReferencedObject::ClearWeakSlots() noexcept {
  std::lock_guard<std::recursive_mutex> g(WeakLock());
  if (!FWeakReferences) return;
  // A nulled slot also tells the TWeakReference destructor not to call back into this object.
  for (void* slot : *FWeakReferences) *static_cast<void**>(slot) = nullptr;
  delete FWeakReferences;
  FWeakReferences = nullptr;
}

Integer TWeakReferencedObject::WeakReferenceCount() const noexcept {
  std::lock_guard<std::recursive_mutex> g(WeakLock());
  return FWeakReferences ? static_cast<Integer>(FWeakReferences->size()) : 0;
}

void TWeakReferencedObject::AddWeakRef(void* value) {
  std::lock_guard<std::recursive_mutex> g(WeakLock());
  if (!FWeakReferences) FWeakReferences = new std::vector<void*>();
  FWeakReferences->push_back(value);
}

void TWeakReferencedObject::RemoveWeakRef(void* value) {
  std::lock_guard<std::recursive_mutex> g(WeakLock());
  if (!FWeakReferences) return;
  auto it = std::find(FWeakReferences->begin(), FWeakReferences->end(), value);
  // An unregistered address is ignored, and one call removes one entry.
  if (it != FWeakReferences->end()) FWeakReferences->erase(it);
  if (FWeakReferences->empty()) {
    delete FWeakReferences;
    FWeakReferences = nullptr;
  }
}

TInterfacedErrorObject::TInterfacedErrorObject() : FMyID(CreateGUID()) {}

HRESULT TInterfacedErrorObject::InterfaceSupportsErrorInfo(const TGUID& iid) {
  return iid == FMyID ? S_OK : S_FALSE;
}

// Passes the same identifier that InterfaceSupportsErrorInfo answers with S_OK.
HRESULT TInterfacedErrorObject::SafeCallException(std::exception_ptr error) {
  return HandleSafeCallException(std::move(error), FMyID);
}

}  // namespace Kestrix
