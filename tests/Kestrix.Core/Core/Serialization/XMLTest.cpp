/*
 * Checks how objects and whole projects become XML and come back, and how XML files and text
 * format files turn into each other. The small tests build an example object or a literal
 * document, pass it through Write, Read or a reader or writer of their own, and compare the exact
 * markup, the fields read or the message raised. The project tests go through the reader and
 * writer factories with real files and compare them byte for byte. The file encoding and the class
 * registry are shared by the whole process, so the fixture registers its classes before each test
 * and puts the encoding back afterwards.
 */
#include "Core/Serialization/Kestrix.Core.Serialization.XML.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Project/Kestrix.Core.Project.Utils.h"
#include "Core/Serialization/Kestrix.Core.Serialization.Opaque.h"
#include "Core/Utils/Kestrix.Core.Utils.Crypto.h"
#include "ExampleObject.h"
#include "Kestrix.Core/Core/Actions/ActionsTestSupport.h"
#include "RTL/Classes.h"
#include "RTL/Encoding.h"
#include "RTL/Reflection.h"
#include "TestSupport.h"

namespace Kestrix::Testing {
namespace {

const std::filesystem::path kFixtures = std::filesystem::path(LUMACRON_FIXTURES) / "XML";

// Binary mode keeps the byte order mark, zero bytes and CR LF pairs as they are on disk, which the
// byte comparisons need. A file that cannot be opened gives an empty string, not an error.
std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Pads the decimal number with zeros to the twelve digits of the last group, so Id(3) ends in
// 000000000003. A 32-bit int has at most eleven characters, so the padding count cannot wrap below
// zero.
String Id(int n) {
  String s = IntToStr(n);
  return u"{00000000-0000-0000-0000-" + String(12 - s.size(), u'0') + s + u"}";
}

// The body goes in raw, without escaping, so callers pass finished markup and can also build
// documents that must be refused.
String Wrap(const String& body, const String& root = u"lumacron") {
  return u"<?xml version=\"1.0\"?><" + root + u">" + body + u"</" + root + u">";
}

// FRegistrations is constructed before SetUp and destroyed after TearDown, so its lifetime spans
// the registrations made in SetUp and those a test adds itself.
class XML : public ::testing::Test {
 protected:
  void SetUp() override {
    TSerializationRegistry::RegisterClass<TExampleObject>();
    TSerializationRegistry::RegisterClass<TExampleChild>();
  }
  // Many tests change the encoding through a global setting; without this reset the choice would
  // leak into the next test of the same process.
  void TearDown() override { SetFileEncoding(u"UTF-16"); }
  TSerializationRegistry::TScopedRegistrations FRegistrations;

  // Reads text holding one object; raises what the reader raises.
  static Ref<ISerializable> Read(const String& xml, const Ref<ISerializable>& root = nullptr) {
    // EXPECT is used because the ASSERT macros return without a value and so work only in void
    // functions. The result can be null when the root names an unknown class and nothing raises,
    // so callers check it before use.
    auto reader = Make<TXMLReader>();
    EXPECT_TRUE(reader->LoadFromXMLString(xml)) << StringToUTF8(reader->GetErrorString());
    Ref<ISerializable> object;
    reader->Deserialize(root, object);
    return object;
  }

  static String Write(const Ref<ISerializable>& object) {
    auto writer = Make<TXMLWriter>();
    EXPECT_TRUE(writer->WriteRootObject(object)) << StringToUTF8(writer->GetErrorString());
    return writer->SaveAsXMLString();
  }
};

// Takes every "as." value as one of its own.
class TOpenCustomObject : public TExampleObject {
  KX_REFLECT(TOpenCustomObject)

