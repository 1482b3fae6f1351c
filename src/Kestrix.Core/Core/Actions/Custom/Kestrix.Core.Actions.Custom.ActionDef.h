// The definition of one user-defined action type: identity, implementation and base kind, properties, user
// events, property pages and event scripts. Edited on the host thread and only read while actions run, so
// nothing here is locked.
#pragma once

#include <vector>

#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.PageDefs.h"
#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.Utils.h"
#include "Core/Serialization/Kestrix.Core.Serialization.Common.h"

namespace Kestrix {

// Both types are named here only as pointer parameters, so declaring them is enough and this
// header needn't include their definitions. Code that calls through such a pointer must include
// them itself.
struct IZCUserActionPackageDef;
struct IZCDefaultActionScriptProvider;

// The base is virtual so that a class which reaches IInterface through several interfaces, each
// inheriting it virtually, holds a single copy of it and converts to it without ambiguity.
// Properties, events, pages and scripts can each be fetched by position, or by name through a Find
// method; a name lookup needs no position that an edit could have shifted.
struct IZCUserActionDef : virtual IInterface {
  KX_INTERFACE(IZCUserActionDef, "{7A4E9C3E-4BF3-4107-85AC-C43DDE23BE57}")
  virtual String GetFileName() = 0;
  virtual String GetActionName() = 0;
  virtual void SetActionName(const String& value) = 0;
  virtual String GetProgID() = 0;
  virtual void SetProgID(const String& value) = 0;
  virtual String GetAssembly() = 0;
  virtual void SetAssembly(const String& value) = 0;
  virtual String GetCategory() = 0;
  virtual void SetCategory(const String& value) = 0;
  virtual String GetSerializeAs() = 0;
  virtual void SetSerializeAs(const String& value) = 0;
  virtual Cardinal GetCodePage() = 0;
  virtual void SetCodePage(Cardinal value) = 0;
  virtual String GetIconString() = 0;
  virtual void SetIconString(const String& value) = 0;
  virtual String GetQuickHelpFilename() = 0;
  virtual void SetQuickHelpFilename(const String& value) = 0;
  virtual Integer GetHelpTopicID() = 0;
  virtual void SetHelpTopicID(Integer value) = 0;
  virtual String GetSearchKeyWords() = 0;
  virtual void SetSearchKeyWords(const String& value) = 0;
  virtual String GetActionDescription() = 0;
  virtual void SetActionDescription(const String& value) = 0;
  virtual String GetActionID() = 0;
  virtual void SetActionID(const String& value) = 0;
  virtual TZCUserActionImplType GetActionImplType() = 0;
  // A COM or .NET kind drops every script.
  virtual void SetActionImplType(TZCUserActionImplType value) = 0;
  virtual TZCUserActionBaseType GetBaseType() = 0;
  // Rebuilds the scripts, also when the kind is unchanged but there are none.
  virtual void SetBaseType(TZCUserActionBaseType value) = 0;
  virtual Integer GetActionVersion() = 0;
  virtual void SetActionVersion(Integer value) = 0;

  virtual Integer GetPropertyCount() = 0;
  virtual void RemoveProperty(const Ref<IZCUserActionPropertyDef>& property) = 0;
  virtual void DeletePropertyAt(Integer index) = 0;
  virtual Ref<IZCUserActionPropertyDef> GetProperty(Integer index) = 0;
  virtual Ref<IZCUserActionPropertyDef> FindProperty(const String& name) = 0;
  // Creates the property from its name, type and required flag and hands it back, so the caller
  // can set the rest on the result. AddProperty is for a property object that already exists.
  virtual Ref<IZCUserActionPropertyDef> NewProperty(const String& name, TZCUserActionPropertyType type,
                                                    bool required) = 0;
  virtual void AddProperty(const Ref<IZCUserActionPropertyDef>& property) = 0;
  virtual Ref<IZCUserActionPropertyDef> InsertProperty(const Ref<IZCUserActionPropertyDef>& before,
                                                       const String& name, TZCUserActionPropertyType type,
                                                       bool required) = 0;
  virtual Integer IndexOfProperty(const Ref<IZCUserActionPropertyDef>& property) = 0;

  virtual String GetDescriptionFormat() = 0;
  virtual void SetDescriptionFormat(const String& value) = 0;
  virtual String GetFormattedDescription() = 0;

