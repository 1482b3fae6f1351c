/*
 * Loads XML texts into a TZCAmbrelContext and checks what it then holds, through the native
 * getters and by member name through IDispatch, as scripts read it. The fixture writes each text
 * to a file of its own and loads that, while Get, Obj and Path walk the script side. One full
 * sample serves the reading tests; short wrapped snippets cover refused files, repeated loads,
 * value defaults and errors raised from content. The closing tests take version splitting, minor
 * version names and the global script object on their own.
 */
#include "Core/Kestrix.Core.AmbrelContext.h"

#include <functional>

#include "Kestrix.Core/Core/FileSets/FileSetTestSupport.h"
#include "Core/Kestrix.Core.AmbrelContextImpl.h"
#include "RTL/DateUtils.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

using Testing::MessageOf;
using enum Testing::TMessageForm;

// The numbers 41, 7, 95 and 12 differ so that a getter reading the wrong element is noticed. The
// variables hold escape marks and one name in two casings, for the checks on unescaping and on
// lookup by name.
const char* const kFullContext = R"(<?xml version="1.0" encoding="utf-8"?>
<context context-major-version="2" context-minor-version="3">
  <build>
    <id>41</id>
    <build-number>7</build-number>
    <version>1.2.3.4</version>
    <elapsed>95</elapsed>
    <has-new-changes>True</has-new-changes>
    <priority>high</priority>
    <started-at>2026-03-04 05:06:07</started-at>
    <time-on-queue>12</time-on-queue>
    <started-by>alice</started-by>
    <workspace-path>/work/space</workspace-path>
    <project><id>p1</id><name>Engine</name><slug>engine</slug></project>
    <configuration><id>c1</id><name>Release</name><slug>release</slug></configuration>
    <changesets>
      <changeset>
        <repo-changeset-id>abc123</repo-changeset-id>
        <comment><![CDATA[Fix <the> build]]></comment>
        <triggered-build>1</triggered-build>
        <created>2026-03-03 10:00:00</created>
        <files>
          <file><changeset-id>abc123</changeset-id><name>a.cpp</name><relative-path>src</relative-path>
            <relative-path-to-file>src/a.cpp</relative-path-to-file><repository-path>/r/src/a.cpp</repository-path>
            <action>M</action><action-name>Modified</action-name><version>5</version>
            <date>2026-03-03 09:59:58</date></file>
        </files>
        <issues><issue><url>http://tracker/1</url><name>BUG-1</name><user-name>bob</user-name>
          <user-fullname>Bob B</user-fullname><params>x=1</params></issue></issues>
        <branch><name>main</name><display-name>Main line</display-name></branch>
        <repository><name>engine-repo</name></repository>
        <changeset-user><name>carol</name><fullname>Carol C</fullname><first-name>Carol</first-name>
          <last-name>Cee</last-name></changeset-user>
      </changeset>
    </changesets>
  </build>
  <build-repositories>
    <build-repository><name>engine-repo</name><branch-display-name>Main line</branch-display-name>
      <branch>main</branch><type>git</type><url>https://git/engine</url></build-repository>
  </build-repositories>
  <agent-properties>
    <agent-property><name>MyProp</name><namespace>agent</namespace><is-user-supplied>true</is-user-supplied>
    </agent-property>
  </agent-properties>
  <variables autoLoadVariables="TRUE">
    <variable name="Quote">a@@DQ@@@@SEMICOLON@@b</variable>
    <variable name="lines">one!!@ZC@CRLF@!!two</variable>
    <variable name="Twice">first</variable>
    <variable name="TWICE">second</variable>
  </variables>
</context>
)";

// Gives each test a temporary folder and numbers the files in it, so a test that loads several
// times writes a new file for each load.
class AmbrelContextTest : public ::testing::Test {
 protected:
  // A fresh context loaded from the text as a file.
  bool Load(const Ref<TZCAmbrelContext>& context, const std::string& xml) {
    // The counter is raised first, so the first file is context1.xml.
    const auto file = FDir.Path() / ("context" + std::to_string(++FFiles) + ".xml");
    Testing::WriteFileBytes(file, xml);
    return context->LoadFromFile(FromUTF8(file.string()));
  }
  // By default the text is a version 2 file. Passing other attributes replaces the version:
  // Wrap("", "") gives a context element without any version.
  std::string Wrap(const std::string& body, const std::string& attributes = "context-major-version=\"2\"") {
    return "<context " + attributes + ">" + body + "</context>";
  }
  Testing::TempDir FDir;
  int FFiles = 0;
};

