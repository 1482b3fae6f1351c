/*
 * Keeps the action tree and decides which action runs next. Each parent owns its children through
 * the references in its list, while a child points back with a weak link, and SetParent is the
 * call that keeps both sides in step. A child also remembers which list holds it and at what slot,
 * so every change to a list has to renumber or release the entries it touches. The walk starts in
 * GetNextAction, goes down to the first runnable child and climbs back through the parents when a
 * level is used up. Copying, resetting, clearing and validating recurse over the same tree.
 */
#include "Core/Actions/Kestrix.Core.Actions.Base.h"

// The action base: its tree of children, the next-action walk, copies and resets, validation.

#include <algorithm>
#include <shared_mutex>
#include <typeindex>
#include <unordered_map>

#include "Core/Actions/Kestrix.Core.Actions.BreakPoint.h"
#include "Core/Actions/Kestrix.Core.Actions.RunSupport.h"
#include "Core/Actions/Kestrix.Core.Actions.ImageManager.h"
#include "Core/Actions/Kestrix.Core.Actions.Service.Internal.h"
#include "Core/Classes/Kestrix.Core.Classes.IStringBuilder.h"
#include "Core/FileSets/Kestrix.Core.FileSets.Service.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Utils.h"
#include "Core/ProjectObjects/Kestrix.Core.ProjectObjects.Interfaces.h"
#include "Core/PropertySets/Kestrix.Core.PropertySets.Interfaces.h"
#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.Functions.h"
#include "Core/Scripting/Kestrix.Core.Scripting.Service.h"
#include "Core/Serialization/Kestrix.Core.Serialization.Common.h"
#include "Core/Utils/Kestrix.Core.Utils.Crypto.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "Core/Kestrix.Core.ActionScript.h"
#include "Libraries/ScriptDispatch/Kestrix.Core.Attributes.h"
#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Options/Kestrix.Core.Options.Interfaces.h"
#include "Core/Process/Kestrix.Core.Process.Environment.h"
#include "Core/Process/Kestrix.Core.Process.Interfaces.h"
#include "Core/Serialization/Kestrix.Core.Serialization.KXXML.h"
#include "Core/Variables/Kestrix.Core.Variables.AntiRecursion.h"
#include "Core/Variables/Kestrix.Core.Variables.Namespace.h"
#include "RTL/Classes.h"
#include "RTL/Clock.h"
#include "RTL/Reflection.h"
#include "RTL/KnownCast.h"

