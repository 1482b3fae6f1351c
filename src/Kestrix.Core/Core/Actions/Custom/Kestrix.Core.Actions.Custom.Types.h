// Definitions that user-defined action packages declare, as far as the engine's property sets read them.
#pragma once

#include "RTL/TypInfo.h"

namespace Kestrix {

// The declared type of a package property, as the package file names it.
KX_ENUM(TZCUserActionPropertyType, Byte, ptString, ptStrings, ptInteger, ptBoolean, ptDateTime, ptDouble)

// Declared property type to property-store type code: the identity.
inline constexpr Integer UserPropTypeToConst[] = {0, 1, 2, 3, 4, 5};

// One declared property.
struct IZCUserActionPropertyDef : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCUserActionPropertyDef)
  virtual String GetName() = 0;
  virtual String GetDefaultValue() = 0;
  virtual TZCUserActionPropertyType GetPropertyType() = 0;
  virtual bool GetEncrypted() = 0;
};

// Where a package's option group is saved: the per-machine or the per-user options file.
KX_ENUM(TZCOptionsSaveLocation, Byte, olMachine, olUser)

// A package's options page: a group of declared properties under a title (the group's name and section).
struct IZCUserOptionsDef : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCUserOptionsDef)
  virtual String GetTitle() = 0;
  virtual String GetCategory() = 0;
  virtual TZCOptionsSaveLocation GetSaveLocation() = 0;
  virtual Integer GetPropertyCount() = 0;
  virtual Ref<IZCUserActionPropertyDef> GetProperty(Integer index) = 0;
  // Nil when the page declares no property of that name.
  virtual Ref<IZCUserActionPropertyDef> GetPropertyByName(const String& name) = 0;
};

// A property-set type declared by a package.
struct IZCUserPropertySetDef : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCUserPropertySetDef)
  virtual Integer GetPropertyCount() = 0;
  virtual Ref<IZCUserActionPropertyDef> GetProperty(Integer index) = 0;
  virtual String GetTypeName() = 0;
  // "propertyset." and the type name lower-cased without blanks and full stops (UserPropertySetSerializeAs).
  virtual String GetSerializeAs() = 0;
};

// The serialization name of a package-declared property-set type.
String UserPropertySetSerializeAs(StringView typeName);

}  // namespace Kestrix
