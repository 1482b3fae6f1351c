// The project's list of run-time project objects, with a re-entrant lock per object for the threads of a
// run that share it.
#pragma once

#include <memory>
#include <vector>

#include "Core/ProjectObjects/Kestrix.Core.ProjectObjects.Interfaces.h"
#include "RTL/SyncObjs.h"

namespace Kestrix {

class TZCProjectObjectList : public TZCTableDispatchWrapper<TZCProjectObjectList>,
                             public virtual IZCProjectObjectListPrvIntf,
                             public virtual IProjectObjectList {
 public:
  static const TDispatchTable<TZCProjectObjectList>& DispatchMembers();
  TZCProjectObjectList();
  ~TZCProjectObjectList() override;

  // IZCProjectObjectListPrvIntf
  void AddObject(const Ref<IProjectObject>& object) override;
  void DeleteObject(const String& name, const String& category) override;
  Ref<IProjectObject> GetObjectByName(const String& name, const String& category) override;
  void Clear() override;
  void ResetObjects() override;
  bool IsDuplicateObject(const String& name, const String& category) override;
  Ref<IProjectObject> AquireObject(const String& name, const String& category) override;
  // Releases only a hold of the calling thread: a release from a thread that holds nothing changes nothing.
  void ReleaseObject(const Ref<IProjectObject>& object) override;
  Integer GetCount() override;

  // IProjectObjectList
  Integer Get_Count() override { return GetCount(); }
  Ref<IProjectObject> FindObjectByName(const String& name) override;
  Ref<IProjectObject> ProjectObjects(Integer index) override;

  // For tests and diagnostics: whether the object's entry currently has a lock, and its holder-and-waiter count.
  bool HasObjectLock(const Ref<IProjectObject>& object);
  Integer ObjectLockCount(const Ref<IProjectObject>& object);

 private:
  // The lock of one object and the number of threads that hold or wait for it. Kept apart from the entry so
  // that an entry deleted while its object is held leaves the lock to its holders.
  struct TObjectLock {
    TCriticalSection Lock;
    Integer RefCount = 0;
  };
  struct TListItem {
    Ref<IProjectObject> ProjectObject;
    TObjectLock* Lock = nullptr;
  };

  Integer IndexOf(const String& name, const String& category, Integer startIndex = 0);
  Integer IndexOfObject(IProjectObject* object);
  TObjectLock* FindLock(IProjectObject* object);
  // Removes an entry; a lock still held moves to FOrphanLocks.
  void RemoveAt(Integer index);

  std::vector<TListItem> FList;
  // Locks of removed entries that threads still hold or wait for, with their objects.
  std::vector<TListItem> FOrphanLocks;
  TCriticalSection FListLock;
};

}  // namespace Kestrix
