/*
 * Lets scripts work on native objects through automation calls. GetIDsOfNames turns a folded name
 * into an id from the member list's numbering; Invoke turns the id back into a member record and
 * reads, writes or calls it through reflection or its accessor. Arguments are converted to native
 * types on the way in and results to script values on the way out, with native objects wrapped
 * again. An id is meaningful only with the numbering its wrapper was made with.
 */
#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.DispatchWrapper.h"

#include <algorithm>

#include "Libraries/ScriptDispatch/Kestrix.Core.Attributes.h"
#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.DispatchWrapper.Data.h"
#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.DispatchWrapper.Registry.h"
#include "RTL/Reflection.h"

namespace Kestrix {

// ---- Member records -----------------------------------------------------------------------------------------

std::unique_ptr<TMemberData> TMemberData::Clone() const {
  // Key is left out because TMemberList::Add sets it from the alias.
  auto c = std::make_unique<TMemberData>();
  c->Method = Method;
  c->Property = Property;
  c->Alias = Alias;
  c->MemberType = MemberType;
  c->ParamList = ParamList;
  c->ccParamList = ccParamList;
  c->AccessorClass = AccessorClass;
  // A fresh accessor is made, so the copy does not depend on the lifetime of the record it came
  // from.
  if (AccessorClass) c->Accessor = AccessorClass();
  return c;
}

TMemberData* TMemberList::Find(StringView name) const {
  auto it = FByName.find(AnsiFoldCase(name));
  return it == FByName.end() ? nullptr : it->second;
}

bool TMemberList::Add(TMemberData* member) {
  member->Key = AnsiFoldCase(member->Alias);
  // The first member with a folded name keeps it; a later one is refused before it reaches FItems.
  if (!FByName.emplace(member->Key, member).second) return false;
  FItems.push_back(member);
  // A new member makes both numberings out of date. Wrappers made earlier hold the old one by
  // shared pointer, so the ids their scripts have looked up stay valid.
  std::lock_guard<std::mutex> hold(FNumberingLock);
  FNumbering[0] = nullptr;
  FNumbering[1] = nullptr;
  return true;
}

// Takes a wrapper off its object, so that ConvertResult does not put a wrapper around a wrapper.
// An interface of another kind gives whatever object ObjectOf finds behind it.
TObject* ObjectBehindVariant(const Variant& value) {
  const TVarType t = VarType(value);
  if (t != varDispatch && t != varUnknown) return nullptr;
  TObject* object = ObjectOf(value.AsInterface().get());
  if (auto* wrapper = dynamic_cast<TDispatchWrapper*>(object)) return wrapper->WrappedObject();
  return object;
}

// varEmpty means a script cannot pass the type, and UsableParams leaves such a parameter out.
// Kinds not listed, such as tkSet and tkWChar, end there.
TVarType FindVarType(const TTypeInfo* type) {
  if (!type) return varEmpty;
  switch (type->Kind) {
    case TTypeKind::tkInteger:
    case TTypeKind::tkEnumeration:
    case TTypeKind::tkInt64:
      // Size decides, not the kind: a one-byte Boolean becomes varShortInt, and ArgumentFits lets
      // varBoolean through for it.
      switch (type->Size) {
        case 1:
          return varShortInt;
        case 2:
          return varSmallint;
        case 4:
          return varInteger;
        default:
          return varInt64;
      }
    case TTypeKind::tkFloat:
      return type->Size == 4 ? varSingle : varDouble;
    case TTypeKind::tkClass:
    case TTypeKind::tkRecord:
    case TTypeKind::tkInterface:
    case TTypeKind::tkDynArray:
    case TTypeKind::tkClassRef:
      return varDispatch;
    case TTypeKind::tkLString:
    case TTypeKind::tkWString:
    case TTypeKind::tkUString:
      return varOleStr;
    case TTypeKind::tkVariant:
      return varVariant;
    default:
      return varEmpty;
  }
}

// ---- Conversions --------------------------------------------------------------------------------------------

namespace {

bool IsTextKind(TTypeKind k) {
  return k == TTypeKind::tkString || k == TTypeKind::tkLString || k == TTypeKind::tkWString ||
         k == TTypeKind::tkUString;
}
bool IsIntegerKind(TTypeKind k) { return k == TTypeKind::tkInteger || k == TTypeKind::tkInt64; }
bool IsDateTime(const TTypeInfo* t) {
  // Climbs the base types, so a type derived from the date-time type counts too.
  for (; t; t = t->BaseType)
    if (t == TypeInfoDateTime()) return true;
  return false;
}

// The automation code of a Variant's type: our texts are VT_BSTR.
TVarType ScriptVarType(const Variant& v) {
  const TVarType t = v.VType();
  return t == varUString || t == varString ? varOleStr : t;
}

bool InGroup(TVarType t, std::initializer_list<TVarType> group) {
  return std::find(group.begin(), group.end(), t) != group.end();
}

// Types fit when they are equal, when the parameter is a Variant, or when both belong to one
// group. A varBoolean fits a varShortInt parameter and a varDate fits varDouble, but a varInteger
// is refused for varDouble.
bool ArgumentFits(TVarType arg, TVarType param) {
  if (arg == param || param == varVariant) return true;
  static constexpr std::initializer_list<TVarType> kInts = {varSmallint, varInteger, varBoolean, varShortInt, varInt64};
  static constexpr std::initializer_list<TVarType> kRefs = {varEmpty, varDispatch, varUnknown};
  static constexpr std::initializer_list<TVarType> kFloats = {varSingle, varDouble, varDate};
  return (InGroup(arg, kInts) && InGroup(param, kInts)) || (InGroup(arg, kRefs) && InGroup(param, kRefs)) ||
         (InGroup(arg, kFloats) && InGroup(param, kFloats));
}

// The small converter between a script value and the type it is bound for; pairs it does not know pass
// unchanged.
Variant ConvertValue(const Variant& v, const TTypeInfo* target) {
  const TTypeKind k = target->Kind;
  const TVarType t = VarType(v);
  if (VarIsStr(v)) {
    const String s = VarToStr(v);
    // A 64-bit target is parsed as 64 bits, so a text such as 5000000000 keeps its value.
    if (IsIntegerKind(k)) return k == TTypeKind::tkInt64 ? Variant(StrToInt64(s)) : Variant(StrToInt(s));
    if (k == TTypeKind::tkFloat)
      return IsDateTime(target) ? Variant::FromDateTime(VarToDateTime(v)) : Variant(StrToFloat(s, FormatSettings()));
    if (k == TTypeKind::tkEnumeration && IsBoolType(target)) return Variant(StrToBool(s));
    return v;
  }
  if (IsTextKind(k)) {
    if (t == varBoolean) return Variant(BoolToStr(v.AsBoolean(), true));
    if (t == varDate) return Variant(VarToStr(v));
    if (VarIsFloat(v)) return Variant(FloatToStr(v.AsDouble(), FormatSettings()));
    return v;
  }
  if (IsIntegerKind(k) && VarIsFloat(v)) {
    const double d = v.AsDouble();
    // Only whole numbers become integers: 3.0 gives 3, while 3.5 passes unchanged.
    if (d == static_cast<double>(static_cast<Int64>(d))) return Variant(static_cast<Int64>(d));
  }
  return v;
}

bool IsPlainIntegerVarType(TVarType t) {
  return t == varSmallint || t == varInteger || t == varShortInt || t == varByte || t == varWord ||
         t == varLongWord || t == varInt64 || t == varUInt64;
}

// The argument conversion: a value for a parameter or property of type target; false: no value.
bool ConvertArgument(const Variant& arg, const TTypeInfo* target, Variant& out) {
  const TVarType t = VarType(arg);
  const TTypeKind k = target ? target->Kind : TTypeKind::tkUnknown;
  // Handled here because ConvertValue passes integers bound for text on unchanged.
  if (IsTextKind(k) && InGroup(t, {varSmallint, varInteger, varShortInt, varByte, varWord, varInt64, varUInt64})) {
    out = Variant(VarToStr(arg));
    return true;
  }
  if (k == TTypeKind::tkWChar && InGroup(t, {varSmallint, varInteger, varByte, varWord})) {
    // Keeps the low 16 bits: 65 gives the letter A, and so does 65601, which is 65536 + 65.
    out = Variant(static_cast<Char>(static_cast<UInt64>(arg.AsInt64()) & 0xFFFF));
    return true;
  }
  if (t == varEmpty || t == varDispatch) {
    Ref<IInterface> intf = t == varDispatch ? arg.AsInterface() : nullptr;
    if (!intf) return false;
    // Native objects travel back unwrapped (the reflected call unwraps them through ObjectFromVar).
    out = arg;
    return true;
  }
  if (k == TTypeKind::tkVariant) {
    out = arg;
    return true;
  }
  if (t == varNull) return false;
  if (VarIsOrdinal(arg) && k == TTypeKind::tkEnumeration) {
    const Int64 n = arg.AsInt64();
    // For a Boolean, every value other than 0 is true. For other enumerations a value outside the
    // type's range goes on as it came: with a range of 0 to 4, 3 becomes an Integer and 7 stays
    // the original argument.
    if (IsBoolType(target))
      out = Variant(n != 0);
    else
      out = n >= target->MinValue && n <= target->MaxValue ? Variant(static_cast<Integer>(n)) : arg;
    return true;
  }
  if (VarIsOrdinal(arg) && k == TTypeKind::tkSet) {
    // The set is taken from the low 32 bits as an unsigned number, so -1 becomes 4294967295.
    out = Variant(static_cast<Int64>(static_cast<UInt64>(arg.AsInt64()) & 0xFFFFFFFFu));
    return true;
  }
  out = target ? ConvertValue(arg, target) : arg;
  return true;
}

// ConvertArgument in place, for a reflected call's own copy of its arguments. Integers bound for integers and
// texts bound for texts are what the full conversion would give unchanged, so they are left as they are
// without a copy.
void ConvertArgumentInPlace(Variant& arg, const TTypeInfo* target) {
  if (target) {
    const TVarType t = arg.VType();
    const TTypeKind k = target->Kind;
    if ((IsIntegerKind(k) && (IsPlainIntegerVarType(t) || t == varBoolean)) ||
        (IsTextKind(k) && (t == varUString || t == varOleStr || t == varString)))
      return;
  }
  Variant converted;
  // No value turns into Empty, so the argument keeps its place in the call.
  if (!ConvertArgument(arg, target, converted)) converted = Variant();
  arg = std::move(converted);
}

Variant WrapObject(TObject* object, bool owns) {
  return Variant::FromDispatch(Ref<IInterface>(TDispatchWrapperRegistry::GetDispatchWrapper(object, owns).get()));
}

// An interface that offers IDispatch is used directly. Otherwise the native object behind it gets
// a wrapper that does not own it, and with neither the script receives Null.
Variant InterfaceResult(const Ref<IInterface>& intf) {
  if (!intf) return Variant::Null();
  if (Ref<IDispatch> d = Supports<IDispatch>(intf)) return Variant::FromDispatch(Ref<IInterface>(d.get()));
  if (TObject* obj = ObjectOf(intf.get())) {
    Ref<IDispatch> w = TDispatchWrapperRegistry::GetDispatchWrapper(obj, false);
    if (w) return Variant::FromDispatch(Ref<IInterface>(w.get()));
  }
  return Variant::Null();
}

// The result conversion: a typed value of type t to what the script receives.
Variant ConvertResult(Variant&& value, const TTypeInfo* t, bool constructor) {
  // A procedure has no return type and answers Null, as does an empty result.
  if (!t || value.IsEmpty() || value.IsNull()) return Variant::Null();
  switch (t->Kind) {
    case TTypeKind::tkInteger:
      // A value that already has the right type is moved through, sparing a conversion and a copy.
      if (value.VType() == varInteger) return std::move(value);
      return Variant(value.AsInteger());
    case TTypeKind::tkInt64:
      if (value.VType() == varInt64) return std::move(value);
      return Variant(value.AsInt64());
    case TTypeKind::tkChar:
    case TTypeKind::tkWChar:
    case TTypeKind::tkString:
    case TTypeKind::tkLString:
    case TTypeKind::tkWString:
    case TTypeKind::tkUString:
      if (value.VType() == varUString) return std::move(value);
      return Variant(VarToStr(value));
    case TTypeKind::tkEnumeration:
      return IsBoolType(t) ? Variant(value.AsBoolean()) : Variant(value.AsInteger());
    case TTypeKind::tkFloat:
      return Variant(value.AsDouble());
    case TTypeKind::tkClass: {
      TObject* obj = ObjectBehindVariant(value);
      if (!obj) return Variant::Null();
      // Only an object fresh from a constructor is owned by its wrapper; others belong to native
      // code.
      return WrapObject(obj, constructor);
    }
    case TTypeKind::tkVariant:
      if (VarType(value) == varDispatch) return Variant::FromDispatch(value.AsInterface());
      return value;
    case TTypeKind::tkInterface:
      return InterfaceResult(value.AsInterface());
    default:
      // Kinds without a script form, such as sets and records, come back as Null.
      return Variant::Null();
  }
}

// These methods would end an object or interfere with its construction while native code still
// uses it, so Numbering gives them no id. The comparison is exact and uses the method's own name,
// so an alias does not bring one back.
bool IsStartupMethodName(const String& name) {
  static const char16_t* const kNames[] = {u"AfterConstruction", u"BeforeDestruction", u"CleanupInstance",
                                           u"FreeInstance", u"Free"};
  return std::any_of(std::begin(kNames), std::end(kNames), [&](const char16_t* n) { return name == n; });
}

}  // namespace

// ---- The wrapper ---------------------------------------------------------------------------------------------

TDispatchWrapper::TDispatchWrapper(TObject* source, const TMemberList* memberList, bool isClass) {
  Number(source, memberList, isClass);
}

// Separate from the constructor because WrapSelf numbers a wrapper after it exists, with the
// wrapper itself as source. Without a list the wrapper has no members and knows no name.
void TDispatchWrapper::Number(TObject* source, const TMemberList* memberList, bool isClass) {
  FSource = source;
  FNumbering = memberList ? memberList->Numbering(isClass) : nullptr;
}

std::shared_ptr<const TMemberList::TNumbering> TMemberList::Numbering(bool isClass) const {
  std::lock_guard<std::mutex> hold(FNumberingLock);
  // Each list keeps two numberings, one for instances and one for the class itself. Both are built
  // on demand and shared by the wrappers made until the next Add.
  std::shared_ptr<const TNumbering>& kept = FNumbering[isClass ? 1 : 0];
  if (kept) return kept;
  auto numbering = std::make_shared<TNumbering>();
  numbering->DispIDs.reserve(FItems.size());
  numbering->Members.reserve(FItems.size() + 1);
  // Ids start at 1 because automation reserves 0 for the default member.
  DISPID counter = 1;
  bool defaultTaken = false;
  for (const TMemberData* m : FItems) {
    if (m->Method) {
      const TMethodKind k = m->Method->Kind();
      const bool instanceMethod = k == TMethodKind::mkProcedure || k == TMethodKind::mkFunction;
      const bool classMethod = k == TMethodKind::mkConstructor || k == TMethodKind::mkClassProcedure ||
                               k == TMethodKind::mkClassFunction;
      if (instanceMethod && IsStartupMethodName(m->Method->Name())) continue;
      // Constructors and class methods get an id just in the class form; on an instance they are
      // passed over and use up no number.
      if (!instanceMethod && !(classMethod && isClass)) continue;
    }
    DISPID id;
    // The first default accessor takes id 0 and later ones are numbered normally. For the members
    // A, B and C with B the default accessor, A gets 1, B 0 and C 2.
    if (!defaultTaken && m->Accessor && m->Accessor->IsDefault()) {
      id = 0;
      defaultTaken = true;
    } else {
      id = counter++;
    }
    // Members is indexed by id, so it grows to reach the id. Slot 0 stays null when there is no
    // default accessor.
    if (numbering->Members.size() <= static_cast<size_t>(id))
      numbering->Members.resize(static_cast<size_t>(id) + 1, nullptr);
    numbering->Members[id] = m;
    numbering->DispIDs[m->Key] = id;
  }
  kept = std::move(numbering);
  return kept;
}

bool TDispatchWrapper::IsMethod(DISPID dispID) {
  const TMemberData* m = MemberOf(dispID);
  return m && m->IsCallable();
}

// The count is that of the usable parameters, the same list GetOrCall checks against. Properties,
// accessors, script procedures and functions, and unknown ids give -1, as their argument count is
// not compared with a parameter list.
int TDispatchWrapper::MinArgCount(DISPID dispID) {
  const TMemberData* m = MemberOf(dispID);
  if (!m || !m->Method || m->MemberType != TMemberType::mtRttiMember) return -1;
  return static_cast<int>(m->ParamList.size());
}

HRESULT TDispatchWrapper::GetTypeInfoCount(Integer& count) {
  // No type information is offered, so callers have to go by names.
  count = 0;
  return E_NOTIMPL;
}

HRESULT TDispatchWrapper::GetIDsOfNames(const TGUID&, const String* names, Integer nameCount, LCID, DISPID* dispIDs) {
  if (nameCount < 1 || !names || !dispIDs) return E_INVALIDARG;
  // Named arguments are not supported.
  for (Integer i = 1; i < nameCount; ++i) dispIDs[i] = -1;
  if (!FNumbering) {
    dispIDs[0] = -1;
    return DISP_E_UNKNOWNNAME;
  }
  auto it = FNumbering->DispIDs.find(AnsiFoldCase(names[0]));
  if (it == FNumbering->DispIDs.end()) {
    dispIDs[0] = -1;
    return DISP_E_UNKNOWNNAME;
  }
  dispIDs[0] = it->second;
  // With more than one name the call fails although the first id is filled in: for Save and path
  // the answer is the id of Save, then -1, with DISP_E_UNKNOWNNAME.
  return nameCount == 1 ? S_OK : DISP_E_UNKNOWNNAME;
}

HRESULT TDispatchWrapper::Invoke(DISPID dispID, const TGUID&, LCID, Word flags, TDispParams& params,
                                 Variant* varResult, TExcepInfo* excepInfo, Cardinal*) {
  return GuardedInvoke(dispID, flags, params, excepInfo, [&](bool getOrCall) -> HRESULT {
    // A property takes no arguments: those of a call, and the index of a write, go to its value.
    const TMemberData* member = MemberOf(dispID);
    // A write carries its value as one argument, hence the limit of 1. Reading Items(3) has one
    // argument and writing Items(3) has two; both first go to the default member of the object
    // Items returns. If that does not take the call, it continues as an ordinary access to the
    // property.
    if (member && member->Property && params.cArgs > (getOrCall ? 0u : 1u)) {
      HRESULT answer = S_OK;
      if (InvokeDefaultOfValue(PropertyValue(*member), this, flags, params, varResult, excepInfo, answer))
        return answer;
    }
    if (!getOrCall) return Put(dispID, params);
    // A write has left by now; its named argument is dealt with in Put.
    if (params.cNamedArgs > 0) return DISP_E_NONAMEDARGS;
    // The call's own copy of its arguments, in natural order; a few fit on the stack, made only as needed.
    const Cardinal n = params.cArgs;
    constexpr Cardinal cInlineArgs = 4;
    // Raw memory, so no Variant is constructed for a slot the call does not use.
    alignas(Variant) unsigned char inlineStore[cInlineArgs * sizeof(Variant)];
    std::vector<Variant> heapArgs;
    Variant* first = reinterpret_cast<Variant*>(inlineStore);
    Cardinal made = 0;
    // Destroys just the Variants constructed so far, also when copying one of them throws. With
    // heap arguments Made stays 0 and the vector cleans up.
    struct TInlineArgs {
      Variant* First;
      Cardinal& Made;
      ~TInlineArgs() {
        for (Cardinal k = 0; k < Made; ++k) First[k].~Variant();
      }
    } inlineArgs{first, made};
    if (n > cInlineArgs) {
      heapArgs.reserve(n);
      // Automation passes the last argument first, so the order is turned round: with three
      // arguments, position 0 takes Arg(2).
      for (Cardinal k = 0; k < n; ++k) heapArgs.push_back(params.Arg(n - 1 - k));
      first = heapArgs.data();
    } else {
      for (; made < n; ++made) new (first + made) Variant(params.Arg(n - 1 - made));
    }
    std::span<Variant> args(first, n);
    // Every answer S_OK sets the result, so the caller's value need not come in.
    Variant result;
    const HRESULT hr = GetOrCall(dispID, result, args, params);
    // The caller's variable is touched on success alone, and may be absent when the script ignores
    // the result.
    if (hr == S_OK && varResult) *varResult = std::move(result);
    return hr;
  });
}

HRESULT TDispatchWrapper::GetOrCall(DISPID dispID, Variant& result, std::span<Variant> args, TDispParams& params) {
  const TMemberData* member = MemberOf(dispID);
  if (!member) return DISP_E_MEMBERNOTFOUND;
  const TMemberData& m = *member;
  if (m.Property) {
    result = PropertyValue(m);
    return S_OK;
  }
  if (m.Method && m.MemberType == TMemberType::mtRttiMember) {
    // Count and types are checked when arguments were given; a call without arguments goes
    // straight to the method.
    if (!args.empty()) {
      if (m.ParamList.size() != args.size()) return DISP_E_BADPARAMCOUNT;
      for (size_t i = 0; i < args.size(); ++i)
        if (!ArgumentFits(ScriptVarType(args[i]), m.ParamList[i].VarType)) return DISP_E_TYPEMISMATCH;
    }
    result = ExecuteMethod(m, args);
    return S_OK;
  }
  if (m.Method) {
    result = ExecuteScriptMethod(m, args);
    // A script procedure works on the caller's variables: by-reference arguments keep what it wrote.
    const Cardinal n = params.cArgs;
    // The caller's arguments run backwards against args: with three of them, i = 0 writes back
    // args[2].
    for (Cardinal i = 0; i < n; ++i)
      if (params.IsByRef(i)) *params.rgpvarRef[i] = args[n - 1 - i];
    return S_OK;
  }
  if (!m.Accessor) return DISP_E_TYPEMISMATCH;
  // An accessor needs an index to read; just the first one is used.
  if (args.empty()) return DISP_E_MEMBERNOTFOUND;
  result = m.Accessor->GetValue(FSource, args[0]);
  return S_OK;
}

Variant TDispatchWrapper::PropertyValue(const TMemberData& m) {
  const TTypeInfo* t = m.Property->PropType();
  // Kinds that need more than the plain value come first: a Boolean must not arrive as a number,
  // and an object needs a wrapper, which does not own it. A nil object gives a nil object
  // reference, while an interface without IDispatch gives Null.
  switch (t->Kind) {
    case TTypeKind::tkEnumeration: {
      const Int64 v = GetOrdProp(FSource, m.Property);
      return IsBoolType(t) ? Variant(v != 0) : Variant(static_cast<Integer>(v));
    }
    case TTypeKind::tkClass: {
      TObject* obj = GetObjectProp(FSource, m.Property);
      return obj ? WrapObject(obj, false) : Variant::FromDispatch(nullptr);
    }
    case TTypeKind::tkInterface: {
      Ref<IDispatch> d = Supports<IDispatch>(GetInterfaceProp(FSource, m.Property));
      return d ? Variant::FromDispatch(Ref<IInterface>(d.get())) : Variant::Null();
    }
    default:
      return GetPropValue(FSource, m.Property, false);
  }
}

Variant TDispatchWrapper::ExecuteMethod(const TMemberData& member, std::span<Variant> args) {
  const TMethodInfo& method = *member.Method;
  // Each argument converted to its parameter's type, in the call's own copy: var and out values are not
  // copied back.
  for (size_t i = 0; i < args.size(); ++i)
    ConvertArgumentInPlace(args[i], i < member.ParamList.size() ? member.ParamList[i].RttiType : nullptr);
  Variant raw;
  method.Invoke(FSource, args, raw);
  // The constructor flag makes the wrapper of a newly created object its owner.
  return ConvertResult(std::move(raw), method.ReturnType(), method.IsConstructor());
}

Variant TDispatchWrapper::ExecuteScriptMethod(const TMemberData& member, std::span<Variant> args) {
  Variant raw;
  // The arguments go in unconverted and are changed in place; GetOrCall copies them back to the
  // by-reference variables afterwards.
  member.Method->Invoke(FSource, args, raw);
  if (member.MemberType == TMemberType::mtScriptProc) return Variant::Null();
  // A function's variant result comes back as the value its variant type holds.
  if (VarIsEmpty(raw) || VarIsNull(raw)) return Variant::Null();
  switch (ScriptVarType(raw)) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
      return Variant(raw.AsInteger());
    // An unsigned 32-bit value such as 4294967295 does not fit an Integer, so it is widened to 64
    // bits.
    case varLongWord:
    case varInt64:
    case varUInt64:
      return Variant(raw.AsInt64());
    case varSingle:
    case varDouble:
    case varCurrency:
    case varDate:
      // Dates and currency amounts reach the script as plain floating-point numbers.
      return Variant(raw.AsDouble());
    case varDispatch:
      return Variant::FromDispatch(raw.AsInterface());
    case varUnknown:
      return InterfaceResult(raw.AsInterface());
    default:
      return raw;
  }
}

