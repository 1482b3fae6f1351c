/*
 * Checks the XML helpers from the outside: text goes in through strings, bytes, files, pipes or
 * streams, and the tree, the written XML or the parse error that comes out is compared with exact
 * expected values. The first tests cover escaping and unescaping of plain text, the next ones the
 * document class with its loading, look-ups, entity rules and formatting, and the last ones
 * stylesheet transforms and the XML of unit test results. Files live in a temporary folder made
 * per test, so the tests share no state. Where one document object is loaded several times, each
 * load replaces the tree and the parse error that later lines look at.
 */
#include "Core/Utils/Kestrix.Core.Utils.XML.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "RTL/Classes.h"
#include "RTL/Encoding.h"
#include "RTL/DateUtils.h"
#include "TestSupport.h"

namespace Kestrix {

namespace {

// Reads in binary mode so that marks and line ends reach the comparison unchanged. A file that
// cannot be opened gives an empty string, not an error.
std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces whatever the file held. The destructor of the stream flushes and closes it, so the
// content is complete when the function returns. With a pipe as the path, the open waits until
// some reader has opened the other end.
void WriteAll(const std::filesystem::path& p, const std::string& s) {
  std::ofstream out(p, std::ios::binary);
  out << s;
}

}  // namespace

// Each row is one input with the two switches of EscapeForXML. An ampersand is escaped even when
// it already begins an entity, so "&amp;" grows by another "amp;". Characters that XML 1.0 does
// not allow, such as form feed, U+0001 or U+FFFE, become one space each, while tab, CR and LF
// stay.
TEST(XMLText, EscapeCases) {
  struct Case {
    const char16_t* in;
    // With quotes set, both kinds of quote are escaped; without it they are left as they are. With
    // cdata set, markup characters pass through untouched, and "]]>" loses one bracket so that it
    // cannot end the section early.
    bool quotes, cdata;
    const char16_t* out;
  };
  const Case cases[] = {
      {u"a&amp;b<c", true, false, u"a&amp;amp;b&lt;c"},
      {u"a&amp;b&lt;c", true, false, u"a&amp;amp;b&amp;lt;c"},
      {u"a]]>b", false, true, u"a]>b"},
      {u"a\fb", false, true, u"a b"},
      {u"a\fb", true, false, u"a b"},
      {u"it's \"x\" > y", true, false, u"it&#39;s &quot;x&quot; &gt; y"},
      {u"it's \"x\"", false, false, u"it's \"x\""},
      {u"tab\tcr\rlf\n\x01\xFFFE\xFFFF", false, false, u"tab\tcr\rlf\n   "},
      {u"<&>", false, true, u"<&>"},
      // The stand-in text for an escaped ampersand, met in the input, is taken for one.
      {u"[[-xy-amp--]]", false, false, u"&amp;amp;"},
      {u"[[[-xy-amp--]]]", false, false, u"[&amp;amp;]"},
      {u"&amp;amp;", false, false, u"&amp;amp;amp;"},
      {u"x\x01&'", false, false, u"x &amp;'"},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeForXML(c.in, c.quotes, c.cdata), String(c.out)) << StringToUTF8(c.in);
}

// Unescaping also turns a bare LF into CRLF but leaves an existing CRLF alone, so "a\nb\r\nc\n"
// ends up with three CRLF pairs and no doubled CR.
TEST(XMLText, UnEscapeCases) {
  EXPECT_EQ(UnEscapeForXML(u"x&amp;amp;y"), u"x&amp;y");
  EXPECT_EQ(UnEscapeForXML(u"&quot;&#39;&gt;&lt;&amp;"), u"\"'><&");
  EXPECT_EQ(UnEscapeForXML(u"a\nb\r\nc\n"), u"a\r\nb\r\nc\r\n");
  // The round trip gives back the input because the text has no bare LF and no forbidden
  // character; either of them would come back changed.
  EXPECT_EQ(UnEscapeForXML(EscapeForXML(u"a&b & &amp; <x>", true, false)), u"a&b & &amp; <x>");
}

// One call removes one level of escaping: "&amp;lt;" becomes "&lt;" and must not go on to "<". A
// CR without an LF after it is kept, and only an LF that has no CR before it gains one.
TEST(XMLText, UnEscapeOverlapsAndLineBreaks) {
  struct Case {
    const char16_t* in;
    const char16_t* out;
  };
  const Case cases[] = {
      {u"&amp;amp;amp;", u"&amp;amp;"},
      {u"&amp;&amp;amp;", u"&&amp;"},
      {u"&amp;lt;", u"&lt;"},
      {u"&&quot;&", u"&\"&"},
      {u"[[-xy-amp--]]", u"&amp;"},
      {u"[[[-xy-amp--]]", u"[&amp;"},
      {u"\r\r\n\r", u"\r\r\n\r"},
      {u"\n\n", u"\r\n\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(UnEscapeForXML(c.in), String(c.out)) << StringToUTF8(c.in);
}

// Mixes characters that need escaping with ones outside ASCII, including one that takes two UTF-16
// units, to show that the pieces between escapes are copied whole and in the right place.
TEST(XMLDocument, WritesEscapesBetweenNonAsciiText) {
  Ref<TXMLDocument> doc = NewXMLDocument();
  doc->AppendChild(doc->CreateProcessingInstruction(u"xml", u"version=\"1.0\" encoding=\"UTF-16\""));
  TXMLNode root = doc->AppendChild(doc->CreateElement(u"r"));
  // Tab, LF and CR in an attribute have to be written as character references, since an XML parser
  // turns the literal characters into spaces. In the text node further down, the LF and the quote
  // are written as they are.
  root.SetAttribute(u"a", u"\u00E9\n\"<&\t\r\U0001F600");
  root.AppendChild(doc->CreateTextNode(u"\u00FC>&\"\n"));
  // A CDATA section cannot contain "]]>", so the writer closes the section after "]]" and opens a
  // new one that starts with ">". With two such places in the text, three sections come out.
  root.AppendChild(doc->CreateCDATASection(u"x]]>y]]>"));
  root.AppendChild(doc->CreateComment(u"c \u00E9"));
  // XML() leaves the encoding out of the declaration, because the result is a string and no longer
  // bytes in some encoding. CRLF follows each top-level node, here the declaration and the root.
  EXPECT_EQ(doc->XML(), u"<?xml version=\"1.0\"?>\r\n<r a=\"\u00E9&#10;&quot;&lt;&amp;&#9;&#13;\U0001F600\">"
                        u"\u00FC&gt;&amp;\"\n<![CDATA[x]]]]><![CDATA[>y]]]]><![CDATA[>]]><!--c \u00E9--></r>\r\n");
}

// Builds a tree by hand, then checks it as a string, as bytes and through the node calls. The
// element handles e and c stay in use after they are appended.
TEST(XMLDocument, BuildsAndWritesTheTree) {
  Ref<TXMLDocument> doc = NewXMLDocument();
  doc->AppendChild(doc->CreateProcessingInstruction(u"xml", u"version=\"1.0\" encoding=\"UTF-16\""));
  TXMLNode root = doc->AppendChild(doc->CreateElement(u"KXXML"));
  TXMLNode e = root.AppendChild(doc->CreateElement(u"Property"));
  e.SetAttribute(u"MultiValue", u"0");
  e.SetAttribute(u"name", u"A\"b<");
  e.AppendChild(doc->CreateTextNode(u"x & y"));
  TXMLNode c = root.AppendChild(doc->CreateElement(u"Property"));
  c.AppendChild(doc->CreateCDATASection(u"two words"));
  root.AppendChild(doc->CreateElement(u"Empty"));
  EXPECT_EQ(doc->XML(),
            u"<?xml version=\"1.0\"?>\r\n<KXXML><Property MultiValue=\"0\" name=\"A&quot;b&lt;\">x &amp; y</Property>"
            u"<Property><![CDATA[two words]]></Property><Empty/></KXXML>\r\n");
  // Unlike XML(), the saved bytes keep the declared encoding and begin with the UTF-16
  // little-endian mark, FF FE.
  const TBytes bytes = doc->SaveToBytes();
  ASSERT_GE(bytes.size(), 4u);
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xFE);
  // Skips the two bytes of the mark. The declaration takes 39 characters and its CRLF two more,
  // which makes the 41 compared here.
  EXPECT_EQ(TEncoding::Unicode()->GetString(bytes.data() + 2, bytes.size() - 2).substr(0, 41),
            u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n");
  EXPECT_EQ(doc->DocumentElement().NodeName(), u"KXXML");
  // The attribute reads back as it was set; escaping happens in the written text and not in the
  // tree.
  EXPECT_EQ(e.GetAttribute(u"name"), u"A\"b<");
  EXPECT_TRUE(XMLHasAttribute(e, u"MultiValue"));
  EXPECT_FALSE(XMLHasAttribute(e, u"type"));
  // A removed node stays usable and can go back.
  root.RemoveChild(e);
  EXPECT_EQ(root.ChildNodes().size(), 2u);
  // The new node comes first and the node it goes in front of second. The next line compares two
  // separate handles, which have to be equal when they stand for the same node.
  root.InsertBefore(e, root.FirstChild());
  EXPECT_TRUE(root.FirstChild() == e);
}

// By default, text that is only blanks between elements is dropped, so <a> has three children:
// <b>, the comment and <c>. Blanks inside a CDATA section are content and stay, as " d " shows.
TEST(XMLDocument, LoadsWithoutBlanksAndKeepsTheDeclaration) {
  Ref<TXMLDocument> doc = NewXMLDocument();
  ASSERT_TRUE(doc->LoadXML(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<a>\r\n  <b x='1'>t</b>\r\n  <!-- c -->"
                           u"<c><![CDATA[ d ]]></c>\r\n</a>"));
  auto top = doc->ChildNodes();
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(top[0].NodeType(), TXMLNodeType::ntProcessingInstruction);
  EXPECT_EQ(top[0].NodeName(), u"xml");
  // The value of the declaration node is the raw text after its name, quotes included, and not a
  // list of attributes.
  EXPECT_EQ(top[0].NodeValue(), u"version=\"1.0\" encoding=\"UTF-16\"");
  TXMLNode a = doc->DocumentElement();
  auto kids = a.ChildNodes();
  ASSERT_EQ(kids.size(), 3u);
  EXPECT_EQ(kids[1].NodeType(), TXMLNodeType::ntComment);
  EXPECT_EQ(kids[2].FirstChild().NodeType(), TXMLNodeType::ntCData);
  EXPECT_EQ(kids[2].FirstChild().NodeValue(), u" d ");
  // An element has no value of its own, even when it holds text, as <b> does here; the text
  // belongs to its child node.
  EXPECT_FALSE(kids[0].HasValue());
  EXPECT_EQ(doc->SelectSingleNode(u"/a/b/@x").NodeValue(), u"1");
  EXPECT_EQ(doc->SelectNodes(u"//c").size(), 1u);

  // Has to be set before the load it is meant for. The same kind of blanks now count as nodes:
  // blank, <b/>, blank, so three children.
  doc->SetPreserveWhiteSpace(true);
  ASSERT_TRUE(doc->LoadXML(u"<a> <b/> </a>"));
  EXPECT_EQ(doc->DocumentElement().ChildNodes().size(), 3u);
}

// The lookups by tag find what the XPath of the same names finds, in the same order: prefixed names whole,
// names compared exactly, text, comments and attributes never taken for elements.
TEST(XMLDocument, ElementsByTagAreTheXPathsOfTheirNames) {
  Ref<TXMLDocument> doc = NewXMLDocument();
  ASSERT_TRUE(doc->LoadXML(u"<r xmlns:p='urn:p'><a n='1'><a n='2'><b/><a n='3'/></a></a>text<!--a-->"
                           u"<p:a n='4'/><A n='5'/><ab n='6'/><b><a n='7'/></b><a n='8' a='x'/></r>"));
  const TXMLNode root = doc->DocumentElement();
  // Joins the "n" attributes, so one short string shows which elements were found and in what
  // order: "18" means the element with n=1 and then the one with n=8.
  auto names = [](const std::vector<TXMLNode>& nodes) {
    String out;
    for (const TXMLNode& n : nodes) out += n.GetAttribute(u"n");
    return out;
  };
  EXPECT_EQ(names(root.ChildElements(u"a")), u"18");
  EXPECT_EQ(names(root.ChildElements(u"a")), names(root.SelectNodes(u"a")));
  EXPECT_EQ(names(root.ChildElements(u"p:a")), u"4");
  EXPECT_EQ(names(root.ChildElements(u"A")), u"5");
  EXPECT_TRUE(root.ChildElements(u"x").empty());
  EXPECT_EQ(root.ChildElement(u"a").GetAttribute(u"n"), u"1");
  EXPECT_EQ(root.ChildElement(u"b").ChildElement(u"a").GetAttribute(u"n"), u"7");
  // "p" is only the prefix of an element here and matches nothing. A failed look-up gives an empty
  // node that tests as false, and the next line shows that asking an empty node is allowed as
  // well.
  EXPECT_FALSE(root.ChildElement(u"p"));
  EXPECT_FALSE(TXMLNode().ChildElement(u"a"));
  // Descendants goes through all levels in document order, so the nested 2 and 3 come between 1
  // and 7. "A" and "ab" are different names and are left out.
  EXPECT_EQ(names(doc->AsNode().Descendants(u"a")), u"12378");
  EXPECT_EQ(names(doc->AsNode().Descendants(u"a")), names(doc->SelectNodes(u"//a")));
  // The element the search starts from is not part of its own result: from n=1 only 2 and 3 are
  // found.
  EXPECT_EQ(names(root.ChildElement(u"a").Descendants(u"a")), u"23");
  EXPECT_EQ(root.Descendants(u"b").size(), 2u);
  EXPECT_TRUE(root.ChildElement(u"ab").Descendants(u"a").empty());
}

// Text already in UTF-8: the declaration is kept as a node (also after a mark), the encoding it names is not
// used, and a processing instruction that merely starts like one is no declaration.
TEST(XMLDocument, TextInUTF8KeepsItsDeclarationAndIgnoresItsEncoding) {
  // The rows differ in how the text starts: a declaration naming another encoding, one after a
  // byte order mark, none at all, and a stylesheet instruction. The last has two top-level nodes
  // too, but the name of the first is not "xml".
  struct Case {
    String text;
    size_t topNodes;
    String declaration;  // "" when the first node is none
  } cases[] = {
      {u"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<a n='\u00e9'>\u20ac</a>", 2,
       u"version=\"1.0\" encoding=\"ISO-8859-1\""},
      {u"\ufeff<?xml version=\"1.0\"?><a>\u20ac</a>", 2, u"version=\"1.0\""},
      {u"<a>\u20ac<?pi data?></a>", 1, u""},
      {u"<?xml-stylesheet href='s.xsl'?><a>\u20ac</a>", 2, u""},
  };
  for (const Case& c : cases) {
    Ref<TXMLDocument> doc = NewXMLDocument();
    ASSERT_TRUE(doc->LoadXMLFromUTF8(ToUTF8(c.text))) << ToUTF8(c.text);
    const std::vector<TXMLNode> top = doc->ChildNodes();
    ASSERT_EQ(c.topNodes, top.size()) << ToUTF8(c.text);
    const bool declared = top[0].NodeName() == u"xml";
    EXPECT_EQ(!c.declaration.empty(), declared) << ToUTF8(c.text);
    if (declared) {
      EXPECT_EQ(c.declaration, top[0].NodeValue());
    }
    // The euro sign takes three bytes in UTF-8. If the ISO-8859-1 of the first row were obeyed,
    // those bytes would be read as three characters and the first would not be the euro sign.
    EXPECT_EQ(u"\u20ac", doc->DocumentElement().Text().substr(0, 1)) << ToUTF8(c.text);
  }
  Ref<TXMLDocument> doc = NewXMLDocument();
  EXPECT_FALSE(doc->LoadXMLFromUTF8("<a>\n<b></a>"));
  // The mismatch shows at </a>, which is on the second line; lines are counted from 1.
  EXPECT_EQ(2, doc->ParseError().Line);

  // One look-up gives the value, or says there is none (an empty value is one).
  ASSERT_TRUE(doc->LoadXML(u"<a x='' y='1'/>"));
  // Starts with other text so that the next check proves the empty attribute value was really
  // written to the variable.
  String value = u"left";
  EXPECT_TRUE(doc->DocumentElement().TryGetAttribute(u"x", value));
  EXPECT_EQ(u"", value);
  EXPECT_TRUE(doc->DocumentElement().TryGetAttribute(u"y", value));
  EXPECT_EQ(u"1", value);
  EXPECT_FALSE(doc->DocumentElement().TryGetAttribute(u"z", value));
  // A failed look-up also clears the variable: it held "1" from the line before. Callers cannot
  // keep a default in it across the call.
  EXPECT_EQ(u"", value);
  EXPECT_FALSE(TXMLNode().TryGetAttribute(u"y", value));

  // Names are whole and exact, in any script; a default the document's DTD declares is an attribute too.
  ASSERT_TRUE(doc->LoadXML(u"<!DOCTYPE a [<!ATTLIST a d CDATA 'dv'>]><a yz='1' \u00e9t\u00e9='2' Y='3'/>"));
  const TXMLNode a = doc->DocumentElement();
  EXPECT_TRUE(a.TryGetAttribute(u"\u00e9t\u00e9", value));
  EXPECT_EQ(u"2", value);
  // Each of these is close to a real name: "y" differs from "Y" in case and is the start of "yz",
  // "yzz" is longer by one letter, and the last lacks the final letter of its match.
  for (const char16_t* missing : {u"y", u"yzz", u"", u"\u00e9t"}) EXPECT_FALSE(a.HasAttribute(missing));
  EXPECT_EQ(u"3", a.GetAttribute(u"Y"));
  EXPECT_TRUE(a.HasAttribute(u"d"));
}

// A file is read whole; a pipe to its end; a folder is no document.
TEST(XMLDocument, LoadsAFileAndAPipeAndRefusesAFolder) {
  Testing::TempDir dir;
  const std::string body = "<a>" + std::string(200000, 'x') + "</a>";
  WriteAll(dir.Path() / "doc.xml", body);
  Ref<TXMLDocument> doc = NewXMLDocument();
  ASSERT_TRUE(doc->Load(FromUTF8((dir.Path() / "doc.xml").string())));
  EXPECT_EQ(200000u, doc->DocumentElement().Text().size());

  const auto pipe = dir.Path() / "pipe";
  ASSERT_EQ(0, mkfifo(pipe.c_str(), 0600));
  // The writer needs its own thread. Opening a pipe waits for the other end, and the body is
  // larger than a usual pipe buffer, so writing also waits until Load takes data out.
  std::thread writer([&] { WriteAll(pipe, body); });
  // The result is kept and checked only after the join. A failing ASSERT returns from the test at
  // once, and destroying a thread that has not been joined ends the whole process.
  const bool loaded = doc->Load(FromUTF8(pipe.string()));
  writer.join();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(200000u, doc->DocumentElement().Text().size());

  // A folder can be opened on some systems although it cannot be read as a file, so it gets its
  // own check; it is reported with the same reason as a file that does not exist.
  EXPECT_FALSE(doc->Load(dir.Text()));
  EXPECT_EQ(u"The system cannot locate the object specified.", doc->ParseError().Reason);
  EXPECT_FALSE(doc->Load(dir.Text() + u"/missing.xml"));
}

// A visit sees each outermost element of the tag as Load would give it, in document order, with the document
// read so far; the visited elements are gone from the document afterwards, but for a visited document element.
TEST(XMLDocument, LoadVisitingHandsOverEachElementOnceRead) {
  // In the first case <c i="3"> lies inside <c i="2"> and gets no visit of its own, so there are
  // three visits for four elements. Text made only of blanks is dropped as in a normal load, while
  // " text " stays in what remains.
  Testing::TempDir dir;
  const struct {
    std::string xml;
    std::vector<String> seen;  // each visit: the element's XML, the root's "n" attribute
    String rest;               // the document element's XML afterwards
  } cases[] = {
      {"<r n=\"1\">\n <c i=\"1\"> <d/> </c> text <s><c i=\"2\"><c i=\"3\"/></c></s>\n<c i=\"4\"/></r>",
       {u"<c i=\"1\"><d/></c> 1", u"<c i=\"2\"><c i=\"3\"/></c> 1", u"<c i=\"4\"/> 1"}, u"<r n=\"1\"> text <s/></r>"},
      // Names with a prefix are told apart as NodeName gives them.
      {"<r xmlns:p=\"urn:p\"><p:c/><c/></r>", {u"<c/> "}, u"<r xmlns:p=\"urn:p\"><p:c/></r>"},
      {"<c n=\"2\"><c/></c>", {u"<c n=\"2\"><c/></c> 2"}, u"<c n=\"2\"><c/></c>"},
      // Elements a declared entity brings are copied into the tree after they are parsed: such a document is
      // visited once it has loaded, and keeps its elements.
      {"<!DOCTYPE r [<!ENTITY e \"<c i='9'/>\">]><r n=\"3\"><c i=\"8\"/>&e;</r>",
       {u"<c i=\"8\"/> 3", u"<c i=\"9\"/> 3"}, u"<r n=\"3\"><c i=\"8\"/><c i=\"9\"/></r>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xml);
    WriteAll(dir.Path() / "doc.xml", c.xml);
    Ref<TXMLDocument> doc = NewXMLDocument();
    std::vector<String> seen;
    // The visitor turns the element into a string at once, because the element leaves the tree
    // after the visit. It also reads the root's "n" while loading is still going on; a root
    // without that attribute leaves just the space at the end of the string.
    ASSERT_TRUE(doc->LoadVisiting(FromUTF8((dir.Path() / "doc.xml").string()), u"c", [&](const TXMLNode& e) {
      seen.push_back(e.XML() + u" " + doc->DocumentElement().GetAttribute(u"n"));
    }));
    EXPECT_EQ(c.seen, seen);
    EXPECT_EQ(c.rest, doc->DocumentElement().XML());
  }

  // A file that does not load may have been visited in part; an exception from a visit comes once the rest
  // has loaded, so a file that does not load still reads as a failed load.
  Ref<TXMLDocument> doc = NewXMLDocument();
  int visits = 0;
  const auto count = [&](const TXMLNode&) { ++visits; };
  WriteAll(dir.Path() / "bad.xml", "<r><c/><c/><c></r>");
  EXPECT_FALSE(doc->LoadVisiting(FromUTF8((dir.Path() / "bad.xml").string()), u"c", count));
  // The first two <c/> are complete before the parser meets the unclosed third, so they are
  // visited although the load then fails. The check after this one shows that no partial tree is
  // left behind.
  EXPECT_EQ(2, visits);
  EXPECT_FALSE(doc->DocumentElement());
  EXPECT_FALSE(doc->LoadVisiting(dir.Text() + u"/missing.xml", u"c", count));
  EXPECT_EQ(u"The system cannot locate the object specified.", doc->ParseError().Reason);
  visits = 0;
  const auto raise = [&](const TXMLNode&) {
    ++visits;
    throw Exception(u"stop");
  };
  // The same broken file with a visitor that throws: the exception is held back while the rest is
  // read, and since the load fails, the caller gets false and no exception.
  EXPECT_FALSE(doc->LoadVisiting(FromUTF8((dir.Path() / "bad.xml").string()), u"c", raise));
  // After the first exception the visitor is not called again, even though a second complete <c/>
  // follows.
  EXPECT_EQ(1, visits);
  WriteAll(dir.Path() / "good.xml", "<r><c/><c/></r>");
  visits = 0;
  try {
    // This file is well formed, so the held exception does reach the caller once loading is over.
    doc->LoadVisiting(FromUTF8((dir.Path() / "good.xml").string()), u"c", raise);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(u"stop", e.Message());
  }
  EXPECT_EQ(1, visits);
}

// Errors first, then the way of a document from marked UTF-16 bytes into a tree and back out
// through bytes and a stream.
TEST(XMLDocument, ParseErrorsAndEncodings) {
  Ref<TXMLDocument> doc = NewXMLDocument();
  EXPECT_FALSE(doc->LoadXML(u"<a>\n<b></a>"));
  EXPECT_NE(doc->ParseError().ErrorCode, 0);
  EXPECT_FALSE(doc->ParseError().Reason.empty());
  EXPECT_EQ(doc->ParseError().Line, 2);
  EXPECT_FALSE(doc->DocumentElement());

  // Bytes are decoded by their mark or declaration.
  const TBytes utf16 = [] {
    // GetBytes adds no mark by itself, so the preamble is put in front by hand to make the bytes
    // look like those of a saved file.
    TBytes b = TEncoding::Unicode()->GetPreamble();
    const TBytes body = TEncoding::Unicode()->GetBytes(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>\u00e9</a>");
    b.insert(b.end(), body.begin(), body.end());
    return b;
  }();
  ASSERT_TRUE(doc->LoadFromBytes(utf16.data(), utf16.size()));
  EXPECT_EQ(doc->DocumentElement().Text(), u"\u00e9");
  // Saved again in the declared encoding, each top-level node on its own line.
  const TBytes saved = doc->SaveToBytes();
  ASSERT_GE(saved.size(), 2u);
  EXPECT_EQ(saved[0], 0xFF);
  EXPECT_EQ(TEncoding::Unicode()->GetString(saved.data() + 2, saved.size() - 2),
            u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<a>\u00e9</a>\r\n");

  auto stream = std::make_unique<TMemoryStream>();
  ASSERT_TRUE(XMLSaveToStream(doc.get(), stream.get()));
  // Loading starts at the current position, which is at the end after saving; without this step
  // there would be nothing to read.
  stream->SetPosition(0);
  Ref<TXMLDocument> again = NewXMLDocument();
  ASSERT_TRUE(XMLLoadFromStream(again.get(), stream.get()));
  EXPECT_EQ(again->XML(), doc->XML());
}

// A document is read from the stream's position to its end, in memory or from a file, and the stream is left
// at its end; from the end or past it nothing is read.
TEST(XMLDocument, LoadsFromTheStreamPosition) {
  const std::string text = "junk<a>x</a>";
  struct Case {
    Int64 position;
    bool ok;
    Int64 after;
  };
  // The text is 12 bytes long: four of "junk" and eight of XML. From 4 the load succeeds; from 0
  // it fails on "junk" but still uses up the stream. A position past the end, such as 20, is left
  // as it is.
  const Case cases[] = {{4, true, 12}, {0, false, 12}, {12, false, 12}, {20, false, 20}};
  Testing::TempDir dir;
  WriteAll(dir.Path() / "doc.xml", text);
  for (const Case& c : cases) {
    TBytesStream memory(TBytes(text.begin(), text.end()));
    TFileStream file(FromUTF8((dir.Path() / "doc.xml").string()), fmOpenRead);
    // Both streams go through the base class, so the same rules are checked for memory and for a
    // file. They are made anew for each case, and the position is set right before the load.
    for (TStream* stream : {static_cast<TStream*>(&memory), static_cast<TStream*>(&file)}) {
      stream->SetPosition(c.position);
      Ref<TXMLDocument> doc = NewXMLDocument();
      EXPECT_EQ(XMLLoadFromStream(doc.get(), stream), c.ok) << c.position;
      if (c.ok) {
        EXPECT_EQ(doc->DocumentElement().Text(), u"x");
      }
      EXPECT_EQ(stream->Position(), c.after) << c.position;
    }
  }
}

TEST(XMLDocument, NoExternalEntitiesAndNoNetwork) {
  Testing::TempDir dir;
  WriteAll(dir.Path() / "secret.txt", "top secret");
  const std::string url = "file://" + (dir.Path() / "secret.txt").string();
  Ref<TXMLDocument> doc = NewXMLDocument();
  // An external entity is never declared: a reference to it is an error, a declaration alone is harmless.
  const String xml = FromUTF8("<!DOCTYPE a [<!ENTITY x SYSTEM \"" + url + "\">]><a>&x;</a>");
  EXPECT_FALSE(doc->LoadXML(xml));
  EXPECT_EQ(u"Entity 'x' not defined", doc->ParseError().Reason);
  const String parameter = FromUTF8("<!DOCTYPE a [<!ENTITY % p SYSTEM \"" + url + "\">%p;]><a>b</a>");
  EXPECT_FALSE(doc->LoadXML(parameter));
  EXPECT_EQ(u"PEReference: %p; not found", doc->ParseError().Reason);
  const String unused = FromUTF8("<!DOCTYPE a [<!ENTITY x SYSTEM \"" + url + "\">]><a>b</a>");
  ASSERT_TRUE(doc->LoadXML(unused));
  // The URL in the declaration contains the word as well, so this shows both that the file's text
  // is not in the document and that the declaration is not written back.
  EXPECT_EQ(String::npos, doc->XML().find(u"secret"));
  const String dtd = FromUTF8("<!DOCTYPE a SYSTEM \"http://127.0.0.1:9/x.dtd\"><a>b</a>");
  // Naming an external definition does not make the load fail: the element and its text are read
  // as usual.
  ASSERT_TRUE(doc->LoadXML(dtd));
  EXPECT_EQ(doc->DocumentElement().Text(), u"b");
}

namespace {

// Every node a walk by first child and next sibling reaches, in document order, as "type:name".
void Walk(const TXMLNode& node, std::vector<std::string>& seen, size_t limit) {
  for (TXMLNode c = node.FirstChild(); c && seen.size() < limit; c = c.NextSibling()) {
    seen.push_back(std::to_string(static_cast<int>(c.NodeType())) + ":" + StringToUTF8(c.NodeName()));
    Walk(c, seen, limit);
  }
}

std::vector<std::string> WalkDocument(TXMLDocument& doc) {
  std::vector<std::string> seen;
  Walk(doc.AsNode(), seen, 1000);
  return seen;
}

}  // namespace

TEST(XMLDocument, InternalEntitiesAreExpandedAndDeclarationsNeverWalked) {
  // Entities that refer to each other: without expansion each reference led the walk into the declarations.
  const String nested =
      u"<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"x\"><!ENTITY b \"(&a;&a;)\">"
      u"<!ENTITY c \"&b;&b;&b;&b;\">]><r v=\"[&b;]\"><p>1&c;2</p><q>&amp;</q></r>";
  Ref<TXMLDocument> doc = NewXMLDocument();
  ASSERT_TRUE(doc->LoadXML(nested)) << StringToUTF8(doc->ParseError().Reason);
  // The numbers are the DOM node types: 7 processing instruction, 10 document type, 1 element, 3
  // text. Nothing is listed between "10:r" and "1:r" that belongs to the declarations, so the
  // document type shows no children to the walk.
  EXPECT_EQ((std::vector<std::string>{"7:xml", "10:r", "1:r", "1:p", "3:#text", "1:q", "3:#text"}),
            WalkDocument(*doc));
  const TXMLNode root = doc->DocumentElement();
  // Worked through: b is "(xx)", c is b four times, and the literal 1 and 2 stand around it.
  EXPECT_EQ(u"1(xx)(xx)(xx)(xx)2", root.SelectSingleNode(u"p").Text());
  // The first child alone holds the full string, so the expanded text and the text around it form
  // one node and are not split at the reference.
  EXPECT_EQ(u"1(xx)(xx)(xx)(xx)2", root.SelectSingleNode(u"p").FirstChild().NodeValue());
  EXPECT_EQ(u"[(xx)]", root.GetAttribute(u"v"));
  EXPECT_EQ(u"&", root.SelectSingleNode(u"q").Text());
  for (const TXMLNode& n : doc->SelectNodes(u"//node()"))
    EXPECT_NE(TXMLNodeType::ntEntity, n.NodeType());

  // The saved text keeps the declarations and reads back to the same tree.
  Ref<TXMLDocument> again = NewXMLDocument();
  // Entity references were replaced on loading, so the second load reads text that is already
  // expanded. Both documents must then give the same output, declarations included.
  ASSERT_TRUE(again->LoadXML(doc->XML()));
  EXPECT_EQ(doc->XML(), again->XML());
  EXPECT_NE(String::npos, doc->XML().find(u"<!ENTITY c"));
}

TEST(XMLDocument, EntityBombsAreRefused) {
  String levels = u"<!ENTITY e0 \"lol\">";
  // Each level refers ten times to the one below, so e9 stands for 10^9 copies of "lol", about
  // three billion characters, from a declaration of a few hundred characters.
  for (int i = 1; i <= 9; ++i) {
    levels += u"<!ENTITY e" + IntToStr(i) + u" \"";
    for (int k = 0; k < 10; ++k) levels += u"&e" + IntToStr(i - 1) + u";";
    levels += u"\">";
  }
  // Copies beyond the library's 10 MB text limit; a big entity keeps the number of copies small.
  const String big(1000000, u'A');
  String many, apart;
  // Thirty copies of a million characters make 30 million, well over the limit. In "apart" each
  // copy sits in its own element, so no single text node is too long and the total has to be what
  // counts; "many" puts them all into one attribute.
  for (int k = 0; k < 30; ++k) {
    many += u"&big;";
    apart += u"<i>&big;</i>";
  }
  const struct {
    const char* Name;
    String Xml;
  } cases[] = {
      {"exponential in content", u"<!DOCTYPE r [" + levels + u"]><r>&e9;</r>"},
      {"exponential in an attribute", u"<!DOCTYPE r [" + levels + u"]><r a=\"&e9;\"/>"},
      {"quadratic in content", u"<!DOCTYPE r [<!ENTITY big \"" + big + u"\">]><r>" + apart + u"</r>"},
      {"quadratic in an attribute", u"<!DOCTYPE r [<!ENTITY big \"" + big + u"\">]><r a=\"" + many + u"\"/>"},
  };
  for (const auto& c : cases) {
    Ref<TXMLDocument> doc = NewXMLDocument();
    EXPECT_FALSE(doc->LoadXML(c.Xml)) << c.Name;
    EXPECT_NE(0, doc->ParseError().ErrorCode) << c.Name;
    EXPECT_FALSE(doc->ParseError().Reason.empty()) << c.Name;
  }
}

TEST(XMLDocument, UndeclaredEntityOfAnExternalDefinitionStaysAReferenceWithoutChildren) {
  Ref<TXMLDocument> doc = NewXMLDocument();
  ASSERT_TRUE(doc->LoadXML(u"<!DOCTYPE a SYSTEM \"x.dtd\"><a>1&nbsp;2</a>"));
  // The content splits into three nodes: the text "1", the reference and the text "2". The
  // reference is the second.
  const TXMLNode ref = doc->DocumentElement().FirstChild().NextSibling();
  ASSERT_EQ(TXMLNodeType::ntEntityReference, ref.NodeType());
  EXPECT_FALSE(ref.FirstChild());
  EXPECT_FALSE(ref.HasChildNodes());
  // The reference is written back under its name. This works because XML lets a parser accept an
  // undeclared entity when the document names an external definition that was not read.
  EXPECT_EQ(u"<a>1&nbsp;2</a>", doc->DocumentElement().XML());
}

TEST(XMLDocument, PrettyFormat) {
  Ref<TXMLDocument> doc = NewXMLDocument();
  ASSERT_TRUE(doc->LoadXML(u"<a><b>text</b><c><d/><![CDATA[x]]></c><!--n--></a>"));
  // Passed by reference as the current depth. It has to come back as 0, since the same variable is
  // used again for the calls further down.
  Integer indent = 0;
  PrettyFormatXML(doc->DocumentElement(), 2, indent);
  EXPECT_EQ(indent, 0);
  const String once = doc->XML();
  // Elements and the CDATA section get lines of their own, two spaces deeper per level. The
  // comment stays directly behind </c>, and <b> stays on one line because it holds only text.
  EXPECT_EQ(once,
            u"<a>\r\n  <b>text</b>\r\n  <c>\r\n    <d/>\r\n    <![CDATA[x]]>\r\n  </c><!--n-->\r\n</a>\r\n");
  // Formatting a formatted tree must change nothing; if line breaks were added again, the document
  // would grow each time it is formatted.
  PrettyFormatXML(doc->DocumentElement(), 2, indent);
  EXPECT_EQ(doc->XML(), once);
  // Text content only: untouched.
  ASSERT_TRUE(doc->LoadXML(u"<a>just text</a>"));
  PrettyFormatXML(doc->DocumentElement(), 2, indent);
  EXPECT_EQ(doc->XML(), u"<a>just text</a>\r\n");
}

TEST(XMLDocument, IndentedWriter) {
  Ref<TXMLDocument> doc = NewXMLDocument();
  ASSERT_TRUE(doc->LoadXML(u"<?xml version=\"1.0\"?><a k=\"v\"><b>t</b><c/></a>"));
  // The writer makes its own declaration: the source has neither encoding nor standalone, and the
  // output has both. It indents with tabs, unlike PrettyFormatXML, which was given a number of
  // spaces.
  EXPECT_EQ(TXMLHelper::WriteDocumentToString(doc.get()),
            u"<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"yes\"?>\r\n<a k=\"v\">\r\n\t<b>t</b>\r\n\t<c/>\r\n</a>\r\n");
  TMemoryStream stream;
  TXMLHelper::WriteDocumentToStream(doc.get(), &stream, u"UTF-8", true);
  const std::string bytes(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
  // The last argument asks for the byte order mark, which in UTF-8 is these three bytes.
  EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_NE(bytes.find("encoding=\"UTF-8\""), std::string::npos);
  try {
    TXMLHelper::WriteDocumentToStream(nullptr, &stream, u"", false);
    // Reached only when the call above did not throw; FAIL then returns from the test. The same
    // holds for the second block, which passes a document but no stream.
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"TXMLHelper.WriteDocument: Document60 cannot be nil");
  }
  try {
    TXMLHelper::WriteDocumentToStream(doc.get(), nullptr, u"", false);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"TXMLHelper.WriteDocument: stream cannot be nil");
  }
}

TEST(XMLTransform, WritesOnlyTheOutputFile) {
  Testing::TempDir dir;
  // The same stylesheet path is used twice: first with a working stylesheet, and at the end of the
  // test with a broken one that overwrites it.
  const auto xsl = dir.Path() / "t.xsl";
  const auto out = dir.Path() / "out.html";
  WriteAll(xsl,
           "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
           "<xsl:output method=\"html\"/><xsl:template match=\"/\"><html><body><xsl:value-of select=\"/a/b\"/>"
           "</body></html></xsl:template></xsl:stylesheet>");
  Ref<TXMLDocument> doc = NewXMLDocument();
  ASSERT_TRUE(doc->LoadXML(u"<?xml version=\"1.0\"?><a><b>hello</b></a>"));
  String error;
  EXPECT_TRUE(TransformXMLtoHTML(FromUTF8(out.string()), FromUTF8(xsl.string()), doc.get(), error));
  EXPECT_EQ(error, u"");
  EXPECT_NE(ReadAll(out).find("<body>hello</body>"), std::string::npos);

  // A stylesheet that tries to write another file is stopped.
  const auto evil = dir.Path() / "evil.xsl";
  const auto planted = dir.Path() / "planted.txt";
  WriteAll(evil,
           "<xsl:stylesheet version=\"1.1\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
           "<xsl:template match=\"/\"><xsl:document href=\"" +
               planted.string() + "\"><x/></xsl:document><r/></xsl:template></xsl:stylesheet>");
  EXPECT_FALSE(TransformXMLtoHTML(FromUTF8(out.string()), FromUTF8(evil.string()), doc.get(), error));
  EXPECT_EQ(error, u"Error transforming xml");
  // The false result alone would not show that the write was stopped before it happened, so the
  // target file is looked for as well.
  EXPECT_FALSE(std::filesystem::exists(planted));

  WriteAll(xsl, "<xsl:stylesheet");
  EXPECT_FALSE(TransformXMLtoHTML(FromUTF8(out.string()), FromUTF8(xsl.string()), doc.get(), error));
  // Searching backwards from position 0 can match only at the start, so this tests the beginning
  // of the message. The parser's own reason follows it and is not compared.
  EXPECT_EQ(error.rfind(u"Error parsing xslt file - reason: ", 0), 0u);
  EXPECT_NE(error.find(u"\r\nXSLT file: " + FromUTF8(xsl.string())), String::npos);
}

// The stylesheet loads two more documents through document(). The inner one uses an entity
// declared with its text, the outer one an entity that points to a file; the first has to be
// expanded and the second must not bring in the file's text.
TEST(XMLTransform, DocumentsTheStylesheetReadsFollowTheEntityRule) {
  Testing::TempDir dir;
  WriteAll(dir.Path() / "secret.txt", "top secret");
  const std::string secretUrl = "file://" + (dir.Path() / "secret.txt").string();
  WriteAll(dir.Path() / "inner.xml", "<!DOCTYPE d [<!ENTITY v \"expanded\">]><d>&v;</d>");
  WriteAll(dir.Path() / "outer.xml", "<!DOCTYPE d [<!ENTITY s SYSTEM \"" + secretUrl + "\">]><d>&s;</d>");
  const auto xsl = dir.Path() / "t.xsl";
  const auto out = dir.Path() / "out.html";
  WriteAll(xsl,
           "<!DOCTYPE xsl:stylesheet [<!ENTITY sep \"|\">]>"
           "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
           "<xsl:output method=\"text\"/><xsl:template match=\"/\">"
           "<xsl:value-of select=\"document('" + (dir.Path() / "inner.xml").string() +
               "')/d\"/>&sep;<xsl:value-of select=\"document('" + (dir.Path() / "outer.xml").string() + "')/d\"/>"
           "</xsl:template></xsl:stylesheet>");
  Ref<TXMLDocument> doc = NewXMLDocument();
  ASSERT_TRUE(doc->LoadXML(u"<a/>"));
  String error;
  // The result is not checked, because the test does not settle whether the outer document makes
  // the transform fail. What counts is the output, and the error text is shown if that is wrong.
  TransformXMLtoHTML(FromUTF8(out.string()), FromUTF8(xsl.string()), doc.get(), error);
  const std::string text = ReadAll(out);
  // The "|" comes from an entity the stylesheet itself declares, so this one comparison covers
  // entities in the stylesheet and in the document it reads.
  EXPECT_EQ(0u, text.find("expanded|")) << text << StringToUTF8(error);
  EXPECT_EQ(std::string::npos, text.find("secret"));
}

TEST(UnitTestXML, ResultAndRunDocuments) {
  TZCUnitTestResult r;
  r.Result = true;
  r.Executed = true;
  r.Name = u"Test \"one\" & <two>";
  // The message is written as CDATA and follows the same rule as EscapeForXML: "]]>" comes out as
  // "]>". The name is an attribute and has its quotes escaped instead.
  r.Message = u"ok ]]> done";
  r.StackTrace = u"at x";
  r.Time = 12;
  // The 89 milliseconds must be padded to ".089"; without the zero the time would read as 890.
  r.StartTime = EncodeDateTime(2024, 3, 4, 5, 6, 7, 89);
  r.EndTime = EncodeDateTime(2024, 3, 4, 5, 6, 8, 0);
  EXPECT_EQ(r.AsXmlString(),
            u"<ZCUnitTestResult Name=\"Test &quot;one&quot; &amp; &lt;two&gt;\" Executed=\"true\" Result=\"true\" "
            u"Time=\"12\" StartTime=\"2024-03-04T05:06:07.089\" EndTime=\"2024-03-04T05:06:08.000\"> "
            u"<Message><![CDATA[ok ]> done]]></Message> <StackTrace><![CDATA[at x]]></StackTrace></ZCUnitTestResult>");

  // Of the four results, two passed, one was executed without passing and one was not executed.
  // TotalRun still counts all four, while the duration adds up only the executed ones: 1 + 2 + 3 =
  // 6.
  TZCArrayOfNUnitTestResult results(4);
  results[0].Executed = results[1].Executed = results[2].Executed = true;
  results[0].Result = results[1].Result = true;
  results[0].Time = 1;
  results[1].Time = 2;
  results[2].Time = 3;
  results[3].Time = 100;  // not executed: not counted
  // The caller owns the returned run, so it goes into a unique_ptr.
  std::unique_ptr<TZCUnitTestRun> run(GetResultsTotal(results, u"suite's"));
  EXPECT_EQ(run->TotalRun, 4);
  EXPECT_EQ(run->TotalNotRun, 1);
  EXPECT_EQ(run->TotalPassed, 2);
  EXPECT_EQ(run->TotalFailed, 1);
  EXPECT_EQ(run->TotalDuration, 6);
  run->TotalDuration = 6.5;
  // Cutting the list does not change the totals: the XML still says TotalRun="4" with a single
  // result inside, so the writer uses the stored numbers and does not count again.
  run->Results.resize(1);
  EXPECT_EQ(run->AsXmlString(),
            u"<ZCUnitTestRun Name=\"suite&#39;s\" TotalRun=\"4\" TotalNotRun=\"1\" TotalPassed=\"2\" TotalFailed=\"1\" "
            u"TotalDuration=\"6.5\"><Results>" +
                run->Results[0].AsXmlString() + u"</Results></ZCUnitTestRun>");
}

}  // namespace Kestrix