// A member read by name as a script reads it.
Variant Get(IDispatch* d, const String& name, HRESULT expected = S_OK) {
  DISPID id = -1;
  // The name has to resolve even when the read is expected to fail. An item number beyond the
  // count still gets an id, and the failure shows up in the invoke below.
  EXPECT_EQ(S_OK, DispatchGetIDOfName(d, name, id)) << StringToUTF8(name);
  Variant result;
  EXPECT_EQ(expected, DispatchInvoke(d, id, DISPATCH_PROPERTYGET, {}, &result, nullptr)) << StringToUTF8(name);
  return result;
}

// Returns a plain pointer without a reference of its own, so it is usable only while something
// else holds the object. A null object is reported but does not stop the test, and null goes back
// to the caller.
IDispatch* Obj(const Variant& v) {
  Ref<IDispatch> d = Supports<IDispatch>(VariantInterface(v));
  EXPECT_NE(nullptr, d);
  return d.get();  // the tree keeps it alive
}

// A path of member names from the root, as Ambrel.build.version.dotnet.major.
Variant Path(IDispatch* root, std::initializer_list<const char16_t*> names) {
  IDispatch* d = root;
  Variant v;
  for (const char16_t* n : names) {
    v = Get(d, n);
    // Moves down only when the member is an object, so a path should end at its first plain value.
    // For build, version, dotnet, revision, the first three steps change d and the fourth leaves
    // the number in v.
    if (VarType(v) == varDispatch) d = Obj(v);
  }
  return v;
}

// A context that was never loaded already has its build and repository objects, so callers can
// read through them without a null check. Its build id is 0 here, unlike the -1 that a loaded
// build without a usable id gives in ValueRules.
TEST_F(AmbrelContextTest, EmptyBeforeAnyLoad) {
  Ref<TZCAmbrelContext> c = Make<TZCAmbrelContext>();
  EXPECT_FALSE(c->GetIsRunningUnderAmbrel());
  EXPECT_EQ(u"", c->GetErrors());
  EXPECT_FALSE(Get(c.get(), u"isrunningunderambrel").AsBoolean());
  EXPECT_EQ(0, Path(c.get(), {u"build", u"id"}).AsInteger());
  EXPECT_EQ(0.0, c->GetBuild()->GetStartedAt());
  EXPECT_EQ(0, Path(c.get(), {u"repos", u"count"}).AsInteger());
  // With a count of 0, item 0 is already out of range: the name is accepted and the read fails.
  Get(Obj(Get(c.get(), u"repos")), u"0", E_FAIL);
}

