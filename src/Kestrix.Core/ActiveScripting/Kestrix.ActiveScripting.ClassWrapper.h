// The classes object of the Windows script engines: every class registered for scripting with class-level
// members, by class name; reading one gives its class-level object (constructors and class methods).
#pragma once

#include <mutex>
#include <unordered_map>

#include "ActiveScripting/Kestrix.ActiveScripting.ConstantsWrapper.h"
#include "RTL/TypInfo.h"

namespace Kestrix {

class TClassDispatchWrapper : public TSingleNameReadDispatch {
 public:
  // The table of classes is taken now.
  TClassDispatchWrapper();
  // The one object of the process, made on first use.
  static Ref<IDispatch> Instance();

 protected:
  DISPID IDOfName(const String& name) override;
  HRESULT Read(DISPID dispID, Variant& result) override;

 private:
  std::unordered_map<String, DISPID> FDispIDS;  // folded class name -> id
  std::unordered_map<DISPID, TClass> FClasses;
  std::mutex FLock;  // the object is shared by every engine of the process
  std::unordered_map<TClass, Ref<IDispatch>> FWrappers;
};

}  // namespace Kestrix
