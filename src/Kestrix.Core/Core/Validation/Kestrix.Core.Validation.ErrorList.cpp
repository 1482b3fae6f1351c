/*
 * Collects the failures of a validation: the list makes an entry for a failing action, and the
 * caller then adds error lines to the entry it gets back. SetActionList has to come before the
 * actions are added, because its ID and name are copied into each entry as it is made. The list is
 * registered at startup under its interface, so consumers can resolve it from the registry.
 */
#include "Core/Validation/Kestrix.Core.Validation.ErrorList.h"

#include <algorithm>

#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Options/Kestrix.Core.Options.Interfaces.h"
#include "RTL/Classes.h"

namespace Kestrix {

TZCActionValidationError::TZCActionValidationError(String actionID, String actionDesc, String actionListID,
                                                   String actionListName, Integer imageIndex)
    : FErrors(std::make_unique<TStringList>()),
      FActionID(std::move(actionID)),
      FActionDesc(std::move(actionDesc)),
      FActionListID(std::move(actionListID)),
      FActionListName(std::move(actionListName)),
      FImageIndex(imageIndex) {}

TZCActionValidationError::~TZCActionValidationError() = default;

TStrings* TZCActionValidationError::GetErrors() { return FErrors.get(); }

// Both containers grow by one here, so one index finds an error's line and its options name.
// Property Path with message missing gives the line Path=missing. Without an options object an
// empty name is stored, which keeps the indexes aligned.
void TZCActionValidationError::AddError(const String& propertyName, const String& message,
                                        const Ref<IZCOptionsObject>& options) {
  FErrors->Add(propertyName + u"=" + message);
  FErrorOptions.push_back(options ? options->GetOptionsName() : String());
}

String TZCActionValidationError::GetErrorOptions(Integer index) {
  if (index < 0 || index >= static_cast<Integer>(FErrorOptions.size())) RaiseListIndexError(index);
  return FErrorOptions[static_cast<size_t>(index)];
}

void TZCActionValidationError::Clear() {
  FErrors->Clear();
  FErrorOptions.clear();
}

void TZCActionValidateErrorList::SetActionList(const String& actionListID, const String& actionListName) {
  FActionListID = actionListID;
  FActionListName = actionListName;
}

Ref<IZCActionValidationError> TZCActionValidateErrorList::AddActionValidationError(const Ref<IZCAction>& action) {
  if (!action) throw EAssertionFailed(u"An action must be given");
  Ref<IZCActionValidationError> entry = Make<TZCActionValidationError>(
      action->GetObjectID(), action->GetDescription(), FActionListID, FActionListName, action->GetImageIndex());
  FEntries.push_back(entry);
  return entry;
}

// An entry that is not in the list is ignored.
void TZCActionValidateErrorList::Remove(const Ref<IZCActionValidationError>& entry) {
  auto it = std::find(FEntries.begin(), FEntries.end(), entry);
  if (it != FEntries.end()) FEntries.erase(it);
}

// An index out of range gives nil here, where GetErrorOptions raises: with two entries, -1 and 2
// both give nil.
Ref<IZCActionValidationError> TZCActionValidateErrorList::GetValidationErrors(Integer index) {
  if (index < 0 || index >= GetErrorCount()) return nullptr;
  return FEntries[static_cast<size_t>(index)];
}

namespace {
// A new, empty list for every validation.
void RegisterTypes() { TCoreIoCRegister::RegisterType<IZCActionValidateErrorList, TZCActionValidateErrorList>(false); }
}  // namespace
KX_STARTUP_STEP(TStartupStep::ValidationErrorList, RegisterTypes);

}  // namespace Kestrix
