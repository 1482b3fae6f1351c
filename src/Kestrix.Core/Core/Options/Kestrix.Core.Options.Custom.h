// The option object of a group that an action package declares: its values live in a property store made
// from the package's definition.
#pragma once

#include "Core/Options/Kestrix.Core.Options.Interfaces.h"
#include "Libraries/ZC80ActionCtx/ZC80ActionCtx.h"

namespace Kestrix {

struct IZCUserOptionsDef;

class TZCUserOptionsObject : public TZCOptionsObject,
                             public virtual ICustomOptionsObjectConfigure,
                             public virtual IZCCustomOptionsObject {
 public:
  TZCUserOptionsObject();
  ~TZCUserOptionsObject() override;

  // The group's name is the definition's title, not a class's.
  static String GetName() { return String(); }
  static String GetCategory() { return String(); }
  TZCOptionsObjectClass ClassType() const override { return OptionsClassOf<TZCUserOptionsObject>(); }
  String GetOptionsName() override;
  String GetOptionsCategory() override;
  String GetOptionKey() override;
  void SaveOptions(const Ref<IZCOptionsWriter>& writer) override;
  void LoadOptions(const Ref<IZCOptionsReader>& reader) override;
  bool IsModified() override;

  // Finds the package's definition and makes one store property per declared property.
  void SetOptionTypeID(const String& value) override;
  void SetOptionType(TZCOptionType value) override;

  Ref<IPropertyStore> GetPropertyStore() override { return FPropertyStore; }
  String GetOptionTypeID() override { return Get(FOptionTypeID); }

 private:
  bool IsEncrypted(const Ref<IProperty>& property);
  // The stored text of a text value as the property holds it: decrypted when declared so, line breaks back.
  String DecodeText(const String& stored, bool encrypted);

  Ref<IZCUserOptionsDef> FDefinition;  // guarded by FFieldLock
  const Ref<IPropertyStore> FPropertyStore;
  String FOptionTypeID;
  String FName;
  String FCategory;
};

}  // namespace Kestrix
