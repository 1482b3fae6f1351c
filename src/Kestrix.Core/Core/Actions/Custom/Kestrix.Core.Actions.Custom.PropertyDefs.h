// Property, event and script-parameter definitions of user action packages.
#pragma once

#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.Types.h"

namespace Kestrix {

// Holds one property's attributes exactly as they were set: the setters check nothing, so a
// definition may be incomplete or contradictory while it is being edited. Validate is the separate
// step that takes a message list for its findings.
class TZCUserActionPropertyDef : public TInterfacedObject, public virtual IZCUserActionPropertyDef {
 public:
  String GetDescription() override { return FPropertyDescription; }
  void SetDescription(const String& value) override { FPropertyDescription = value; }
  String GetDefaultValue() override { return FDefaultValue; }
  void SetDefaultValue(const String& value) override { FDefaultValue = value; }
  String GetName() override { return FName; }
  void SetName(const String& value) override { FName = value; }
  TZCUserActionPropertyType GetPropertyType() override { return FPropertyType; }
  void SetPropertyType(TZCUserActionPropertyType value) override { FPropertyType = value; }
  TZCUserActionPropertySubType GetSubType() override { return FSubType; }
  void SetSubType(TZCUserActionPropertySubType value) override { FSubType = value; }
  TZCStringPropertySubtype GetStringPropertySubtype() override { return FStringPropertySubtype; }
  void SetStringPropertySubtype(TZCStringPropertySubtype value) override { FStringPropertySubtype = value; }
  bool GetIsHidden() override { return FIsHidden; }
  void SetIsHidden(bool value) override { FIsHidden = value; }
  bool GetIsReadOnly() override { return FIsReadOnly; }
  void SetIsReadOnly(bool value) override { FIsReadOnly = value; }
  String GetAlias() override { return FAlias; }
  void SetAlias(const String& value) override { FAlias = value; }
  String GetCategory() override { return FCategory; }
  void SetCategory(const String& value) override { FCategory = value; }
  bool GetRequired() override { return FRequired; }
  void SetRequired(bool value) override { FRequired = value; }
  bool GetEncrypted() override { return FEncrypted; }
  // Records the flag and nothing more; the text in FDefaultValue stays as it is when the flag
  // changes.
  void SetEncrypted(bool value) override { FEncrypted = value; }
  String GetFileFilter() override { return FFileFilter; }
  void SetFileFilter(const String& value) override { FFileFilter = value; }
  void SaveToXML(TXMLDocument* document, const TXMLNode& parent) override;
  String GetXML() override;
  void LoadFromXML(const TXMLNode& element) override;
  void Validate(TStrings* messages) override;

 private:
  // Kept as text whatever FPropertyType says, so changing the type neither converts nor clears it.
  String FDefaultValue;
  String FName;
  // The enum and bool members need these initialisers, because without them a new definition would
  // hold indeterminate values. A fresh one is thus a plain string property that is optional,
  // unencrypted, visible and writable.
  TZCUserActionPropertyType FPropertyType = TZCUserActionPropertyType::ptString;
  TZCUserActionPropertySubType FSubType = TZCUserActionPropertySubType::stNormal;
  TZCStringPropertySubtype FStringPropertySubtype = TZCStringPropertySubtype::stDefault;
  bool FRequired = false;
  bool FEncrypted = false;
  String FPropertyDescription;
  String FCategory;
  String FAlias;
  bool FIsHidden = false;
  bool FIsReadOnly = false;
  String FFileFilter;
};

// A named value with a direction. Lists hand these out by reference, so a change made through a
// returned parameter is seen by each holder of the same object; Clone is there for callers that
// need their own.
class TZCUserActionScriptParamDef : public TInterfacedObject, public virtual IZCUserActionScriptParamDef {
 public:
  TZCUserActionScriptParamDef() = default;
  // The name is taken by value and moved, which saves a copy for temporaries. FValue is left as an
  // empty Variant until SetValue is called.
  TZCUserActionScriptParamDef(String name, TZCEventParamType type) : FName(std::move(name)), FParamType(type) {}
  Ref<IZCUserActionScriptParamDef> Clone() override;
  String GetName() override { return FName; }
  void SetName(const String& value) override { FName = value; }
  Variant GetValue() override { return FValue; }
  void SetValue(const Variant& value) override { FValue = value; }
  TZCEventParamType GetParamType() override { return FParamType; }
  void SetParamType(TZCEventParamType value) override { FParamType = value; }
  void SaveToXML(TXMLDocument* document, const TXMLNode& parent) override;
  // Leaves the object untouched: name, direction and value come from the constructor and the
  // setters, not from this call.
  void LoadFromXML(const TXMLNode&) override {}