  virtual Integer GetEventCount() = 0;
  virtual void RemoveEvent(const Ref<IZCUserActionEventDef>& event) = 0;
  virtual void DeleteEventAt(Integer index) = 0;
  virtual Ref<IZCUserActionEventDef> GetEvent(Integer index) = 0;
  virtual Ref<IZCUserActionEventDef> FindEvent(const String& name) = 0;
  virtual Ref<IZCUserActionEventDef> NewEvent(const String& name) = 0;
  virtual void AddEvent(const Ref<IZCUserActionEventDef>& event) = 0;
  virtual Ref<IZCUserActionEventDef> InsertEvent(const Ref<IZCUserActionEventDef>& before, const String& name) = 0;
  virtual Integer IndexOfEvent(const Ref<IZCUserActionEventDef>& event) = 0;

  virtual Integer GetPropertyPageCount() = 0;
  virtual void RemovePropertyPage(const Ref<IZCUserActionPropertyPageDef>& page) = 0;
  virtual void DeletePropertyPageAt(Integer index) = 0;
  virtual Ref<IZCUserActionPropertyPageDef> GetPropertyPage(Integer index) = 0;
  virtual Ref<IZCUserActionPropertyPageDef> FindPropertyPage(const String& name) = 0;
  virtual String GetPropertyPageFactory() = 0;
  virtual void SetPropertyPageFactory(const String& value) = 0;
  virtual Ref<IZCUserActionPropertyPageDef> NewPropertyPage(const String& name) = 0;
  // The proxy stands for a shared page by name only. It keeps its place in the page list until
  // ResolveSharedPageProxies finds that name in a package, so the package's shared pages have to
  // be there before that call.
  virtual Ref<IZCUserActionPropertyPageDef> NewSharedPageProxy(const String& name) = 0;
  // Puts the package's shared page of the same name in each proxy's place; a proxy without one stays.
  virtual void ResolveSharedPageProxies(IZCUserActionPackageDef* package) = 0;
  virtual void AddPropertyPage(const Ref<IZCUserActionPropertyPageDef>& page) = 0;

  virtual void SaveToXML(TXMLDocument* document, const TXMLNode& parent) = 0;
  virtual void LoadFromXML(const TXMLNode& element) = 0;
  virtual String GetXML() = 0;
  virtual void Validate(TStrings* messages) = 0;

  virtual Ref<IZCUserScriptDef> GetScript(Integer index) = 0;
  // Ignoring case; with clone a copy of the script.
  virtual Ref<IZCUserScriptDef> FindScript(const String& name, bool clone) = 0;
  virtual Integer GetScriptCount() = 0;
  virtual String GetCommonScriptText() = 0;
  virtual void RebuildScripts() = 0;

