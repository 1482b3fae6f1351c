// Save and Load Variables to INI, Log Variable Values and Replace Variables on files made by each test.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Core/Variables/Kestrix.Core.Variables.Interfaces.h"
#include "FileSetTestSupport.h"
#include "RTL/Encoding.h"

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
  // A variable's text goes to a file as lines in the ANSI code page, which a list that loaded nothing saves in.
  Add(u"Src", TVariableType::btString, u"\u00E9 %X%\r\n");
  EXPECT_TRUE(run.Run(Action(u"Replace Variables", {{u"SourceType", u"rfVariable"}, {u"SourceVariable", u"Src"},
                                                    {u"WriteBackToSource", u"False"}, {u"DestFile", P("v.txt")}})));
  EXPECT_EQ("\xE9 p\r\nq", Read("v.txt"));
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

// The bytes of text in an encoding, after its mark when bom.
std::string Encoded(TEncoding* encoding, const String& text, bool bom) {
  TBytes bytes = bom ? encoding->GetPreamble() : TBytes();
  encoding->Encode(text, bytes);
  return std::string(bytes.begin(), bytes.end());
}

// More than three reads of a file, a reference to X ("val") on every 64th line, and what it expands to.
void Heads(std::string& head, std::string& out) {
  for (int i = 0; head.size() < 3 << 18; ++i) {
    head += i % 64 ? "lorem ipsum dolor sit amet\r\n" : "line %X%\r\n";
    out += i % 64 ? "lorem ipsum dolor sit amet\r\n" : "line val\r\n";
  }
}

// A file is expanded a read at a time where all its references are plain variables': a reference or a CR LF
// cut by the end of a read and a line longer than a read come out as from the whole text, in each encoding
// the file may have (read without a mark, the late "é" decides between UTF-8 and the ANSI code page).
TEST_F(VariableFiles, ReplaceInPartsWritesWhatTheWholeTextWould) {
  Add(u"X", TVariableType::btString, u"v\u00E9l");
  const size_t read = 1 << 18;  // the bytes of one read of the file
  const struct {
    TEncoding* encoding;
    bool bom;
    size_t unit;  // bytes a character
    size_t cuts;  // where the read's end falls: every place in the reference and its line break, or one
  } encodings[] = {{TEncoding::UTF8(), false, 1, 7},
                   {TEncoding::UTF8(), true, 1, 1},
                   {TEncoding::ANSI(), false, 1, 1},
                   {TEncoding::Unicode(), true, 2, 7},
                   {TEncoding::BigEndianUnicode(), true, 2, 1}};
  for (const auto& e : encodings) {
    // The first read ends near the character "end" (a mark's bytes come before it).
    const size_t end = read / e.unit;
    const size_t first = e.cuts > 1 ? end - 5 : end - 2;
    for (size_t at = first; at < first + e.cuts; ++at) {
      SCOPED_TRACE(std::to_string(e.encoding->CodePage()) + (e.bom ? " with its mark, " : ", ") +
                   std::to_string(at));
      const String head = String(at - 1, u'a') + u"\u00E9";
      Write("in.txt", Encoded(e.encoding, head + u"%X%\r\n%X% b\r\n", e.bom));
      ASSERT_TRUE(run.Run(Action(u"Replace Variables", {{u"SourceFile", P("in.txt")}, {u"WriteBackToSource", u"False"},
                                                        {u"DestFile", P("out.txt")}})));
      EXPECT_EQ(Encoded(e.encoding, head + u"v\u00E9l\r\nv\u00E9l b", e.bom), Read("out.txt"));
    }
  }
  // 7-bit text is UTF-8, so a value's other characters keep their form.
  Write("in.txt", std::string(read + 10, 'a') + "%X%");
  EXPECT_TRUE(run.Run(Action(u"Replace Variables", {{u"SourceFile", P("in.txt")}})));
  EXPECT_EQ(std::string(read + 10, 'a') + "v\xC3\xA9l", Read("in.txt"));
}