TEST_F(AmbrelContextTest, ReadsEveryElement) {
  Ref<TZCAmbrelContext> c = Make<TZCAmbrelContext>();
  // Asserted, because the chained getters below would go through objects that a failed load had
  // not filled.
  ASSERT_TRUE(Load(c, kFullContext));
  EXPECT_TRUE(c->GetIsRunningUnderAmbrel());
  EXPECT_TRUE(c->GetAutoLoadVariables());

  Ref<IAmbrelContextBuild> b = c->GetBuild();
  EXPECT_EQ(41, b->GetID());
  EXPECT_EQ(7, b->GetBuildNumber());
  EXPECT_EQ(95, b->GetElasped());
  EXPECT_TRUE(b->GetHasNewChanges());
  EXPECT_EQ(u"high", b->GetPriority());
  EXPECT_EQ(EncodeDateTime(2026, 3, 4, 5, 6, 7, 0), b->GetStartedAt());
  EXPECT_EQ(12, b->GetTimeOnQueue());
  EXPECT_EQ(u"alice", b->GetStartedBy());
  EXPECT_EQ(u"/work/space", b->GetWorkspacePath());
  EXPECT_EQ(u"engine", b->GetProject()->GetSlug());
  EXPECT_EQ(4, b->GetVersion()->GetWindows()->GetBuild());

  Ref<IAmbrelContextChangeSet> cs = b->GetChangesSet()->GetChangeSets(0);
  // The comment is character data, so its angle brackets come through as text and are not read as
  // an element.
  EXPECT_EQ(u"Fix <the> build", cs->GetComment());
  // The sample writes this flag as 1 and has-new-changes as True; both forms read as true.
  EXPECT_TRUE(cs->GetTriggeredBuild());
  EXPECT_EQ(u"abc123", cs->GetRepoChangeSetID());
  // The file's date is two seconds before the change set's 10:00:00, so mixing up the two elements
  // would fail here.
  EXPECT_EQ(EncodeDateTime(2026, 3, 3, 9, 59, 58, 0), cs->GetFiles()->GetFiles(0)->GetDate());
  EXPECT_EQ(u"src/a.cpp", cs->GetFiles()->GetFiles(0)->GetRelativePathToFile());
  EXPECT_EQ(u"Bob B", cs->GetIssues()->GetIssues(0)->GetUserFullname());
  EXPECT_EQ(u"Main line", cs->GetBranch()->GetDisplayName());
  EXPECT_EQ(u"engine-repo", cs->GetRepository()->GetName());
  // The surname comes from last-name, "Cee", and is not cut from the full name "Carol C".
  EXPECT_EQ(u"Cee", cs->GetUser()->GetSurname());
  EXPECT_EQ(u"git", c->GetRepos()->GetRepo(0)->GetRepoType());
  Ref<IAmbrelContextAgentProperty> prop = c->GetAgentProperties()->GetAgentProperty(0);
  EXPECT_TRUE(prop->GetIsUserSupplied());
  // The property's value is all the text inside its element (blank-only text is dropped on load).
  EXPECT_EQ(u"MyPropagenttrue", prop->GetValue());
  // The sample has one repository, so 1 is the first index past the end. These lists raise an
  // error for a bad index, while the variable list further down returns null.
  EXPECT_EQ(u"EListError: List index out of bounds (1)",
            MessageOf([&] { c->GetRepos()->GetRepo(1); }, ClassAndMessage));
  EXPECT_EQ(u"EListError: List index out of bounds (-1)",
            MessageOf([&] { b->GetChangesSet()->GetChangeSets(-1); }, ClassAndMessage));

  // The variables, their escapes and the name index: both of a name stay, the later one is found.
  Ref<IAmbrelContextVariables> vars = c->GetVariables();
  EXPECT_EQ(4, vars->GetCount());
  // @@DQ@@ turns into a double quote and @@SEMICOLON@@ into a semicolon, so a@@DQ@@@@SEMICOLON@@b
  // reads as a";b.
  EXPECT_EQ(u"a\";b", Get(vars->GetVariable(0).get(), u"value").AsString());
  // The mark !!@ZC@CRLF@!! stands for a carriage return and a line feed.
  EXPECT_EQ(u"one\r\ntwo", Get(vars->GetVariable(1).get(), u"value").AsString());
  EXPECT_EQ(u"second", Get(vars->GetVariableByName(u"twice").get(), u"value").AsString());
  EXPECT_EQ(u"one\r\ntwo", Get(vars->GetVariableByName(u"LINES").get(), u"value").AsString());
  // Neither an unknown name nor an index equal to the count raises an error; callers have to test
  // for null.
  EXPECT_EQ(nullptr, vars->GetVariableByName(u"missing"));
  EXPECT_EQ(nullptr, vars->GetVariable(4));
}

