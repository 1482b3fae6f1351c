// The registry's view for the user-defined action packages: their types share a few classes and differ by
// their action type id.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.Service.h"

namespace Kestrix {

class TBitmap;

struct TCustomActionRegoRec {
  String Name;
  String Category;
  String Package;
  TZCActionClass ActionClass = nullptr;
  const TBitmap* Bitmap = nullptr;  // none, or the type's icon (copied)
  String CustomActionID;
  String SerializeAs;
  String SearchKeyWords;
};

struct ICoreCustomActionRegister : virtual IInterface {
  KX_INTERFACE_NOGUID(ICoreCustomActionRegister)
  virtual void BeginUpdate() = 0;
  // An id already registered changes nothing; an empty SerializeAs raises before anything is stored.
  virtual void RegisterCustomAction(const TCustomActionRegoRec& record) = 0;
  // By the id, or by the name when the id is empty.
  virtual void UnregisterCustomAction(const String& name, const String& category, const String& customActionID) = 0;
  virtual void EndUpdate() = 0;
};

// EAssertionFailed when the registry does not offer the view.
Ref<ICoreCustomActionRegister> CustomActionRegister();

}  // namespace Kestrix
