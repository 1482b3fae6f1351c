/*
 * Tests the KXXML writer and reader against an example tree: exact output bytes, round trips in
 * two encodings, copying, tolerance for unknown or older input, and the errors of failed loads and
 * saves. Most tests build a tree or an XML string, pass it through the static helpers of the
 * fixture and inspect the resulting object. The fixture registers the example classes and sets the
 * file encoding before each test, since class lookup and output bytes depend on both. The golden
 * file is shared by the round-trip test and the UTF-16 test.
 */
#include "Core/Serialization/Kestrix.Core.Serialization.KXXML.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "Core/Variables/Kestrix.Core.Variables.TargetParamValues.h"
#include "ExampleObject.h"
#include "RTL/DateUtils.h"
#include "RTL/Encoding.h"
#include "TestSupport.h"

namespace Kestrix::Testing {

namespace {

const std::filesystem::path kGolden = std::filesystem::path(LUMACRON_FIXTURES) / "KXXML" / "ExampleObject.kxxml";

// Binary mode keeps line breaks as they are in the file, which a byte comparison needs. A file
// that can't be opened gives an empty string, and the golden test checks for that.
std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Pads the number to the twelve digits of the last group: Id(42) ends in 000000000042. The result
// has 38 characters, braces included.
String Id(int n) {
  String s = IntToStr(n);
  return u"{00000000-0000-0000-0000-" + String(12 - s.size(), u'0') + s + u"}";
}

// The file encoding is a setting outside the fixture. SetUp chooses UTF-8 to match the golden
// file, and TearDown puts UTF-16 back so that later tests do not inherit the change.
class KXXML : public ::testing::Test {
 protected:
  void SetUp() override {
    TSerializationRegistry::RegisterClass<TExampleObject>();
    TSerializationRegistry::RegisterClass<TExampleChild>();
    SetFileEncoding(u"UTF-8");
  }
  void TearDown() override { SetFileEncoding(u"UTF-16"); }
  TSerializationRegistry::TScopedRegistrations FRegistrations;

  // The example tree with every property kind set away from its default.
  static Ref<TExampleObject> MakeTree() {
    auto root = Make<TExampleObject>();
    root->SetObjectID(Id(1));
    root->Count = 42;
    root->TextColour = 0;  // equal to its default, written because it is forced
    // The magnitude is 2^53 + 1, which a double can't hold exactly, so a detour through floating
    // point would change the value.
    root->Big = -9007199254740993LL;
    root->Letter = u'Z';
    root->Mode = TExampleMode::emMove;
    root->Enabled = false;
    root->Compact = true;
    root->Wide = true;
    root->Long = false;
    root->Confirm = true;
    root->Ratio = 1234.5;
    root->Started = EncodeDateTime(2024, 5, 6, 12, 0, 0, 0);
    root->Name = u"Sample&Co";
    // Markup characters, quotes and a line break together test both the escaping and the exact
    // return of the text.
    root->Notes = u"two words <and> \"quotes\"\r\nsecond line";
    root->Password = u"secret";
    root->Script = TScriptProperty(u"Sub Main\r\n  Echo 1\r\nEnd Sub");
    root->LogToVariable = TVariableName(u"RESULT");
    root->Options = {TExampleOption::eoRecursive, TExampleOption::eoOverwrite};
    // The "]]>" in the last line would end a CDATA section early if it were written as it stands.
    root->GetFiles()->SetText(u"a.txt\r\nb c.txt\r\nend]]>x");
    root->Extra = Variant(u"variant text");
    root->SetDescription(u"Copies files");
    root->Hidden = u"not stored";
    root->Forced = u"forced";
    root->Legacy = u"still written";
    root->SetPause(500);
    root->Internal = 7;
    // These entries cover the integer type given to "count", a value with a space, and an empty
    // value that must not be lost.
    root->Custom = {{u"count", u"5"}, {u"label", u"a b"}, {u"empty", u""}};
    auto child = Make<TExampleChild>();
    child->SetObjectID(Id(2));
    child->Tag = u"first";
    auto leaf = Make<TExampleObject>();
    // The leaf sits two levels below the root, so the tests can see that nested objects are
    // handled at depth.
    leaf->SetObjectID(Id(3));
    leaf->Name = u"leaf";
    child->Children.push_back(leaf);
    root->Children.push_back(child);
    return root;
  }

