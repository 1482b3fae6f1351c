// A message one action sends to others: a name and a parameter text.
#pragma once

#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.DispatchBase.h"
#include "Libraries/ZC80CustomActionInterfaces/ZC80CustomActionInterfaces_TLB.h"
#include "RTL/SyncObjs.h"

namespace Kestrix {

class TZCCustomActionMessageImpl : public TZCTableDispatchWrapper<TZCCustomActionMessageImpl>,
                                   public virtual ICustomActionMessage {
 public:
  // The parameters start empty.
  explicit TZCCustomActionMessageImpl(const String& name) : FName(name) {}

  String Get_Name() override;
  void Set_Name(const String& value) override;
  String Get_Params() override;
  void Set_Params(const String& value) override;

  static const TDispatchTable<TZCCustomActionMessageImpl>& DispatchMembers();

 private:
  TCriticalSection FLock;
  String FName;
  String FParams;
};

}  // namespace Kestrix