// The end of the whole text decides what goes, also where the last read brings nothing but it: one trailing
// CR LF of the expansion and a last bare LF of the file or of a value.
TEST_F(VariableFiles, ReplaceInPartsEndsAsTheWholeText) {
  Add(u"X", TVariableType::btString, u"val");
  Add(u"E", TVariableType::btString, u"");
  Add(u"N", TVariableType::btString, u"p\nq\n");
  std::string head, headOut;
  Heads(head, headOut);
  const std::string cut = headOut.substr(0, headOut.size() - 2);
  const struct {
    const char* tail;
    std::string out;
  } cases[] = {
      {"", cut},
      {"\n", cut},
      {"%E%", cut},
      {"%X%", headOut + "val"},
      {"%X%\r\n", headOut + "val"},
      {"%X%\n", headOut + "val"},
      {"%X%\n\n", headOut + "val"},
      {"x\r", headOut + "x"},
      {"%N%", headOut + "p\r\nq"},
      {"%E%\r\n%E%", headOut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    Write("in.txt", head + c.tail);
    ASSERT_TRUE(run.Run(Action(u"Replace Variables", {{u"SourceFile", P("in.txt")}})));
    EXPECT_TRUE(c.out == Read("in.txt"));
  }
  // The log gets the whole text as the expansion made it, and each message once.
  Write("in.txt", head + "%N%");
  ASSERT_TRUE(run.Run(Action(u"Replace Variables", {{u"SourceFile", P("in.txt")}, {u"WriteToLog", u"True"}})));
  EXPECT_EQ(run.Texts(TStatusTag::Information),
            (Lines{u"Loading data from file " + P("in.txt") + u"...", u"Contents with Replaced Variables:",
                   FromUTF8(headOut) + u"p\nq\n", u"Writing result back to source file."}));
}

// A part that holds anything but plain references, even the last of many, sends the whole text the general
// way; what the parts did before is never seen, and a failure leaves no file written.
TEST_F(VariableFiles, ReplaceTakesTheWholeTextWhereAPartHoldsMore) {
  Add(u"X", TVariableType::btString, u"val");
  std::string head, headOut;
  Heads(head, headOut);
  const struct {
    const char* tail;
    const char16_t* failOnErrors;
    bool result;
    std::string out;  // of out.txt, none when empty
  } cases[] = {
      {"$(X) 100%% %X.ToUpper()%", u"True", true, headOut + "val 100% VAL"},
      {"%Nope%", u"False", true, headOut + "Nope"},
      {"%Nope%", u"True", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    Write("in.txt", head + c.tail);
    std::filesystem::remove(tmp.Path() / "out.txt");
    EXPECT_EQ(c.result, run.Run(Action(u"Replace Variables", {{u"SourceFile", P("in.txt")},
                                                               {u"WriteBackToSource", u"False"},
                                                               {u"DestFile", P("out.txt")},
                                                               {u"FailOnVariableErrors", c.failOnErrors}})));
    if (c.out.empty()) {
      EXPECT_FALSE(Exists("out.txt"));
      const Lines errors = run.Texts(TStatusTag::Error);
      ASSERT_EQ(1u, errors.size());
      EXPECT_TRUE(errors[0].starts_with(u"Could not expand variables: [Expression Error]: "))
          << StringToUTF8(errors[0]);
    } else {
      EXPECT_TRUE(c.out == Read("out.txt"));
    }
    EXPECT_EQ(head + c.tail, Read("in.txt"));
  }
  // A destination that does not expand is reported after the text, as ever.
  Write("in.txt", head);
  EXPECT_FALSE(run.Run(Action(u"Replace Variables", {{u"SourceFile", P("in.txt")}, {u"WriteBackToSource", u"False"},
                                                     {u"DestFile", u"%Nope%/out.txt"}})));
  const Lines errors = run.Texts(TStatusTag::Error);
  ASSERT_EQ(1u, errors.size());
  EXPECT_TRUE(errors[0].starts_with(u"Error expanding Destination File Path : ")) << StringToUTF8(errors[0]);
}

}  // namespace
}  // namespace ZCFile::Testing
