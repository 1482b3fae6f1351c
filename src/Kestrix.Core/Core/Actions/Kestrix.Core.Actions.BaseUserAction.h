// The base of actions defined in user-defined action packages. The packages come later; until then the class
// takes its place in the class tree, and an action whose package definition is missing (its ActionTypeID is
// empty after loading) stays in its project but fails when it runs or is validated.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.Base.h"

namespace Kestrix {

class TZCBaseUserAction : public TZCAction {
  KX_REFLECT(TZCBaseUserAction)

 public:
  // "Definition not found for : " and the action's description.
  String DefinitionNotFoundText();
  bool Execute() override;
  bool Validate(const Ref<IZCActionValidationError>& error) override;
};

}  // namespace Kestrix
