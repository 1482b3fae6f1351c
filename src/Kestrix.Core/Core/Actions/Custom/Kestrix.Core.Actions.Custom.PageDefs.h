// Property page definitions of user action packages: an action's own pages, pages with their own script
// language (options pages), shared pages and the proxies by which an action names a shared page.
#pragma once

#include <memory>
#include <vector>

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
  // Defined in the source file because TStringList is just forward declared here: the unique_ptr
  // holding FParameters can delete its list only where that type is complete. An inline or
  // defaulted destructor in this header would force the full declaration on all who include it.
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
  // Starts false, so a new event counts as unchecked. The flag has no accessor in the interface;
  // callers learn about a script through the messages of Validate.
  bool FScriptIsValid = false;
};

// A property page: its controls' layout as XML text, the ReadData, WriteData and Validate scripts, and scripts
// for events of single controls.
struct IZCUserActionPropertyPageDef : virtual IInterface {
  KX_INTERFACE(IZCUserActionPropertyPageDef, "{D2280747-1958-4127-A028-7FC0729A146E}")
  virtual String GetName() = 0;
  virtual void SetName(const String& value) = 0;
  // Raises when the controls source does not parse.
  virtual void SaveToXML(TXMLDocument* document, const TXMLNode& parent) = 0;
  virtual String GetXML() = 0;
  virtual void LoadFromXML(const TXMLNode& element) = 0;
  // The document comes back as a counted reference, while GetControlsElement takes a plain
  // pointer. Keep the returned Ref in a variable for as long as that pointer is in use; a
  // temporary would free the document too early.
  virtual Ref<TXMLDocument> GetAsDocument() = 0;
  virtual void Validate(TStrings* messages, const String& language) = 0;
  virtual Ref<IZCUserActionControlEventDef> AddControlEvent(const String& controlName, const String& eventName,
                                                            const String& parameters) = 0;
  // This getter and the two after it can give nil: a TZCUserActionPropertyPageProxyDef answers
  // nullptr for all three. Code that walks the pages of an action has to ask GetIsProxy, or test
  // the result, before it uses a script.
  virtual Ref<IZCUserScriptDef> GetReadDataScript() = 0;
  virtual Ref<IZCUserScriptDef> GetWriteDataScript() = 0;
  virtual Ref<IZCUserScriptDef> GetValidateScript() = 0;
  virtual Integer GetControlEventCount() = 0;
  virtual void RemoveControlEvent(const Ref<IZCUserActionControlEventDef>& event) = 0;
  virtual void DeleteControlEventAt(Integer index) = 0;
  virtual Ref<IZCUserActionControlEventDef> GetControlEvent(Integer index) = 0;
  virtual Ref<IZCUserActionControlEventDef> FindControlEvent(const String& name) = 0;
  // pairs holds old=new control names; names compared exactly.
  virtual void RenameControls(TStrings* pairs) = 0;
  virtual bool GetIsProxy() = 0;
  // The "controls" child of document's document element (a document from GetAsDocument).
  virtual TXMLNode GetControlsElement(TXMLDocument* document) = 0;
  virtual void SetControlsXMLSource(const String& value) = 0;
};

// A page whose scripts have a language of their own (option pages, shared pages).
struct IZCUserPropPageWithScriptDef : virtual IZCUserActionPropertyPageDef {
  KX_INTERFACE(IZCUserPropPageWithScriptDef, "{40240200-2E00-41D8-8A38-636BD68B95D7}")
  virtual String GetScriptLanguage() = 0;
  virtual void SetScriptLanguage(const String& value) = 0;
  // Validate with the page's own language.
  virtual void ValidateScripts(TStrings* messages) = 0;
};

// A page that a package offers to all its actions.
struct IZCUserSharedPropertyPage : virtual IZCUserPropPageWithScriptDef {
  // Adds no methods to its base. Its own interface id is what lets a caller tell a shared page
  // from an options page, which otherwise offers the same operations.
  KX_INTERFACE(IZCUserSharedPropertyPage, "{F58C6D65-E430-47F6-8693-4CCD7FD9024A}")
};

