// Breakpoints on actions: an optional condition script and a pass count, each bound to an action id. The
// project keeps them in its breakpoint side file, not with the actions.
#pragma once

#include <vector>

#include "Core/Actions/Kestrix.Core.Actions.Interfaces.h"
#include "RTL/TypInfo.h"

namespace Kestrix {

class TActionBreakPoint : public TInterfacedObject, public virtual IActionBreakPoint {
  KX_REFLECT(TActionBreakPoint)

 public:
  TActionBreakPoint();

  String GetActionID() override { return FActionID; }
  void SetActionID(const String& value) override { FActionID = value; }
  bool GetEnabled() override { return FEnabled; }
  void SetEnabled(bool value) override { FEnabled = value; }
  String GetCondition() override;
  void SetCondition(const String& value) override;
  String GetConditionLang() override;
  void SetConditionLang(const String& value) override;
  Cardinal GetPassCount() override { return FPassCount; }
  void SetPassCount(Cardinal value) override { FPassCount = value; }
  void Reset() override { FHitCount = 0; }
  // Everything but the action id, hit count included.
  Ref<IActionBreakPoint> Clone() override;
  // Needs the script engines; raises until they are built.
  bool Evaluate(const Ref<IZCAction>& action) override;

  Cardinal GetHitCount() const { return FHitCount; }

 private:
  Integer GetPassCountProp() { return static_cast<Integer>(FPassCount); }
  void SetPassCountProp(Integer value) { FPassCount = static_cast<Cardinal>(value); }

  Ref<IZCActionScript> FCondition;
  bool FEnabled = true;
  Cardinal FPassCount = 0;
  Cardinal FHitCount = 0;
  String FActionID;
};

class TActionBreakPointList : public TInterfacedObject, public virtual IActionBreakPointList {
 public:
  Integer GetCount() override { return static_cast<Integer>(FItems.size()); }
  Ref<IActionBreakPoint> AddNewBreakPoint() override;
  void Add(const Ref<IActionBreakPoint>& breakPoint) override;
  void AddList(const Ref<IActionBreakPointList>& list) override;
  void Insert(const Ref<IActionBreakPoint>& breakPoint, Integer index) override;
  void Remove(const Ref<IActionBreakPoint>& breakPoint) override;
  Ref<IActionBreakPoint> GetByAction(const Ref<IZCAction>& action) override;
  // Nil outside the list.
  Ref<IActionBreakPoint> GetByIndex(Integer index) override;
  Integer IndexOf(const Ref<IActionBreakPoint>& breakPoint) override;
  void Clear() override { FItems.clear(); }

 private:
  std::vector<Ref<IActionBreakPoint>> FItems;
};

}  // namespace Kestrix
