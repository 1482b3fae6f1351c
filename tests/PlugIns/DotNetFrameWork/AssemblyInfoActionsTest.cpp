// The AssemblyInfo updater and the AssemblyInfo-to-property-set actions, run in a project that holds .NET
// version property sets.
#include <gtest/gtest.h>

#include <fstream>

#include "Core/Actions/Kestrix.Core.Actions.Interfaces.h"
#include "Core/Actions/Kestrix.Core.Actions.PropertySetActions.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/PropertySets/Kestrix.Core.PropertySets.Versions.h"
#include "Core/Validation/Kestrix.Core.Validation.ErrorList.h"
#include "DotNetTestSupport.h"
#include "Kestrix.Core/Core/Scripting/FakeScriptEngine.h"
#include "Kestrix.Core/Core/Scripting/FakeScriptingService.h"
#include "RTL/Classes.h"
#include "RTL/TypInfo.h"

namespace ZCDotNetFrameWork::Testing {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<String>;
using Props = std::vector<std::pair<const char16_t*, String>>;

// Gives each test its own folder, environment and project, with two property sets defined in it as
// NUM and INFO. A test normally writes files, builds an action with Action, runs it with Run and
// then checks the recorded messages and the files.
class AssemblyInfoActions : public ::testing::Test {
 protected:
  AssemblyInfoActions() {
    // Both application data folders are pointed inside the temporary directory, which keeps the
    // tests apart from the folders of the account that runs them.
    env.Set("LUMACRON_APPDATA", (dir.Path() / "user").string())
        .Set("LUMACRON_COMMON_APPDATA", (dir.Path() / "common").string());
    // The raw pointer comes from a temporary that lives until the end of the full statement, long
    // enough for Define to take its own reference.
    Numbers = Define(u"NUM", Make<TZCDotNetVersionNumberPropertySetObject>().get());
    Info = Define(u"INFO", Make<TZCDotNetVersionInfoPropertySetObject>().get());
  }
  // The body runs before any member is destroyed, so the project still exists while the define
  // actions are told of their deletion.
  ~AssemblyInfoActions() override {
    for (auto& d : defines) d->BeforeDeletion();
  }
  // Wraps the set in a define action that belongs to the project, and returns the set as that
  // action exposes it. The action is kept in defines so that it lives until the destructor has
  // called BeforeDeletion on it.
  Ref<IPropertySet> Define(const String& name, ISerializable* set) {
    auto d = Make<TZCPropertySetDefineAction>();
    d->SetRootObject(Supports<ISerializable>(project));
    d->SetPropertySetName(name);
    d->AddChildObject(Ref<ISerializable>(set));
    defines.push_back(d);
    return d->GetPropertySet();
  }
  // Applies the properties in the order given, so a later entry for the same property replaces an
  // earlier one. Several tests rely on this by appending a case's own settings after the defaults.
  Ref<IZCAction> Action(const char16_t* name, const Props& properties) {
    Ref<IZCAction> action = NewAction(name);
    for (const auto& [property, value] : properties) Set(action, property, value);
    return action;
  }
  // Runs in the project; terminated asks the action to stop before it starts its work.
  bool Run(const Ref<IZCAction>& action, bool terminated = false) {
    // A new context for each run means that Texts and Has see only the messages of the latest run.
    context = Make<TRecordingActionContext>();
    context->Project = project;
    Supports<ISerializable>(action)->SetRootObject(Supports<ISerializable>(project));
    action->StartAction(Ref<IZCActionContext>(context.get()));
    bool result = false;
    // The stop request falls between StartAction and Execute. This branch calls Execute on the
    // implementation, while the normal one goes through DoExecute on the interface; EndAction
    // receives the result either way.
    if (terminated) {
      auto* impl = dynamic_cast<TZCAction*>(action->GetObjectImplmentation());
      impl->TerminateAction();
      result = impl->Execute();
    } else {
      result = action->DoExecute();
    }
    action->EndAction(result);
    return result;
  }
  // Keeps the order in which the messages were sent, repeats included, so tests can compare
  // sequences and counts.
  Lines Texts(TStatusTag tag) const {
    Lines out;
    for (const auto& c : context->Calls())
      if (c.Operation == u"SendMessage" && c.Tag == tag) out.push_back(c.Text);
    return out;
  }
  bool Has(TStatusTag tag, const String& text) const {
    const Lines texts = Texts(tag);
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
  // Creates missing parent folders and replaces an existing file. Binary mode keeps \r\n exactly
  // as given on every platform, which the byte comparisons depend on.
  fs::path Write(const std::string& name, const std::string& text) {
    fs::create_directories((dir.Path() / name).parent_path());
    std::ofstream(dir.Path() / name, std::ios::binary) << text;
    return dir.Path() / name;
  }
  // A file that cannot be opened reads as an empty string, so an expected empty text would not
  // tell a missing file from an empty one.
  std::string Read(const std::string& name) const {
    std::ifstream in(dir.Path() / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Returns a visible marker when the property holds no TStrings, so that the comparison fails
  // with a readable text instead of a null access.
  static String ListText(const Ref<IZCAction>& action, const char16_t* property) {
    TObject* object = action->GetObjectImplmentation();
    auto* list = dynamic_cast<TStrings*>(GetObjectProp(object, ClassOf(object)->FindProperty(property)));
    return list ? list->Text() : String(u"<none>");
  }
  String Path(const std::string& name) const { return FromUTF8((dir.Path() / name).string()); }

  // Declared first and therefore destroyed last, after the environment and the project that refer
  // to paths inside it.
  TempDir dir;
  TScopedEnv env;
  // Initialised before the constructor body runs, which Define needs when it sets the root object.
  Ref<IZCProject> project = TCoreIoC::Resolve<IZCProject>();
  std::vector<Ref<TZCPropertySetDefineAction>> defines;
  Ref<IPropertySet> Numbers, Info;
  // Null until the first Run, so Texts and Has may only be called after one.
  Ref<TRecordingActionContext> context;
};

constexpr const char16_t* cUpdater = u"AssemblyInfo Updater";
constexpr const char16_t* cToSet = u"PropertySet load from AssemblyInfo";

// The pattern [a-c]*.cs takes A.CS in spite of its case and passes over d.cs. Folder a is entered
// at its place among the names, which puts a/c.cs between A.CS and b.cs.
TEST_F(AssemblyInfoActions, WildcardsFindFilesDepthFirstInNameOrderAndEachFileKeepsItsQuote) {
  Write("src/b.cs", "[assembly: AssemblyTitle(\"old\")]");
  Write("src/A.CS", "[assembly: AssemblyTitle(\"old\")]");
  Write("src/a/c.cs", "[assembly: AssemblyTitle(\"old\")]");
  Write("src/d.cs", "[assembly: AssemblyTitle(\"old\")]");
  Write("u.pas", "unit U;\r\nimplementation\r\nend.");
  // The selection mixes a pattern, a plain file name and a pattern in a folder that does not
  // exist; the last adds no file and does not fail the run.
  Ref<IZCAction> update =
      Action(cUpdater, {{u"Selection", Path("src") + u"/[a-c]*.cs\r\n" + Path("u.pas") + u"\r\n" + Path("none") +
                                           u"/*.cs"},
                        {u"Recurse", u"True"},
                        {u"BackupFiles", u"False"},
                        {u"Attributes", u"AssemblyTitle='x'"}});
  ASSERT_TRUE(Run(update)) << ToUTF8(Texts(TStatusTag::Error).empty() ? String() : Texts(TStatusTag::Error)[0]);
  Lines processed;
  // The prefix "Processing File : " is 18 characters long, so substr(18) leaves just the path.
  for (const String& text : Texts(TStatusTag::Information))
    if (text.rfind(u"Processing File : ", 0) == 0) processed.push_back(text.substr(18));
  EXPECT_EQ((Lines{Path("src/A.CS"), Path("src/a/c.cs"), Path("src/b.cs"), Path("u.pas")}), processed);
  // The value was typed as 'x' but the C# file keeps its double quotes, while the Pascal file
  // below gets single ones.
  EXPECT_EQ("[assembly: AssemblyTitle(\"x\")]", Read("src/b.cs"));
  EXPECT_EQ("[assembly: AssemblyTitle(\"old\")]", Read("src/d.cs"));
  // The unit had no such attribute, so it is added in a region of its own ahead of the
  // implementation keyword.
  EXPECT_EQ("unit U;\r\n{$REGION 'Program/Assembly Information Added By Zelcor'}\r\n[assembly: AssemblyTitle('x')]"
            "\r\n{$ENDREGION}\r\n\r\nimplementation\r\nend.",
            Read("u.pas"));

  // Wildcards that match nothing end well with nothing done.
  EXPECT_TRUE(Run(Action(cUpdater, {{u"Selection", Path("src") + u"/*.vb"}, {u"Attributes", u"AssemblyTitle=y"}})));
  EXPECT_EQ(Lines{}, Texts(TStatusTag::Error));
}

TEST_F(AssemblyInfoActions, ARecursiveSearchEntersEachFolderOnceWhateverItsLinks) {
  Write("src/a.cs", "[assembly: AssemblyTitle(\"old\")]");
  Write("src/sub/b.cs", "[assembly: AssemblyTitle(\"old\")]");
  // The target is relative to the folder of the link, so up leads from src/sub back to src. A
  // search that did not remember visited folders would find a.cs again through src/sub/up and keep
  // going round.
  fs::create_directory_symlink("..", dir.Path() / "src/sub/up");
  ASSERT_TRUE(Run(Action(cUpdater, {{u"Selection", Path("src") + u"/*.cs"},
                                    {u"Recurse", u"True"},
                                    {u"BackupFiles", u"False"},
                                    {u"Attributes", u"AssemblyTitle='x'"}})));
  Lines processed;
  for (const String& text : Texts(TStatusTag::Information))
    if (text.rfind(u"Processing File : ", 0) == 0) processed.push_back(text.substr(18));
  EXPECT_EQ((Lines{Path("src/a.cs"), Path("src/sub/b.cs")}), processed);
}

TEST_F(AssemblyInfoActions, VersionsComeFromThePropertySetAndATypedVersionIsIgnoredWithAWarningPerFile) {
  for (const auto& [name, value] : {std::pair{u"MajorVersion", u"1"}, {u"MinorVersion", u"2"}, {u"BuildVersion", u"3"},
                                    {u"RevisionVersion", u"4"}, {u"LinkFileVersion", u"False"},
                                    {u"FileMajorVersion", u"5"}, {u"FileMinorVersion", u"6"},
                                    {u"FileBuildVersion", u"7"}, {u"FileRevisionVersion", u"8"}})
    Numbers->SetPropertyAsString(name, value, true);
  for (const char* file : {"one.cs", "two.cs"})
    Write(file, "[assembly: AssemblyVersion(\"0.0.0.0\")]\r\n[assembly: System.Reflection.AssemblyFileVersion(\"0\")]");
  Ref<IZCAction> update = Action(cUpdater, {{u"Selection", Path("one.cs") + u"\r\n" + Path("two.cs")},
                                            {u"Attributes", u"AssemblyVersion=9.9.9.9"},
                                            {u"UpdateAssemblyVersion", u"True"},
                                            {u"UpdateAssemblyFileVersion", u"True"},
                                            {u"FullyQualifyPropSet", u"True"},
                                            {u"UpdateOnly", u"True"},
                                            {u"PropertySetForVersion", u"NUM"}});
  ASSERT_TRUE(Run(update));
  const String warning = u"Warning: AssemblyVersion is specified as an attribute to update, and 'Update "
                         u"AssemblyVersion from PropertySet' is also enabled. The attribute value will be ignored";
  // Two files are selected, hence the same warning twice.
  EXPECT_EQ((Lines{warning, warning}), Texts(TStatusTag::Warning));
  EXPECT_TRUE(Has(TStatusTag::Information, u"Updating AssemblyFileVersion from Property Set \"NUM\""));
  // The qualified version names match only qualified lines; the file version is the set's own numbers.
  for (const char* file : {"one.cs", "two.cs"})
    EXPECT_EQ("[assembly: AssemblyVersion(\"0.0.0.0\")]\r\n[assembly: System.Reflection.AssemblyFileVersion(\"5.6.7.8\")]",
              Read(file));

  Set(update, u"FullyQualifyPropSet", u"False");
  Set(update, u"Attributes", u"");
  Numbers->SetPropertyAsString(u"LinkFileVersion", u"True", true);
  ASSERT_TRUE(Run(update));
  EXPECT_EQ("[assembly: AssemblyVersion(\"1.2.3.4\")]\r\n[assembly: System.Reflection.AssemblyFileVersion(\"5.6.7.8\")]",
            Read("one.cs"));
}

TEST_F(AssemblyInfoActions, AFailingFileEndsTheRunAndLeavesWhatWasWritten) {
  const std::string text = "[assembly: AssemblyTitle(\"old\")]";
  Write("a.cs", text);
  Write("c.cs", text);
  // A folder occupies the name that the backup of blocked.cs needs, so the backup cannot be made.
  fs::create_directories(dir.Path() / "blocked.cs.bak");
  Write("blocked.cs", text);
  // In the first two cases the failing file stands between a.cs and c.cs, so one is done and the
  // other never reached. In the third the property set is missing, and the run ends before it
  // writes a file.
  const struct {
    String selection;
    Props more;
    String error;  // the message that says why, Information for the model's own texts
    TStatusTag tag;
  } cases[] = {
      {Path("a.cs") + u"\r\n" + Path("b.cs") + u"\r\n" + Path("c.cs"), {}, u"File : " + Path("b.cs") + u"- does not exist!",
       TStatusTag::Information},
      {Path("a.cs") + u"\r\n" + Path("blocked.cs") + u"\r\n" + Path("c.cs"), {{u"BackupFiles", u"True"}},
       u"Could not back up AssemblyInfo File : " + Path("blocked.cs"), TStatusTag::Information},
      {Path("a.cs") + u"\r\n" + Path("c.cs"), {{u"UpdateAssemblyVersion", u"True"}, {u"PropertySetForVersion", u"NOPE"}},
       u"PropertySet not found : NOPE", TStatusTag::Error},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUTF8(c.error));
    // Restores the one source file that an earlier case may have changed; the other two are
    // checked to be untouched in each pass.
    Write("a.cs", text);
    Props properties{{u"Selection", c.selection}, {u"BackupFiles", u"False"}, {u"Attributes", u"AssemblyTitle=new"}};
    // Appended last so that BackupFiles=True in a case wins over the False above.
    properties.insert(properties.end(), c.more.begin(), c.more.end());
    EXPECT_FALSE(Run(Action(cUpdater, properties)));
    EXPECT_TRUE(Has(c.tag, c.error));
    // The tag also stands for the moment of failure: the Error case stops before a.cs is written,
    // the Information cases after it. A new case has to fit that pairing or this check must
    // change.
    EXPECT_EQ(c.tag == TStatusTag::Error ? text : "[assembly: AssemblyTitle(\"new\")]", Read("a.cs"));
    EXPECT_EQ(text, Read("c.cs"));
    EXPECT_EQ(text, Read("blocked.cs"));
  }
}

// The fake engine does not interpret the script texts: AssemblyProduct from the first script never
// appears in the file. What changes the entries is the prepared answer.
TEST_F(AssemblyInfoActions, TheScriptsSeeEachFileAndEntryAndMayChangeTheValue) {
  TScopedFakeScripting scripting;
  TScopedFakeScriptEngines engines;
  Write("a.cs", "[assembly: AssemblyTitle(\"old\")]\r\n[assembly: AssemblyCompany(\"c\")]");
  Ref<IZCAction> update = Action(cUpdater, {{u"Selection", Path("a.cs")}, {u"BackupFiles", u"False"}});
  update->GetScriptByName(u"OnProcessFile")->SetScript(u"AssemblyInfo.AddEntry('AssemblyProduct', 'P', true);");
  update->GetScriptByName(u"OnProcessEntry")->SetScript(u"EntryValue = '\"new\"';");
  // Returns an empty value and writes EntryValue back. The quotes belong to the value, because
  // entries are passed with the quotes they have in the file.
  engines.Engines().Answer(u"OnProcessEntry", TFakeScript::Returning(Variant()).Writing(u"EntryValue", u"\"new\""));
  ASSERT_TRUE(Run(update));
  // The one answer serves both OnProcessEntry calls, so both the title and the company become
  // "new".
  EXPECT_EQ("[assembly: AssemblyTitle(\"new\")]\r\n[assembly: AssemblyCompany(\"new\")]", Read("a.cs"));
  Lines seen;
  // Turns each call into one line with its parameters in order. Action is left out, and
  // AssemblyInfo is reduced to whether it holds an object, since neither has a text to compare.
  for (const auto& call : engines.Engines().Calls()) {
    String line = call.ScriptName;
    for (const auto& [name, value] : call.Params)
      if (name != u"Action") line += u" " + name + (name == u"AssemblyInfo" ? String(value.IsEmpty() ? u"=" : u"=object") : u"=" + value.AsString());
    seen.push_back(line);
  }
  EXPECT_EQ((Lines{u"OnProcessFile FileName=" + Path("a.cs") + u" AssemblyInfo=object",
                   u"OnProcessEntry FileName=" + Path("a.cs") + u" EntryName=AssemblyTitle EntryValue=\"old\"",
                   u"OnProcessEntry FileName=" + Path("a.cs") + u" EntryName=AssemblyCompany EntryValue=\"c\""}),
            seen);
}

// The file matches the pattern and would be changed in a normal run, so its old text shows that
// the stop came before any writing.
TEST_F(AssemblyInfoActions, ATerminateWhileTheListIsBuiltFailsWithNothingDone) {
  Write("a.cs", "[assembly: AssemblyTitle(\"old\")]");
  EXPECT_FALSE(Run(Action(cUpdater, {{u"Selection", Path("*.cs")}, {u"Attributes", u"AssemblyTitle=new"}}), true));
  EXPECT_TRUE(Has(TStatusTag::Error, u"Terminated."));
  EXPECT_EQ("[assembly: AssemblyTitle(\"old\")]", Read("a.cs"));
}

TEST_F(AssemblyInfoActions, ValidationNamesEachMissingSetting) {
  // The second case expects no errors although a.cs is never created: validation looks at the
  // settings and not at the disk. It also shows that one set name is enough for the file version
  // alone.
  const struct {
    Props properties;
    Lines errors;
  } cases[] = {
      {{{u"UpdateAssemblyVersion", u"True"}, {u"UpdateAssemblyFileVersion", u"True"}},
       {u"Files=No files have been added for updating",
        u"PropertySet Name=No property set has been specified for the AssemblyVersion.",
        u"PropertySet Name=No property set has been specified for the AssemblyFileVersion."}},
      {{{u"Selection", u"a.cs"}, {u"UpdateAssemblyFileVersion", u"True"}, {u"PropertySetForVersion", u"NUM"}}, {}},
  };
  for (const auto& c : cases) {
    Ref<IZCActionValidationError> sink = Make<TZCActionValidationError>(u"a", u"d", u"l", u"Default", 0);
    // Validate must return true exactly when no errors are expected. The action is a temporary
    // that lasts until the end of this statement, so the raw pointer must not be kept beyond it.
    EXPECT_EQ(c.errors.empty(),
              dynamic_cast<TZCAction*>(Action(cUpdater, c.properties)->GetObjectImplmentation())->Validate(sink));
    Lines errors;
    for (Integer i = 0; i < sink->GetErrors()->Count(); ++i) errors.push_back(sink->GetErrors()->Strings(i));
    EXPECT_EQ(c.errors, errors);
  }
}

TEST_F(AssemblyInfoActions, RenamingAVariableChangesItsExactReferencesInTheAttributes) {
  // Both notations, %VER% and $(VER), are replaced, in the name as well as in the value. %ver%
  // differs in case and $(VERSION) is a longer name, so both stay.
  Ref<IZCAction> update = Action(cUpdater, {{u"Selection", u"%VER%.cs"},
                                            {u"Attributes", u"A%VER%=%VER%.$(VER).%ver%\r\nB=$(VERSION)"}});
  TStringList renames;
  // Each line of the list is a pair, old name before the equals sign and new name after it.
  renames.Add(u"VER=NEW");
  Supports<IActionRenameVariableReferences>(update)->RenameVariableReference(&renames);
  EXPECT_EQ(u"A%NEW%=%NEW%.$(NEW).%ver%\r\nB=$(VERSION)\r\n", ListText(update, u"Attributes"));
  // The selection refers to the same variable but keeps its old text; the rename reaches only the
  // attributes.
  EXPECT_EQ(u"%VER%.cs\r\n", ListText(update, u"Selection"));
}

TEST_F(AssemblyInfoActions, AttributesReachThePropertySetWithoutTheFileBeingWritten) {
  const struct {
    std::string file;
    Props options;
    const char16_t* set;
    bool result;
    String message;  // an Error (failure) or Warning (success) text
    std::vector<std::pair<const char16_t*, const char16_t*>> values;
  } cases[] = {
      {"[assembly: AssemblyVersion(\"1.2.3.4\")]\r\n[assembly: AssemblyTitleAttribute(\"T\")]\r\n"
       "[assembly: System.Reflection.AssemblyCompany(\"C\")]",
       {}, u"INFO", true, u"", {{u"MajorVersion", u"1"}, {u"RevisionVersion", u"4"}, {u"Title", u"\"T\""}, {u"Company", u""}}},
      {"[assembly: AssemblyVersion(\"1.0.*\")]", {}, u"NUM", false,
       u"Failing because AssemblyVersion string is not a complete version number : \"1.0.*\"", {{u"MajorVersion", u"0"}}},
      {"[assembly: AssemblyVersion(\"1.0.*\")]", {{u"FailIncompleteVersion", u"False"}}, u"NUM", true, u"",
       {{u"MajorVersion", u"1"}, {u"MinorVersion", u"0"}, {u"BuildVersion", u"0"}, {u"RevisionVersion", u"0"}}},
      {"[assembly: AssemblyFileVersion(\"1.2.3.4\")]", {}, u"NUM", false, u"No AssemblyVersion attribute was found.",
       {}},
      {"[assembly: AssemblyVersion(\"1.2.3.4\")]\r\n[assembly: AssemblyFileVersion(\"5.6\")]", {}, u"NUM", false,
       u"Failing because AssemblyFileVersion string is not a complete version number : \"5.6\"", {}},
      {"[assembly: AssemblyVersion(\"abc\")]", {}, u"NUM", false, u"Unable to parse AssemblyVersion string : \"abc\"",
       {}},
      {"[assembly: AssemblyTitle(\"T\")]", {{u"FailIncompleteVersion", u"False"}}, u"NUM", false,
       u"No properties were found to update.", {}},
      {"[assembly: AssemblyTitle(\"T\")]", {{u"FailIncompleteVersion", u"False"}, {u"FailNoProperties", u"False"}},
       u"NUM", true, u"Warning : No properties were found to update.", {}},
      {"", {{u"AssemblyInfoPath", Path("none.cs")}}, u"NUM", false,
       u"AssemblyInfo file not found : " + Path("none.cs"), {}},
      {"", {{u"AssemblyInfoPath", u"%NOPE%"}}, u"NUM", false, u"", {}},
      {"", {}, u"MISSING", false, u"Property set object not found: MISSING", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + " " + ToUTF8(c.message));
    // Clears the major number in both sets so that a value loaded by an earlier row cannot satisfy
    // this one. The other properties carry over from row to row.
    for (const Ref<IPropertySet>& set : {Numbers, Info}) set->SetPropertyAsString(u"MajorVersion", u"0", true);
    Write("AssemblyInfo.cs", c.file);
    // Read-only files are read without complaint.
    fs::permissions(dir.Path() / "AssemblyInfo.cs", fs::perms::owner_read);
    const auto stamp = fs::last_write_time(dir.Path() / "AssemblyInfo.cs");
    // The row's options follow the defaults, so a row can replace AssemblyInfoPath, as those with
    // none.cs and %NOPE% do.
    Props properties{{u"AssemblyInfoPath", Path("AssemblyInfo.cs")}, {u"PropertySetName", c.set}};
    properties.insert(properties.end(), c.options.begin(), c.options.end());
    Ref<IZCAction> load = Action(cToSet, properties);
    EXPECT_EQ(c.result, Run(load));
    if (!c.message.empty()) {
      EXPECT_TRUE(Has(c.result ? TStatusTag::Warning : TStatusTag::Error, c.message));
    }
    // A failure reports exactly one error and a success none, which also covers the failing row
    // that names no message.
    EXPECT_EQ(c.result ? 0u : 1u, Texts(TStatusTag::Error).size());
    // The MISSING row falls through to Numbers, which does no harm because it lists no values.
    Ref<IPropertySet> set = SameText(c.set, u"INFO") ? Info : Numbers;
    for (const auto& [name, value] : c.values) EXPECT_EQ(value, set->GetPropertyAsString(name, true)) << ToUTF8(name);
    EXPECT_EQ(c.file, Read("AssemblyInfo.cs"));
    // The time stamp catches a rewrite with identical content, which the text comparison above
    // would miss.
    EXPECT_EQ(stamp, fs::last_write_time(dir.Path() / "AssemblyInfo.cs"));
    // Makes the file writable again, since the next pass replaces it and the temporary folder has
    // to be removed at the end.
    fs::permissions(dir.Path() / "AssemblyInfo.cs", fs::perms::owner_all);
  }
  // The description is built from the settings alone: the action is not run and a.cs does not
  // exist.
  EXPECT_EQ(u"Load [ a.cs ] to [ NUM ]",
            dynamic_cast<TZCAction*>(Action(cToSet, {{u"AssemblyInfoPath", u"a.cs"}, {u"PropertySetName", u"NUM"}})
                                         ->GetObjectImplmentation())
                ->GetFormattedDescription());
}

}  // namespace
}  // namespace ZCDotNetFrameWork::Testing