 private:
  String FName;
  TZCEventParamType FParamType = TZCEventParamType::ptIn;
  Variant FValue;
};

// An ordered parameter list that can be searched by name as well as by position. Taking a
// parameter out releases the list's reference, while a caller still holding the parameter can go
// on using it.
class TZCUserActionScriptParamsDef : public TInterfacedObject, public virtual IZCUserActionScriptParamsDef {
 public:
  Ref<IZCUserActionScriptParamsDef> Clone() override;
  // The cast makes the count signed like the indexes, so that a loop such as i = GetCount() - 1
  // down to 0 ends properly; an unsigned count of 0 would wrap around.
  Integer GetCount() override { return static_cast<Integer>(FParams.size()); }
  Ref<IZCUserActionScriptParamDef> GetParam(Integer index) override;
  Ref<IZCUserActionScriptParamDef> FindParam(const String& name) override;
  Ref<IZCUserActionScriptParamDef> AddParam(const String& name, TZCEventParamType type) override;
  void RemoveParam(const Ref<IZCUserActionScriptParamDef>& param) override;
  void RemoveParamByName(const String& name) override;

 private:
  std::vector<Ref<IZCUserActionScriptParamDef>> FParams;
};

// An event's name, description and parameters. Parameters can be inserted before another one and
// moved, because the position in the list is part of the definition, not just the name.
class TZCUserActionEventDef : public TInterfacedObject, public virtual IZCUserActionEventDef {
 public:
  String GetName() override { return FName; }
  void SetName(const String& value) override { FName = value; }
  String GetDescription() override { return FEventDescription; }
  void SetDescription(const String& value) override { FEventDescription = value; }
  Integer GetParameterCount() override { return static_cast<Integer>(FParameters.size()); }
  Ref<IZCUserActionScriptParamDef> GetParameter(Integer index) override;
  Ref<IZCUserActionScriptParamDef> FindParameter(const String& name) override;
  Ref<IZCUserActionScriptParamDef> AddParameter(const String& name, TZCEventParamType type) override;
  Ref<IZCUserActionScriptParamDef> InsertParameter(const Ref<IZCUserActionScriptParamDef>& before,
                                                   const String& name, TZCEventParamType type) override;
  void MoveParameter(const Ref<IZCUserActionScriptParamDef>& param, Integer index) override;
  void DeleteParameterAt(Integer index) override;
  void RemoveParameter(const Ref<IZCUserActionScriptParamDef>& param) override;
  Integer IndexOfParameter(const Ref<IZCUserActionScriptParamDef>& param) override;
  // Drops the list's references; a parameter that someone else still holds stays alive but no
  // longer belongs to the event.
  void ClearParameters() override { FParameters.clear(); }
  void SaveToXML(TXMLDocument* document, const TXMLNode& parent) override;
  String GetXML() override;
  void LoadFromXML(const TXMLNode& element) override;
  void Validate(TStrings* messages) override;

 private:
  // The vector order is the parameter order that GetParameter and MoveParameter count in, starting
  // at 0.
  std::vector<Ref<IZCUserActionScriptParamDef>> FParameters;
  String FName;
  String FEventDescription;
};

class TZCUserScriptDef : public TInterfacedObject, public virtual IZCUserScriptDef {
 public:
  TZCUserScriptDef();
  // Explicit, so that a String passed by mistake does not silently turn into a script definition.
  explicit TZCUserScriptDef(const String& name);
  // Over parameters of its own (a copy's), without asking the registry for an empty list first.
  TZCUserScriptDef(const String& name, Ref<IZCUserActionScriptParamsDef> params);
  // A copy: name, text, type, valid flag and a deep copy of the parameters.
  Ref<IZCUserScriptDef> Clone() override;
  String GetName() override { return FName; }
  void SetName(const String& value) override { FName = value; }
  String GetScript() override { return FScript; }
  void SetScript(const String& value) override;
  void SaveToXML(TXMLDocument* document, const TXMLNode& parent) override;
  void LoadFromXML(const TXMLNode& element) override;
  // What LoadFromXML reads of a script element besides its name, with its checks; for a reader that keeps
  // only the text.
  static void ReadXML(const TXMLNode& element, TZCScriptType& scriptType, String& script);
  void Validate(TStrings* messages, const String& language) override;
  // Returns the script's own list, not a copy, so adding or removing through the result changes
  // this script. Work on the result of Clone to leave the original alone.
  Ref<IZCUserActionScriptParamsDef> GetParams() override { return FParams; }
  TZCScriptType GetScriptType() override { return FScriptType; }
  void SetScriptType(TZCScriptType value) override { FScriptType = value; }
  String GetHeader(const String& language, const String& prefix) override;
  String GetFooter(const String& language) override;

