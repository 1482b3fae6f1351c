// User-defined actions whose behaviour is package script. The script host for them comes later; until then an
// action of the kind loads, stores and validates its values but fails when it runs.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.BaseUserAction.h"

namespace Kestrix {

class TZCScriptBasedAction : public TZCBaseUserAction {
  KX_REFLECT(TZCScriptBasedAction)

 protected:
  bool DoCustomExecute(const Ref<ICustomActionExecuteContext>& context) override;
  bool DoCustomValidate(const Ref<ICustomActionValidateContext>&) override { return true; }
  void DoCustomLoaded(const Ref<ICustomActionDesignTimeContext>&) override {}
  void DoCustomPropertiesChanged(const Ref<ICustomActionDesignTimeContext>&) override {}
};

}  // namespace Kestrix
