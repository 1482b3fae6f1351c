/*
 * Carries XML documents as project objects, keeps their classes by type name and gathers the
 * edited project's XML objects into lists. The static operations hold no state: they resolve the
 * registry and the design service from the IoC container, so the startup step at the end has to
 * run before them. The registry guards its class list with a lock, while the objects and the lists
 * have none.
 */
#include "Core/XMLObject/Kestrix.Core.XMLObject.Interfaces.h"

#include <mutex>

#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/ProjectObjects/Kestrix.Core.ProjectObjects.List.h"
#include "Core/Utils/Kestrix.Core.Utils.XML.h"
#include "RTL/Classes.h"
#include "RTL/Reflection.h"

namespace Kestrix {

// ---- The XML object -----------------------------------------------------------------------------------------

HRESULT TZCXMLObject::Get_Category(String& value) {
  value = GetCategory();
  return S_OK;
}

HRESULT TZCXMLObject::Get_Name(String& value) {
  value = FName;
  return S_OK;
}

HRESULT TZCXMLObject::Set_Name(const String& value) {
  FName = value;
  return S_OK;
}

HRESULT TZCXMLObject::Reset() { return S_OK; }

String TZCXMLObject::GetCategory() { return cXMLObjectCategory; }

Ref<TXMLDocument> TZCXMLObject::GetXMLObject() { return FXMLObject; }

// Stores the reference, not a copy of the document, so holder and caller share later changes.
void TZCXMLObject::SetXMLObject(const Ref<TXMLDocument>& document) { FXMLObject = document; }

// Name is the one property listed here; the document and the source file are not.
KX_REGISTER_CLASS(TZCXMLObject, TSerializableObject) {
  c.Attribute<SerializeAsAttribute>(u"xmldoc");
  c.Property(u"Name", &T::GetName, &T::SetName);
}

// ---- The list -----------------------------------------------------------------------------------------------

Ref<IZCXMLObject> TZCXMLObjectList::GetXMLObject(Integer index) {
  // Checked before the cast, which would turn -1 into a huge position.
  if (index < 0 || index >= GetCount()) RaiseListIndexError(index);
  return FList[static_cast<size_t>(index)];
}

Ref<IZCXMLObject> TZCXMLObjectList::FindXMLObjectByName(const String& name) {
  // AddXMLObject accepts nil entries, so they are skipped here. With equal names the object added
  // first is returned.
  for (const auto& object : FList)
    if (object && AnsiSameText(object->GetName(), name)) return object;
  return nullptr;
}

void TZCXMLObjectTypeRegistry::RegisterXMLObjectClass(TZCXMLObjectClass AClass) {
  // A nil class or one without a type name function is dropped silently.
  if (!AClass || !AClass->GetTypeName) return;
  // Fetched before the lock is taken, so a class's own function does not run while FLock is held.
  const String name = AClass->GetTypeName();
  std::lock_guard<std::mutex> g(FLock);
  // Search and insertion share one lock, so two threads cannot both add the same name.
  for (const auto& entry : FClasses)
    if (AnsiSameText(entry.first, name)) return;
  FClasses.emplace_back(name, AClass);
}

void TZCXMLObjectTypeRegistry::GetClassList(TZCXMLObjectClassList& AList) {
  std::lock_guard<std::mutex> g(FLock);
  // Copies the list, so the caller can walk it without the lock.
  AList = FClasses;
}

TZCXMLObjectClass TZCXMLObjectTypeRegistry::GetClass(const String& AName) {
  std::lock_guard<std::mutex> g(FLock);
  for (const auto& [name, cls] : FClasses)
    if (AnsiSameText(name, AName)) return cls;
  return nullptr;
}

Ref<IZCXMLObjectList> TZCXMLObjectDesignServices::GetXMLObjectList(const String& ATypes) {
  auto result = Make<TZCXMLObjectList>();
  Ref<IProjectObjectDesignService> design = ZCProjectObjectDesignServices();
  // Without a service, or without objects, the caller gets an empty list and not nil.
  if (!design) return Ref<IZCXMLObjectList>(result.get());
  Ref<IProjectObjectList> objects = design->GetObjectList(cXMLObjectCategory);
  const Integer n = objects ? objects->Get_Count() : 0;
  if (n == 0) return Ref<IZCXMLObjectList>(result.get());
  TStringList types;
  types.SetCommaText(ATypes);
  for (Integer i = 0; i < n; ++i) {
    // One object that lacks the interface ends the whole call, and the entries gathered so far are
    // lost.
    Ref<IZCXMLObject> object = Supports<IZCXMLObject>(objects->ProjectObjects(i));
    // Objects of this category are XML objects.
    if (!object) throw EInvalidCast(u"Interface not supported");
    if (ATypes.empty() || types.IndexOf(object->TypeName()) >= 0) result->AddXMLObject(object);
  }
  return Ref<IZCXMLObjectList>(result.get());
}

void TXMLObjectTypeRegistry::RegisterXMLObjectClass(TZCXMLObjectClass AClass) {
  TCoreIoC::Resolve<IZCXMLObjectTypeRegistry>()->RegisterXMLObjectClass(AClass);
}
void TXMLObjectTypeRegistry::GetClassList(TZCXMLObjectClassList& AList) {
  TCoreIoC::Resolve<IZCXMLObjectTypeRegistry>()->GetClassList(AList);
}
TZCXMLObjectClass TXMLObjectTypeRegistry::GetClass(const String& AName) {
  return TCoreIoC::Resolve<IZCXMLObjectTypeRegistry>()->GetClass(AName);
}
Ref<IZCXMLObjectList> TXMLObjectDesignService::GetXMLObjectList(const String& ATypes) {
  return TCoreIoC::Resolve<IZCXMLObjectDesignServices>()->GetXMLObjectList(ATypes);
}

namespace Core::XMLObject::Interfaces {
// The registry and the design service as singletons, the XML object for the readers and under its type name.
void RegisterXMLObjectTypes() {
  // Registered as a singleton because the classes live in the instance: with a new one per
  // Resolve, a registered class would be missing from the next lookup.
  TCoreIoCRegister::RegisterType<IZCXMLObjectTypeRegistry, TZCXMLObjectTypeRegistry>(true);
  TCoreIoCRegister::RegisterType<IZCXMLObjectDesignServices, TZCXMLObjectDesignServices>(true);
  TSerializationRegistry::RegisterClasses({ClassInfo<TZCXMLObject>()});
  // Has to follow the registry's registration above, since this call resolves it.
  TXMLObjectTypeRegistry::RegisterXMLObjectClass(XMLObjectClass<TZCXMLObject>());
}
KX_STARTUP_STEP(TStartupStep::XMLObjects, RegisterXMLObjectTypes);
}  // namespace Core::XMLObject::Interfaces

}  // namespace Kestrix
