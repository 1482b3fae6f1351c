/*
 * Checks the text project format in both directions: projects built in memory are written and
 * compared byte for byte, and text is read back to objects, error messages or load notes. Most
 * tests go through WriteProject, ReadProject and ReadText, which use memory streams. Golden files
 * pin the output for two encodings, and fixture classes registered for one test at a time supply
 * property kinds and failures that a project alone lacks. Expected line numbers depend on how the
 * helpers wrap a body, so a change to that wrapping shifts them.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Serialization/Kestrix.Core.Serialization.DSL.h"
#include "Core/Serialization/Kestrix.Core.Serialization.KXXML.h"
#include "Core/Serialization/Kestrix.Core.Serialization.LoadReport.h"
#include "Core/Serialization/Kestrix.Core.Serialization.Opaque.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "Core/Validation/Kestrix.Core.Validation.ErrorList.h"
#include "Core/Variables/Kestrix.Core.Variables.Interfaces.h"
#include "Kestrix.Core/Core/Actions/ActionsTestSupport.h"
#include "Kestrix.Core/Core/Serialization/ExampleObject.h"
#include "RTL/Classes.h"
#include "RTL/Encoding.h"
#include "RTL/Reflection.h"

namespace Kestrix::Testing {
namespace {

// LUMACRON_FIXTURES has to be defined by the build as a string holding the fixture directory.
const std::filesystem::path kFixtures = std::filesystem::path(LUMACRON_FIXTURES) / "DSL";

// The length is passed explicitly because UTF-16 output is full of zero bytes, at which a plain C
// string would end.
std::string Bytes(TMemoryStream& stream) {
  return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
}

std::string WriteProject(const Ref<IZCProject>& project, TEncoding* encoding) {
  TMemoryStream stream;
  TDSLWriterFactory::CreateWriter()->WriteToStream(project, stream, encoding);
  return Bytes(stream);
}

// Writing leaves the stream at its end, so the position goes back to 0 before the reader starts. A
// read that fails leaves by exception, so callers get no half-read project from here.
Ref<IZCProject> ReadProject(const std::string& bytes) {
  TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<Int64>(bytes.size()));
  stream.SetPosition(0);
  Ref<IZCProject> project;
  TDSLReaderFactory::CreateReader()->LoadFromStream(stream, project);
  return project;
}

// The bytes of UTF-8 text without a byte-order mark, so tests write the text format as they read it.
Ref<IZCProject> ReadText(const String& text) { return ReadProject(StringToUTF8(text)); }

[[maybe_unused]] String ReadError(const String& text) {
  return MessageOf([&] { ReadText(text); });
}

// Pads the number to the last twelve digits of a GUID: Id(4) is
// {00000000-0000-0000-0000-000000000004}. An int prints in at most eleven characters, so the count
// of zeros cannot go negative.
String Id(int n) {
  const String s = IntToStr(n);
  return u"{00000000-0000-0000-0000-" + String(12 - s.size(), u'0') + s + u"}";
}

// Numbers an object first and then its children, depth first. The counter is a reference shared by
// the whole recursion, so no two objects get the same id. The golden files hold these ids, so a
// change in the order of children changes the expected bytes.
void NumberIds(const Ref<ISerializable>& object, int& next) {
  object->SetObjectID(Id(next++));
  object->GetChildren([&](const Ref<ISerializable>& child) { NumberIds(child, next); });
}

// A project of every kind of line the writer makes: plain and quoted values, values that need escapes or
// quotes, a value of two lines and one ending in a line break, Booleans, an action tree and a variable.
Ref<IZCProject> SampleProject() {
  Ref<IZCProject> project = TCoreIoC::Resolve<IZCProject>();
  project->SetName(u"Sample");
  project->SetProjectAuthor(u"Build team");
  project->SetProjectNotes(u"first line\r\nsecond line");
  project->GetVariables()->AddVariable(u"Version", String(), TVariableType::btString, String(), u"1.2", false, false,
                                       false, String(), String());
  Ref<ITarget> list = project->GetActionLists()->GetListByName(u"Default");
  Ref<IZCAction> root = list->GetRootAction();
  // The description is the keyword "end" in other letters, which has to be quoted on writing or it
  // would close the object when read.
  auto compile = MakeAction(u"END");
  compile->Note = u"a=b";
  compile->SetIgnoreFailure(true);
  // Setting the parent also fixes the place among its children: compile becomes child 0 of the
  // root and package, attached later, child 1. The golden test reads them back by these indexes.
  compile->SetParent(root);
  auto link = MakeAction(u"Link \"all\"");
  link->Note = u"ends in a break\r\n";
  link->SetEnabled(false);
  link->SetParent(compile);
  auto package = MakeAction(u"Package");
  package->Note = u"one\ntwo\rthree";
  package->GetScriptByName(u"OnRetry")->SetScript(u"\r\n  if (a)\r\n    b();\r\n\r\n");
  package->SetParent(root);
  // Fixed ids make the output the same in each run, which a comparison of bytes needs. Numbering
  // comes after the tree is complete, so the actions are reached too. The project and the list
  // also carry an id of their own kind, set apart to 100 and 101.
  int next = 1;
  NumberIds(Supports<ISerializable>(project), next);
  project->SetProjectID(Id(100));
  list->SetTargetID(Id(101));
  return project;
}

// The parameter is the name of the encoding, which chooses both the encoder and the golden file.
class DSLGolden : public ::testing::TestWithParam<const char*> {};

TEST_P(DSLGolden, SampleIsWrittenByteForByteAndReadsBackToEqualValues) {
  // Compared as a std::string, since == on two char pointers would compare addresses. A name other
  // than "UTF-8" is taken as UTF-16.
  const bool utf8 = std::string(GetParam()) == "UTF-8";
  TEncoding* encoding = utf8 ? TEncoding::UTF8() : TEncoding::Unicode();
  const std::filesystem::path golden = kFixtures / (utf8 ? "Sample.utf8.lmp5" : "Sample.utf16.lmp5");
  const std::string written = WriteProject(SampleProject(), encoding);
  // With this variable set, the golden file is replaced by what the writer just made, so the byte
  // comparison of that run proves nothing. The temporary stream is closed at the end of the
  // statement, before the file is read again, and binary mode keeps the line ends as written.
  if (std::getenv("LUMACRON_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary) << written;
  const std::string expected = ReadFileBytes(golden);
  ASSERT_FALSE(expected.empty()) << "missing " << golden;
  EXPECT_EQ(written, expected);

  // Reads the bytes of the golden file rather than those just written, so the reader is tested on
  // the stored file even when the writer differs.
  Ref<IZCProject> read = ReadProject(expected);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->GetName(), u"Sample");
  EXPECT_EQ(read->GetProjectAuthor(), u"Build team");
  EXPECT_EQ(read->GetProjectNotes(), u"first line\r\nsecond line");
  EXPECT_EQ(read->GetProjectID(), Id(100));
  EXPECT_EQ(read->GetVariables()->GetVariable(u"Version")->GetDefaultValue(), u"1.2");
  Ref<ITarget> list = read->GetActionLists()->GetListByName(u"Default");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->GetTargetID(), Id(101));
  Ref<IZCAction> root = list->GetRootAction();
  ASSERT_EQ(root->GetChildActionCount(), 2);
  Ref<IZCAction> compile = root->GetChildAction(0);
  EXPECT_EQ(compile->GetDescription(), u"END");
  EXPECT_EQ(GetPropAsString(compile->GetObjectImplmentation(), u"Note"), u"a=b");
  EXPECT_TRUE(compile->GetIgnoreFailure());
  ASSERT_EQ(compile->GetChildActionCount(), 1);
  Ref<IZCAction> link = compile->GetChildAction(0);
  EXPECT_EQ(link->GetDescription(), u"Link \"all\"");
  EXPECT_EQ(GetPropAsString(link->GetObjectImplmentation(), u"Note"), u"ends in a break\r\n");
  EXPECT_FALSE(link->GetEnabled());
  Ref<IZCAction> package = root->GetChildAction(1);
  // The note was set with a lone line feed and a lone carriage return. The writer makes a segment
  // of each line and the reader joins segments with CRLF, so the kind of line end is not kept.
  EXPECT_EQ(GetPropAsString(package->GetObjectImplmentation(), u"Note"), u"one\r\ntwo\r\nthree");
  // The script is trimmed as one text, not line by line: the blank lines at both ends and the two
  // blanks before "if" are gone, while the second line keeps its four blanks.
  EXPECT_EQ(package->GetScriptByName(u"OnRetry")->GetScript(), u"if (a)\r\n    b();");
  EXPECT_EQ(compile->GetObjectID(), Id(4));

  // Written again, the project read gives the same bytes.
  EXPECT_EQ(WriteProject(read, encoding), expected);
}

INSTANTIATE_TEST_SUITE_P(Encodings, DSLGolden, ::testing::Values("UTF-8", "UTF-16LE"));

// An object whose extra values raise when set.
class TRaisingCustomObject : public TSerializableObject, public virtual ICustomPropertyObject {
  KX_REFLECT(TRaisingCustomObject)

 public:
  // The name arrives without its "as." prefix, so a line "as.extra = 1" raises "cannot take
  // extra".
  void UpdateProperty(const String& name, const String&) override { throw Exception(u"cannot take " + name); }
  // Claims each name it is asked about, so that the reader passes the value on to UpdateProperty
  // instead of dropping it as unknown.
  bool HasProperty(const String&) override { return true; }
  void WriteProperties(const Ref<ICustomPropertyWriter>&) override {}
};

// The attribute gives the name that stands for the class in project text. The class becomes
// readable once the fixture also puts it in the serialization registry.
KX_REGISTER_CLASS(TRaisingCustomObject, TSerializableObject) { c.Attribute<SerializeAsAttribute>(u"test.raising"); }

// A reflected class that is not serializable.
class TPlainObject : public TObject {
  KX_REFLECT(TPlainObject)
};

KX_REGISTER_CLASS(TPlainObject, TObject) {}

// Reading text made in the test; the example object is readable below the project while a test runs.
class DSLReading : public ::testing::Test {
 protected:
  void SetUp() override {
    TSerializationRegistry::RegisterClass<TExampleObject>();
    TSerializationRegistry::RegisterClass<TRaisingCustomObject>();
  }

  // The first example object below the project, which keeps it among its children of other kinds.
  static TExampleObject* Example(const Ref<IZCProject>& project) {
    // GetChildren offers no early stop, so the test on found keeps the first match while the
    // remaining children pass by. Children of other classes give null from the cast. The result is
    // a bare pointer into the project, so the project has to stay alive while it is used, and null
    // means there was no such child.
    TExampleObject* found = nullptr;
    Supports<ISerializable>(project)->GetChildren([&](const Ref<ISerializable>& child) {
      if (!found) found = dynamic_cast<TExampleObject*>(child->GetImplementation());
    });
    return found;
  }
  static String Project(const String& body) { return u"project\r\nbegin\r\n" + body + u"end"; }
  static String InExample(const String& body) {
    return Project(u"  example.object\r\n  begin\r\n" + body + u"  end\r\n");
  }

 private:
  // A member is constructed before SetUp runs, so it covers what SetUp registers as well as what a
  // test body adds, and the registrations end with the fixture.
  TSerializationRegistry::TScopedRegistrations FRegistrations;
};

TEST_F(DSLReading, ProjectPropertiesReadAsTheGrammarSays) {
  struct Case {
    const char* What;
    String Text;
    // A property that the text does not set, or sets to nothing, is expected to be empty.
    String Name, Notes;
  };
  // A plain value ends at a blank, so "a b = c" gives "a" and the rest of that line is ignored.
  // Quoted segments joined by + become lines: "a" + "b" reads as a, CRLF, b, even where the file
  // has lone line feeds or a blank line between them. In a quoted value a backslash takes the next
  // character with it, so after two backslashes the quote does close the value.
  const Case cases[] = {
      {"keyword in any letter case", u"PROJECT\r\nbegin\r\n  name = x\r\nend", u"x", u""},
      {"names in any letter case", Project(u"  NAME = x\r\n  ProjectNotes = y\r\n"), u"x", u"y"},
      {"a plain value stops at the first blank", Project(u"  name = a b = c\r\n"), u"a", u""},
      {"unknown names are skipped", Project(u"  nosuch = 1\r\n  name = x\r\n"), u"x", u""},
      {"escapes in a plain value", Project(u"  name = a\\=b\\+c\\>d\\\"e\\\\f\r\n"), u"a=b+c>d\"e\\f", u""},
      {"an escaped quote does not end a segment", Project(u"  projectnotes = \"say \\\"hi\\\"\"\r\n"), u"", u"say \"hi\""},
      {"two backslashes before the quote", Project(u"  projectnotes = \"dir\\\\\"\r\n"), u"", u"dir\\"},
      {"segments over a blank line", Project(u"  projectnotes = \"a\" +\r\n\r\n   \"b\"\r\n"), u"", u"a\r\nb"},
      {"a + before another line is dropped", Project(u"  projectnotes = \"a\" +\r\n  name = x\r\n"), u"x", u"a"},
      {"as. on an object without extra values", Project(u"  as.name = x\r\n"), u"x", u""},
      {"cut off after a property line", u"project\r\nbegin\r\n  name = x\r\n", u"x", u""},
      {"lone line feeds", u"project\nbegin\n  name = x\n  projectnotes = \"a\" +\n  \"b\"\nend", u"x", u"a\r\nb"},
      {"text after the project's end is not read", Project(u"  name = x\r\n") + u"\r\nrubbish", u"x", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Ref<IZCProject> project = ReadText(c.Text);
    // A null project ends the whole test here, since the lines below would use it.
    ASSERT_TRUE(project);
    EXPECT_EQ(project->GetName(), c.Name);
    EXPECT_EQ(project->GetProjectNotes(), c.Notes);
  }
}

TEST_F(DSLReading, GrammarErrorsAreReportedWithTheirPlaceAndTheParsersText) {
  EXPECT_EQ(ReadError(u"Project\r\nbegin\r\n  name Sample"),
            u"Error parsing project. Errors Reported: Error 1 [3],[8] [Expression Error]: Expected = or > or CRLF "
            u"but got \"Sample\". [roject\r\nbegin\r\n  name \u2038Sample]\r\n");
  struct Case {
    String Text;
    String Start;  // the message up to the excerpt
  };
  const Case cases[] = {
      {u" project\r\nbegin\r\nend", u"Error 1 [3],[4] [Expression Error]: Expected project but got \"\"."},
      {u"", u"Error 1 [1],[1] [Expression Error]: Expected project but got \"\"."},
      {u"project\r\nbegun\r\nend", u"Error 1 [2],[1] [Expression Error]: Expected begin but got \"begun\"."},
      {u"project\r\nbegin\r\n  name = x   ", u"Error 1 [3],[14] [Expression Error]: Expected end but got \"\"."},
      {Project(u"  \"name\" = x\r\n"), u"Error 1 [3],[3] [Expression Error]: Expected end but got \"\"name\"\"."},
      {Project(u"  name =\r\n"), u"Error 1 [3],[9] [Expression Error]: Expected Text but got \"CRLF\"."},
      {u"project\r\nbegin\r\nend x", u"Error 1 [3],[5] [Expression Error]: Expected CRLF but got \"x\"."},
      {Project(u"  s >\r\n  x\r\n"), u"Error 1 [4],[3] [Expression Error]: Expected beginscript but got \"x\"."},
      {Project(u"  s >\r\n  beginscript\r\n  a\r\n"),
       u"Error 1 [6],[4] [Expression Error]: Expected endscript but got \"\"."},
      {Project(u"  name=x\r\n"), u"Error 1 [4],[1] [Expression Error]: Expected begin but got \"end\"."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.Text));
    const String message = ReadError(c.Text);
    const String prefix = u"Error parsing project. Errors Reported: " + c.Start;
    // Only the start is compared, which leaves the excerpt out. A message shorter than the prefix
    // makes the comparison fail rather than throw.
    EXPECT_EQ(message.substr(0, prefix.size()), prefix) << StringToUTF8(message);
  }
}

// A quote left open used to take in the rest of the file as its value (a command property then ran every
// line after it): the read fails at the quote that opened it.
TEST_F(DSLReading, AQuotedValueThatRunsToTheEndOfTheFileFailsTheRead) {
  struct Case {
    const char* What;
    String Text;
    String Start;  // the message up to the excerpt
  };
  const Case cases[] = {
      {"a value", Project(u"  name = x\r\n  projectnotes = \"open\r\n  name = y\r\n"),
       u"Error 1 [4],[18] [Expression Error]: Unterminated quoted value."},
      {"a later segment", Project(u"  projectnotes = \"a\" +\r\n    \"b\r\n"),
       u"Error 1 [4],[5] [Expression Error]: Unterminated quoted value."},
      {"an escaped quote last", u"project\r\nbegin\r\n  projectnotes = \"a\\\"", 
       u"Error 1 [3],[18] [Expression Error]: Unterminated quoted value."},
      {"a quote alone last", u"project\r\nbegin\r\n  nosuch = \"", u"Error 1 [3],[12] [Expression Error]: Unterminated quoted value."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const String message = ReadError(c.Text);
    const String prefix = u"Error parsing project. Errors Reported: " + c.Start;
    EXPECT_EQ(message.substr(0, prefix.size()), prefix) << StringToUTF8(message);
  }
  // Closed just before the end, with two backslashes before the quote, the value reads.
  EXPECT_EQ(ReadText(u"project\r\nbegin\r\n  projectnotes = \"dir\\\\\"")->GetProjectNotes(), u"dir\\");
}

// What a host tells its user: the notes of an open report, each "kind line:column: text | source line".
std::vector<std::string> NotesOf(const String& text, TProjectLoadReport& report) {
  {
    // The report collects notes while this object lives. The block ends it before the notes are
    // read, also when the read throws.
    const TProjectLoadReport::TOpen open(report);
    try {
      ReadText(text);
    } catch (const Exception&) {
      // the notes say why
    }
  }
  std::vector<std::string> notes;
  for (const TProjectLoadNote& n : report.Notes()) {
    // Indexed by the value of the note's kind, so the order has to match that of the enumeration.
    static const char* kinds[] = {"syntax", "quote", "error", "warning"};
    std::string line = std::string(kinds[static_cast<int>(n.Kind)]) + " " + std::to_string(n.Line);
    // A column of 0 means that just the line is known, as for the warnings in the table below;
    // such a note is printed without a column.
    if (n.Column > 0) line += ":" + std::to_string(n.Column);
    line += ": " + StringToUTF8(n.Text);
    if (!n.SourceLine.empty()) line += " | " + StringToUTF8(n.SourceLine);
    notes.push_back(line);
  }
  return notes;
}

TEST_F(DSLReading, AnOpenReportNotesEachLineReadAsADefaultAndEachErrorWithItsPlace) {
  using Notes = std::vector<std::string>;
  struct Case {
    const char* What;
    String Text;
    Notes Expected;
  };
  const Case cases[] = {
      {"a clean file", InExample(u"    count = 4\r\n    mode = emMove\r\n    enabled = 1\r\n"), {}},
      {"names the class does not have",
       InExample(u"    nosuch = 1\r\n    as.kept = 2\r\n    other >\r\n    beginscript\r\n    endscript\r\n"),
       {"warning 5: unknown property 'nosuch' of example.object",
        "warning 6: unknown property 'as.kept' of example.object",
        "warning 7: unknown property 'other' of example.object"}},
      {"values the property does not take",
       InExample(u"    Count = ten\r\n    count = 99999999999\r\n    mode = emFly\r\n    enabled = yes\r\n"
                 u"    ratio = fast\r\n    options = [eoHidden,eoGone]\r\n    confirm = 1\r\n"),
       {"warning 5: property 'Count' of example.object: 'ten' is not a number; it reads as 0",
        "warning 6: property 'count' of example.object: '99999999999' is out of the property's range; it reads as 0",
        "warning 7: property 'mode' of example.object: 'emFly' is not one of emNone, emCopy, emMove; the property "
        "keeps its value",
        "warning 8: property 'enabled' of example.object: 'yes' is not true or false; the property keeps its value",
        "warning 9: property 'ratio' of example.object: 'fast' is not a number; the property keeps its value",
        "warning 10: property 'options' of example.object: '[eoHidden,eoGone]' is not a set of eoRecursive, eoHidden, "
        "eoOverwrite; the property keeps its value",
        "warning 11: property 'confirm' of example.object: '1' is not one of False, True; the property keeps its "
        "value"}},
      {"objects without their end, innermost first",
       u"project\r\nbegin\r\n  example.object\r\n  begin\r\n    name = x\r\n",
       {"warning 3: object example.object has no end", "warning 1: object project has no end"}},
      {"a grammar error, in plain words", u"Project\r\nbegin\r\n  name Sample",
       {"syntax 3:8: Expected = or > or line end but got \"Sample\". |   name Sample"}},
      {"a line end where a value belongs", Project(u"  name =\r\n"),
       {"syntax 3:9: Expected Text but got a line end. |   name ="}},
      {"the end of the file where end belongs", u"project\r\nbegin\r\n  name = x   ",
       {"syntax 3:14: Expected end but got the end of the file. |   name = x   "}},
      {"a wrong first word, at that word", u"\r\n  projet\r\nbegin\r\nend",
       {"syntax 2:3: Expected project but got \"projet\". |   projet"}},
      {"project, but not first", u" project\r\nbegin\r\nend",
       {"syntax 1:2: the file must start with \"project\" |  project"}},
      {"nothing at all", u"", {"syntax 1:1: Expected project but got the end of the file."}},
      {"an open quote, and no warning after it", Project(u"  nosuch = \"open\r\n  other = 1\r\n"),
       {"quote 3:12: Unterminated quoted value. |   nosuch = \"open"}},
      {"a line the object refuses", Project(u"  test.raising\r\n  begin\r\n    as.extra = 1\r\n  end\r\n"),
       {"error 5:5: property 'as.extra' of test.raising: cannot take extra |     as.extra = 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TProjectLoadReport report;
    // Fills the report, so it has to come before the two checks below.
    EXPECT_EQ(NotesOf(c.Text, report), c.Expected);
    EXPECT_TRUE(report.GetLinesKnown());
    // The text of the first note decides: rfind with position 0 tests whether it begins with
    // "warning". This is enough because no case in the table has a warning ahead of an error.
    EXPECT_EQ(report.HasErrors(), !c.Expected.empty() && c.Expected[0].rfind("warning", 0) != 0);
  }
}

TEST_F(DSLReading, AnOpenReportKnowsTheLineOfEachObjectReadAndNoneWithoutOne) {
  const String text = InExample(u"    name = first\r\n");
  TProjectLoadReport report;
  Ref<IZCProject> project;
  {
    const TProjectLoadReport::TOpen open(report);
    // The open report is found through Current rather than passed to the reader, so ReadText needs
    // no argument for it. Once the block closes, Current is null again.
    EXPECT_EQ(TProjectLoadReport::Current(), &report);
    project = ReadText(text);
  }
  EXPECT_EQ(TProjectLoadReport::Current(), nullptr);
  ASSERT_TRUE(project);
  EXPECT_EQ(report.LineOf(Supports<ISerializable>(project)->GetImplementation()), 1);
  EXPECT_EQ(report.LineOf(Example(project)), 3);
  // The list a project always has, which the file did not hold, has no line.
  Ref<ITarget> placeholder = project->GetActionLists()->GetListByName(u"Default");
  ASSERT_TRUE(placeholder);
  // 0 is the answer for an object that was not read from the text.
  EXPECT_EQ(report.LineOf(Supports<ISerializable>(placeholder)->GetImplementation()), 0);
  // Read again without a report: nothing is noted anywhere.
  ReadText(Project(u"  nosuch = 1\r\n"));
  EXPECT_TRUE(report.Notes().empty());
}

TEST_F(DSLReading, ObjectPropertiesScriptsAndExtraValues) {
  // The script's indentation is six blanks. "one" loses six, "two" has eight and keeps two, and
  // "three" has five and loses just those, so no letter is cut from a line indented less than the
  // others.
  Ref<IZCProject> project = ReadText(InExample(
      u"    name = first\r\n"
      u"    as.kept = 1\r\n"
      u"    mode = emMove\r\n"
      u"    enabled = FALSE\r\n"
      u"    script >\r\n"
      u"    beginscript\r\n"
      u"      one\r\n"
      u"        two\r\n"
      u"     three\r\n"
      u"    endscript\r\n"));
  TExampleObject* example = Example(project);
  ASSERT_TRUE(example);
  EXPECT_EQ(example->Name, u"first");
  EXPECT_EQ(example->Mode, TExampleMode::emMove);
  EXPECT_FALSE(example->Enabled);
  // Lines lose at most the script's indentation; a final line end is added.
  EXPECT_EQ(example->Script, u"one\r\n  two\r\nthree\r\n");
  // An extra value the object does not have is dropped.
  EXPECT_TRUE(example->Custom.empty());

  // The word "endscript" standing alone ends the script; what follows is read as items of the object.
  project = ReadText(InExample(
      u"    script >\r\n"
      u"    beginscript\r\n"
      u"      a endscript\r\n"
      u"    name = after\r\n"
      u"    script2 = x\r\n"));
  // The earlier pointer belonged to the project that was just replaced, so the example is fetched
  // again.
  example = Example(project);
  ASSERT_TRUE(example);
  // The text before the word on its line is kept with its blank, and no line end is added, because
  // the script ends in the middle of a line.
  EXPECT_EQ(example->Script, u"a ");
  EXPECT_EQ(example->Name, u"after");
}

TEST_F(DSLReading, TextWithoutAByteOrderMarkIsUTF8WhenValidElseWindows1252) {
  // C3 A9 is the UTF-8 form of U+00E9, so the bytes are valid and are read as UTF-8.
  EXPECT_EQ(ReadProject("project\r\nbegin\r\n  name = Caf\xC3\xA9\r\nend")->GetName(), u"Caf\u00E9");
  // E9 opens a sequence of three bytes in UTF-8, but just one continuation byte follows it, so the
  // text is not valid UTF-8. In Windows-1252 the two bytes are U+00E9 and the euro sign.
  EXPECT_EQ(ReadProject("project\r\nbegin\r\n  name = Caf\xE9\x80\r\nend")->GetName(), u"Caf\u00E9\u20AC");
}

TEST_F(DSLReading, AFailingPropertyLineIsAParseErrorAtItsName) {
  // It used to fail the load without an error, so a project cut short came back as a success.
  const String message = ReadError(Project(u"  test.raising\r\n  begin\r\n    as.extra = 1\r\n  end\r\n"));
  const String prefix = u"Error parsing project. Errors Reported: Error 1 [5],[5] [Expression Error]: cannot take extra ";
  EXPECT_EQ(message.substr(0, prefix.size()), prefix) << StringToUTF8(message);
}

TEST_F(DSLReading, ClassErrorsLeaveTheParserAsTheyAre) {
  // The name leads to a class that exists but cannot be serialized. The message comes through as
  // thrown, without the "Error parsing project" text and without a place.
  TSerializationRegistry::RegisterClass(ClassInfo<TPlainObject>(), u"test.plain");
  EXPECT_EQ(ReadError(Project(u"  test.plain\r\n  begin\r\n  end\r\n")),
            u"Invalid Implememtation Class : TPlainObject");
  bool asked = false;
  // The hook is asked about a name that has no class. Setting raise turns the missing class into
  // an error; without it such an object is kept as an opaque one, as the DSLOpaque test shows. The
  // flag asked proves that the error came by way of the hook.
  TScopedHook<TClassNotFoundProc> hook(ClassNotFoundProc, [&](const String&, bool& raise) {
    asked = true;
    raise = true;
  });
  EXPECT_EQ(ReadError(Project(u"  action.notinstalled\r\n  begin\r\n  end\r\n")),
            u"class : action.notinstalled not registered");
  EXPECT_TRUE(asked);
}

TEST_F(DSLReading, AValueThatDoesNotDecryptIsWrittenBackAsStored) {
  const String body = u"    password = not-a-cipher-text\r\n";
  Ref<IZCProject> project = ReadText(InExample(body));
  TExampleObject* example = Example(project);
  ASSERT_TRUE(example);
  // The property is empty, so the stored text has to be remembered apart from it for the writer to
  // put it back.
  EXPECT_EQ(example->Password, u"");
  const std::string written = WriteProject(project, TEncoding::UTF8());
  EXPECT_NE(written.find("    password = not-a-cipher-text\r\n"), std::string::npos) << written;

  // Set meanwhile, the property is written from its new value.
  example->Password = u"secret";
  // The remembered text must give way to the new value, or the old password would return with the
  // next save.
  const std::string rewritten = WriteProject(project, TEncoding::UTF8());
  EXPECT_EQ(rewritten.find("not-a-cipher-text"), std::string::npos);
  Ref<IZCProject> reread = ReadProject(rewritten);
  ASSERT_TRUE(Example(reread));
  EXPECT_EQ(Example(reread)->Password, u"secret");
}

// The lines of the first object stored under name, up to its "end" line.
std::string Block(const std::string& utf8, const std::string& name) {
  // Two blanks before the name also match inside a deeper indentation, so the name should not
  // occur further up in the file as a nested object. The search for the end asks for exactly two
  // blanks, which passes over the "end" of nested objects and suits an object directly below the
  // project.
  const size_t start = utf8.find("  " + name + "\r\n");
  if (start == std::string::npos) return std::string();
  const size_t end = utf8.find("\r\n  end\r\n", start);
  // 9 is the length of the end pattern: CRLF, two blanks, "end" and CRLF. The block therefore
  // includes its last line break. An object that is missing or has no end gives an empty string.
  return end == std::string::npos ? std::string() : utf8.substr(start, end + 9 - start);
}

TEST_F(DSLReading, EachKindOfPropertyIsWrittenAsTheFormatHasItAndReadsBack) {
  Ref<IZCProject> project = TCoreIoC::Resolve<IZCProject>();
  project->SetProjectID(Id(1));
  auto example = Make<TExampleObject>();
  example->Name = u"End";              // a keyword, in any letter case, is quoted
  example->Notes = u"two words";       // a blank needs quotes
  example->LogToVariable = u"a=b";     // escaped, without quotes
  example->Enabled = false;            // differs from its default: written in lower case
  example->Compact = false;            // equal to its default: not written
  example->Wide = true;                // no default: always written
  example->Count = 3;                  // equal to its default
  example->Big = 1234567890123;
  example->Letter = u'z';
  example->Mode = TExampleMode::emMove;
  example->Options = TExampleOptions{TExampleOption::eoRecursive, TExampleOption::eoOverwrite};
  example->Ratio = 0;                  // floats are written whatever their value
  example->Started = 45000.25;
  // Trimmed as one text on writing, so "first();" loses its two blanks and "second();" keeps its
  // four. The writer then indents each line by six, which puts "second();" at ten blanks.
  example->Script = TScriptProperty(u"\r\n\r\n  first();\r\n    second();\r\n\r\n");
  example->GetFiles()->SetText(u"a.txt\r\nb.txt\r\n");
  // Of the extra values, those that are empty are left out, so just "kept" appears in the output,
  // with the prefix "as.".
  example->Custom = {{u"kept", u"x y"}, {u"count", u""}, {u"empty", u""}};
  // The value ends in a line break, so it is written as two segments, the second one empty.
  // Without that segment the break would be lost on reading.
  example->SetDescription(u"trailing break\r\n");
  example->Hidden = u"not stored";
  example->Extra = Variant(5);
  Supports<ISerializable>(project)->AddChildObject(Ref<ISerializable>(example.get()));

  const std::string written = WriteProject(project, TEncoding::UTF8());
  // Properties come in alphabetical order with the extra values after them, and further segments
  // line up under the first quote. Properties equal to their default, such as compact and count,
  // are absent, and so are hidden and extra. The id is taken from the object because the test does
  // not set it.
  EXPECT_EQ(Block(written, "example.object"),
            "  example.object\r\n"
            "  begin\r\n"
            "    big = 1234567890123\r\n"
            "    description = \"trailing break\" +\r\n"
            "                  \"\"\r\n"
            "    enabled = false\r\n"
            "    files = \"a.txt\" +\r\n"
            "            \"b.txt\" +\r\n"
            "            \"\"\r\n"
            "    id = " + StringToUTF8(example->GetObjectID()) + "\r\n"
            "    letter = z\r\n"
            "    logtovariable = a\\=b\r\n"
            "    long = false\r\n"
            "    mode = emMove\r\n"
            "    name = \"End\"\r\n"
            "    notes = \"two words\"\r\n"
            "    options = [eoRecursive,eoOverwrite]\r\n"
            "    ratio = 0\r\n"
            "    script >\r\n"
            "    beginscript\r\n"
            "      first();\r\n"
            "          second();\r\n"
            "    endscript\r\n"
            "    started = 45000.25\r\n"
            "    wide = true\r\n"
            "    as.kept = \"x y\"\r\n"
            "  end\r\n")
      << written;

  Ref<IZCProject> readProject = ReadProject(written);
  TExampleObject* read = Example(readProject);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->Name, u"End");
  EXPECT_EQ(read->Notes, u"two words");
  EXPECT_EQ(read->LogToVariable, u"a=b");
  EXPECT_FALSE(read->Enabled);
  EXPECT_TRUE(read->Wide);
  EXPECT_EQ(read->Big, 1234567890123);
  EXPECT_EQ(read->Letter, u'z');
  EXPECT_EQ(read->Mode, TExampleMode::emMove);
  EXPECT_EQ(read->Options, example->Options);
  // 45000.25 has an exact binary form, so comparing for equality is sound here.
  EXPECT_EQ(read->Started, 45000.25);
  // Reading removes the six blanks the writer added and ends the last line with CRLF.
  EXPECT_EQ(read->Script, u"first();\r\n    second();\r\n");
  EXPECT_EQ(read->GetFiles()->Text(), u"a.txt\r\nb.txt\r\n");
  EXPECT_EQ(read->GetDescription(), u"trailing break\r\n");
  EXPECT_EQ(read->Hidden, u"");
  EXPECT_TRUE(read->Custom.empty());  // extra values the new object does not have are dropped
}

TEST(DSLOpaque, AnObjectOfAnUnregisteredClassIsKeptWholeAndCannotRun) {
  // An action of a package that is not installed, holding a known child and an unknown one with a child of
  // its own, and an unknown object below the project.
  const std::string file = ReadFileBytes(kFixtures / "Unregistered.lmp5");
  ASSERT_FALSE(file.empty());
  Ref<IZCProject> project = ReadProject(file);
  ASSERT_TRUE(project);
  // Equal bytes show that the unknown objects keep their place, their properties and the way each
  // value was written.
  EXPECT_EQ(WriteProject(project, TEncoding::UTF8()), file);

  Ref<IZCAction> root = project->GetActionLists()->GetListByName(u"Default")->GetRootAction();
  ASSERT_EQ(root->GetChildActionCount(), 2);
  Ref<IZCAction> kept = root->GetChildAction(1);
  Ref<IOpaqueObject> opaque = Supports<IOpaqueObject>(kept);
  ASSERT_TRUE(opaque);
  EXPECT_EQ(opaque->GetStoredName(), u"action.notinstalled");
  // Order and form are compared along with the values. The form records whether a value was plain,
  // quoted or a script, which the writer needs to repeat it, as it has no property type to go by.
  // The script is held without its indentation.
  EXPECT_EQ(opaque->GetStoredProperties(),
            (std::vector<TOpaqueProperty>{
                {u"description", u"Sign the build", TOpaqueValueForm::ofQuoted},
                {u"id", u"{00000000-0000-0000-0000-000000000005}", TOpaqueValueForm::ofPlain},
                {u"certificate", u"line one\r\nline two", TOpaqueValueForm::ofQuoted},
                {u"retries", u"3", TOpaqueValueForm::ofPlain},
                {u"as.extra", u"x=y", TOpaqueValueForm::ofPlain},
                {u"onsign", u"sign();\r\n  verify();\r\n", TOpaqueValueForm::ofScript},
            }));
  ASSERT_EQ(kept->GetChildActionCount(), 2);
  EXPECT_EQ(kept->GetChildAction(0)->GetDescription(), u"Known child");

  const String cannotRun =
      u"Cannot run \"action.notinstalled\": no action class of that name is registered (is its package installed?)";
  // The kept object is an action in its own right, so it can stand in the tree and be run like the
  // others. It refuses at that point, not when the project is loaded.
  auto* action = dynamic_cast<TZCAction*>(kept->GetObjectImplmentation());
  ASSERT_TRUE(action);
  EXPECT_EQ(MessageOf([&] { action->Execute(); }), cannotRun);
  auto errors = Make<TZCActionValidateErrorList>();
  EXPECT_FALSE(kept->InternalValidate(nullptr, errors, false));
  ASSERT_EQ(errors->GetErrorCount(), 1);
  // The error is a name=value line with an empty name, hence the leading "=". Validation gives the
  // same text as a run, so the user learns of the missing class before starting one.
  EXPECT_EQ(errors->GetValidationErrors(0)->GetErrors()->Text(), u"=" + cannotRun + u"\r\n");

  // A run works on a deep copy of its list: the copy keeps the object as it was read.
  Ref<ISerializable> copy;
  // The copy is made through the XML serialization, so this also shows that the stored name, the
  // properties with their forms and the children survive that format.
  CopyKXXMLObject(Supports<ISerializable>(kept), nullptr, copy);
  Ref<IOpaqueObject> copied = Supports<IOpaqueObject>(copy);
  ASSERT_TRUE(copied);
  EXPECT_EQ(copied->GetStoredName(), opaque->GetStoredName());
  EXPECT_EQ(copied->GetStoredProperties(), opaque->GetStoredProperties());
  std::vector<String> names;
  copy->GetChildren([&](const Ref<ISerializable>& child) { names.push_back(GetSerializeName(child->GetImplementation())); });
  // The known child is a real action again, while the unknown one still answers with its stored
  // name.
  EXPECT_EQ(names, (std::vector<String>{u"action.test", u"notinstalled.part"}));

  // A namespace keeps such an object after its variables, as the project and the action lists do.
  Ref<IVariableNameSpace> ns = TCoreIoC::Resolve<IVariableNameSpace>();
  ns->AddVariable(u"A", String(), TVariableType::btString, String(), u"1", false, false, false, String(), String());
  Supports<ISerializable>(ns)->AddChildObject(CreateOpaqueObject(nullptr, u"notinstalled.thing"));
  // The list still holds the children of the copied action.
  names.clear();
  Supports<ISerializable>(ns)->GetChildren(
      [&](const Ref<ISerializable>& child) { names.push_back(GetSerializeName(child->GetImplementation())); });
  EXPECT_EQ(names, (std::vector<String>{u"variable", u"notinstalled.thing"}));
}

TEST(DSLWriting, AValueHoldingANulIsQuotedSoThatTheRestOfTheProjectIsRead) {
  Ref<IZCProject> project = TCoreIoC::Resolve<IZCProject>();
  // The length is given because construction from the literal alone would stop at the zero
  // character.
  project->SetName(String(u"a\0b", 3));
  project->SetProjectAuthor(u"after");
  const std::string written = WriteProject(project, TEncoding::UTF8());
  // The length of 16 takes in the whole line: nine characters up to the opening quote, the quoted
  // value of five, and CRLF. Without it the searched text would end at the zero byte, and a value
  // cut short would also match.
  EXPECT_NE(written.find(std::string("  name = \"a\0b\"\r\n", 16)), std::string::npos);
  Ref<IZCProject> read = ReadProject(written);
  EXPECT_EQ(read->GetName(), String(u"a\0b", 3));
  EXPECT_EQ(read->GetProjectAuthor(), u"after");
}

TEST(DSLWriting, AScriptHoldingTheWordEndscriptIsRefusedAndNothingIsWritten) {
  Ref<IZCProject> project = SampleProject();
  // Child 1 is the package action, whose script is replaced here by one with the word in mixed
  // letter case. Reading ends a script at that word, so what follows it would be taken for items
  // of the object.
  Ref<IZCAction> package = project->GetActionLists()->GetListByName(u"Default")->GetRootAction()->GetChildAction(1);
  package->GetScriptByName(u"OnRetry")->SetScript(u"a();\r\n  EndScript\r\nb();");
  TMemoryStream stream;
  const String message = MessageOf([&] { TDSLWriterFactory::CreateWriter()->WriteToStream(project, stream, nullptr); });
  // The message begins with the path from the project down to the object that refused, so the user
  // can find the script among many.
  EXPECT_EQ(message,
            u"project: target: rootaction: action.test: action.script: The script of property \"script\" holds the word "
            u"\"endscript\", which the text project format cannot store; save the project in the XML project format "
            u"(.lmx5)");
  // The refusal comes before the first byte reaches the stream, not even a byte-order mark.
  EXPECT_EQ(stream.Size(), 0);

  // The file keeps what it held.
  TempDir dir;
  const String file = dir.Text() + u"/Sample.lmp5";
  WriteFileBytes(dir.Path() / "Sample.lmp5", "old");
  // The text of the error is checked above; here it is enough that the write failed.
  EXPECT_FALSE(MessageOf([&] { TDSLWriterFactory::CreateWriter()->WriteToFile(project, file, nullptr); }).empty());
  EXPECT_EQ(ReadFileBytes(dir.Path() / "Sample.lmp5"), "old");

  // Written whole, the file holds the project in the engine's default encoding, UTF-16LE.
  package->GetScriptByName(u"OnRetry")->SetScript(u"a(); // endscripts end here");
  // The script now holds "endscripts", which contains the word but is a longer one, so it does not
  // count as the end of a script and is written.
  TDSLWriterFactory::CreateWriter()->WriteToFile(project, file, nullptr);
  const std::string bytes = ReadFileBytes(dir.Path() / "Sample.lmp5");
  // FF FE is the byte-order mark of UTF-16LE, followed by "p" with its zero high byte. The length
  // of 4 keeps that zero in the expected string.
  EXPECT_EQ(bytes.substr(0, 4), std::string("\xFF\xFE" "p\0", 4));
  Ref<IZCProject> read;
  // No encoding is passed; the reader has to find it from the bytes of the file.
  TDSLReaderFactory::CreateReader()->LoadFromFile(file, read);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->GetName(), u"Sample");
}

}  // namespace
}  // namespace Kestrix::Testing