  // Formatting is set after the tree is written and before it is saved. The bytes are copied out
  // of the stream because its memory ends with this function.
  static TBytes Write(const Ref<ISerializable>& obj, bool pretty = true) {
    auto writer = Make<TKXXMLWriter>(false);
    EXPECT_TRUE(writer->WriteRootObject(obj));
    writer->SetPrettyFormat(pretty);
    TMemoryStream stream;
    EXPECT_TRUE(writer->SaveToStream(&stream));
    const auto* p = static_cast<const Byte*>(stream.Memory());
    return TBytes(p, p + stream.Size());
  }

  // A root passed in becomes the root of the object read. The result is null when the object's
  // class is not registered, which is why callers check it before use.
  static Ref<ISerializable> ReadText(const String& xml, const Ref<ISerializable>& root = nullptr) {
    auto reader = Make<TKXXMLReader>();
    EXPECT_TRUE(reader->LoadFromXMLString(xml)) << StringToUTF8(reader->GetErrorString());
    Ref<ISerializable> obj;
    reader->ReadRootObject(nullptr, root, obj);
    return obj;
  }

  // Id(9) is fixed, so a test can check that the object took its id from the XML.
  static String Wrap(const String& objectBody, const String& cls = u"TExampleObject") {
    return u"<?xml version=\"1.0\"?><KXXML><Object Class=\"" + cls + u"\" XMLID=\"" + Id(9) + u"\">" + objectBody +
           u"</Object></KXXML>";
  }
};

// A serializable class whose class information was never registered.
class TUnreflectedObject : public TSerializableObject {};

// Goes from the interface to the implementing object and gives null for a null reference or
// another class.
TExampleObject* Impl(const Ref<ISerializable>& s) { return s ? dynamic_cast<TExampleObject*>(s->GetImplementation()) : nullptr; }

}  // namespace

TEST_F(KXXML, ExampleRoundTripsByteForByteAgainstTheGoldenFile) {
  const TBytes written = Write(MakeTree());
  const std::string text(written.begin(), written.end());
  // With this variable set, the golden file is rewritten from the present output first, and the
  // rest of the test runs against the new file.
  if (std::getenv("LUMACRON_UPDATE_GOLDEN")) {
    std::filesystem::create_directories(kGolden.parent_path());
    // The temporary stream closes at the end of this statement, so the file is complete before
    // ReadFile opens it.
    std::ofstream(kGolden, std::ios::binary) << text;
  }
  const std::string golden = ReadFile(kGolden);
  // Stops here when the file is missing or empty, with a message that names the path instead of a
  // long text difference.
  ASSERT_FALSE(golden.empty()) << "missing " << kGolden;
  EXPECT_EQ(text, golden);

  auto reader = Make<TKXXMLReader>();
  ASSERT_TRUE(reader->LoadFile(FromUTF8(kGolden.string()))) << StringToUTF8(reader->GetErrorString());
  Ref<ISerializable> obj;
  reader->ReadRootObject(nullptr, nullptr, obj);
  TExampleObject* e = Impl(obj);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->GetObjectID(), Id(1));
  EXPECT_EQ(e->OriginalClass(), u"TExampleObject");
  EXPECT_EQ(e->Count, 42);
  EXPECT_EQ(e->Big, -9007199254740993LL);
  EXPECT_EQ(e->Letter, u'Z');
  EXPECT_EQ(e->Mode, TExampleMode::emMove);
  EXPECT_FALSE(e->Enabled);
  EXPECT_TRUE(e->Compact);
  EXPECT_TRUE(e->Wide);
  EXPECT_TRUE(e->Confirm);
  EXPECT_EQ(e->Ratio, 1234.5);
  EXPECT_EQ(e->Started, EncodeDateTime(2024, 5, 6, 12, 0, 0, 0));
  EXPECT_EQ(e->Name, u"Sample&Co");
  EXPECT_EQ(e->Notes, u"two words <and> \"quotes\"\r\nsecond line");
  EXPECT_EQ(e->Password, u"secret");
  EXPECT_EQ(e->Script, u"Sub Main\r\n  Echo 1\r\nEnd Sub");
  EXPECT_EQ(e->LogToVariable, u"RESULT");
  EXPECT_EQ(e->Options, (TExampleOptions{TExampleOption::eoRecursive, TExampleOption::eoOverwrite}));
  // The list gains a line break after its last line, although the text set in MakeTree had none.
  EXPECT_EQ(e->GetFiles()->Text(), u"a.txt\r\nb c.txt\r\nend]]>x\r\n");
  EXPECT_EQ(VarToStr(e->Extra), u"variant text");
  EXPECT_EQ(e->GetDescription(), u"Copies files");
  // Hidden was set but is never stored, so it comes back empty. Internal comes back as 0 for
  // another reason: it is public and not published.
  EXPECT_EQ(e->Hidden, u"");
  EXPECT_EQ(e->Forced, u"forced");
  // The attribute on Legacy does not keep it out of the file.
  EXPECT_EQ(e->Legacy, u"still written");
  EXPECT_EQ(e->GetPause(), 500u);
  EXPECT_EQ(e->Internal, 0);
  // Loaded has to run once for the object, not once for each property or child.
  EXPECT_EQ(e->LoadedCalls, 1);
  EXPECT_EQ(e->Custom, (std::vector<std::pair<String, String>>{{u"count", u"5"}, {u"label", u"a b"}, {u"empty", u""}}));
  ASSERT_EQ(e->Children.size(), 1u);
  auto* child = dynamic_cast<TExampleChild*>(e->Children[0]->GetImplementation());
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->Tag, u"first");
  EXPECT_EQ(child->GetObjectID(), Id(2));
  // A nested object refers to the top of the tree and not to its direct parent; the leaf's parent
  // is this child.
  EXPECT_TRUE(child->GetRootObject() == obj);
  ASSERT_EQ(child->Children.size(), 1u);
  EXPECT_EQ(Impl(child->Children[0])->Name, u"leaf");
  // No state flag may be left on the object once reading is over.
  EXPECT_TRUE(obj->GetObjectStates().IsEmpty());

  // Written again, the read tree gives the golden bytes.
  const TBytes again = Write(obj);
  // Comparing the second output catches losses that the single checks above do not cover.
  EXPECT_EQ(std::string(again.begin(), again.end()), golden);
}