 public:
  // The base class knows only the custom names it already holds, and an object the reader has just
  // created holds none. Answering true for each name is what lets custom values come back as
  // custom values.
  bool HasProperty(const String&) override { return true; }
};

KX_REGISTER_CLASS(TOpenCustomObject, TExampleObject) { c.Attribute<SerializeAsAttribute>(u"example.open"); }

// Gives null both for an empty reference and for an implementation of another class, so one null
// check covers both. The pointer owns nothing: the caller has to keep the reference alive while
// using it.
TExampleObject* Impl(const Ref<ISerializable>& s) {
  return s ? dynamic_cast<TExampleObject*>(s->GetImplementation()) : nullptr;
}

// Every kind of child, encrypted and script values, fixed ids: written, read and written again unchanged.
Ref<IZCProject> FullProject() {
  Ref<IZCProject> project = TCoreIoC::Resolve<IZCProject>();
  project->SetName(u"Sample");
  project->SetProjectID(Id(1));
  project->SetProjectAuthor(u"Build team");
  project->SetProjectNotes(u"first line\r\nsecond line");
  project->SetEditPassword(u"secret");
  // A new project already has one action list at index 0. Together with Build that makes the two
  // lists the round trip test counts.
  project->GetActionLists()->GetListByIndex(0)->SetTargetID(Id(2));
  Ref<ITarget> build = project->GetActionLists()->AddNewActionList(u"Build");
  build->SetTargetID(Id(3));
  build->GetParameters()->AddNewParameter(u"Configuration")->SetDefaultValue(u"Release");
  // The angle brackets, ampersand and quotes make the description pass through escaping on the way
  // out and back.
  Ref<TTestAction> compile = MakeAction(u"Compile <all> & \"link\"");
  compile->SetObjectID(Id(4));
  compile->Note = u"a=b";
  build->GetRootAction()->AddChildAction(Ref<IZCAction>(compile.get()));
  project->GetVariables()->AddVariable(u"Who", String(), TVariableType::btString, String(), u"World", false, false,
                                       false, String(), String());
  project->GetProjectGlobalScript(u"JScript")->SetScript(u"function f() {\r\n  return 'x';\r\n}");
  return project;
}

const std::filesystem::path kTextFixtures = std::filesystem::path(LUMACRON_FIXTURES) / "DSL";

String FileText(const std::filesystem::path& p) { return FromUTF8(p.string()); }

// Read and saved again through the factory, as the engine opens and saves files.
std::string Convert(const std::filesystem::path& from, const std::filesystem::path& to, TEncoding* encoding) {
  Ref<IZCProject> project = TProjectReaderFactory::CreateReader(FileText(from))->LoadFromFile(FileText(from));
  EXPECT_TRUE(project);
  if (!project) return std::string();
  EXPECT_TRUE(TProjectWriterFactory::CreateWriter(FileText(to))->WriteToFile(project, FileText(to), encoding));
  return ReadFile(to);
}

TEST_F(XML, FullProjectsAreWrittenReadAndWrittenAgainUnchangedInBothEncodings) {
  // Each pass writes the project, checks the values read back one by one, then writes the read
  // project again. The field checks show that a value arrived; the byte comparison at the end also
  // catches anything they do not name.
  for (const char* encoding : {"UTF-16", "UTF-8"}) {
    SCOPED_TRACE(encoding);
    SetFileEncoding(FromUTF8(encoding));
    TempDir dir;
    const String file = FromUTF8((dir.Path() / "Full.lmx5").string());
    ASSERT_TRUE(TProjectWriterFactory::CreateWriter(file)->WriteToFile(FullProject(), file,
                                                                        GetDefaultFileEncoding()));
    // Taken into memory now because the second write goes to the same path; read later, the file
    // would be compared with itself.
    const std::string expected = ReadFile(dir.Path() / "Full.lmx5");
    Ref<IZCProject> read = TProjectReaderFactory::CreateReader(file)->LoadFromFile(file);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->GetName(), u"Sample");
    EXPECT_EQ(read->GetProjectID(), Id(1));
    EXPECT_EQ(read->GetProjectAuthor(), u"Build team");
    EXPECT_EQ(read->GetProjectNotes(), u"first line\r\nsecond line");
    EXPECT_EQ(read->GetEditPassword(), u"secret");
    ASSERT_EQ(read->GetActionLists()->GetCount(), 2);
    Ref<ITarget> build = read->GetActionLists()->GetListByName(u"Build");
    ASSERT_TRUE(build);
    EXPECT_EQ(build->GetTargetID(), Id(3));
    EXPECT_EQ(build->GetParameters()->GetVariable(u"Configuration")->GetDefaultValue(), u"Release");
    ASSERT_EQ(build->GetRootAction()->GetChildActionCount(), 1);
    Ref<IZCAction> compile = build->GetRootAction()->GetChildAction(0);
    EXPECT_EQ(compile->GetDescription(), u"Compile <all> & \"link\"");
    EXPECT_EQ(dynamic_cast<TTestAction*>(compile.get())->Note, u"a=b");
    EXPECT_EQ(read->GetVariables()->GetVariable(u"Who")->GetDefaultValue(), u"World");
    ASSERT_EQ(read->GetProjectGlobalScriptCount(), 1);
    EXPECT_EQ(read->GetProjectGlobalScript(0)->GetScript(), u"function f() {\r\n  return 'x';\r\n}");

    ASSERT_TRUE(TProjectWriterFactory::CreateWriter(file)->WriteToFile(read, file, GetDefaultFileEncoding()));
    EXPECT_EQ(ReadFile(dir.Path() / "Full.lmx5"), expected);
  }
}

// The golden files are the text format's sample project saved as XML; read back, they save the same text.
TEST_F(XML, GoldenFilesAreTheTextSampleSavedAsXMLAndGiveTheSameTextBack) {
  // Each row pairs an XML encoding with the text sample it is made from and with the encoding
  // needed to save that same sample again.
  struct Case {
    const char* Encoding;
    const char* Text;
    TEncoding* TextEncoding;
  } cases[] = {{"UTF-16", "Sample.utf16.lmp5", TEncoding::Unicode()}, {"UTF-8", "Sample.utf8.lmp5", TEncoding::UTF8()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Encoding);
    SetFileEncoding(FromUTF8(c.Encoding));
    const std::filesystem::path golden = kFixtures / (std::string("Sample-") + c.Encoding + ".lmx5");
    TempDir dir;
    const std::string written = Convert(kTextFixtures / c.Text, dir.Path() / "Sample.lmx5", GetDefaultFileEncoding());
    // Setting this variable to any value replaces the golden file with the fresh output, so the
    // comparison below then holds by construction. The stream is a temporary that closes at the
    // end of its statement, so the bytes are on disk before the file is read again.
    if (std::getenv("LUMACRON_UPDATE_GOLDEN")) {
      std::filesystem::create_directories(kFixtures);
      std::ofstream(golden, std::ios::binary) << written;
    }
    const std::string expected = ReadFile(golden);
    // ReadFile gives an empty string for a missing file, so this tells a missing golden file from
    // one that differs.
    ASSERT_FALSE(expected.empty()) << "missing " << golden;
    EXPECT_EQ(written, expected);

    Ref<IZCProject> read = TProjectReaderFactory::CreateReader(FileText(golden))->LoadFromFile(FileText(golden));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->GetName(), u"Sample");
    EXPECT_EQ(read->GetProjectNotes(), u"first line\r\nsecond line");
    EXPECT_EQ(read->GetVariables()->GetVariable(u"Version")->GetDefaultValue(), u"1.2");
    // The way back starts from the golden file and not from the fresh output, so the stored file
    // has to be enough to rebuild the text sample exactly.
    EXPECT_EQ(Convert(golden, dir.Path() / "Sample.lmp5", c.TextEncoding), ReadFile(kTextFixtures / c.Text));
  }
}