HRESULT TDispatchWrapper::Put(DISPID dispID, TDispParams& params) {
  // A put without a value has nothing to assign.
  if (params.cArgs == 0) return DISP_E_BADPARAMCOUNT;
  const Variant value = params.Arg(0);
  // Arguments are last first, so Arg(0) is the value and indexes follow. An ordinary property put
  // names its value, making cNamedArgs 1. With two arguments that gives one index, Arg(1); with
  // three it still gives one, Arg(2), the first index written.
  const Cardinal indexCount = std::min(params.cArgs - 1, params.cNamedArgs);
  std::vector<Variant> index(indexCount);
  for (Cardinal k = 0; k < indexCount; ++k) index[k] = params.Arg(params.cArgs - 1 - k);
  const TMemberData* member = MemberOf(dispID);
  if (!member) return E_FAIL;
  const TMemberData& m = *member;
  if (m.Property) {
    if (!m.Property->IsWritable()) return DISP_E_TYPEMISMATCH;
    const TTypeInfo* t = m.Property->PropType();
    Variant converted;
    if (!ConvertArgument(value, t, converted)) {
      // Only a Variant or interface property can be cleared, and receives Empty. Assigning nothing
      // to a property of another type, an object property included, is a type mismatch.
      if (t->Kind != TTypeKind::tkVariant && t->Kind != TTypeKind::tkInterface) return DISP_E_TYPEMISMATCH;
      converted = Variant();
    }
    // A character property takes the first character of a text: "AB" stores A and an empty text
    // stores 0.
    if ((t->Kind == TTypeKind::tkChar || t->Kind == TTypeKind::tkWChar) && VarIsStr(converted)) {
      const String s = VarToStr(converted);
      SetOrdProp(FSource, m.Property, s.empty() ? 0 : s[0]);
    } else {
      SetPropValue(FSource, m.Property, converted);
    }
    return S_OK;
  }
  // A method cannot be assigned to, and an accessor cannot be written without an index.
  if (!m.Accessor || index.empty()) return E_FAIL;
  // The value goes to the accessor as the script gave it, without conversion.
  m.Accessor->SetValue(FSource, index[0], value);
  return S_OK;
}

// ---- Hand-written and global wrappers ------------------------------------------------------------------------

void TBaseWrapper::WrapSelf(const TMemberListFilter& filter) {
  TClass cls = ClassOf(static_cast<TObject*>(this));
  if (!cls) return;
  TDispatchWrapperData::UseMemberListForClass(cls, filter, [&](const TMemberList& list) { Number(this, &list, false); });
}

// Asks for public methods and no properties. If RegisterGlobalWrapper has already built the list,
// with published methods as well, that list is used instead.
void TGlobalWrapper::CreateGlobalWrapper() { WrapSelf(TMemberListFilter::Of(cVisPublic, 0)); }

KX_REGISTER_CLASS(TDispatchWrapper, TObject) {}
KX_REGISTER_CLASS(TBaseWrapper, TDispatchWrapper) {}
KX_REGISTER_CLASS(TGlobalWrapper, TBaseWrapper) {
  // With every flag off, the walk takes nothing from this class and goes no further up, so a
  // derived global wrapper does not show the wrapper machinery to scripts.
  c.Attribute<ExposeMethodsAttribute>(false, false, false);
  c.Attribute<ExposePropertiesAttribute>(false, false, false);
}

}  // namespace Kestrix