TEST_F(KXXML, UTF16IsTheDefaultFileEncoding) {
  SetFileEncoding(u"UTF-16");
  const TBytes bytes = Write(MakeTree());
  ASSERT_GE(bytes.size(), 2u);
  // FF FE is the little-endian byte order mark. It is skipped before decoding, since it is no part
  // of the text.
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xFE);
  const String text = TEncoding::Unicode()->GetString(bytes.data() + 2, bytes.size() - 2);
  String golden = FromUTF8(ReadFile(kGolden));
  // Apart from the encoding named in the XML declaration, both encodings must give the same text.
  golden = StringReplaceAll(golden, u"encoding=\"UTF-8\"", u"encoding=\"UTF-16\"");
  EXPECT_EQ(text, golden);

  Testing::TempDir dir;
  auto writer = Make<TKXXMLWriter>(false);
  // The second half goes through a real file, to show that LoadFile recognises the UTF-16 that
  // SaveFile wrote.
  ASSERT_TRUE(writer->WriteRootObject(MakeTree()));
  writer->SetPrettyFormat(true);
  const String file = dir.Text() + u"/x.kxxml";
  ASSERT_TRUE(writer->SaveFile(file));
  EXPECT_EQ(writer->GetFileName(), file);
  auto reader = Make<TKXXMLReader>();
  ASSERT_TRUE(reader->LoadFile(file));
  Ref<ISerializable> obj;
  reader->ReadRootObject(nullptr, nullptr, obj);
  ASSERT_NE(Impl(obj), nullptr);
  EXPECT_EQ(Impl(obj)->Notes, u"two words <and> \"quotes\"\r\nsecond line");
}

TEST_F(KXXML, CopyKeepsIdsAndClassesInAnIndependentTree) {
  auto source = MakeTree();
  auto root = Make<TExampleObject>();
  Ref<ISerializable> copy;
  // The root given here is a separate object. The copy and its child must refer to it and not to
  // the source, while ids and classes stay the same.
  CopyKXXMLObject(source, root, copy);
  TExampleObject* c = Impl(copy);
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c, source.get());
  EXPECT_EQ(c->GetObjectID(), source->GetObjectID());
  EXPECT_TRUE(copy->GetRootObject() == root);
  ASSERT_EQ(c->Children.size(), 1u);
  // Different pointers show that the child was copied and is not shared between the trees.
  EXPECT_NE(c->Children[0].get(), source->Children[0].get());
  EXPECT_NE(dynamic_cast<TExampleChild*>(c->Children[0]->GetImplementation()), nullptr);
  EXPECT_EQ(c->Children[0]->GetObjectID(), Id(2));
  EXPECT_TRUE(c->Children[0]->GetRootObject() == root);
  EXPECT_EQ(Impl(c->Children[0])->Children[0]->GetObjectID(), Id(3));
  // Not formatted, the copy's text matches the source's.
  EXPECT_EQ(Write(copy, false), Write(source, false));
  // Changing the copy must leave the source alone.
  c->Name = u"changed";
  EXPECT_EQ(source->Name, u"Sample&Co");
}

