// The environment block handed to user actions: the variables a program they start gets, and whether user
// code changed them. Names compare exactly, as the process environment's do.
#pragma once

#include "Core/Process/Kestrix.Core.Process.Environment.h"
#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.DispatchBase.h"
#include "Libraries/ZC80ActionCtx/ZC80ActionCtx_TLB.h"
#include "RTL/SyncObjs.h"

namespace Kestrix {

class TCustomEnvironmentBlock : public TZCTableDispatchWrapper<TCustomEnvironmentBlock>,
                                public virtual ICustomEnvironmentBlock,
                                public virtual ICustomEnvironmentBlockPrivate {
 public:
  // Empty and not altered.
  TCustomEnvironmentBlock();

  void Clear() override;
  void LoadCurrentEnvironmentBlock() override;
  void AddOrSet(const String& name, const String& value) override;
  // Altered only when the variable was there.
  void RemoveVariable(const String& name) override;
  Ref<IStringsObject> PrivateGetEnvironmentVars() override;
  bool PrivateGetIsAltered() override;
  void SetEnvironment(const Ref<IStringsObject>& values) override;

  // The block as the engine passes it to a started program.
  Ref<IEnvironmentBlock> Block();

  static const TDispatchTable<TCustomEnvironmentBlock>& DispatchMembers();

 private:
  TCriticalSection FLock;
  Ref<IEnvironmentBlock> FBlock;
  bool FAltered = false;
};

}  // namespace Kestrix