// Reads the same sample as a script would. Members are found by these exact words in any case, so
// renaming one breaks the scripts that use it. Items of a list are members too, named by their
// zero-based number, and an agent property can also be reached by its own name.
TEST_F(AmbrelContextTest, ScriptMembers) {
  Ref<TZCAmbrelContext> c = Make<TZCAmbrelContext>();
  ASSERT_TRUE(Load(c, kFullContext));
  IDispatch* root = c.get();
  struct Case {
    std::initializer_list<const char16_t*> Path;
    Variant Expected;
  } cases[] = {
      {{u"IsRunningUnderAmbrel"}, Variant(true)},
      {{u"build", u"ID"}, Variant(41)},
      {{u"build", u"buildnumber"}, Variant(7)},
      {{u"build", u"elasped"}, Variant(95)},
      {{u"build", u"hasnewchnages"}, Variant(true)},
      {{u"build", u"priority"}, Variant(u"high")},
      {{u"build", u"timeonqueue"}, Variant(12)},
      {{u"build", u"startedby"}, Variant(u"alice")},
      {{u"build", u"worlspacepath"}, Variant(u"/work/space")},
      {{u"build", u"project", u"name"}, Variant(u"Engine")},
      {{u"build", u"version", u"dotnet", u"revision"}, Variant(4)},
      {{u"build", u"version", u"windows", u"release"}, Variant(3)},
      {{u"build", u"changesets", u"count"}, Variant(1)},
      {{u"build", u"changesets", u"0", u"comment"}, Variant(u"Fix <the> build")},
      {{u"build", u"changesets", u"0", u"repository", u"name"}, Variant(u"engine-repo")},
      {{u"build", u"changesets", u"0", u"branch", u"branchname"}, Variant(u"main")},
      {{u"build", u"changesets", u"0", u"files", u"0", u"actionname"}, Variant(u"Modified")},
      {{u"build", u"changesets", u"0", u"issues", u"0", u"username"}, Variant(u"bob")},
      {{u"repos", u"0", u"reponame"}, Variant(u"engine-repo")},
      {{u"repos", u"0", u"repotype"}, Variant(u"git")},
      {{u"agentproperties", u"count"}, Variant(1)},
      {{u"agentproperties", u"MyProp", u"namespace"}, Variant(u"agent")},
      {{u"agentproperties", u"myprop", u"isusersupplied"}, Variant(true)},
  };
  for (const auto& k : cases) {
    std::string path;
    for (const char16_t* n : k.Path) path += StringToUTF8(n) + ".";
    const Variant v = Path(root, k.Path);
    // The type is compared as well as the text, since the text alone would let the number 4 pass
    // for the string "4".
    EXPECT_EQ(VarType(k.Expected), VarType(v)) << path;
    EXPECT_EQ(VarToStr(k.Expected), VarToStr(v)) << path;
  }
  // Kept out of the table, whose comparison by text would depend on how a date is formatted.
  EXPECT_EQ(EncodeDateTime(2026, 3, 4, 5, 6, 7, 0), Path(root, {u"build", u"startedat"}).AsDateTime());

  // Names scripts do not see, items beyond count, and writes.
  DISPID id = 0;
  // The native getters for these exist, but the name lookup does not offer them to scripts.
  for (const char16_t* hidden : {u"errors", u"variables", u"autoloadvariables"})
    EXPECT_EQ(DISP_E_UNKNOWNNAME, DispatchGetIDOfName(root, hidden, id)) << StringToUTF8(hidden);
  IDispatch* build = Obj(Get(root, u"build"));
  // The sample has a configuration element beside project, yet only project can be reached by
  // name.
  EXPECT_EQ(DISP_E_UNKNOWNNAME, DispatchGetIDOfName(build, u"configuration", id));
  Get(Obj(Get(root, u"repos")), u"1", E_FAIL);
  ASSERT_EQ(S_OK, DispatchGetIDOfName(build, u"priority", id));
  // The id is valid, so the refusal comes from the write itself. The read that follows shows that
  // the value did not change.
  EXPECT_EQ(E_FAIL, DispatchInvoke(build, id, DISPATCH_PROPERTYPUT, {Variant(u"low")}, nullptr, nullptr));
  EXPECT_EQ(u"high", Get(build, u"priority").AsString());

  // The variable list is reached natively; its script method finds a name in any case.
  Ref<IDispatch> vars(c->GetVariables().get());
  ASSERT_EQ(S_OK, DispatchGetIDOfName(vars.get(), u"GetVariableByName", id));
  // The number is checked as well as the name, because a caller may keep the id and invoke the
  // method by it.
  EXPECT_EQ(202, id);
  Variant found;
  EXPECT_EQ(S_OK, DispatchInvoke(vars.get(), id, DISPATCH_METHOD, {Variant(u"QUOTE")}, &found, nullptr));
  EXPECT_EQ(u"a\";b", Get(Obj(found), u"value").AsString());
  EXPECT_EQ(S_OK, DispatchInvoke(vars.get(), id, DISPATCH_METHOD, {Variant(u"nope")}, &found, nullptr));
  // An unknown name is no failed call: the method returns S_OK and a null object. The variant
  // still held the earlier find, so this also shows that the result is overwritten.
  EXPECT_EQ(nullptr, VariantInterface(found));
  // Item "3" is the fourth variable, TWICE, whose value is "second".
  EXPECT_EQ(u"second", Get(Obj(Get(vars.get(), u"3")), u"value").AsString());
}

