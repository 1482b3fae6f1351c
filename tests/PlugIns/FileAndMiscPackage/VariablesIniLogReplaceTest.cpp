// Save and Load Variables to INI, Log Variable Values and Replace Variables on files made by each test.
#include <gtest/gtest.h>

#include "Core/Variables/Kestrix.Core.Variables.Interfaces.h"
#include "FileSetTestSupport.h"

namespace ZCFile::Testing {
namespace {

using Lines = std::vector<String>;

class VariableFiles : public TFileTreeTest {
 protected:
  void Add(const String& name, TVariableType type, const String& value) {
    run.Project->Variables->AddVariable(name, u"", type, u"", value, false, false, false, u"", u"");
  }
  Ref<IZCAction> WithLines(Ref<IZCAction> a, StringView property, const Lines& lines) {
    TObject* object = a->GetObjectImplmentation();
    auto* list = dynamic_cast<TStrings*>(GetObjectProp(object, ClassOf(object)->FindProperty(property)));
    for (const String& line : lines) list->Add(line);
    return a;
  }
  String All() {
    String text;
    for (const String& m : run.Messages()) text += m + u"\n";
    return text;
  }
};

TEST_F(VariableFiles, SavingErasesTheSectionAndWritesTheListedEntriesInOneGo) {
  Write("v.ini", "[Other]\r\nk=v\r\n[LMVariables]\r\nOld=1\r\n");
  Add(u"A", TVariableType::btString, u"1");
  Add(u"B", TVariableType::btInteger, u"22");
  EXPECT_TRUE(run.Run(WithLines(Action(u"Save Variables to INI", {{u"INIFile", P("v.ini")}}), u"Variables", {u"A", u"B"})));
  EXPECT_EQ("[Other]\r\nk=v\r\n[LMVariables]\r\nA=1\r\nB=22\r\n", Read("v.ini"));
  EXPECT_EQ(run.Texts(TStatusTag::Information),
            (Lines{u"Saving variables to INI file: " + P("v.ini"), u"Variable \"A\" value saved",
                   u"Variable \"B\" value saved", u"Variables successfully saved"}));
}

TEST_F(VariableFiles, AKeyRoundTripKeepsOnlyCiphertextInTheFileAndNeverShowsTheKey) {
  Add(u"S", TVariableType::btString, u"secret text");
  Add(u"N", TVariableType::btInteger, u"5");
  Ref<IZCAction> save = Action(u"Save Variables to INI", {{u"INIFile", P("v.ini")}, {u"EncryptionKey", u"k3y"}});
  EXPECT_TRUE(run.Run(WithLines(save, u"Variables", {u"S", u"N"})));
  EXPECT_EQ(std::string::npos, Read("v.ini").find("secret"));
  EXPECT_NE(std::string::npos, Read("v.ini").find("N=5"));
  run.Project->Variables->GetVariable(u"S")->SetAsString(u"changed");
  Ref<IZCAction> load = Action(u"Load Variables from INI", {{u"INIFile", P("v.ini")}, {u"EncryptionKey", u"k3y"}});
  WithLines(load, u"Variables", {u"S", u"N"});
  EXPECT_TRUE(run.Run(WithLines(load, u"VariableTypes", {u"string", u"Integer"})));
  EXPECT_EQ(u"secret text", run.Variable(u"S"));
  EXPECT_EQ(run.Texts(TStatusTag::Information),
            (Lines{u"Loading variables from INI file: " + P("v.ini"), u"Set string variable \"S\"",
                   u"Set integer variable \"N\" to: 5"}));
  EXPECT_EQ(String::npos, All().find(u"k3y"));
}

TEST_F(VariableFiles, PasswordsAreNeverSavedInTheClear) {
  Add(u"P", TVariableType::btPassword, u"pw");
  Add(u"S", TVariableType::btString, u"s");
  EXPECT_FALSE(run.Run(WithLines(Action(u"Save Variables to INI", {{u"INIFile", P("v.ini")}}), u"Variables", {u"S", u"P"})));
  EXPECT_EQ(run.Texts(TStatusTag::Error), Lines{u"Password variable P cannot be saved without an encryption key"});
  EXPECT_FALSE(Exists("v.ini"));
  EXPECT_TRUE(run.Run(Action(u"Save Variables to INI", {{u"INIFile", P("v.ini")}, {u"SaveAll", u"True"}})));
  EXPECT_EQ(run.Texts(TStatusTag::Warning), Lines{u"Password variable P was not saved: no encryption key is set"});
  EXPECT_EQ(std::string::npos, Read("v.ini").find("pw"));
  EXPECT_NE(std::string::npos, Read("v.ini").find("S=s"));
}

TEST_F(VariableFiles, LoadingReportsEachBadEntryAndStopsThere) {
  Write("v.ini", "[LMVariables]\r\nA=new\r\nB=notabool\r\nC=3\r\n");
  Add(u"A", TVariableType::btString, u"a");
  Add(u"B", TVariableType::btBoolean, u"True");
  Add(u"C", TVariableType::btInteger, u"1");
  struct Case {
    const char* name;
    Lines variables, types;
    std::vector<std::pair<const char16_t*, String>> props;
    bool result;
    Lines errors;
  };
  const Case cases[] = {
      {"a short type list", {u"A", u"C"}, {u"String"}, {}, false, {u"Error setting variable C List index out of bounds (1)"}},
      {"an unknown type", {u"C"}, {u"Float"}, {}, false, {u"Invalid value for variable type: Float"}},
      {"an undefined variable", {u"Z"}, {u"String"}, {}, false, {u"Variable not defined: Z"}},
      {"an entry that is missing", {u"D"}, {u"String"}, {}, false, {u"Variable not defined: D"}},
      {"a missing file", {u"A"}, {u"String"}, {{u"INIFile", P("none.ini")}}, false,
       {u"File " + P("none.ini") + u" does not exist."}},
      {"a missing file ignored, the entry required", {u"A"}, {u"String"},
       {{u"INIFile", P("none.ini")}, {u"IgnoreFileNotFound", u"True"}}, false, {u"Variable not found in INI: A"}},
      {"a Boolean that is no Boolean", {u"A", u"B"}, {u"String", u"Boolean"}, {}, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<IZCAction> a = Action(u"Load Variables from INI", {{u"INIFile", P("v.ini")}});
    for (const auto& [property, value] : c.props) Set(a, property, value);
    WithLines(a, u"Variables", c.variables);
    EXPECT_EQ(c.result, run.Run(WithLines(a, u"VariableTypes", c.types)));
    EXPECT_EQ(c.errors, run.Texts(TStatusTag::Error));
  }
  EXPECT_EQ(u"new", run.Variable(u"A"));
  EXPECT_EQ(u"True", run.Variable(u"B"));
  EXPECT_EQ(u"1", run.Variable(u"C"));
  // A missing entry may be written from the variable instead.
  Ref<IZCAction> a = Action(u"Load Variables from INI", {{u"INIFile", P("v.ini")}, {u"FailIfVariableNotInIniFile", u"False"},
                                                          {u"CreateVarInINIifNotExists", u"True"}});
  Add(u"E", TVariableType::btString, u"e1");
  WithLines(a, u"Variables", {u"E"});
  EXPECT_TRUE(run.Run(WithLines(a, u"VariableTypes", {u"String"})));
  EXPECT_NE(std::string::npos, Read("v.ini").find("E=e1"));
}

TEST_F(VariableFiles, LoggedPasswordsAreMasked) {
  Add(u"P", TVariableType::btPassword, u"pw");
  Add(u"S", TVariableType::btString, u"v");
  Ref<IZCAction> a = WithLines(Action(u"Log Variable Values", {{u"FailIfNotDefined", u"False"}}), u"VariablesToLog",
                               {u"S", u"", u"Z", u"P"});
  EXPECT_TRUE(run.Run(a));
  EXPECT_EQ(run.Messages(), (Lines{u"Information: Current variable values : ", u"Information: S = v",
                                   u"Warning: Variable Z not defined.", u"Information: P = *****", u"Success: Success"}));
  EXPECT_EQ(u"Log Variable Values [Variables: S,,Z,P]", a->GetDescription());
  EXPECT_TRUE(run.Run(Action(u"Log Variable Values", {{u"LogAllVariables", u"True"}})));
  const Lines infos = run.Texts(TStatusTag::Information);
  EXPECT_EQ(u"All variable values : ", infos.front());
  EXPECT_NE(infos.end(), std::find(infos.begin(), infos.end(), u"P = *****"));
  EXPECT_EQ(infos.end(), std::find(infos.begin(), infos.end(), u"P = pw"));
  EXPECT_FALSE(run.Run(WithLines(Action(u"Log Variable Values", {}), u"VariablesToLog", {u"Z"})));
  EXPECT_EQ(run.Texts(TStatusTag::Error), Lines{u"Variable Z not defined."});
}

TEST_F(VariableFiles, ARenamedVariableIsRenamedInTheActionsLists) {
  TStringList pairs;
  pairs.Add(u"old=New");
  Ref<IZCAction> save = WithLines(Action(u"Save Variables to INI", {{u"INIFile", u"v.ini"}}), u"Variables", {u"OLD", u"Other"});
  Ref<IZCAction> log = WithLines(Action(u"Log Variable Values", {}), u"VariablesToLog", {u"Old"});
  for (const Ref<IZCAction>& a : {save, log}) Supports<IActionRenameVariableReferences>(a)->RenameVariableReference(&pairs);
  EXPECT_EQ(u"Save Variables to INI [v.ini, Variables: New,Other]", save->GetDescription());
  EXPECT_EQ(u"Log Variable Values [Variables: New]", log->GetDescription());
}

TEST_F(VariableFiles, TheVariablesOfTheListAreNoLongerCandidatesForUnusedOnes) {
  for (const char16_t* name : {u"Save Variables to INI", u"Load Variables from INI"}) {
    SCOPED_TRACE(StringToUTF8(name));
    Ref<IZCAction> a = WithLines(Action(name, {{u"INIFile", u"v.ini"}}), u"Variables", {u"OLD", u"Other"});
    TStringList candidates;
    for (const char16_t* candidate : {u"Free", u"old", u"Other", u"Unused", u"OTHER"}) candidates.Add(candidate);
    Ref<IZCCustomUnusedVariableSearch> search = Supports<IZCCustomUnusedVariableSearch>(a);
    ASSERT_TRUE(search);
    search->RemoveUsedVariables(&candidates);
    EXPECT_EQ(u"Free\r\nUnused\r\n", candidates.Text());
  }
}

TEST_F(VariableFiles, ReplaceExpandsTheChosenFormsAndKeepsTheFileEncoding) {
  Add(u"X", TVariableType::btString, u"val");
  Add(u"Src", TVariableType::btString, u"%X% and $(X)");
  EXPECT_TRUE(run.Run(Action(u"Replace Variables", {{u"SourceType", u"rfVariable"}, {u"SourceVariable", u"Src"},
                                                    {u"IgnorePercentExpressions", u"True"}})));
  EXPECT_EQ(u"%X% and val", run.Variable(u"Src"));
  // UTF-16 with its mark in, UTF-16 with its mark out.
  Write("u16.txt", std::string("\xFF\xFE" "a\0 \0%\0X\0%\0\r\0\n\0", 16));
  EXPECT_TRUE(run.Run(Action(u"Replace Variables", {{u"SourceFile", P("u16.txt")}})));
  EXPECT_EQ(std::string("\xFF\xFE" "a\0 \0v\0a\0l\0", 12), Read("u16.txt"));
  EXPECT_FALSE(run.Run(Action(u"Replace Variables", {{u"SourceFile", P("none.txt")}})));
  EXPECT_EQ(run.Texts(TStatusTag::Error), Lines{u"Source file not found: " + P("none.txt")});
  EXPECT_FALSE(run.Run(Action(u"Replace Variables", {{u"SourceType", u"rfVariable"}, {u"SourceVariable", u"Src"},
                                                     {u"WriteBackToSource", u"False"}, {u"DestType", u"rfVariable"},
                                                     {u"DestVariable", u"None"}})));
  EXPECT_EQ(run.Texts(TStatusTag::Error), Lines{u"Destination variable not defined: None"});
}

// The file's text is written back as lines: every line break, the values' too, becomes CR LF, and a last bare LF
// goes; a variable gets the expanded text as it is.
TEST_F(VariableFiles, ReplaceWritesTheTextAsLines) {
  Add(u"X", TVariableType::btString, u"p\nq");
  Add(u"Out", TVariableType::btString, u"");
  Write("lf.txt", "a\n%X%\rb\n");
  EXPECT_TRUE(run.Run(Action(u"Replace Variables", {{u"SourceFile", P("lf.txt")}})));
  EXPECT_EQ("a\r\np\r\nq\r\nb", Read("lf.txt"));
  Write("lf.txt", "a\n%X%\r\n");
  EXPECT_TRUE(run.Run(Action(u"Replace Variables", {{u"SourceFile", P("lf.txt")}, {u"WriteBackToSource", u"False"},
                                                    {u"DestType", u"rfVariable"}, {u"DestVariable", u"Out"}})));
  EXPECT_EQ(u"a\r\np\nq", run.Variable(u"Out"));
}

TEST_F(VariableFiles, AFailedSaveLeavesTheSourceWhole) {
  Add(u"X", TVariableType::btString, String(400, u'y'));
  const std::string source = std::string(300, 'a') + "%X%\r\n" + std::string(300, 'b');
  Write("s.txt", source);
  EXPECT_TRUE(WithFileSizeLimit(800, [&] {
    const bool result = run.Run(Action(u"Replace Variables", {{u"SourceFile", P("s.txt")}}));
    const Lines errors = run.Texts(TStatusTag::Error);
    return !result && errors.size() == 1 && errors[0].starts_with(u"Could not save file: ");
  }));
  EXPECT_EQ(source, Read("s.txt"));
}

}  // namespace
}  // namespace ZCFile::Testing
