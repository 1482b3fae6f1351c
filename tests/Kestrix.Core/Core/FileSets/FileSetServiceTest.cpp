/*
 * Exercises the file set service both through its C++ interface and through IDispatch, the way a
 * script reaches it, on small projects built in memory. A test adds file sets to a project's
 * object list; the service made over that same list finds them by name, ignoring case, or by
 * index, and hands them out as wrappers around the listed objects. A proxy project's service also
 * looks in its root's list. File contents and counts need a refresh first, and a successful
 * acquire has to be followed by a release before another acquire of that file set can return.
 */
#include <thread>

#include "Core/FileSets/Kestrix.Core.FileSets.Service.h"
#include "Core/ProjectObjects/Kestrix.Core.ProjectObjects.List.h"
#include "Core/ProjectObjects/Kestrix.Core.ProjectObjects.Service.h"
#include "Core/PropertySets/Kestrix.Core.PropertySets.Interfaces.h"
#include "Kestrix.Core/Core/StandInProject.h"
#include "FileSetTestSupport.h"

namespace Kestrix {
namespace {

using Testing::WriteFile;

// A project whose services share one object list. Made with a root it acts as a proxy project;
// without one it stands alone.
class TTestProject : public Testing::TStandInProject, public virtual IGetProjectObjListPriv {
 public:
  // The order counts: both services are built over List, and the file set service also takes the
  // object service, so that one has to be made before it.
  explicit TTestProject(const Ref<IZCProject>& root = nullptr) : List(Make<TZCProjectObjectList>()) {
    ObjectService = Make<TZCProjectObjectServiceImpl>(Ref<IZCProjectObjectListPrvIntf>(List), root);
    FileSets = Make<TZCFileSetServiceImpl>(Ref<IZCProjectObjectListPrvIntf>(List), root, ObjectService);
  }
  Ref<IProjectObjectService> GetProjectObjectService() override { return ObjectService; }
  Ref<IPropertySetService> GetPropertySetService() override { return nullptr; }
  Ref<IZCProjectObjectListPrvIntf> GetProjObjListPriv() override { return List; }
  String GetName() override { return String(); }
  String GetFileName() override { return String(); }
  Ref<IZCFileSetService> GetFileSetAPI() override { return nullptr; }

  // The list holds the very object that is returned, so a test can change the file set afterwards
  // and see the change through the service.
  Ref<TZCFileSetObject> AddFileSet(const String& name, const String& base = String()) {
    auto fs = Make<TZCFileSetObject>();
    fs->SetName(name);
    fs->SetBaseDirectory(base);
    List->AddObject(Ref<IProjectObject>(fs.get()));
    return fs;
  }

