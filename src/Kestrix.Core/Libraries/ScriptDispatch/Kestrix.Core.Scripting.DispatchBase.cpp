/*
 * Implements the automation side of hand-written script objects: it turns a script's name lookups
 * and calls into the handlers a subclass supplies. A name first becomes a number, then Invoke uses
 * that number to choose between a read or call and an assignment. Arguments travel last-first in
 * TDispParams, so Invoke reverses them for handlers and DispatchInvoke reverses them for native
 * callers. Errors raised inside a call become result codes plus an exception record. The
 * enumerator at the end walks a fixed list of items.
 */
#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.DispatchBase.h"

#include <algorithm>
#include <memory>

namespace Kestrix {

// Scans the two parallel arrays in order, so the first of two names that differ only in case wins.
DISPID FindDispatchName(StringView name, const char16_t* const* names, const DISPID* ids, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (AnsiSameText(name, names[i])) return ids[i];
  return -1;
}

HRESULT TZCInterfacedDispatchWrapper::GetTypeInfoCount(Integer& count) {
  count = 0;
  return S_OK;
}

HRESULT TZCInterfacedDispatchWrapper::GetTypeInfo(Integer, LCID, Ref<IInterface>& typeInfo) {
  typeInfo = nullptr;
  return E_NOTIMPL;
}

HRESULT TZCInterfacedDispatchWrapper::GetIDsOfNames(const TGUID&, const String* names, Integer nameCount, LCID,
                                                    DISPID* dispIDs) {
  if (nameCount < 1 || !names || !dispIDs) return DISP_E_UNKNOWNNAME;
  for (Integer i = 0; i < nameCount; ++i) {
    dispIDs[i] = GetIDOfName(names[i]);
    if (dispIDs[i] == -1) return DISP_E_UNKNOWNNAME;
  }
  return S_OK;
}

HRESULT TZCInterfacedDispatchWrapper::Invoke(DISPID dispID, const TGUID&, LCID, Word flags, TDispParams& params,
                                             Variant* varResult, TExcepInfo* excepInfo, Cardinal*) {
  return GuardedInvoke(dispID, flags, params, excepInfo, [&](bool getOrCall) -> HRESULT {
    // A property that takes no arguments hands those of the call to its value's default member.
    if (params.cArgs > (getOrCall ? 0u : 1u) && !IsMethod(dispID) && MinArgCount(dispID) == 0) {
      // A put's value counts as one argument, hence the threshold of 1 for writes. When the value
      // turns out not to be such an object, control falls through and a read runs the getter a
      // second time.
      Variant value;
      HRESULT answer = S_OK;
      if (InvokeMethodOrGet(dispID, value, {}) &&
          InvokeDefaultOfValue(value, this, flags, params, varResult, excepInfo, answer))
        return answer;
    }
    if (getOrCall) {
      // Every argument, named ones too, in the script's order.
      const Cardinal n = params.cArgs;
      std::vector<Variant> args(n);
      for (Cardinal k = 0; k < n; ++k) args[k] = params.Arg(n - 1 - k);
      Variant result;
      // The handler starts from the caller's current result, so one that leaves it alone hands the
      // same value back.
      if (varResult) result = *varResult;
      if (!InvokeMethodOrGet(dispID, result, args)) return E_FAIL;
      if (varResult) *varResult = std::move(result);
      // Reached only after success, so a call that was not handled leaves by-reference variables
      // unchanged. With n = 3, entry 0 takes args[2].
      for (Cardinal i = 0; i < n; ++i)
        if (params.IsByRef(i)) *params.rgpvarRef[i] = args[n - 1 - i];
      return S_OK;
    }
    // A put without a value has nothing to assign.
    if (params.cArgs == 0) return DISP_E_BADPARAMCOUNT;
    // At least one argument exists from here on, so the unsigned cArgs - 1 below cannot wrap. With
    // cArgs 2 and one named argument, Arg(0) is the value and Arg(1) becomes index[0].
    const Variant value = params.Arg(0);
    // The index arguments follow the value, in natural order, at most as many as there are named arguments.
    const Cardinal indexCount = std::min(params.cArgs - 1, params.cNamedArgs);
    std::vector<Variant> index(indexCount);
    for (Cardinal k = 0; k < indexCount; ++k) index[k] = params.Arg(params.cArgs - 1 - k);
    return InvokePropertyPut(dispID, value, index) ? S_OK : E_FAIL;
  });
}

// Only the method bit is ignored for assignments: 5 (method and put) becomes 4 and assigns, while
// 6 (get and put) matches nothing and gives ikNone.
TInvokeKind InvokeKindOf(Word flags) {
  if (flags >= 1 && flags <= 3) return TInvokeKind::ikRead;
  const Word withoutMethod = flags & static_cast<Word>(~DISPATCH_METHOD);
  if (withoutMethod == DISPATCH_PROPERTYPUT || withoutMethod == DISPATCH_PROPERTYPUTREF ||
      withoutMethod == (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF))
    return TInvokeKind::ikAssign;
  return TInvokeKind::ikNone;
}

HRESULT DispatchExceptionAnswer(const Exception& e, TExcepInfo* excepInfo) {
  if (excepInfo) {
    *excepInfo = TExcepInfo{};
    excepInfo->wCode = cDispatchExceptionCode;
    excepInfo->bstrSource = e.ClassName();
    excepInfo->bstrDescription = e.Message();
    if (auto* ole = dynamic_cast<const EOleSysError*>(&e))
      excepInfo->dwHelpContext = static_cast<Cardinal>(ole->HelpContext);
  }
  return DISP_E_EXCEPTION;
}

bool TZCInterfacedDispatchWrapper::InvokePropertyPut(DISPID, const Variant&, std::span<const Variant>) {
  return false;
}

bool TZCInterfacedDispatchWrapper::InvokeMethodOrGet(DISPID, Variant&, std::span<Variant>) { return false; }

bool InvokeDefaultOfValue(const Variant& value, IDispatch* self, Word flags, TDispParams& params, Variant* varResult,
                          TExcepInfo* excepInfo, HRESULT& answer) {
  // Comparing with self keeps a property that returns its own object from sending the call back
  // into that object. On false, answer is left unset.
  Ref<IDispatch> object = Supports<IDispatch>(VariantInterface(value));
  if (!object || object.get() == self) return false;
  answer = object->Invoke(DISPID_VALUE, TGUID{}, 0, flags, params, varResult, excepInfo, nullptr);
  return true;
}

HRESULT DispatchGetIDOfName(IDispatch* object, StringView name, DISPID& dispID) {
  if (!object) return E_POINTER;
  const String n(name);
  return object->GetIDsOfNames(TGUID{}, &n, 1, 0, &dispID);
}

HRESULT DispatchInvoke(IDispatch* object, DISPID dispID, Word flags, std::vector<Variant> args, Variant* result,
                       TExcepInfo* excepInfo) {
  if (!object) return E_POINTER;
  // args is this function's own copy, so neither the reversal nor a change made by the callee
  // reaches the caller. An index and a value, in that order, become value first, as a put
  // requires.
  std::reverse(args.begin(), args.end());
  TDispParams params;
  params.rgvarg = args.data();
  params.cArgs = static_cast<Cardinal>(args.size());
  DISPID putID = DISPID_PROPERTYPUT;
  if ((flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) && !args.empty()) {
    params.rgdispidNamedArgs = &putID;
    params.cNamedArgs = 1;
  }
  return object->Invoke(dispID, TGUID{}, 0, flags, params, result, excepInfo, nullptr);
}

Ref<IInterface> VariantInterface(const Variant& value) {
  const TVarType t = VarType(value);
  if (t == varUnknown || t == varDispatch) return value.AsInterface();
  return nullptr;
}

namespace {

// Clones share the item list but each keeps its own position, which never exceeds the item count;
// Skip's subtraction relies on that.
class TVariantEnumerator final : public TInterfacedObject, public virtual IEnumVARIANT {
 public:
  TVariantEnumerator(std::shared_ptr<const std::vector<Variant>> items, size_t position)
      : FItems(std::move(items)), FPosition(position) {}

  HRESULT Next(Cardinal count, Variant* items, Cardinal* fetched) override {
    // With 5 items at position 3, asking for 4 copies 2 and answers S_FALSE. Asking for 0 succeeds
    // even without a buffer.
    if (count > 0 && !items) return E_POINTER;
    Cardinal n = 0;
    while (n < count && FPosition < FItems->size()) items[n++] = (*FItems)[FPosition++];
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(Cardinal count) override {
    const size_t left = FItems->size() - FPosition;
    FPosition += std::min<size_t>(left, count);
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    FPosition = 0;
    return S_OK;
  }
  HRESULT Clone(Ref<IEnumVARIANT>& result) override {
    result = Make<TVariantEnumerator>(FItems, FPosition);
    return S_OK;
  }

 private:
  std::shared_ptr<const std::vector<Variant>> FItems;  // shared by clones; never changed
  size_t FPosition;
};

}  // namespace

Ref<IEnumVARIANT> NewVariantEnumerator(std::vector<Variant> items) {
  return Make<TVariantEnumerator>(std::make_shared<const std::vector<Variant>>(std::move(items)), 0);
}

}  // namespace Kestrix
