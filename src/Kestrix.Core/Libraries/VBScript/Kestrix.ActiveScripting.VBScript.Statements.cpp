/*
 * Executes statements by walking their linked lists. ExecBlock gives each statement to Exec, which
 * guards ExecCore, and compound statements call ExecBlock again for their bodies. An Exit travels
 * back as a TVBFlow value until the matching loop takes it, while an error travels as an exception
 * until Failed finds a handler; an interrupt passes through both. FFixed and FLocked hold the
 * addresses of variables whose arrays may not be resized, so Dim, ReDim and Erase must all work on
 * the variable's own slot.
 */
#include "Libraries/VBScript/Kestrix.ActiveScripting.VBScript.Internal.h"

// The back end: statements.

namespace Kestrix {

namespace VBScriptDetail {

// A null list is an empty block and ends normally, which is what an If without an Else passes in.
TVBFlow TVBScriptBackend::ExecBlock(const TVBStmt* s, TVBFrame& f) {
  for (; s; s = s->Next) {
    const TVBFlow flow = Exec(s, f);
    if (flow != TVBFlow::Normal) return flow;
  }
  return TVBFlow::Normal;
}

TVBFlow TVBScriptBackend::Exec(const TVBStmt* s, TVBFrame& f) {
  // Stands outside the try, and TVBInterrupted is rethrown below, so that On Error Resume Next
  // cannot swallow an interrupt.
  CheckInterrupt();
  try {
    return ExecCore(s, f);
  } catch (const TVBInterrupted&) {
    throw;
  } catch (...) {
    return Failed(s, f);
  }
}

// The error of a statement: taken by On Error Resume Next (the run goes on after it), else passed on.
TVBFlow TVBScriptBackend::Failed(const TVBStmt* s, TVBFrame& f) {
  // The error is not a parameter but the exception being handled, so this may be called only from
  // inside a catch block.
  EVBScriptRuntimeError e = VBCurrentError();
  // A wait the interrupt cut short fails with an error of its own; the interrupt wins.
  CheckInterrupt();
  // An error leaving nested statements comes through here once for each of them; the first,
  // innermost one is kept as its place.
  if (!FErrorStmt) FErrorStmt = s;
  if (HandlerOf(f)) {
    FErr->Set(e);
    FErrorStmt = nullptr;
    FErrorExpr = nullptr;
    return TVBFlow::Normal;
  }
  throw e;
}

// An Execute text runs under the handler of the code that ran it.
bool TVBScriptBackend::HandlerOf(const TVBFrame& f) {
  // The search ends at the first frame with a procedure, so a procedure does not take over its
  // caller's Resume Next.
  for (const TVBFrame* p = &f; p; p = p->Proc ? nullptr : p->Outer)
    if (p->ResumeNext) return true;
  return false;
}

// A condition; under Resume Next an error in it goes on inside the block.
bool TVBScriptBackend::Cond(const TVBExpr* e, TVBFrame& f, const TVBStmt* s) {
  try {
    return VBScriptTruth(Value(Eval(e, f)));
  } catch (const TVBInterrupted&) {
    throw;
  } catch (...) {
    Failed(s, f);
    return true;
  }
}

TVBFlow TVBScriptBackend::ExecCore(const TVBStmt* s, TVBFrame& f) {
  switch (s->Kind) {
    case TVBStmtKind::Assign:
      Assign(s->Target, s->Value, s->IsSet, f);
      return TVBFlow::Normal;
    case TVBStmtKind::Call:
      CallStatement(s, f);
      return TVBFlow::Normal;
    case TVBStmtKind::Dim:
      for (Integer i = 0; i < s->VarCount; ++i) {
        const TVBVarDecl& d = s->Vars[i];
        // A plain variable needs no work when its Dim is reached; only arrays are built here.
        if (!d.IsArray) continue;
        Variant* slot = DeclSlot(d, f);
        if (!slot) VBRaise(5);
        *slot = NewArray(d, f);
        // An array declared with bounds is fixed: ReDim refuses it with 10, and Erase keeps its
        // shape. One declared as a() stays out of the set.
        if (d.BoundCount > 0) FFixed.insert(slot);
      }
      return TVBFlow::Normal;
    case TVBStmtKind::ReDim:
      for (Integer i = 0; i < s->VarCount; ++i) ReDim(s->Vars[i], s->Flag, f);
      return TVBFlow::Normal;
    case TVBStmtKind::Const:
      for (Integer i = 0; i < s->VarCount; ++i) {
        const TVBVarDecl& d = s->Vars[i];
        // Written through the slot, because the normal assignment path refuses script-level
        // constants with 501.
        Variant* slot = DeclSlot(d, f);
        if (!slot) VBRaise(5);
        *slot = Eval(d.Value, f);
      }
      return TVBFlow::Normal;
    case TVBStmtKind::Erase: {
      Variant* slot = VariableOf(s->Target, f, false);
      if (!slot || !slot->IsArray()) VBRaise(13);
      if (FLocked.count(slot)) VBRaise(10);
      // A fixed array is replaced by a fresh one of the same bounds, so after Dim a(3) the bounds
      // 0 and 3 remain. Any other array is dropped and the variable becomes empty.
      if (FFixed.count(slot)) {
        std::vector<Integer> bounds;
        for (Integer d = 1; d <= VarArrayDimCount(*slot); ++d) {
          bounds.push_back(VarArrayLowBound(*slot, d));
          bounds.push_back(VarArrayHighBound(*slot, d));
        }
        *slot = VarArrayCreate(bounds, varVariant);
      } else {
        *slot = Variant();
      }
      return TVBFlow::Normal;
    }
    case TVBStmtKind::OnErrorResumeNext:
      f.ResumeNext = true;
      FErr->Clear();
      return TVBFlow::Normal;
    case TVBStmtKind::OnErrorGoto0:
      f.ResumeNext = false;
      FErr->Clear();
      return TVBFlow::Normal;
    case TVBStmtKind::If:
      // Walks a chain of ElseIf branches without recursion; Flag tells such a branch from an
      // ordinary If standing inside an Else. Passing the branch to Cond ties an error to the
      // ElseIf where it arose.
      for (const TVBStmt* branch = s;;) {
        if (Cond(branch->Cond, f, branch)) return ExecBlock(branch->Body, f);
        const TVBStmt* other = branch->Else;
        if (other && other->Kind == TVBStmtKind::If && other->Flag) {
          branch = other;
          continue;
        }
        return ExecBlock(other, f);
      }
    case TVBStmtKind::Select: {
      const Variant v = Value(Eval(s->Cond, f));
      for (const TVBCase* c = s->Cases; c; c = c->Next) {
        // A case without values is Case Else and matches at once. Otherwise values are evaluated
        // only until one matches, so later ones with side effects do not run.
        bool match = c->ValueCount == 0;
        for (Integer i = 0; i < c->ValueCount && !match; ++i) {
          const Variant other = Value(Eval(c->Values[i], f));
          match = VBScriptTruth(
              VBScriptCompare(TVBOp::Eq, v, other, IsLiteral(s->Cond), IsLiteral(c->Values[i])));
        }
        if (match) return ExecBlock(c->Body, f);
      }
      return TVBFlow::Normal;
    }
    case TVBStmtKind::For:
      return ExecFor(s, f);
    case TVBStmtKind::ForEach:
      return ExecForEach(s, f);
    case TVBStmtKind::Do:
      for (;;) {
        // An empty body executes no statement, so without this check such a loop could not be
        // interrupted.
        CheckInterrupt();
        // Flag moves the test to the end of the loop. As Cond answers true for an error it has
        // absorbed, a failing While test enters the body and a failing Until test leaves the loop.
        if (!s->Flag && s->Cond && Cond(s->Cond, f, s) == s->Until) break;
        const TVBFlow flow = ExecBlock(s->Body, f);
        if (flow == TVBFlow::ExitDo) break;
        if (flow != TVBFlow::Normal) return flow;
        if (s->Flag && s->Cond && Cond(s->Cond, f, s) == s->Until) break;
      }
      return TVBFlow::Normal;
    case TVBStmtKind::While:
      while (Cond(s->Cond, f, s)) {
        CheckInterrupt();
        const TVBFlow flow = ExecBlock(s->Body, f);
        // This loop has no Exit of its own, so an Exit Do inside it ends the Do loop around it.
        if (flow != TVBFlow::Normal) return flow;
      }
      return TVBFlow::Normal;
    case TVBStmtKind::With: {
      // Each nesting depth has its own slot, so an inner With leaves the outer object in place.
      Variant& slot = f.With[static_cast<size_t>(s->WithDepth)];
      slot = Eval(s->Value, f);
      if (!VBIsObject(slot)) VBRaise(424);
      const TVBFlow flow = ExecBlock(s->Body, f);
      // The flow is held back until the object is released, so an Exit out of the block releases
      // it too.
      slot.Clear();
      return flow;
    }
    case TVBStmtKind::Exit:
      switch (s->ExitKind) {
        case TVBExitKind::For: return TVBFlow::ExitFor;
        case TVBExitKind::Do: return TVBFlow::ExitDo;
        default: return TVBFlow::ExitProc;
      }
    case TVBStmtKind::Stop:
      return TVBFlow::Normal;
  }
  return TVBFlow::Normal;
}

// Start, limit and step are evaluated once, so changing their variables in the body does not alter
// the loop. For i = 1 To 3 runs with 1, 2 and 3 and leaves i at 4.
TVBFlow TVBScriptBackend::ExecFor(const TVBStmt* s, TVBFrame& f) {
  const Variant from = Value(Eval(s->Value, f));
  const Variant limit = Value(Eval(s->Limit, f));
  const Variant step = s->Step ? Value(Eval(s->Step, f)) : Variant(static_cast<std::int16_t>(1));
  // A control variable without a slot, such as a property, is kept in own and written back by
  // store after every change.
  Variant* var = VariableOf(s->Var, f, true);
  Variant own;
  if (!var) var = &own;
  auto store = [&] {
    if (var == &own) AssignName(s->Var, own, false, f);
  };
  *var = from;
  store();
  // A step of zero counts as upwards, so For i = 1 To 5 Step 0 goes on until the body ends it.
  const bool down = VBScriptNumber(step) < 0;
  const bool integral = [&] {
    for (const Variant* v : {&from, &limit, &step})
      if (v->VType() != varSmallint && v->VType() != varInteger) return false;
    return true;
  }();
  for (;;) {
    CheckInterrupt();
    bool more;
    // The variable's type is tested on each pass, since the body may assign something else to it
    // or the addition may widen it.
    if (integral && (var->VType() == varSmallint || var->VType() == varInteger)) {
      const Int64 v = var->AsInt64(), l = limit.AsInt64();
      more = down ? v >= l : v <= l;
    } else {
      more = VBScriptTruth(VBScriptCompare(down ? TVBOp::Ge : TVBOp::Le, *var, limit, true, true));
    }
    if (!more) break;
    const TVBFlow flow = ExecBlock(s->Body, f);
    if (flow == TVBFlow::ExitFor) break;
    if (flow != TVBFlow::Normal) return flow;
    // The body may have assigned the variable, so the copy is refreshed before the step is added.
    if (var == &own) own = ReadName(s->Var, f);
    if (!VBScriptTryQuick(TVBOp::Add, *var, step, *var)) *var = VBScriptAdd(Value(*var), step, FLimits.MaxLength);
    store();
  }
  return TVBFlow::Normal;
}

TVBFlow TVBScriptBackend::ExecForEach(const TVBStmt* s, TVBFrame& f) {
  const Variant collection = Eval(s->Value, f);
  auto each = [&](const Variant& item) {
    CheckInterrupt();
    // Looked up afresh for each item, so no address is held while the body runs.
    Variant* var = VariableOf(s->Var, f, true);
    if (var)
      *var = item;
    else
      AssignName(s->Var, item, VBIsObject(item), f);
    return ExecBlock(s->Body, f);
  };
  if (collection.IsArray()) {
    const Variant items = collection;  // a snapshot: the loop sees the array as it was
    const Integer dims = VarArrayDimCount(items);
    std::vector<Integer> at(static_cast<size_t>(dims)), low(at.size()), high(at.size());
    for (Integer d = 0; d < dims; ++d) {
      low[static_cast<size_t>(d)] = at[static_cast<size_t>(d)] = VarArrayLowBound(items, d + 1);
      high[static_cast<size_t>(d)] = VarArrayHighBound(items, d + 1);
      // One empty dimension means no elements at all. The loop below reads before it tests, so
      // this must be caught first.
      if (high[static_cast<size_t>(d)] < low[static_cast<size_t>(d)]) return TVBFlow::Normal;
    }
    for (;;) {
      const TVBFlow flow = each(VarArrayItem(items, at));
      if (flow == TVBFlow::ExitFor) break;
      if (flow != TVBFlow::Normal) return flow;
      // Counts like an odometer with the first index fastest: bounds (1, 2) give (0,0), (1,0),
      // (0,1), (1,1), (0,2), (1,2). Running past the last dimension ends the loop.
      size_t d = 0;
      while (d < at.size() && ++at[d] > high[d]) at[d] = low[d], ++d;
      if (d == at.size()) break;
    }
    return TVBFlow::Normal;
  }
  if (!VBIsObject(collection)) VBRaise(451);
  Ref<IDispatch> disp = Supports<IDispatch>(collection.AsInterface());
  // Nothing raises 91, while an object that has no IDispatch raises 451.
  if (!disp) VBRaise(collection.AsInterface() ? 451 : 91);
  Variant enumerator;
  {
    TDispParams none;
    TExcepInfo ex;
    // Objects offer their enumerator either as a method or as a property, so both flags are
    // passed.
    if (disp->Invoke(DISPID_NEWENUM, TGUID{}, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, none, &enumerator, &ex,
                     nullptr) != S_OK)
      VBRaise(451);
  }
  Ref<IEnumVARIANT> items = Supports<IEnumVARIANT>(VariantInterface(enumerator));
  if (!items) VBRaise(451);
  for (;;) {
    Variant item;
    Cardinal fetched = 0;
    if (items->Next(1, &item, &fetched) != S_OK || fetched != 1) break;
    const TVBFlow flow = each(VBScriptFromHost(std::move(item)));
    if (flow == TVBFlow::ExitFor) break;
    if (flow != TVBFlow::Normal) return flow;
  }
  return TVBFlow::Normal;
}

Variant TVBScriptBackend::NewArray(const TVBVarDecl& d, TVBFrame& f) {
  std::vector<Integer> bounds;
  size_t total = 1;
  for (Integer i = 0; i < d.BoundCount; ++i) {
    const Integer high = VBScriptLong(Value(Eval(d.Bounds[i], f)));
    if (high < -1) VBRaise(9);
    // Dim a(2, 3) counts 3 * 4 = 12 elements. A bound of -1 wraps in the cast and comes to 0,
    // giving an empty array; lower values were refused above.
    total *= static_cast<size_t>(high) + 1;
    if (total > FLimits.MaxLength) VBRaise(7);
    bounds.push_back(0);
    bounds.push_back(high);
  }
  // Without bounds the result is still an array, with one dimension and no elements.
  if (bounds.empty()) bounds = {0, -1};
  return VarArrayCreate(bounds, varVariant);
}

void TVBScriptBackend::ReDim(const TVBVarDecl& d, bool preserve, TVBFrame& f) {
  Variant* slot = DeclSlot(d, f);
  if (!slot) VBRaise(5);
  if (FFixed.count(slot) || FLocked.count(slot)) VBRaise(10);
  // Preserve has an effect only if the variable already holds an array; otherwise a new one is
  // made as usual.
  if (preserve && slot->IsArray()) {
    if (VarArrayDimCount(*slot) != d.BoundCount) VBRaise(9);
    // Only the last dimension may change. With a(2, 3), ReDim Preserve a(2, 5) passes, while a(4,
    // 3) raises 9.
    for (Integer i = 0; i + 1 < d.BoundCount; ++i)
      if (VarArrayHighBound(*slot, i + 1) != VBScriptLong(Value(Eval(d.Bounds[i], f)))) VBRaise(9);
    const Integer high = VBScriptLong(Value(Eval(d.Bounds[d.BoundCount - 1], f)));
    if (high < -1) VBRaise(9);
    // The new size is checked before the array is touched, so a refusal leaves it as it was; a(2,
    // 5) counts 6 * 3 = 18.
    size_t total = static_cast<size_t>(high) + 1;
    for (Integer i = 0; i + 1 < d.BoundCount; ++i) total *= static_cast<size_t>(VarArrayHighBound(*slot, i + 1) + 1);
    if (total > FLimits.MaxLength) VBRaise(7);
    VarArrayRedim(*slot, high);
    return;
  }
  *slot = NewArray(d, f);
}

}  // namespace VBScriptDetail

}  // namespace Kestrix