 private:
  String FScript;
  String FName;
  Ref<IZCUserActionScriptParamsDef> FParams;
  // A new script counts as a function until SetScriptType or a load says otherwise.
  TZCScriptType FScriptType = TZCScriptType::stFunction;
  // Starts false and has no accessor in this class, so callers cannot read or set it directly.
  bool FScriptIsValid = false;
};

// The forward declaration is enough because the function below returns just a pointer; users of
// this header need the full type only when they look inside it.
class TZCScriptEngineClassInfo;
// The engine class registered for language; nil when none (or no engine pool is in place).
const TZCScriptEngineClassInfo* UserScriptEngineClass(const String& language);

// The syntax check of scripts and control events: an empty text, a language without engine and a failing
// engine pool count as valid (the pool's error becomes a line); a syntax error adds
// prefix + " script error at line L, char C: " + message.
bool CheckUserScript(const String& prefix, const String& scriptText, const String& language, TStrings* messages);

// The property list that actions, options and property sets share: names compared ignoring case, new names made
// unique, "Property : " + name + " - already exists!" from Insert.
class TZCUserPropertyList {
 public:
  Integer Count() const { return static_cast<Integer>(FItems.size()); }
  void Remove(const Ref<IZCUserActionPropertyDef>& property);
  void DeleteAt(Integer index);
  Ref<IZCUserActionPropertyDef> Get(Integer index) const;
  Ref<IZCUserActionPropertyDef> Find(const String& name) const;
  Ref<IZCUserActionPropertyDef> New(const String& name, TZCUserActionPropertyType type, bool required);
  // Appends without looking at the name, unlike New and Insert, so two properties called "Path"
  // can both get in. Such duplicates are left for Validate to report. A null reference would be
  // stored as well, so pass a real property.
  void Add(const Ref<IZCUserActionPropertyDef>& property) { FItems.push_back(property); }
  Ref<IZCUserActionPropertyDef> Insert(const Ref<IZCUserActionPropertyDef>& before, const String& name,
                                       TZCUserActionPropertyType type, bool required);
  Integer IndexOf(const Ref<IZCUserActionPropertyDef>& property) const;
  void Exchange(const Ref<IZCUserActionPropertyDef>& a, const Ref<IZCUserActionPropertyDef>& b);
  void Clear() { FItems.clear(); }
  // Gives access to the vector itself, without a copy. The reference is good as long as this list
  // lives, and iterators taken from it become invalid once a property is added or removed, so do
  // not change the list while walking it.
  const std::vector<Ref<IZCUserActionPropertyDef>>& Items() const { return FItems; }
  // "properties" with one "property" per item; written always.
  void SaveToXML(TXMLDocument* document, const TXMLNode& parent) const;
  // Every "properties/property" of element, appended.
  void LoadFromXML(const TXMLNode& element);
  // "Duplicate <what>: " + name for every later item of exactly the same name, then the item's own lines.
  void Validate(TStrings* messages, const String& duplicateText) const;

 private:
  // Holds shared references in display and save order; removing an item ends the list's share in
  // it, not necessarily the property's life.
  std::vector<Ref<IZCUserActionPropertyDef>> FItems;
};

// The property operations that actions, options and property sets share, over one property list.
template <class Intf>
class TZCUserPropertiesOf : public virtual Intf {
 public:
  // Each method here passes straight on to FProperties, so the three kinds of owner treat names,
  // positions and duplicates alike. A deriving class supplies the rest of Intf; the virtual base
  // keeps a single Intf subobject when other bases bring it in too.
  Integer GetPropertyCount() override { return FProperties.Count(); }
  void RemoveProperty(const Ref<IZCUserActionPropertyDef>& property) override { FProperties.Remove(property); }
  void DeletePropertyAt(Integer index) override { FProperties.DeleteAt(index); }
  Ref<IZCUserActionPropertyDef> GetProperty(Integer index) override { return FProperties.Get(index); }
  Ref<IZCUserActionPropertyDef> FindProperty(const String& name) override { return FProperties.Find(name); }
  Ref<IZCUserActionPropertyDef> NewProperty(const String& name, TZCUserActionPropertyType type,
                                            bool required) override {
    return FProperties.New(name, type, required);
  }
  // Takes a property made elsewhere and appends it unchecked, whereas NewProperty and
  // InsertProperty create the property from a name and type.
  void AddProperty(const Ref<IZCUserActionPropertyDef>& property) override { FProperties.Add(property); }
  Ref<IZCUserActionPropertyDef> InsertProperty(const Ref<IZCUserActionPropertyDef>& before, const String& name,
                                               TZCUserActionPropertyType type, bool required) override {
    return FProperties.Insert(before, name, type, required);
  }
  Integer IndexOfProperty(const Ref<IZCUserActionPropertyDef>& property) override {
    return FProperties.IndexOf(property);
  }

 protected:
  // Protected so that a deriving class can reach SaveToXML, LoadFromXML and Validate of the list,
  // which this template does not forward.
  TZCUserPropertyList FProperties;
};

}  // namespace Kestrix
