// Run-time project objects: the objects that actions and scripts create during a run (file sets, property
// sets, XML documents, lists), the project's list of them keyed by name and category, and the scriptable
// service over that list. They are never stored in the project file.
#pragma once

#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.DispatchBase.h"

namespace Kestrix {

struct IZCProject;

// Categories the engine uses; user-defined actions may add others.
inline constexpr const char16_t* cFileSetObjectCategory = u"FileSetObject";
inline constexpr const char16_t* cPropertySetObjectCategory = u"PropertySetObject";
inline constexpr const char16_t* cXMLObjectCategory = u"XMLObject";
inline constexpr const char16_t* cListObjectCategory = u"ListObject";

// Every run-time project object. Objects of user-defined actions implement it too, so its operations
// answer result codes instead of raising.
struct IProjectObject : virtual IInterface {
  KX_INTERFACE_NOGUID(IProjectObject)
  virtual HRESULT Get_Category(String& value) = 0;
  virtual HRESULT Get_Name(String& value) = 0;
  virtual HRESULT Set_Name(const String& value) = 0;
  virtual HRESULT Reset() = 0;
};

// The name and category of an object; a failure code raises EOleSysError.
KX_API String ProjectObjectName(IProjectObject* object);
String ProjectObjectCategory(IProjectObject* object);

// The engine's own access to a project-object list.
struct IZCProjectObjectListPrvIntf : virtual IInterface {
  KX_INTERFACE(IZCProjectObjectListPrvIntf, "{E8143366-67E0-425E-8FFE-19E14D4A942E}")
  // Nil is ignored; an object whose name and category are already present is ignored.
  virtual void AddObject(const Ref<IProjectObject>& object) = 0;
  virtual void DeleteObject(const String& name, const String& category) = 0;
  virtual Ref<IProjectObject> GetObjectByName(const String& name, const String& category) = 0;
  virtual void Clear() = 0;
  virtual void ResetObjects() = 0;
  virtual bool IsDuplicateObject(const String& name, const String& category) = 0;
  // Waits while another thread holds the object; nil (and no wait) when there is no such object. Every
  // acquire that returned an object is paired with one release by the same thread.
  virtual Ref<IProjectObject> AquireObject(const String& name, const String& category) = 0;
  virtual void ReleaseObject(const Ref<IProjectObject>& object) = 0;
  virtual Integer GetCount() = 0;
};

// The list as scripts and user-defined actions see it.
struct IProjectObjectList : virtual IDispatch {
  KX_INTERFACE(IProjectObjectList, "{1CB84F2C-98F3-4978-A27B-0480176E5B4B}")
  virtual Integer Get_Count() = 0;
  // The first object of that name, whatever its category; nil when none.
  virtual Ref<IProjectObject> FindObjectByName(const String& name) = 0;
  // EListError for an index out of range.
  virtual Ref<IProjectObject> ProjectObjects(Integer index) = 0;
};

// What actions and scripts call to register, find, acquire and release project objects.
struct IProjectObjectService : virtual IDispatch {
  KX_INTERFACE(IProjectObjectService, "{F1BA2AB9-6D41-4777-B8C3-4DDB39214158}")
  virtual void RegisterObject(const Ref<IProjectObject>& object) = 0;
  virtual void UnRegisterObject(const Ref<IProjectObject>& object) = 0;
  virtual Ref<IProjectObject> GetRegisteredObject(const String& name, const String& category) = 0;
  virtual bool IsDuplicateObject(const String& name, const String& category) = 0;
  virtual Ref<IProjectObject> AquireProjectObject(const String& name, const String& category) = 0;
  virtual void ReleaseObject(const Ref<IProjectObject>& object) = 0;
};

// The name a define action gives its object: name itself unless another object of the category holds it, else
// "Copy_of_" in front, repeated until free. self is the object being named (it may hold the name already).
String FreeProjectObjectName(const Ref<IProjectObjectService>& service, const String& name, const String& category,
                             const IProjectObject* self);

// The object a define action holds: registered under the action's name while the action has a service, renamed
// by the rule above, and unregistered only while the name is still its own.
class TProjectObjectRegistration {
 public:
  explicit TProjectObjectRegistration(const char16_t* category) : FCategory(category) {}
  ~TProjectObjectRegistration() { Unregister(); }
  TProjectObjectRegistration(const TProjectObjectRegistration&) = delete;
  TProjectObjectRegistration& operator=(const TProjectObjectRegistration&) = delete;

  // The old object goes; the new one takes name and, with a service and a name, is registered.
  void SetObject(const Ref<IProjectObject>& object, const String& name, const Ref<IProjectObjectService>& service);
  // The action's name after asking for value (current is its name now): without a service value itself, else
  // value or its free "Copy_of_" form; the object carries it and is registered under it.
  String Rename(const String& value, const String& current, const Ref<IProjectObjectService>& service);
  // After reading: names the object and registers it unless it is registered or another holds the name.
  void Loaded(const String& name, const Ref<IProjectObjectService>& service);
  void Unregister();

 private:
  const char16_t* FCategory;
  Ref<IProjectObject> FObject;
  Ref<IProjectObjectService> FService;  // the one it is registered with
};

// One acquisition of a named object for an operation, released on every path.
class KX_API TAcquiredProjectObject {
 public:
  TAcquiredProjectObject(const Ref<IProjectObjectService>& service, const String& name, const String& category);
  ~TAcquiredProjectObject();
  TAcquiredProjectObject(const TAcquiredProjectObject&) = delete;
  TAcquiredProjectObject& operator=(const TAcquiredProjectObject&) = delete;
  const Ref<IProjectObject>& Object() const { return FObject; }

 private:
  Ref<IProjectObjectService> FService;
  Ref<IProjectObject> FObject;
};

// A project or project proxy hands out its own list through this.
struct IGetProjectObjListPriv : virtual IInterface {
  KX_INTERFACE(IGetProjectObjListPriv, "{F4703A02-BFBB-42E2-80DF-F41161A2B066}")
  virtual Ref<IZCProjectObjectListPrvIntf> GetProjObjListPriv() = 0;
};

// ---- Design time ---------------------------------------------------------------------------------------------

// Binds a project-object design service to the project being edited.
struct IZCProjectObjectServiceImpl : virtual IInterface {
  KX_INTERFACE(IZCProjectObjectServiceImpl, "{C84A6B0C-4804-4E8E-B4C5-439C16C93F98}")
  virtual void SetProject(const Ref<IZCProject>& project) = 0;
};

// The project objects of the project being edited, for the host's editors and pickers.
struct IProjectObjectDesignService : virtual IDispatch {
  KX_INTERFACE(IProjectObjectDesignService, "{780B4FD9-B9F4-4587-941B-4575E74C3CEC}")
  // Nil when there is no such object (or no project).
  virtual Ref<IProjectObject> GetRegisteredObject(const String& name, const String& category) = 0;
  // A new list of the project's objects of that category (ignoring case), in their order: a snapshot.
  virtual Ref<IProjectObjectList> GetObjectList(const String& category) = 0;
};

// The process-wide design-service slot that the host fills; empty at start and possibly nil.
Ref<IProjectObjectDesignService> ZCProjectObjectDesignServices();
void SetZCProjectObjectDesignServices(const Ref<IProjectObjectDesignService>& service);

}  // namespace Kestrix
