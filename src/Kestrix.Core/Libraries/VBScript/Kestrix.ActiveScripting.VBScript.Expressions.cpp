/*
 * Evaluates expression trees: EvalCore switches on the kind of a node and goes back through Eval
 * for its parts. Calls and member reads use the same helpers as call statements, but with Read
 * access. Binary first tries the quick rules on operands it can read in place, then evaluates left
 * before right and picks the operation. ObjectOf supplies the object in front of a member name,
 * for assignments and call statements as well.
 */
#include "Libraries/VBScript/Kestrix.ActiveScripting.VBScript.Internal.h"

// The back end: expressions.

namespace Kestrix {

namespace VBScriptDetail {

Variant TVBScriptBackend::EvalCore(const TVBExpr* e, TVBFrame& f) {
  switch (e->Kind) {
    case TVBExprKind::Literal:
      return *e->Value;
    case TVBExprKind::Nothing:
      return Variant::FromDispatch(nullptr);
    case TVBExprKind::Name:
      return ReadName(e, f);
    case TVBExprKind::Me:
      if (!f.Me) VBRaise(424);
      return VBObjectValue(static_cast<IDispatch*>(f.Me));
    case TVBExprKind::Member:
    case TVBExprKind::WithMember:
      return CallMember(ObjectOf(e, f), *e->Name, {}, TVBAccess::Read, &f);
    case TVBExprKind::Call: {
      // The arguments are evaluated before the object the member is taken from.
      std::vector<TVBArg> args = MakeArgs(e->Args, e->ArgCount, f);
      const TVBExpr* callee = e->Object;
      switch (callee->Kind) {
        case TVBExprKind::Name:
          return CallName(callee, args, f, TVBAccess::Read);
        case TVBExprKind::Member:
        case TVBExprKind::WithMember:
          return CallMember(ObjectOf(callee, f), *callee->Name, args, TVBAccess::Read, &f);
        case TVBExprKind::Me:
          if (!f.Me) VBRaise(424);
          return InstanceCall(*f.Me, -1, TVBAccess::Read, args, nullptr, true, u"Me");
        default:
          return IndexOrDefault(Eval(callee, f), args, TVBAccess::Read, String());
      }
    }
    case TVBExprKind::Paren:
      return Eval(e->Object, f);
    case TVBExprKind::New:
      return NewObject(*e->Name);
    case TVBExprKind::Unary: {
      const Variant v = Value(Eval(e->Object, f));
      switch (e->Op) {
        case TVBOp::Not: return VBScriptNot(v);
        case TVBOp::Neg: return VBScriptNegate(v);
        default:
          // For a unary plus the number is dropped: the operand comes back with its type
          // unchanged, and Null skips the conversion.
          if (!v.IsNull()) VBScriptNumber(v);
          return v;
      }
    }
    case TVBExprKind::Binary:
      return Binary(e, f);
    case TVBExprKind::Missing:
      // An argument left out, as in f(1, , 2), travels as COM's mark for a missing parameter.
      return VarAsError(DISP_E_PARAMNOTFOUND);
  }
  return Variant();
}

Variant TVBScriptBackend::Binary(const TVBExpr* e, TVBFrame& f) {
  // Handled before the operands are fetched, because Operand would replace the objects by their
  // default values.
  if (e->Op == TVBOp::Is) {
    const Variant l = Eval(e->Object, f), r = Eval(e->Right, f);
    if (!VBIsObject(l) || !VBIsObject(r)) VBRaise(424);
    return Variant(Identity(l) == Identity(r));
  }
  Variant quick;
  // This only reads literals and variables, so falling through to the general path evaluates
  // nothing twice.
  if (QuickBinary(e, f, quick)) return quick;
  const Variant l = Operand(e->Object, f);
  const Variant r = Operand(e->Right, f);
  // A second chance for operands that had to be evaluated first, such as f(1) + 2.
  if (VBScriptTryQuick(e->Op, l, r, quick)) return quick;
  switch (e->Op) {
    case TVBOp::Add:
      return VBScriptAdd(l, r, FLimits.MaxLength);
    case TVBOp::Concat:
      return VBScriptConcat(l, r, FLimits.MaxLength);
    case TVBOp::Eq:
    case TVBOp::Ne:
    case TVBOp::Lt:
    case TVBOp::Gt:
    case TVBOp::Le:
    case TVBOp::Ge: {
      // Whether a side is a literal is passed on only when exactly one of the two is a string.
      const bool mixed = VarIsStr(l) != VarIsStr(r);
      return VBScriptCompare(e->Op, l, r, mixed && IsLiteral(e->Object), mixed && IsLiteral(e->Right));
    }
    case TVBOp::And:
    case TVBOp::Or:
    case TVBOp::Xor:
    case TVBOp::Eqv:
    case TVBOp::Imp:
      return VBScriptLogic(e->Op, l, r);
    default:
      return VBScriptArith(e->Op, l, r);
  }
}

const void* TVBScriptBackend::Identity(const Variant& v) {
  IInterface* intf = v.AsInterface().get();
  // The cast to void gives the address of the complete object, so two interfaces of one object
  // compare equal. Two references to nothing are equal too, both being null.
  return intf ? dynamic_cast<const void*>(intf) : nullptr;
}

// A number written in the text, or a constant.
bool TVBScriptBackend::IsLiteral(const TVBExpr* e) {
  while (e->Kind == TVBExprKind::Unary && (e->Op == TVBOp::Neg || e->Op == TVBOp::Plus)) e = e->Object;
  // Signs and parentheses are looked through, so -(5) counts as a literal.
  if (e->Kind == TVBExprKind::Paren) return IsLiteral(e->Object);
  if (e->Kind == TVBExprKind::Literal) return true;
  if (e->Kind != TVBExprKind::Name) return false;
  if (e->Ref.Kind == TVBNameKind::Global) return FGlobalTable.At(e->Ref.Index).Kind == TVBGlobalKind::Constant;
  if (e->Ref.Kind == TVBNameKind::Unresolved) return Resolve(e->Name).Kind == TVBHostName::Constant;
  return false;
}

// The object a member expression is taken from.
Variant TVBScriptBackend::ObjectOf(const TVBExpr* memberExpr, TVBFrame& f) {
  // Inside With the object comes from the frame, so the With expression is not evaluated again for
  // each member.
  Variant object = memberExpr->Kind == TVBExprKind::WithMember ? f.With[static_cast<size_t>(memberExpr->WithDepth)]
                                                                                 : Eval(memberExpr->Object, f);
  if (!VBIsObject(object)) VBRaiseNamed(424, *memberExpr->Name);
  // Past this point callers can count on an object with a non-null interface.
  if (!object.AsInterface()) VBRaise(91);
  return object;
}

}  // namespace VBScriptDetail

}  // namespace Kestrix
