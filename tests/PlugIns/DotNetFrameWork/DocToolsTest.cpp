// The NDoc and Sandcastle actions against stand-ins of their tools: the argv each tool receives, the stops
// before a start, and the documenter lists every NDoc action carries.
#include <gtest/gtest.h>

#include "Core/Actions/Kestrix.Core.Actions.ExecuteAction.h"
#include "DotNetTestSupport.h"
#include "FileSetTestSupport.h"
#include "RTL/Classes.h"
#include "RTL/TypInfo.h"
#include "ToolOptionsSupport.h"

namespace ZCDotNetFrameWork::Testing {
namespace {

namespace fs = std::filesystem;

using TProps = std::vector<std::pair<const char16_t*, String>>;
using TArgv = std::vector<std::string>;
using ZCFile::Testing::TFileSetProject;

// The rows of a string-list property.
String DocListText(const Ref<IZCAction>& action, const char16_t* property) {
  // The property is looked up on the object behind the interface, because the type information
  // belongs to its class. A property that holds no string list gives an empty text.
  TObject* object = action->GetObjectImplmentation();
  auto* list = dynamic_cast<TStrings*>(GetObjectProp(object, ClassOf(object)->FindProperty(property)));
  return list ? list->Text() : String();
}

class DocTools : public ::testing::Test {
 protected:
  // The folders exist before an action runs, since the tools are started in them. "Empty" is
  // defined but has no text, so %Empty% turns a filled-in row into nothing and tests the check
  // made after expansion.
  DocTools() {
    fs::create_directories(tree.Work() / "src");
    fs::create_directories(tree.Work() / "cfg");
    run.AddVariable(u"Empty", u"");
    run.AddVariable(u"Var", u"expanded");
  }
  // Sets the properties one after another in the listed order. Whatever is not listed keeps the
  // action's default, which several cases rely on.
  static Ref<IZCAction> Action(const char16_t* name, const TProps& properties) {
    Ref<IZCAction> action = NewAction(name);
    for (const auto& [property, value] : properties) Set(action, property, value);
    return action;
  }
  String Work(const std::string& relative) const { return FromUTF8((tree.Work() / relative).string()); }
  std::string WorkUTF8(const std::string& relative) const { return (tree.Work() / relative).string(); }

