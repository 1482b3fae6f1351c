// Definitions that user-defined action packages declare: property, event and parameter definitions, the
// package's options page and its property-set types. They are edited on the host thread and only read while
// actions run, so nothing here is locked.
#pragma once

#include "RTL/TypInfo.h"
#include "RTL/Variants.h"

namespace Kestrix {

class TXMLDocument;
class TXMLNode;
class TStrings;
struct IZCUserPropPageWithScriptDef;

// The declared type of a package property, as the package file names it.
KX_ENUM(TZCUserActionPropertyType, Byte, ptString, ptStrings, ptInteger, ptBoolean, ptDateTime, ptDouble)
// Whether a property belongs to an action or to an options page; set by whoever builds it, never stored.
KX_ENUM(TZCUserActionPropertySubType, Byte, stNormal, stOption)
// What a string property's text names.
KX_ENUM(TZCStringPropertySubtype, Byte, stDefault, stFilePath, stFolderPath, stZCVariable)
// Direction of a user event's parameter.
KX_ENUM(TZCEventParamType, Byte, ptIn, ptInOut)
// Where a package's option group is saved: the per-machine or the per-user options file.
KX_ENUM(TZCOptionsSaveLocation, Byte, olMachine, olUser)

// Declared property type to property-store type code: the identity.
inline constexpr Integer UserPropTypeToConst[] = {0, 1, 2, 3, 4, 5};

// One declared property.
struct IZCUserActionPropertyDef : virtual IInterface {
  KX_INTERFACE(IZCUserActionPropertyDef, "{BEA92246-A2FA-42A7-86B8-15D8F89B8D42}")
  virtual String GetDescription() = 0;
  virtual void SetDescription(const String& value) = 0;
  virtual String GetDefaultValue() = 0;
  virtual void SetDefaultValue(const String& value) = 0;
  virtual String GetName() = 0;
  virtual void SetName(const String& value) = 0;
  virtual TZCUserActionPropertyType GetPropertyType() = 0;
  virtual void SetPropertyType(TZCUserActionPropertyType value) = 0;
  virtual TZCUserActionPropertySubType GetSubType() = 0;
  virtual void SetSubType(TZCUserActionPropertySubType value) = 0;
  virtual TZCStringPropertySubtype GetStringPropertySubtype() = 0;
  virtual void SetStringPropertySubtype(TZCStringPropertySubtype value) = 0;
  virtual bool GetIsHidden() = 0;
  virtual void SetIsHidden(bool value) = 0;
  virtual bool GetIsReadOnly() = 0;
  virtual void SetIsReadOnly(bool value) = 0;
  virtual String GetAlias() = 0;
  virtual void SetAlias(const String& value) = 0;
  virtual String GetCategory() = 0;
  virtual void SetCategory(const String& value) = 0;
  virtual bool GetRequired() = 0;
  virtual void SetRequired(bool value) = 0;
  virtual bool GetEncrypted() = 0;
  virtual void SetEncrypted(bool value) = 0;
  virtual String GetFileFilter() = 0;
  virtual void SetFileFilter(const String& value) = 0;
  virtual void SaveToXML(TXMLDocument* document, const TXMLNode& parent) = 0;
  virtual String GetXML() = 0;
  virtual void LoadFromXML(const TXMLNode& element) = 0;
  virtual void Validate(TStrings* messages) = 0;
};

// A parameter of a user event or script; Value is what it carries while a script runs.
struct IZCUserActionScriptParamDef : virtual IInterface {
  KX_INTERFACE(IZCUserActionScriptParamDef, "{1DD3A9FC-FEF9-40F6-9834-1E8AE43A8CAA}")
  virtual Ref<IZCUserActionScriptParamDef> Clone() = 0;
  virtual String GetName() = 0;
  virtual void SetName(const String& value) = 0;
  virtual Variant GetValue() = 0;
  virtual void SetValue(const Variant& value) = 0;
  virtual TZCEventParamType GetParamType() = 0;
  virtual void SetParamType(TZCEventParamType value) = 0;
  virtual void SaveToXML(TXMLDocument* document, const TXMLNode& parent) = 0;
  // Does nothing: parameters are read by their event.
  virtual void LoadFromXML(const TXMLNode& element) = 0;
};

// An ordered parameter list of a script.
struct IZCUserActionScriptParamsDef : virtual IInterface {
  KX_INTERFACE(IZCUserActionScriptParamsDef, "{224729D1-0D63-4EB6-A3EB-65D5DE414203}")
  virtual Ref<IZCUserActionScriptParamsDef> Clone() = 0;
  virtual Integer GetCount() = 0;
  virtual Ref<IZCUserActionScriptParamDef> GetParam(Integer index) = 0;
  virtual Ref<IZCUserActionScriptParamDef> FindParam(const String& name) = 0;
  // An existing parameter of that name only takes the type.
  virtual Ref<IZCUserActionScriptParamDef> AddParam(const String& name, TZCEventParamType type) = 0;
  virtual void RemoveParam(const Ref<IZCUserActionScriptParamDef>& param) = 0;
  virtual void RemoveParamByName(const String& name) = 0;
};

KX_ENUM(TZCScriptType, Byte, stFunction, stProcedure, stStandalone)

// A script of a user action or page: its text, how it is wrapped, and its parameters.
struct IZCUserScriptDef : virtual IInterface {
  KX_INTERFACE(IZCUserScriptDef, "{27B29D09-AD29-4F19-9EA8-48744064116E}")
  virtual Ref<IZCUserScriptDef> Clone() = 0;
  virtual String GetName() = 0;
  virtual void SetName(const String& value) = 0;
  virtual String GetScript() = 0;
  // A changed text clears the valid flag.
  virtual void SetScript(const String& value) = 0;
  virtual void SaveToXML(TXMLDocument* document, const TXMLNode& parent) = 0;
  virtual void LoadFromXML(const TXMLNode& element) = 0;
  virtual void Validate(TStrings* messages, const String& language) = 0;
  virtual Ref<IZCUserActionScriptParamsDef> GetParams() = 0;
  virtual TZCScriptType GetScriptType() = 0;
  virtual void SetScriptType(TZCScriptType value) = 0;
  virtual String GetHeader(const String& language, const String& prefix) = 0;
  virtual String GetFooter(const String& language) = 0;
};

// A user event of an action: a name and typed parameters.
struct IZCUserActionEventDef : virtual IInterface {
  KX_INTERFACE(IZCUserActionEventDef, "{09055884-D20D-4119-A063-A47AC1BCFD48}")
  virtual String GetName() = 0;
  virtual void SetName(const String& value) = 0;
  virtual String GetDescription() = 0;
  virtual void SetDescription(const String& value) = 0;
  virtual Integer GetParameterCount() = 0;
  virtual Ref<IZCUserActionScriptParamDef> GetParameter(Integer index) = 0;
  virtual Ref<IZCUserActionScriptParamDef> FindParameter(const String& name) = 0;
  virtual Ref<IZCUserActionScriptParamDef> AddParameter(const String& name, TZCEventParamType type) = 0;
  virtual Ref<IZCUserActionScriptParamDef> InsertParameter(const Ref<IZCUserActionScriptParamDef>& before,
                                                           const String& name, TZCEventParamType type) = 0;
  virtual void MoveParameter(const Ref<IZCUserActionScriptParamDef>& param, Integer index) = 0;
  virtual void DeleteParameterAt(Integer index) = 0;
  virtual void RemoveParameter(const Ref<IZCUserActionScriptParamDef>& param) = 0;
  virtual Integer IndexOfParameter(const Ref<IZCUserActionScriptParamDef>& param) = 0;
  virtual void ClearParameters() = 0;
  virtual void SaveToXML(TXMLDocument* document, const TXMLNode& parent) = 0;
  virtual String GetXML() = 0;
  virtual void LoadFromXML(const TXMLNode& element) = 0;
  virtual void Validate(TStrings* messages) = 0;
};

// A package's options page: a group of declared properties under a title (the group's name and section).
struct IZCUserOptionsDef : virtual IInterface {
  KX_INTERFACE(IZCUserOptionsDef, "{F547345A-A2FA-4FB0-854C-8381553F125F}")
  virtual Integer GetPropertyCount() = 0;
  virtual void RemoveProperty(const Ref<IZCUserActionPropertyDef>& property) = 0;
  virtual void DeletePropertyAt(Integer index) = 0;
  virtual Ref<IZCUserActionPropertyDef> GetProperty(Integer index) = 0;
  // Nil when the page declares no property of that name.
  virtual Ref<IZCUserActionPropertyDef> FindProperty(const String& name) = 0;
  virtual Ref<IZCUserActionPropertyDef> NewProperty(const String& name, TZCUserActionPropertyType type,
                                                    bool required) = 0;
  virtual void AddProperty(const Ref<IZCUserActionPropertyDef>& property) = 0;
  virtual Ref<IZCUserActionPropertyDef> InsertProperty(const Ref<IZCUserActionPropertyDef>& before,
                                                       const String& name, TZCUserActionPropertyType type,
                                                       bool required) = 0;
  virtual Integer IndexOfProperty(const Ref<IZCUserActionPropertyDef>& property) = 0;
  virtual String GetSearchKeyWords() = 0;
  virtual void SetSearchKeyWords(const String& value) = 0;
  virtual Integer GetOptionPageCount() = 0;
  virtual void RemoveOptionPage(const Ref<IZCUserPropPageWithScriptDef>& page) = 0;
  virtual void DeleteOptionPageAt(Integer index) = 0;
  virtual Ref<IZCUserPropPageWithScriptDef> GetOptionPage(Integer index) = 0;
  virtual Ref<IZCUserPropPageWithScriptDef> FindOptionPage(const String& name) = 0;
  // A page with its own script language under a name made unique among the pages.
  virtual Ref<IZCUserPropPageWithScriptDef> NewOptionPage(const String& name) = 0;
  virtual void AddOptionPage(const Ref<IZCUserPropPageWithScriptDef>& page) = 0;
  virtual void SaveToXML(TXMLDocument* document, const TXMLNode& parent) = 0;
  virtual void LoadFromXML(const TXMLNode& element) = 0;
  virtual void Validate(TStrings* messages) = 0;
  virtual void ExchangeProperties(const Ref<IZCUserActionPropertyDef>& a, const Ref<IZCUserActionPropertyDef>& b) = 0;
  virtual void ExchangeOptionPages(const Ref<IZCUserPropPageWithScriptDef>& a,
                                   const Ref<IZCUserPropPageWithScriptDef>& b) = 0;
  virtual String GetOptionGUID() = 0;
  virtual String GetOptionTitle() = 0;
  virtual void SetOptionGUID(const String& value) = 0;
  virtual void SetOptionTitle(const String& value) = 0;
  virtual String GetCategory() = 0;
  virtual void SetCategory(const String& value) = 0;
  virtual String GetOptionsKeyName() = 0;
  virtual void SetOptionsKeyName(const String& value) = 0;
  virtual TZCOptionsSaveLocation GetOptionsLocation() = 0;
  virtual void SetOptionsLocation(TZCOptionsSaveLocation value) = 0;
  virtual String GetIconString() = 0;
  virtual void SetIconString(const String& value) = 0;
  virtual Cardinal GetOptionsFrameHelpTopic() = 0;
  virtual void SetOptionsFrameHelpTopic(Cardinal value) = 0;
  virtual void NewOptionGUID() = 0;
};

// A property-set type declared by a package.
struct IZCUserPropertySetDef : virtual IInterface {
  KX_INTERFACE(IZCUserPropertySetDef, "{C9628ACF-08FA-4C83-A59F-346D5A8A86A9}")
  virtual Integer GetPropertyCount() = 0;
  virtual void RemoveProperty(const Ref<IZCUserActionPropertyDef>& property) = 0;
  virtual void DeletePropertyAt(Integer index) = 0;
  virtual Ref<IZCUserActionPropertyDef> GetProperty(Integer index) = 0;
  virtual Ref<IZCUserActionPropertyDef> FindProperty(const String& name) = 0;
  virtual Ref<IZCUserActionPropertyDef> NewProperty(const String& name, TZCUserActionPropertyType type,
                                                    bool required) = 0;
  virtual void AddProperty(const Ref<IZCUserActionPropertyDef>& property) = 0;
  virtual Ref<IZCUserActionPropertyDef> InsertProperty(const Ref<IZCUserActionPropertyDef>& before,
                                                       const String& name, TZCUserActionPropertyType type,
                                                       bool required) = 0;
  virtual Integer IndexOfProperty(const Ref<IZCUserActionPropertyDef>& property) = 0;
  virtual String GetID() = 0;
  virtual void SetID(const String& value) = 0;
  virtual void NewID() = 0;
  virtual String GetTypeName() = 0;
  virtual void SetTypeName(const String& value) = 0;
  virtual String GetFileName() = 0;
  virtual String GetDescription() = 0;
  virtual void SetDescription(const String& value) = 0;
  // "propertyset." and the type name lower-cased without blanks and full stops (UserPropertySetSerializeAs).
  virtual String GetSerializeAs() = 0;
  virtual void SaveToXML(TXMLDocument* document, const TXMLNode& parent) = 0;
  virtual void LoadFromXML(const TXMLNode& element) = 0;
  virtual String GetXML() = 0;
  virtual void Validate(TStrings* messages) = 0;
  virtual void ClearProperties() = 0;
};

// The serialization name of a package-declared property-set type.
String UserPropertySetSerializeAs(StringView typeName);

}  // namespace Kestrix
