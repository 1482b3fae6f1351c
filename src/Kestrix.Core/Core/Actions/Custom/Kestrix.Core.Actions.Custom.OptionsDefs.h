// A package's options page definition and its property-set type definitions.
#pragma once

#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.PageDefs.h"

namespace Kestrix {

// Holds the option pages itself and leaves the properties to the inherited FProperties. New and
// inserted properties go through the overrides below so that they are marked as options; the
// property methods not declared here come from TZCUserPropertiesOf.
class TZCUserOptionsDef : public TInterfacedObject, public TZCUserPropertiesOf<IZCUserOptionsDef> {
 public:
  // Gives the definition a fresh GUID at once; LoadFromXML replaces it only when the element has a
  // guid attribute.
  TZCUserOptionsDef();
  // Options' properties are of the option kind.
  Ref<IZCUserActionPropertyDef> NewProperty(const String& name, TZCUserActionPropertyType type,
                                            bool required) override;
  Ref<IZCUserActionPropertyDef> InsertProperty(const Ref<IZCUserActionPropertyDef>& before, const String& name,
                                               TZCUserActionPropertyType type, bool required) override;
  String GetSearchKeyWords() override { return FSearchKeyWords; }
  void SetSearchKeyWords(const String& value) override { FSearchKeyWords = value; }
  Integer GetOptionPageCount() override { return static_cast<Integer>(FOptionPages.size()); }
  void RemoveOptionPage(const Ref<IZCUserPropPageWithScriptDef>& page) override;
  void DeleteOptionPageAt(Integer index) override;
  Ref<IZCUserPropPageWithScriptDef> GetOptionPage(Integer index) override;
  Ref<IZCUserPropPageWithScriptDef> FindOptionPage(const String& name) override;
  Ref<IZCUserPropPageWithScriptDef> NewOptionPage(const String& name) override;
  // Appends the page under the name it has. NewOptionPage makes the name unique first, so only
  // pages added this way, renamed later or loaded can clash, which Validate looks for.
  void AddOptionPage(const Ref<IZCUserPropPageWithScriptDef>& page) override { FOptionPages.push_back(page); }
  void ExchangeOptionPages(const Ref<IZCUserPropPageWithScriptDef>& a,
                           const Ref<IZCUserPropPageWithScriptDef>& b) override;
  void SaveToXML(TXMLDocument* document, const TXMLNode& parent) override;
  void LoadFromXML(const TXMLNode& element) override;
  void Validate(TStrings* messages) override;
  void ExchangeProperties(const Ref<IZCUserActionPropertyDef>& a, const Ref<IZCUserActionPropertyDef>& b) override {
    FProperties.Exchange(a, b);
  }
  String GetOptionGUID() override { return FOptionGUID; }
  String GetOptionTitle() override { return FOptionTitle; }
  void SetOptionGUID(const String& value) override { FOptionGUID = value; }
  void SetOptionTitle(const String& value) override { FOptionTitle = value; }
  String GetCategory() override { return FCategory; }
  void SetCategory(const String& value) override { FCategory = value; }
  String GetOptionsKeyName() override { return FOptionsKeyName; }
  void SetOptionsKeyName(const String& value) override { FOptionsKeyName = value; }
  TZCOptionsSaveLocation GetOptionsLocation() override { return FOptionsLocation; }
  void SetOptionsLocation(TZCOptionsSaveLocation value) override { FOptionsLocation = value; }
  String GetIconString() override { return FIconString; }
  void SetIconString(const String& value) override { FIconString = value; }
  Cardinal GetOptionsFrameHelpTopic() override { return FOptionsFrameHelpTopic; }
  void SetOptionsFrameHelpTopic(Cardinal value) override { FOptionsFrameHelpTopic = value; }
  void NewOptionGUID() override;

 private:
  std::vector<Ref<IZCUserPropPageWithScriptDef>> FOptionPages;
  String FOptionGUID;
  // Not blank, so Validate accepts it as it stands, whereas the category and key name below start
  // blank and are reported as soon as there is an option page.
  String FOptionTitle = u"Options Title";
  String FCategory;
  String FIconString;
  String FOptionsKeyName;
  // Also what LoadFromXML chooses when the optionslocation attribute holds any text but USER;
  // without the attribute the field keeps its value.
  TZCOptionsSaveLocation FOptionsLocation = TZCOptionsSaveLocation::olMachine;
  Cardinal FOptionsFrameHelpTopic = 0;
  String FSearchKeyWords;
};

// Holds a named set of properties with an ID and a description, which can be saved inside a larger
// document or, through GetXML, as XML text of its own.
class TZCUserPropertySetDef : public TInterfacedObject, public TZCUserPropertiesOf<IZCUserPropertySetDef> {
 public:
  // A definition resolved from the service registry belongs to no package file yet.
  TZCUserPropertySetDef() : TZCUserPropertySetDef(String()) {}
  // Also gives the set a fresh GUID. The file name has no setter and SaveToXML does not write it,
  // so it has to come from whoever creates the definition.
  explicit TZCUserPropertySetDef(String fileName);
  ~TZCUserPropertySetDef() override { FProperties.Clear(); }
  String GetID() override { return FGUID; }
  void SetID(const String& value) override { FGUID = value; }
  void NewID() override;
  String GetTypeName() override { return FTypeName; }
  void SetTypeName(const String& value) override { FTypeName = value; }
  String GetFileName() override { return FFileName; }
  String GetDescription() override { return FDescription; }
  void SetDescription(const String& value) override { FDescription = value; }
  // Worked out from the type name on each call, so it follows a SetTypeName or a load with no
  // second field to keep in step.
  String GetSerializeAs() override { return UserPropertySetSerializeAs(FTypeName); }
  void SaveToXML(TXMLDocument* document, const TXMLNode& parent) override;
  void LoadFromXML(const TXMLNode& element) override;
  String GetXML() override;
  void Validate(TStrings* messages) override;
  void ClearProperties() override { FProperties.Clear(); }

 private:
  String FGUID;
  // Passes the blank check in Validate, so a set that was never renamed is not reported for it.
  String FTypeName = u"New Property Set - Rename Me!";
  String FDescription;
  String FFileName;
};

}  // namespace Kestrix