  TFrameworkTree tree;
  TActionRun run;
};

// ---- NDoc ------------------------------------------------------------------------------------------------------

class NDocAction : public DocTools {
 protected:
  NDocAction()
      : ndoc12(tree.Tool(tree.Work() / "ndoc12", "NDocConsole.exe")),
        ndoc13(tree.Work() / "ndoc13" / "NDocConsole.exe", tree.Work() / "records13"),
        path12(u"Help Compilers", u"NDoc", u"NDocLocation", FromUTF8(ndoc12.Path().string())),
        path13(u"Help Compilers", u"NDoc", u"NDoc13Location", FromUTF8(ndoc13.Path().string())) {}
  TToolStandIn ndoc12, ndoc13;
  TScopedToolOption path12, path13;
};

// In the first case a.dll=a.xml becomes a.dll,a.xml. The row with %Empty% and the one without "="
// disappear, and the quoted path arrives without quotes or comma. MSDNProps has no effect there
// because no documenter is chosen. Project mode, which is the default, leaves out both the
// documenter's rows and the namespace summary file.
TEST_F(NDocAction, EachModeGivesNDocItsArguments) {
  const struct {
    const char* name;
    TProps properties;
    TArgv argv;
  } cases[] = {
      {"assemblies, no documenter",
       {{u"NDocMode", u"ndocAssemblies"}, {u"Assemblies", u"a.dll=a.xml\r\n%Empty%=x.xml\r\nno row\r\n\"my dir/b.dll\"="},
        {u"Verbose", u"True"}, {u"NamespaceSummFile", u"ns.txt"}, {u"MSDNProps", u"Title=Ignored"}},
       {"a.dll,a.xml", "my dir/b.dll", "-verbose", "-namespacesummaries=ns.txt"}},
      {"assemblies, documenter rows with values only",
       {{u"NDocMode", u"ndocAssemblies"}, {u"Assemblies", u"a.dll="}, {u"Documenter", u"docMSDN"},
        {u"MSDNProps", u"OutputDirectory=\r\nTitle=My %Var% Docs\r\nCustom=1"}},
       {"a.dll", "-documenter=MSDN", "-Title=My expanded Docs", "-Custom=1"}},
      {"search, no depth, trailing delimiter",
       {{u"NDocMode", u"ndocFindAssemblies"}, {u"FindDirectory", Work("src/")}, {u"Documenter", u"docMSDN2003"}},
       {"-recurse=" + WorkUTF8("src"), "-documenter=MSDN_2003"}},
      {"search with a depth",
       {{u"NDocMode", u"ndocFindAssemblies"}, {u"FindDirectory", Work("src")}, {u"MaximumDepth", u"2"},
        {u"Documenter", u"docVSDotNet2003"}},
       {"-recurse=" + WorkUTF8("src") + ",2", "-documenter=VS.NET_2003"}},
      {"project file, verbose, no rows",
       {{u"ProjectFile", Work("cfg/p.ndoc")}, {u"Verbose", u"True"}, {u"Documenter", u"docXML"},
        {u"XMLProps", u"OutputFile=x.xml"}, {u"NamespaceSummFile", u"ns.txt"}},
       {"-documenter=XML", "-project=" + WorkUTF8("cfg/p.ndoc"), "-verbose"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(run.Run(Action(u"NDoc", c.properties))) << ToUTF8(run.Messages().back());
    EXPECT_EQ(c.argv, ndoc12.Argv());
    EXPECT_FALSE(ndoc13.Ran());
  }
  // The project's folder is where NDoc runs, and the log line is the command line itself.
  EXPECT_EQ(WorkUTF8("cfg"), ndoc12.Folder());
  // The log line has quotes around the path, while the argument received by the tool, checked in
  // the table above, has none.
  const String line = u"-documenter=XML -project=\"" + Work("cfg/p.ndoc") + u"\" -verbose";
  EXPECT_EQ(line, run.Texts(TStatusTag::Information).front());

  // NDocVersion switches to the path in the other option. Without a documenter the project
  // argument stands alone.
  ASSERT_TRUE(run.Run(Action(u"NDoc", {{u"ProjectFile", Work("cfg/p.ndoc")}, {u"NDocVersion", u"NDoc13"}})));
  EXPECT_EQ((TArgv{"-project=" + WorkUTF8("cfg/p.ndoc")}), ndoc13.Argv());
}

// Each case leaves out the one input its mode needs. The directory case does set a value, but it
// is empty after expansion, so the check must look at the expanded text.
TEST_F(NDocAction, MissingInputStopsItBeforeNDocStarts) {
  const struct {
    TProps properties;
    String error;
  } cases[] = {
      {{{u"NDocMode", u"ndocAssemblies"}}, u"No assemblies found"},
      {{}, u"ProjectFile is empty"},
      {{{u"NDocMode", u"ndocFindAssemblies"}, {u"FindDirectory", u"%Empty%"}}, u"Starting Directory is empty"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(run.Run(Action(u"NDoc", c.properties)));
    EXPECT_EQ(std::vector<String>{c.error}, run.Texts(TStatusTag::Error));
  }
  // Checked once after the loop, since a start in one of the three cases would have left a record.
  EXPECT_FALSE(ndoc12.Ran());

  const String gone = Work("none/NDocConsole.exe");
  // Overrides the path set by the fixture, and this time the project file is given, so the missing
  // program is the one reason left to stop.
  TScopedToolOption missing(u"Help Compilers", u"NDoc", u"NDocLocation", gone);
  EXPECT_FALSE(run.Run(Action(u"NDoc", {{u"ProjectFile", Work("cfg/p.ndoc")}})));
  EXPECT_EQ(std::vector<String>{u"Exe : " + gone + u" - does not exist!"}, run.Texts(TStatusTag::Error));
}

TEST_F(NDocAction, ValidationRunsItsChecksInOrder) {
  // The fixture gives both versions a valid path. This one is blanked so that the case with NDoc13
  // reports the missing tool, while the cases with the default version do not.
  TScopedToolOption none(u"Help Compilers", u"NDoc", u"NDoc13Location", u"");
  // Each error is a field title and a message joined by "=". The order is compared too: the tool
  // path comes before the project file.
  const struct {
    TProps properties;
    std::vector<String> errors;
  } cases[] = {
      {{{u"NDocVersion", u"NDoc13"}},
       {u"NDoc Options=Path to NDocConsole.exe not defined", u"Project File=Project file has not been set"}},
      {{{u"NDocMode", u"ndocAssemblies"}}, {u"Assemblies=Please specify at least one assembly"}},
      {{{u"NDocMode", u"ndocFindAssemblies"}}, {u"Directory=Search directory has not been set"}},
      {{{u"ProjectFile", u"p.ndoc"}}, {}},
  };
  for (const auto& c : cases) {
    bool valid = true;
    EXPECT_EQ(c.errors, ToolValidationErrors(Action(u"NDoc", c.properties), valid));
    // Validity must agree with the error list, so an action with errors may not call itself valid,
    // nor one without errors invalid.
    EXPECT_EQ(c.errors.empty(), valid);
  }
}

// Needs no tool, because the lists are filled as soon as the action is created. Count, first row
// and last row are checked for each documenter, which notices a lost or added row without
// repeating the whole lists.
TEST(NDocDocumenterLists, EveryListHoldsItsBuiltInRowsInOrder) {
  Ref<IZCAction> action = NewAction(u"NDoc");
  const struct {
    const char16_t* list;
    Integer rows;
    const char16_t* first;
    const char16_t* last;
  } lists[] = {
      {u"HtmlHelp2Props", 46, u"CharacterSet", u"UseNDocXmlFile"},
      {u"LaTeXProps", 44, u"Title", u"CleanIntermediates"},
      {u"MSDNProps", 59, u"OutputDirectory", u"CleanIntermediates"},
      {u"MSDN2003Props", 51, u"OutputDirectory", u"CleanIntermediates"},
      {u"LinearHtmlProps", 45, u"IncludeTypeMemberDetails", u"CleanIntermediates"},
      {u"JavaDocProps", 52, u"OutputDirectory", u"CleanIntermediates"},
      {u"XMLProps", 39, u"OutputFile", u"CleanIntermediates"},
      {u"VSDotNet2003Props", 73, u"OutputDirectory", u"StaticMembersDefaultToSafe"},
  };
  Integer total = 0;
  for (const auto& l : lists) {
    TStringList rows;
    rows.SetText(DocListText(action, l.list));
    EXPECT_EQ(l.rows, rows.Count()) << ToUTF8(l.list);
    // A built-in row is a name followed by "=" and no value. Such rows are not passed to NDoc
    // until the user fills them in.
    EXPECT_EQ(String(l.first) + u"=", rows.Strings(0));
    EXPECT_EQ(String(l.last) + u"=", rows.Strings(rows.Count() - 1));
    total += rows.Count();
  }
  // The sum of the eight lists: 46 + 44 + 59 + 51 + 45 + 52 + 39 + 73. A change to a built-in list
  // needs its own number and this one updated.
  EXPECT_EQ(409, total);
  TStringList help2;
  help2.SetText(DocListText(action, u"HtmlHelp2Props"));
  // Index 12 is the thirteenth row. The name is compared exactly as spelled, and loaded lists are
  // matched by name, so another spelling would count as a different row.
  EXPECT_EQ(u"DefaulTOC=", help2.Strings(12));
}

// Imitates a project saved with an older or edited list: one built-in row is missing, one has a
// value and one was added by the user. Loading must restore the missing row and leave the others
// alone.
TEST_F(NDocAction, ALoadedListGainsOnlyTheRowsItLacks) {
  Ref<IZCAction> action = NewAction(u"NDoc");
  TStringList stored;
  stored.SetText(DocListText(action, u"LinearHtmlProps"));
  // Removing one of 45 rows and adding "Extra" below leaves 45 stored rows, so 46 are expected
  // after loading.
  stored.Delete(stored.IndexOfName(u"AutoDocumentConstructors"));
  stored.SetValueFromIndex(stored.IndexOfName(u"Title"), u"Kept");
  stored.Add(u"Extra=%Var%");
  Set(action, u"LinearHtmlProps", stored.Text());
  auto* ndoc = dynamic_cast<TZCAction*>(action->GetObjectImplmentation());
  // Called by hand, since no stream reads the action here. Loaded is the step that completes the
  // lists after the properties have been set.
  ndoc->Loaded();
  TStringList loaded;
  loaded.SetText(DocListText(action, u"LinearHtmlProps"));
  ASSERT_EQ(stored.Count() + 1, loaded.Count());
  // The stored rows must come first and in their old order. The restored row goes to the end, not
  // back to its built-in place.
  for (Integer i = 0; i < stored.Count(); ++i) EXPECT_EQ(stored.Strings(i), loaded.Strings(i));
  EXPECT_EQ(u"AutoDocumentConstructors=", loaded.Strings(loaded.Count() - 1));
  // A second call must find nothing missing. Otherwise the list would grow with each load.
  ndoc->Loaded();
  EXPECT_EQ(loaded.Text(), DocListText(action, u"LinearHtmlProps"));

  // The extra row is passed with its value.
  Set(action, u"NDocMode", u"ndocFindAssemblies");
  Set(action, u"FindDirectory", Work("src"));
  Set(action, u"Documenter", u"docLinearHtml");
  ASSERT_TRUE(run.Run(action));
  // Two of the 46 rows have a value, and only those become arguments, in list order. %Var% stays
  // as text in the stored row and is expanded when the command line is built.
  EXPECT_EQ((TArgv{"-recurse=" + WorkUTF8("src"), "-documenter=LinearHtml", "-Title=Kept", "-Extra=expanded"}),
            ndoc12.Argv());
}

// ---- Sandcastle ------------------------------------------------------------------------------------------------

class SandCastleActions : public DocTools {
 protected:
  SandCastleActions()
      : mref(tree.Tool(tree.Work() / "sc", "MRefBuilder.exe")),
        assembler(tree.Tool(tree.Work() / "sc", "BuildAssembler.exe")),
        xsl(tree.Tool(tree.Work() / "sc", "XslTransform.exe")),
        mrefPath(u".Net Tools", u"SandCastle", u"MRefBuilderPath", FromUTF8(mref.Path().string())),
        assemblerPath(u".Net Tools", u"SandCastle", u"BuildAssemblerPath", FromUTF8(assembler.Path().string())),
        xslPath(u".Net Tools", u"SandCastle", u"XslTransformPath", FromUTF8(xsl.Path().string())) {}
  TToolStandIn mref, assembler, xsl;
  TScopedToolOption mrefPath, assemblerPath, xslPath;
};

// The working folder comes from a different file for each tool: MRefBuilder uses the output file,
// BuildAssembler the configuration and XslTransform the input file. Rows that are empty after
// expansion are skipped. XslTransform's Arguments rows are passed unexpanded, so key=%Var% arrives
// as written, while an assembly row with %Var% is expanded. An unknown file set adds no assemblies
// but does not stop MRefBuilder.
TEST_F(SandCastleActions, EachToolGetsItsArgumentsAndFolder) {
  const std::string out = WorkUTF8("cfg/reflection.xml");
  const struct {
    const char* name;
    const char16_t* action;
    TProps properties;
    // Points to the fixture member that should run, so one loop can check the arguments and folder
    // for the three tools.
    const TToolStandIn* tool;
    TArgv argv;
    std::string folder;
  } cases[] = {
      {"MRefBuilder, rows",
       u"SandCastle - MRefBuilder",
       {{u"Assemblies", u"a.dll\r\nmy dir/%Var%.dll"}, {u"DependencyAssemblies", u"my dep/d.dll\r\n%Empty%"},
        {u"OutputFile", Work("cfg/reflection.xml")}},
       &mref,
       {"a.dll", "my dir/expanded.dll", "/dep:my dep/d.dll", "/out:" + out, "/internal-"},
       WorkUTF8("cfg")},
      {"MRefBuilder, internal, unknown file set",
       u"SandCastle - MRefBuilder",
       {{u"UseInputFileSet", u"True"}, {u"InputFileSetName", u"None"}, {u"OutputFile", Work("cfg/reflection.xml")},
        {u"IncludeInternal", u"True"}},
       &mref,
       {"/out:" + out, "/internal+"},
       WorkUTF8("cfg")},
      {"BuildAssembler",
       u"SandCastle - BuildAssembler",
       {{u"ManifestFile", u"my manifest.xml"}, {u"ConfigFile", Work("cfg/sandcastle.config")}},
       &assembler,
       {"my manifest.xml", "/config:" + WorkUTF8("cfg/sandcastle.config")},
       WorkUTF8("cfg")},
      {"XslTransform",
       u"SandCastle - XslTransform",
       {{u"TransformFiles", u"a.xsl\r\n%Empty%\r\nmy x/b.xsl"}, {u"InputFile", Work("src/in.xml")},
        {u"Arguments", u"key=%Var%\r\n\r\nb=2"}, {u"OutputFile", u"out.xml"}},
       &xsl,
       {"/xsl:a.xsl", "/xsl:my x/b.xsl", WorkUTF8("src/in.xml"), "/arg:key=%Var%", "/arg:b=2", "/out:out.xml"},
       WorkUTF8("src")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(run.Run(Action(c.action, c.properties))) << ToUTF8(run.Messages().back());
    EXPECT_EQ(c.argv, c.tool->Argv());
    EXPECT_EQ(c.folder, c.tool->Folder());
  }
  // In the log the quotes go around the path and not the whole switch: /xsl:"my x/b.xsl". The tool
  // receives the same argument without them.
  EXPECT_EQ(u"Calling XslTransform with parameteres: /xsl:a.xsl /xsl:\"my x/b.xsl\" " + Work("src/in.xml") +
                u" /arg:key=%Var% /arg:b=2 /out:out.xml",
            run.Texts(TStatusTag::Information).front());
}

TEST_F(SandCastleActions, AFileSetGivesItsFilesAndIsReleased) {
  TFileSetProject project(Work("src"));
  // The second name contains a space, so the log must quote it while the tool still receives it as
  // one argument.
  project.List({Work("src/a.dll"), Work("src/my b.dll")});
  // The same set serves as input and as dependency list, so a single run acquires it twice and has
  // to give it back twice.
  Ref<IZCAction> action = Action(u"SandCastle - MRefBuilder",
                                 {{u"UseInputFileSet", u"True"}, {u"InputFileSetName", u"FS"}, {u"UseDependencyFileSet", u"True"},
                                  {u"DependencyFileSetName", u"FS"}, {u"OutputFile", u"r.xml"}});
  ASSERT_TRUE(project.Run(action)) << ToUTF8(project.Messages().back());
  EXPECT_EQ((TArgv{WorkUTF8("src/a.dll"), WorkUTF8("src/my b.dll"), "/dep:" + WorkUTF8("src/a.dll"),
                   "/dep:" + WorkUTF8("src/my b.dll"), "/out:r.xml", "/internal-"}),
            mref.Argv());
  EXPECT_EQ(u"Calling MRefBuilder with parameters: " + Work("src/a.dll") + u" \"" + Work("src/my b.dll") +
                u"\" /dep:" + Work("src/a.dll") + u" /dep:\"" + Work("src/my b.dll") + u"\" /out:r.xml /internal-",
            project.Texts(TStatusTag::Information).front());
  // Both acquisitions were given back: a second run acquires the set again.
  ASSERT_TRUE(project.Run(action));
  // Two assemblies, two dependencies, the output and the internal switch make six. A set that
  // could not be acquired again would add no files and leave two arguments.
  EXPECT_EQ(6u, mref.Argv().size());
}

TEST_F(SandCastleActions, BadInputOrAMissingToolStartsNothing) {
  EXPECT_FALSE(run.Run(Action(u"SandCastle - BuildAssembler", {{u"ConfigFile", Work("cfg/s.config")}})));
  EXPECT_EQ(std::vector<String>{u"Manifest is empty"}, run.Texts(TStatusTag::Error));
  // With both inputs missing both errors appear, so the first failed check does not hide the
  // second.
  EXPECT_FALSE(run.Run(Action(u"SandCastle - BuildAssembler", {})));
  EXPECT_EQ((std::vector<String>{u"Manifest is empty", u"Configuration is empty"}), run.Texts(TStatusTag::Error));
  EXPECT_FALSE(assembler.Ran());

  const struct {
    const char16_t* action;
    const char16_t* property;
    TProps properties;
  } cases[] = {
      {u"SandCastle - MRefBuilder", u"MRefBuilderPath", {{u"OutputFile", u"r.xml"}}},
      {u"SandCastle - BuildAssembler", u"BuildAssemblerPath", {{u"ManifestFile", u"m.xml"}, {u"ConfigFile", u"c"}}},
      {u"SandCastle - XslTransform", u"XslTransformPath", {{u"InputFile", u"in.xml"}}},
  };
  // Each action gets enough input to reach the check of its program. Just the option of the tool
  // under test is pointed at a missing path, and it returns to the fixture's value at the end of
  // the pass.
  for (const auto& c : cases) {
    const String gone = Work("none/tool.exe");
    TScopedToolOption missing(u".Net Tools", u"SandCastle", c.property, gone);
    EXPECT_FALSE(run.Run(Action(c.action, c.properties)));
    EXPECT_EQ(std::vector<String>{u"Exe : " + gone + u" - does not exist!"}, run.Texts(TStatusTag::Error));
  }
}

// Validation lists each missing field and does not stop at the first one. When a file set is
// chosen, the demand for a set name takes the place of the demand for assemblies. The order is
// part of the expectation: XslTransform names its output before its input.
TEST_F(SandCastleActions, ValidationNamesWhatIsMissing) {
  const struct {
    const char16_t* action;
    TProps properties;
    std::vector<String> errors;
  } cases[] = {
      {u"SandCastle - MRefBuilder",
       {},
       {u"Assemblies=One or more input assemblies must be specified", u"Output File=An output file must be specified"}},
      {u"SandCastle - MRefBuilder",
       {{u"UseInputFileSet", u"True"}, {u"OutputFile", u"r.xml"}},
       {u"Input File Set=The file set to retrieve the input assemblies from must be specified"}},
      {u"SandCastle - BuildAssembler",
       {},
       {u"Manifest=The Manifest file must be specified", u"Configuration=The Configuration file must be specified"}},
      {u"SandCastle - XslTransform",
       {},
       {u"Output File=An output file must be specified", u"Input File=An input file must be specified",
        u"Transform Files=One or more transform files need to be specified"}},
  };
  for (const auto& c : cases) {
    bool valid = true;
    EXPECT_EQ(c.errors, ToolValidationErrors(Action(c.action, c.properties), valid));
    // Each case here lacks something, so the flag has to come back false. It starts as true so
    // that a call which leaves it alone is noticed.
    EXPECT_FALSE(valid);
  }
}

}  // namespace
}  // namespace ZCDotNetFrameWork::Testing
