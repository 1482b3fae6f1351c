/*
 * Edits, checks, saves and loads a package's options definition and its property sets. Properties
 * are handled by the inherited FProperties, option pages by shared helpers over FOptionPages, and
 * new page objects come from the service registry. Each LoadFromXML reads what the matching
 * SaveToXML writes, so element and attribute names, escaping and number form have to change in
 * both. Validate adds messages to the caller's list and does not stop at the first problem.
 */
#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.OptionsDefs.h"

#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.Utils.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Utils.h"
#include "Core/Utils/Kestrix.Core.Utils.XML.h"
#include "RTL/Classes.h"

namespace Kestrix {

// ---- TZCUserOptionsDef --------------------------------------------------------------------------------------

TZCUserOptionsDef::TZCUserOptionsDef() : FOptionGUID(NewGUIDString()) {}

Ref<IZCUserActionPropertyDef> TZCUserOptionsDef::NewProperty(const String& name, TZCUserActionPropertyType type,
                                                             bool required) {
  Ref<IZCUserActionPropertyDef> property = FProperties.New(name, type, required);
  property->SetSubType(TZCUserActionPropertySubType::stOption);
  return property;
}

Ref<IZCUserActionPropertyDef> TZCUserOptionsDef::InsertProperty(const Ref<IZCUserActionPropertyDef>& before,
                                                                const String& name, TZCUserActionPropertyType type,
                                                                bool required) {
  Ref<IZCUserActionPropertyDef> property = FProperties.Insert(before, name, type, required);
  property->SetSubType(TZCUserActionPropertySubType::stOption);
  return property;
}

void TZCUserOptionsDef::NewOptionGUID() { FOptionGUID = NewGUIDString(); }

void TZCUserOptionsDef::RemoveOptionPage(const Ref<IZCUserPropPageWithScriptDef>& page) {
  // Removes each entry that equals the page; if there is none, the list stays as it is and nothing
  // is reported.
  std::erase(FOptionPages, page);
}

void TZCUserOptionsDef::DeleteOptionPageAt(Integer index) { PackageItemDeleteAt(FOptionPages, index); }

Ref<IZCUserPropPageWithScriptDef> TZCUserOptionsDef::GetOptionPage(Integer index) {
  return PackageItemAt(FOptionPages, index);
}

Ref<IZCUserPropPageWithScriptDef> TZCUserOptionsDef::FindOptionPage(const String& name) {
  return PackageItemFind(FOptionPages, name, [](const auto& p) { return p->GetName(); });
}

Ref<IZCUserPropPageWithScriptDef> TZCUserOptionsDef::NewOptionPage(const String& name) {
  Ref<IZCUserPropPageWithScriptDef> page = TCoreIoC::Resolve<IZCUserPropPageWithScriptDef>();
  // The name is made unique while the new page is still outside the list, so the page is not
  // compared with itself.
  page->SetName(UniquePackageItemName(name, FOptionPages, [](const auto& p) { return p->GetName(); }));
  FOptionPages.push_back(page);
  return page;
}

void TZCUserOptionsDef::ExchangeOptionPages(const Ref<IZCUserPropPageWithScriptDef>& a,
                                            const Ref<IZCUserPropPageWithScriptDef>& b) {
  PackageItemsExchange(FOptionPages, a, b);
}

void TZCUserOptionsDef::SaveToXML(TXMLDocument* document, const TXMLNode& parent) {
  TXMLNode element = NewPackageElement(document, parent, u"options");
  if (!FIconString.empty()) AddPackageCDataChild(document, element, u"bitmap", FIconString);
  element.SetAttribute(u"title", FOptionTitle);
  element.SetAttribute(u"guid", FOptionGUID);
  element.SetAttribute(u"category", FCategory);
  element.SetAttribute(u"optionkeyname", FOptionsKeyName);
  // Written as the strict reader takes it back: a signed integer.
  element.SetAttribute(u"framehelptopic", IntToStr(static_cast<Integer>(FOptionsFrameHelpTopic)));
  element.SetAttribute(u"optionslocation", FOptionsLocation == TZCOptionsSaveLocation::olUser ? u"USER" : u"MACHINE");
  // Escaped here and unescaped in LoadFromXML, while title, category and key name go through
  // neither step.
  element.SetAttribute(u"searchkeywords", EscapeForXML(FSearchKeyWords, true, false));
  if (FProperties.Count() > 0) FProperties.SaveToXML(document, element);
  // Without pages the optionpages element is left out, and the loader's path then simply matches
  // nothing.
  if (!FOptionPages.empty()) {
    TXMLNode pages = NewPackageElement(document, element, u"optionpages");
    for (const auto& page : FOptionPages) page->SaveToXML(document, pages);
  }
}

void TZCUserOptionsDef::LoadFromXML(const TXMLNode& element) {
  // The icon is assigned on every load, while an attribute that is absent leaves its field with
  // the value it had.
  FIconString = PackageCDataChild(element, u"bitmap");
  if (element.HasAttribute(u"title")) FOptionTitle = element.GetAttribute(u"title");
  if (element.HasAttribute(u"guid")) FOptionGUID = element.GetAttribute(u"guid");
  if (element.HasAttribute(u"category")) FCategory = element.GetAttribute(u"category");
  if (element.HasAttribute(u"optionkeyname")) FOptionsKeyName = element.GetAttribute(u"optionkeyname");
  if (element.HasAttribute(u"framehelptopic"))
    ReadPackageElement(u"options", [&] {
      // Reverses the cast made on saving: topic 4294967295 is written as -1, read as the Integer
      // -1 and cast back to 4294967295.
      FOptionsFrameHelpTopic = static_cast<Cardinal>(PackageStrictInteger(element, u"framehelptopic"));
    });
  if (element.HasAttribute(u"optionslocation"))
    FOptionsLocation = element.GetAttribute(u"optionslocation") == u"USER" ? TZCOptionsSaveLocation::olUser
                                                                          : TZCOptionsSaveLocation::olMachine;
  if (element.HasAttribute(u"searchkeywords")) FSearchKeyWords = UnEscapeForXML(element.GetAttribute(u"searchkeywords"));
  ReadPackageElement(u"options", [&] { FProperties.LoadFromXML(element); });
  // NewProperty and InsertProperty mark one property each. Loaded properties do not pass through
  // them, so the whole list is marked here once loading is done.
  for (const auto& p : FProperties.Items()) p->SetSubType(TZCUserActionPropertySubType::stOption);
  // Pages are added behind any that are already in the list; nothing is cleared first.
  for (const TXMLNode& node : PackageChildElements(element, u"optionpages/propertypage")) {
    Ref<IZCUserPropPageWithScriptDef> page = TCoreIoC::Resolve<IZCUserPropPageWithScriptDef>();
    page->LoadFromXML(node);
    FOptionPages.push_back(page);
  }
}

void TZCUserOptionsDef::Validate(TStrings* messages) {
  ValidatePackageItems(FOptionPages, messages, u"Duplicate option page name: ",
                       [&](const auto& page) { page->ValidateScripts(messages); });
  FProperties.Validate(messages, u"Duplicate option property name: ");
  // Title, category and key name are required only with at least one option page; a definition
  // holding just properties may leave them blank. Text made up of spaces counts as blank, because
  // it is trimmed first.
  if (FOptionPages.empty()) return;
  if (Trim(FOptionTitle).empty()) messages->Add(u"Options title is blank");
  if (Trim(FCategory).empty()) messages->Add(u"Options category is blank");
  if (Trim(FOptionsKeyName).empty()) messages->Add(u"Options Key Name is blank");
}

// ---- TZCUserPropertySetDef ----------------------------------------------------------------------------------

TZCUserPropertySetDef::TZCUserPropertySetDef(String fileName) : FGUID(NewGUIDString()), FFileName(std::move(fileName)) {}

void TZCUserPropertySetDef::NewID() { FGUID = NewGUIDString(); }

void TZCUserPropertySetDef::SaveToXML(TXMLDocument* document, const TXMLNode& parent) {
  TXMLNode element = NewPackageElement(document, parent, u"propertyset");
  element.SetAttribute(u"typename", EscapeForXML(FTypeName, true, false));
  element.SetAttribute(u"id", FGUID);
  // The description is escaped even though it goes into a CDATA section, and LoadFromXML unescapes
  // it to match. Dropping only one of the two steps would change texts that contain characters
  // such as an ampersand.
  if (!FDescription.empty())
    AddPackageCDataChild(document, element, u"description", EscapeForXML(FDescription, true, false));
  FProperties.SaveToXML(document, element);
}

void TZCUserPropertySetDef::LoadFromXML(const TXMLNode& element) {
  // The type name has to be read first, since the path given to ReadPackageElement below is built
  // from it: for the type name Address it is propertyset[@typename='Address'].
  if (element.HasAttribute(u"typename")) FTypeName = UnEscapeForXML(element.GetAttribute(u"typename"));
  if (element.HasAttribute(u"id")) FGUID = element.GetAttribute(u"id");
  FDescription = UnEscapeForXML(PackageCDataChild(element, u"description"));
  ReadPackageElement(u"propertyset[@typename='" + FTypeName + u"']", [&] { FProperties.LoadFromXML(element); });
}

// There is no parent element here, so an empty node is passed. Going through SaveToXML gives this
// text the same content as a set saved inside a package.
String TZCUserPropertySetDef::GetXML() {
  return PackageObjectXML([this](TXMLDocument* d) { SaveToXML(d, TXMLNode()); });
}

void TZCUserPropertySetDef::Validate(TStrings* messages) {
  if (Trim(FTypeName).empty()) messages->Add(u"PropertySet type name is blank");
  if (FGUID.empty()) messages->Add(u"PropertySet ID is blank");
  FProperties.Validate(messages, u"Duplicate property name: ");
}

}  // namespace Kestrix
