/*
 * Forwards wizard requests to whichever service the host has installed, held in one process-wide
 * locked slot. Each class function takes its own reference from the slot, so the service stays
 * alive for that call even if another thread replaces it. With an empty slot, requests do nothing
 * or return a fixed answer, so callers need not check first.
 */
#include "Core/Kestrix.Core.Wizards.h"

#include "RTL/SyncObjs.h"

namespace Kestrix {

namespace {
TLockedValue<Ref<IWizardService>>& Slot() {
  static TLockedValue<Ref<IWizardService>> slot;  // released when the library is unloaded
  return slot;
}
}  // namespace

Ref<IWizardService> TWizardServiceImpl::Service() { return Slot().Get(); }

// Replaces the earlier service; an empty reference brings the fixed answers back.
void TWizardServiceImpl::SetService(Ref<IWizardService> service) { Slot().Exchange(std::move(service)); }

TClassRef TCoreWizardService::GetActionClass(StringView actionName) {
  if (auto svc = TWizardServiceImpl::Service()) return svc->GetActionClass(actionName);
  // A type_info object lives until the program ends, so the pointer stays valid for the caller.
  return &typeid(TObject);
}

Integer TCoreWizardService::InsertActionsInCurrentList(const std::vector<Ref<IInterface>>& aList, Integer actionCount) {
  if (auto svc = TWizardServiceImpl::Service()) return svc->InsertActionsInCurrentList(aList, actionCount);
  return 0;
}

void TCoreWizardService::DefineProjectVariable(StringView aName, StringView groupName, StringView defaultValue) {
  if (auto svc = TWizardServiceImpl::Service()) svc->DefineProjectVariable(aName, groupName, defaultValue);
}

void TCoreWizardService::RegisterWizardClass(TClassRef aClass, StringView aMenuText, StringView aMenuHint,
                                             StringView aBitmapResourceID, bool aRequiresProject) {
  if (auto svc = TWizardServiceImpl::Service())
    svc->RegisterWizardClass(aClass, aMenuText, aMenuHint, aBitmapResourceID, aRequiresProject);
}

std::vector<TObject*> TCoreWizardService::GetActionsOfType(TClassRef aClass) {
  if (auto svc = TWizardServiceImpl::Service()) return svc->GetActionsOfType(aClass);
  return {};
}

void TCoreWizardService::MarkSelectedProjectAsModified() {
  if (auto svc = TWizardServiceImpl::Service()) svc->MarkSelectedProjectAsModified();
}

}  // namespace Kestrix
