// The action type registry: every action class a project may contain, with its category, display name,
// icon, package and property pages. The core registers its own actions from the start-up list, plug-ins from
// their ZCRegister, and the user-defined action packages through the custom-registration view.
//
// The registry takes no lock: every registration happens on the host thread before any run starts, and runs
// only read it. Hosts must not (re)load packages while a run is in progress.
#pragma once

#include <memory>
#include <vector>

#include "Core/Kestrix.Core.PluginAPI.h"

namespace Kestrix {

class TZCActionClassInfo;
using TZCActionClass = const TZCActionClassInfo*;
class TClassInfo;
using TClass = const TClassInfo*;
struct TTypeInfo;

// One registered action type.
class TZCActionTypeData {
 public:
  TZCActionTypeData(TZCActionClass actionClass, const String& name, const String& category, const String& package,
                    const String& actionTypeID, const String& keywords);
  TZCActionClass ActionClass;
  String Name;
  String Category;
  String ActionTypeID;  // empty for compiled actions
  Integer ImageIndex = -1;
  String Package;
  String Keywords;
};

struct ICoreActionService : virtual IInterface {
  KX_INTERFACE_NOGUID(ICoreActionService)
  // A class is registered once; later calls for it change nothing.
  virtual void RegisterAction(const String& category, TZCActionClass actionClass, const String& iconResourceName) = 0;
  // The class of that display name (ignoring case), or nil.
  virtual TZCActionClass FindActionClass(const String& name) = 0;
  virtual void RegisterPropertyPages(TZCActionClass actionClass, const std::vector<TPropertyPageClass>& pages) = 0;
  // Handed unchanged to the property-inspector hook (SetRegisterPropertyEditorHook), once for a class's
  // property; nothing without a hook.
  virtual void RegisterPropertyEditor(const TTypeInfo* propertyType, TClass componentClass, const String& propertyName,
                                      TPropertyEditorClass editorClass) = 0;
};

// A view onto one registered type; it must not be used once the type is unregistered.
struct IBuildActionInfo : virtual IInterface {
  KX_INTERFACE_NOGUID(IBuildActionInfo)
  virtual TZCActionClass GetActionClass() = 0;
  virtual String GetClassName() = 0;
  virtual String GetName() = 0;
  virtual String GetCategory() = 0;
  virtual String GetActionTypeID() = 0;
  virtual Integer GetImageIndex() = 0;
  virtual String GetPackage() = 0;
  virtual String GetKeywords() = 0;
};

struct IBuildActionCategory : virtual IInterface {
  KX_INTERFACE_NOGUID(IBuildActionCategory)
  virtual String GetName() = 0;
  virtual std::vector<Ref<IBuildActionInfo>> GetActions() = 0;
};

struct ICoreActionServiceEx : virtual IInterface {
  KX_INTERFACE_NOGUID(ICoreActionServiceEx)
  // One entry per category in palette order, each with its types in registration order.
  virtual std::vector<Ref<IBuildActionCategory>> GetCategories() = 0;
};

// Implemented by hosts that keep a palette.
struct IActionRegistrationNotifier : virtual IInterface {
  KX_INTERFACE_NOGUID(IActionRegistrationNotifier)
  virtual void BeginUpdate() = 0;
  virtual void BeginChange() = 0;
  virtual void ActionRegistered(const TZCActionTypeData& actionType) = 0;
  virtual void ActionUnregistered(const String& customActionID) = 0;
  virtual void EndChange() = 0;
  virtual void EndUpdate() = 0;
};

// The registry from the service registry.
KX_API Ref<ICoreActionService> ActionService();

// The property-inspector pack's registration routine; set by a design host, empty otherwise.
using TRegisterPropertyEditorProc = void (*)(const TTypeInfo* propertyType, TClass componentClass,
                                             const String& propertyName, TPropertyEditorClass editorClass);
void SetRegisterPropertyEditorHook(TRegisterPropertyEditorProc proc) noexcept;
TRegisterPropertyEditorProc GetRegisterPropertyEditorHook() noexcept;

// A registry of its own, apart from the one in the service registry (the service registry makes its
// singleton with it).
KX_API Ref<ICoreActionService> NewCoreActionService();

}  // namespace Kestrix