// Text to XML to text loses nothing, objects of classes that are not registered included; XML read from
// the text format's file saves the same XML again.
TEST_F(XML, TextSavedAsXMLAndBackIsTheSameText) {
  struct Case {
    const char* Text;
    TEncoding* Encoding;
  } cases[] = {{"Sample.utf8.lmp5", TEncoding::UTF8()},
               {"Sample.utf16.lmp5", TEncoding::Unicode()},
               {"Unregistered.lmp5", TEncoding::UTF8()}};
  for (const char* xmlEncoding : {"UTF-16", "UTF-8"}) {
    SetFileEncoding(FromUTF8(xmlEncoding));
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.Text) + " as " + xmlEncoding);
      TempDir dir;
      // The file a.lmx5 stays in the directory and is the source of both conversions below: one to
      // text, which must equal the fixture, and one to XML, which must equal this result.
      const std::string xml = Convert(kTextFixtures / c.Text, dir.Path() / "a.lmx5", GetDefaultFileEncoding());
      EXPECT_EQ(Convert(dir.Path() / "a.lmx5", dir.Path() / "b.lmp5", c.Encoding), ReadFile(kTextFixtures / c.Text));
      EXPECT_EQ(Convert(dir.Path() / "a.lmx5", dir.Path() / "c.lmx5", GetDefaultFileEncoding()), xml);
    }
  }
}

