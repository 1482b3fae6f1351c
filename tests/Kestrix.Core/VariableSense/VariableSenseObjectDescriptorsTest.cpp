/*
 * Checks what an expression such as LM.Name or Sources.File(1) can reach: the root table of a
 * project and the descriptors behind its entries. A descriptor is asked for a member by name, the
 * member is given arguments if it is a function, and its ToString yields the value; Eval does
 * these steps in one call. The project and trigger-file classes here supply the data from lists
 * that a test fills before it builds a descriptor.
 */
#include "Kestrix.Core/Core/StandInProject.h"
#include <algorithm>
#include <thread>

#include "Core/Kestrix.Core.TriggerFiles.h"
#include "Core/ProjectObjects/Kestrix.Core.ProjectObjects.List.h"
#include "Core/PropertySets/Kestrix.Core.PropertySets.Service.h"
#include "Kestrix.Core/Core/PropertySets/PropertySetsTestSupport.h"
#include "Kestrix.Core/VariableSense/VariableSenseTestSupport.h"
#include "Libraries/ZC80ActionCtx/ZC80ActionCtx.h"
#include "TestSupport.h"
#include "VariableSense/Kestrix.VariableSense.Descriptor.PropertySet.h"
#include "VariableSense/Kestrix.VariableSense.Descriptor.TriggerFiles.h"

namespace Kestrix {
namespace {

using Testing::MessageOf;

// Throws the value on purpose, so that a value and an error raised by SetParameters or ToString
// leave by the same way and MessageOf returns either as text. A test therefore cannot tell a value
// from an error of the same wording. Functions get SetParameters even when args is empty, which is
// how the wrong-count message for zero arguments is provoked.
String Eval(const IDescriptorRef& desc, const String& member, const TStringDynArray& args = {}) {
  IDescriptorRef m;
  if (!desc->TryGetMember(member, m) || !m) return u"<none>";
  return MessageOf([&] {
    if (auto f = Supports<IFunctionDescriptor>(m)) f->SetParameters(args);
    throw Exception(m->ToString());
  });
}

// For lists whose order is not under test; both sides of a comparison have to go through it.
TStringDynArray Sorted(TStringDynArray names) {
  std::sort(names.begin(), names.end());
  return names;
}

// A project with its own object list, a property-set service over it and the file-set look-up.
class TRootTestProject : public Testing::TStandInProject, public virtual IZCFileSetService {
 public:
  // The service is built over the very list that tests fill later through List, so it must be
  // created after List and share it, not a copy.
  TRootTestProject() : List(Make<TZCProjectObjectList>()) {
    PropertySets = Make<TZCPropertySetServiceImpl>(Ref<IZCProjectObjectListPrvIntf>(List), nullptr);
  }
  Ref<IProjectObjectService> GetProjectObjectService() override { return nullptr; }
  Ref<IPropertySetService> GetPropertySetService() override { return PropertySets; }
  String GetName() override { return u"Demo"; }
  String GetFileName() override { return u"/work/demo.lmp5"; }
  Ref<IZCFileSetService> GetFileSetAPI() override { return Ref<IZCFileSetService>(this); }

  // Built anew from List on each call, so a file set added later shows up and changes to the
  // returned list do not reach List. Objects that are no file sets, such as property sets, are
  // passed over.
  Ref<IZCFileSetList> GetFileSetList() override {
    auto list = Make<TZCFileSetList>();
    for (Integer i = 0; i < List->Get_Count(); ++i)
      if (auto fs = Supports<IZCFileSet>(List->ProjectObjects(i))) list->Add(fs);
    return list;
  }
  Ref<IZCFileSet> GetFileSetByName(const String&) override { return nullptr; }
  Integer GetFileSetIndex(const String&) override { return -1; }
  Ref<IZCFileSet> GetFileSetByIndex(Integer) override { return nullptr; }