TEST_F(KXXML, WriterRules) {
  auto obj = Make<TExampleObject>();
  // An empty id makes the writer create one. It is stored in the object too, so the file and the
  // object agree.
  obj->SetObjectID(u"");
  obj->Name = u"a b";
  obj->Count = 3;  // the default: not written
  auto writer = Make<TKXXMLWriter>(false);
  ASSERT_TRUE(writer->WriteRootObject(obj));
  const String xml = writer->SaveAsXMLString();
  // An object without id gets a fresh one and keeps it.
  EXPECT_EQ(obj->GetObjectID().size(), 38u);
  EXPECT_NE(xml.find(u"XMLID=\"" + obj->GetObjectID() + u"\""), String::npos);
  EXPECT_NE(xml.find(u"<Property MultiValue=\"1\" name=\"Name\" type=\"string\"><![CDATA[a b]]></Property>"), String::npos);
  EXPECT_EQ(xml.find(u"name=\"Count\""), String::npos);
  // TextColour is written at its default because it is forced. Ratio and Options declare no
  // default, so they are written even when zero or empty.
  EXPECT_NE(xml.find(u"<Property name=\"TextColour\" type=\"Cardinal\">0</Property>"), String::npos);
  EXPECT_NE(xml.find(u"<Property name=\"Ratio\" type=\"Double\">0</Property>"), String::npos);
  EXPECT_NE(xml.find(u"<Property name=\"Options\" type=\"TExampleOptions\">[]</Property>"), String::npos);
  EXPECT_EQ(xml.find(u"name=\"Description\""), String::npos);  // stored rule says no
  EXPECT_EQ(xml.find(u"name=\"Helper\""), String::npos);       // an object that is no string list
  EXPECT_EQ(xml.find(u"name=\"ItemCount\""), String::npos);    // read-only
  EXPECT_EQ(xml.find(u"name=\"Internal\""), String::npos);     // public only
  EXPECT_EQ(xml.find(u"name=\"Files\""), String::npos);        // empty list
  EXPECT_TRUE(obj->GetObjectStates().IsEmpty());
  // The form without a type is not supported and raises, whereas a null root below is reported by
  // a false result.
  EXPECT_THROW(writer->WriteProperty(u"x", u"y"), ENotSupportedException);
  EXPECT_FALSE(writer->WriteRootObject(nullptr));
  auto empty = Make<TKXXMLWriter>(false);
  TMemoryStream stream;
  // Nothing was written to this writer, so there is no document to save, to a stream or to a file.
  EXPECT_FALSE(empty->SaveToStream(&stream));
  EXPECT_FALSE(empty->SaveFile(u"/nonexistent/x"));
}

// The type attribute names the type a value was written with. These rows pair it with properties
// of another type: string, integer and Boolean types read across their variants, while an Integer
// does not go into an enumeration.
TEST_F(KXXML, ReaderTypeCompatibilityAndConversions) {
  const String body =
      u"<Property name=\"Name\" type=\"UnicodeString\">n1</Property>"
      u"<Property name=\"Mode\" type=\"Integer\">2</Property>"
      u"<Property name=\"Count\" type=\"Cardinal\">9</Property>"
      u"<Property name=\"Enabled\" type=\"WordBool\">false</Property>"
      u"<Property name=\"Wide\" type=\"Boolean\">true</Property>"
      u"<Property name=\"Notes\" type=\"TStrings\"><![CDATA[x]]></Property>";
  Ref<ISerializable> obj = ReadText(Wrap(body));
  TExampleObject* e = Impl(obj);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Name, u"n1");
  EXPECT_EQ(e->Mode, TExampleMode::emCopy);  // Integer into an enumeration: skipped
  EXPECT_EQ(e->Count, 9);
  EXPECT_FALSE(e->Enabled);
  EXPECT_TRUE(e->Wide);
  EXPECT_EQ(e->Notes, u"x");
  EXPECT_EQ(e->GetObjectID(), Id(9));

  // The two registrations work in sequence: the conversion turns "2" into "emOld", and the value
  // alias turns "emOld" into emMove.
  TSerializationRegistry::RegisterTypeConversion(u"Integer", u"TExampleMode", [](const String& v) {
    return v == u"2" ? String(u"emOld") : String(u"emNone");
  });
  TSerializationRegistry::RegisterEnumValueAlias(TypeInfo<TExampleMode>(), u"emOld", u"emMove");
  // The same XML is read again, so the changed result comes from the registrations alone.
  obj = ReadText(Wrap(body));
  EXPECT_EQ(Impl(obj)->Mode, TExampleMode::emMove);
}

