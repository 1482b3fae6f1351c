/*
 * Converts between package file text and the program's values, walks and builds the XML of
 * definitions, and writes a package in its encrypted form. Readers go from an element through the
 * path walk to its children, then through the keyword or integer conversions. Refused integers
 * leave here as EPackageFormatError, while refused keywords leave as plain exceptions that
 * PackageKeyword turns into one. Nothing is cached between calls.
 */
#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.Utils.h"

#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.PackageDef.h"
#include "Core/Process/Kestrix.Core.Process.Environment.h"
#include "Core/Utils/Kestrix.Core.Utils.Crypto.h"
#include "Core/Utils/Kestrix.Core.Utils.Files.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "Core/Utils/Kestrix.Core.Utils.XML.h"
#include "RTL/AtomicFile.h"
#include "RTL/Classes.h"

namespace Kestrix {

// The position in each table is the enumeration's value, so an entry may move only together with
// its enumerator: PackageKeywordLookup casts the index straight back.
const char16_t* const ZCUserActionTypeToString[4] = {u"Script", u"ComObject", u"DotNet", u"PowerShell"};
const char16_t* const ZCUserActionBaseTypeToString[4] = {u"Standard Action", u"Execute Program Action",
                                                         u"Iterator Action", u"Decision Action"};
const char16_t* const ZCUserActionPropertyTypeToString[6] = {u"string",   u"strings",  u"integer",
                                                             u"boolean",  u"datetime", u"double"};
const char16_t* const ZCEventParamTypeToString[2] = {u"in", u"inout"};

namespace {

// Finds the upper-cased text among the upper-cased written forms; extra pairs add further spellings.
template <class E, size_t N>
E PackageKeywordLookup(const String& text, const char16_t* const (&names)[N], const char16_t* message,
                       std::initializer_list<std::pair<const char16_t*, E>> extra = {}) {
  // Only the text and the table names are upper-cased here. The extra spellings are compared as
  // they stand, so they must be written in capitals or they never match.
  const String key = UpperCase(text);
  for (size_t i = 0; i < N; ++i)
    if (key == UpperCase(names[i])) return static_cast<E>(i);
  for (const auto& [name, value] : extra)
    if (key == name) return value;
  // The message already ends in its separator, so the refused text is appended as the file had it,
  // not upper-cased.
  throw Exception(message + text);
}

}  // namespace

// Two spellings lead to atRuntimeScript: "PowerShell", found at index 3 of the table, and
// "RuntimeScript", found among the extra pairs.
TZCUserActionImplType ZCUserActionStringToType(const String& text) {
  return PackageKeywordLookup<TZCUserActionImplType>(text, ZCUserActionTypeToString, u"Unknown ZCUserActionType : ",
                                                     {{u"RUNTIMESCRIPT", TZCUserActionImplType::atRuntimeScript}});
}

TZCUserActionBaseType ZCUserActionStringToBaseType(const String& text) {
  return PackageKeywordLookup<TZCUserActionBaseType>(text, ZCUserActionBaseTypeToString,
                                                     u"Unknown ZCUserActionBaseType : ");
}

TZCUserActionPropertyType ZCUserPropertyStringToType(const String& text) {
  return PackageKeywordLookup<TZCUserActionPropertyType>(text, ZCUserActionPropertyTypeToString,
                                                         u"Unknown ZCUserActionPropertyType : ");
}

TZCEventParamType ZCUserEventStringToType(const String& text) {
  return PackageKeywordLookup<TZCEventParamType>(text, ZCEventParamTypeToString, u"Unknown ZCEventParamType : ");
}

String GetPackageKey() {
  String key;
  // A variable that is set but empty counts as not set.
  if (TProcessEnvironment::TryGet(u"LUMACRON_PACKAGE_KEY", key) && !key.empty()) return key;
  return u"pzmv#813!+KTRN";
}

// The password goes to the package's own save, while the package key encrypts the whole resulting
// stream. The unencrypted text is held only in the memory stream, and the target is not opened
// before that save has succeeded.
void ExportActionPackage(IZCUserActionPackageDef* package, const String& password, const String& fileName, bool) {
  if (TPathUtils::FileExists(fileName) && TFileInfo::IsReadOnly(fileName))
    throw Exception(u"Cannot overwrite read only file!");
  TMemoryStream plain;
  if (!package->SaveToStream(&plain, password))
    throw Exception(u"Error exporting action package - unable to save to xml stream");
  // Rewinds after the save so that encryption starts at the first byte.
  plain.SetPosition(0);
  // The new file replaces the old one only once it is whole.
  TAtomicFileWriter writer(fileName);
  TCryptoUtils::EncryptStream(&plain, &writer.Stream(), GetPackageKey());
  writer.Commit();
}

// Position is written as given, so the caller does the counting; it matters only for an element
// without a name.
String PackageElementStep(const String& element, const String& name, Integer position) {
  return name.empty() ? element + u"[" + IntToStr(position) + u"]" : element + u"[@name='" + name + u"']";
}

String PackageElementStep(const String& element, const TXMLNode& node, Integer position) {
  return PackageElementStep(element, UnEscapeForXML(node.GetAttribute(u"name")), position);
}

namespace {

// Takes one step off the path, matches it against the direct children and recurses into each match
// with the rest, which yields document order. With firstOnly, out must be empty on entry, because
// any entry in it ends the search.
void PackageCollectChildren(const TXMLNode& element, StringView path, std::vector<TXMLNode>& out, bool firstOnly) {
  const size_t slash = path.find(u'/');
  const StringView step = path.substr(0, slash);
  StringView name = step, attribute, value;
  // For "event[@name='OnX']" the bracket is at 5 and equals at 11, so the name is "event", the
  // attribute is 4 characters from 7, "name", and the value is 18 - 11 - 4 = 3 characters from 13,
  // "OnX".
  if (const size_t bracket = step.find(u"[@"); bracket != StringView::npos) {
    name = step.substr(0, bracket);
    const size_t equals = step.find(u"='", bracket);
    attribute = step.substr(bracket + 2, equals - bracket - 2);
    value = step.substr(equals + 2, step.size() - equals - 4);
  }
  // The usual last step, a plain name of which the first is wanted, needs no list of all.
  if (firstOnly && slash == StringView::npos && attribute.empty()) {
    if (TXMLNode c = element.ChildElement(name)) out.push_back(std::move(c));
    return;
  }
  String found;
  for (const TXMLNode& c : element.ChildElements(name)) {
    // An element without the attribute is skipped even when the wanted value is empty.
    if (!attribute.empty() && (!c.TryGetAttribute(attribute, found) || found != value)) continue;
    if (slash == StringView::npos)
      out.push_back(c);
    else
      PackageCollectChildren(c, path.substr(slash + 1), out, firstOnly);
    // Tested after each child, not after the first match: if the first "events" holds no "event",
    // the walk goes on to the next "events".
    if (firstOnly && !out.empty()) return;
  }
}

}  // namespace

std::vector<TXMLNode> PackageChildElements(const TXMLNode& element, StringView path) {
  std::vector<TXMLNode> out;
  PackageCollectChildren(element, path, out, false);
  return out;
}

TXMLNode PackageChildElement(const TXMLNode& element, StringView path) {
  // A plain name, the usual path, is one walk over the children.
  if (path.find_first_of(u"/[") == StringView::npos) return element.ChildElement(path);
  // Steps with a slash or a condition go through the general walk, which stops at its first hit.
  std::vector<TXMLNode> out;
  PackageCollectChildren(element, path, out, true);
  return out.empty() ? TXMLNode() : out.front();
}

String PackageCDataChild(const TXMLNode& element, StringView child) {
  TXMLNode node = PackageChildElement(element, child);
  if (!node) return {};
  TXMLNode first = node.FirstChild();
  // Ordinary text is not accepted, nor is a CDATA section that follows another node; both read as
  // empty, just like a missing child.
  if (!first || first.NodeType() != TXMLNodeType::ntCData) return {};
  return first.NodeValue();
}

// Appends without looking for an existing child of that name. After a second call
// PackageCDataChild still finds the first one.
void AddPackageCDataChild(TXMLDocument* document, const TXMLNode& element, const String& child, const String& data) {
  TXMLNode node = document->CreateElement(child);
  node.AppendChild(document->CreateCDATASection(data));
  TXMLNode(element).AppendChild(node);
}

// An empty parent makes the element the document's root, which lets a definition save itself
// alone, as under PackageObjectXML, with the code it uses inside a package.
TXMLNode NewPackageElement(TXMLDocument* document, const TXMLNode& parent, const String& name) {
  TXMLNode element = document->CreateElement(name);
  if (parent)
    TXMLNode(parent).AppendChild(element);
  else
    document->AppendChild(element);
  return element;
}

Integer PackageStrictInteger(const TXMLNode& element, const String& attribute) {
  try {
    return StrToInt(element.GetAttribute(attribute));
  } catch (const Exception& e) {
    // The path starts at the attribute, such as "@type"; each enclosing ReadPackageElement then
    // puts its own step in front while the error travels outwards.
    throw EPackageFormatError(e.Message(), u"@" + attribute);
  }
}

// The callback gets a borrowed pointer that is valid only during the call, since the document is
// released on return.
String PackageObjectXML(const std::function<void(TXMLDocument*)>& save) {
  Ref<TXMLDocument> document = GetEmptyXMLDoc();
  save(document.get());
  return document->XML();
}

}  // namespace Kestrix
