/*
 * Keeps an action package as ordered lists plus a few texts, and moves it between memory and one
 * XML document format. The save paths build the tree through SaveToDocument; the load paths parse
 * a file or stream and hand the tree to LoadFromDocument, which appends to the lists, so a load
 * expects an object that holds no items yet. File name and file time are recorded after the
 * content has been accepted. Items are looked up by name or ID through getters given to shared
 * list helpers. Loading and saving leave the modified flag alone, so the caller sets it.
 */
#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.PackageDef.h"

#include <algorithm>
#include <atomic>
#include <set>

#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.OptionsDefs.h"
#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.PageDefs.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Utils/Kestrix.Core.Utils.Crypto.h"
#include "Core/Utils/Kestrix.Core.Utils.Files.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "Core/Utils/Kestrix.Core.Utils.XML.h"
#include "RTL/Classes.h"
#include "RTL/Clock.h"

namespace Kestrix {

namespace {

// Returns the element by value, so the caller's reference outlives a later removal from the list.
template <class List>
auto PackageDefAt(const List& list, Integer index) {
  // With three items, indexes 0 to 2 pass, while -1 and 3 raise before the vector is touched.
  if (index < 0 || index >= static_cast<Integer>(list.size())) RaiseListIndexError(index);
  return list[size_t(index)];
}

// The parser's reason with where it stopped.
String PackageParseErrorText(const TXMLParseError& error) {
  String text = error.Reason;
  if (error.Line > 0) text += u" (line " + IntToStr(error.Line) + u", position " + IntToStr(error.LinePos) + u")";
  return text;
}

// The extension decides, not the content, and its case does not matter: "Tools.PKGX" counts as
// encrypted.
bool PackageDefIsEncryptedName(const String& fileName) {
  return SameText(TPathUtils::ExtractFileExt(fileName, TPathUtils::TColon::InName), u".pkgx");
}

}  // namespace

// The options object is resolved once and kept for the package's life. Loading fills it in place,
// and a document without an options element leaves it as it was.
TZCUserActionPackageDef::TZCUserActionPackageDef() : FOptions(TCoreIoC::Resolve<IZCUserOptionsDef>()) {}

TZCUserActionPackageDef::~TZCUserActionPackageDef() = default;

// ---- Actions ------------------------------------------------------------------------------------------------

Ref<IZCUserActionDef> TZCUserActionPackageDef::GetAction(Integer index) { return PackageDefAt(FActions, index); }

Ref<IZCUserActionDef> TZCUserActionPackageDef::FindAction(const String& name) {
  return PackageItemFind(FActions, name, [](const auto& a) { return a->GetActionName(); });
}

Ref<IZCUserActionDef> TZCUserActionPackageDef::FindActionByID(const String& id) {
  return PackageItemFind(FActions, id, [](const auto& a) { return a->GetActionID(); });
}

Ref<IZCUserActionDef> TZCUserActionPackageDef::NewAction(const String& name) {
  Ref<IZCUserActionDef> action = Make<TZCUserActionDef>(FFileName);
  action->SetActionName(UniquePackageItemName(name, FActions, [](const auto& a) { return a->GetActionName(); }));
  action->NewActionID();
  action->SetAuthor(FAuthor);
  action->SetCopyright(FCopyright);
  FActions.push_back(action);
  return action;
}

// Looks for the same reference, not an equal name, and raises if it is absent. RemovePropertySet,
// in contrast, accepts an absent item silently.
void TZCUserActionPackageDef::DeleteAction(const Ref<IZCUserActionDef>& action) {
  auto it = std::find(FActions.begin(), FActions.end(), action);
  if (it == FActions.end()) throw EListError(u"The action is not in the package");
  FActions.erase(it);
}

void TZCUserActionPackageDef::DeleteActionAt(Integer index) {
  // Called just for its range check, since erasing at an index outside the vector is undefined
  // behaviour.
  PackageDefAt(FActions, index);
  FActions.erase(FActions.begin() + index);
}

// List order matters beyond display: SaveToDocument writes the actions in this order.
void TZCUserActionPackageDef::ExchangeActions(const Ref<IZCUserActionDef>& a, const Ref<IZCUserActionDef>& b) {
  PackageItemsExchange(FActions, a, b);
}

// ---- Property sets ------------------------------------------------------------------------------------------

Ref<IZCUserPropertySetDef> TZCUserActionPackageDef::GetPropertySet(Integer index) {
  return PackageDefAt(FPropertySets, index);
}

Ref<IZCUserPropertySetDef> TZCUserActionPackageDef::FindPropertySet(const String& typeName) {
  return PackageItemFind(FPropertySets, typeName, [](const auto& s) { return s->GetTypeName(); });
}

Ref<IZCUserPropertySetDef> TZCUserActionPackageDef::FindPropertySetByID(const String& id) {
  return PackageItemFind(FPropertySets, id, [](const auto& s) { return s->GetID(); });
}

Ref<IZCUserPropertySetDef> TZCUserActionPackageDef::NewPropertySet(const String& name) {
  Ref<IZCUserPropertySetDef> set = Make<TZCUserPropertySetDef>(FFileName);
  set->SetTypeName(UniquePackageItemName(name, FPropertySets, [](const auto& s) { return s->GetTypeName(); }));
  FPropertySets.push_back(set);
  return set;
}

void TZCUserActionPackageDef::RemovePropertySet(const Ref<IZCUserPropertySetDef>& propertySet) {
  // Does nothing when the set is not in the list, so no check is needed before the call.
  std::erase(FPropertySets, propertySet);
}

void TZCUserActionPackageDef::DeletePropertySetAt(Integer index) {
  PackageDefAt(FPropertySets, index);
  FPropertySets.erase(FPropertySets.begin() + index);
}

// ---- Shared pages -------------------------------------------------------------------------------------------

void TZCUserActionPackageDef::DeletePropertyPage(const Ref<IZCUserPropPageWithScriptDef>& page) {
  auto it = std::find(FPropertyPages.begin(), FPropertyPages.end(), page);
  if (it == FPropertyPages.end()) throw Exception(u"Unable to delete shared property page");
  FPropertyPages.erase(it);
}

void TZCUserActionPackageDef::DeletePropertyPageAt(Integer index) { PackageItemDeleteAt(FPropertyPages, index); }

Ref<IZCUserPropPageWithScriptDef> TZCUserActionPackageDef::GetPropertyPage(Integer index) {
  return PackageItemAt(FPropertyPages, index);
}

// Gives null when no page has the name; Validate depends on that to detect a proxy without its
// page.
Ref<IZCUserPropPageWithScriptDef> TZCUserActionPackageDef::FindPropertyPage(const String& name) {
  return PackageItemFind(FPropertyPages, name, [](const auto& p) { return p->GetName(); });
}

Ref<IZCUserPropPageWithScriptDef> TZCUserActionPackageDef::NewPropertyPage(const String& name) {
  Ref<IZCUserPropPageWithScriptDef> page = TCoreIoC::Resolve<IZCUserPropPageWithScriptDef>();
  page->SetName(UniquePackageItemName(name, FPropertyPages, [](const auto& p) { return p->GetName(); }));
  FPropertyPages.push_back(page);
  return page;
}

// Takes the page as it is, without making its name unique as NewPropertyPage does. A clash shows
// up later as a message from Validate.
void TZCUserActionPackageDef::AddPropertyPage(const Ref<IZCUserPropPageWithScriptDef>& page) {
  FPropertyPages.push_back(page);
}

// ---- Texts --------------------------------------------------------------------------------------------------

String TZCUserActionPackageDef::GetCommonScript(const String& language) {
  // "VBScript" and "vbscript" reach the same entry. An unknown language gives an empty text, the
  // same answer as for a language whose script was cleared.
  auto it = FCommonScripts.find(LowerCase(language));
  return it == FCommonScripts.end() ? String() : it->second;
}

void TZCUserActionPackageDef::SetCommonScript(const String& language, const String& text) {
  // Erasing instead of storing an empty text keeps GetCommonScriptCount to languages that have a
  // script, and keeps empty Script elements out of the saved document.
  if (text.empty())
    FCommonScripts.erase(LowerCase(language));
  else
    FCommonScripts[LowerCase(language)] = text;
}

bool TZCUserActionPackageDef::GetIsEncrypted() { return FFileName.empty() || PackageDefIsEncryptedName(FFileName); }

// ---- Validation ---------------------------------------------------------------------------------------------

void TZCUserActionPackageDef::Validate(TStrings* messages) {
  // Problems are collected, not thrown, so one pass reports everything found. IsValid counts these
  // messages, so adding any line here, even a mere hint, makes the package invalid.
  if (FName.empty()) messages->Add(u"Package name is blank");
  FOptions->Validate(messages);
  ValidatePackageItems(FPropertyPages, messages, u"Duplicate shared property page name: ",
                       [&](const auto& page) { page->ValidateScripts(messages); });
  // Holds the lower-cased values met so far. If one action has "Form" and a later one "FORM", the
  // later one is reported. Blank values never enter the set, so two blank ones give two "cannot be
  // empty" messages and no duplicate message.
  std::set<String> seen;
  for (const auto& action : FActions) {
    const String name = action->GetActionName(), id = action->GetSerializeAs();
    if (id.empty())
      messages->Add(name + u": Serialize A cannot be empty");
    else if (!seen.insert(LowerCase(id)).second)
      messages->Add(name + u": Serialize as is not unique : " + id);
    // The action writes to a list of its own so that each of its lines can be prefixed with the
    // action's name before joining the package's messages.
    TStringList lines;
    action->Validate(&lines);
    // A proxy that names no shared page of this package would leave the action without its page.
    for (Integer i = 0; i < action->GetPropertyPageCount(); ++i)
      if (Ref<IZCUserActionPropertyPageDef> page = action->GetPropertyPage(i);
          page->GetIsProxy() && !FindPropertyPage(page->GetName()))
        lines.Add(u"Shared property page not found: " + page->GetName());
    for (Integer i = 0; i < lines.Count(); ++i) messages->Add(name + u": " + lines.Strings(i));
  }
}

bool TZCUserActionPackageDef::IsValid() {
  TStringList lines;
  // Runs the full validation, scripts included, and discards the texts; call Validate directly
  // when the messages are needed too.
  Validate(&lines);
  return lines.Count() == 0;
}

// ---- Document -----------------------------------------------------------------------------------------------

Ref<TXMLDocument> TZCUserActionPackageDef::SaveToDocument(bool newIds) {
  // Each call builds a new document, so callers may alter the result without touching the package.
  // The actions themselves can change on the way, as noted at their loop.
  Ref<TXMLDocument> document = GetEmptyXMLDoc();
  // Texts are escaped here and unescaped in LoadFromDocument. A new text field needs both halves,
  // or its content changes with each save and load.
  auto escaped = [](const String& s) { return EscapeForXML(s, true, false); };
  TXMLNode root = document->CreateElement(u"zcactionpackage");
  root.SetAttribute(u"name", escaped(FName));
  root.SetAttribute(u"author", escaped(FAuthor));
  root.SetAttribute(u"copyright", escaped(FCopyright));
  root.SetAttribute(u"zcversion", IntToStr(FPackageVersion));
  if (!FDescription.empty()) AddPackageCDataChild(document.get(), root, u"description", escaped(FDescription));
  if (!FCommonScripts.empty()) {
    TXMLNode common = NewPackageElement(document.get(), root, u"CommonScript");
    for (const auto& [language, text] : FCommonScripts) {
      TXMLNode script = NewPackageElement(document.get(), common, u"Script");
      // The language is the lower-cased map key, so the spelling given to SetCommonScript is not
      // what gets written.
      script.SetAttribute(u"Language", language);
      script.AppendChild(document->CreateCDATASection(escaped(text)));
    }
  }
  if (!FAssociatedBPL.empty()) AddPackageCDataChild(document.get(), root, u"AssociatedBPL", escaped(FAssociatedBPL));
  document->AppendChild(root);
  TXMLNode pages = NewPackageElement(document.get(), root, u"propertypages");
  for (const auto& page : FPropertyPages) page->SaveToXML(document.get(), pages);
  for (const auto& action : FActions) {
    // This changes the live action, not just the document: one at version 4 is at 5 after the
    // save, and at 6 after another. It applies to streams as well as files. New IDs likewise stay
    // in memory, so references held by old ID stop matching.
    if (action->GetAutoIncVer()) action->SetActionVersion(action->GetActionVersion() + 1);
    if (newIds) action->NewActionID();
    action->SaveToXML(document.get(), root);
  }
  for (const auto& set : FPropertySets) set->SaveToXML(document.get(), root);
  FOptions->SaveToXML(document.get(), root);
  Integer indent = 0;
  PrettyFormatXML(root, 2, indent);
  return document;
}

bool TZCUserActionPackageDef::LoadFromDocument(TXMLDocument* document, String& error, bool checkVersion,
                                               bool includeDisabled) {
  // Both checks come before the first assignment, so a document that is not a package leaves the
  // object unchanged.
  TXMLNode root = document->DocumentElement();
  if (!root || !root.HasAttribute(u"name")) {
    error = u"Missing action package name attribute";
    return false;
  }
  FName = UnEscapeForXML(root.GetAttribute(u"name"));
  // A document without the attribute counts as version 3, and an unreadable number as 0. With the
  // default package version of 80, a file marked 80 is accepted and one marked 81 is refused,
  // unless the caller turned the check off.
  const Integer version = root.HasAttribute(u"zcversion") ? StrToIntDef(root.GetAttribute(u"zcversion"), 0) : 3;
  if (checkVersion && FPackageVersion < version) {
    error = u"Invalid Action Package Version: " + IntToStr(version);
    return false;
  }
  FDescription = UnEscapeForXML(PackageCDataChild(root, u"description"));
  // The two single-language elements are read first. A CommonScript entry for the same language
  // then replaces their text, because both end up under the same lower-cased key.
  for (const auto& [child, language] : {std::pair{u"CommonVBScript", u"VBScript"}, {u"CommonJScript", u"JavaScript"}})
    if (String text = UnEscapeForXML(PackageCDataChild(root, child)); !text.empty()) SetCommonScript(language, text);
  if (TXMLNode common = PackageChildElement(root, u"CommonScript"))
    for (TXMLNode node = common.FirstChild(); node && node.NodeType() == TXMLNodeType::ntElement;
         node = node.NextSibling()) {
      TXMLNode first = node.FirstChild();
      if (node.HasAttribute(u"Language") && first && first.NodeType() == TXMLNodeType::ntCData)
        SetCommonScript(node.GetAttribute(u"Language"), UnEscapeForXML(first.NodeValue()));
    }
  FAssociatedBPL = UnEscapeForXML(PackageCDataChild(root, u"AssociatedBPL"));
  if (root.HasAttribute(u"author")) FAuthor = UnEscapeForXML(root.GetAttribute(u"author"));
  if (root.HasAttribute(u"copyright")) FCopyright = UnEscapeForXML(root.GetAttribute(u"copyright"));
  for (const TXMLNode& node : PackageChildElements(root, u"propertypages/propertypage")) {
    Ref<IZCUserSharedPropertyPage> page = TCoreIoC::Resolve<IZCUserSharedPropertyPage>();
    page->LoadFromXML(node);
    FPropertyPages.push_back(page);
  }
  Integer position = 0;
  for (const TXMLNode& node : PackageChildElements(root, u"action")) {
    Ref<IZCUserActionDef> action = Make<TZCUserActionDef>(FFileName);
    // Counted before the enabled test, so the position given for an element is its place among the
    // action elements of the document, even when earlier ones are left out.
    ++position;
    ReadPackageElement(
        [&] { return PackageElementStep(u"action", node, position); },
        [&] { action->LoadFromXML(node); });
    // A disabled action that is left out here is gone from memory, so saving this package
    // afterwards writes a document without it. Load with includeDisabled when the package will be
    // edited and saved.
    if (includeDisabled || action->GetEnabled()) FActions.push_back(action);
  }
  for (const TXMLNode& node : PackageChildElements(root, u"propertyset")) {
    Ref<IZCUserPropertySetDef> set = Make<TZCUserPropertySetDef>(FFileName);
    set->LoadFromXML(node);
    FPropertySets.push_back(set);
  }
  if (TXMLNode options = PackageChildElement(root, u"options")) FOptions->LoadFromXML(options);
  FLastLoaded = Clock().Now();
  // One counter serves all package objects in the process, and is atomic so that loads on
  // different threads still get different numbers. It is raised past every failure return, so the
  // first successful load gets 1.
  static std::atomic<UInt64> loads{0};
  FLoadNumber = ++loads;
  return true;
}

bool TZCUserActionPackageDef::SaveToFile(const String& fileName, bool newIds) {
  // The document is built before the file is touched, so a page whose controls do not parse raises
  // while the file on disk is still intact.
  Ref<TXMLDocument> document = SaveToDocument(newIds);
  document->Save(fileName);
  FFileName = fileName;
  return true;
}

bool TZCUserActionPackageDef::SaveToStream(TStream* stream, const String& password) {
  Ref<TXMLDocument> document = SaveToDocument(false);
  TXMLNode root = document->DocumentElement();
  // The attribute goes on this temporary document and not into the package's own state. An empty
  // password writes none, and LoadFromStreamAs then asks for no match.
  if (!password.empty()) root.SetAttribute(u"Password", password);
  const bool saved = XMLSaveToStream(document.get(), stream);
  root.RemoveAttribute(u"Password");
  return saved;
}

bool TZCUserActionPackageDef::LoadFromPlainFile(const String& fileName, String& error, bool checkVersion,
                                                bool includeDisabled) {
  error.clear();
  // Returns before the file name is stored, so a caller creating a new file sets the name itself
  // or gets it from SaveToFile.
  if (!TPathUtils::FileExists(fileName)) return true;
  // Taken before the read: a change made while it reads shows at the next reload.
  const TDateTime fileTime = TFileInfo::GetFileDateTime(fileName);
  Ref<TXMLDocument> document = NewXMLDocument();
  if (!document->Load(fileName)) {
    error = PackageParseErrorText(document->ParseError());
    return false;
  }
  if (!LoadFromDocument(document.get(), error, checkVersion, includeDisabled)) return false;
  FFileName = fileName;
  FLoadedFileTime = fileTime;
  return true;
}

bool TZCUserActionPackageDef::LoadFromFile(const String& fileName, String& error) {
  error.clear();
  // Cleared first so that a failed load does not leave the former name behind. Until a load
  // succeeds, GetIsEncrypted therefore answers true.
  FFileName.clear();
  // A package that is not there was not loaded, whatever its form.
  if (!TPathUtils::FileExists(fileName)) {
    error = u"Package file not found : " + fileName;
    return false;
  }
  // The existence test above must stay ahead of this call, because LoadFromPlainFile reports
  // success for a file that is not there.
  if (!PackageDefIsEncryptedName(fileName)) return LoadFromPlainFile(fileName, error, true, false);
  const TDateTime fileTime = TFileInfo::GetFileDateTime(fileName);
  // The bytes are decrypted where they were read and parsed there: no second stream or copy in between.
  TMemoryStream bytes;
  bytes.LoadFromFile(fileName);
  // The same size serves decryption and parsing, so the decryption has to keep the byte count.
  const auto size = static_cast<size_t>(bytes.Size());
  TCryptoUtils::DecryptInPlace(bytes.Memory(), size, GetPackageKey());
  Ref<TXMLDocument> document = NewXMLDocument();
  if (!document->LoadFromBytes(bytes.Memory(), size)) {
    error = PackageParseErrorText(document->ParseError());
    return false;
  }
  if (!LoadFromDocument(document.get(), error, true, false)) return false;
  FFileName = fileName;
  FLoadedFileTime = fileTime;
  return true;
}

bool TZCUserActionPackageDef::LoadFromStream(TStream* stream, const String& password, String& error) {
  // With no file name to record, the package counts as encrypted afterwards.
  return LoadFromStreamAs(String(), stream, password, error);
}

bool TZCUserActionPackageDef::LoadFromStreamAs(const String& fileName, TStream* stream, const String& password,
                                               String& error) {
  if (!stream) throw EAssertionFailed(u"LoadFromStreamAs needs a stream");
  error.clear();
  // Reading starts at the beginning wherever the caller left the stream, so the stream must be
  // able to seek and hold nothing ahead of the document.
  stream->SetPosition(0);
  Ref<TXMLDocument> document = NewXMLDocument();
  if (!XMLLoadFromStream(document.get(), stream)) {
    error = PackageParseErrorText(document->ParseError());
    return false;
  }
  // The password is checked before anything is read, so a refused document changes nothing.
  if (TXMLNode root = document->DocumentElement();
      root && root.HasAttribute(u"Password") && root.GetAttribute(u"Password") != password) {
    error = u"Incorrect password";
    return false;
  }
  if (!LoadFromDocument(document.get(), error, true, false)) return false;
  // The name is a label from the caller; no file is opened, and the loaded file time keeps its
  // earlier value.
  FFileName = fileName;
  return true;
}

}  // namespace Kestrix