// Comments, processing instructions, unknown elements, unknown properties and unregistered nested
// classes are passed over, and what follows them is still read. The valid last child proves that
// reading went on to the end.
TEST_F(KXXML, ReaderIsLenientBelowTheObjectLevel) {
  const String body =
      u"<!-- a note -->"
      u"<Property name=\"OldName\" type=\"string\">renamed</Property>"
      u"<?pi data?>"
      u"<property name=\"Count\" type=\"Integer\">5</property>"
      u"<Property name=\"NoSuchProperty\" type=\"string\">x</Property>"
      u"<Property MultiValue=\"1\" name=\"Notes\" type=\"string\">not cdata</Property>"
      u"<Property name=\"PauseInterval\" type=\"Cardinal\">99999999</Property>"
      u"<Property name=\"ItemCount\" type=\"Integer\">12</Property>"
      u"<Other/>"
      u"<Object Class=\"TNotRegistered\" XMLID=\"x\"><Property name=\"Name\" type=\"string\">y</Property></Object>"
      u"<!-- another -->"
      u"<Object Class=\"TOldExample\" XMLID=\"" +
      Id(5) + u"\"/>";
  // The line breaks and spaces round the body add text nodes, which must not disturb the reading
  // either.
  Ref<ISerializable> obj = ReadText(Wrap(u"\r\n  " + body + u"\r\n"));
  TExampleObject* e = Impl(obj);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Name, u"renamed");
  // The element "property" is passed over, so Count keeps the 3 it was created with and does not
  // become 5.
  EXPECT_EQ(e->Count, 3);  // element names are compared exactly
  // MultiValue="1" announces CDATA, and this element holds plain text, so Notes stays empty.
  EXPECT_EQ(e->Notes, u"");
  // The XML asks for 99999999, and SetPause limits it to 18000000.
  EXPECT_EQ(e->GetPause(), 18000000u);  // the setter ran
  ASSERT_EQ(e->Children.size(), 1u);     // the unregistered class was skipped; the old class name reads
  EXPECT_EQ(e->Children[0]->GetObjectID(), Id(5));
  // The object remembers the class name found in the XML, even though an alias led to the present
  // class.
  EXPECT_EQ(Impl(e->Children[0])->OriginalClass(), u"TOldExample");

  // A host may ask for an error on unknown classes.
  {
    // The hook lives only inside this block. After it, an unregistered class gives null again, as
    // the last line of the test expects.
    Testing::TScopedHook<TClassNotFoundProc> asks(ClassNotFoundProc, [](const String&, bool& raise) { raise = true; });
    try {
      ReadText(Wrap(body));
      FAIL() << "expected ESerializableClassNotFound";
    } catch (const ESerializableClassNotFound& ex) {
      EXPECT_EQ(ex.Message(), u"class : TNotRegistered not registered");
      EXPECT_EQ(ex.ClassType(), u"TNotRegistered");
    }
  }
  EXPECT_EQ(ReadText(Wrap(u"", u"TNotRegistered")), nullptr);
}

// Entities declared in the document type are replaced wherever a value can stand: as a whole
// string, inside text, in a number and in a custom property. The last also mixes one with the
// predefined &amp;, giving "bee&".
TEST_F(KXXML, EntitiesReadAsTheirValues) {
  const String xml =
      u"<?xml version=\"1.0\"?><!DOCTYPE KXXML [<!ENTITY b \"bee\"><!ENTITY n \"42\">]><KXXML>"
      u"<Object Class=\"TExampleObject\" XMLID=\"" +
      Id(9) +
      u"\"><Property name=\"Name\" type=\"string\">&b;</Property>"
      u"<Property name=\"Notes\" type=\"string\" MultiValue=\"0\">x&b;y</Property>"
      u"<Property name=\"Count\" type=\"Integer\">&n;</Property>"
      u"<CustomProperty name=\"label\" type=\"ptString\">&b;&amp;</CustomProperty>"
      u"</Object></KXXML>";
  Ref<ISerializable> obj = ReadText(xml);
  TExampleObject* e = Impl(obj);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(u"bee", e->Name);
  EXPECT_EQ(u"xbeey", e->Notes);
  EXPECT_EQ(42, e->Count);
  EXPECT_EQ((std::vector<std::pair<String, String>>{{u"label", u"bee&"}}), e->Custom);
}