// Load returns false when the text cannot be parsed or the path is not a readable file. A wrong
// version or root element still returns true, so callers must look at GetIsRunningUnderAmbrel,
// with GetErrors giving the reason. The major version is compared as text, which is why 2.0 is
// refused although 2 is accepted.
TEST_F(AmbrelContextTest, FilesItCannotTake) {
  struct Case {
    const char* Name;
    std::string Xml;
    bool Loaded;
    bool Running;
    String Errors;
  } cases[] = {
      {"no major version", Wrap("", ""), true, false,
       u"Unknown contextVersion - possibly a ambrel/zelcor version mismatch"},
      {"major version 3", Wrap("", "context-major-version=\"3\""), true, false,
       u"Expected Ambrel Context version [2] but file is version [3]."},
      {"major version 2.0", Wrap("", "context-major-version=\"2.0\""), true, false,
       u"Expected Ambrel Context version [2] but file is version [2.0]."},
      {"another root element", "<project context-major-version=\"2\"/>", true, false,
       u"Expected a context root element but found project"},
      {"not well-formed", "<context context-major-version=\"2\">", false, false, u""},
      {"version 2 and nothing else", Wrap(""), true, true, u""},
  };
  for (const auto& k : cases) {
    // A new context per row is needed because an error text outlives later loads and would show up
    // in the next row.
    Ref<TZCAmbrelContext> c = Make<TZCAmbrelContext>();
    EXPECT_EQ(k.Loaded, Load(c, k.Xml)) << k.Name;
    EXPECT_EQ(k.Running, c->GetIsRunningUnderAmbrel()) << k.Name;
    EXPECT_EQ(k.Errors, c->GetErrors()) << k.Name;
  }
  Ref<TZCAmbrelContext> c = Make<TZCAmbrelContext>();
  EXPECT_FALSE(c->LoadFromFile(FDir.Text() + u"/missing.xml"));
  // The path of a folder is refused in the same way as a missing file, without an exception.
  EXPECT_FALSE(c->LoadFromFile(FDir.Text()));
}

// Loads one context three times: the full sample, a file of a refused version, and a good file
// with nothing but variables. Sections absent from a file keep what an earlier load put there, so
// a reused context can mix data from several files.
TEST_F(AmbrelContextTest, LaterLoadsReplaceOnlyWhatTheyHold) {
  Ref<TZCAmbrelContext> c = Make<TZCAmbrelContext>();
  ASSERT_TRUE(Load(c, kFullContext));
  // A version failure keeps everything and clears only the file name.
  ASSERT_TRUE(Load(c, Wrap("<build-repositories/>", "context-major-version=\"3\"")));
  EXPECT_FALSE(c->GetIsRunningUnderAmbrel());
  // The refused file held an empty repository list. The count staying at 1 shows that nothing is
  // read after the version check fails.
  EXPECT_EQ(1, c->GetRepos()->GetCount());
  // A good file without repositories keeps the earlier ones; the error text stays.
  ASSERT_TRUE(Load(c, Wrap("<variables><variable name=\"v\">1</variable></variables>")));
  EXPECT_TRUE(c->GetIsRunningUnderAmbrel());
  EXPECT_EQ(1, c->GetRepos()->GetCount());
  EXPECT_EQ(41, c->GetBuild()->GetID());
  // The list is replaced and not added to: 4 variables become 1, not 5.
  EXPECT_EQ(1, c->GetVariables()->GetCount());
  EXPECT_TRUE(c->GetAutoLoadVariables());  // the attribute is missing: the flag keeps its value
  // A text in GetErrors therefore does not mean that the latest load was refused.
  EXPECT_EQ(u"Expected Ambrel Context version [2] but file is version [3].", c->GetErrors());
}

