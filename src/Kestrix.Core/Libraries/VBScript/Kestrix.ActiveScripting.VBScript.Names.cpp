/*
 * Finds what a name in running script code stands for, then reads, calls or assigns it. ReadName,
 * CallName and AssignName act on the kind already held in the reference; a name still Unresolved
 * goes to Resolve, which caches what Lookup finds. A name that nothing claims falls to Implicit,
 * which can make a variable in the procedure's frame or among the globals. FEpoch ties these
 * together: once it moves on, cached host names, cached misses and bound slots no longer count, so
 * code that adds a name must raise it.
 */
#include "Libraries/VBScript/Kestrix.ActiveScripting.VBScript.Internal.h"

// The back end: names, their variables and what the host gives.

namespace Kestrix {

namespace VBScriptDetail {

// Gives the address of a name's storage, or null when the name has none to write through: a
// procedure, a class, a class member that is no field, or a name of the engine or the host. The
// create flag matters only to Implicit; the other kinds never add anything.
Variant* TVBScriptBackend::SlotOf(TVBNameRef ref, const String* name, TVBFrame& f, bool create) {
  switch (ref.Kind) {
    case TVBNameKind::Local:
      return f.Slots[static_cast<size_t>(ref.Index)];
    case TVBNameKind::OuterLocal:
      return f.Outer ? f.Outer->Slots[static_cast<size_t>(ref.Index)] : nullptr;
    case TVBNameKind::Global: {
      const TVBGlobal& g = FGlobalTable.At(ref.Index);
      // Constants get a slot as well, so whoever writes through it must check the kind first, as
      // StoreGlobal does.
      return g.Kind == TVBGlobalKind::Variable || g.Kind == TVBGlobalKind::Constant
                 ? &FGlobals[static_cast<size_t>(ref.Index)]
                 : nullptr;
    }
    case TVBNameKind::Member: {
      if (!f.Me) return nullptr;
      const TVBMember& m = f.Me->Class->Members[static_cast<size_t>(ref.Index)];
      return m.Kind == TVBMemberKind::Field ? &f.Me->Fields[static_cast<size_t>(m.Field)] : nullptr;
    }
    case TVBNameKind::Result:
      return &f.Result;
    case TVBNameKind::Unresolved: {
      if (Variant* bound = BoundImplicit(ref, f)) return bound;
      const TVBHostName h = Resolve(name);
      if (h.Kind == TVBHostName::Global) {
        const TVBGlobal& g = FGlobalTable.At(h.Index);
        return g.Kind == TVBGlobalKind::Variable ? &FGlobals[static_cast<size_t>(h.Index)] : nullptr;
      }
      // An implicit variable is the last resort. Without this test a host object's name would be
      // hidden by a new, empty variable.
      if (h.Kind != TVBHostName::None) return nullptr;
      return Implicit(name, f, create, ref.Index);
    }
  }
  return nullptr;
}

// An undeclared variable: a procedure's own, or a new script-level one; 500 under Option Explicit.
Variant* TVBScriptBackend::Implicit(const String* name, TVBFrame& f, bool create, Integer index) {
  if (FOptionExplicit) VBRaiseNamed(500, *name);
  // A frame without a procedure, such as that of an Execute text, passes the question outwards, so
  // its undeclared names land in the procedure that ran it. If no frame on the way has a
  // procedure, the name is script-level.
  TVBFrame* owner = &f;
  while (!owner->Proc && owner->Outer) owner = owner->Outer;
  if (owner->Proc) {
    // Entries of an unordered map stay where they are, so each use binds to its entry once per call.
    Variant* slot = nullptr;
    // The first lookup takes the name's pointer; only a miss there pays for making the key. Uses
    // that carry different String objects for one name still meet at the same entry through that
    // key.
    auto bound = owner->ImplicitByName.find(name);
    if (bound != owner->ImplicitByName.end()) {
      slot = bound->second;
    } else {
      const String key = VBScriptNameKey(*name);
      auto found = owner->Implicit.find(key);
      if (found == owner->Implicit.end()) {
        // Nothing is recorded for a mere read, so a later assignment can still create the
        // variable.
        if (!create) return nullptr;
        found = owner->Implicit.try_emplace(key).first;
      }
      slot = &found->second;
      owner->ImplicitByName.emplace(name, slot);
    }
    // The procedure's own name: later uses in this epoch go straight to the entry.
    if (index >= 0 && owner == &f) {
      // Sized on first use, as many calls never need it. The test owner == &f also ensures that
      // f.Proc is set, which this line relies on.
      if (f.Bound.empty()) f.Bound.resize(static_cast<size_t>(f.Proc->UnresolvedNames));
      if (static_cast<size_t>(index) < f.Bound.size()) f.Bound[static_cast<size_t>(index)] = {slot, FEpoch};
    }
    return slot;
  }
  // From here on the name is script-level, since no enclosing frame belongs to a procedure.
  if (!create) return nullptr;
  TVBGlobal g;
  g.Name = *name;
  g.Kind = TVBGlobalKind::Variable;
  // FGlobals runs parallel to FGlobalTable: the value of entry n is slot n. If Add returns 5 while
  // there are 5 slots, one more is appended, and slot 5 exists before its address is taken.
  const Integer added = FGlobalTable.Add(std::move(g));
  while (FGlobals.size() <= static_cast<size_t>(added)) FGlobals.emplace_back();
  // The other uses of the name, found to be none, now find the new variable.
  ++FEpoch;
  return &FGlobals[static_cast<size_t>(added)];
}

// A name the compiler left for run time: script-level names defined later, the engine's own (Err, GetRef,
// GetObject), built-ins, built-in constants, then the host's items in their order. A script-level name is kept
// for the open; anything else, a miss too, for the epoch: until the run ends or the script's or the host's
// names change.
TVBHostName TVBScriptBackend::Resolve(const String* name) {
  auto cached = FNameCache.find(name);
  if (cached != FNameCache.end() &&
      (cached->second.Kind == TVBHostName::Global || cached->second.Epoch == FEpoch))
    return cached->second;
  // Found before it is stored: a host item's lookup may run script code that changes the cache.
  TVBHostName h = Lookup(*name);
  h.Epoch = FEpoch;
  // An entry from an earlier epoch may still be there and has to be overwritten; a plain insert
  // would keep the old one.
  FNameCache.insert_or_assign(name, h);
  return h;
}

// The first match wins, so a script-level name hides a built-in of the same name, and a built-in
// hides a host item.
TVBHostName TVBScriptBackend::Lookup(const String& name) {
  TVBHostName h;
  const Integer g = FGlobalTable.Find(name);
  if (g >= 0) {
    h.Kind = TVBHostName::Global;
    h.Index = g;
  } else if (SameText(name, u"Err")) {
    h.Kind = TVBHostName::Err;
  } else if (SameText(name, u"GetRef")) {
    h.Kind = TVBHostName::GetRef;
  } else if (SameText(name, u"GetObject")) {
    h.Kind = TVBHostName::GetObject;
  } else if (const TVBScriptBuiltin* b = FindVBScriptBuiltin(name)) {
    h.Kind = TVBHostName::Builtin;
    h.Builtin_ = b;
  } else if (const Variant* c = FindVBScriptConstant(name)) {
    h.Kind = TVBHostName::Constant;
    h.Constant_ = c;
  } else {
    // Items marked UserVariables wait for the second pass, so they lose to the other items
    // wherever they stand in FItems. The inner break leaves one pass, and the test of h.Kind then
    // stops the other.
    for (int pass = 0; pass < 2 && h.Kind == TVBHostName::None; ++pass)
      for (size_t i = 0; i < FItems.size(); ++i) {
        const TScriptItem& item = FItems[i];
        if (item.UserVariables != (pass == 1) || !item.Disp) continue;
        // An item that is not global is reached by its own name alone. A global one lends its
        // members to the script instead, and its own name is not compared.
        if (!item.Global) {
          if (AnsiSameText(item.Name, name)) {
            h.Kind = TVBHostName::Item;
            h.Index = static_cast<Integer>(i);
            break;
          }
          continue;
        }
        DISPID id = -1;
        // An object may report success and still hand back -1, the id for an unknown name; that
        // counts as a miss.
        if (DispatchGetIDOfName(item.Disp.get(), name, id) == S_OK && id != -1) {
          h.Kind = TVBHostName::Member;
          h.Index = static_cast<Integer>(i);
          h.ID = id;
          break;
        }
      }
  }
  return h;
}

// Plain locals and the result are returned directly; kinds that may run code or need a lookup go
// through the same paths as a call without arguments.
Variant TVBScriptBackend::ReadName(const TVBExpr* e, TVBFrame& f) {
  const TVBNameRef ref = e->Ref;
  switch (ref.Kind) {
    case TVBNameKind::Local:
      return *f.Slots[static_cast<size_t>(ref.Index)];
    case TVBNameKind::Result:
      return f.Result;
    case TVBNameKind::Global:
      return ReadGlobal(ref.Index, {}, *e->Name);
    case TVBNameKind::Member:
      if (!f.Me) VBRaise(424);
      return InstanceCall(*f.Me, ref.Index, TVBAccess::Read, {}, nullptr, true, *e->Name);
    default:
      return CallName(e, {}, f, TVBAccess::Read);
  }
}

// Reading a procedure's name runs it, so x = F calls F with no arguments. A class name has no
// value and raises 13.
Variant TVBScriptBackend::ReadGlobal(Integer index, std::span<TVBArg> args, const String& name) {
  const TVBGlobal& g = FGlobalTable.At(index);
  switch (g.Kind) {
    case TVBGlobalKind::Procedure:
      return CallProc(g.Procedure, nullptr, args, nullptr);
    case TVBGlobalKind::Class:
      VBRaiseNamed(13, name);
    default:
      return IndexOrDefault(FGlobals[static_cast<size_t>(index)], args, TVBAccess::Read, name);
  }
}

// A name read or called with arguments.
Variant TVBScriptBackend::CallName(const TVBExpr* e, std::span<TVBArg> args, TVBFrame& f, TVBAccess access) {
  const TVBNameRef ref = e->Ref;
  switch (ref.Kind) {
    case TVBNameKind::Global:
      return ReadGlobal(ref.Index, args, *e->Name);
    case TVBNameKind::Member:
      if (!f.Me) VBRaise(424);
      return InstanceCall(*f.Me, ref.Index, access, args, nullptr, true, *e->Name);
    case TVBNameKind::Unresolved:
      // A call skips the bound variable and asks Resolve, so that calling an unknown name ends in
      // 500 or 35 below even if a variable of that name exists in the procedure.
      if (access != TVBAccess::Call)
        if (Variant* slot = BoundImplicit(ref, f)) return IndexOrDefault(*slot, args, access, *e->Name);
      break;
    default: {
      Variant* slot = SlotOf(ref, e->Name, f, false);
      if (!slot) VBRaiseNamed(13, *e->Name);
      return IndexOrDefault(*slot, args, access, *e->Name);
    }
  }
  const TVBHostName h = Resolve(e->Name);
  switch (h.Kind) {
    case TVBHostName::Global:
      return ReadGlobal(h.Index, args, *e->Name);
    case TVBHostName::Err:
      return IndexOrDefault(VBObjectValue(static_cast<IDispatch*>(FErr.get())), args, access, *e->Name);
    case TVBHostName::GetRef: {
      if (args.size() != 1) VBRaiseNamed(450, *e->Name);
      // Only the script-level table is searched, so a method of a class cannot be had this way; it
      // raises 5 like an unknown name.
      const Integer g = FGlobalTable.Find(VBScriptText(Value(args[0].Get())));
      if (g < 0 || FGlobalTable.At(g).Kind != TVBGlobalKind::Procedure) VBRaise(5);
      const TVBProcedure* proc = FGlobalTable.At(g).Procedure;
      // The procedure is a bare pointer into what its unit owns, so the unit is passed along with
      // it.
      return VBObjectValue(static_cast<IDispatch*>(Make<TVBProcRef>(FLink, UnitOf(proc), proc).get()));
    }
    case TVBHostName::GetObject:
      VBRaise(429);
    case TVBHostName::Builtin: {
      std::vector<Variant> values;
      values.reserve(args.size());
      for (const TVBArg& a : args) values.push_back(a.Get());
      return CallVBScriptBuiltin(*h.Builtin_, *this, values);
    }
    case TVBHostName::Constant:
      if (!args.empty()) VBRaiseNamed(13, *e->Name);
      return *h.Constant_;
    case TVBHostName::Item:
      return IndexOrDefault(VBObjectValue(FItems[static_cast<size_t>(h.Index)].Disp.get()), args, access,
                            *e->Name);
    case TVBHostName::Member:
      // The id was found by Lookup and cached, so the object is not asked for the name again.
      return InvokeDisp(FItems[static_cast<size_t>(h.Index)].Disp.get(), h.ID, access, args, nullptr, *e->Name);
    case TVBHostName::None:
      break;
  }
  if (access == TVBAccess::Call) {
    if (FOptionExplicit) VBRaiseNamed(500, *e->Name);
    VBRaiseNamed(35, *e->Name);
  }
  // Reading an unknown name yields an empty value and creates nothing; with arguments there is
  // nothing to index, hence 13. Under Option Explicit, Implicit raises 500 before either.
  Variant* slot = Implicit(e->Name, f, false, ref.Index);
  if (!slot) {
    if (!args.empty()) VBRaiseNamed(13, *e->Name);
    return Variant();
  }
  return IndexOrDefault(*slot, args, access, *e->Name);
}

// Searches by address through the procedures of each unit and those of its classes. An unmatched
// procedure gets the first unit, and null comes back only when there are no units.
Ref<TVBScriptUnit> TVBScriptBackend::UnitOf(const TVBProcedure* proc) const {
  for (const auto& unit : FUnits) {
    for (const auto& p : unit->Procedures)
      if (p.get() == proc) return unit;
    for (const auto& c : unit->Classes)
      for (const auto& p : c->Procedures)
        if (p.get() == proc) return unit;
  }
  return FUnits.empty() ? nullptr : FUnits.front();
}

// The difference between Set and Let reaches only class members and host members, where it selects
// the kind of access; for variables the value is stored the same way.
void TVBScriptBackend::AssignName(const TVBExpr* e, const Variant& value, bool isSet, TVBFrame& f) {
  const TVBNameRef ref = e->Ref;
  switch (ref.Kind) {
    case TVBNameKind::Local:
      Store(*f.Slots[static_cast<size_t>(ref.Index)], value);
      return;
    case TVBNameKind::Global:
      StoreGlobal(ref.Index, *e->Name, value);
      return;
    case TVBNameKind::Member:
      if (!f.Me) VBRaise(424);
      InstanceCall(*f.Me, ref.Index, isSet ? TVBAccess::Set : TVBAccess::Let, {}, &value, true, *e->Name);
      return;
    case TVBNameKind::Unresolved:
      if (Variant* slot = BoundImplicit(ref, f)) {
        Store(*slot, value);
        return;
      }
      break;
    default: {
      Variant* slot = SlotOf(ref, e->Name, f, true);
      if (!slot) VBRaiseNamed(501, *e->Name);
      Store(*slot, value);
      return;
    }
  }
  const TVBHostName h = Resolve(e->Name);
  switch (h.Kind) {
    case TVBHostName::Global:
      StoreGlobal(h.Index, *e->Name, value);
      return;
    case TVBHostName::Member:
      InvokeDisp(FItems[static_cast<size_t>(h.Index)].Disp.get(), h.ID, isSet ? TVBAccess::Set : TVBAccess::Let,
                 {}, &value, *e->Name);
      return;
    case TVBHostName::None:
      // With create true, Implicit either raises or returns a slot, so the result needs no null
      // test.
      Store(*Implicit(e->Name, f, true, ref.Index), value);
      return;
    // Err, GetRef, built-ins, constants and host items by name can be read but not replaced.
    default:
      VBRaiseNamed(501, *e->Name);
  }
}

// Constants, procedures and classes cannot be assigned.
void TVBScriptBackend::StoreGlobal(Integer index, const String& name, const Variant& value) {
  if (FGlobalTable.At(index).Kind != TVBGlobalKind::Variable) VBRaiseNamed(501, name);
  Store(FGlobals[static_cast<size_t>(index)], value);
}

}  // namespace VBScriptDetail

}  // namespace Kestrix
