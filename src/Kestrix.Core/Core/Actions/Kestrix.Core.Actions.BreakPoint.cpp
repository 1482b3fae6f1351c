/*
 * Keeps breakpoints and an ordered list of them. A breakpoint stores its condition's text and
 * language in a script object made by the constructor, and its accessors forward to that object.
 * The list holds references, not copies, and finds entries by position, by reference or by the ID
 * of their action.
 */
#include "Core/Actions/Kestrix.Core.Actions.BreakPoint.h"

#include <algorithm>

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Core/Kestrix.Core.ActionScript.h"
#include "RTL/Reflection.h"

namespace Kestrix {

TActionBreakPoint::TActionBreakPoint() : FCondition(CreateScriptObject()) { FCondition->SetName(u"breakpoint"); }

String TActionBreakPoint::GetCondition() { return FCondition->GetScript(); }
void TActionBreakPoint::SetCondition(const String& value) { FCondition->SetScript(value); }
String TActionBreakPoint::GetConditionLang() { return FCondition->GetScriptLanguage(); }
void TActionBreakPoint::SetConditionLang(const String& value) { FCondition->SetScriptLanguage(value); }

// The copy has its own script object from its constructor and receives the text, language and
// name, so editing one condition leaves the other alone.
Ref<IActionBreakPoint> TActionBreakPoint::Clone() {
  Ref<TActionBreakPoint> copy = Make<TActionBreakPoint>();
  copy->FCondition->SetScript(FCondition->GetScript());
  copy->FCondition->SetScriptLanguage(FCondition->GetScriptLanguage());
  copy->FCondition->SetName(FCondition->GetName());
  copy->FEnabled = FEnabled;
  copy->FPassCount = FPassCount;
  copy->FHitCount = FHitCount;
  return Ref<IActionBreakPoint>(copy);
}

bool TActionBreakPoint::Evaluate(const Ref<IZCAction>&) { RaiseNotBuiltYet(u"IActionBreakPoint.Evaluate"); }

// The hit count is not registered as a property, although Clone carries it over.
KX_REGISTER_CLASS(TActionBreakPoint, TInterfacedObject) {
  c.Property(u"Enabled", &T::GetEnabled, &T::SetEnabled);
  c.Property(u"Condition", &T::GetCondition, &T::SetCondition);
  c.Property(u"Language", &T::GetConditionLang, &T::SetConditionLang);
  c.Property(u"PassCount", &T::GetPassCountProp, &T::SetPassCountProp);
  c.Property(u"ActionID", &T::GetActionID, &T::SetActionID);
}

// ---- List ---------------------------------------------------------------------------------------------------

Ref<IActionBreakPoint> TActionBreakPointList::AddNewBreakPoint() {
  // The caller gets the same object the list holds and can fill it in afterwards.
  Ref<IActionBreakPoint> bp = Make<TActionBreakPoint>();
  FItems.push_back(bp);
  return bp;
}

void TActionBreakPointList::Add(const Ref<IActionBreakPoint>& breakPoint) { FItems.push_back(breakPoint); }

// Shares the other list's breakpoints instead of cloning them, so a change to one shows in both
// lists. A nil list adds nothing.
void TActionBreakPointList::AddList(const Ref<IActionBreakPointList>& list) {
  if (!list) return;
  const Integer n = list->GetCount();  // a list added to itself adds its items once
  for (Integer i = 0; i < n; ++i) FItems.push_back(list->GetByIndex(i));
}

void TActionBreakPointList::Insert(const Ref<IActionBreakPoint>& breakPoint, Integer index) {
  // An index equal to the count is allowed and appends: with 3 items, 0 to 3 are accepted.
  if (index < 0 || index > GetCount()) RaiseListIndexError(index);
  FItems.insert(FItems.begin() + index, breakPoint);
}

// Drops the first match only, so a breakpoint added twice stays once; an unknown one is ignored.
void TActionBreakPointList::Remove(const Ref<IActionBreakPoint>& breakPoint) {
  auto it = std::find(FItems.begin(), FItems.end(), breakPoint);
  if (it != FItems.end()) FItems.erase(it);
}

// Compares IDs, not objects. The first match in list order wins, and a nil action finds nothing.
Ref<IActionBreakPoint> TActionBreakPointList::GetByAction(const Ref<IZCAction>& action) {
  if (!action) return nullptr;
  const String id = action->GetObjectID();
  for (const auto& bp : FItems)
    if (bp->GetActionID() == id) return bp;
  return nullptr;
}

// An index out of range gives nil here, whereas Insert raises.
Ref<IActionBreakPoint> TActionBreakPointList::GetByIndex(Integer index) {
  if (index < 0 || index >= GetCount()) return nullptr;
  return FItems[static_cast<size_t>(index)];
}

Integer TActionBreakPointList::IndexOf(const Ref<IActionBreakPoint>& breakPoint) {
  auto it = std::find(FItems.begin(), FItems.end(), breakPoint);
  return it == FItems.end() ? -1 : static_cast<Integer>(it - FItems.begin());
}

}  // namespace Kestrix
