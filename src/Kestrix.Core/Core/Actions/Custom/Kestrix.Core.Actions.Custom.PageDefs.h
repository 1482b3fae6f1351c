// Property page definitions of user action packages: an action's own pages, pages with their own script
// language (options pages), shared pages and the proxies by which an action names a shared page.
#pragma once

#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.PropertyDefs.h"

namespace Kestrix {

class TStringList;

struct IZCUserActionControlEventDef : virtual IInterface {
  KX_INTERFACE(IZCUserActionControlEventDef, "{8B07FE4A-0F0B-4C6C-BFE2-ADCBA69EE2D4}")
  virtual String GetControlName() = 0;
  virtual String GetName() = 0;
  virtual void SetControlName(const String& value) = 0;
  virtual void SetName(const String& value) = 0;
  virtual TStrings* GetParameters() = 0;
  virtual String GetScript() = 0;
  virtual void SetScript(const String& value) = 0;
  virtual String GetHeader(const String& language, const String& prefix) = 0;
  virtual String GetFooter(const String& language) = 0;
  virtual void SaveToXML(TXMLDocument* document, const TXMLNode& parent) = 0;
  virtual void LoadFromXML(const TXMLNode& element) = 0;
  virtual void Validate(TStrings* messages, const String& language) = 0;
};

class TZCUserActionControlEventDef : public TInterfacedObject, public virtual IZCUserActionControlEventDef {
 public:
  TZCUserActionControlEventDef();
  ~TZCUserActionControlEventDef() override;
  String GetControlName() override { return FControlName; }
  String GetName() override { return FName; }
  void SetControlName(const String& value) override { FControlName = value; }
  void SetName(const String& value) override { FName = value; }
  TStrings* GetParameters() override;
  String GetScript() override { return FScript; }
  void SetScript(const String& value) override;
  String GetHeader(const String& language, const String& prefix) override;
  String GetFooter(const String& language) override;
  void SaveToXML(TXMLDocument* document, const TXMLNode& parent) override;
  void LoadFromXML(const TXMLNode& element) override;
  void Validate(TStrings* messages, const String& language) override;

 private:
  String FName;
  String FControlName;
  std::unique_ptr<TStringList> FParameters;
  String FScript;
  bool FScriptIsValid = false;
};

}  // namespace Kestrix