  Ref<TZCProjectObjectList> List;
  Ref<IPropertySetService> PropertySets;
};

TEST(VariableSenseObjectDescriptorsTest, TheRootTableOfAProject) {
  auto project = Make<TRootTestProject>();
  Ref<IPropertySet> version = TPropertySetServices::TypeRegistry()->CreatePropertySet(u"Win32 Version Numbers");
  version->Set_Name(u"Version");
  version->SetPropertyAsString(u"MajorVersion", u"2", true);
  project->List->AddObject(version);
  project->List->AddObject(Testing::NewFileSet(u"Sources", {u"a.txt", u"b.txt", u"c.txt"}));
  project->List->AddObject(Testing::NewFileSet(u"lm", {u"hidden.txt"}));

  Ref<IRootDescriptor> root = TRootDescriptorFactory::For_Runtime(project);
  // Three objects were added, yet four names come out: LM for the project, Sources, Version and
  // ZCTriggerFiles. The file set lm adds no name of its own.
  EXPECT_EQ(Sorted({u"LM", u"Sources", u"Version", u"ZCTriggerFiles"}), Sorted(root->GetMemberNames()));
  IDescriptorRef lm;
  ASSERT_TRUE(root->TryGetMember(u"lm", lm));
  EXPECT_EQ(u"project", lm->GetObjectTypeName());  // the file set "lm" is hidden by the project
  EXPECT_EQ(u"Demo", lm->ToString());
  IDescriptorRef sources, versionDesc, trigger;
  ASSERT_TRUE(root->TryGetMember(u"SOURCES", sources));
  EXPECT_EQ(u"fileset", sources->GetObjectTypeName());
  EXPECT_EQ(u"3", Eval(sources, u"Count"));
  EXPECT_EQ(u"a.txt\r\nb.txt\r\nc.txt\r\n", sources->ToString());
  // S.File(1).Length: the member is found while parsing, before the call has its argument.
  IDescriptorRef file, length;
  ASSERT_TRUE(sources->TryGetMember(u"File", file));
  ASSERT_TRUE(file->TryGetMember(u"Length", length));
  Supports<IFunctionDescriptor>(file)->SetParameters({u"1", u"double"});
  // File 1 is b.txt, and the double quotes count: 5 + 2 = 7.
  EXPECT_EQ(u"7", length->ToString());
  ASSERT_TRUE(root->TryGetMember(u"Version", versionDesc));
  EXPECT_EQ(u"propertyset", versionDesc->GetObjectTypeName());
  // Only MajorVersion was set; the other three numbers of the version come out as 0.
  EXPECT_EQ(u"2.0.0.0", versionDesc->ToString());
  EXPECT_EQ(u"2", Eval(versionDesc, u"MajorVersion"));
  EXPECT_EQ(u"<none>", Eval(versionDesc, u"Nope"));
  EXPECT_EQ(version->Get_GetMemberNames()->Get_Count(), static_cast<Integer>(versionDesc->GetMemberNames().size()));
  EXPECT_EQ(version, Supports<IPropertySetDescriptor>(versionDesc)->PropertySet());
  ASSERT_TRUE(root->TryGetMember(u"ZCTriggerFiles", trigger));
  EXPECT_EQ(u"TriggerFiles", trigger->GetObjectTypeName());
  // The root itself has no value: no member is called "name".
  EXPECT_EQ(u"Empty TRootDescriptor descriptor", root->ToString());
  EXPECT_EQ(u"object", root->GetObjectTypeName());

  // A null project is allowed and gives a root with no members, not even ZCTriggerFiles.
  EXPECT_TRUE(TRootDescriptorFactory::For_Runtime(nullptr)->GetMemberNames().empty());
}

TEST(VariableSenseObjectDescriptorsTest, DynamicMembersCompareIgnoringCaseAndMergeByHierarchy) {
  // The constructor argument names the member that supplies the descriptor's own value. Until a
  // member called Main, in whatever case, is registered, ToString gives the Empty text; afterwards
  // it gives that member's value.
  auto dynamic = Make<TDynamicDescriptor>(u"Main");
  EXPECT_EQ(u"Empty TDynamicDescriptor descriptor", dynamic->ToString());
  dynamic->RegisterMember(u"\u00C4rger", Make<TTextDescriptor>(u"first"));
  // Differs from the line above only in case, also in the non-ASCII letter, so it replaces the
  // first: the name list then shows the new spelling and the value is second.
  dynamic->RegisterMember(u"\u00E4RGER", Make<TTextDescriptor>(u"second"));
  dynamic->RegisterMember(u"main", Make<TTextDescriptor>(u"the value"));
  EXPECT_EQ(Sorted({u"main", u"\u00E4RGER"}), Sorted(dynamic->GetMemberNames()));
  EXPECT_EQ(u"second", Eval(dynamic, u"\u00E4rger"));
  EXPECT_TRUE(dynamic->HasMember(u"MAIN"));
  EXPECT_FALSE(dynamic->HasMember(u"other"));
  EXPECT_EQ(u"the value", dynamic->ToString());
  // A registered member is handed out as it is.
  IDescriptorRef a, b;
  dynamic->TryGetMember(u"main", a);
  dynamic->TryGetMember(u"Main", b);
  EXPECT_EQ(a, b);
}

// A named descriptor with members of its own, some of them named descriptors again.
class THierarchical : public TDynamicDescriptor, public virtual IHierarchicalDescriptor {
 public:
  explicit THierarchical(String name) : FName(std::move(name)) {}
  String GetName() override { return FName; }
  void SetName(const String& value) override { FName = value; }

