// Keyword tables and conversions of action package files, and the helpers the definition objects share.
#pragma once

#include <type_traits>
#include <utility>
#include <vector>

#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.Types.h"

namespace Kestrix {

struct IZCUserActionPackageDef;

// How a user action is implemented.
KX_ENUM(TZCUserActionImplType, Byte, atScript, atComObject, atDotNet, atRuntimeScript)
// Which built-in behaviour a user action starts from.
KX_ENUM(TZCUserActionBaseType, Byte, StandardAction, ExecuteProgramAction, IteratorAction, DecisionAction)

// The written form of each keyword, indexed by the enumeration.
extern const char16_t* const ZCUserActionTypeToString[4];
extern const char16_t* const ZCUserActionBaseTypeToString[4];
extern const char16_t* const ZCUserActionPropertyTypeToString[6];
extern const char16_t* const ZCEventParamTypeToString[2];

// Any case is accepted; unknown text raises "Unknown ...: " + text.
TZCUserActionImplType ZCUserActionStringToType(const String& text);
TZCUserActionBaseType ZCUserActionStringToBaseType(const String& text);
TZCUserActionPropertyType ZCUserPropertyStringToType(const String& text);
TZCEventParamType ZCUserEventStringToType(const String& text);

// A package file that reads as XML but holds a value the reader refuses. Path names the refused element or
// attribute from the package's root, e.g. action[@name='Copy']/events/event[@name='OnX']/parameter[2]/@type.
class EPackageFormatError : public Exception {
 public:
  EPackageFormatError(String message, String path) : Exception(std::move(message)), FPath(std::move(path)) {}
  const String& Path() const noexcept { return FPath; }
  // Puts the enclosing element's step in front of the path.
  void AddOuterStep(const String& step) { FPath = FPath.empty() ? step : step + u"/" + FPath; }
  const char16_t* ClassName() const noexcept override { return u"EPackageFormatError"; }

 private:
  String FPath;
};

// The path step of an element: by its name when it has one, property[@name='Path'], else by its position
// among its kind, property[3].
String PackageElementStep(const String& element, const String& name, Integer position);
// The same for the element node, by its (unescaped) name attribute.
String PackageElementStep(const String& element, const TXMLNode& node, Integer position);

// Runs read, and on a refused value puts step in front of the error's path. Step is the text or what makes it:
// a reader of thousands of elements makes the text only for the one refused.
template <class Step, class F>
void ReadPackageElement(Step&& step, F&& read) {
  try {
    read();
  } catch (EPackageFormatError& e) {
    if constexpr (std::is_invocable_v<Step&>)
      e.AddOuterStep(step());
    else
      e.AddOuterStep(step);
    throw;
  }
}

// ---- Lists of definitions: nil or nothing outside the list, names compared ignoring case -----------------------

template <class List>
typename List::value_type PackageItemAt(const List& items, Integer index) {
  return index >= 0 && index < static_cast<Integer>(items.size()) ? items[size_t(index)] : nullptr;
}

template <class List>
void PackageItemDeleteAt(List& items, Integer index) {
  if (index >= 0 && index < static_cast<Integer>(items.size())) items.erase(items.begin() + index);
}

template <class List, class Item>
Integer PackageItemIndex(const List& items, const Item& item) {
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i] == item) return static_cast<Integer>(i);
  return -1;
}

// Swaps the places of a and b when both are in the list.
template <class List, class Item>
void PackageItemsExchange(List& items, const Item& a, const Item& b) {
  const Integer i = PackageItemIndex(items, a), j = PackageItemIndex(items, b);
  if (i >= 0 && j >= 0) std::swap(items[size_t(i)], items[size_t(j)]);
}

// The first item whose key equals value ignoring case; nil when none.
template <class List, class KeyOf>
typename List::value_type PackageItemFind(const List& items, const String& value, KeyOf keyOf) {
  for (const auto& item : items)
    if (AnsiSameText(keyOf(item), value)) return item;
  return nullptr;
}

// duplicateText + name for every later item of exactly the same name, then the item's own check.
template <class List, class Messages, class Check>
void ValidatePackageItems(const List& items, Messages* messages, const String& duplicateText, Check check) {
  for (size_t i = 0; i < items.size(); ++i) {
    const String name = items[i]->GetName();
    for (size_t j = i + 1; j < items.size(); ++j)
      if (items[j]->GetName() == name) messages->Add(duplicateText + name);
    check(items[i]);
  }
}

// name when no item has it (ignoring case), else the first free of name + "1", name + "2", ...
template <class List, class NameOf>
String UniquePackageItemName(const String& name, const List& items, NameOf nameOf) {
  auto taken = [&](const String& candidate) {
    for (const auto& item : items)
      if (AnsiSameText(nameOf(item), candidate)) return true;
    return false;
  };
  if (!taken(name)) return name;
  for (Integer i = 1;; ++i)
    if (String candidate = name + IntToStr(i); !taken(candidate)) return candidate;
}

// The key of the encrypted package form: the setting LUMACRON_PACKAGE_KEY, read at each use, else the built-in
// key that every existing ".pkgx" was written with, so that packages open everywhere. The built-in key hides
// nothing from anyone who has this source; never logged or shown.
String GetPackageKey();

// Writes the package in the encrypted form with the package key, through an atomic replace: a failure leaves
// an old file whole. Raises "Cannot overwrite read only file!" for a file without write bits (whoever runs),
// and "Error exporting action package - unable to save to xml stream". The flag changes nothing.
KX_API void ExportActionPackage(IZCUserActionPackageDef* package, const String& password, const String& fileName,
                         bool flag);

// ---- XML of package files -----------------------------------------------------------------------------------

// The child elements that the relative path of names ("events/event") selects, in document order: what XPath
// gives for it, found by walking the children (reading a package asks for thousands of them). A step may end in
// [@name='value'] to keep the elements with that attribute value.
std::vector<TXMLNode> PackageChildElements(const TXMLNode& element, StringView path);
// The first of them, or nil.
TXMLNode PackageChildElement(const TXMLNode& element, StringView path);
// Text of child's first node when that is a CDATA section, else empty.
String PackageCDataChild(const TXMLNode& element, StringView child);
// Appends <child><![CDATA[data]]></child>.
void AddPackageCDataChild(TXMLDocument* document, const TXMLNode& element, const String& child, const String& data);
// Creates element name and appends it to parent, or makes it the document element when parent is empty.
TXMLNode NewPackageElement(TXMLDocument* document, const TXMLNode& parent, const String& name);
// An integer attribute that must hold an integer: other text raises the conversion error, with the path.
Integer PackageStrictInteger(const TXMLNode& element, const String& attribute);
// A keyword: unknown text raises the conversion's message as EPackageFormatError at step.
template <class F>
auto PackageKeyword(const String& text, const String& step, F convert) {
  try {
    return convert(text);
  } catch (const EPackageFormatError&) {
    throw;
  } catch (const Exception& e) {
    throw EPackageFormatError(e.Message(), step);
  }
}
// Saves through save into a new empty document (no parent) and returns the document's text.
String PackageObjectXML(const std::function<void(TXMLDocument*)>& save);

}  // namespace Kestrix
