// The constants object of the Windows script engines ("LMConstants", and the constants as script globals):
// every constant registered with the scripting service when the engine opened, read-only.
#pragma once

#include <memory>

#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.DispatchBase.h"

namespace Kestrix {

struct TScriptConstantTable;

// An object whose members are read one name at a time: a request for several names is refused, and only
// reads (property get, with or without method) are answered.
class TSingleNameReadDispatch : public TDispatchObject {
 public:
  bool IsMethod(DISPID) override { return false; }
  HRESULT GetIDsOfNames(const TGUID& iid, const String* names, Integer nameCount, LCID localeID,
                        DISPID* dispIDs) override;
  HRESULT Invoke(DISPID dispID, const TGUID& iid, LCID localeID, Word flags, TDispParams& params,
                 Variant* varResult, TExcepInfo* excepInfo, Cardinal* argErr) override;

 protected:
  // -1 for a name the object does not have.
  virtual DISPID IDOfName(const String& name) = 0;
  virtual HRESULT Read(DISPID dispID, Variant& result) = 0;
};

class TConstantsWrapper : public TSingleNameReadDispatch {
 public:
  // Takes the registered constants as they are now, numbered from 0 in the registry's order.
  TConstantsWrapper();
  ~TConstantsWrapper() override;

 protected:
  DISPID IDOfName(const String& name) override;
  HRESULT Read(DISPID dispID, Variant& result) override;

 private:
  std::shared_ptr<const TScriptConstantTable> FTable;  // ids are positions in it
};

}  // namespace Kestrix
