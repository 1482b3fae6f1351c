/*
 * Models the property pages of an action: a layout kept as XML text, three scripts (ReadData,
 * WriteData and Validate) and optional handlers for control events. Loading stores the layout as
 * text, and saving parses it again and imports it into the target document. A page passes its
 * script language down to its scripts and events when it validates; one derived page uses a
 * language of its own instead. A proxy page carries just a name that refers to a shared page of
 * the package. The event list is created on first use, so code that touches it must allow for
 * null.
 */
#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.PageDefs.h"

#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.Utils.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Scripting/Kestrix.Core.Scripting.Interfaces.h"
#include "Core/Utils/Kestrix.Core.Utils.XML.h"
#include "RTL/Classes.h"

namespace Kestrix {

TZCUserActionControlEventDef::TZCUserActionControlEventDef() : FParameters(std::make_unique<TStringList>()) {}

TZCUserActionControlEventDef::~TZCUserActionControlEventDef() = default;

// The event keeps ownership; the pointer is good for as long as the event lives.
TStrings* TZCUserActionControlEventDef::GetParameters() { return FParameters.get(); }

void TZCUserActionControlEventDef::SetScript(const String& value) {
  // Setting the same text again keeps an earlier successful check, so the script is not checked
  // anew.
  if (value == FScript) return;
  FScript = value;
  FScriptIsValid = false;
}

String TZCUserActionControlEventDef::GetHeader(const String& language, const String& prefix) {
  // The engine for the language builds the procedure header from the event name, the prefix and
  // the parameter list. A language without an engine gives an empty header, and GetFooter does the
  // same.
  TZCScriptEngineClass engineClass = UserScriptEngineClass(language);
  return engineClass ? engineClass->GetActionDefScriptProcHeader(FName, prefix, FParameters.get()) : String();
}

String TZCUserActionControlEventDef::GetFooter(const String& language) {
  TZCScriptEngineClass engineClass = UserScriptEngineClass(language);
  return engineClass ? engineClass->GetScriptFooter() : String();
}

void TZCUserActionControlEventDef::SaveToXML(TXMLDocument* document, const TXMLNode& parent) {
  TXMLNode element = NewPackageElement(document, parent, u"controlevent");
  element.SetAttribute(u"name", FName);
  element.SetAttribute(u"controlname", FControlName);
  // The whole list travels in one attribute: the parameters Sender and Key are written as
  // "Sender,Key" and split again on load.
  element.SetAttribute(u"parameters", FParameters->CommaText());
  if (!FScript.empty()) AddPackageCDataChild(document, element, u"scriptcode", EscapeForXML(FScript, true, false));
}

void TZCUserActionControlEventDef::LoadFromXML(const TXMLNode& element) {
  // An absent attribute keeps the present value, while the script below is replaced in every case.
  if (element.HasAttribute(u"name")) FName = element.GetAttribute(u"name");
  if (element.HasAttribute(u"controlname")) FControlName = element.GetAttribute(u"controlname");
  if (element.HasAttribute(u"parameters")) FParameters->SetCommaText(element.GetAttribute(u"parameters"));
  FScript = UnEscapeForXML(PackageCDataChild(element, u"scriptcode"));
  // The script was assigned directly and not through SetScript, so the flag has to be reset here.
  FScriptIsValid = false;
}

void TZCUserActionControlEventDef::Validate(TStrings* messages, const String& language) {
  // Success is remembered and failure is not: a script with errors is checked again and reports
  // its messages on each call until it passes.
  if (FScriptIsValid) return;
  // PowerShell scripts are accepted without being checked. The comparison is exact, so the
  // language must be spelled this way.
  if (language == u"PowerShell") {
    FScriptIsValid = true;
    return;
  }
  // The stored script is just a body, so it is wrapped in its header and footer to give the
  // checker a complete procedure. For control "Button1" and event "OnClick", the prefix is
  // "Button1" and the script is reported under "Button1OnClick".
  const String text = GetHeader(language, FControlName) + u"\r\n" + FScript + u"\r\n" + GetFooter(language);
  FScriptIsValid = CheckUserScript(FControlName + FName, text, language, messages);
}

// ---- TZCUserActionPropertyPageDef ---------------------------------------------------------------------------

namespace {

// Adds the parameters as inputs in the order given.
Ref<IZCUserScriptDef> PageDefsScript(const char16_t* name, TZCScriptType type,
                                     std::initializer_list<const char16_t*> params) {
  Ref<IZCUserScriptDef> script = TCoreIoC::Resolve<IZCUserScriptDef>();
  script->SetName(name);
  script->SetScriptType(type);
  for (const char16_t* p : params) script->GetParams()->AddParam(p, TZCEventParamType::ptIn);
  return script;
}

// The order is fixed: the constructor and LoadFromXML pick names by index, matching read, write
// and validate. The names are also the keys by which scripts are found in saved documents, so
// renaming one loses that script on load.
const char16_t* const cPageScriptNames[] = {u"ReadData", u"WriteData", u"Validate"};

}  // namespace

TZCUserActionPropertyPageDef::TZCUserActionPropertyPageDef()
    : TZCUserActionPropertyPageDef({u"Action", u"Page", u"Properties"}) {}

// All three scripts get the same parameters; a derived page can pass a different list. Validate is
// a function because it returns a result, while the other two are procedures.
TZCUserActionPropertyPageDef::TZCUserActionPropertyPageDef(std::initializer_list<const char16_t*> scriptParams)
    : FReadDataScript(PageDefsScript(cPageScriptNames[0], TZCScriptType::stProcedure, scriptParams)),
      FWriteDataScript(PageDefsScript(cPageScriptNames[1], TZCScriptType::stProcedure, scriptParams)),
      FValidateScript(PageDefsScript(cPageScriptNames[2], TZCScriptType::stFunction, scriptParams)) {}

TZCUserActionPropertyPageDef::~TZCUserActionPropertyPageDef() = default;

void TZCUserActionPropertyPageDef::SaveToXML(TXMLDocument* document, const TXMLNode& parent) {
  Ref<TXMLDocument> controls = NewXMLDocument();
  // Parsed before anything is added to the parent, so a bad layout raises without leaving half a
  // page there. If the text parses but has no root, the parser has no reason to offer and the
  // message says "no element".
  if (!controls->LoadXML(FControlsXMLSource) || !controls->DocumentElement())
    throw Exception(u"Property page " + FName + u": controls XML does not parse: " +
                    (controls->ParseError().Reason.empty() ? String(u"no element") : controls->ParseError().Reason));
  TXMLNode element = NewPackageElement(document, parent, u"propertypage");
  element.SetAttribute(u"name", EscapeForXML(FName, true, false));
  // Lets a derived page add attributes to the element without repeating the rest of the save.
  WriteExtraAttributes(element);
  // A node belongs to the document that created it, so the layout is imported, with all its
  // children, before it is attached.
  element.AppendChild(document->ImportNode(controls->DocumentElement(), true));
  if (GetControlEventCount() > 0) {
    TXMLNode events = NewPackageElement(document, element, u"controlevents");
    for (const auto& e : *FControlEvents) e->SaveToXML(document, events);
  }
  TXMLNode scripts = NewPackageElement(document, element, u"scripts");
  for (const auto& script : {FReadDataScript, FWriteDataScript, FValidateScript}) script->SaveToXML(document, scripts);
}

String TZCUserActionPropertyPageDef::GetXML() {
  return PackageObjectXML([this](TXMLDocument* d) { SaveToXML(d, TXMLNode()); });
}

void TZCUserActionPropertyPageDef::LoadFromXML(const TXMLNode& element) {
  if (element.HasAttribute(u"name")) FName = UnEscapeForXML(element.GetAttribute(u"name"));
  // A page without a layout gets the empty one, so it still saves.
  TXMLNode controls = PackageChildElement(element, u"controls");
  FControlsXMLSource = controls ? controls.XML() : String(u"<controls/>");
  std::vector<TXMLNode> events = PackageChildElements(element, u"controlevents/controlevent");
  if (!events.empty()) {
    // Created just when the document has events; a null list stands for none.
    FControlEvents = std::make_unique<std::vector<Ref<IZCUserActionControlEventDef>>>();
    for (const TXMLNode& node : events) {
      Ref<IZCUserActionControlEventDef> event = TCoreIoC::Resolve<IZCUserActionControlEventDef>();
      event->LoadFromXML(node);
      FControlEvents->push_back(event);
    }
  }
  const Ref<IZCUserScriptDef> scripts[] = {FReadDataScript, FWriteDataScript, FValidateScript};
  for (size_t i = 0; i < 3; ++i) {
    // For index 0 the path is scripts/script[@name='ReadData'], so the order of scripts in the
    // document does not matter. A script that is not found is set to empty, which removes text
    // from an earlier load.
    TXMLNode node = PackageChildElement(element, u"scripts/script[@name='" + String(cPageScriptNames[i]) + u"']");
    scripts[i]->SetScript(node ? UnEscapeForXML(PackageCDataChild(node, u"scriptcode")) : String());
  }
}

Ref<TXMLDocument> TZCUserActionPropertyPageDef::GetAsDocument() {
  Ref<TXMLDocument> document = GetEmptyXMLDoc();
  SaveToXML(document.get(), TXMLNode());
  return document;
}

void TZCUserActionPropertyPageDef::Validate(TStrings* messages, const String& language) {
  // A name made up of spaces counts as blank.
  if (Trim(FName).empty()) messages->Add(u"Property Page name is blank");
  for (const auto& script : {FReadDataScript, FWriteDataScript, FValidateScript}) script->Validate(messages, language);
  if (FControlEvents)
    for (const auto& e : *FControlEvents) e->Validate(messages, language);
}

Ref<IZCUserActionControlEventDef> TZCUserActionPropertyPageDef::AddControlEvent(const String& controlName,
                                                                                const String& eventName,
                                                                                const String& parameters) {
  Ref<IZCUserActionControlEventDef> event = TCoreIoC::Resolve<IZCUserActionControlEventDef>();
  event->SetName(eventName);
  event->SetControlName(controlName);
  event->GetParameters()->SetCommaText(parameters);
  // Nothing checks whether the control already has a handler for this event, so a second call adds
  // a second entry.
  if (!FControlEvents) FControlEvents = std::make_unique<std::vector<Ref<IZCUserActionControlEventDef>>>();
  FControlEvents->push_back(event);
  return event;
}

Integer TZCUserActionPropertyPageDef::GetControlEventCount() {
  return FControlEvents ? static_cast<Integer>(FControlEvents->size()) : 0;
}

void TZCUserActionPropertyPageDef::RemoveControlEvent(const Ref<IZCUserActionControlEventDef>& event) {
  if (FControlEvents) std::erase(*FControlEvents, event);
}

void TZCUserActionPropertyPageDef::DeleteControlEventAt(Integer index) {
  // Without a list this does nothing, whatever the index.
  if (FControlEvents) PackageItemDeleteAt(*FControlEvents, index);
}

Ref<IZCUserActionControlEventDef> TZCUserActionPropertyPageDef::GetControlEvent(Integer index) {
  // A page without events gives null for any index; the index is looked at once a list exists.
  return FControlEvents ? PackageItemAt(*FControlEvents, index) : nullptr;
}

Ref<IZCUserActionControlEventDef> TZCUserActionPropertyPageDef::FindControlEvent(const String& name) {
  // Matches the event name alone, not the control, so "OnClick" does not tell two buttons apart.
  return FControlEvents ? PackageItemFind(*FControlEvents, name, [](const auto& e) { return e->GetName(); }) : nullptr;
}

void TZCUserActionPropertyPageDef::RenameControls(TStrings* pairs) {
  if (GetControlEventCount() == 0 || !pairs || pairs->Count() == 0) return;
  // Each pair has the form old=new and is applied to all events before the next one, so order
  // counts: "A=B" followed by "B=C" turns A into C. Control names inside the script texts are not
  // changed.
  for (Integer i = 0; i < pairs->Count(); ++i) {
    const String from = pairs->Names(i), to = pairs->ValueFromIndex(i);
    for (const auto& e : *FControlEvents)
      if (e->GetControlName() == from) e->SetControlName(to);
  }
}

TXMLNode TZCUserActionPropertyPageDef::GetControlsElement(TXMLDocument* document) {
  // Looks directly below the root, which fits a document whose root is the propertypage element,
  // where SaveToXML puts the layout.
  return document ? document->DocumentElement().SelectSingleNode(u"controls") : TXMLNode();
}

// ---- Pages with their own language --------------------------------------------------------------------------

void TZCUserActionPropertyPageWithScriptDef::LoadFromXML(const TXMLNode& element) {
  // The base reads the shared parts first; the language keeps its present value when the attribute
  // is absent.
  TZCUserActionPropertyPageDef::LoadFromXML(element);
  if (element.HasAttribute(u"language")) FScriptLanguage = element.GetAttribute(u"language");
}

void TZCUserActionPropertyPageWithScriptDef::Validate(TStrings* messages, const String&) {
  // The caller's language is ignored, so scripts and events are checked in the language the page
  // was written for.
  TZCUserActionPropertyPageDef::Validate(messages, FScriptLanguage);
}

void TZCUserActionPropertyPageWithScriptDef::WriteExtraAttributes(const TXMLNode& element) {
  // The parameter is const, so the attribute is set through a copy of the handle, which refers to
  // the same element.
  TXMLNode(element).SetAttribute(u"language", FScriptLanguage);
}

// ---- TZCUserActionPropertyPageProxyDef ----------------------------------------------------------------------

void TZCUserActionPropertyPageProxyDef::SaveToXML(TXMLDocument* document, const TXMLNode& parent) {
  // No layout, events or scripts are written, since those belong to the shared page of the same
  // name. The package's Validate reports a name that matches no shared page.
  TXMLNode element = NewPackageElement(document, parent, u"propertypage");
  element.SetAttribute(u"name", EscapeForXML(FName, true, false));
  element.SetAttribute(u"sharedpageproxy", u"True");
}

String TZCUserActionPropertyPageProxyDef::GetXML() {
  return PackageObjectXML([this](TXMLDocument* d) { SaveToXML(d, TXMLNode()); });
}

void TZCUserActionPropertyPageProxyDef::LoadFromXML(const TXMLNode& element) {
  if (element.HasAttribute(u"name")) FName = UnEscapeForXML(element.GetAttribute(u"name"));
}

// A proxy has no layout of its own, so the result is an empty node; GetAsDocument gives null for
// the same reason. Callers that handle pages of both kinds must test for these.
TXMLNode TZCUserActionPropertyPageProxyDef::GetControlsElement(TXMLDocument*) { return TXMLNode(); }

Ref<TXMLDocument> TZCUserActionPropertyPageProxyDef::GetAsDocument() { return nullptr; }

}  // namespace Kestrix