// One reader can hand out several objects from the same document: each call to ReadObject moves on
// to the next Object element.
TEST_F(KXXML, ExistingObjectsAndFurtherObjects) {
  const String xml = u"<KXXML><!-- c --><Object Class=\"TExampleObject\" XMLID=\"" + Id(1) +
                     u"\"><Property name=\"Count\" type=\"Integer\">8</Property></Object>"
                     u"<Object Class=\"TExampleChild\" XMLID=\"" +
                     Id(2) + u"\"><Property name=\"Tag\" type=\"string\">t</Property></Object></KXXML>";
  auto reader = Make<TKXXMLReader>();
  ASSERT_TRUE(reader->LoadFromXMLString(xml));
  auto existing = Make<TExampleObject>();
  Ref<ISerializable> obj;
  // Values go into the object passed in, and its id is replaced by the one in the XML.
  reader->ReadObject(existing, nullptr, obj);  // the first call reads the root
  EXPECT_TRUE(obj == existing);
  EXPECT_EQ(existing->Count, 8);
  EXPECT_EQ(existing->GetObjectID(), Id(1));
  reader->ReadObject(nullptr, existing, obj);
  auto* child = dynamic_cast<TExampleChild*>(obj->GetImplementation());
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->Tag, u"t");
  EXPECT_TRUE(child->GetRootObject() == existing);
  // The variable still held the child, so null here means that the reader clears it when no
  // element is left.
  reader->ReadObject(nullptr, nullptr, obj);
  EXPECT_EQ(obj, nullptr);

  // An existing object of another class is not read.
  auto other = Make<TKXXMLReader>();
  // The first reader has used up its objects, so this case needs a new one over the same XML.
  ASSERT_TRUE(other->LoadFromXMLString(xml));
  auto child2 = Make<TExampleChild>();
  // The XML begins with a TExampleObject and the object given is a TExampleChild. Being derived
  // from the right class is not enough.
  other->ReadRootObject(child2, nullptr, obj);
  EXPECT_EQ(obj, nullptr);
}

TEST_F(KXXML, LoadFailuresAndTheSecondConstructor) {
  auto reader = Make<TKXXMLReader>();
  EXPECT_FALSE(reader->LoadFromXMLString(u"<KXXML>\n<Object></KXXML>"));
  const String err = reader->GetErrorString();
  EXPECT_NE(err.find(u"\r\nLine : 2\r\nChar : "), String::npos) << StringToUTF8(err);
  EXPECT_FALSE(reader->LoadFile(u"/nonexistent/file.kxxml"));

  Ref<TXMLDocument> doc = NewXMLDocument();
  ASSERT_TRUE(doc->LoadXML(u"<outer><inner/></outer>"));
  try {
    // The element inner has no children, and the constructor refuses such a parent by raising.
    auto r = Make<TKXXMLReader>(doc, doc->DocumentElement().FirstChild());
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"TKXXMLReader.Create - AParentElement has zero child nodes!");
  }

  // A writer into a given element, read back through the reader over that element.
  TXMLNode holder = doc->DocumentElement().FirstChild();
  // The writer fills the element that the reader has just refused. With a child in it, the same
  // constructor now accepts it.
  auto writer = Make<TKXXMLWriter>(doc, holder);
  auto obj = Make<TExampleObject>();
  obj->Name = u"inside";
  writer->WriteObject(obj);
  auto inner = Make<TKXXMLReader>(doc, holder);
  Ref<ISerializable> back;
  inner->ReadRootObject(nullptr, nullptr, back);
  ASSERT_NE(Impl(back), nullptr);
  EXPECT_EQ(Impl(back)->Name, u"inside");
}

