/*
 * Checks how a project proxy layers a branch's own objects over those of its root project. Objects
 * registered through the proxy stay in the branch, while lookups through it search both layers and
 * prefer the branch's object when names collide. Other operations, such as naming, variables,
 * scripts and the modified flag, are passed on to the root. Most tests build one root and one
 * proxy with a shared fixture and compare what each of them sees.
 */
#include <gtest/gtest.h>

#include "Core/FileSets/Kestrix.Core.FileSets.FileSet.h"
#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Project/Kestrix.Core.Project.Proxy.h"
#include "Core/ProjectObjects/Kestrix.Core.ProjectObjects.Interfaces.h"
#include "RTL/Classes.h"
#include "TestSupport.h"

namespace Kestrix::Testing {
namespace {

Ref<IZCFileSet> NewFileSet(const String& name) {
  auto fs = Make<TZCFileSetObject>();
  fs->SetName(name);
  return Ref<IZCFileSet>(fs.get());
}

// Counts its resets.
class TCountingObject : public TInterfacedObject, public virtual IProjectObject {
 public:
  explicit TCountingObject(String name) : FName(std::move(name)) {}
  HRESULT Get_Category(String& value) override {
    // This category differs from that of a file set, so the object fills a place in the object
    // list without being found as a file set.
    value = u"ListObject";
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
  HRESULT Reset() override {
    ++Resets;
    return S_OK;
  }
  Integer Resets = 0;

 private:
  String FName;
};

// Root must be declared before Proxy: members are initialised in the order of their declaration,
// and the proxy is built from the root. The two helpers differ only in whose object service gets
// the object, which decides whether it is seen everywhere or in the branch alone.
struct TProxyFixture {
  Ref<IZCProject> Root = TCoreIoC::Resolve<IZCProject>();
  Ref<TProjectProxy> Proxy = Make<TProjectProxy>(Root);
  void AddToRoot(const Ref<IProjectObject>& object) { Root->GetProjectObjectService()->RegisterObject(object); }
  void AddToProxy(const Ref<IProjectObject>& object) { Proxy->GetProjectObjectService()->RegisterObject(object); }
};

TEST(ProjectProxy, ObjectsMadeInTheBranchStayInTheBranchAndTheRootsAreSeen) {
  TProxyFixture f;
  Ref<IZCFileSet> in = NewFileSet(u"In");
  f.AddToRoot(in);
  f.AddToProxy(NewFileSet(u"Out"));
  // The lookup ignores case and returns the root's own object, not a copy.
  EXPECT_EQ(f.Proxy->GetFileSetAPI()->GetFileSetByName(u"in"), in);
  EXPECT_TRUE(f.Proxy->GetFileSetAPI()->GetFileSetByName(u"Out"));
  EXPECT_FALSE(f.Root->GetFileSetAPI()->GetFileSetByName(u"Out"));
  // The proxy counts its own file set and the root's, 1 + 1 = 2, while the root doesn't see the
  // branch's.
  EXPECT_EQ(f.Proxy->GetFileSetAPI()->GetFileSetList()->GetCount(), 2);
  EXPECT_EQ(f.Root->GetFileSetAPI()->GetFileSetList()->GetCount(), 1);
  EXPECT_EQ(f.Root->GetProjectObjectList()->Get_Count(), 1);
}

TEST(ProjectProxy, ABranchObjectShadowsTheRootsOfTheSameName) {
  TProxyFixture f;
  f.AddToRoot(NewFileSet(u"In"));
  Ref<IZCFileSet> mine = NewFileSet(u"In");
  f.AddToProxy(mine);
  EXPECT_EQ(f.Proxy->GetFileSetAPI()->GetFileSetByName(u"In"), mine);
  Ref<IProjectObjectList> merged = f.Proxy->GetProjectObjectList();
  // Two objects of one name take a single place in the merged list, held by the branch's object.
  // The root still finds its own.
  ASSERT_EQ(merged->Get_Count(), 1);
  EXPECT_EQ(Supports<IZCFileSet>(merged->ProjectObjects(0)), mine);
  EXPECT_NE(f.Root->GetFileSetAPI()->GetFileSetByName(u"In"), mine);
}

TEST(ProjectProxy, FileSetIndexesOfRootObjectsComeAfterTheMergedList) {
  TProxyFixture f;
  f.AddToProxy(NewFileSet(u"Mine"));
  f.AddToRoot(Ref<IProjectObject>(Make<TCountingObject>(u"Counter").get()));
  Ref<IZCFileSet> rootOnly = NewFileSet(u"RootOnly");
  f.AddToRoot(rootOnly);
  Ref<IZCFileSetService> files = f.Proxy->GetFileSetAPI();
  // The merged list holds Mine, Counter and RootOnly.
  EXPECT_EQ(files->GetFileSetIndex(u"Mine"), 0);
  EXPECT_EQ(files->GetFileSetIndex(u"RootOnly"), 2);
  EXPECT_EQ(files->GetFileSetByIndex(files->GetFileSetIndex(u"RootOnly")), rootOnly);
  // Place 1 is Counter, which is no file set, so the result is null; a place past the end, such as
  // 7, gives null as well.
  EXPECT_FALSE(files->GetFileSetByIndex(1));
  EXPECT_EQ(files->GetFileSetIndex(u"Missing"), -1);
  EXPECT_FALSE(files->GetFileSetByIndex(7));
}

TEST(ProjectProxy, ProjectOperationsReachTheRoot) {
  TProxyFixture f;
  // A new project starts out modified, so the flag is cleared first; otherwise the check would
  // pass without the proxy doing anything.
  f.Root->SetModified(false);
  f.Proxy->SetModified(true);
  EXPECT_TRUE(f.Root->GetModified());
  f.Proxy->SetName(u"Renamed");
  EXPECT_EQ(f.Root->GetName(), u"Renamed");
  EXPECT_EQ(f.Proxy->GetActionLists(), f.Root->GetActionLists());
  EXPECT_EQ(f.Proxy->GetVariables(), f.Root->GetVariables());
  EXPECT_EQ(f.Proxy->GetProjectGlobalScript(u"JScript"), f.Root->GetProjectGlobalScript(u"JScript"));
  f.Proxy->ProjectInfoActionPersistValue(u"{1}", u"Count", u"3");
  EXPECT_EQ(f.Root->ProjectInfoActionRetrieveValue(u"{1}", u"Count"), u"3");
  EXPECT_EQ(Supports<IZCProjectProxy>(f.Proxy)->RootProject(), f.Root);
  // The object service is not passed on: the proxy has its own, which is what keeps the branch's
  // objects apart. Its private list is empty here because nothing was registered in the branch.
  EXPECT_NE(f.Proxy->GetProjectObjectService(), f.Root->GetProjectObjectService());
  EXPECT_EQ(Supports<IGetProjectObjListPriv>(f.Proxy)->GetProjObjListPriv()->GetCount(), 0);
  // A failure is the root's own.
  EXPECT_EQ(MessageOf([&] {
              f.Proxy->AddRuntimeDefinedVariable(u"X", TVariableType::btString, String(), String(), false, false,
                                                 false);
            }),
            u"AddRuntimeDefinedVariable should not be called on a project which is not include another project.");
}

TEST(ProjectProxy, ResettingObjectsResetsTheRootsAndTheBranchs) {
  TProxyFixture f;
  auto rootObject = Make<TCountingObject>(u"A");
  auto branchObject = Make<TCountingObject>(u"B");
  f.AddToRoot(Ref<IProjectObject>(rootObject.get()));
  f.AddToProxy(Ref<IProjectObject>(branchObject.get()));
  // One call on the proxy reaches both layers, and each object is reset exactly once.
  f.Proxy->ResetProjectObjects();
  EXPECT_EQ(rootObject->Resets, 1);
  EXPECT_EQ(branchObject->Resets, 1);
}

TEST(ProjectProxy, AProxyOfAProxyReachesTheRootObjects) {
  TProxyFixture f;
  Ref<IZCFileSet> in = NewFileSet(u"In");
  f.AddToRoot(in);
  // The inner proxy takes another proxy as its project, so the root's object is found through two
  // layers: by name, by index and through the object service.
  auto inner = Make<TProjectProxy>(Ref<IZCProject>(f.Proxy.get()));
  EXPECT_EQ(inner->GetFileSetAPI()->GetFileSetByName(u"In"), in);
  EXPECT_EQ(inner->GetFileSetAPI()->GetFileSetByIndex(inner->GetFileSetAPI()->GetFileSetIndex(u"In")), in);
  EXPECT_EQ(inner->GetProjectObjectService()->GetRegisteredObject(u"In", u"FileSetObject"),
            Supports<IProjectObject>(in));
}

}  // namespace
}  // namespace Kestrix::Testing
