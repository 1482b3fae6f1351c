/*
 * Carries out assignments, call statements and the calls made inside expressions. The kind of the
 * target or callee decides whether a variable, an array element, a named member or a default
 * member is meant. An instance of a class made by this engine then goes through InstanceCall,
 * which runs script code by CallProc, while other objects are called late bound by InvokeDisp.
 * MakeArgs builds the arguments as values or pointers to the caller's variables, and the pointers
 * stay in use until the call returns. CallProc changes the shared FDepth, FLocked and FFixed and
 * cleans them up in destructors, so that happens when a script error unwinds too.
 */
#include "Libraries/VBScript/Kestrix.ActiveScripting.VBScript.Internal.h"

// The back end: assignments and calls.

namespace Kestrix {

namespace VBScriptDetail {

void TVBScriptBackend::Assign(const TVBExpr* target, const TVBExpr* valueExpr, bool isSet, TVBFrame& f) {
  Variant value;
  // The value is worked out before the target's object and indexes, so side effects of the
  // right-hand side come first. The quick path saves a plain operation such as i + 1 the full
  // evaluation.
  if (!QuickBinary(valueExpr, f, value)) value = Eval(valueExpr, f);
  // Set stores the reference itself and demands an object; a plain assignment stores what the
  // object's default member gives.
  if (isSet) {
    if (!VBIsObject(value)) VBRaise(424);
  } else if (VBIsObject(value)) {
    value = Value(value);
  }
  switch (target->Kind) {
    case TVBExprKind::Name:
      // Looked up after the value: evaluating it may have made the name another's.
      if (Variant* slot = DirectVariable(target, f))
        Store(*slot, std::move(value));
      else
        AssignName(target, value, isSet, f);
      return;
    case TVBExprKind::Member:
    case TVBExprKind::WithMember: {
      const Variant object = ObjectOf(target, f);
      PutMember(object, *target->Name, {}, value, isSet, f);
      return;
    }
    case TVBExprKind::Call: {
      // A target in parentheses, such as a(1) = v or o.Item(1) = v; what stands before them
      // decides where the value goes.
      std::vector<TVBArg> args = MakeArgs(target->Args, target->ArgCount, f);
      const TVBExpr* callee = target->Object;
      if (callee->Kind == TVBExprKind::Member || callee->Kind == TVBExprKind::WithMember) {
        PutMember(ObjectOf(callee, f), *callee->Name, args, value, isSet, f);
        return;
      }
      if (callee->Kind == TVBExprKind::Name) {
        // Nothing is created here: a name that is no variable must fall through to the class
        // members and host names below.
        if (Variant* slot = VariableOf(callee, f, false)) {
          if (slot->IsArray()) {
            *ElementOf(*slot, args) = value;
            return;
          }
          if (VBIsObject(*slot)) {
            PutDefault(*slot, args, value, isSet);
            return;
          }
          // A variable that holds neither an array nor an object has nothing to index.
          VBRaiseNamed(13, *callee->Name);
        }
        // Inside a class, a bare name can be a member of the running instance; passing true for
        // insideClass opens private ones.
        if (callee->Ref.Kind == TVBNameKind::Member && f.Me) {
          InstanceCall(*f.Me, callee->Ref.Index, isSet ? TVBAccess::Set : TVBAccess::Let, args, &value, true,
                       *callee->Name);
          return;
        }
        if (callee->Ref.Kind == TVBNameKind::Unresolved) {
          const TVBHostName h = Resolve(callee->Name);
          if (h.Kind == TVBHostName::Member) {
            // The name is a member of a host item: Index picks the item and ID the member to put
            // to.
            InvokeDisp(FItems[static_cast<size_t>(h.Index)].Disp.get(), h.ID,
                       isSet ? TVBAccess::Set : TVBAccess::Let, args, &value, *callee->Name);
            return;
          }
          if (h.Kind == TVBHostName::Item) {
            PutDefault(VBObjectValue(FItems[static_cast<size_t>(h.Index)].Disp.get()), args, value, isSet);
            return;
          }
        }
        VBRaiseNamed(501, *callee->Name);
      }
      // The callee is itself a computed value, as in f(1)(2) = v, so the object it yields takes
      // the value through its default member.
      PutDefault(Eval(callee, f), args, value, isSet);
      return;
    }
    case TVBExprKind::Me:
    default:
      VBRaise(501);
  }
}

void TVBScriptBackend::CallStatement(const TVBStmt* s, TVBFrame& f) {
  const TVBExpr* target = s->Target;
  std::vector<TVBArg> args = MakeArgs(s->Args, s->ArgCount, f);
  switch (target->Kind) {
    case TVBExprKind::Name:
      CallName(target, args, f, TVBAccess::Call);
      return;
    case TVBExprKind::Member:
    case TVBExprKind::WithMember:
      CallMember(ObjectOf(target, f), *target->Name, args, TVBAccess::Call, &f);
      return;
    case TVBExprKind::Me:
      if (!f.Me) VBRaise(424);
      // Member -1 asks InstanceCall for the default member.
      InstanceCall(*f.Me, -1, TVBAccess::Call, args, nullptr, true, u"Me");
      return;
    default: {
      const Variant v = Eval(target, f);
      // Without arguments, evaluating the target was the whole call; its value is dropped.
      if (!args.empty()) IndexOrDefault(v, args, TVBAccess::Call, String());
      return;
    }
  }
}

// The arguments of a call: a variable, or an element of an array variable, goes by reference; anything
// else (a value in parentheses included) by value.
std::vector<TVBArg> TVBScriptBackend::MakeArgs(TVBExpr* const* exprs, Integer count, TVBFrame& f) {
  std::vector<TVBArg> args(static_cast<size_t>(count));
  for (Integer i = 0; i < count; ++i) {
    const TVBExpr* e = exprs[i];
    TVBArg& a = args[static_cast<size_t>(i)];
    if (e->Kind == TVBExprKind::Name) {
      // A global entry that is not a variable has no storage to lend, so it is evaluated and
      // passed by value.
      const bool constant =
          e->Ref.Kind == TVBNameKind::Global && FGlobalTable.At(e->Ref.Index).Kind != TVBGlobalKind::Variable;
      // Creation is allowed here, unlike for the array lookup below, so that an undeclared name
      // can give a by-reference parameter a variable to write to.
      if (Variant* slot = constant ? nullptr : VariableOf(e, f, true)) {
        a.Ref = slot;
        continue;
      }
    } else if (e->Kind == TVBExprKind::Call && e->Object->Kind == TVBExprKind::Name) {
      // The same syntax calls a function; when the name is no array variable, the whole expression
      // is evaluated below.
      Variant* slot = VariableOf(e->Object, f, false);
      if (slot && slot->IsArray()) {
        std::vector<TVBArg> index = MakeArgs(e->Args, e->ArgCount, f);
        a.Ref = ElementOf(*slot, index);
        // Remembered so that CallProc can lock the array while a pointer to its element is in use.
        a.Array = slot;
        continue;
      }
    }
    a.Value = Eval(e, f);
  }
  return args;
}

Variant* TVBScriptBackend::ElementOf(Variant& array, std::span<const TVBArg> args) {
  const Integer dims = VarArrayDimCount(array);
  // The number of subscripts must match the dimensions exactly, so an empty list fails as well.
  if (static_cast<Integer>(args.size()) != dims) VBRaise(9);
  std::vector<Integer> at(args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    const Integer k = VBScriptLong(Value(args[i].Get()));
    // Both bounds are inclusive and dimensions count from 1, hence the + 1. With bounds 0 to 3,
    // subscript 3 is accepted and 4 raises error 9.
    if (k < VarArrayLowBound(array, static_cast<Integer>(i) + 1) ||
        k > VarArrayHighBound(array, static_cast<Integer>(i) + 1))
      VBRaise(9);
    at[i] = k;
  }
  // The pointer leads into the array's own storage, so it holds only while the array is neither
  // resized nor replaced.
  return &VarArrayItem(array, at);
}

// A value with arguments: an array's element, an object's default member, or the value itself.
Variant TVBScriptBackend::IndexOrDefault(const Variant& v, std::span<TVBArg> args, TVBAccess access,
                                         const String& name) {
  if (args.empty() && access != TVBAccess::Call) return v;
  if (v.IsArray()) {
    if (args.empty()) return v;
    // ElementOf needs an array it may change and v is const, hence the copy; the element is
    // returned by value before the copy goes.
    Variant copy = v;
    return *ElementOf(copy, args);
  }
  if (VBIsObject(v)) {
    // Naming an object without arguments gives the object itself; its default member runs only
    // when there are arguments.
    if (args.empty() && access == TVBAccess::Call) return v;
    return CallMember(v, String(), args, access == TVBAccess::Call ? TVBAccess::Call : TVBAccess::Read, nullptr);
  }
  if (args.empty()) return v;
  VBRaiseNamed(13, name);
}

// A member (empty name: the default) of any object: our instances directly, others late bound.
Variant TVBScriptBackend::CallMember(const Variant& object, const String& name, std::span<TVBArg> args,
                                     TVBAccess access, TVBFrame* f) {
  IInterface* intf = object.AsInterface().get();
  if (!intf) VBRaise(91);
  if (TVBInstance* inst = InstanceOf(object)) {
    Integer member = -1;
    if (!name.empty()) {
      member = inst->Class->FindMember(name);
      if (member < 0) VBRaiseNamed(438, name);
    }
    // Private members are open to code of the same class, even on another instance; without a
    // frame the caller counts as outside.
    return InstanceCall(*inst, member, access, args, nullptr, f && f->Me && f->Me->Class == inst->Class, name);
  }
  Ref<IDispatch> disp = Supports<IDispatch>(object.AsInterface());
  if (!disp) VBRaise(424);
  DISPID id = DISPID_VALUE;
  if (!name.empty()) {
    const HRESULT hr = DispatchGetIDOfName(disp.get(), name, id);
    // An id of -1 counts as unknown even when the call succeeded; it is also what a TVBInstance
    // answers for a missing or private name.
    if (hr != S_OK || id == -1) VBRaiseNamed(438, name);
  }
  return InvokeDisp(disp.get(), id, access, args, nullptr, name.empty() ? String(u"(default)") : name);
}

void TVBScriptBackend::PutMember(const Variant& object, const String& name, std::span<TVBArg> args,
                                 const Variant& value, bool isSet, TVBFrame& f) {
  if (!object.AsInterface()) VBRaise(91);
  const TVBAccess access = isSet ? TVBAccess::Set : TVBAccess::Let;
  if (TVBInstance* inst = InstanceOf(object)) {
    const Integer member = inst->Class->FindMember(name);
    if (member < 0) VBRaiseNamed(438, name);
    InstanceCall(*inst, member, access, args, &value, f.Me && f.Me->Class == inst->Class, name);
    return;
  }
  Ref<IDispatch> disp = Supports<IDispatch>(object.AsInterface());
  if (!disp) VBRaise(424);
  DISPID id = -1;
  if (DispatchGetIDOfName(disp.get(), name, id) != S_OK || id == -1) VBRaiseNamed(438, name);
  InvokeDisp(disp.get(), id, access, args, &value, name);
}

void TVBScriptBackend::PutDefault(const Variant& object, std::span<TVBArg> args, const Variant& value, bool isSet) {
  // A value that is no object raises 424, an object variable that refers to nothing 91.
  if (!VBIsObject(object)) VBRaise(424);
  if (!object.AsInterface()) VBRaise(91);
  const TVBAccess access = isSet ? TVBAccess::Set : TVBAccess::Let;
  if (TVBInstance* inst = InstanceOf(object)) {
    InstanceCall(*inst, -1, access, args, &value, false, String());
    return;
  }
  Ref<IDispatch> disp = Supports<IDispatch>(object.AsInterface());
  if (!disp) VBRaise(424);
  InvokeDisp(disp.get(), DISPID_VALUE, access, args, &value, u"(default)");
}

// A late-bound call. Variables go to the host by reference (rgpvarRef); a put passes its value named
// DISPID_PROPERTYPUT.
Variant TVBScriptBackend::InvokeDisp(IDispatch* disp, DISPID id, TVBAccess access, std::span<TVBArg> args,
                                     const Variant* value, const String& name) {
  if (!disp) VBRaise(91);
  const size_t n = args.size() + (value ? 1 : 0);
  std::vector<Variant> values(n);
  std::vector<Variant*> refs;
  for (size_t k = 0; k < args.size(); ++k) {
    // IDispatch takes arguments last to first, and a put's value goes in front. With two arguments
    // and a value n is 3: the first argument lands at 2, the second at 1 and the value at 0.
    const size_t i = n - 1 - k;
    values[i] = args[k].Get();
    if (args[k].Ref) {
      // The list is made at the first by-reference argument; entries of by-value ones stay null.
      if (refs.empty()) refs.assign(n, nullptr);
      refs[i] = args[k].Ref;
    }
  }
  if (value) values[0] = *value;
  TDispParams params;
  params.rgvarg = values.data();
  params.cArgs = static_cast<Cardinal>(n);
  params.rgpvarRef = refs.empty() ? nullptr : refs.data();
  DISPID putID = DISPID_PROPERTYPUT;
  // A read cannot tell a method from a property with arguments, so both flags go out; a call
  // statement asks for a method only.
  Word flags = DISPATCH_METHOD | DISPATCH_PROPERTYGET;
  if (access == TVBAccess::Call) flags = DISPATCH_METHOD;
  if (access == TVBAccess::Let || access == TVBAccess::Set) {
    flags = access == TVBAccess::Set ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT;
    params.rgdispidNamedArgs = &putID;
    params.cNamedArgs = 1;
  }
  Variant result;
  TExcepInfo ex;
  const HRESULT hr = disp->Invoke(id, TGUID{}, 0, flags, params, &result, &ex, nullptr);
  if (hr != S_OK) VBRaiseDispatch(hr, ex, name);
  return VBScriptFromHost(std::move(result));
}

TVBInstance* TVBScriptBackend::InstanceOf(const Variant& v) const {
  if (!VBIsObject(v)) return nullptr;
  Ref<IZCDispatchWrapper> wrapper = Supports<IZCDispatchWrapper>(v.AsInterface());
  if (!wrapper) return nullptr;
  auto* inst = dynamic_cast<TVBInstance*>(wrapper->GetImplementation());
  // An instance made by another engine has a different link and is therefore called late bound,
  // like any foreign object.
  return inst && inst->Link == FLink ? inst : nullptr;
}

// A member of an instance (-1: the default member).
Variant TVBScriptBackend::InstanceCall(TVBInstance& inst, Integer member, TVBAccess access, std::span<TVBArg> args,
                                       const Variant* value, bool insideClass, const String& name) {
  const TVBClass& cls = *inst.Class;
  if (member < 0) member = cls.DefaultMember;
  if (member < 0) VBRaiseNamed(438, name.empty() ? String(u"(default)") : name);
  const TVBMember& m = cls.Members[static_cast<size_t>(member)];
  if (!m.Public && !insideClass) VBRaiseNamed(438, m.Name);
  const bool put = access == TVBAccess::Let || access == TVBAccess::Set;
  switch (m.Kind) {
    case TVBMemberKind::Field: {
      Variant& field = inst.Fields[static_cast<size_t>(m.Field)];
      if (!put) return IndexOrDefault(field, args, access == TVBAccess::Call && args.empty() ? TVBAccess::Read : access, m.Name);
      if (args.empty()) {
        // Store refuses to replace an array while one of its elements is bound by reference.
        Store(field, *value);
      } else if (field.IsArray()) {
        *ElementOf(field, args) = *value;
      } else {
        PutDefault(field, args, *value, access == TVBAccess::Set);
      }
      return Variant();
    }
    case TVBMemberKind::Method:
      if (put) VBRaiseNamed(450, m.Name);
      return CallProc(m.Method, &inst, args, nullptr);
    case TVBMemberKind::Property: {
      if (!put) {
        if (!m.Get) VBRaiseNamed(438, m.Name);
        return CallProc(m.Get, &inst, args, nullptr);
      }
      // Set looks only for a Property Set and a plain assignment only for a Property Let; neither
      // stands in for the other.
      const TVBProcedure* setter = access == TVBAccess::Set ? m.Set : m.Let;
      if (!setter) VBRaiseNamed(438, m.Name);
      CallProc(setter, &inst, args, value);
      return Variant();
    }
  }
  return Variant();
}

Variant TVBScriptBackend::NewObject(const String& name) {
  // A class of the script is found before a built-in one of the same name.
  const Integer g = FGlobalTable.Find(name);
  if (g >= 0 && FGlobalTable.At(g).Kind == TVBGlobalKind::Class) {
    const TVBClass* cls = FGlobalTable.At(g).Class;
    Ref<TVBScriptUnit> unit;
    // The instance needs the unit that owns the class, as its reference keeps the class alive.
    for (const auto& u : FUnits)
      for (const auto& c : u->Classes)
        if (c.get() == cls) unit = u;
    Ref<TVBInstance> inst = Make<TVBInstance>(FLink, unit, cls);
    for (size_t i = 0; i < cls->Fields.size(); ++i) {
      const TVBVarDecl& d = cls->Fields[i];
      if (!d.IsArray) continue;
      TVBFrame none;
      inst->Fields[i] = NewArray(d, none);
      // The entry is the field's address, so the Fields vector must not be resized once this is
      // done.
      if (d.BoundCount > 0) FFixed.insert(&inst->Fields[i]);
    }
    Variant result = VBObjectValue(static_cast<IDispatch*>(inst.get()));
    if (cls->Initialize) CallProc(cls->Initialize, inst.get(), {}, nullptr);
    // Stays false when the class's Initialize raises an error.
    inst->Initialized = true;
    return result;
  }
  Variant builtin = NewVBScriptBuiltinObject(name);
  if (builtin.IsEmpty()) VBRaiseNamed(506, name);
  return builtin;
}

// Runs a procedure. By-reference parameters bind to the caller's variables; a Property Let or Set takes
// the assigned value as its last parameter.
Variant TVBScriptBackend::CallProc(const TVBProcedure* proc, TVBInstance* me, std::span<TVBArg> args,
                                   const Variant* value) {
  // Checked at each call, so a recursion without any loop can be interrupted too.
  CheckInterrupt();
  const size_t given = args.size() + (value ? 1 : 0);
  // The count must match exactly. A Property Let with the parameters (i, v) takes one argument and
  // the value: 1 + 1 = 2.
  if (given != proc->Params.size()) VBRaiseNamed(450, proc->Name);
  struct TDepth {
    TVBScriptBackend& Self;
    std::vector<Variant*> Locks;
    ~TDepth() {
      --Self.FDepth;
      for (Variant* lock : Locks) {
        auto found = Self.FLocked.find(lock);
        // Locks are counted, since f(a(0), a(1)) or nested calls can lock one array several times;
        // it is free again only at zero.
        if (found != Self.FLocked.end() && --found->second == 0) Self.FLocked.erase(found);
      }
    }
  } depth{*this, {}};
  ++FDepth;
  // Arrays whose elements this call holds by reference cannot be resized until it returns.
  for (size_t i = 0; i < args.size() && i < proc->Params.size(); ++i)
    if (args[i].Array && !proc->Params[i].ByVal) {
      depth.Locks.push_back(args[i].Array);
      ++FLocked[args[i].Array];
    }
  // Tested once the guard above exists, so the raise also takes back the depth and the locks. With
  // a MaxDepth of 100, the 101st nested call fails.
  if (FDepth > FLimits.MaxDepth || LumacronDukStackLow()) VBRaise(28);
  TVBFrame frame;
  frame.Proc = proc;
  frame.Me = me;
  frame.Own.resize(proc->SlotNames.size());
  frame.Slots.resize(frame.Own.size());
  // The slots point into Own, which must therefore keep its size from here on.
  for (size_t i = 0; i < frame.Own.size(); ++i) frame.Slots[i] = &frame.Own[i];
  for (size_t i = 0; i < args.size(); ++i) {
    // Parameters take the first slots. A by-reference one is redirected to the caller's variable;
    // an argument without a variable is copied, so writes to it are lost on return.
    if (!proc->Params[i].ByVal && args[i].Ref)
      frame.Slots[i] = args[i].Ref;
    else
      frame.Own[i] = args[i].Get();
  }
  if (value) frame.Own[args.size()] = *value;
  frame.With.resize(static_cast<size_t>(proc->WithDepth));
  struct TFixed {
    TVBScriptBackend& Self;
    TVBFrame& Frame;
    ~TFixed() {
      if (Self.FFixed.empty()) return;
      // FFixed is keyed by address, so an entry left behind could mark a later variable at the
      // same place as fixed. The guard is declared after the frame in order to run before Own is
      // destroyed.
      for (Variant& own : Frame.Own) Self.FFixed.erase(&own);
    }
  } fixed{*this, frame};
  ExecFrame(proc->Body, frame);
  return frame.Result;
}

}  // namespace VBScriptDetail

}  // namespace Kestrix
