// An action package in memory: its texts, common scripts, actions, shared property pages, property sets and
// options, read from and written to the package file's plain or encrypted form. Edited on the host thread and
// only read while actions run, so nothing here is locked.
#pragma once

#include <map>
#include <vector>

#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.ActionDef.h"

namespace Kestrix {

class TStream;
struct IZCUserPropPageWithScriptDef;

struct IZCUserActionPackageDef : virtual IInterface {
  KX_INTERFACE(IZCUserActionPackageDef, "{09D29D20-AC25-4EA7-A9AF-FC7CE28391CE}")
  virtual Integer GetActionCount() = 0;
  // A bad index raises the list index error.
  virtual Ref<IZCUserActionDef> GetAction(Integer index) = 0;
  virtual Ref<IZCUserActionDef> FindAction(const String& name) = 0;
  virtual Ref<IZCUserActionDef> FindActionByID(const String& id) = 0;
  virtual Ref<IZCUserActionDef> NewAction(const String& name) = 0;
  virtual void DeleteAction(const Ref<IZCUserActionDef>& action) = 0;
  virtual void DeleteActionAt(Integer index) = 0;
  virtual Integer GetPropertySetCount() = 0;
  virtual Ref<IZCUserPropertySetDef> GetPropertySet(Integer index) = 0;
  virtual Ref<IZCUserPropertySetDef> FindPropertySet(const String& typeName) = 0;
  virtual Ref<IZCUserPropertySetDef> FindPropertySetByID(const String& id) = 0;
  virtual Ref<IZCUserPropertySetDef> NewPropertySet(const String& name) = 0;
  virtual void RemovePropertySet(const Ref<IZCUserPropertySetDef>& propertySet) = 0;
  virtual void DeletePropertySetAt(Integer index) = 0;
  virtual Integer GetPropertyPageCount() = 0;
  // "Unable to delete shared property page" for a page that is not in the list.
  virtual void DeletePropertyPage(const Ref<IZCUserPropPageWithScriptDef>& page) = 0;
  virtual void DeletePropertyPageAt(Integer index) = 0;
  virtual Ref<IZCUserPropPageWithScriptDef> GetPropertyPage(Integer index) = 0;
  virtual Ref<IZCUserPropPageWithScriptDef> FindPropertyPage(const String& name) = 0;
  virtual Ref<IZCUserPropPageWithScriptDef> NewPropertyPage(const String& name) = 0;
  virtual void AddPropertyPage(const Ref<IZCUserPropPageWithScriptDef>& page) = 0;
  virtual Ref<IZCUserOptionsDef> GetOptions() = 0;
  virtual Integer GetPackageVersion() = 0;
  virtual void SetPackageVersion(Integer value) = 0;
  virtual String GetDescription() = 0;
  virtual String GetName() = 0;
  virtual void SetDescription(const String& value) = 0;
  virtual void SetName(const String& value) = 0;
  virtual String GetFileName() = 0;
  virtual void SetFileName(const String& value) = 0;
  virtual bool GetModified() = 0;
  virtual void SetModified(bool value) = 0;
  virtual void Validate(TStrings* messages) = 0;
  virtual bool IsValid() = 0;
  virtual String GetAuthor() = 0;
  virtual String GetCopyright() = 0;
  virtual void SetAuthor(const String& value) = 0;
  virtual void SetCopyright(const String& value) = 0;
  virtual void ExchangeActions(const Ref<IZCUserActionDef>& a, const Ref<IZCUserActionDef>& b) = 0;
  // Languages are keys in lower case; an empty text removes the entry.
  virtual String GetCommonScript(const String& language) = 0;
  virtual void SetCommonScript(const String& language, const String& text) = 0;
  virtual TDateTime GetLastLoaded() = 0;
  // Which read of the process gave the content: every successful read takes the next number of one count, so
  // a later read has a larger number whatever the clock says (0: never read).
  virtual UInt64 GetLoadNumber() = 0;
  // The modification time the file had when it was read (0 when it was not read from a file).
  virtual TDateTime GetLoadedFileTime() = 0;
  // Plain XML whatever the extension; raises when the document cannot be built.
  virtual bool SaveToFile(const String& fileName, bool newIds) = 0;
  virtual bool SaveToStream(TStream* stream, const String& password) = 0;
  // A missing file is no error: true, nothing read (a designer's new file).
  virtual bool LoadFromPlainFile(const String& fileName, String& error, bool checkVersion, bool includeDisabled) = 0;
  // ".pkgx" is decrypted with the package key; a missing file gives false.
  virtual bool LoadFromFile(const String& fileName, String& error) = 0;
  virtual bool LoadFromStream(TStream* stream, const String& password, String& error) = 0;
  // A wrong password is refused before anything is read.
  virtual bool LoadFromStreamAs(const String& fileName, TStream* stream, const String& password, String& error) = 0;
  // True without a file name and for ".pkgx".
  virtual bool GetIsEncrypted() = 0;
  virtual Integer GetCommonScriptCount() = 0;
  virtual String GetAssociatedBPL() = 0;
  virtual void SetAssociatedBPL(const String& value) = 0;
};

class TZCUserActionPackageDef : public TInterfacedObject, public virtual IZCUserActionPackageDef {
 public:
  TZCUserActionPackageDef();
  ~TZCUserActionPackageDef() override;
  Integer GetActionCount() override { return static_cast<Integer>(FActions.size()); }
  Ref<IZCUserActionDef> GetAction(Integer index) override;
  Ref<IZCUserActionDef> FindAction(const String& name) override;
  Ref<IZCUserActionDef> FindActionByID(const String& id) override;
  Ref<IZCUserActionDef> NewAction(const String& name) override;
  void DeleteAction(const Ref<IZCUserActionDef>& action) override;
  void DeleteActionAt(Integer index) override;
  Integer GetPropertySetCount() override { return static_cast<Integer>(FPropertySets.size()); }
  Ref<IZCUserPropertySetDef> GetPropertySet(Integer index) override;
  Ref<IZCUserPropertySetDef> FindPropertySet(const String& typeName) override;
  Ref<IZCUserPropertySetDef> FindPropertySetByID(const String& id) override;
  Ref<IZCUserPropertySetDef> NewPropertySet(const String& name) override;
  void RemovePropertySet(const Ref<IZCUserPropertySetDef>& propertySet) override;
  void DeletePropertySetAt(Integer index) override;
  Integer GetPropertyPageCount() override { return static_cast<Integer>(FPropertyPages.size()); }
  void DeletePropertyPage(const Ref<IZCUserPropPageWithScriptDef>& page) override;
  void DeletePropertyPageAt(Integer index) override;
  Ref<IZCUserPropPageWithScriptDef> GetPropertyPage(Integer index) override;
  Ref<IZCUserPropPageWithScriptDef> FindPropertyPage(const String& name) override;
  Ref<IZCUserPropPageWithScriptDef> NewPropertyPage(const String& name) override;
  void AddPropertyPage(const Ref<IZCUserPropPageWithScriptDef>& page) override;
  Ref<IZCUserOptionsDef> GetOptions() override { return FOptions; }
  Integer GetPackageVersion() override { return FPackageVersion; }
  void SetPackageVersion(Integer value) override { FPackageVersion = value; }
  String GetDescription() override { return FDescription; }
  String GetName() override { return FName; }
  void SetDescription(const String& value) override { FDescription = value; }
  void SetName(const String& value) override { FName = value; }
  String GetFileName() override { return FFileName; }
  void SetFileName(const String& value) override { FFileName = value; }
  bool GetModified() override { return FModified; }
  void SetModified(bool value) override { FModified = value; }
  void Validate(TStrings* messages) override;
  bool IsValid() override;
  String GetAuthor() override { return FAuthor; }
  String GetCopyright() override { return FCopyright; }
  void SetAuthor(const String& value) override { FAuthor = value; }
  void SetCopyright(const String& value) override { FCopyright = value; }
  void ExchangeActions(const Ref<IZCUserActionDef>& a, const Ref<IZCUserActionDef>& b) override;
  String GetCommonScript(const String& language) override;
  void SetCommonScript(const String& language, const String& text) override;
  TDateTime GetLastLoaded() override { return FLastLoaded; }
  UInt64 GetLoadNumber() override { return FLoadNumber; }
  TDateTime GetLoadedFileTime() override { return FLoadedFileTime; }
  bool SaveToFile(const String& fileName, bool newIds) override;
  bool SaveToStream(TStream* stream, const String& password) override;
  bool LoadFromPlainFile(const String& fileName, String& error, bool checkVersion, bool includeDisabled) override;
  bool LoadFromFile(const String& fileName, String& error) override;
  bool LoadFromStream(TStream* stream, const String& password, String& error) override;
  bool LoadFromStreamAs(const String& fileName, TStream* stream, const String& password, String& error) override;
  bool GetIsEncrypted() override;
  Integer GetCommonScriptCount() override { return static_cast<Integer>(FCommonScripts.size()); }
  String GetAssociatedBPL() override { return FAssociatedBPL; }
  void SetAssociatedBPL(const String& value) override { FAssociatedBPL = value; }

 private:
  bool LoadFromDocument(TXMLDocument* document, String& error, bool checkVersion, bool includeDisabled);
  Ref<TXMLDocument> SaveToDocument(bool newIds);

  std::map<String, String> FCommonScripts;  // by lower-cased language, so they are written in one order
  std::vector<Ref<IZCUserActionDef>> FActions;
  std::vector<Ref<IZCUserPropPageWithScriptDef>> FPropertyPages;
  std::vector<Ref<IZCUserPropertySetDef>> FPropertySets;
  Ref<IZCUserOptionsDef> FOptions;
  String FName;
  String FDescription;
  String FFileName;
  bool FModified = false;
  String FAuthor;
  String FCopyright;
  TDateTime FLastLoaded = 0;
  UInt64 FLoadNumber = 0;
  TDateTime FLoadedFileTime = 0;
  String FAssociatedBPL;
  Integer FPackageVersion = 80;
};

}  // namespace Kestrix