TEST_F(AmbrelContextTest, ValueRules) {
  // Supplies a valid start time, since a build without one raises an error before the value under
  // test could be checked.
  const auto build = [](const std::string& children) {
    return "<build><started-at>2026-01-01 00:00:00</started-at>" + children + "</build>";
  };
  struct Case {
    const char* Name;
    std::string Body;
    std::function<void(TZCAmbrelContext&)> Check;
  } cases[] = {
      {"integers default when missing or not a number", build("<id>12x</id>"),
       [](TZCAmbrelContext& c) {
         // 12x is not read as 12: a text that is not wholly a number counts as missing. The
         // fallback depends on the element, -1 for the id and the build number but 0 for the
         // elapsed time.
         EXPECT_EQ(-1, c.GetBuild()->GetID());
         EXPECT_EQ(-1, c.GetBuild()->GetBuildNumber());
         EXPECT_EQ(0, c.GetBuild()->GetElasped());
       }},
      {"a Boolean in another case or as a number", build("<has-new-changes>TRUE</has-new-changes>"),
       [](TZCAmbrelContext& c) { EXPECT_TRUE(c.GetBuild()->GetHasNewChanges()); }},
      {"a Boolean word other than true or false", build("<has-new-changes>yes</has-new-changes>"),
       [](TZCAmbrelContext& c) { EXPECT_FALSE(c.GetBuild()->GetHasNewChanges()); }},
      {"auto-load true in any case", "<variables autoLoadVariables=\"tRuE\"/>",
       [](TZCAmbrelContext& c) { EXPECT_TRUE(c.GetAutoLoadVariables()); }},
      {"auto-load as a number", "<variables autoLoadVariables=\"2\"/>",
       [](TZCAmbrelContext& c) { EXPECT_TRUE(c.GetAutoLoadVariables()); }},
      {"auto-load as another word", "<variables autoLoadVariables=\"on\"/>",
       [](TZCAmbrelContext& c) { EXPECT_FALSE(c.GetAutoLoadVariables()); }},
      {"an empty comment falls back to the three-m spelling",
       build("<changesets><changeset><comment><![CDATA[]]></comment><commment><![CDATA[spelt]]></commment>"
             "<created>2026-01-01 00:00:00</created></changeset></changesets>"),
       [](TZCAmbrelContext& c) {
         // The first comment element is present but empty, and that is enough to make the second
         // spelling count.
         EXPECT_EQ(u"spelt", c.GetBuild()->GetChangesSet()->GetChangeSets(0)->GetComment());
       }},
      {"a comment element without content reads as empty",
       build("<changesets><changeset><comment/><created>2026-01-01 00:00:00</created></changeset></changesets>"),
       [](TZCAmbrelContext& c) { EXPECT_EQ(u"", c.GetBuild()->GetChangesSet()->GetChangeSets(0)->GetComment()); }},
  };
  for (const auto& k : cases) {
    Ref<TZCAmbrelContext> c = Make<TZCAmbrelContext>();
    ASSERT_TRUE(Load(c, Wrap(k.Body))) << k.Name;
    k.Check(*c);
  }
}

// These files parse and have the right version, but their content is wrong. Load then raises an
// exception instead of returning false, so a caller has to be ready for both.
TEST_F(AmbrelContextTest, ContentErrorsLeaveTheLoad) {
  // The build around the change set has a valid start time, so the expected error can come only
  // from the change set.
  const auto changeset = [](const std::string& children) {
    return "<build><started-at>2026-01-01 00:00:00</started-at><changesets><changeset>" + children +
           "</changeset></changesets></build>";
  };
  // The start needs a blank between date and time; the form with a T is rejected. A comment with
  // plain text fails because character data is required, although ValueRules shows that an element
  // without content is accepted.
  struct Case {
    const char* Name;
    std::string Body;
    String Error;
  } cases[] = {
      {"a build without its start", "<build><id>1</id></build>",
       u"EConvertError: '' is not a valid date and time"},
      {"a malformed start", "<build><started-at>2026-01-01T00:00:00</started-at></build>",
       u"EConvertError: '2026-01-01T00:00:00' is not a valid date and time"},
      {"a change set without its date", changeset(""), u"EConvertError: '' is not a valid date and time"},
      {"a comment that is not character data",
       changeset("<comment>plain</comment><created>2026-01-01 00:00:00</created>"),
       u"EIntfCastError: Interface not supported"},
      {"a variable without a name", "<variables><variable>1</variable></variables>",
       u"EArgumentOutOfRangeException: name attribute missing from variable"},
  };
  for (const auto& k : cases) {
    Ref<TZCAmbrelContext> c = Make<TZCAmbrelContext>();
    EXPECT_EQ(k.Error, MessageOf([&] { Load(c, Wrap(k.Body)); }, ClassAndMessage)) << k.Name;
  }
}

