#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.PageDefs.h"

#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.Utils.h"
#include "Core/Scripting/Kestrix.Core.Scripting.Interfaces.h"
#include "Core/Utils/Kestrix.Core.Utils.XML.h"
#include "RTL/Classes.h"

namespace Kestrix {

TZCUserActionControlEventDef::TZCUserActionControlEventDef() : FParameters(std::make_unique<TStringList>()) {}

TZCUserActionControlEventDef::~TZCUserActionControlEventDef() = default;

TStrings* TZCUserActionControlEventDef::GetParameters() { return FParameters.get(); }

void TZCUserActionControlEventDef::SetScript(const String& value) {
  if (value == FScript) return;
  FScript = value;
  FScriptIsValid = false;
}

String TZCUserActionControlEventDef::GetHeader(const String& language, const String& prefix) {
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
  element.SetAttribute(u"parameters", FParameters->CommaText());
  if (!FScript.empty()) AddPackageCDataChild(document, element, u"scriptcode", EscapeForXML(FScript, true, false));
}

void TZCUserActionControlEventDef::LoadFromXML(const TXMLNode& element) {
  if (element.HasAttribute(u"name")) FName = element.GetAttribute(u"name");
  if (element.HasAttribute(u"controlname")) FControlName = element.GetAttribute(u"controlname");
  if (element.HasAttribute(u"parameters")) FParameters->SetCommaText(element.GetAttribute(u"parameters"));
  FScript = UnEscapeForXML(PackageCDataChild(element, u"scriptcode"));
  FScriptIsValid = false;
}

void TZCUserActionControlEventDef::Validate(TStrings* messages, const String& language) {
  if (FScriptIsValid) return;
  if (language == u"PowerShell") {
    FScriptIsValid = true;
    return;
  }
  const String text = GetHeader(language, FControlName) + u"\r\n" + FScript + u"\r\n" + GetFooter(language);
  FScriptIsValid = CheckUserScript(FControlName + FName, text, language, messages);
}

}  // namespace Kestrix
