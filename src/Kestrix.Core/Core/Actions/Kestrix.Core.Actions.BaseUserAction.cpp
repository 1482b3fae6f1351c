#include "Core/Actions/Kestrix.Core.Actions.BaseUserAction.h"

#include "Core/Actions/Kestrix.Core.Actions.Interfaces.h"
#include "RTL/Reflection.h"

namespace Kestrix {

String TZCBaseUserAction::DefinitionNotFoundText() { return u"Definition not found for : " + GetDescription(); }

bool TZCBaseUserAction::Execute() {
  if (GetActionTypeID().empty()) throw EFailAction(DefinitionNotFoundText());
  return TZCAction::Execute();
}

bool TZCBaseUserAction::Validate(const Ref<IZCActionValidationError>& error) {
  if (!GetActionTypeID().empty()) return TZCAction::Validate(error);
  error->AddError(String(), DefinitionNotFoundText(), nullptr);
  return false;
}

KX_REGISTER_CLASS(TZCBaseUserAction, TZCAction) {}
// Its name comes from each package definition.
KX_ACTION_CLASS(TZCBaseUserAction, {});

}  // namespace Kestrix