 private:
  String FName;
};

TEST(VariableSenseObjectDescriptorsTest, AddInHierarchy) {
  auto root = Make<TRootDescriptor>(u"name");
  auto tools = Make<THierarchical>(u"Tools");
  tools->RegisterMember(u"Make", Make<TTextDescriptor>(u"make"));
  root->AddInHierarchy(tools);
  IDescriptorRef found;
  ASSERT_TRUE(root->TryGetMember(u"tools", found));
  // With no member of that name yet, the descriptor itself is registered, so the later merge into
  // the root's entry can be seen through tools.
  EXPECT_EQ(Ref<IDescriptor>(tools), found);

  // A second descriptor of that name merges into the first: plain members replace, named ones merge again.
  auto more = Make<THierarchical>(u"TOOLS");
  more->RegisterMember(u"make", Make<TTextDescriptor>(u"gmake"));
  more->RegisterMember(u"Cc", Make<TTextDescriptor>(u"gcc"));
  auto nested = Make<THierarchical>(u"Nested");
  nested->RegisterMember(u"Deep", Make<TTextDescriptor>(u"deep"));
  more->RegisterMember(u"Nested", nested);
  root->AddInHierarchy(more);
  EXPECT_EQ(u"gmake", Eval(tools, u"Make"));
  EXPECT_EQ(u"gcc", Eval(tools, u"cc"));
  IDescriptorRef merged;
  ASSERT_TRUE(tools->TryGetMember(u"nested", merged));
  EXPECT_EQ(u"deep", Eval(merged, u"Deep"));

  // A member of that name that is not dynamic stays as it is.
  root->RegisterMember(u"Plain", Make<TTextDescriptor>(u"plain"));
  // Plain is a text descriptor and cannot take in members, so this descriptor and its X are left
  // out and the text stays.
  auto plain = Make<THierarchical>(u"plain");
  plain->RegisterMember(u"X", Make<TTextDescriptor>(u"x"));
  root->AddInHierarchy(plain);
  EXPECT_EQ(u"plain", Eval(root, u"Plain"));
}

TEST(VariableSenseObjectDescriptorsTest, ProjectMembers) {
  const struct {
    const char16_t* FileName;
    const char16_t* Path;
  } kCases[] = {{u"/work/demo.lmp5", u"/work/"},
                {u"C:\\Projects\\demo.lmp5", u"C:\\Projects\\"},
                {u"C:demo.lmp5", u"C:"},
                {u"demo.lmp5", u""},
                {u"", u""}};
  for (const auto& c : kCases) {
    auto project = Make<TProjectDescriptor>(Make<Testing::TStubProject>(u"Demo", c.FileName));
    EXPECT_EQ(String(c.Path), Eval(project, u"path")) << StringToUTF8(c.FileName);
    EXPECT_EQ(u"Demo", Eval(project, u"Name"));
    EXPECT_EQ(u"Demo", project->ToString());
  }
  auto project = Make<TProjectDescriptor>(Make<Testing::TStubProject>(u"Demo", u""));
  EXPECT_EQ((TStringDynArray{u"Name", u"Path"}), project->GetMemberNames());
  EXPECT_EQ(u"project", project->GetObjectTypeName());
  EXPECT_EQ(u"<none>", Eval(project, u"File"));
  // LM.Name.ToUpper().SubString(1, 3)
  IDescriptorRef name, upper;
  // The project descriptor is a temporary that no variable holds, so name must itself keep alive
  // whatever it reads from.
  ASSERT_TRUE(Make<TProjectDescriptor>(Make<Testing::TStubProject>(u"Sam Smith", u""))->TryGetMember(u"Name", name));
  ASSERT_TRUE(name->TryGetMember(u"ToUpper", upper));
  // Positions count from 1: the arguments 1 and 3 give SAM, where a start counted from 0 would
  // give AM and a space.
  EXPECT_EQ(u"SAM", Eval(upper, u"SubString", {u"1", u"3"}));
}

// Covers two ways to ask: calls with arguments, and member names that carry index and options
// themselves, as in File1:quote=double. Their defaults differ: File called with 0 gives a bare
// a.txt, while File1 gives b.txt in double quotes. So does their strictness: the quote word Double
// is an error in a call, but in a name it just gives the file unquoted.
TEST(VariableSenseObjectDescriptorsTest, FileSetMembers) {
  auto fileSet = Testing::NewFileSet(u"Sources", {u"a.txt", u"b.txt", u"c.txt"});
  auto sources = Make<TFileSetDescriptor>(fileSet);
  // Indexes count from 0. In calls, -2 gives an empty string while -1, 5 and x are errors; in
  // names, File-2 gives an empty pair of quotes while File3 and File-1 are no members at all. The
  // separator pipe, in both forms, joins the files with nothing between them.
  const struct {
    const char16_t* Member;
    TStringDynArray Args;
    const char16_t* Expected;
  } kCases[] = {
      {u"Count", {}, u"3"},
      {u"COUNT", {}, u"3"},
      {u"IsEmpty", {}, u"False"},
      {u"AllFiles", {}, u"\"a.txt\",\"b.txt\",\"c.txt\""},
      {u"AllFiles", {u"single", u"comma"}, u"'a.txt','b.txt','c.txt'"},
      {u"AllFiles", {u"none", u"semicolon"}, u"a.txt;b.txt;c.txt"},
      {u"AllFiles", {u"double", u"pipe"}, u"\"a.txt\"\"b.txt\"\"c.txt\""},
      {u"AllFiles", {u"none", u"none"}, u"a.txtb.txtc.txt"},
      {u"AllFiles",
       {u"Single"},
       u"Invalid FileSet quote type. AllFiles accepts 'double, single, or none', the requested quote type [Single] "
       u"is invalid."},
      {u"AllFiles",
       {u"a", u"b", u"c"},
       u"No known definition of AllFiles takes [3] argument(s). AllFiles function is defined as "
       u"AllFiles(quoteChr : TFileSetQuoteType = None; sepType: TFileSetSepType = None)."},
      {u"File", {u"0"}, u"a.txt"},
      {u"file", {u"0", u"double"}, u"\"a.txt\""},
      {u"File", {u"2", u"single"}, u"'c.txt'"},
      {u"File", {u"1", u"none"}, u"b.txt"},
      {u"File", {u"-2"}, u""},
      {u"File",
       {u"5"},
       u"Invalid FileSet index. The fileset contains [3] items, the requested index [5] is invalid."},
      {u"File",
       {u"-1"},
       u"Invalid FileSet index. The fileset contains [3] items, the requested index [-1] is invalid."},
      {u"File",
       {u"x"},
       u"Invalid FileSet index. The fileset contains [3] items, the requested index [x] is invalid."},
      {u"File",
       {u"0", u"Double"},
       u"Invalid FileSet quote type. Files accepts 'double, single, or none', the requested quote type [Double] is "
       u"invalid."},
      {u"File",
       {},
       u"No known definition of File takes [0] argument(s). File function is defined as File(fileIndex : "
       u"integer; quoteChr : TFileSetQuoteType = None)."},
      {u"File",
       {u"0", u"none", u"x"},
       u"No known definition of File takes [3] argument(s). File function is defined as File(fileIndex : "
       u"integer; quoteChr : TFileSetQuoteType = None)."},
      // The option forms of member names.
      {u"File1:quote=double", {}, u"\"b.txt\""},
      {u"file1:quote=single:sep=comma", {}, u"'b.txt'"},
      {u"File1:quote=Double", {}, u"b.txt"},
      {u"File1", {}, u"\"b.txt\""},
      {u"File-2", {}, u"\"\""},  // a negative index names nothing, quoted as the set quotes
      {u"File3", {}, u"<none>"},
      {u"File-1", {}, u"<none>"},
      {u"Files", {}, u"<none>"},
      {u"AllFiles:sep=semicolon", {}, u"a.txt;b.txt;c.txt"},
      {u"allfiles:quote=single:sep=comma:other=1", {}, u"'a.txt','b.txt','c.txt'"},
      {u"AllFiles:sep=pipe", {}, u"a.txtb.txtc.txt"},
      {u"TheAllFiles", {}, u"\"a.txt\",\"b.txt\",\"c.txt\""},
      {u"Nope", {}, u"<none>"},
  };
  // The cases share one descriptor, so arguments of one call must not linger for the next: File
  // with no arguments comes right after File with 0 and Double and must report [0].
  for (const auto& c : kCases) EXPECT_EQ(String(c.Expected), Eval(sources, c.Member, c.Args)) << StringToUTF8(c.Member);
  EXPECT_EQ(u"a.txt\r\nb.txt\r\nc.txt\r\n", sources->ToString());
  // Compared unsorted, so the order counts; name forms such as File1 are not listed though they
  // resolve.
  EXPECT_EQ((TStringDynArray{u"Count", u"IsEmpty", u"AllFiles", u"File"}), sources->GetMemberNames());
  EXPECT_EQ(Ref<IZCFileSet>(fileSet), sources->GetFileSet());
  EXPECT_EQ(u"True", Eval(Make<TFileSetDescriptor>(Testing::NewFileSet(u"Empty", {})), u"IsEmpty"));
}

// Trigger files made in the test.
class TTestTriggerFile : public TInterfacedObject, public virtual IZCTriggerFileInfo {
 public:
  TTestTriggerFile(String file, String user) : FFile(std::move(file)), FUser(std::move(user)) {}
  String GetFileName() override { return FFile; }
  String GetUserName() override { return FUser; }
  String GetAction() override { return u"added"; }
  String GetComment() override { return u"note"; }
  String GetVersion() override { return String(); }
  String ToString() override { return FFile; }
  String ToXMLString() override { return String(); }