// Takes up to four parts and fills the missing ones with 0. A part that is empty or not a number
// becomes 0 without affecting the others, so 2a.5 gives 0, 5, 0, 0. Five parts reject the whole
// text and give zeros throughout, while a negative number is kept.
TEST(AmbrelContextVersion, SplitsTheVersionText) {
  struct Case {
    String Text;
    Integer A, B, C, D;
  } cases[] = {
      {u"1.2.3.4", 1, 2, 3, 4}, {u"7", 7, 0, 0, 0},   {u"1.2.3.4.5", 0, 0, 0, 0}, {u"1..3", 1, 0, 3, 0},
      {u"", 0, 0, 0, 0},        {u"2a.5", 0, 5, 0, 0}, {u"-1.2", -1, 2, 0, 0},
  };
  for (const auto& k : cases) {
    Ref<TZCAmbrelContextVersion> v = Make<TZCAmbrelContextVersion>(ContextMinorVersion::v0);
    // Sets other numbers first, so that leftovers would show: "7" must give 7, 0, 0, 0 and not 7,
    // 9, 9, 9.
    v->SetVersionString(u"9.9.9.9");
    v->SetVersionString(k.Text);
    Ref<IAmbrelContextVersionDotNet> n = v->GetDotNet();
    Ref<IAmbrelContextVersionWindows> w = v->GetWindows();
    const std::string t = StringToUTF8(k.Text);
    EXPECT_EQ((std::vector<Integer>{k.A, k.B, k.C, k.D}),
              (std::vector<Integer>{n->GetMajor(), n->GetMinor(), n->GetBuild(), n->GetRevision()}))
        << t;
    // The same four numbers under the Windows names, where the third is the release and the fourth
    // the build.
    EXPECT_EQ((std::vector<Integer>{k.A, k.B, k.C, k.D}),
              (std::vector<Integer>{w->GetMajor(), w->GetMinor(), w->GetRelease(), w->GetBuild()}))
        << t;
  }
}

// The text must be a known name exactly: "3" is found but "03" is not, so it is not compared as a
// number. An empty text counts as v0, and anything else, such as 11 or -1, gives the unknown value
// and no error.
TEST(AmbrelContextVersion, MinorVersionNames) {
  const std::pair<String, ContextMinorVersion> cases[] = {
      {u"", ContextMinorVersion::v0},           {u"0", ContextMinorVersion::v0},
      {u"10", ContextMinorVersion::v10},        {u"3", ContextMinorVersion::v3},
      {u"11", cUnknownContextMinorVersion},     {u"03", cUnknownContextMinorVersion},
      {u"x", cUnknownContextMinorVersion},      {u"-1", cUnknownContextMinorVersion},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(expected, ContextMinorVersionOf(text)) << StringToUTF8(text);
}

// The start-up makes the process-wide context the global "Ambrel" of every scripting service.
TEST(AmbrelContextRegistration, IsTheGlobalAmbrel) {
  // The test makes no registration call itself: the global has to be there as soon as the fake
  // scripting service is in place.
  Testing::TScopedFakeScripting scripting;
  const auto& globals = scripting.Service().GlobalObjects;
  auto it = std::find_if(globals.begin(), globals.end(), [](const auto& g) { return g.first == u"Ambrel"; });
  // Asserted, because the iterator is dereferenced on the next line.
  ASSERT_NE(globals.end(), it);
  // Compares the objects themselves: scripts must get the one process-wide context, not another
  // with equal content.
  EXPECT_EQ(Ref<IDispatch>(AmbrelContext()), it->second);
}

}  // namespace
}  // namespace Kestrix