namespace Kestrix {

// ---- Helpers ------------------------------------------------------------------------------------------------

namespace {

// Raises when child may not go below parent: it is parent or one of its ancestors, or the tree would nest
// deeper than cMaxActionNesting.
void CheckCanHold(const Ref<IZCAction>& parent, const Ref<IZCAction>& child) {
  if (!child) throw EAssertionFailed(u"An action must be given");
  // The child would sit at this depth, counting a parentless action as 0. If parent has two
  // ancestors, levels ends at 3, so the child is tested as 3 and its own children as 4. A depth
  // equal to cMaxActionNesting is still accepted.
  Integer levels = 0;  // parent and its ancestors
  for (Ref<IZCAction> a = parent; a; a = a->GetParent()) {
    if (a == child) throw EInvalidOperation(u"An action cannot be placed below itself");
    ++levels;
  }
  auto tooDeep = [] {
    return EInvalidOperation(u"Actions cannot be nested more than " + IntToStr(cMaxActionNesting) + u" levels deep");
  };
  // The child's subtree, walked without recursion; it stops at the first node past the limit.
  std::vector<std::pair<Ref<IZCAction>, Integer>> pending{{child, levels}};
  while (!pending.empty()) {
    auto [node, depth] = std::move(pending.back());
    pending.pop_back();
    if (depth > cMaxActionNesting) throw tooDeep();
    const Integer n = node->GetChildActionCount();
    for (Integer i = 0; i < n; ++i) pending.emplace_back(node->GetChildAction(i), depth + 1);
  }
}

// Both trees side by side: each child of the copy gets a clone of its source's breakpoint, wherever the two
// have the same number of children.
void CloneChildBreakPoints(const Ref<IZCAction>& source, const Ref<IZCAction>& copy) {
  const Integer n = source->GetChildActionCount();
  // Children are paired by index, so with unequal counts a breakpoint could land on the wrong
  // action; that branch is left without.
  if (n != copy->GetChildActionCount()) return;
  for (Integer i = n - 1; i >= 0; --i) {
    Ref<IZCAction> s = source->GetChildAction(i);
    Ref<IZCAction> c = copy->GetChildAction(i);
    if (Ref<IActionBreakPoint> bp = s->GetBreakPoint()) c->CloneBreakPoint(bp);
    CloneChildBreakPoints(s, c);
  }
}

}  // namespace

// ---- Tree ---------------------------------------------------------------------------------------------------

std::vector<TZCAction::TChild>& TZCAction::Children() {
  // The list is created on first use. A null FChildren means no children, which is why the readers
  // test it before touching it.
  if (!FChildren) FChildren = std::make_unique<std::vector<TChild>>();
  return *FChildren;
}

void TZCAction::NumberChildren(size_t from) {
  // Needs an existing list. Entries before from keep their slots, and a child whose FHolder is
  // another action is skipped because its FSlot describes that other list.
  for (size_t k = from; k < FChildren->size(); ++k)
    if (TZCAction* impl = (*FChildren)[k].Impl; impl && impl->FHolder == this) impl->FSlot = static_cast<Integer>(k);
}

void TZCAction::ReleaseChild(const TChild& child) {
  // The child may have been added to another list since; its holder and slot then belong to that
  // list and must stay.
  if (child.Impl && child.Impl->FHolder == this) {
    child.Impl->FHolder = nullptr;
    child.Impl->FSlot = -1;
  }
}

void TZCAction::DropChildren() {
  if (!FChildren) return;
  for (const TChild& child : *FChildren) ReleaseChild(child);
  FChildren.reset();
}

Ref<IZCAction> TZCAction::GetParent() { return FParent ? FParent->Data() : nullptr; }

void TZCAction::SetParent(const Ref<IZCAction>& value) {
  // Removing the action from the old parent's list could otherwise destroy it in the middle of
  // this call.
  Ref<IZCAction> self = Self();  // the old parent may hold the last reference
  // Checked before anything is detached, so a refused move throws with the action still in its old
  // place.
  if (value) CheckCanHold(value, self);
  if (Ref<IZCAction> old = GetParent()) old->RemoveChildAction(self);
  FParent = nullptr;
  if (!value) return;
  // The back link is set before the child is listed, and ParentChanged comes last so that its
  // handlers see both sides in place. Setting the current parent again takes the action out and
  // appends it at the end.
  FParent = MakeWeak<IZCAction>(value);
  value->AddChildAction(self);
  ParentChanged();
}

void TZCAction::InternalSetParent(const Ref<IZCAction>& value) {
  // Sets the back link alone: no list is changed, no nesting check is made and ParentChanged is
  // not called.
  if (!value) throw EAssertionFailed(u"A parent must be given");
  FParent = MakeWeak<IZCAction>(value);
}

Ref<IZCAction> TZCAction::GetChildAction(Integer index) {
  // An index out of range gives null instead of raising, which the sibling lookups rely on at
  // either end of the list.
  if (!FChildren || index < 0 || index >= GetChildActionCount()) return nullptr;
  return (*FChildren)[static_cast<size_t>(index)].Action;
}

Integer TZCAction::GetChildActionCount() { return FChildren ? static_cast<Integer>(FChildren->size()) : 0; }
bool TZCAction::GetHasChildActions() { return GetChildActionCount() > 0; }

Integer TZCAction::GetChildActionIndexOf(const Ref<IZCAction>& action) {
  if (!FChildren || !action) return -1;
  // The remembered slot answers without a search. It can be trusted only while a single list has
  // held the action; after FHeldTwice is set, or for an action that is not a TZCAction, the list
  // is searched instead.
  if (auto* impl = KnownCast<TZCAction>(action.get()); impl && !impl->FHeldTwice)
    return impl->FHolder == this ? impl->FSlot : -1;
  const auto& children = *FChildren;
  auto it = std::find_if(children.begin(), children.end(), [&](const TChild& c) { return c.Action == action; });
  return it == children.end() ? -1 : static_cast<Integer>(it - children.begin());
}

Integer TZCAction::AddChildAction(const Ref<IZCAction>& action) {
  // A null action gives -1 here and is then rejected by CheckCanHold.
  const Integer existing = GetChildActionIndexOf(action);
  if (existing >= 0) return existing + 1;
  CheckCanHold(Self(), action);
  auto* impl = KnownCast<TZCAction>(action.get());
  // FHolder and FSlot can describe one list only. They are about to be overwritten for this one,
  // so the flag sends later lookups in both lists to the search.
  if (impl && impl->FHolder && impl->FHolder != this) impl->FHeldTwice = true;
  Children().push_back(TChild{action, impl});
  if (impl) {
    impl->FHolder = this;
    impl->FSlot = static_cast<Integer>(FChildren->size()) - 1;
  }
  return static_cast<Integer>(FChildren->size()) - 1;
}

void TZCAction::RemoveChildAction(const Ref<IZCAction>& action) {
  const Integer i = GetChildActionIndexOf(action);
  if (i < 0) return;
  // The copy keeps a reference to the child, so the raw Impl pointer is still valid when
  // ReleaseChild writes to it after the erase.
  const TChild gone = (*FChildren)[static_cast<size_t>(i)];
  FChildren->erase(FChildren->begin() + i);
  ReleaseChild(gone);
  // Everything behind the gap moved down by one. Removing slot 1 of four renumbers the former
  // slots 2 and 3 as 1 and 2.
  NumberChildren(static_cast<size_t>(i));
}

void TZCAction::RemoveChildren() { DropChildren(); }

void TZCAction::MoveChildBefore(const Ref<IZCAction>& child, const Ref<IZCAction>& action) {
  const Integer c = GetChildActionIndexOf(child);
  const Integer a = GetChildActionIndexOf(action);
  if (c < 0 || a < 0) return;
  const TChild moved = (*FChildren)[static_cast<size_t>(c)];
  FChildren->erase(FChildren->begin() + c);
  FChildren->insert(FChildren->begin() + std::min<Integer>(a, GetChildActionCount()), moved);
  // Slots below the smaller of the two old indexes were not shifted by the erase or the insert, so
  // numbering restarts there.
  NumberChildren(static_cast<size_t>(std::min(a, c)));
}

void TZCAction::MoveChildAfter(const Ref<IZCAction>& child, const Ref<IZCAction>& action) {
  const Integer c = GetChildActionIndexOf(child);
  const Integer a = GetChildActionIndexOf(action);
  if (c < 0 || a < 0) return;
  const TChild moved = (*FChildren)[static_cast<size_t>(c)];
  FChildren->erase(FChildren->begin() + c);
  const Integer at = a + 1;
  if (at > GetChildActionCount())
    FChildren->push_back(moved);
  else
    FChildren->insert(FChildren->begin() + at, moved);
  NumberChildren(static_cast<size_t>(std::min(a, c)));
}

bool TZCAction::IsChildAction(const Ref<IZCAction>& action) { return GetChildActionIndexOf(action) != -1; }

bool TZCAction::IsChild(const Ref<IZCAction>& action) {
  // Asks the other action's back link, whereas IsChildAction asks this action's list. The two can
  // differ after InternalSetParent.
  return action && action->GetParent() == Ref<IZCAction>(this);
}

bool TZCAction::IsSibling(const Ref<IZCAction>& action) { return action && action->GetParent() == GetParent(); }

bool TZCAction::IsUnder(const Ref<IZCAction>& action) {
  if (!action) return false;
  // Starts at the parent, so an action is not under itself.
  for (Ref<IZCAction> a = GetParent(); a; a = a->GetParent())
    if (a == action) return true;
  return false;
}

Ref<IZCAction> TZCAction::GetNextSibling() {
  Ref<IZCAction> parent = GetParent();
  if (!parent) return nullptr;
  const Integer i = parent->GetChildActionIndexOf(Self());
  return i < 0 ? nullptr : parent->GetChildAction(i + 1);
}

Ref<IZCAction> TZCAction::GetPrevSibling() {
  Ref<IZCAction> parent = GetParent();
  if (!parent) return nullptr;
  const Integer i = parent->GetChildActionIndexOf(Self());
  // Covers both an action missing from the list (-1) and the first child (0).
  return i <= 0 ? nullptr : parent->GetChildAction(i - 1);
}

Ref<IZCAction> TZCAction::GetFirstExcutableChildAction() {
  if (FChildren)
    for (const auto& child : *FChildren)
      if (child.Action->GetIsRunable()) return child.Action;
  return nullptr;
}

Ref<IZCAction> TZCAction::GetNextExcutableChildAction(const Ref<IZCAction>& child) {
  // The search starts behind the given child; an action that is not listed here gives null, not
  // the first runnable child.
  const Integer i = GetChildActionIndexOf(child);
  if (i < 0) return nullptr;
  for (size_t k = static_cast<size_t>(i) + 1; k < FChildren->size(); ++k)
    if ((*FChildren)[k].Action->GetIsRunable()) return (*FChildren)[k].Action;
  return nullptr;
}

Ref<IZCAction> TZCAction::GetActionByOriginalID(const String& id) {
  if (!FChildren) return nullptr;
  // Direct children are compared first, so a match at this level wins over a deeper one in an
  // earlier branch. The action itself is not compared.
  for (const auto& child : *FChildren)
    if (SameText(child.Action->GetOriginalActionID(), id)) return child.Action;
  for (const auto& child : *FChildren)
    if (Ref<IZCAction> found = child.Action->GetActionByOriginalID(id)) return found;
  return nullptr;
}

bool TZCAction::CanMoveTo(const Ref<IZCAction>& newParent) {
  // Refused only when the target is async or below an async action and something in this subtree
  // cannot run there. A null parent is accepted.
  return !(newParent && newParent->IsUnderAsync() && IsActionOrKidsBannedUnderAsync());
}

bool TZCAction::IsUnderAsync() {
  // The action's own type counts too, so a move straight into an async action is caught.
  if (GetActionType() == TZCActionType::atAsyncAction) return true;
  Ref<IZCAction> parent = GetParent();
  return parent && parent->IsUnderAsync();
}

bool TZCAction::IsActionOrKidsBannedUnderAsync() {
  if (!CanRunUnderAsync()) return true;
  const Integer n = GetChildActionCount();
  for (Integer i = 0; i < n; ++i)
    if (GetChildAction(i)->IsActionOrKidsBannedUnderAsync()) return true;
  return false;
}

bool TZCAction::CanRunUnderAsync() { return true; }

void TZCAction::ParentChanged() {
  HandleParentChanged();
  const Integer n = GetChildActionCount();
  // The whole subtree is told, because a move changes the ancestors of every action below as well.
  for (Integer i = 0; i < n; ++i) GetChildAction(i)->ParentChanged();
}

// ---- The next-action walk -----------------------------------------------------------------------------------

Ref<IZCAction> TZCAction::GetNextAction(const Ref<IZCActionContext>& context, const Ref<IZCAction>& action) {
  if (!action) throw EAssertionFailed(u"An action must be given");
  // The swap goes through the context's lock: a terminating thread reads the context meanwhile.
  struct TRestore {
    TLockedValue<Ref<IZCActionContext>>& Context;
    Ref<IZCActionContext> Saved;
    // Runs on every way out, exceptions included, so the previous context returns even when the
    // walk throws.
    ~TRestore() { Context.Exchange(std::move(Saved)); }
  } restore{FContext, FContext.Exchange(context)};
  return GetNextAction(action);
}

Ref<IZCAction> TZCAction::GetNextAction(const Ref<IZCAction>& action) {
  // The argument says where the walk stands: this action itself means its children come next, one
  // of its children means that child is done. Take R with children A and B, and A with A1 and A2.
  // By default A2 follows A1; after A2, A asks R, which gives B; after B, R has no parent and the
  // walk ends with null.
  if (!action) throw EAssertionFailed(u"An action must be given");
  Ref<IZCAction> self = Self();
  const TZCActionStatus status = GetActionStatus();
  // A disabled action, or one in another status, offers none of its children; the parent continues
  // behind it.
  if (!GetEnabled() || (status != TZCActionStatus::bsReady && status != TZCActionStatus::bsRunning &&
                        status != TZCActionStatus::bsCompleted))
    return AskParentForNext();
  TZCNextAction next;
  if (action == self) {
    // The default is set before the hook, which may replace it through the reference. The base
    // hook leaves it alone.
    next = TZCNextAction::naFirstChild;
    GetNextActionSource(TZCNextActionSourceState::nsBeforeChildren, next);
  } else if (IsChildAction(action)) {
    // The after-children hook is asked only once no runnable child remains, so it can choose
    // naSelf to have this action returned again.
    if (Ref<IZCAction> sibling = GetNextExcutableChildAction(action)) return sibling;
    next = TZCNextAction::naDelegateToParent;
    GetNextActionSource(TZCNextActionSourceState::nsAfterChildren, next);
  } else {
    return nullptr;
  }
  switch (next) {
    case TZCNextAction::naNone:
      return nullptr;
    case TZCNextAction::naFirstChild:
      if (Ref<IZCAction> first = GetFirstExcutableChildAction()) return first;
      return AskParentForNext();
    case TZCNextAction::naSelf:
      return self;
    case TZCNextAction::naDelegateToParent:
      return AskParentForNext();
    case TZCNextAction::naParentNextSibling:
      return ParentNextSibling();
  }
  return nullptr;
}

Ref<IZCAction> TZCAction::AskParentForNext() {
  Ref<IZCAction> parent = GetParent();
  // Passing this action makes the parent treat it as a finished child and go on behind it.
  return parent ? parent->GetNextAction(Self()) : nullptr;
}

Ref<IZCAction> TZCAction::ParentNextSibling() {
  Ref<IZCAction> parent = GetParent();
  // Goes past the parent without calling its GetNextAction, so neither the remaining siblings here
  // nor the parent's after-children hook get a turn. Below the root action there is nowhere to go
  // and the walk ends.
  if (!parent || parent->GetIsRootAction()) return nullptr;
  Ref<IZCAction> sibling = parent->GetNextSibling();
  while (sibling && (sibling->GetActionType() == TZCActionType::atCommentAction || !sibling->GetEnabled()))
    sibling = sibling->GetNextSibling();
  if (sibling) return sibling;
  Ref<IZCAction> grandParent = parent->GetParent();
  // With no usable sibling, the grandparent continues as if parent had finished, under the same
  // context.
  return grandParent ? grandParent->GetNextAction(GetActionContext(), parent) : nullptr;
}
void TZCAction::GetNextActionSource(TZCNextActionSourceState, TZCNextAction&) {}

// ---- Copies and resets --------------------------------------------------------------------------------------

Ref<IZCAction> TZCAction::CloneAction(bool includeChildren, const Ref<ISerializable>& newRoot, bool newIDs) {
  Ref<ISerializable> copied;
  // The copy is made by serialization and brings the children along; they are taken off again
  // below when not wanted. Without newRoot, this action's own root object is used.
  CopyKXXMLObject(Ref<ISerializable>(this), newRoot ? newRoot : GetRootObject(), copied);
  Ref<IZCAction> copy = Supports<IZCAction>(copied);
  if (!copy) throw Exception(u"The action \"" + GetDescription() + u"\" could not be copied");
  if (newIDs) copy->ResetID();
  if (FBreakPoint) copy->CloneBreakPoint(FBreakPoint);
  if (includeChildren) {
    CloneChildBreakPoints(Self(), copy);
  } else {
    // Each SetParent(nullptr) shortens the list, so going from the end keeps the lower indexes
    // valid.
    for (Integer i = copy->GetChildActionCount() - 1; i >= 0; --i) copy->GetChildAction(i)->SetParent(nullptr);
  }
  return copy;
}

void TZCAction::ResetBuildStatus() {
  FRunCount.store(0);
  FRetryCount.store(0);
  FStatus.store(TZCActionStatus::bsReady);
  {
    // The error count and list change together under the lock, which is released before the
    // injected action and the children are reset.
    std::lock_guard<std::mutex> hold(FRunLock);
    FErrorCount = 0;
    FErrors.clear();
  }
  FFiltered = false;
  FLastProgress = 254;
  if (FInjected) FInjected->ResetBuildStatus();
  // Only actions that implement this interface have extra runtime state to reset; for the others
  // the cast gives null.
  if (auto reset = dynamic_cast<IZCActionNeedsRuntimeReset*>(this)) reset->Reset();
  const Integer n = GetChildActionCount();
  for (Integer i = 0; i < n; ++i) GetChildAction(i)->ResetBuildStatus();
}

void TZCAction::ResetChildrenAtRuntime(bool resetSelf) {
  // With false, only the descendants are reset. Unlike ResetBuildStatus, this does not itself
  // touch status, counters or errors.
  if (resetSelf)
    if (auto reset = dynamic_cast<IZCActionNeedsRuntimeReset*>(this)) reset->Reset();
  const Integer n = GetChildActionCount();
  for (Integer i = 0; i < n; ++i) GetChildAction(i)->ResetChildrenAtRuntime(true);
}

void TZCAction::ResetLocalVariables() {}

void TZCAction::ResetLocalVariblesForDesignTime() {
  ResetLocalVariablesEx(false);
  const Integer n = GetChildActionCount();
  for (Integer i = 0; i < n; ++i) GetChildAction(i)->ResetLocalVariblesForDesignTime();
}

void TZCAction::ResetLocalVariablesEx(bool) {}

void TZCAction::Clear() {
  BeforeDeletion();
  const Integer n = GetChildActionCount();
  // Children are cleared while still listed; dropping the list first would leave their persisted
  // values in the project.
  for (Integer i = 0; i < n; ++i) GetChildAction(i)->Clear();
  DropChildren();
}

void TZCAction::BeforeDeletion() { DeletePersistance(); }

void TZCAction::DeletePersistance() {
  if (Ref<IZCProject> project = GetProject()) project->ProjectInfoActionClearPersistValues(GetOriginalActionID());
}

void TZCAction::Updated() {}

// ---- Validation ---------------------------------------------------------------------------------------------

bool TZCAction::InternalValidate(const Ref<IZCApplicationInstance>& applicationInstance,
                                 const Ref<IZCActionValidateErrorList>& errorList, bool validateChildActions) {
  struct TRelease {
    TZCAction& Action;
    ~TRelease() {
      // Both fields hold only for the duration of the call, the validation of the children
      // included, and are reset even if something throws.
      Action.FValidating = false;
      Action.FAppInstance = nullptr;
    }
  } release{*this};
  FAppInstance = applicationInstance;
  // The entry is added beforehand so that Validate has somewhere to write its errors.
  Ref<IZCActionValidationError> entry = errorList->AddActionValidationError(Self());
  FValidating = true;
  bool ok = false;
  try {
    ok = Validate(entry);
  } catch (const Exception& e) {
    // An exception counts as a failed validation: ok stays false, the message goes into the entry
    // and the children are still validated.
    entry->AddError(String(), e.Message(), nullptr);
  } catch (const std::exception& e) {
    entry->AddError(String(), FromUTF8(e.what()), nullptr);
  }
  if (ok) errorList->Remove(entry);  // only failing actions keep an entry
  if (validateChildActions) {
    const Integer n = GetChildActionCount();
    for (Integer i = 0; i < n; ++i) {
      Ref<IZCAction> child = GetChildAction(i);
      // A disabled child is skipped with everything below it. The loop does not stop at a failure,
      // so all enabled children report. If this action passes and one child fails, the result is
      // false but only the child has an entry.
      if (child->GetEnabled() && !child->InternalValidate(applicationInstance, errorList, true)) ok = false;
    }
  }
  return ok;
}

bool TZCAction::Validate(const Ref<IZCActionValidationError>&) { return true; }
bool TZCAction::IsValidating() const { return FValidating; }
Ref<IZCApplicationInstance> TZCAction::GetAppInstance() { return FAppInstance; }

}  // namespace Kestrix