// The error is reported in two ways: WriteRootObject returns false and keeps the text, while
// WriteObject into a given element raises.
TEST_F(KXXML, AnObjectWithoutClassInformationIsAnErrorNamingItsClass) {
  auto root = Make<TExampleObject>();
  root->Children.push_back(Make<TUnreflectedObject>());
  // The loop covers the unregistered class as the root and as a child of a registered one; the
  // message names the same class in both cases.
  for (const Ref<ISerializable>& obj : {Ref<ISerializable>(Make<TUnreflectedObject>()), Ref<ISerializable>(root)}) {
    auto writer = Make<TKXXMLWriter>(false);
    EXPECT_FALSE(writer->WriteRootObject(obj));
    EXPECT_EQ(writer->GetErrorString(), u"class : TUnreflectedObject not registered");
    // The state flags must be cleared after a failed write as well, or the object would still
    // count as being written.
    EXPECT_TRUE(obj->GetObjectStates().IsEmpty());
  }
  Ref<TXMLDocument> doc = NewXMLDocument();
  ASSERT_TRUE(doc->LoadXML(u"<holder/>"));
  auto into = Make<TKXXMLWriter>(doc, doc->DocumentElement());
  EXPECT_THROW(into->WriteObject(Make<TUnreflectedObject>()), ESerializableClassNotFound);
  // A refused object leaves nothing behind in the holder, not even an empty element.
  EXPECT_FALSE(doc->DocumentElement().HasChildNodes());
}

// Each failing call gives false and a text that tells the cause, so the order of the calls matters
// here.
TEST_F(KXXML, MissingStreamsFailWithAnErrorText) {
  auto reader = Make<TKXXMLReader>();
  EXPECT_FALSE(reader->LoadFromStream(nullptr));
  EXPECT_EQ(reader->GetErrorString(), u"No stream to read from");

  auto writer = Make<TKXXMLWriter>(false);
  // Both the document and the stream are missing, and the missing document is reported first. The
  // null stream is named only once a root has been written.
  EXPECT_FALSE(writer->SaveToStream(nullptr));
  EXPECT_EQ(writer->GetErrorString(), u"No document to save");
  ASSERT_TRUE(writer->WriteRootObject(Make<TExampleObject>()));
  EXPECT_FALSE(writer->SaveToStream(nullptr));
  EXPECT_EQ(writer->GetErrorString(), u"No stream to write to");
  EXPECT_FALSE(writer->SaveFile(u"/nonexistent/x.kxxml"));
  EXPECT_NE(writer->GetErrorString().find(u"/nonexistent/x.kxxml"), String::npos) << StringToUTF8(writer->GetErrorString());
  TMemoryStream stream;
  // The failed saves did not harm the document, and a successful save clears the earlier error
  // text.
  EXPECT_TRUE(writer->SaveToStream(&stream));
  EXPECT_EQ(writer->GetErrorString(), u"");
}

// Lists written under two older sets of names, serialize names and class names, must still read as
// the present interfaces, with the items in file order.
TEST_F(KXXML, ParameterValuesReadUnderTheirOldNames) {
  const String item = u"<Object Class=\"%s\" XMLID=\"%s\"><Property MultiValue=\"0\" name=\"VariableName\" "
                      u"type=\"string\">%s</Property></Object>";
  const std::pair<const char16_t*, const char16_t*> names[] = {{u"target.argvalues", u"target.argvalue"},
                                                               {u"TTargetParamValueList", u"TTargetParamValue"}};
  for (const auto& [listClass, itemClass] : names) {
    // Adds the list name to any failure message, since both rounds run the same checks.
    SCOPED_TRACE(StringToUTF8(listClass));
    const String xml = u"<?xml version=\"1.0\"?><KXXML><Object Class=\"" + String(listClass) + u"\" XMLID=\"" +
                       Id(1) + u"\">" + Format(item, {itemClass, Id(2), u"First"}) +
                       Format(item, {itemClass, Id(3), u"Second"}) + u"</Object></KXXML>";
    Ref<ISerializable> obj = ReadText(xml);
    Ref<ITargetParamValueList> list = Supports<ITargetParamValueList>(obj);
    // Fatal, because the checks below call through this reference.
    ASSERT_TRUE(list);
    ASSERT_EQ(list->GetCount(), 2);
    EXPECT_EQ(list->GetParameterValueItem(0)->GetVariableName(), u"First");
    EXPECT_EQ(list->GetParameterValueItem(1)->GetVariableName(), u"Second");
  }
}

}  // namespace Kestrix::Testing
