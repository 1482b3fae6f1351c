/*
 * Checks how project objects are stored, looked up, locked and reached from scripts, on the list
 * alone and through the service that wraps it. Lookups ignore letter case, and an object can be
 * held by one thread at a time through a counted lock. The concurrency tests start threads that
 * block in AquireObject and poll ObjectLockCount to learn that a waiter has arrived, so the order
 * of steps around each release matters. The service tests add a root project behind the service's
 * own list, and the script tests drive both classes through IDispatch.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/ProjectObjects/Kestrix.Core.ProjectObjects.List.h"
#include "Core/ProjectObjects/Kestrix.Core.ProjectObjects.Service.h"
#include "Core/PropertySets/Kestrix.Core.PropertySets.Interfaces.h"
#include "Kestrix.Core/Core/ProjectObjects/ProjectObjectsTestSupport.h"
#include "Kestrix.Core/Libraries/ScriptDispatch/DispatchTestSupport.h"
#include "RTL/SyncObjs.h"
#include "TestSupport.h"

namespace Kestrix {

namespace {

// A minimal object for the list, which counts its resets and can be told to fail them.
class TTestObject : public TWeakReferencedObject, public virtual IProjectObject {
 public:
  TTestObject(String name, String category) : FName(std::move(name)), FCategory(std::move(category)) {}
  HRESULT Get_Category(String& value) override {
    value = FCategory;
    return S_OK;
  }
  HRESULT Get_Name(String& value) override {
    value = FName;
    return S_OK;
  }
  HRESULT Set_Name(const String& value) override {
    FName = value;
    return S_OK;
  }
  // The count goes up before the result is chosen, so a failing reset still shows in Resets.
  HRESULT Reset() override {
    ++Resets;
    return FailReset ? E_FAIL : S_OK;
  }
  std::atomic<Integer> Resets{0};
  bool FailReset = false;

 private:
  String FName;
  String FCategory;
};

// Without a category the object counts as a file set, so two calls whose names differ only in
// letter case give objects with the same key.
Ref<IProjectObject> Obj(const String& name, const String& category = cFileSetObjectCategory) {
  return Make<TTestObject>(name, category);
}

// Returns once a second thread holds or waits for the object's lock.
void WaitForSecondUser(TZCProjectObjectList* list, const Ref<IProjectObject>& object) {
  while (list->ObjectLockCount(object) < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

using Testing::TTestProject;

using Testing::Call;

}  // namespace

// The key is the pair of name and category: "Files" and "files" both stay because their categories
// differ.
TEST(ProjectObjectList, ObjectsAreKeyedByNameAndCategory) {
  Ref<TZCProjectObjectList> list = Make<TZCProjectObjectList>();
  Ref<IProjectObject> files = Obj(u"Files");
  Ref<IProjectObject> props = Obj(u"files", cPropertySetObjectCategory);
  list->AddObject(files);
  list->AddObject(props);
  list->AddObject(Obj(u"FILES"));  // same name and category: ignored
  // A null object is dropped too, which leaves the count at 2.
  list->AddObject(nullptr);
  EXPECT_EQ(list->GetCount(), 2);

  EXPECT_EQ(list->GetObjectByName(u"fILES", u"fileSETobject"), files);
  EXPECT_EQ(list->GetObjectByName(u"Files", cPropertySetObjectCategory), props);
  EXPECT_EQ(list->GetObjectByName(u"Files", cXMLObjectCategory), nullptr);
  // This lookup goes by name alone. Both objects match, and the one added first is returned.
  EXPECT_EQ(list->FindObjectByName(u"files"), files);
  // Indexes start at 0 and follow the order of adding. With two objects, 2 is the first index out
  // of range, and it raises instead of returning null.
  EXPECT_EQ(list->ProjectObjects(1), props);
  EXPECT_THROW(list->ProjectObjects(2), EListError);

  EXPECT_TRUE(list->IsDuplicateObject(u"FILES", cFileSetObjectCategory));
  // Even after an object with an empty name has been added, the empty name does not count as a
  // duplicate.
  list->AddObject(Obj(u""));
  EXPECT_FALSE(list->IsDuplicateObject(u"", cFileSetObjectCategory));

  // The delete needs the category as well, so props survives and the lookup by name alone now
  // reaches it.
  list->DeleteObject(u"files", cFileSetObjectCategory);
  EXPECT_EQ(list->FindObjectByName(u"Files"), props);
  list->Clear();
  EXPECT_EQ(list->Get_Count(), 0);
}

// The list resets its objects in order and turns the first failing HRESULT into an EOleSysError,
// so the objects after the failing one are not reset.
TEST(ProjectObjectList, ResetObjectsStopsAtAFailure) {
  Ref<TZCProjectObjectList> list = Make<TZCProjectObjectList>();
  Ref<TTestObject> a = Make<TTestObject>(u"a", u"ListObject");
  Ref<TTestObject> b = Make<TTestObject>(u"b", u"ListObject");
  Ref<TTestObject> c = Make<TTestObject>(u"c", u"ListObject");
  for (auto& o : {a, b, c}) list->AddObject(Ref<IProjectObject>(o.get()));
  list->ResetObjects();
  EXPECT_EQ(a->Resets, 1);
  EXPECT_EQ(c->Resets, 1);
  b->FailReset = true;
  EXPECT_THROW(list->ResetObjects(), EOleSysError);
  // a comes before the failing b and was reset twice. c comes after it and keeps its count of 1
  // from the first run.
  EXPECT_EQ(a->Resets, 2);
  EXPECT_EQ(c->Resets, 1);
}

// The lock is counted per object: a thread that acquires twice has to release twice.
TEST(ProjectObjectList, AcquireAndReleaseOnOneThread) {
  Ref<TZCProjectObjectList> list = Make<TZCProjectObjectList>();
  Ref<IProjectObject> files = Obj(u"Files");
  list->AddObject(files);

  // An unknown name gives null at once, with no lock taken.
  EXPECT_EQ(list->AquireObject(u"none", cFileSetObjectCategory), nullptr);
  EXPECT_EQ(list->AquireObject(u"files", cFileSetObjectCategory), files);
  EXPECT_EQ(list->AquireObject(u"FILES", cFileSetObjectCategory), files);  // the holder may enter again
  EXPECT_EQ(list->ObjectLockCount(files), 2);
  // This takes the count from 2 to 1, so the object is still held until the next release.
  list->ReleaseObject(files);
  EXPECT_TRUE(list->HasObjectLock(files));
  list->ReleaseObject(files);
  EXPECT_FALSE(list->HasObjectLock(files));
  list->ReleaseObject(files);  // nothing held: nothing happens
  list->ReleaseObject(Obj(u"stranger"));
  EXPECT_FALSE(list->HasObjectLock(files));
}

TEST(ProjectObjectListConcurrency, ASecondThreadWaitsForTheHolder) {
  Ref<TZCProjectObjectList> list = Make<TZCProjectObjectList>();
  Ref<IProjectObject> files = Obj(u"Files");
  list->AddObject(files);

  ASSERT_EQ(list->AquireObject(u"Files", cFileSetObjectCategory), files);
  // Atomic because the second thread sets it while this one polls it.
  std::atomic<bool> acquired{false};
  // Keeps the second thread from releasing until this thread has looked at the lock it holds.
  TEvent released;
  std::thread other([&] {
    Ref<IProjectObject> got = list->AquireObject(u"Files", cFileSetObjectCategory);
    acquired = true;
    released.WaitFor(INFINITE);
    list->ReleaseObject(got);
  });
  // The waiter counts as a user of the lock while it waits.
  WaitForSecondUser(list.get(), files);
  // Gives the waiter time to get through if the lock did not hold it back. Without the pause the
  // next check could pass merely because the thread had not run that far.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(acquired);

  // Other objects stay reachable while this one is held.
  list->AddObject(Obj(u"Other"));
  // If waiting for one object blocked the whole list, this call would hang, because the second
  // thread is still waiting inside AquireObject.
  EXPECT_NE(list->AquireObject(u"Other", cFileSetObjectCategory), nullptr);
  // The acquired reference was not kept, so the object is looked up again to release it.
  list->ReleaseObject(list->GetObjectByName(u"Other", cFileSetObjectCategory));

  list->ReleaseObject(files);
  while (!acquired) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // This thread has already released, so the answer is true only because of the other thread:
  // HasObjectLock reports a hold by another thread as well as the caller's own.
  EXPECT_TRUE(list->HasObjectLock(files));
  // Has to come before the join, since the other thread waits without a time limit and would never
  // end.
  released.SetEvent();
  other.join();
  EXPECT_FALSE(list->HasObjectLock(files));
}

// A hold belongs to the thread that acquired it, and a release from another thread is ignored.
TEST(ProjectObjectListConcurrency, AReleaseFromAThreadThatHoldsNothingLeavesTheHoldAlone) {
  Ref<TZCProjectObjectList> list = Make<TZCProjectObjectList>();
  Ref<IProjectObject> files = Obj(u"Files");
  list->AddObject(files);
  ASSERT_EQ(list->AquireObject(u"Files", cFileSetObjectCategory), files);

  std::thread stranger([&] { list->ReleaseObject(files); });
  stranger.join();
  // The join above makes sure the foreign release has already run, so a count of 1 means it
  // changed nothing.
  EXPECT_EQ(list->ObjectLockCount(files), 1);

  // The object is still held: a third thread cannot take it.
  std::atomic<bool> acquired{false};
  std::thread third([&] {
    Ref<IProjectObject> got = list->AquireObject(u"Files", cFileSetObjectCategory);
    acquired = true;
    list->ReleaseObject(got);
  });
  WaitForSecondUser(list.get(), files);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(acquired);
  list->ReleaseObject(files);
  third.join();
  EXPECT_TRUE(acquired);
  EXPECT_FALSE(list->HasObjectLock(files));
}

// Deleting an object takes it out of the list but leaves its lock working for the holder and for
// threads already waiting.
TEST(ProjectObjectListConcurrency, AnObjectDeletedWhileHeldCanStillBeReleased) {
  Ref<TZCProjectObjectList> list = Make<TZCProjectObjectList>();
  Ref<IProjectObject> files = Obj(u"Files");
  list->AddObject(files);
  ASSERT_EQ(list->AquireObject(u"Files", cFileSetObjectCategory), files);
  std::atomic<bool> acquired{false};
  std::thread waiter([&] {
    Ref<IProjectObject> got = list->AquireObject(u"Files", cFileSetObjectCategory);
    acquired = true;
    list->ReleaseObject(got);
  });
  WaitForSecondUser(list.get(), files);
  // Deleted only once the waiter is counted, so that both threads still depend on the lock after
  // the object has left the list.
  list->DeleteObject(u"Files", cFileSetObjectCategory);
  EXPECT_EQ(list->GetCount(), 0);
  list->ReleaseObject(files);
  // If the release above found no lock because the object is gone from the list, the waiter would
  // never wake and this join would not return.
  waiter.join();
  EXPECT_TRUE(acquired);
  EXPECT_FALSE(list->HasObjectLock(files));
}

TEST(ProjectObjectList, ScriptNamesAndCalls) {
  Ref<TZCProjectObjectList> list = Make<TZCProjectObjectList>();
  Ref<IProjectObject> files = Obj(u"Files");
  list->AddObject(files);
  list->AddObject(Obj(u"Props", cPropertySetObjectCategory));
  IDispatch* d = static_cast<IProjectObjectList*>(list.get());

  // An id of -1 marks a name that scripts must not find. Get_Count and Count share 200, while
  // Clear can be called from C++ only.
  const std::pair<const char16_t*, DISPID> names[] = {{u"Get_Count", 200}, {u"count", 200}, {u"FindObjectByName", 201},
                                                      {u"PROJECTOBJECTS", 202}, {u"Clear", -1}, {u"Item", -1}};
  for (const auto& [name, id] : names) {
    // Starts at 0 and not at -1, so a failed lookup passes only if it writes -1 itself.
    DISPID got = 0;
    EXPECT_EQ(DispatchGetIDOfName(d, name, got), id < 0 ? DISP_E_UNKNOWNNAME : S_OK) << StringToUTF8(name);
    EXPECT_EQ(got, id) << StringToUTF8(name);
  }

  Variant count = Call(d, u"Count", {});
  EXPECT_EQ(VarType(count), varInteger);
  EXPECT_EQ(count.AsInteger(), 2);
  EXPECT_EQ(Supports<IProjectObject>(Call(d, u"FindObjectByName", {Variant(u"files")}).AsInterface()), files);
  // A name that is not found gives a variant of type varUnknown with a null interface, not an
  // empty variant or an error.
  Variant none = Call(d, u"FindObjectByName", {Variant(u"nothing")});
  EXPECT_EQ(VarType(none), varUnknown);
  EXPECT_FALSE(none.AsInterface());
  // The index arrives as text and is converted: "1" reaches the second object, Props.
  EXPECT_EQ(
      ProjectObjectName(Supports<IProjectObject>(Call(d, u"ProjectObjects", {Variant(u"1")}).AsInterface()).get()),
      u"Props");
  // An index out of range fails the script call.
  Call(d, u"ProjectObjects", {Variant(5)}, DISP_E_EXCEPTION);
}

// With a root project, lookup, acquire and release reach the root's objects too, while registering
// and the duplicate check stay with the service's own list.
TEST(ProjectObjectService, OwnListAndRootProject) {
  Ref<TTestProject> root = Make<TTestProject>();
  Ref<IProjectObject> rootOnly = Obj(u"Shared");
  root->Service->RegisterObject(rootOnly);

  Ref<TZCProjectObjectList> own = Make<TZCProjectObjectList>();
  Ref<TZCProjectObjectServiceImpl> proxyService =
      Make<TZCProjectObjectServiceImpl>(Ref<IZCProjectObjectListPrvIntf>(own), Ref<IZCProject>(root.get()));
  EXPECT_EQ(proxyService->RootObjectSvc(), root->Service);

  // Found through the root, but not a duplicate of the proxy's own list.
  EXPECT_EQ(proxyService->GetRegisteredObject(u"shared", cFileSetObjectCategory), rootOnly);
  EXPECT_FALSE(proxyService->IsDuplicateObject(u"Shared", cFileSetObjectCategory));

  // Registering goes to the own list only.
  Ref<IProjectObject> mine = Obj(u"Mine");
  proxyService->RegisterObject(mine);
  EXPECT_EQ(own->GetCount(), 1);
  EXPECT_EQ(root->List->GetCount(), 1);
  EXPECT_TRUE(proxyService->IsDuplicateObject(u"mine", cFileSetObjectCategory));

  // Acquiring an object of the root locks it in the root's list; the release reaches it there.
  EXPECT_EQ(proxyService->AquireProjectObject(u"Shared", cFileSetObjectCategory), rootOnly);
  EXPECT_TRUE(root->List->HasObjectLock(rootOnly));
  // The object is not in the proxy's own list, so the release has to be passed on, or the lock in
  // the root's list would stay held.
  proxyService->ReleaseObject(rootOnly);
  EXPECT_FALSE(root->List->HasObjectLock(rootOnly));

  proxyService->UnRegisterObject(mine);
  EXPECT_EQ(own->GetCount(), 0);
}

TEST(ProjectObjectService, ScriptNamesAndCalls) {
  Ref<TZCProjectObjectList> list = Make<TZCProjectObjectList>();
  // With no root project the service works on this list alone.
  Ref<TZCProjectObjectServiceImpl> service =
      Make<TZCProjectObjectServiceImpl>(Ref<IZCProjectObjectListPrvIntf>(list), nullptr);
  IDispatch* d = service.get();

  // Scripts have to use the spelling AquireProjectObject; the one with a "c" resolves to -1.
  const std::pair<const char16_t*, DISPID> names[] = {
      {u"RegisterObject", 201},    {u"unregisterobject", 202}, {u"GetRegisteredObject", 203},
      {u"IsDuplicateObject", 204}, {u"AquireProjectObject", 205}, {u"ReleaseObject", 206},
      {u"AcquireProjectObject", -1}};
  for (const auto& [name, id] : names) {
    DISPID got = 0;
    DispatchGetIDOfName(d, name, got);
    EXPECT_EQ(got, id) << StringToUTF8(name);
  }

  Ref<IProjectObject> files = Obj(u"Files");
  EXPECT_TRUE(VarIsEmpty(Call(d, u"RegisterObject", {Variant(files)})));
  EXPECT_EQ(list->GetCount(), 1);
  // Something that is no project object is not a call the service handles.
  Call(d, u"RegisterObject", {Variant(u"Files")}, E_FAIL);
  // This argument does hold an interface, but not IProjectObject. It fails with E_FAIL like the
  // plain text above, not with DISP_E_EXCEPTION.
  Call(d, u"RegisterObject", {Variant(Ref<IInterface>(Make<TZCProjectObjectList>().get()))}, E_FAIL);

  Variant dup = Call(d, u"IsDuplicateObject", {Variant(u"files"), Variant(cFileSetObjectCategory)});
  EXPECT_EQ(VarType(dup), varBoolean);
  EXPECT_TRUE(dup.AsBoolean());
  EXPECT_FALSE(Call(d, u"IsDuplicateObject", {Variant(u"files"), Variant(cXMLObjectCategory)}).AsBoolean());
  EXPECT_EQ(Supports<IProjectObject>(
                Call(d, u"GetRegisteredObject", {Variant(u"FILES"), Variant(cFileSetObjectCategory)}).AsInterface()),
            files);
  // A script call takes a real lock in the list, which stays until ReleaseObject is called.
  EXPECT_EQ(Supports<IProjectObject>(
                Call(d, u"AquireProjectObject", {Variant(u"Files"), Variant(cFileSetObjectCategory)}).AsInterface()),
            files);
  EXPECT_TRUE(list->HasObjectLock(files));
  Call(d, u"ReleaseObject", {Variant(files)});
  EXPECT_FALSE(list->HasObjectLock(files));
  Call(d, u"UnRegisterObject", {Variant(files)});
  EXPECT_EQ(list->GetCount(), 0);
}

}  // namespace Kestrix