// A value that does not decrypt goes back as stored into either format, whichever it was read from.
TEST_F(XML, AValueThatDoesNotDecryptCrossesBothFormatsAsStored) {
  SetFileEncoding(u"UTF-8");
  TempDir dir;
  // Both rows hold the same object with the same undecryptable password, once as text and once as
  // XML, so the same expectations serve for either starting format.
  struct Case {
    const char* From;
    std::string Content;
  } cases[] = {
      {"a.lmp5", "project\r\nbegin\r\n  example.object\r\n  begin\r\n    name = n\r\n"
                 "    password = not-a-cipher-text\r\n  end\r\nend"},
      {"a.lmx5", "<?xml version=\"1.0\"?><lumacron><project><example.object><name>n</name>"
                 "<password>not-a-cipher-text</password></example.object></project></lumacron>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.From);
    std::ofstream(dir.Path() / c.From, std::ios::binary) << c.Content;
    // The chain runs from the source to b.lmx5, then c.lmp5, then d.lmx5. The stored value is
    // looked for after each of the first two steps, and the last XML must equal the first, so it
    // crosses the format border in both directions.
    const std::string xml = Convert(dir.Path() / c.From, dir.Path() / "b.lmx5", TEncoding::UTF8());
    EXPECT_NE(FromUTF8(xml).find(u"<password>not-a-cipher-text</password>"), String::npos);
    const std::string text = Convert(dir.Path() / "b.lmx5", dir.Path() / "c.lmp5", TEncoding::UTF8());
    // Four blanks are the indent of a property whose object sits directly inside the project, and
    // CR LF ends the line, so the match covers the whole line.
    EXPECT_NE(text.find("    password = not-a-cipher-text\r\n"), std::string::npos) << text;
    const std::string again = Convert(dir.Path() / "c.lmp5", dir.Path() / "d.lmx5", TEncoding::UTF8());
    EXPECT_EQ(again, xml);
  }
}

// An unknown element holding elements is an object kept whole; inside it, elements holding elements or
// nothing are objects, the rest values, known classes read as themselves.
TEST_F(XML, ObjectsOfUnregisteredClassesAreKeptWholeAndWrittenBack) {
  // Of the four unknown elements under example.object two are kept: not.installed, which holds
  // elements, and not.empty, which is empty but has a period in its name. The element unknownvalue
  // is just as empty but has no period, and skipped holds only text, so both are dropped and
  // Children ends up with two entries.
  const String body = u"<example.object><name>n</name>"
                      u"<not.installed><level>3</level><note><![CDATA[two words]]></note>"
                      u"<example.child><tag>t</tag></example.child><not.deeper/></not.installed>"
                      u"<not.empty/><unknownvalue/><skipped>1</skipped></example.object>";
  Ref<ISerializable> read = Read(Wrap(body));
  TExampleObject* object = Impl(read);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->Name, u"n");
  ASSERT_EQ(object->Children.size(), 2u);
  Ref<IOpaqueObject> kept = Supports<IOpaqueObject>(object->Children[0]);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->GetStoredName(), u"not.installed");
  // The form remembers whether a value stood as plain text or in a CDATA section, so that it can
  // be written back the same way. The child elements are not among the properties; they are
  // reached through GetChildren.
  EXPECT_EQ(kept->GetStoredProperties(), (std::vector<TOpaqueProperty>{
                                             {u"level", u"3", TOpaqueValueForm::ofPlain},
                                             {u"note", u"two words", TOpaqueValueForm::ofQuoted},
                                         }));
  std::vector<String> names;
  object->Children[0]->GetChildren([&](const Ref<ISerializable>& child) {
    names.push_back(GetSerializeName(child->GetImplementation()));
  });
  EXPECT_EQ(names, (std::vector<String>{u"example.child", u"not.deeper"}));
  EXPECT_EQ(Supports<IOpaqueObject>(object->Children[1])->GetStoredName(), u"not.empty");

  const String written = Write(read);
  // There are two parts here, not three, since the last two literals have no comma between them
  // and join. The text between the parts is not compared because example.child is read as its real
  // class and writes its own defaults as well, such as wide. The second part also shows that
  // nothing follows not.empty, so the dropped elements stay dropped.
  for (const char16_t* part : {u"<not.installed><level>3</level><note><![CDATA[two words]]></note><example.child>",
                               u"<tag>t</tag><wide>false</wide></example.child><not.deeper/></not.installed>"
                               u"<not.empty/></example.object>"})
    EXPECT_NE(written.find(part), String::npos) << StringToUTF8(written);
}