// An action's reference to a shared page by name.
struct IZCUserActionPropertyPageProxyDef : virtual IInterface {
  // Derives from IInterface and not from the page interface, so a reference of this type has no
  // page methods, not even GetName. The name is reached through IZCUserPropPageWithScriptDef,
  // which the proxy class implements as well.
  KX_INTERFACE(IZCUserActionPropertyPageProxyDef, "{B4AA967D-892E-4C37-9744-77ED35076AA1}")
};

// The interface base is virtual because TZCUserActionPropertyPageWithScriptDef inherits it twice,
// through this class and through IZCUserPropPageWithScriptDef. With one shared base, the overrides
// here also serve the derived interface; without virtual, the derived class would have a second
// set of unimplemented methods.
class TZCUserActionPropertyPageDef : public TInterfacedObject, public virtual IZCUserActionPropertyPageDef {
 public:
  TZCUserActionPropertyPageDef();
  ~TZCUserActionPropertyPageDef() override;
  String GetName() override { return FName; }
  void SetName(const String& value) override { FName = value; }
  void SaveToXML(TXMLDocument* document, const TXMLNode& parent) override;
  String GetXML() override;
  void LoadFromXML(const TXMLNode& element) override;
  Ref<TXMLDocument> GetAsDocument() override;
  void Validate(TStrings* messages, const String& language) override;
  Ref<IZCUserActionControlEventDef> AddControlEvent(const String& controlName, const String& eventName,
                                                    const String& parameters) override;
  // Hands out the page's own script object, not a copy, so a change made through the reference
  // changes the page. The same holds for the next two getters.
  Ref<IZCUserScriptDef> GetReadDataScript() override { return FReadDataScript; }
  Ref<IZCUserScriptDef> GetWriteDataScript() override { return FWriteDataScript; }
  Ref<IZCUserScriptDef> GetValidateScript() override { return FValidateScript; }
  Integer GetControlEventCount() override;
  void RemoveControlEvent(const Ref<IZCUserActionControlEventDef>& event) override;
  void DeleteControlEventAt(Integer index) override;
  Ref<IZCUserActionControlEventDef> GetControlEvent(Integer index) override;
  Ref<IZCUserActionControlEventDef> FindControlEvent(const String& name) override;
  void RenameControls(TStrings* pairs) override;
  bool GetIsProxy() override { return false; }
  TXMLNode GetControlsElement(TXMLDocument* document) override;
  // Stores the text without parsing it. Malformed XML is therefore accepted here and comes to
  // light later, when SaveToXML raises.
  void SetControlsXMLSource(const String& value) override { FControlsXMLSource = value; }
  // Returns a reference to the member itself: the next SetControlsXMLSource changes what the
  // caller sees, and the reference must not outlive the page. Copy the text if it has to be kept.
  const String& ControlsXMLSource() const { return FControlsXMLSource; }

 protected:
  // The three page scripts' parameters, in order, by the kind of page.
  explicit TZCUserActionPropertyPageDef(std::initializer_list<const char16_t*> scriptParams);
  // Hook for derived pages. A plain page has nothing to add, so the body is empty;
  // TZCUserActionPropertyPageWithScriptDef overrides it for the page kinds with a language of
  // their own.
  virtual void WriteExtraAttributes(const TXMLNode&) {}

 private:
  String FName;
  // A null pointer means that no event was added yet, so code that reads the list has to test the
  // pointer before the vector. The entries are counted references: an event taken out of the list
  // lives on while a caller still holds it.
  std::unique_ptr<std::vector<Ref<IZCUserActionControlEventDef>>> FControlEvents;  // made on first need
  Ref<IZCUserScriptDef> FReadDataScript;
  Ref<IZCUserScriptDef> FWriteDataScript;
  Ref<IZCUserScriptDef> FValidateScript;
  // An empty but well-formed element, so the source of a page whose controls were never set still
  // parses. An empty string would not be an XML document.
  String FControlsXMLSource = u"<controls/>";
};