  virtual String GetAuthor() = 0;
  virtual String GetCopyright() = 0;
  virtual void SetAuthor(const String& value) = 0;
  virtual void SetCopyright(const String& value) = 0;
  virtual String GetScriptLanguage() = 0;
  virtual void SetScriptLanguage(const String& value) = 0;
  virtual String GetUIScriptLanguage() = 0;
  virtual void SetUIScriptLanguage(const String& value) = 0;
  virtual void SetAutoIncVer(bool value) = 0;
  virtual bool GetAutoIncVer() = 0;
  virtual void NewActionID() = 0;
  virtual void ExchangeProperties(const Ref<IZCUserActionPropertyDef>& a, const Ref<IZCUserActionPropertyDef>& b) = 0;
  virtual void ExchangeEvents(const Ref<IZCUserActionEventDef>& a, const Ref<IZCUserActionEventDef>& b) = 0;
  virtual void ExchangePropertyPages(const Ref<IZCUserActionPropertyPageDef>& a,
                                     const Ref<IZCUserActionPropertyPageDef>& b) = 0;
  virtual bool GetEnabled() = 0;
  virtual void SetEnabled(bool value) = 0;
};

// Implements the action definition over three ordered vectors, for events, property pages and
// scripts, and an inherited FProperties for the properties. The property methods of the interface
// that are not declared here, such as FindProperty and NewProperty, come from TZCUserPropertiesOf.
// The script list depends on the implementation kind and the base kind, which is why those two
// setters are not plain assignments like SetActionName.
class TZCUserActionDef : public TInterfacedObject,
                         public virtual ISerializeAs,
                         public TZCUserPropertiesOf<IZCUserActionDef> {
 public:
  // A definition resolved from the service registry belongs to no package file yet.
  TZCUserActionDef() : TZCUserActionDef(String()) {}
  // Explicit, so a String is not silently converted to a definition. The file name is handed in
  // here because neither the class nor the interface offers a setter for it.
  explicit TZCUserActionDef(String fileName);
  ~TZCUserActionDef() override;

  String GetFileName() override { return FFileName; }
  String GetActionName() override { return FActionName; }
  void SetActionName(const String& value) override { FActionName = value; }
  String GetProgID() override { return FProgID; }
  void SetProgID(const String& value) override { FProgID = value; }
  String GetAssembly() override { return FAssembly; }
  void SetAssembly(const String& value) override { FAssembly = value; }
  String GetCategory() override { return FCategory; }
  void SetCategory(const String& value) override { FCategory = value; }
  String GetSerializeAs() override { return FSerializeAs; }
  void SetSerializeAs(const String& value) override { FSerializeAs = value; }
  Cardinal GetCodePage() override { return FCodePage; }
  void SetCodePage(Cardinal value) override { FCodePage = value; }
  String GetIconString() override { return FIconString; }
  void SetIconString(const String& value) override { FIconString = value; }
  String GetQuickHelpFilename() override { return FQuickHelpFilename; }
  void SetQuickHelpFilename(const String& value) override { FQuickHelpFilename = value; }
  Integer GetHelpTopicID() override { return FHelpTopicID; }
  void SetHelpTopicID(Integer value) override { FHelpTopicID = value; }
  String GetSearchKeyWords() override { return FSearchKeyWords; }
  void SetSearchKeyWords(const String& value) override { FSearchKeyWords = value; }
  String GetActionDescription() override { return FActionDescription; }
  void SetActionDescription(const String& value) override { FActionDescription = value; }
  String GetActionID() override { return FActionID; }
  // Stores the text as given, with no check of its form or of whether another action has the same
  // ID, so a caller who passes an ID must vouch for it.
  void SetActionID(const String& value) override { FActionID = value; }
  TZCUserActionImplType GetActionImplType() override { return FActionImplType; }
  // Changes FScripts as well as the field: moving to a COM or .NET kind empties the list. Script
  // positions and counts read before the call must be read again after it.
  void SetActionImplType(TZCUserActionImplType value) override;
  TZCUserActionBaseType GetBaseType() override { return FBaseType; }
  void SetBaseType(TZCUserActionBaseType value) override;
  Integer GetActionVersion() override { return FActionVersion; }
  void SetActionVersion(Integer value) override { FActionVersion = value; }

  String GetDescriptionFormat() override { return FDescriptionFormat; }
  void SetDescriptionFormat(const String& value) override { FDescriptionFormat = value; }
  // No field holds the finished text, so it has to be made on request, and a later
  // SetDescriptionFormat needs no refresh step.
  String GetFormattedDescription() override;

  Integer GetEventCount() override { return static_cast<Integer>(FEvents.size()); }
  void RemoveEvent(const Ref<IZCUserActionEventDef>& event) override;
  // Positions close up after a deletion: with four events, deleting position 1 moves those at 2
  // and 3 to 1 and 2. A loop that deletes several by position should therefore run from the last
  // to the first.
  void DeleteEventAt(Integer index) override;
  Ref<IZCUserActionEventDef> GetEvent(Integer index) override;
  Ref<IZCUserActionEventDef> FindEvent(const String& name) override;
  Ref<IZCUserActionEventDef> NewEvent(const String& name) override;
  // Appends the reference as it is. The name is not compared with those in the list and a null is
  // not turned away, so the caller has to see to both, and adding one event twice gives two
  // entries.
  void AddEvent(const Ref<IZCUserActionEventDef>& event) override { FEvents.push_back(event); }
  Ref<IZCUserActionEventDef> InsertEvent(const Ref<IZCUserActionEventDef>& before, const String& name) override;
  Integer IndexOfEvent(const Ref<IZCUserActionEventDef>& event) override;

  Integer GetPropertyPageCount() override { return static_cast<Integer>(FPropertyPages.size()); }
  void RemovePropertyPage(const Ref<IZCUserActionPropertyPageDef>& page) override;
  void DeletePropertyPageAt(Integer index) override;
  Ref<IZCUserActionPropertyPageDef> GetPropertyPage(Integer index) override;
  Ref<IZCUserActionPropertyPageDef> FindPropertyPage(const String& name) override;
  String GetPropertyPageFactory() override { return FPropertyPageFactory; }
  void SetPropertyPageFactory(const String& value) override { FPropertyPageFactory = value; }
  Ref<IZCUserActionPropertyPageDef> NewPropertyPage(const String& name) override;
  Ref<IZCUserActionPropertyPageDef> NewSharedPageProxy(const String& name) override;
  // Replaces entries in FPropertyPages, so a reference to a proxy taken before the call still
  // names the proxy afterwards and not the shared page. The package comes as a plain pointer and
  // must stay alive for the length of the call.
  void ResolveSharedPageProxies(IZCUserActionPackageDef* package) override;
  void AddPropertyPage(const Ref<IZCUserActionPropertyPageDef>& page) override { FPropertyPages.push_back(page); }

  void SaveToXML(TXMLDocument* document, const TXMLNode& parent) override;
  void LoadFromXML(const TXMLNode& element) override;
  String GetXML() override;
  void Validate(TStrings* messages) override;

  Ref<IZCUserScriptDef> GetScript(Integer index) override;
  Ref<IZCUserScriptDef> FindScript(const String& name, bool clone) override;
  Integer GetScriptCount() override { return static_cast<Integer>(FScripts.size()); }
  String GetCommonScriptText() override;
  void RebuildScripts() override;

  String GetAuthor() override { return FAuthor; }
  String GetCopyright() override { return FCopyright; }
  void SetAuthor(const String& value) override { FAuthor = value; }
  void SetCopyright(const String& value) override { FCopyright = value; }
  String GetScriptLanguage() override { return FScriptLanguage; }
  // Sets only the language in FScriptLanguage; FUIScriptLanguage is a separate setting and does
  // not change with it. The scripts already in FScripts are left as they are too.
  void SetScriptLanguage(const String& value) override { FScriptLanguage = value; }
  String GetUIScriptLanguage() override;
  void SetUIScriptLanguage(const String& value) override;
  // Only records the choice. FActionVersion is not touched here, so switching this on does not
  // itself raise the version.
  void SetAutoIncVer(bool value) override { FAutoIncVer = value; }
  bool GetAutoIncVer() override { return FAutoIncVer; }
  void NewActionID() override;
  // The property list belongs to the inherited FProperties, so the swap is passed on to it. Events
  // and pages sit in this class's own vectors and need their own methods.
  void ExchangeProperties(const Ref<IZCUserActionPropertyDef>& a, const Ref<IZCUserActionPropertyDef>& b) override {
    FProperties.Exchange(a, b);
  }
  void ExchangeEvents(const Ref<IZCUserActionEventDef>& a, const Ref<IZCUserActionEventDef>& b) override;
  void ExchangePropertyPages(const Ref<IZCUserActionPropertyPageDef>& a,
                             const Ref<IZCUserActionPropertyPageDef>& b) override;
  bool GetEnabled() override { return FEnabled; }
  void SetEnabled(bool value) override { FEnabled = value; }

 private:
  // The withText flag says whether the script gets its default text; BuildScripts offers the same
  // choice for the whole set. The provider comes as a plain pointer, so whoever owns it must keep
  // it alive during the call.
  void AddStandardScript(const String& name, TZCScriptType type, IZCDefaultActionScriptProvider* defaults,
                         const String& baseTypeName, bool withText);
  // RebuildScripts, with the standard scripts' default texts or without them; the number of standard scripts,
  // which come first.
  size_t BuildScripts(bool withTexts);
  void ReadAttributes(const TXMLNode& element);

  String FSerializeAs;
  Cardinal FCodePage = 1;
  // Holds a counted reference for each event. Removing an entry gives up only this definition's
  // share, so an event that a caller still holds lives on outside the list.
  std::vector<Ref<IZCUserActionEventDef>> FEvents;
  std::vector<Ref<IZCUserActionPropertyPageDef>> FPropertyPages;
  // Standard scripts come first, so a position below the number returned by BuildScripts means a
  // standard script. If that number is 3, positions 0 to 2 are standard and any others start at 3.
  std::vector<Ref<IZCUserScriptDef>> FScripts;
  // The field starts as the .NET kind. The initializer writes it directly and does not go through
  // SetActionImplType, so it has no effect on FScripts.
  TZCUserActionImplType FActionImplType = TZCUserActionImplType::atDotNet;
  TZCUserActionBaseType FBaseType = TZCUserActionBaseType::StandardAction;
  String FActionName;
  String FActionID;
  Integer FActionVersion = 0;
  String FActionDescription;
  String FFileName;
  String FProgID;
  String FIconString;
  String FAuthor;
  String FCopyright;
  String FAssembly;
  String FCategory;
  bool FAutoIncVer = false;
  String FQuickHelpFilename;
  Integer FHelpTopicID = 0;
  String FPropertyPageFactory;
  String FDescriptionFormat = u"{Action Name}";
  bool FEnabled = true;
  String FSearchKeyWords;
  String FScriptLanguage = u"JavaScript";
  String FUIScriptLanguage;
};

// The standard parameters of a script of that name for the base kind (none for other names).
void AddStandardScriptParams(TZCUserActionBaseType baseType, const String& scriptName,
                             IZCUserActionScriptParamsDef* params);

}  // namespace Kestrix
