// The registry's view for the action base, the package loader and hosts.
#pragma once

#include <vector>

#include "Core/Actions/Kestrix.Core.Actions.Service.h"

namespace Kestrix {

struct IActionServiceInternal : virtual IInterface {
  KX_INTERFACE_NOGUID(IActionServiceInternal)
  virtual void AddNotifier(const Ref<IActionRegistrationNotifier>& notifier, bool sendExisting) = 0;
  virtual void RemoveNotifier(const Ref<IActionRegistrationNotifier>& notifier) = 0;
  // A copy of the class's pages; false and an empty list when it has none.
  virtual bool GetPropertyPages(TZCActionClass actionClass, std::vector<TPropertyPageClass>& pages) = 0;
  virtual TZCActionClass FindActionClass(const String& name) = 0;
  virtual String GetPackageByActionName(const String& name) = 0;
  // By the action type id of a user-defined type, or by the class name of a compiled one.
  virtual String GetPackageByActionTypeID(const String& actionTypeID) = 0;
  virtual String GetCurrentPackage() = 0;
  // Stamped on every later registration.
  virtual void SetCurrentPackage(const String& package) = 0;
  virtual String GetActionNameByTypeID(const String& actionTypeID) = 0;
};

// EAssertionFailed when the registry does not offer the view.
Ref<IActionServiceInternal> ActionServiceInternal();

}  // namespace Kestrix
