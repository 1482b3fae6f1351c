/*
 * Checks the building blocks of an action package one at a time: keywords, properties, events,
 * scripts, control events, options and property sets. Most tests set up an object, write it as
 * XML, look for the exact element text, then load that text into a second object and compare the
 * fields. Refused input is expected to raise, and EPackageFormatError also carries the path of the
 * refused attribute. Tests that validate scripts install fake script engines first, whose recorded
 * calls show what was checked and how often.
 */
#include <gtest/gtest.h>

#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.OptionsDefs.h"
#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.PageDefs.h"
#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.Utils.h"
#include "Core/Actions/Kestrix.Core.Actions.DefaultActionScripts.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Utils/Kestrix.Core.Utils.XML.h"
#include "RTL/Classes.h"
#include "Kestrix.Core/Core/Scripting/FakeScriptEngine.h"
#include "TestSupport.h"

namespace Kestrix::Testing {
namespace {

// The element of xml's document element.
TXMLNode PackageDefsParse(Ref<TXMLDocument>& document, const String& xml) {
  // The caller's reference receives the document, so it is held for as long as the returned node
  // is read. A later call with the same variable replaces it. A text that does not parse is
  // recorded as a failure here, but the test goes on.
  document = GetEmptyXMLDoc();
  EXPECT_TRUE(document->LoadXML(xml)) << StringToUTF8(document->ParseError().Reason);
  return document->DocumentElement();
}

// Each message becomes one line ending in CR LF, so an expected text fixes the number and the
// order of the messages as well as their wording.
String PackageDefsLines(const std::function<void(TStrings*)>& validate) {
  TStringList lines;
  validate(&lines);
  return lines.Text();
}

TEST(PackageKeywords, ReadInAnyCaseAndWriteTheirOwnSpelling) {
  // Two keywords read as the same kind, "PowerShell" and "RuntimeScript", but only the first is
  // written back, from index 3 of the name table. A package that used the second therefore changes
  // its spelling when saved.
  EXPECT_EQ(TZCUserActionImplType::atRuntimeScript, ZCUserActionStringToType(u"powershell"));
  EXPECT_EQ(TZCUserActionImplType::atRuntimeScript, ZCUserActionStringToType(u"RuntimeScript"));
  EXPECT_EQ(u"PowerShell", String(ZCUserActionTypeToString[3]));
  EXPECT_EQ(TZCUserActionImplType::atComObject, ZCUserActionStringToType(u"comobject"));
  EXPECT_EQ(TZCUserActionBaseType::DecisionAction, ZCUserActionStringToBaseType(u"decision ACTION"));
  EXPECT_EQ(TZCUserActionPropertyType::ptDateTime, ZCUserPropertyStringToType(u"DateTime"));
  EXPECT_EQ(TZCEventParamType::ptInOut, ZCUserEventStringToType(u"INOUT"));

  struct Case {
    std::function<void()> convert;
    const char16_t* message;
  } cases[] = {
      {[] { ZCUserActionStringToType(u"Java"); }, u"Unknown ZCUserActionType : Java"},
      {[] { ZCUserActionStringToBaseType(u"Standard"); }, u"Unknown ZCUserActionBaseType : Standard"},
      {[] { ZCUserPropertyStringToType(u"int"); }, u"Unknown ZCUserActionPropertyType : int"},
      {[] { ZCUserEventStringToType(u"out"); }, u"Unknown ZCEventParamType : out"},
  };
  for (const auto& c : cases) {
    try {
      c.convert();
      // Reached only when the conversion returned normally, which would otherwise let the case
      // pass unnoticed.
      ADD_FAILURE() << "no error for " << StringToUTF8(c.message);
    } catch (const Exception& e) {
      EXPECT_EQ(c.message, e.Message());
    }
  }
}

TEST(PackageKeywords, NewNamesTakeTheFirstFreeNumber) {
  std::vector<String> names{u"Copy", u"copy1"};
  // The callback gives the name of a list item; the items here are the names themselves.
  auto self = [](const String& s) { return s; };
  // Taken names are compared without regard to case: "Copy" is in use, "copy1" blocks "Copy1", so
  // the first free one is "Copy2". A free name such as "Move" comes back without a number.
  EXPECT_EQ(u"Copy2", UniquePackageItemName(u"Copy", names, self));
  EXPECT_EQ(u"Move", UniquePackageItemName(u"Move", names, self));
}

TEST(PackagePropertyDef, WritesOnlyWhatDiffersFromTheDefaults) {
  TZCUserActionPropertyDef plain;
  plain.SetName(u"Plain");
  // The type is written even when it is the default; the flags and the empty texts are left out.
  EXPECT_NE(String::npos, plain.GetXML().find(u"<property name=\"Plain\" type=\"string\"/>"));

  TZCUserActionPropertyDef path;
  path.SetName(u"Path");
  path.SetRequired(true);
  path.SetIsReadOnly(true);
  path.SetStringPropertySubtype(TZCStringPropertySubtype::stFilePath);
  path.SetFileFilter(u"*.txt");
  path.SetDescription(u"a < b & c\nnext");
  path.SetAlias(u"The path");
  const String xml = path.GetXML();
  // One search string covers the whole element, so it also fixes the order of attributes and
  // children. The subtype is stored as its number, 1 for stFilePath. Inside CDATA the text is
  // escaped as well, which XML does not require, so a reader has to unescape it after the parser
  // has handed it over.
  EXPECT_NE(String::npos, xml.find(u"<property name=\"Path\" type=\"string\" required=\"true\" stringsubtype=\"1\" "
                                   u"isdesigntimereadonly=\"true\"><filefilter><![CDATA[*.txt]]></filefilter>"
                                   u"<description><![CDATA[a &lt; b &amp; c\nnext]]></description>"
                                   u"<alias><![CDATA[The path]]></alias></property>"))
      << StringToUTF8(xml);

  Ref<TXMLDocument> document;
  TZCUserActionPropertyDef back;
  back.LoadFromXML(PackageDefsParse(document, xml));
  EXPECT_EQ(u"Path", back.GetName());
  EXPECT_TRUE(back.GetRequired());
  EXPECT_TRUE(back.GetIsReadOnly());
  EXPECT_FALSE(back.GetEncrypted());
  EXPECT_EQ(TZCStringPropertySubtype::stFilePath, back.GetStringPropertySubtype());
  EXPECT_EQ(u"*.txt", back.GetFileFilter());
  // The description went in with a bare LF and comes back with CR LF. Line breaks are normalised
  // on the way, so a round trip need not return the very same string.
  EXPECT_EQ(u"a < b & c\r\nnext", back.GetDescription());
  EXPECT_EQ(u"The path", back.GetAlias());
}

TEST(PackagePropertyDef, ReadsKeywordsInAnyCaseAndSubtypesOnlyForStrings) {
  Ref<TXMLDocument> document;
  TZCUserActionPropertyDef p;
  // The subtype and the file filter belong to string properties, so both are dropped for an
  // integer, although the element has them. "-1" reads as true.
  p.LoadFromXML(PackageDefsParse(document, u"<property type=\"INTEGER\" name=\"N\" stringsubtype=\"1\" required=\"-1\">"
                                           u"<filefilter><![CDATA[*.x]]></filefilter></property>"));
  EXPECT_EQ(TZCUserActionPropertyType::ptInteger, p.GetPropertyType());
  EXPECT_EQ(TZCStringPropertySubtype::stDefault, p.GetStringPropertySubtype());
  EXPECT_EQ(u"", p.GetFileFilter());
  EXPECT_TRUE(p.GetRequired());

  try {
    p.LoadFromXML(PackageDefsParse(document, u"<property name=\"N\" type=\"int\"/>"));
    ADD_FAILURE() << "an unknown type was read";
  } catch (const EPackageFormatError& e) {
    EXPECT_EQ(u"Unknown ZCUserActionPropertyType : int", e.Message());
    // A property reports only its own attribute. The loaders above it put their steps in front,
    // which gives paths such as action[@name='Copy']/properties/property[@name='P']/@type for a
    // whole package.
    EXPECT_EQ(u"@type", e.Path());
  }
}

TEST(PackagePropertyDef, ValidationNamesBlankAndSpacedNames) {
  struct Case {
    const char16_t* name;
    const char16_t* lines;
  } cases[] = {{u"", u"Property name is blank\r\n"}, {u"My Prop", u"Property names cannot contain spaces\r\n"},
               {u"MyProp", u""}};
  for (const auto& c : cases) {
    TZCUserActionPropertyDef p;
    p.SetName(c.name);
    EXPECT_EQ(c.lines, PackageDefsLines([&](TStrings* m) { p.Validate(m); })) << StringToUTF8(c.name);
    TZCUserActionEventDef e;
    e.SetName(c.name);
    // Events follow the same naming rules with the other noun, so their expected lines are derived
    // from those for properties: "Property names cannot contain spaces" becomes "Event names
    // cannot contain spaces", and the empty text stays empty.
    String expected = StringReplaceAll(c.lines, u"Property name", u"Event name");
    EXPECT_EQ(expected, PackageDefsLines([&](TStrings* m) { e.Validate(m); })) << StringToUTF8(c.name);
  }
}

TEST(PackageEventDef, ParameterNamesAreUniqueIgnoringCase) {
  TZCUserActionEventDef event;
  event.AddParameter(u"Context", TZCEventParamType::ptIn);
  try {
    event.AddParameter(u"Context", TZCEventParamType::ptIn);
    ADD_FAILURE() << "a second Context was added";
  } catch (const Exception& e) {
    EXPECT_EQ(u"Parameter : Context - already exists!", e.Message());
  }
  // The new parameter goes in front of the one passed: First takes index 0 and Context moves to 1.
  // Moving First to index 1 then swaps them back.
  Ref<IZCUserActionScriptParamDef> first = event.InsertParameter(event.GetParameter(0), u"First", TZCEventParamType::ptInOut);
  EXPECT_EQ(0, event.IndexOfParameter(first));
  event.MoveParameter(first, 1);
  EXPECT_EQ(u"Context", event.GetParameter(0)->GetName());
  // An index past the end gives null here and does not raise, and deleting at such an index is
  // ignored, so the count stays at 2.
  EXPECT_EQ(nullptr, event.GetParameter(2));
  event.DeleteParameterAt(5);
  EXPECT_EQ(2, event.GetParameterCount());

  TZCUserActionScriptParamsDef list;
  Ref<IZCUserActionScriptParamDef> context = list.AddParam(u"Context", TZCEventParamType::ptIn);
  // The parameter list treats a known name differently from the event: nothing is raised, the
  // existing entry is returned with its type changed to ptInOut. It keeps its first spelling,
  // "Context", as the clone shows below.
  EXPECT_EQ(context, list.AddParam(u"context", TZCEventParamType::ptInOut));
  EXPECT_EQ(TZCEventParamType::ptInOut, context->GetParamType());
  EXPECT_EQ(1, list.GetCount());
  Ref<IZCUserActionScriptParamsDef> copy = list.Clone();
  // Cloning copies the entries too, so changing a parameter of the copy cannot reach the original.
  EXPECT_NE(context, copy->GetParam(0));
  EXPECT_EQ(u"Context", copy->GetParam(0)->GetName());
}

TEST(PackageEventDef, ReadsParametersAndNamesTheRefusedOne) {
  Ref<TXMLDocument> document;
  TZCUserActionEventDef event;
  // A parameter without a type is passed over silently, which leaves A and B. Type keywords are
  // read in any case and written in lower case: "IN" goes out as "in".
  event.LoadFromXML(PackageDefsParse(document, u"<event name=\"OnX\"><description><![CDATA[d]]></description>"
                                               u"<parameter name=\"A\" type=\"IN\"/><parameter name=\"Skipped\"/>"
                                               u"<parameter type=\"inout\" name=\"B\"/></event>"));
  ASSERT_EQ(2, event.GetParameterCount());
  EXPECT_EQ(TZCEventParamType::ptInOut, event.GetParameter(1)->GetParamType());
  EXPECT_NE(String::npos, event.GetXML().find(u"<event name=\"OnX\"><description><![CDATA[d]]></description>"
                                               u"<parameter name=\"A\" type=\"in\"/>"
                                               u"<parameter name=\"B\" type=\"inout\"/></event>"));

  struct Case {
    const char16_t* xml;
    const char16_t* message;
    const char16_t* path;
  } cases[] = {
      {u"<event name=\"OnX\"><parameter name=\"A\" type=\"in\"/><parameter name=\"B\" type=\"out\"/></event>",
       u"Unknown ZCEventParamType : out", u"parameter[2]/@type"},
      {u"<event name=\"OnX\"><parameter name=\"Context\" type=\"in\"/><parameter name=\"context\" type=\"in\"/></event>",
       u"Parameter : context - already exists!", u"parameter[2]/@name"},
  };
  for (const auto& c : cases) {
    TZCUserActionEventDef e;
    try {
      e.LoadFromXML(PackageDefsParse(document, c.xml));
      ADD_FAILURE() << StringToUTF8(c.xml);
    } catch (const EPackageFormatError& error) {
      EXPECT_EQ(c.message, error.Message());
      EXPECT_EQ(c.path, error.Path());
    }
  }
}

TEST(PackageScriptDef, IsCheckedWrappedInItsHeaderAndFooterOnceUntilItChanges) {
  // Must be in place before the first Validate, since it supplies the engine that JavaScript is
  // checked with and records each call.
  TScopedFakeScriptEngines fakes;
  struct Case {
    // Expected text is header, script and footer joined by CR LF. A standalone script has an empty
    // header and footer, so only the two line breaks remain around it.
    TZCScriptType type;
    const char16_t* checked;
  } cases[] = {{TZCScriptType::stFunction, u"function OnExecute\r\nreturn 1\r\nend function"},
               {TZCScriptType::stProcedure, u"procedure OnExecute\r\nreturn 1\r\nend"},
               {TZCScriptType::stStandalone, u"\r\nreturn 1\r\n"}};
  for (const auto& c : cases) {
    // The recorded calls add up over all cases, so each case counts from where the last one
    // stopped.
    const size_t before = fakes.Engines().Calls().size();
    TZCUserScriptDef script(u"OnExecute");
    script.SetScriptType(c.type);
    script.SetScript(u"return 1");
    TStringList messages;
    script.Validate(&messages, u"JavaScript");
    // The second check of an unchanged script does not reach the engine: the count rises by one,
    // not two. Setting another text makes the next Validate ask again.
    script.Validate(&messages, u"JavaScript");
    std::vector<TFakeScriptCall> calls = fakes.Engines().Calls();
    ASSERT_EQ(before + 1, calls.size());
    EXPECT_EQ(c.checked, calls.back().Text);
    EXPECT_TRUE(calls.back().DisableDebugger);
    EXPECT_EQ(0, messages.Count());
    script.SetScript(u"return 2");
    script.Validate(&messages, u"JavaScript");
    EXPECT_EQ(before + 2, fakes.Engines().Calls().size());
  }

  // A language without an engine: valid, no line, no header.
  TZCUserScriptDef other(u"OnExecute");
  other.SetScript(u"x");
  EXPECT_EQ(u"", other.GetHeader(u"Perl", u""));
  TStringList messages;
  other.Validate(&messages, u"Perl");
  EXPECT_EQ(0, messages.Count());
  EXPECT_TRUE(CheckUserScript(u"p", u"", u"JavaScript", &messages));
}

TEST(PackageScriptDef, RoundTripsAndClonesDeeply) {
  TZCUserScriptDef script(u"OnValidate");
  script.SetScriptType(TZCScriptType::stProcedure);
  script.SetScript(u"if (a < b) {}");
  script.GetParams()->AddParam(u"Context", TZCEventParamType::ptIn);
  // With an empty parent node the script becomes the document element, which is where
  // PackageDefsParse picks it up again.
  const String xml = PackageObjectXML([&](TXMLDocument* d) { script.SaveToXML(d, TXMLNode()); });
  // The Context parameter added above is not part of the written element. Parameters survive
  // Clone, but not a save and load of a script on its own.
  EXPECT_NE(String::npos, xml.find(u"<script name=\"OnValidate\" scripttype=\"1\"><scriptcode><![CDATA[if (a &lt; b) "
                                   u"{}]]></scriptcode></script>"))
      << StringToUTF8(xml);
  Ref<TXMLDocument> document;
  TZCUserScriptDef back;
  back.LoadFromXML(PackageDefsParse(document, xml));
  EXPECT_EQ(u"if (a < b) {}", back.GetScript());
  EXPECT_EQ(TZCScriptType::stProcedure, back.GetScriptType());

  Ref<IZCUserScriptDef> copy = script.Clone();
  EXPECT_EQ(u"OnValidate", copy->GetName());
  // The copy owns a parameter list of its own, with the one entry carried over.
  EXPECT_NE(script.GetParams(), copy->GetParams());
  EXPECT_EQ(1, copy->GetParams()->GetCount());

  // The script type is required: leaving it out is refused in the same way as a value that is no
  // number, and with the same path.
  for (const char16_t* bad : {u"<script name=\"X\" scripttype=\"one\"/>", u"<script name=\"X\"/>"}) {
    try {
      back.LoadFromXML(PackageDefsParse(document, bad));
      ADD_FAILURE() << StringToUTF8(bad);
    } catch (const EPackageFormatError& e) {
      EXPECT_EQ(u"@scripttype", e.Path());
    }
  }
}

TEST(PackageControlEventDef, RoundTripsAndSkipsTheCheckForPowerShell) {
  TScopedFakeScriptEngines fakes;
  TZCUserActionControlEventDef event;
  event.SetName(u"OnClick");
  event.SetControlName(u"Button1");
  // Comma text puts quotes around an entry with a space, so this is two parameters, Sender and X
  // Y. In the attribute the quotes turn into entities and are undone on loading.
  event.GetParameters()->SetCommaText(u"Sender,\"X Y\"");
  event.SetScript(u"a < b");
  const String xml = PackageObjectXML([&](TXMLDocument* d) { event.SaveToXML(d, TXMLNode()); });
  EXPECT_NE(String::npos, xml.find(u"<controlevent name=\"OnClick\" controlname=\"Button1\" parameters=\"Sender,&quot;X "
                                   u"Y&quot;\"><scriptcode><![CDATA[a &lt; b]]></scriptcode></controlevent>"))
      << StringToUTF8(xml);
  Ref<TXMLDocument> document;
  TZCUserActionControlEventDef back;
  back.LoadFromXML(PackageDefsParse(document, xml));
  EXPECT_EQ(2, back.GetParameters()->Count());
  EXPECT_EQ(u"X Y", back.GetParameters()->Strings(1));
  EXPECT_EQ(u"a < b", back.GetScript());

  TStringList messages;
  back.Validate(&messages, u"PowerShell");
  // PowerShell scripts are never handed to an engine by this check, so no call is recorded.
  EXPECT_TRUE(fakes.Engines().Calls().empty());
  // A freshly loaded event, so that nothing kept from the PowerShell pass can influence the
  // JavaScript one.
  TZCUserActionControlEventDef checked;
  checked.LoadFromXML(PackageDefsParse(document, xml));
  checked.Validate(&messages, u"JavaScript");
  ASSERT_EQ(1u, fakes.Engines().Calls().size());
  // An event handler is checked as a procedure named after the event, whichever control it belongs
  // to.
  EXPECT_EQ(u"procedure OnClick\r\na < b\r\nend", fakes.Engines().Calls()[0].Text);
}

TEST(PackageOptionsDef, StartsWithAnIdATitleAndThePerMachineStore) {
  TZCUserOptionsDef options;
  // A GUID in its braced form: 32 hex digits, 4 hyphens and 2 braces make 38 characters.
  EXPECT_EQ(38u, options.GetOptionGUID().size());
  EXPECT_EQ(u"Options Title", options.GetOptionTitle());
  EXPECT_EQ(TZCOptionsSaveLocation::olMachine, options.GetOptionsLocation());
  Ref<IZCUserActionPropertyDef> p = options.NewProperty(u"Host", TZCUserActionPropertyType::ptString, false);
  // The options object marks the properties it creates as options; the caller passes no subtype.
  EXPECT_EQ(TZCUserActionPropertySubType::stOption, p->GetSubType());
  // NewProperty settles a clash by numbering, keeping the caller's spelling: "host" clashes with
  // "Host" and becomes "host1". InsertProperty below does not number but raises, so a caller that
  // needs the exact name learns of the clash.
  EXPECT_EQ(u"host1", options.NewProperty(u"host", TZCUserActionPropertyType::ptString, false)->GetName());
  try {
    options.InsertProperty(nullptr, u"HOST", TZCUserActionPropertyType::ptString, false);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(u"Property : HOST - already exists!", e.Message());
  }
}

TEST(PackageOptionsDef, RoundTripsItsElement) {
  TZCUserOptionsDef options;
  options.SetOptionTitle(u"Deploy");
  options.SetCategory(u"Tools");
  options.SetOptionsKeyName(u"DeployKey");
  options.SetOptionsLocation(TZCOptionsSaveLocation::olUser);
  options.SetOptionsFrameHelpTopic(42);
  options.SetSearchKeyWords(u"a<b");
  options.SetIconString(u"ICON");
  options.NewProperty(u"Host", TZCUserActionPropertyType::ptString, true);
  Ref<TXMLDocument> saved = GetEmptyXMLDoc();
  options.SaveToXML(saved.get(), TXMLNode());
  const String xml = saved->XML();
  // The search words are escaped twice: "a<b" first becomes a&lt;b, then the attribute writer
  // escapes the ampersand, giving a&amp;lt;b. Loading has to undo both steps to get "a<b" back.
  EXPECT_NE(String::npos, xml.find(u"<options title=\"Deploy\" guid=\"" + options.GetOptionGUID() +
                                   u"\" category=\"Tools\" optionkeyname=\"DeployKey\" framehelptopic=\"42\" "
                                   u"optionslocation=\"USER\" searchkeywords=\"a&amp;lt;b\"><bitmap><![CDATA[ICON]]>"
                                   u"</bitmap><properties><property name=\"Host\" type=\"string\" required=\"true\"/>"
                                   u"</properties></options>"))
      << StringToUTF8(xml);

  TZCUserOptionsDef back;
  back.LoadFromXML(saved->DocumentElement());
  EXPECT_EQ(options.GetOptionGUID(), back.GetOptionGUID());
  EXPECT_EQ(u"a<b", back.GetSearchKeyWords());
  EXPECT_EQ(42u, back.GetOptionsFrameHelpTopic());
  EXPECT_EQ(TZCOptionsSaveLocation::olUser, back.GetOptionsLocation());
  EXPECT_EQ(u"ICON", back.GetIconString());
  ASSERT_TRUE(back.FindProperty(u"host"));
  // The subtype is not in the saved element, so the loader must set it again for each property it
  // reads.
  EXPECT_EQ(TZCUserActionPropertySubType::stOption, back.FindProperty(u"host")->GetSubType());

  Ref<TXMLDocument> document;
  try {
    back.LoadFromXML(PackageDefsParse(document, u"<options framehelptopic=\"ten\"/>"));
    ADD_FAILURE();
  } catch (const EPackageFormatError& e) {
    // Unlike a property, the options element puts its own name in the path.
    EXPECT_EQ(u"options/@framehelptopic", e.Path());
  }
}

TEST(PackagePropertySetDef, SerializesUnderItsFoldedTypeNameAndValidates) {
  TZCUserPropertySetDef set(u"/p/a.pkg");
  EXPECT_EQ(u"New Property Set - Rename Me!", set.GetTypeName());
  EXPECT_EQ(u"/p/a.pkg", set.GetFileName());
  set.SetTypeName(u"My Set.Two");
  // The key is the type name in lower case without its space and dot, after a fixed prefix: "My
  // Set.Two" gives "mysettwo". Type names that differ only in such characters fold to the same
  // key.
  EXPECT_EQ(u"propertyset.mysettwo", set.GetSerializeAs());

  // A name of spaces alone counts as blank.
  set.SetTypeName(u"  ");
  set.SetID(u"");
  // NewProperty has already put the property into the set, and AddProperty adds it a second time
  // without checking. The clash comes out in Validate, as one line for the pair.
  set.AddProperty(set.NewProperty(u"A", TZCUserActionPropertyType::ptString, false));
  EXPECT_EQ(u"PropertySet type name is blank\r\nPropertySet ID is blank\r\nDuplicate property name: A\r\n",
            PackageDefsLines([&](TStrings* m) { set.Validate(m); }));
}

TEST(PackagePropertySetDef, RoundTripsItsElement) {
  TZCUserPropertySetDef set;
  set.SetTypeName(u"Build & Info");
  set.SetDescription(u"what");
  set.NewProperty(u"Count", TZCUserActionPropertyType::ptInteger, false)->SetDefaultValue(u"3");
  const String xml = set.GetXML();
  // The type name is an attribute and is escaped twice, as the options' search words are: &
  // becomes &amp; and then &amp;amp;. The default value is stored as text, whatever the property's
  // type.
  EXPECT_NE(String::npos, xml.find(u"<propertyset typename=\"Build &amp;amp; Info\" id=\"" + set.GetID() +
                                   u"\"><description><![CDATA[what]]></description><properties>"
                                   u"<property name=\"Count\" type=\"integer\"><defaultvalue><![CDATA[3]]>"
                                   u"</defaultvalue></property></properties></propertyset>"))
      << StringToUTF8(xml);
  Ref<TXMLDocument> document;
  TZCUserPropertySetDef back;
  back.LoadFromXML(PackageDefsParse(document, xml));
  EXPECT_EQ(u"Build & Info", back.GetTypeName());
  EXPECT_EQ(set.GetID(), back.GetID());
  ASSERT_EQ(1, back.GetPropertyCount());
  EXPECT_EQ(u"3", back.GetProperty(0)->GetDefaultValue());
}

TEST(PackageDefaultScripts, TheShippedFileGivesEveryStandardScriptItsFirstText) {
  Ref<IZCDefaultActionScriptProvider> provider = ZCDefaultActionScriptProvider();
  ASSERT_TRUE(provider);
  struct Case {
    const char16_t* language;
    const char16_t* kind;
    const char16_t* script;
    const char16_t* text;
  } cases[] = {
      {u"JavaScript", u"StandardAction", u"OnExecute", u"return true;"},
      {u"JavaScript", u"ExecuteProgramAction", u"GetExecutablePath", u"return \"\";"},
      {u"JavaScript", u"IteratorAction", u"OnLoaded", u"// nothing to do"},
      {u"VBScript", u"DecisionAction", u"OnValidate", u"OnValidate = True"},
      {u"VBScript", u"ExecuteProgramAction", u"GetStartDir", u"GetStartDir = \"\""},
      {u"VBScript", u"ExecuteProgramAction", u"OnStdErr", u"' nothing to do"},
      {u"PowerShell", u"StandardAction", u"OnExecute", u""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.text, provider->GetDefaultScript(c.language, c.kind, c.script)) << StringToUTF8(c.script);
}

TEST(PackageDefinitionTypes, EachResolveMakesANewObject) {
  // The container must build an object per request: a shared one would let two packages edit the
  // same options. Differing GUIDs show that each object also got an identity of its own.
  Ref<IZCUserOptionsDef> a = TCoreIoC::Resolve<IZCUserOptionsDef>();
  Ref<IZCUserOptionsDef> b = TCoreIoC::Resolve<IZCUserOptionsDef>();
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  EXPECT_NE(a->GetOptionGUID(), b->GetOptionGUID());
  EXPECT_TRUE(TCoreIoC::Resolve<IZCUserPropertySetDef>());
  EXPECT_TRUE(TCoreIoC::Resolve<IZCUserActionEventDef>());
}

}  // namespace
}  // namespace Kestrix::Testing
