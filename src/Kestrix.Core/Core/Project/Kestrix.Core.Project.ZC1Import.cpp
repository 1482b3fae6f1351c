/*
 * Converts in two stages: search and replace over the raw text, then a new tree built from the
 * parsed result. ConvertZC1Project refuses a text in which FindDeclaration sees no namespace
 * declaration, and removes that declaration and its prefix so that plain names remain for the
 * XPath queries. The first two top-level actions and the project variables then move into a fresh
 * KXXML tree through the Add helpers, which append to the parent they are given. The schema URI is
 * the one piece of shared state; it is copied out under its lock.
 */
#include "Core/Project/Kestrix.Core.Project.ZC1Import.h"

#include <mutex>

#include "Core/Kestrix.Core.Utils.h"
#include "Core/Utils/Kestrix.Core.Utils.XML.h"

namespace Kestrix {

namespace {

struct TSchemaSetting {
  std::mutex Lock;
  String URI;
};
// The static is built on the first call, which C++ makes thread-safe, so the setting is ready
// whichever unit asks first.
TSchemaSetting& Schema() {
  static TSchemaSetting setting;
  return setting;
}

bool IsIdentifierChar(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

// Every occurrence of what, ignoring ASCII case, replaced by with. With wholeWord only occurrences that are a
// whole identifier and not already qualified by "Action." count.
String ReplaceNoCase(const String& text, const String& what, const String& with, bool wholeWord = false) {
  // Matches are found in the lower-cased copy but cut from the original, so both must have the
  // same length, position for position. The key must not be empty, because the search advances by
  // its length.
  const String lower = LowerCase(text);
  const String key = LowerCase(what);
  const String qualifier = u"action.";
  String out;
  size_t from = 0;
  for (size_t at = lower.find(key); at != String::npos; at = lower.find(key, at + key.size())) {
    if (wholeWord) {
      const size_t end = at + key.size();
      const bool whole = (at == 0 || !IsIdentifierChar(text[at - 1])) && (end >= text.size() || !IsIdentifierChar(text[end]));
      // For "Action.SetLogTitle" the match is at 7 and the seven characters before it equal the
      // qualifier, so it is skipped. The size test comes first because the subtraction would wrap
      // around for a match nearer the start.
      const bool qualified = at >= qualifier.size() && lower.compare(at - qualifier.size(), qualifier.size(), qualifier) == 0;
      // Leaving "from" where it is keeps the skipped text: the next append copies it along.
      if (!whole || qualified) continue;
    }
    out.append(text, from, at - from);
    out += with;
    from = at + key.size();
  }
  out.append(text, from, String::npos);
  return out;
}

// The declaration " xmlns:kestrix="URI"" as it stands in the text, or empty.
String FindDeclaration(const String& text) {
  const String lower = LowerCase(text);
  String uri;
  {
    // Copied out so that the lock is not held during the scan.
    std::lock_guard<std::mutex> hold(Schema().Lock);
    uri = Schema().URI;
  }
  const String prefix = u"xmlns:kestrix=";
  // A candidate without quotes, without a closing quote or with another URI is passed over and the
  // search goes on, so a later valid declaration is still found.
  for (size_t at = lower.find(prefix); at != String::npos; at = lower.find(prefix, at + 1)) {
    const size_t open = at + prefix.size();
    if (open >= text.size() || (text[open] != u'"' && text[open] != u'\'')) continue;
    const size_t close = text.find(text[open], open + 1);
    if (close == String::npos) continue;
    if (!uri.empty() && !SameText(text.substr(open + 1, close - open - 1), uri)) continue;
    // One leading space goes with the declaration: removing it from <KXXML xmlns:kestrix="a">
    // leaves <KXXML>.
    const size_t start = at > 0 && text[at - 1] == u' ' ? at - 1 : at;
    return text.substr(start, close + 1 - start);
  }
  return String();
}

// With multiValue the attribute is written as "0"; without it the attribute is left out. Empty
// text gives an element without a text node.
TXMLNode AddProperty(TXMLDocument* doc, TXMLNode parent, const String& name, const String& type, const String& text,
                     bool multiValue = true) {
  TXMLNode p = doc->CreateElement(u"Property");
  if (multiValue) p.SetAttribute(u"MultiValue", u"0");
  p.SetAttribute(u"name", name);
  p.SetAttribute(u"type", type);
  if (!text.empty()) p.AppendChild(doc->CreateTextNode(text));
  return parent.AppendChild(p);
}

TXMLNode AddObject(TXMLDocument* doc, TXMLNode parent, const String& cls, const String& xmlID = NewGUIDString()) {
  TXMLNode o = doc->CreateElement(u"Object");
  o.SetAttribute(u"Class", cls);
  o.SetAttribute(u"XMLID", xmlID);
  return parent.AppendChild(o);
}

// The two flags are opposites, so a list is either the main or the failure list. The action is
// taken out of its old place in the tree, not copied.
void AddList(TXMLDocument* doc, TXMLNode lists, const String& xmlID, bool failure, const String& name,
             const TXMLNode& action) {
  TXMLNode list = AddObject(doc, lists, u"TTarget", xmlID);
  AddProperty(doc, list, u"IsFailure", u"Boolean", failure ? u"True" : u"False", false);
  AddProperty(doc, list, u"IsMain", u"Boolean", failure ? u"False" : u"True", false);
  AddProperty(doc, list, u"ListID", u"String", NewGUIDString());
  AddProperty(doc, list, u"Name", u"String", name);
  list.AppendChild(action);
}

}  // namespace

String GetZC1SchemaURI() {
  std::lock_guard<std::mutex> hold(Schema().Lock);
  return Schema().URI;
}

void SetZC1SchemaURI(const String& uri) {
  std::lock_guard<std::mutex> hold(Schema().Lock);
  Schema().URI = uri;
}

String ConvertZC1Project(const String& source) {
  const String declaration = FindDeclaration(source);
  if (declaration.empty()) throw Exception(u"Not a zelcor 1 project file");
  String text = ReplaceNoCase(source, u"<?xml version=\"1.0\"?>", u"<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>");
  text = ReplaceNoCase(text, declaration, u"");
  static const std::pair<const char16_t*, const char16_t*> kPlain[] = {
      {u"\"TExportFormat\">XML<", u"\"TExportFormat\">efXML<"},
      {u"\"TExportFormat\">HTML<", u"\"TExportFormat\">efHTML<"},
      {u"\"TExportFormat\">Text<", u"\"TExportFormat\">efText<"},
      {u"kestrix:PropertyType", u"type"},
      {u"kestrix:PropertyName", u"name"},
      {u"kestrix:", u""},
      // Through a stand-in, so that the rule for the shorter name leaves the longer one alone.
      {u"TKXDotNetBuildAction", u"TZCXX"},
      {u"TBuildAction", u"TZCAction"},
      {u"TZCXX", u"TKXDotNetBuildAction"},
  };
  for (const auto& [what, with] : kPlain) text = ReplaceNoCase(text, what, with);
  // Script calls: whole names only, and never twice ("Action.ExpandExpression" stays as it is).
  static const std::pair<const char16_t*, const char16_t*> kScript[] = {
      {u"ExpandExpression", u"Action.ExpandExpression"},
      {u"SetLogTitle", u"Action.SetLogTitle"},
      {u"SetRunTitle", u"Action.SetLogTitle"},
      {u"ExportLogFile", u"'- ExportLogFile not available in ZC2"},
      {u"ExportLogRunFile", u"'- ExportLogRunFile not available in ZC2"},
  };
  for (const auto& [what, with] : kScript) text = ReplaceNoCase(text, what, with, true);

  Ref<TXMLDocument> legacy = NewXMLDocument();
  if (!legacy->LoadXML(text)) return String();
  for (TXMLNode object : legacy->SelectNodes(u"//Object")) object.SetAttribute(u"XMLID", NewGUIDString());
  // Finds the class name that the replacements above have put in place of "TBuildAction". Only
  // objects directly below KXXML match; nested actions stay inside their parents.
  const std::vector<TXMLNode> actions = legacy->SelectNodes(u"//KXXML/Object[@Class=\"TZCAction\"]");
  if (actions.empty()) return String();

  // The new tree is built in the same document, so the action elements move rather than cross documents.
  TXMLDocument* d = legacy.get();
  // This root is not attached to the document, so the "//KXXML" query for the variables below
  // still sees the old tree alone.
  TXMLNode root = d->CreateElement(u"KXXML");
  TXMLNode project = AddObject(d, root, u"TZCProject");
  AddProperty(d, project, u"Name", u"String", u"Imported ZC1 Project");
  AddProperty(d, project, u"ProjectID", u"String", String());
  TXMLNode lists = AddObject(d, project, u"TTargetCollection");
  const std::vector<TXMLNode> legacyVariables = legacy->SelectNodes(u"//KXXML/projectvariable");
  AddList(d, lists, NewGUIDString(), false, u"Main", actions[0]);
  if (actions.size() >= 2) AddList(d, lists, u"999996", true, u"OnFailure", actions[1]);
  TXMLNode variables = AddObject(d, project, u"TZCVariablesCollection");
  Integer i = 0;
  for (const TXMLNode& legacyVariable : legacyVariables) {
    // Variable ids count down from 999994 (then 999993 and so on), which keeps them clear of the
    // failure list's 999996.
    TXMLNode v = AddObject(d, variables, u"TZCVariable", IntToStr(999994 - i++));
    AddProperty(d, v, u"DefaultValue", u"String", legacyVariable.GetAttribute(u"defaultvalue"));
    AddProperty(d, v, u"IsMacro", u"Boolean", u"False", false);
    // Only "0" turns the flag off; any other text, an empty one included, gives True.
    AddProperty(d, v, u"MakeEnv", u"Boolean", legacyVariable.GetAttribute(u"makeenv") == u"0" ? u"False" : u"True",
                false);
    AddProperty(d, v, u"Name", u"String", legacyVariable.GetAttribute(u"name"));
    AddProperty(d, v, u"VariableType", u"TVariableScope", u"vtProject");
  }
  // A declaration is no processing instruction to the XML library: it is written as text.
  return u"<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n" + root.XML();
}

}  // namespace Kestrix
