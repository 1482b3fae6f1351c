/*
 * Keeps project objects in the order they were added, refusing a second one of the same name and
 * category, and lets threads take turns on a single object. AquireObject creates the object's lock
 * on demand, counts the caller in under FListLock and then waits outside it; ReleaseObject counts
 * it out and deletes the lock at zero. Removing an entry does not end a hold, because RemoveAt
 * moves its lock to FOrphanLocks. The private helpers take no lock themselves, so their callers
 * must hold FListLock.
 */
#include "Core/ProjectObjects/Kestrix.Core.ProjectObjects.List.h"

#include "RTL/ComObj.h"

namespace Kestrix {

namespace {

String CheckedText(HRESULT hr, String value, const char16_t* what) {
  if (Failed(hr)) throw EOleSysError(String(u"Project object failed to return its ") + what, hr);
  return value;
}

}  // namespace

String ProjectObjectName(IProjectObject* object) {
  String value;
  // A statement of its own, because the order in which arguments are evaluated is not fixed:
  // inside the call below, value could be moved out before Get_Name had filled it.
  const HRESULT hr = object->Get_Name(value);
  return CheckedText(hr, std::move(value), u"name");
}

String ProjectObjectCategory(IProjectObject* object) {
  String value;
  const HRESULT hr = object->Get_Category(value);
  return CheckedText(hr, std::move(value), u"category");
}

TZCProjectObjectList::TZCProjectObjectList() = default;

TZCProjectObjectList::~TZCProjectObjectList() {
  // The locks are raw pointers owned by the list. RemoveAt moves an entry from one vector to the
  // other, so no lock is deleted twice.
  for (TListItem& item : FList) delete item.Lock;
  for (TListItem& item : FOrphanLocks) delete item.Lock;
}

// Every access to the entries takes FListLock: branches of a parallel run register and look up objects at
// the same time. Waiting for an object's own lock always happens outside it.

Integer TZCProjectObjectList::IndexOf(const String& name, const String& category, Integer startIndex) {
  for (Integer i = startIndex; i < static_cast<Integer>(FList.size()); ++i) {
    IProjectObject* obj = FList[static_cast<size_t>(i)].ProjectObject.get();
    // The category is compared first, so objects of other categories are not asked for their
    // names. Both comparisons ignore case.
    if (!AnsiSameText(ProjectObjectCategory(obj), category)) continue;
    if (AnsiSameText(ProjectObjectName(obj), name)) return i;
  }
  return -1;
}

Integer TZCProjectObjectList::IndexOfObject(IProjectObject* object) {
  // Matches the object itself and not its name, so an object renamed while it is held can still be
  // released.
  const Ref<IProjectObject> wanted(object);
  for (size_t i = 0; i < FList.size(); ++i)
    if (FList[i].ProjectObject == wanted) return static_cast<Integer>(i);
  return -1;
}

TZCProjectObjectList::TObjectLock* TZCProjectObjectList::FindLock(IProjectObject* object) {
  const Integer i = IndexOfObject(object);
  if (i >= 0) return FList[static_cast<size_t>(i)].Lock;
  const Ref<IProjectObject> wanted(object);
  for (TListItem& item : FOrphanLocks)
    if (item.ProjectObject == wanted) return item.Lock;
  return nullptr;
}

void TZCProjectObjectList::RemoveAt(Integer index) {
  TListItem item = std::move(FList[static_cast<size_t>(index)]);
  FList.erase(FList.begin() + index);
  // An entry without a lock simply ends here. One with a lock is kept, object included, for
  // ReleaseObject to find once FList no longer has it.
  if (item.Lock) FOrphanLocks.push_back(std::move(item));
}

void TZCProjectObjectList::AddObject(const Ref<IProjectObject>& object) {
  if (!object) return;
  // Read before FListLock is taken; a failure code raises here and leaves the list as it was.
  const String name = ProjectObjectName(object.get());
  const String category = ProjectObjectCategory(object.get());
  TLockGuard g(FListLock);
  if (IndexOf(name, category) >= 0) return;
  FList.push_back(TListItem{object, nullptr});
}

void TZCProjectObjectList::DeleteObject(const String& name, const String& category) {
  TLockGuard g(FListLock);
  const Integer i = IndexOf(name, category);
  if (i >= 0) RemoveAt(i);
}

Ref<IProjectObject> TZCProjectObjectList::GetObjectByName(const String& name, const String& category) {
  TLockGuard g(FListLock);
  const Integer i = IndexOf(name, category);
  return i < 0 ? nullptr : FList[static_cast<size_t>(i)].ProjectObject;
}

void TZCProjectObjectList::Clear() {
  TLockGuard g(FListLock);
  while (!FList.empty()) RemoveAt(static_cast<Integer>(FList.size()) - 1);
}

void TZCProjectObjectList::ResetObjects() {
  std::vector<Ref<IProjectObject>> objects;
  {
    // Only the references are copied under the lock, so a slow Reset does not hold up other
    // threads that use the list.
    TLockGuard g(FListLock);
    for (const TListItem& item : FList) objects.push_back(item.ProjectObject);
  }
  for (const Ref<IProjectObject>& obj : objects) {
    const HRESULT hr = obj->Reset();
    // The first failure ends the loop: with three objects and the second failing, the third is not
    // reset.
    if (Failed(hr)) throw EOleSysError(u"Resetting project object " + ProjectObjectName(obj.get()) + u" failed", hr);
  }
}

bool TZCProjectObjectList::IsDuplicateObject(const String& name, const String& category) {
  // An empty name never counts as taken, whatever the list holds.
  if (name.empty()) return false;
  TLockGuard g(FListLock);
  return IndexOf(name, category) >= 0;
}

Ref<IProjectObject> TZCProjectObjectList::AquireObject(const String& name, const String& category) {
  Ref<IProjectObject> result;
  TObjectLock* lock = nullptr;
  {
    TLockGuard g(FListLock);
    const Integer i = IndexOf(name, category);
    if (i < 0) return nullptr;
    TListItem& item = FList[static_cast<size_t>(i)];
    result = item.ProjectObject;
    if (!item.Lock) item.Lock = new TObjectLock();
    lock = item.Lock;
    // Thread A makes this 1 and enters; thread B makes it 2 and waits. A's release brings it to 1,
    // so the lock survives for B, whose own release brings it to 0. B must wait outside FListLock,
    // since A needs that lock to release.
    ++lock->RefCount;
  }
  // The count taken above keeps the lock alive while this thread waits for it.
  lock->Lock.Enter();
  return result;
}

void TZCProjectObjectList::ReleaseObject(const Ref<IProjectObject>& object) {
  if (!object) return;
  TLockGuard g(FListLock);
  TObjectLock* lock = FindLock(object.get());
  // Only the holder may leave: another thread's hold (or a waiter's place) is not ours to give up.
  if (!lock || !lock->Lock.HeldByCurrentThread()) return;
  lock->Lock.Leave();
  // Nested acquires by one thread count as well: after two of them, the first release only goes
  // from 2 to 1 and the object stays held.
  if (--lock->RefCount > 0) return;
  const Integer i = IndexOfObject(object.get());
  if (i >= 0) {
    // The entry itself stays in the list; the next AquireObject gives it a new lock.
    FList[static_cast<size_t>(i)].Lock = nullptr;
  } else {
    const Ref<IProjectObject> wanted(object);
    for (size_t k = 0; k < FOrphanLocks.size(); ++k)
      if (FOrphanLocks[k].ProjectObject == wanted) {
        FOrphanLocks.erase(FOrphanLocks.begin() + static_cast<std::ptrdiff_t>(k));
        break;
      }
  }
  // Nobody waits on it at count zero, and FListLock, still held here, keeps a new AquireObject
  // from picking it up.
  delete lock;
}

Integer TZCProjectObjectList::GetCount() {
  TLockGuard g(FListLock);
  return static_cast<Integer>(FList.size());
}

Ref<IProjectObject> TZCProjectObjectList::FindObjectByName(const String& name) {
  TLockGuard g(FListLock);
  // If a file set and a property set are both called "Files", the one added earlier is returned.
  for (const TListItem& item : FList)
    if (AnsiSameText(ProjectObjectName(item.ProjectObject.get()), name)) return item.ProjectObject;
  return nullptr;
}

Ref<IProjectObject> TZCProjectObjectList::ProjectObjects(Integer index) {
  TLockGuard g(FListLock);
  // Negative values must be caught before the cast to size_t below. With three entries, 0 to 2 are
  // valid.
  if (index < 0 || index >= static_cast<Integer>(FList.size()))
    RaiseListIndexError(index);
  return FList[static_cast<size_t>(index)].ProjectObject;
}

bool TZCProjectObjectList::HasObjectLock(const Ref<IProjectObject>& object) {
  TLockGuard g(FListLock);
  return FindLock(object.get()) != nullptr;
}

Integer TZCProjectObjectList::ObjectLockCount(const Ref<IProjectObject>& object) {
  TLockGuard g(FListLock);
  TObjectLock* lock = FindLock(object.get());
  // Counts acquires not yet released, so one thread holding the object twice gives 2. An object
  // without a lock gives 0.
  return lock ? lock->RefCount : 0;
}

const TDispatchTable<TZCProjectObjectList>& TZCProjectObjectList::DispatchMembers() {
  using S = TZCProjectObjectList;
  using A = std::span<Variant>;
  // Get_Count and Count share an id and a result, so scripts may use the method or the property
  // form.
  static const TDispatchTable<S> table{
      {u"Get_Count", 200, dkMethod, 0, [](S& s, A) { return Variant(s.GetCount()); }},
      {u"Count", 200, dkProperty, 0, [](S& s, A) { return Variant(s.GetCount()); }},
      {u"FindObjectByName", 201, dkMethod, 1, [](S& s, A a) { return Variant(s.FindObjectByName(VarToStr(a[0]))); }},
      {u"ProjectObjects", 202, dkProperty, 1, [](S& s, A a) { return Variant(s.ProjectObjects(a[0].AsInteger())); }},
  };
  return table;
}

}  // namespace Kestrix