class TZCUserActionPropertyPageWithScriptDef : public TZCUserActionPropertyPageDef,
                                               public virtual IZCUserPropPageWithScriptDef {
 public:
  // The names become script parameters in this order, so the order matters to existing scripts. A
  // shared page passes the same two and then "Action", which keeps Page and Properties in first
  // and second place for both kinds.
  TZCUserActionPropertyPageWithScriptDef() : TZCUserActionPropertyPageDef({u"Page", u"Properties"}) {}
  String GetScriptLanguage() override { return FScriptLanguage; }
  void SetScriptLanguage(const String& value) override { FScriptLanguage = value; }
  // Goes through the virtual Validate. As that one ignores its language argument, this call and a
  // direct Validate(messages, "VBScript") check a JavaScript page in the same way, with
  // FScriptLanguage.
  void ValidateScripts(TStrings* messages) override { Validate(messages, FScriptLanguage); }
  void LoadFromXML(const TXMLNode& element) override;
  // The language given is ignored: the page's own one counts.
  void Validate(TStrings* messages, const String& language) override;

 protected:
  explicit TZCUserActionPropertyPageWithScriptDef(std::initializer_list<const char16_t*> scriptParams)
      : TZCUserActionPropertyPageDef(scriptParams) {}
  void WriteExtraAttributes(const TXMLNode& element) override;

 private:
  // The language of a page until SetScriptLanguage or loading gives it another one. Compare the
  // proxy, which answers "VBScript" whatever was set.
  String FScriptLanguage = u"JavaScript";
};

class TZCUserSharedPropertyPage : public TZCUserActionPropertyPageWithScriptDef,
                                  public virtual IZCUserSharedPropertyPage {
 public:
  TZCUserSharedPropertyPage() : TZCUserActionPropertyPageWithScriptDef({u"Page", u"Properties", u"Action"}) {}
};

// Keeps only the name until the action puts the package's shared page in its place; every other operation
// does nothing or gives nil.
class TZCUserActionPropertyPageProxyDef : public TInterfacedObject,
                                          public virtual IZCUserActionPropertyPageProxyDef,
                                          public virtual IZCUserPropPageWithScriptDef {
 public:
  String GetName() override { return FName; }
  void SetName(const String& value) override { FName = value; }
  void SaveToXML(TXMLDocument* document, const TXMLNode& parent) override;
  String GetXML() override;
  void LoadFromXML(const TXMLNode& element) override;
  Ref<TXMLDocument> GetAsDocument() override;
  // The scripts belong to the shared page and none are held here, so there is nothing to check and
  // no message is added.
  void Validate(TStrings*, const String&) override {}
  // The result is always nil, so a caller that wants to fill in the new event must rule out a
  // proxy first.
  Ref<IZCUserActionControlEventDef> AddControlEvent(const String&, const String&, const String&) override {
    return nullptr;
  }
  Ref<IZCUserScriptDef> GetReadDataScript() override { return nullptr; }
  Ref<IZCUserScriptDef> GetWriteDataScript() override { return nullptr; }
  Ref<IZCUserScriptDef> GetValidateScript() override { return nullptr; }
  // With a count of 0, a loop by index ends before it can reach GetControlEvent, which would give
  // nil for any index.
  Integer GetControlEventCount() override { return 0; }
  void RemoveControlEvent(const Ref<IZCUserActionControlEventDef>&) override {}
  void DeleteControlEventAt(Integer) override {}
  Ref<IZCUserActionControlEventDef> GetControlEvent(Integer) override { return nullptr; }
  Ref<IZCUserActionControlEventDef> FindControlEvent(const String&) override { return nullptr; }
  void RenameControls(TStrings*) override {}
  bool GetIsProxy() override { return true; }
  TXMLNode GetControlsElement(TXMLDocument*) override;
  void SetControlsXMLSource(const String&) override {}
  // A fixed answer that does not come from the shared page. SetScriptLanguage drops its value, so
  // do not choose an engine for the real page's scripts by what a proxy says.
  String GetScriptLanguage() override { return u"VBScript"; }
  void SetScriptLanguage(const String&) override {}
  void ValidateScripts(TStrings*) override {}

 private:
  String FName;
};

}  // namespace Kestrix