 private:
  String FFile, FUser;
};

// Keeps the entries in the public Items, which a test fills directly, because Add stores nothing
// and the load methods always report failure.
class TTestTriggerFiles : public TInterfacedObject, public virtual IZCTriggerFiles {
 public:
  Integer GetCount() override { return static_cast<Integer>(Items.size()); }
  Ref<IZCTriggerFileInfo> GetItem(Integer index) override {
    // An index out of range gives null, so an error about a bad index has to come from the
    // descriptor.
    return index >= 0 && index < GetCount() ? Items[static_cast<size_t>(index)] : nullptr;
  }
  String GetFileName() override { return u"trigger.txt"; }
  String GetTriggerName() override { return String(); }
  bool LoadFromFile(const String&) override { return false; }
  bool LoadFromAmbrelContext(IAmbrelContext*) override { return false; }
  void Add(const String&, const String&, const String&, const String&, const String&) override {}
  String ToString() override { return String(); }
  std::vector<Ref<IZCTriggerFileInfo>> Items;
};

TEST(VariableSenseObjectDescriptorsTest, TriggerFileMembersAndSelection) {
  auto files = Make<TTestTriggerFiles>();
  files->Items = {Make<TTestTriggerFile>(u"one.txt", u"u1"), Make<TTestTriggerFile>(u"two.txt", u"u2")};
  auto trigger = Make<TTriggerFilesDescriptor>(files);
  EXPECT_EQ(u"trigger.txt", trigger->ToString());
  EXPECT_EQ(u"2", Eval(trigger, u"COUNT"));
  EXPECT_EQ(u"trigger.txt", Eval(trigger, u"filename"));
  EXPECT_EQ(u"<none>", Eval(trigger, u"file"));  // "File" as written

  // Asks for File again on each selection and joins five readings: the value, user, action,
  // comment and file name. If SetParameters or ToString throws, MessageOf returns that message in
  // place of the joined text.
  auto select = [&](const TStringDynArray& args) {
    IDescriptorRef file;
    EXPECT_TRUE(trigger->TryGetMember(u"File", file));
    return MessageOf([&] {
      Supports<IFunctionDescriptor>(file)->SetParameters(args);
      throw Exception(file->ToString() + u"|" + Eval(file, u"UserName") + u"|" + Eval(file, u"action") + u"|" +
                      Eval(file, u"Comment") + u"|" + Eval(file, u"FileName"));
    });
  };
  EXPECT_EQ(u"one.txt|u1|added|note|one.txt", select({u"0"}));
  EXPECT_EQ(u"two.txt|u2|added|note|two.txt", select({u"1"}));
  EXPECT_EQ(u"one.txt|u1|added|note|one.txt", select({u"x"}));  // not a number: the first
  EXPECT_EQ(u"Invalid File index. The trigger files contains [2] items, the requested index [9] is invalid.",
            select({u"9"}));
  EXPECT_EQ(u"No known definition of File takes [0] argument(s). File function is defined as File(index : integer).",
            select({}));
  EXPECT_EQ(u"No known definition of File takes [2] argument(s). File function is defined as File(index : integer).",
            select({u"0", u"1"}));

  IDescriptorRef unselected;
  // Files resolves as well, and without a SetParameters call no file is selected: its ToString
  // reports an empty descriptor, while UserName gives an empty string and no error.
  ASSERT_TRUE(trigger->TryGetMember(u"Files", unselected));
  EXPECT_EQ(u"Empty TTriggerFileInfoDescriptor descriptor", unselected->ToString());
  EXPECT_EQ(u"", Eval(unselected, u"UserName"));
  EXPECT_EQ(u"", unselected->GetObjectTypeName());

  // With no trigger files nothing is selected and nothing fails.
  auto none = Make<TTriggerFilesDescriptor>(Make<TTestTriggerFiles>());
  IDescriptorRef file;
  ASSERT_TRUE(none->TryGetMember(u"File", file));
  // The same index fails above with two items; with no items at all it is accepted.
  Supports<IFunctionDescriptor>(file)->SetParameters({u"9"});
  EXPECT_EQ(u"", Eval(file, u"UserName"));
}

TEST(VariableSenseObjectDescriptorsTest, TheTriggerFilesOfTheProcessAreOneObjectCreatedEmpty) {
  // Raw pointers serve only to compare identity and hold no reference. Each thread writes its own
  // slot and is joined before the read, so no lock is needed.
  IZCTriggerFiles* seen[2] = {};
  std::thread a([&] { seen[0] = Core::TriggerFiles::TriggerFiles().get(); });
  std::thread b([&] { seen[1] = Core::TriggerFiles::TriggerFiles().get(); });
  a.join();
  b.join();
  EXPECT_EQ(seen[0], seen[1]);
  Ref<IZCTriggerFiles> files = Core::TriggerFiles::TriggerFiles();
  EXPECT_EQ(seen[0], files.get());
  // The object belongs to the whole process, so this holds only while no test run earlier in the
  // same process has filled it.
  EXPECT_EQ(0, files->GetCount());
  EXPECT_EQ(u"", files->GetFileName());
  EXPECT_FALSE(files->GetItem(0));
  EXPECT_FALSE(files->GetItem(-1));
}

}  // namespace
}  // namespace Kestrix
