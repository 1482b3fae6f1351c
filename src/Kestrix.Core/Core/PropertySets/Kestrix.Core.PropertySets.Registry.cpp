/*
 * Keeps the known property-set types in a list keyed by type name and creates new sets from it.
 * Registrations, look-ups and removals share that list under one lock, while construction and the
 * serialization registry are reached after the lock is released. Two startup steps fill it:
 * RegisterTypes puts the registry in the container, then RegisterPropertySetTypes resolves it and
 * adds the built-in types, so the first must have run before the second.
 */
#include "Core/PropertySets/Kestrix.Core.PropertySets.Registry.h"

#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.Types.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/PropertySets/Kestrix.Core.PropertySets.Custom.h"
#include "Core/PropertySets/Kestrix.Core.PropertySets.Versions.h"
#include "RTL/Classes.h"
#include "RTL/Reflection.h"

namespace Kestrix {

// The list owns its registration objects, so deleting an entry also frees its registration.
TZCPropertySetTypeRegistry::TZCPropertySetTypeRegistry() : FTypes(std::make_unique<TStringList>(true)) {}

// Defined here, where TStringList is a complete type; the header only declares it, and the
// unique_ptr needs the full type to delete it.
TZCPropertySetTypeRegistry::~TZCPropertySetTypeRegistry() = default;

// Call with FLock held, and use the pointer only while it is held: an unregister on another thread
// may free the registration.
TZCPropertySetTypeReg* TZCPropertySetTypeRegistry::Find(const String& typeName) {
  const Integer i = FTypes->IndexOf(typeName);
  return i < 0 ? nullptr : static_cast<TZCPropertySetTypeReg*>(FTypes->Objects(i));
}

// Does not check for duplicates; callers hold FLock and call Find first.
void TZCPropertySetTypeRegistry::Add(TZCPropertySetClass cls, const Ref<IZCUserPropertySetDef>& definition,
                                     const String& typeName) {
  auto* reg = new TZCPropertySetTypeReg();
  reg->AClass = cls;
  reg->APropertySetDef = definition;
  reg->ATypeName = typeName;
  FTypes->AddObject(typeName, reg);
}

void TZCPropertySetTypeRegistry::RegisterPropertySetClass(TZCPropertySetClass cls) {
  if (!cls || !cls->GetTypeName) return;
  const String typeName = cls->GetTypeName();
  TLockGuard g(FLock);
  // The first registration of a name wins; a later one is ignored without an error.
  if (!Find(typeName)) Add(cls, nullptr, typeName);
}

void TZCPropertySetTypeRegistry::RegisterCustomPropertySet(const Ref<IZCUserPropertySetDef>& definition) {
  if (!definition) return;
  const String typeName = definition->GetTypeName();
  {
    TLockGuard g(FLock);
    // A refused definition leaves here, so its serialization name is not registered either.
    if (Find(typeName)) return;
    // Custom types all share this one class; the definition stored beside it tells them apart.
    Add(PropertySetClass<TZCCustomPropertySetObject>(), definition, typeName);
  }
  TSerializationRegistry::RegisterClass(ClassInfo<TZCCustomPropertySetObject>(), definition->GetSerializeAs());
}

void TZCPropertySetTypeRegistry::UnregisterCustomPropertySet(const Ref<IZCUserPropertySetDef>& definition) {
  if (!definition) return;
  TLockGuard g(FLock);
  const Integer i = FTypes->IndexOf(definition->GetTypeName());
  // The definition must match as well as the name. If A registered a name first and B was refused,
  // unregistering B finds A's entry and leaves it in place.
  if (i >= 0 && static_cast<TZCPropertySetTypeReg*>(FTypes->Objects(i))->APropertySetDef == definition)
    FTypes->Delete(i);
}

void TZCPropertySetTypeRegistry::GetPropertySetTypes(TStrings* list) {
  TLockGuard g(FLock);
  list->Clear();
  // The objects are the registry's own pointers, so the receiving list must not free them, and
  // each is valid only until its type is unregistered.
  for (Integer i = 0; i < FTypes->Count(); ++i) list->AddObject(FTypes->Strings(i), FTypes->Objects(i));
}

Ref<IPropertySet> TZCPropertySetTypeRegistry::CreatePropertySet(const String& typeName) {
  TZCPropertySetClass cls = nullptr;
  // Holding a reference keeps the definition alive through Setup, even if the type is unregistered
  // once the lock is released.
  Ref<IZCUserPropertySetDef> definition;
  {
    TLockGuard g(FLock);
    TZCPropertySetTypeReg* reg = Find(typeName);
    // An unknown name gives nil, while a registered type that cannot be built raises an exception
    // below.
    if (!reg) return nullptr;
    cls = reg->AClass;
    definition = reg->APropertySetDef;
  }
  if (!cls || !cls->ClassType || !cls->ClassType->CanCreate())
    throw EPropertySetException(u"Invalid property set type : " + typeName);
  TObject* obj = cls->ClassType->Create();
  Ref<IPropertySet> result = Supports<IPropertySet>(obj);
  if (!result) {
    // No interface reference took charge of the object, so it is freed by hand before raising.
    obj->Free();
    throw EPropertySetException(u"Invalid property set type : " + typeName);
  }
  // Built-in types have no definition and skip this step.
  if (definition)
    if (Ref<IZCCustomPropertySet> custom = Supports<IZCCustomPropertySet>(result)) custom->Setup(definition);
  return result;
}

Ref<IZCUserPropertySetDef> TZCPropertySetTypeRegistry::GetPropertySetDef(const String& typeName) {
  TLockGuard g(FLock);
  TZCPropertySetTypeReg* reg = Find(typeName);
  return reg ? reg->APropertySetDef : nullptr;
}

Ref<IPropertySetDesignService> TPropertySetServices::DesignService() {
  return TCoreIoC::Resolve<IPropertySetDesignService>();
}

Ref<IZCPropertySetTypeRegistry> TPropertySetServices::TypeRegistry() {
  return TCoreIoC::Resolve<IZCPropertySetTypeRegistry>();
}

namespace Core::PropertySets::Registry {

// The property-set classes with the serialization registry, and the type registry as a singleton.
void RegisterTypes() {
  TSerializationRegistry::RegisterClasses({ClassInfo<TZCCustomPropertySetObject>(),
                                           ClassInfo<TZCWin32VersionNumberPropertySetObject>(),
                                           ClassInfo<TZCWin32VersionInfoPropertySet>(),
                                           ClassInfo<TZCDotNetVersionNumberPropertySetObject>(),
                                           ClassInfo<TZCDotNetVersionInfoPropertySetObject>()});
  // It must be a singleton: the types added in the next step have to be found by every later
  // resolve.
  TCoreIoCRegister::RegisterType<IZCPropertySetTypeRegistry, TZCPropertySetTypeRegistry>(true);
}
KX_STARTUP_STEP(TStartupStep::PropertySetRegistry, RegisterTypes);

// The four built-in types with the type registry: Win32 numbers, Win32 information, .NET numbers, .NET
// information.
void RegisterPropertySetTypes() {
  Ref<IZCPropertySetTypeRegistry> registry = TPropertySetServices::TypeRegistry();
  // The order here is also the order in which GetPropertySetTypes lists the built-in types.
  registry->RegisterPropertySetClass(PropertySetClass<TZCWin32VersionNumberPropertySetObject>());
  registry->RegisterPropertySetClass(PropertySetClass<TZCWin32VersionInfoPropertySet>());
  registry->RegisterPropertySetClass(PropertySetClass<TZCDotNetVersionNumberPropertySetObject>());
  registry->RegisterPropertySetClass(PropertySetClass<TZCDotNetVersionInfoPropertySetObject>());
}
KX_STARTUP_STEP(TStartupStep::PropertySetTypes, RegisterPropertySetTypes);

}  // namespace Core::PropertySets::Registry

}  // namespace Kestrix