  Ref<TZCProjectObjectList> List;
  Ref<IProjectObjectService> ObjectService;
  Ref<IFileSetService> FileSets;
};

// A project object of another category among the file sets.
class TOtherObject : public TWeakReferencedObject, public virtual IProjectObject {
 public:
  HRESULT Get_Category(String& value) override {
    value = cPropertySetObjectCategory;
    return S_OK;
  }
  // Deliberately the name of a file set in the lookup test, so a search that ignored the category
  // would find the wrong object.
  HRESULT Get_Name(String& value) override {
    value = u"Sources";
    return S_OK;
  }
  HRESULT Set_Name(const String&) override { return S_OK; }
  HRESULT Reset() override { return S_OK; }
};

// The result code is dropped because the ID tells enough: an unknown name is expected to come back
// as -1.
DISPID IdOf(IDispatch* d, const String& name) {
  DISPID id = 0;
  DispatchGetIDOfName(d, name, id);
  return id;
}

// Resolves the name on each call, as late binding does. A failing call is recorded as a test
// failure, but the test goes on with whatever result holds.
Variant Call(IDispatch* d, const String& name, std::vector<Variant> args = {}, Word flags = DISPATCH_METHOD) {
  Variant result;
  EXPECT_EQ(S_OK, DispatchInvoke(d, IdOf(d, name), flags, std::move(args), &result)) << StringToUTF8(name);
  return result;
}

Ref<IFileSet> AsFileSet(const Variant& v) { return Supports<IFileSet>(VariantInterface(v)); }

// An ID of -1 marks a name that scripts must not be able to reach.
struct TNameCase {
  const char16_t* Name;
  DISPID ID;
};

// IDs have a meaning only together with their object: 201 is GetFileSetByName on the service,
// Count on the list and Refresh on a file set. Mixed spellings in the tables show that names are
// matched without case.
TEST(FileSetService, ScriptNamesAndNumbers) {
  auto project = Make<TTestProject>();
  auto fs = project->AddFileSet(u"Sources");
  // AquireFileSetByName exists on the C++ interface but is hidden from scripts, so it must resolve
  // to -1.
  const TNameCase service[] = {{u"GetFileSetList", 200}, {u"getfilesetbyname", 201}, {u"GetFileSetByIndex", 202},
                               {u"GETFILESETINDEX", 203}, {u"AquireFileSetByName", -1}, {u"Count", -1}};
  for (const auto& c : service) EXPECT_EQ(c.ID, IdOf(project->FileSets.get(), c.Name)) << StringToUTF8(c.Name);

  Ref<IFileSetList> list = project->FileSets->GetFileSetList();
  const TNameCase lists[] = {{u"Count", 201}, {u"FindFileSetByName", 202}, {u"FileSets", 203}, {u"Item", -1}};
  for (const auto& c : lists) EXPECT_EQ(c.ID, IdOf(list.get(), c.Name)) << StringToUTF8(c.Name);

  Ref<IFileSet> one = project->FileSets->GetFileSetByName(u"sources");
  // Scripts see only the expanded base directory; the raw BaseDirectory stays hidden.
  const TNameCase sets[] = {{u"Refresh", 201},      {u"ExpandedBaseDirectory", 202}, {u"GetFileListEx", 203},
                            {u"GetTotalSize", 204}, {u"GetFileList", 205},           {u"OutputSeparatorType", 206},
                            {u"OutputQuoteType", 207}, {u"Name", 208},               {u"Count", 209},
                            {u"FileName", 210},     {u"isempty", 211},               {u"BaseDirectory", -1}};
  for (const auto& c : sets) EXPECT_EQ(c.ID, IdOf(one.get(), c.Name)) << StringToUTF8(c.Name);

  // A script engine asks before it calls: Refresh is called, Count is read.
  Ref<IZCDispatchMemberKind> kinds = Supports<IZCDispatchMemberKind>(one);
  ASSERT_TRUE(kinds);
  EXPECT_TRUE(kinds->IsMethod(IdOf(one.get(), u"Refresh")));
  EXPECT_FALSE(kinds->IsMethod(IdOf(one.get(), u"Count")));
  EXPECT_FALSE(kinds->IsMethod(-1));
}

TEST(FileSetService, FileSetScriptObject) {
  Testing::TempDir dir;
  WriteFile(dir.Path() / "a.txt", "12");
  WriteFile(dir.Path() / "b.txt", "345");
  auto project = Make<TTestProject>();
  auto fs = project->AddFileSet(u"Texts", dir.Text());
  fs->GetPatternList()->AddFileSetPattern()->SetItem(u"*.txt");
  // Descending order puts b.txt at index 0 and a.txt at index 1, which the list and FileName
  // checks below rely on. Sorting happens during the refresh, so both settings come before it.
  fs->SetSortBy(TFileSetSorting::fsNameASCII);
  fs->SetSortAscending(false);
  fs->RefreshFileSet(nullptr);

  Ref<IDispatch> d = project->FileSets->GetFileSetByName(u"TEXTS");
  ASSERT_TRUE(d);
  const String a = dir.Text() + u"/a.txt", b = dir.Text() + u"/b.txt";
  EXPECT_EQ(u"Texts", Call(d.get(), u"Name").AsString());
  EXPECT_EQ(2, Call(d.get(), u"Count").AsInteger());
  EXPECT_FALSE(Call(d.get(), u"IsEmpty").AsBoolean());
  EXPECT_EQ(dir.Text(), Call(d.get(), u"ExpandedBaseDirectory").AsString());
  // 2 + 3 = 5 bytes. The type is checked too, as the total has to stay a 64-bit value even when it
  // is small.
  const Variant total = Call(d.get(), u"GetTotalSize");
  EXPECT_EQ(varInt64, total.VType());
  EXPECT_EQ(5, total.AsInt64());
  EXPECT_EQ(u"\"" + b + u"\",\"" + a + u"\"", Call(d.get(), u"GetFileList").AsString());
  // Quote value 2 adds no quotes and separator value 9 adds nothing between entries, so the two
  // paths run together.
  EXPECT_EQ(b + a, Call(d.get(), u"GetFileListEx", {Variant(2), Variant(9)}).AsString());
  EXPECT_EQ(a, Call(d.get(), u"FileName", {Variant(1)}).AsString());
  // Two entries end at index 1; an index past the end gives an empty string and not an error.
  EXPECT_EQ(u"", Call(d.get(), u"FileName", {Variant(2)}).AsString());

  // Written through the script object, these settings also govern the later GetFileList call,
  // which then separates with a space and leaves the quotes out.
  Call(d.get(), u"OutputSeparatorType", {Variant(4)}, DISPATCH_PROPERTYPUT);
  EXPECT_EQ(4, Call(d.get(), u"OutputSeparatorType", {}, DISPATCH_PROPERTYGET).AsInteger());
  Call(d.get(), u"OutputQuoteType", {Variant(0x102)}, DISPATCH_PROPERTYPUT);  // the low byte: qtNone
  EXPECT_EQ(2, Call(d.get(), u"OutputQuoteType", {}, DISPATCH_PROPERTYGET).AsInteger());
  EXPECT_EQ(b + u" " + a, Call(d.get(), u"GetFileList").AsString());

  // Refresh walks again with the last preparation and does not sort.
  WriteFile(dir.Path() / "c.txt");
  Call(d.get(), u"Refresh");
  EXPECT_EQ(3, fs->GetCount());
  // With the descending sort applied, c.txt would be first; a.txt at index 0 shows plain discovery
  // order.
  EXPECT_EQ(a, fs->GetFileName(0));

  // A failing call is a script error carrying the message.
  fs->SetBaseDirectory(u"");
  // A new file set has an empty base directory, which makes its refresh throw.
  auto empty = project->AddFileSet(u"Empty");
  Ref<IDispatch> e = project->FileSets->GetFileSetByName(u"Empty");
  TExcepInfo info;
  Variant result;
  // 201 is Refresh. The exception must not cross the dispatch boundary: it becomes
  // DISP_E_EXCEPTION, with its message in the description.
  EXPECT_EQ(DISP_E_EXCEPTION, DispatchInvoke(e.get(), 201, DISPATCH_METHOD, {}, &result, &info));
  EXPECT_EQ(u"Failed to refresh FileSet: BaseDirectory is empty.", info.bstrDescription);
  EXPECT_TRUE(Call(e.get(), u"IsEmpty").AsBoolean());
}

TEST(FileSetService, LookupsByNameAndIndex) {
  auto project = Make<TTestProject>();
  // Placed first, so that counting it would shift both file sets by one: Docs has to be at index
  // 1, not 2.
  project->List->AddObject(Make<TOtherObject>());
  project->AddFileSet(u"Sources");
  project->AddFileSet(u"Docs");
  auto svc = project->FileSets;
  EXPECT_EQ(1, svc->GetFileSetIndex(u"docs"));
  EXPECT_EQ(-1, svc->GetFileSetIndex(u"none"));
  EXPECT_EQ(u"Docs", svc->GetFileSetByIndex(1)->Get_Name());
  // Indexes out of range, above or below, give null and do not throw.
  EXPECT_FALSE(svc->GetFileSetByIndex(2));
  EXPECT_FALSE(svc->GetFileSetByIndex(-1));
  EXPECT_FALSE(svc->GetFileSetByName(u"none"));

  Ref<IFileSetList> list = svc->GetFileSetList();
  EXPECT_EQ(2, list->Get_Count());
  EXPECT_EQ(u"Sources", list->FileSets(0)->Get_Name());
  EXPECT_FALSE(list->FileSets(2));
  EXPECT_EQ(u"Docs", list->FindFileSetByName(u"DOCS")->Get_Name());
  EXPECT_FALSE(list->FindFileSetByName(u"none"));

  // The same through scripts; nothing found is a nil object, not an error.
  IDispatch* d = svc.get();
  EXPECT_EQ(1, Call(d, u"GetFileSetIndex", {Variant(u"Docs")}).AsInteger());
  EXPECT_EQ(u"Docs", AsFileSet(Call(d, u"GetFileSetByIndex", {Variant(1)}))->Get_Name());
  EXPECT_EQ(u"Sources", AsFileSet(Call(d, u"GetFileSetByName", {Variant(u"sources")}))->Get_Name());
  const Variant nothing = Call(d, u"GetFileSetByName", {Variant(u"none")});
  // The variant keeps its dispatch type with a null pointer inside, so a script can test the
  // result as an object.
  EXPECT_EQ(varDispatch, nothing.VType());
  EXPECT_FALSE(VariantInterface(nothing));
  Ref<IDispatch> l = Supports<IDispatch>(VariantInterface(Call(d, u"GetFileSetList")));
  ASSERT_TRUE(l);
  EXPECT_EQ(2, Call(l.get(), u"Count", {}, DISPATCH_PROPERTYGET).AsInteger());
  EXPECT_EQ(u"Sources", AsFileSet(Call(l.get(), u"FileSets", {Variant(0)}))->Get_Name());
  EXPECT_FALSE(VariantInterface(Call(l.get(), u"FileSets", {Variant(2)})));
  EXPECT_EQ(u"Docs", AsFileSet(Call(l.get(), u"FindFileSetByName", {Variant(u"docs")}))->Get_Name());
}

// Indexes run through the proxy's own file sets and then the root's: own Both is 0, Shared is 1,
// the root's Both is 2. The file set list stops after the proxy's own.
TEST(FileSetService, ProxyFindsTheRootsFileSetsButListsOnlyItsOwn) {
  auto root = Make<TTestProject>();
  root->AddFileSet(u"Shared");
  root->AddFileSet(u"Both");
  auto proxy = Make<TTestProject>(Ref<IZCProject>(root.get()));
  auto own = proxy->AddFileSet(u"Both");
  auto svc = proxy->FileSets;
  EXPECT_EQ(u"Shared", svc->GetFileSetByName(u"shared")->Get_Name());
  // Own first; a name held by both is there twice.
  EXPECT_EQ(0, svc->GetFileSetIndex(u"Both"));
  EXPECT_EQ(1, svc->GetFileSetIndex(u"Shared"));
  EXPECT_EQ(u"Both", svc->GetFileSetByIndex(2)->Get_Name());
  auto found = svc->GetFileSetByName(u"both");
  // Two file sets match the name, so comparing names proves nothing; the wrapped object's identity
  // shows that the proxy's own one wins.
  EXPECT_TRUE(dynamic_cast<TZCFileSetWrapperImpl*>(found.get())->FileSet() == own);
  Ref<IFileSetList> list = svc->GetFileSetList();
  ASSERT_EQ(1, list->Get_Count());
  EXPECT_EQ(u"Both", list->FileSets(0)->Get_Name());
}

// The main thread holds the file set while a second thread tries to acquire it, which must block
// until the release.
TEST(FileSetServiceConcurrency, AcquireAndReleaseAcrossThreads) {
  auto project = Make<TTestProject>();
  auto fs = project->AddFileSet(u"Sources");
  auto svc = project->FileSets;
  Ref<IFileSet> held = svc->AquireFileSetByName(u"sources");
  ASSERT_TRUE(held);
  EXPECT_TRUE(dynamic_cast<TZCFileSetWrapperImpl*>(held.get())->FileSet() == fs);
  // Acquiring something that does not exist returns null at once, although another file set is
  // held at this point.
  EXPECT_FALSE(svc->AquireFileSetByName(u"none"));
  EXPECT_FALSE(svc->AquireFileSetByIndex(1));

  // Written by the second thread and read by this one while both run, hence atomic.
  std::atomic<bool> acquired{false};
  // The lambda captures locals by reference, so the thread has to be joined before the test leaves
  // this scope.
  std::thread other([&] {
    Ref<IFileSet> second = svc->AquireFileSetByIndex(0);
    acquired = static_cast<bool>(second);
    // Without this release the last acquire of the test would wait forever.
    svc->ReleaseFileSet(second);
  });
  // Gives the other thread time to reach its acquire. If it starts late the check below still
  // passes, so a slow machine cannot make it fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(acquired.load());  // waits for the first holder
  // Has to come before join: the other thread cannot finish while this one holds the file set.
  svc->ReleaseFileSet(held);
  other.join();
  EXPECT_TRUE(acquired.load());
  // Free again: acquiring does not wait.
  Ref<IFileSet> again = svc->AquireFileSetByName(u"Sources");
  ASSERT_TRUE(again);
  svc->ReleaseFileSet(again);
}

TEST(FileSetService, AcquireDoesNothingOnceTheObjectServiceIsGone) {
  auto list = Make<TZCProjectObjectList>();
  auto fs = Make<TZCFileSetObject>();
  fs->SetName(u"Sources");
  list->AddObject(Ref<IProjectObject>(fs.get()));
  Ref<IProjectObjectService> objects = Make<TZCProjectObjectServiceImpl>(Ref<IZCProjectObjectListPrvIntf>(list), nullptr);
  auto svc = Make<TZCFileSetServiceImpl>(Ref<IZCProjectObjectListPrvIntf>(list), nullptr, objects);
  // Drops the test's last reference to the object service. The file set service must not keep it
  // alive, and acquiring depends on it.
  objects = nullptr;
  EXPECT_FALSE(svc->AquireFileSetByName(u"Sources"));
  svc->ReleaseFileSet(svc->GetFileSetByName(u"Sources"));  // nothing to release, no error
  // Plain lookups need only the object list, so they go on working.
  EXPECT_TRUE(svc->GetFileSetByName(u"Sources"));
}

}  // namespace
}  // namespace Kestrix
