// The first generation's project text converted to KXXML: the renames, the script calls qualified once and
// as whole names only, the lists and the variables of the new document.
#include "Core/Project/Kestrix.Core.Project.ZC1Import.h"

#include "Core/Utils/Kestrix.Core.Utils.XML.h"
#include "TestSupport.h"

namespace Kestrix::Testing {
namespace {

// The first object tries the script forms: a bare call, a qualified one, a longer name that
// contains the call, a renamed call and one without a successor. It also nests another action. V1
// sets makeenv to 0 and V2 leaves it out, to show the default.
const String cLegacy =
    u"<?xml version=\"1.0\"?>\n"
    u"<KXXML xmlns:kestrix=\"urn:lumacron-test:zc1\">\n"
    u"  <Object Class=\"TBuildAction\"><Property kestrix:PropertyName=\"Script\" kestrix:PropertyType=\"string\">"
    u"ExpandExpression('%A%'); Action.ExpandExpression(x); MyExpandExpression(); SetRunTitle('t'); ExportLogFile"
    u"</Property>\n"
    u"    <Object Class=\"TKXDotNetBuildAction\"/></Object>\n"
    u"  <Object Class=\"TBuildAction\"><Property kestrix:PropertyName=\"Format\" "
    u"kestrix:PropertyType=\"TExportFormat\">XML</Property></Object>\n"
    u"  <projectvariable name=\"V1\" defaultvalue=\"one\" makeenv=\"0\"/>\n"
    u"  <projectvariable name=\"V2\" defaultvalue=\"two\"/>\n"
    u"</KXXML>\n";

String Value(const Ref<TXMLDocument>& doc, const String& xpath) {
  TXMLNode node = doc->SelectSingleNode(xpath);
  return node ? node.Text() : u"<none>";
}

TEST(ZC1Import, ConvertsTheTextToAProjectWithItsListsAndVariables) {
  const String converted = ConvertZC1Project(cLegacy);
  // Searching backwards from position 0 can match only at the start, so this is a "starts with"
  // test.
  EXPECT_EQ(0u, converted.rfind(u"<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>", 0));
  Ref<TXMLDocument> doc = NewXMLDocument();
  ASSERT_TRUE(doc->LoadXML(converted)) << StringToUTF8(converted);
  const String project = u"/KXXML/Object[@Class='TZCProject']";
  EXPECT_EQ(u"Imported ZC1 Project", Value(doc, project + u"/Property[@name='Name']"));
  const String lists = project + u"/Object[@Class='TTargetCollection']/Object[@Class='TTarget']";
  // The two outer objects become one target each, in document order: the first is Main, the second
  // OnFailure.
  ASSERT_EQ(2u, doc->SelectNodes(lists).size());
  EXPECT_EQ(u"Main", Value(doc, lists + u"[1]/Property[@name='Name']"));
  EXPECT_EQ(u"True", Value(doc, lists + u"[1]/Property[@name='IsMain']"));
  EXPECT_EQ(u"OnFailure", Value(doc, lists + u"[2]/Property[@name='Name']"));
  // The ids count down through the document: 999996 for the second target, then 999994 and 999993
  // for the variables.
  EXPECT_EQ(u"999996", doc->SelectSingleNode(lists + u"[2]").GetAttribute(u"XMLID"));
  // The bare call gains "Action." while the qualified one is not prefixed twice, and
  // MyExpandExpression stays whole. SetRunTitle becomes Action.SetLogTitle, and ExportLogFile
  // turns into a script comment.
  EXPECT_EQ(u"Action.ExpandExpression('%A%'); Action.ExpandExpression(x); MyExpandExpression(); "
            u"Action.SetLogTitle('t'); '- ExportLogFile not available in ZC2",
            Value(doc, lists + u"[1]/Object[@Class='TZCAction']/Property[@name='Script']"));
  EXPECT_EQ(1u, doc->SelectNodes(lists + u"[1]/Object/Object[@Class='TKXDotNetBuildAction']").size());
  EXPECT_EQ(u"efXML", Value(doc, lists + u"[2]/Object[@Class='TZCAction']/Property[@type='TExportFormat']"));
  const String variables = project + u"/Object[@Class='TZCVariablesCollection']/Object[@Class='TZCVariable']";
  ASSERT_EQ(2u, doc->SelectNodes(variables).size());
  EXPECT_EQ(u"999994", doc->SelectSingleNode(variables + u"[1]").GetAttribute(u"XMLID"));
  EXPECT_EQ(u"999993", doc->SelectSingleNode(variables + u"[2]").GetAttribute(u"XMLID"));
  EXPECT_EQ(u"one", Value(doc, variables + u"[1]/Property[@name='DefaultValue']"));
  EXPECT_EQ(u"False", Value(doc, variables + u"[1]/Property[@name='MakeEnv']"));
  // V2 has no makeenv attribute, which counts as True; the "0" of V1 gives False.
  EXPECT_EQ(u"True", Value(doc, variables + u"[2]/Property[@name='MakeEnv']"));
  EXPECT_EQ(u"vtProject", Value(doc, variables + u"[2]/Property[@name='VariableType']"));
  EXPECT_EQ(0u, doc->SelectNodes(u"//Object[not(@XMLID)]").size());
  // The old namespace prefix must vanish completely, from the attributes as well as from the root
  // declaration.
  EXPECT_EQ(String::npos, converted.find(u"kestrix"));
}

TEST(ZC1Import, TextsThatAreNoFirstGenerationProject) {
  // Without the namespace declaration the text is rejected with an exception. The next two declare
  // it but cannot be converted, one for an unclosed element and one for its object class, and they
  // give an empty string instead.
  EXPECT_EQ(u"Not a zelcor 1 project file", MessageOf([] { ConvertZC1Project(u"<KXXML/>"); }));
  EXPECT_EQ(u"", ConvertZC1Project(u"<KXXML xmlns:kestrix=\"urn:x\"><Object Class=\"TBuildAction\"></KXXML>"));
  EXPECT_EQ(u"", ConvertZC1Project(u"<KXXML xmlns:kestrix=\"urn:x\"><Object Class=\"TTarget\"/></KXXML>"));
  // With the schema set, only its declaration counts.
  const String previous = GetZC1SchemaURI();
  // The sample declares a different URI, so it is now rejected, although it converts again once
  // the matching one is set. The setting outlives the test, hence the restore at the end.
  SetZC1SchemaURI(u"urn:lumacron-test:other");
  EXPECT_EQ(u"Not a zelcor 1 project file", MessageOf([] { ConvertZC1Project(cLegacy); }));
  SetZC1SchemaURI(u"urn:lumacron-test:zc1");
  EXPECT_NE(u"", ConvertZC1Project(cLegacy));
  SetZC1SchemaURI(previous);
}

}  // namespace
}  // namespace Kestrix::Testing
