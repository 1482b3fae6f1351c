// Property sets: named run-time project objects carrying a fixed group of typed values read and written by
// name as text; the lists and the service that find them, and the registry of their types.
#pragma once

#include "Core/ProjectObjects/Kestrix.Core.ProjectObjects.Interfaces.h"

namespace Kestrix {

class TStrings;
class TClassInfo;
struct IStringsObject;
struct IPropertyStore;
struct IZCUserPropertySetDef;

KX_DECLARE_EXCEPTION(EPropertySetException)

// Type names of the built-in property sets.
inline constexpr const char16_t* cWin32VersionNumbersTypeName = u"Win32 Version Numbers";
inline constexpr const char16_t* cWin32VersionInfoTypeName = u"Win32 Version Info";
inline constexpr const char16_t* cDotNetAssemblyNumbersTypeName = u".Net Assembly Numbers";
inline constexpr const char16_t* cDotNetAssemblyInfoTypeName = u".Net Assembly Info";

// The type names of a family as editors offer them: each in double quote marks, joined by a comma.
String GetWin32PropertySetsStrs();
String GetDotNetPropertySetStrs();

// A property set as scripts, user-defined actions and the engine use it.
struct IPropertySet : virtual IProjectObject {
  KX_INTERFACE_NOGUID(IPropertySet)
  virtual String TypeName() = 0;
  virtual String GetPropertyAsString(const String& name, bool raiseExceptions) = 0;
  virtual bool HasProperty(const String& name) = 0;
  virtual void SetPropertyAsString(const String& name, const String& value, bool raiseExceptions) = 0;
  // An automation object for the set from the scripting service; it does not own the set.
  virtual Ref<IDispatch> GetObject() = 0;
  // The listed property names as comma text.
  virtual String GetPropertyList() = 0;
  virtual bool CanAcceptValue(const String& name, const String& value, String& typeName) = 0;
  virtual String ToString() = 0;
  // The set's own excluded-names list: names added to it are refused from then on.
  virtual Ref<IStringsObject> Get_ExcludedProperties() = 0;
  virtual Ref<IStringsObject> Get_GetMemberNames() = 0;
  virtual String GetPropertyAlias(const String& name) = 0;
  virtual String GetPropertyListEx(bool excludeOptions) = 0;
};

// The engine's side of a property set.
struct IPropertySetPrivate : virtual IInterface {
  KX_INTERFACE_NOGUID(IPropertySetPrivate)
  virtual TObject* GetImplementation() = 0;
  // Nil for the built-in types.
  virtual Ref<IPropertyStore> GetPropertyStore() = 0;
};

struct IPropertySetList : virtual IDispatch {
  KX_INTERFACE_NOGUID(IPropertySetList)
  virtual Integer Get_Count() = 0;
  // The first set whose name equals name ignoring case; nil when none.
  virtual Ref<IPropertySet> FindPropertySetByName(const String& name) = 0;
  // EListError for an index out of range.
  virtual Ref<IPropertySet> PropertySets(Integer index) = 0;
};

struct IZCPropertySetListPrivate : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCPropertySetListPrivate)
  virtual void Add(const Ref<IPropertySet>& propertySet) = 0;
};

// The property sets of a project (and, for a proxy, of its root project) as scripts find them.
struct IPropertySetService : virtual IDispatch {
  KX_INTERFACE_NOGUID(IPropertySetService)
  // The own project's sets whose type name is one of the comma-text names (all of them for an empty text).
  virtual Ref<IPropertySetList> GetPropertySetList(const String& typeNames) = 0;
  virtual Ref<IPropertySet> GetPropertySetByName(const String& name) = 0;
  virtual Integer GetPropertySetIndex(const String& name) = 0;
  // Nil for an index out of range.
  virtual Ref<IPropertySet> GetPropertySetByIndex(Integer index) = 0;
};

// The property sets of the project being edited, read through the design-service slot on every call.
struct IPropertySetDesignService : virtual IDispatch {
  KX_INTERFACE(IPropertySetDesignService, "{D7E4916B-61F4-4AF4-BE42-ACACDDB895F5}")
  // Those whose type name is one of the comma-text names (all for an empty text); empty while the slot is.
  virtual Ref<IPropertySetList> GetPropertySetList(const String& ATypes) = 0;
};

// A class of property sets: its class information and its type name (a class operation).
struct TZCPropertySetClassData {
  const TClassInfo* ClassType = nullptr;
  String (*GetTypeName)() = nullptr;
};
using TZCPropertySetClass = const TZCPropertySetClassData*;

// Every property-set type by type name: the built-in classes and the types that packages declare.
struct IZCPropertySetTypeRegistry : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCPropertySetTypeRegistry)
  // Under the class's type name, unless that name is registered.
  virtual void RegisterPropertySetClass(TZCPropertySetClass cls) = 0;
  // Under the definition's type name, unless that name is registered; the custom class is then also found
  // for reading under the definition's serialization name.
  virtual void RegisterCustomPropertySet(const Ref<IZCUserPropertySetDef>& definition) = 0;
  // Drops the type registered with exactly this definition; any other registration of the name stays.
  virtual void UnregisterCustomPropertySet(const Ref<IZCUserPropertySetDef>& definition) = 0;
  // Empties list, then adds every type name in registration order, each with its registration object.
  virtual void GetPropertySetTypes(TStrings* list) = 0;
  // A new set of the type (names compare ignoring case); nil for a name that is not registered.
  virtual Ref<IPropertySet> CreatePropertySet(const String& typeName) = 0;
  // The package definition of a custom type; nil for a built-in type or an unknown name.
  virtual Ref<IZCUserPropertySetDef> GetPropertySetDef(const String& typeName) = 0;
};

// A property set whose values live in a property store, set up from a package's definition.
struct IZCCustomPropertySet : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCCustomPropertySet)
  virtual void Setup(const Ref<IZCUserPropertySetDef>& definition) = 0;
};

}  // namespace Kestrix