TEST_F(XML, TheDeclarationFollowsTheFileEncoding) {
  struct Case {
    const char16_t* Encoding;
    // The explicit length of 12 is needed because the text contains zero bytes, at the first of
    // which a plain C string would end. It covers the two bytes of the byte order mark and five
    // characters of two bytes each, low byte first. The UTF-8 row starts directly with the
    // declaration, so a byte order mark there would fail.
    std::string Start;
  } cases[] = {
      {u"UTF-16", std::string("\xFF\xFE<\0?\0x\0m\0l\0", 12)},
      {u"UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<lumacron>"},
  };
  for (const Case& c : cases) {
    SetFileEncoding(c.Encoding);
    auto writer = Make<TXMLWriter>();
    ASSERT_TRUE(writer->WriteRootObject(Ref<ISerializable>(Make<TExampleObject>().get())));
    TMemoryStream stream;
    // No encoding is passed, so the output has to follow the one set through SetFileEncoding.
    ASSERT_TRUE(writer->WriteToStream(&stream, nullptr));
    const std::string bytes(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
    EXPECT_EQ(bytes.substr(0, c.Start.size()), c.Start) << StringToUTF8(c.Encoding);
  }
}

TEST_F(XML, TheRootElementIsLumacronInAnyCase) {
  struct Case {
    const char16_t* Root;
    bool Accepted;
  } cases[] = {{u"lumacron", true}, {u"LUMACRON", true}, {u"LumaCron", true}, {u"KXXML", false},
               {u"lumacron2", false}};
  for (const Case& c : cases) {
    // The object element is in mixed case too, so accepted rows also show that class names are
    // matched without regard to case.
    const String xml = Wrap(u"<Example.Object><name>x</name></Example.Object>", c.Root);
    if (c.Accepted) {
      Ref<ISerializable> read = Read(xml);
      ASSERT_NE(Impl(read), nullptr) << StringToUTF8(c.Root);
      EXPECT_EQ(Impl(read)->Name, u"x");
    } else {
      EXPECT_EQ(MessageOf([&] { Read(xml); }), u"Invalid project file") << StringToUTF8(c.Root);
    }
  }
}

// A value with blanks or line breaks goes into a CDATA section and is escaped once. Other values
// become plain text and are escaped twice, by the value escaping and then by XML itself: a<b&c
// becomes a&lt;b&amp;c and then a&amp;lt;b&amp;amp;c. Two rows do not return what went in: a lone
// LF stays in the file but reads back as CR LF, and the control character becomes a blank for
// good.
TEST_F(XML, ValuesTakeTheFormTheirContentNeedsAndReadBackUnchanged) {
  struct Case {
    const char16_t* Name;
    const char16_t* Notes;
    const char16_t* Element;  // how Notes is written
    const char16_t* ReadBack;
  } cases[] = {
      {u"blank < and &", u"a <b> & c", u"<notes><![CDATA[a &lt;b&gt; &amp; c]]></notes>", u"a <b> & c"},
      {u"no whitespace", u"a<b&c", u"<notes>a&amp;lt;b&amp;amp;c</notes>", u"a<b&c"},
      {u"quotes", u"'x'\"y\"", u"<notes>&amp;#39;x&amp;#39;&amp;quot;y&amp;quot;</notes>", u"'x'\"y\""},
      {u"an entity already", u"&amp;", u"<notes>&amp;amp;amp;</notes>", u"&amp;"},
      {u"LF breaks", u"one\ntwo\nthree", u"<notes><![CDATA[one\ntwo\nthree]]></notes>", u"one\r\ntwo\r\nthree"},
      {u"CR LF breaks", u"one\r\ntwo", u"<notes><![CDATA[one\r\ntwo]]></notes>", u"one\r\ntwo"},
      {u"a control character", u"a\x01z", u"<notes>a z</notes>", u"a z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.Name));
    auto object = Make<TExampleObject>();
    object->Notes = c.Notes;
    const String xml = Write(Ref<ISerializable>(object.get()));
    EXPECT_NE(xml.find(c.Element), String::npos) << StringToUTF8(xml);
    Ref<ISerializable> read = Read(xml);
    ASSERT_NE(Impl(read), nullptr);
    EXPECT_EQ(Impl(read)->Notes, c.ReadBack);
  }
}

TEST_F(XML, PropertiesAreWrittenByKindInTheCachedOrderThenCustomValuesThenChildren) {
  auto object = Make<TExampleObject>();
  object->SetObjectID(Id(1));
  object->Count = 3;  // its default: left out
  object->Enabled = false;
  object->Mode = TExampleMode::emMove;
  object->Ratio = 0.5;
  object->Extra = Variant(u"never written");
  object->Script = TScriptProperty(u"x");
  object->GetFiles()->SetText(u"a.txt\r\nb.txt");
  // Custom values are written in the order held here, with the name in lower case after the "as."
  // prefix. The one with an empty value is left out.
  object->Custom = {{u"Label", u"a\r\nb"}, {u"count", u"5"}, {u"empty", u""}};
  auto child = Make<TExampleChild>();
  child->SetObjectID(Id(2));
  child->Tag = u"t";
  object->Children.push_back(Ref<ISerializable>(child.get()));
  const String xml = Write(Ref<ISerializable>(object.get()));
  // Defaults of ordinals, variants, objects that are no string lists, empty texts, unstored and public
  // properties are left out; the child's redeclared Count has another default.
  EXPECT_EQ(xml,
            u"<?xml version=\"1.0\"?>\r\n<lumacron><example.object><big>0</big><enabled>false</enabled>"
            u"<files><![CDATA[a.txt\r\nb.txt\r\n]]></files><id>{00000000-0000-0000-0000-000000000001}</id>"
            u"<long>false</long><mode>emMove</mode><options>[]</options><ratio>0.5</ratio>"
            u"<script><![CDATA[x]]></script><started>0</started><wide>false</wide>"
            u"<as.label><![CDATA[a\r\nb]]></as.label><as.count>5</as.count>"
            u"<example.child><big>0</big><count>3</count><id>{00000000-0000-0000-0000-000000000002}</id>"
            u"<long>false</long><options>[]</options><ratio>0</ratio><started>0</started><tag>t</tag>"
            u"<wide>false</wide></example.child></example.object></lumacron>\r\n");
}

TEST_F(XML, ReadingFollowsTheElementRules) {
  // With this hook the reader raises for an unknown class name instead of passing over it. The
  // next test reads similar documents without the hook and expects no exception.
  TScopedHook<TClassNotFoundProc> asks(ClassNotFoundProc, [](const String&, bool& raise) { raise = true; });
  struct Case {
    const char16_t* Name;
    const char16_t* Body;
    const char16_t* Raised;  // nullptr: reads
  } cases[] = {
      {u"an unknown name without a period is skipped", u"<nosuchthing>1</nosuchthing><name>n</name>", nullptr},
      {u"an unknown name with a period asks", u"<no.such>1</no.such>", u"class : no.such not registered"},
      {u"a comment among the children", u"<name>n</name><!-- note -->", u"*"},
      {u"text among the children", u"<name>n</name>loose text", u"*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.Name));
    const String xml = Wrap(u"<example.object>" + String(c.Body) + u"</example.object>");
    if (!c.Raised) {
      Ref<ISerializable> read = Read(xml);
      ASSERT_NE(Impl(read), nullptr);
      EXPECT_EQ(Impl(read)->Name, u"n");
    } else if (String(c.Raised) == u"*") {
      // A star stands for any message: these rows only require that something is raised. MessageOf
      // returns this marker text when the call ends without an exception.
      EXPECT_NE(MessageOf([&] { Read(xml); }), u"<nothing raised>");
    } else {
      EXPECT_EQ(MessageOf([&] { Read(xml); }), c.Raised);
    }
  }
  // Directly under the root, an unknown class gives a different message from the one for an
  // unknown name inside an object.
  EXPECT_EQ(MessageOf([&] { Read(Wrap(u"<no.project/>")); }), u"class not found for : no.project");
}

TEST_F(XML, UnknownNamesAreSkippedWhenNoHandlerAsks) {
  Ref<ISerializable> read = Read(Wrap(u"<example.object><no.such>1</no.such><name>n</name></example.object>"));
  ASSERT_NE(Impl(read), nullptr);
  EXPECT_EQ(Impl(read)->Name, u"n");
  // With nothing to read at the root and no handler to raise, the result is a null reference, not
  // an exception.
  EXPECT_EQ(Read(Wrap(u"<no.project/>")), nullptr);
}

TEST_F(XML, AnObjectElementWithoutChildrenKeepsItsConstructorValuesAndIsNotToldLoaded) {
  Ref<ISerializable> object = Read(Wrap(u"<example.object><example.child/><example.child><tag>t</tag>"
                                        u"</example.child></example.object>"));
  TExampleObject* read = Impl(object);
  ASSERT_NE(read, nullptr);
  // The parent and the child holding a tag are each told once that loading ended. The empty child
  // is never told, so code that relies on that call does not run for it, and its Count keeps the
  // constructor's 3.
  EXPECT_EQ(read->LoadedCalls, 1);
  ASSERT_EQ(read->Children.size(), 2u);
  TExampleObject* empty = Impl(read->Children[0]);
  EXPECT_EQ(empty->LoadedCalls, 0);
  EXPECT_EQ(empty->Count, 3);
  EXPECT_EQ(Impl(read->Children[1])->LoadedCalls, 1);
  EXPECT_EQ(dynamic_cast<TExampleChild*>(read->Children[1]->GetImplementation())->Tag, u"t");
  // The states must be empty again once reading is over; a leftover one would make the object look
  // as if it were still being loaded.
  EXPECT_TRUE(read->GetObjectStates().IsEmpty());
}

TEST_F(XML, AnAsNameGoesToTheCustomValuesWhenTheObjectHasItElseToTheProperty) {
  // The object knows the custom names it already holds; "as.name" is not among them.
  auto reader = Make<TXMLReader>();
  // Neither name is held by the new object, so the prefix is dropped and the values land in the
  // Name and Count properties. The 7 differs from the default count of 3, which proves that it was
  // really set.
  ASSERT_TRUE(reader->LoadFromXMLString(
      Wrap(u"<example.object><as.name>plain</as.name><as.count>7</as.count></example.object>")));
  Ref<ISerializable> object;
  reader->Deserialize(nullptr, object);
  TExampleObject* read = Impl(object);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->Name, u"plain");
  EXPECT_EQ(read->Count, 7);
  EXPECT_TRUE(read->Custom.empty());
}

TEST_F(XML, CustomValuesReadBackAsWritten) {
  // SetUp registers only the two example classes, so this one has to be registered before the
  // reader meets its element.
  TSerializationRegistry::RegisterClass<TOpenCustomObject>();
  auto object = Make<TOpenCustomObject>();
  // These values are easy to damage: markup without blanks, an inner line break, nothing but
  // blanks, and a trailing line break. Custom is compared as a whole at the end, so names, values
  // and order must all survive.
  object->Custom = {{u"plain", u"a<b"}, {u"lines", u"a\r\nb"}, {u"blank", u"  "}, {u"trailing", u"a\r\n"}};
  const String xml = Write(Ref<ISerializable>(object.get()));
  EXPECT_NE(xml.find(u"<as.blank><![CDATA[  ]]></as.blank>"), String::npos) << StringToUTF8(xml);
  Ref<ISerializable> read = Read(xml);
  auto* open = dynamic_cast<TOpenCustomObject*>(read ? read->GetImplementation() : nullptr);
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->Custom, object->Custom);
}

TEST_F(XML, ALumacronRootWithoutAnObjectIsNoProject) {
  TMemoryStream stream;
  const std::string text = "<?xml version=\"1.0\"?><lumacron></lumacron>";
  stream.WriteBuffer(text.data(), static_cast<Int64>(text.size()));
  auto reader = Make<TXMLProjectReader>(TProjectFileVersion::lm5);
  EXPECT_EQ(MessageOf([&] { reader->LoadFromStream(&stream); }), u"Invalid project file: the file holds no project");
  // Both elements are left open, so the parser fails on the first line. The test requires the line
  // number and the presence of a position, but leaves the position itself open.
  const std::string broken = "<lumacron><project>";
  TMemoryStream bad;
  bad.WriteBuffer(broken.data(), static_cast<Int64>(broken.size()));
  EXPECT_NE(MessageOf([&] { reader->LoadFromStream(&bad); }).find(u"\r\nLine : 1\r\nChar : "), String::npos);
}

TEST_F(XML, AValueThatDoesNotDecryptIsKeptAndWrittenBackUntilThePropertyIsSet) {
  auto object = Make<TExampleObject>();
  object->Name = u"n";
  object->Password = u"secret";
  const String xml = Write(Ref<ISerializable>(object.get()));
  // The expected cipher text is computed separately, which works only because encrypting the same
  // text with the same key gives the same result each time. It also shows that a writer with no
  // algorithm set uses Blowfish.
  const String stored = TCryptoUtils::EncryptStringWithKey(TCryptoAlgorithm::Blowfish, u"secret", u"example-key");
  ASSERT_NE(xml.find(u"<password>" + stored + u"</password>"), String::npos);

  // Read under AES: the value does not decrypt and there is no second attempt with Blowfish.
  Ref<IZCProject> aes = TCoreIoC::Resolve<IZCProject>();
  aes->SetCryptoAlgorithm(TCryptoAlgorithm::AES256);
  // The project passed as root gives the reader its algorithm, AES here, while the stored value
  // was made with Blowfish. The password then reads as empty, but the other properties are still
  // read.
  Ref<ISerializable> read = Read(xml, Supports<ISerializable>(aes));
  ASSERT_NE(Impl(read), nullptr);
  EXPECT_EQ(Impl(read)->Password, u"");
  EXPECT_EQ(Impl(read)->Name, u"n");

  auto writer = Make<TXMLWriter>();
  // Although this writer encrypts with AES, the value that could not be read goes out as the same
  // Blowfish text, not as an encrypted empty password.
  writer->SetCryptoAlgorithm(TCryptoAlgorithm::AES256);
  ASSERT_TRUE(writer->WriteRootObject(read));
  EXPECT_NE(writer->SaveAsXMLString().find(u"<password>" + stored + u"</password>"), String::npos);

  // Setting the property ends the hold of the stored text: from here on the new value is encrypted
  // with the writer's algorithm.
  Impl(read)->Password = u"new";
  auto again = Make<TXMLWriter>();
  again->SetCryptoAlgorithm(TCryptoAlgorithm::AES256);
  ASSERT_TRUE(again->WriteRootObject(read));
  const String fresh = TCryptoUtils::EncryptStringWithKey(TCryptoAlgorithm::AES256, u"new", u"example-key");
  EXPECT_NE(again->SaveAsXMLString().find(u"<password>" + fresh + u"</password>"), String::npos);
}

TEST_F(XML, ACopyDecryptsWithTheProjectOfItsRootOrWithBlowfish) {
  Ref<IZCProject> aes = TCoreIoC::Resolve<IZCProject>();
  aes->SetCryptoAlgorithm(TCryptoAlgorithm::AES256);
  auto member = Make<TExampleObject>();
  // This object is no project itself but has one as its root, which gives the case where the
  // algorithm must be found one step further away.
  member->SetRootObject(Supports<ISerializable>(aes));
  struct Case {
    const char* Name;
    Ref<ISerializable> Root;
  } cases[] = {{"no root", nullptr},
               {"a project root", Supports<ISerializable>(aes)},
               {"a root that belongs to a project", Ref<ISerializable>(member.get())},
               {"a root without a project", Ref<ISerializable>(Make<TExampleObject>().get())}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto source = Make<TExampleObject>();
    source->Password = u"secret";
    source->Name = u"copied";
    Ref<ISerializable> copy;
    CopyXMLObject(Ref<ISerializable>(source.get()), c.Root, copy);
    ASSERT_NE(Impl(copy), nullptr);
    // A wrong algorithm on the reading side would leave the password empty, as the test above
    // shows, so this line proves that the writing and reading halves of the copy agree for each
    // kind of root.
    EXPECT_EQ(Impl(copy)->Password, u"secret");
    EXPECT_EQ(Impl(copy)->Name, u"copied");
    EXPECT_EQ(copy->GetRootObject(), c.Root);
  }
}

TEST_F(XML, AnObjectWithoutASerializeNameIsNotWritten) {
  // A local class with no registration has no name to use for its element. The writer reports this
  // through its return value and error string and does not raise.
  class TNameless : public TSerializableObject {};
  auto writer = Make<TXMLWriter>();
  EXPECT_FALSE(writer->WriteRootObject(Ref<ISerializable>(Make<TNameless>().get())));
  // Searching backwards from position 0 can match only at the start, so this checks the prefix and
  // leaves the rest of the message open.
  EXPECT_EQ(writer->GetErrorString().rfind(u"No SerializeName for ", 0), 0u) << StringToUTF8(writer->GetErrorString());
}

TEST_F(XML, TheParentElementConstructorsReadAndWriteInsideAnotherDocument) {
  Ref<TXMLDocument> doc = NewXMLDocument();
  TXMLNode host = doc->AppendChild(doc->CreateElement(u"host"));
  // The reader refuses a parent element without children already in its constructor. The one that
  // has to succeed is therefore created only after the writer has put the object into host.
  EXPECT_EQ(MessageOf([&] { TXMLReader(doc, host); }), u"TXMLReader.Create - AParentElement has zero child nodes!");
  auto object = Make<TExampleObject>();
  object->Name = u"inside";
  auto writer = Make<TXMLWriter>(doc, host);
  writer->WriteObject(Ref<ISerializable>(object.get()));
  auto reader = Make<TXMLReader>(doc, host);
  Ref<ISerializable> read;
  reader->Deserialize(nullptr, read);
  ASSERT_NE(Impl(read), nullptr);
  EXPECT_EQ(Impl(read)->Name, u"inside");
}

}  // namespace
}  // namespace Kestrix::Testing
