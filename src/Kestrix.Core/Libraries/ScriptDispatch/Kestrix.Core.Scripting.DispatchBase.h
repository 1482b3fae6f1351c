// The automation contract that script engines call (IDispatch with COM's flags, result codes and exception
// record), and the base of hand-written script objects, which map their script names to fixed numbers and
// implement the calls behind those numbers.
#pragma once

#include <initializer_list>
#include <span>
#include <vector>

#include "RTL/WeakReference.h"
#include "RTL/Variants.h"

namespace Kestrix {

using DISPID = Integer;
using LCID = Cardinal;

// Invoke flags.
constexpr Word DISPATCH_METHOD = 1;
constexpr Word DISPATCH_PROPERTYGET = 2;
constexpr Word DISPATCH_PROPERTYPUT = 4;
constexpr Word DISPATCH_PROPERTYPUTREF = 8;

constexpr DISPID DISPID_UNKNOWN = -1;
constexpr DISPID DISPID_VALUE = 0;
constexpr DISPID DISPID_PROPERTYPUT = -3;
// The member a For Each asks a collection for: a method row named "_NewEnum" that returns an IEnumVARIANT.
constexpr DISPID DISPID_NEWENUM = -4;

// Automation result codes.
constexpr HRESULT DISP_E_UNKNOWNINTERFACE = static_cast<HRESULT>(0x80020001u);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003u);
constexpr HRESULT DISP_E_PARAMNOTFOUND = static_cast<HRESULT>(0x80020004u);
constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005u);
constexpr HRESULT DISP_E_UNKNOWNNAME = static_cast<HRESULT>(0x80020006u);
constexpr HRESULT DISP_E_NONAMEDARGS = static_cast<HRESULT>(0x80020007u);
constexpr HRESULT DISP_E_BADVARTYPE = static_cast<HRESULT>(0x80020008u);
constexpr HRESULT DISP_E_EXCEPTION = static_cast<HRESULT>(0x80020009u);
constexpr HRESULT DISP_E_OVERFLOW = static_cast<HRESULT>(0x8002000Au);
constexpr HRESULT DISP_E_BADINDEX = static_cast<HRESULT>(0x8002000Bu);
constexpr HRESULT DISP_E_BADPARAMCOUNT = static_cast<HRESULT>(0x8002000Eu);
constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = static_cast<HRESULT>(0x8002000Fu);

// The exception code our objects report for an error raised inside a call.
constexpr Word cDispatchExceptionCode = 9999;

// The arguments of one call, in COM's order: the last argument first. A put passes its value first, named
// DISPID_PROPERTYPUT. An argument passed by reference has its caller's variable in rgpvarRef (which is nil,
// or has cArgs entries); its value is read there and written back there.
struct TDispParams {
  Variant* rgvarg = nullptr;
  DISPID* rgdispidNamedArgs = nullptr;
  Cardinal cArgs = 0;
  Cardinal cNamedArgs = 0;
  Variant** rgpvarRef = nullptr;

  bool IsByRef(Cardinal index) const { return rgpvarRef && rgpvarRef[index]; }
  Variant& Arg(Cardinal index) const { return IsByRef(index) ? *rgpvarRef[index] : rgvarg[index]; }
};

// What a failed call tells its caller (COM's EXCEPINFO).
struct TExcepInfo {
  Word wCode = 0;
  String bstrSource;
  String bstrDescription;
  String bstrHelpFile;
  Cardinal dwHelpContext = 0;
  HRESULT scode = 0;
};

struct IDispatch : virtual IInterface {
  KX_INTERFACE(IDispatch, "{00020400-0000-0000-C000-000000000046}")
  virtual HRESULT GetTypeInfoCount(Integer& count) = 0;
  virtual HRESULT GetTypeInfo(Integer index, LCID localeID, Ref<IInterface>& typeInfo) = 0;
  // One number per name; a name the object does not know gives -1 and DISP_E_UNKNOWNNAME.
  virtual HRESULT GetIDsOfNames(const TGUID& iid, const String* names, Integer nameCount, LCID localeID,
                                DISPID* dispIDs) = 0;
  virtual HRESULT Invoke(DISPID dispID, const TGUID& iid, LCID localeID, Word flags, TDispParams& params,
                         Variant* varResult, TExcepInfo* excepInfo, Cardinal* argErr) = 0;
};

// The items of a collection, one after another (COM's IEnumVARIANT).
struct IEnumVARIANT : virtual IInterface {
  KX_INTERFACE(IEnumVARIANT, "{00020404-0000-0000-C000-000000000046}")
  // Copies up to count items; fetched (may be nil) says how many. S_FALSE when fewer than count were left.
  virtual HRESULT Next(Cardinal count, Variant* items, Cardinal* fetched) = 0;
  virtual HRESULT Skip(Cardinal count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(Ref<IEnumVARIANT>& result) = 0;
};

// An enumerator over a snapshot of items: what a collection's "_NewEnum" row hands out, so changing the
// collection while a loop runs cannot move the loop.
Ref<IEnumVARIANT> NewVariantEnumerator(std::vector<Variant> items);

// The object behind a hand-written script object.
struct IZCDispatchWrapper : virtual IInterface {
  KX_INTERFACE(IZCDispatchWrapper, "{41DA31F8-DE29-490D-9193-A9F6C7E57A78}")
  virtual TObject* GetImplementation() = 0;
};


// Whether a member number is a method (called) or a property (read): a name, a number and the argument
// count look the same for both, and a script engine must know before it calls.
struct IZCDispatchMemberKind : virtual IInterface {
  KX_INTERFACE(IZCDispatchMemberKind, "{6B1F3C52-9D47-4E0A-A8B3-2C7E51D904F6}")
  // False for a property and for a number the object does not know.
  virtual bool IsMethod(DISPID dispID) = 0;
  // The fewest arguments the member takes, -1 when the object cannot tell. A script engine reads a method
  // that takes none as its value, and calls a property that needs some.
  virtual int MinArgCount(DISPID) { return -1; }
};

// The base of hand-written script objects. It implements the automation plumbing once; subclasses give
// GetIDOfName, IsMethod and the member calls.
class KX_API TZCInterfacedDispatchWrapper : public TInterfacedErrorObject,
                                     public virtual IZCDispatchWrapper,
                                     public virtual IDispatch,
                                     public virtual IZCDispatchMemberKind {
 public:
  TObject* GetImplementation() override { return this; }

  // No type information: count 0, S_OK.
  HRESULT GetTypeInfoCount(Integer& count) override;
  HRESULT GetTypeInfo(Integer index, LCID localeID, Ref<IInterface>& typeInfo) override;
  // Asks GetIDOfName for each name in order; the first -1 is stored and ends the request with
  // DISP_E_UNKNOWNNAME, leaving later entries as they were. No names at all is DISP_E_UNKNOWNNAME.
  HRESULT GetIDsOfNames(const TGUID& iid, const String* names, Integer nameCount, LCID localeID,
                        DISPID* dispIDs) override;
  // Calls and reads go to InvokeMethodOrGet with the arguments in the script's order, puts to
  // InvokePropertyPut; false from either is E_FAIL. A property that takes no arguments (IsMethod false,
  // MinArgCount 0) given some is read, and the call goes on to its value (InvokeDefaultOfValue). An error
  // raised inside becomes DISP_E_EXCEPTION with code 9999, the error's class name as source and its message as
  // description.
  HRESULT Invoke(DISPID dispID, const TGUID& iid, LCID localeID, Word flags, TDispParams& params,
                 Variant* varResult, TExcepInfo* excepInfo, Cardinal* argErr) override;

 protected:
  // A property write; params holds the index arguments. False: not handled.
  virtual bool InvokePropertyPut(DISPID dispID, const Variant& value, std::span<const Variant> params);
  // A call or property read with the arguments in the script's order (the first at index 0); a subclass may
  // change an argument, which then reaches a by-reference variable of the caller. False: not handled.
  virtual bool InvokeMethodOrGet(DISPID dispID, Variant& result, std::span<Variant> params);
  // The member number of a script name; -1 for a name the object does not know.
  virtual DISPID GetIDOfName(const String& name) = 0;
};

// The base of automation objects that answer names and calls themselves: counted, no type information.
class TDispatchObject : public TInterfacedObject, public virtual IDispatch, public virtual IZCDispatchMemberKind {
 public:
  HRESULT GetTypeInfoCount(Integer& count) override {
    count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(Integer, LCID, Ref<IInterface>& typeInfo) override {
    typeInfo = nullptr;
    return E_NOTIMPL;
  }
};

// ---- Member tables -----------------------------------------------------------------------------------------
//
// A hand-written script object lists its members once, in a table of name, number and handlers:
//
//   const TDispatchTable<TZCFileSetListImpl>& TZCFileSetListImpl::DispatchMembers() {
//     using S = TZCFileSetListImpl;
//     using A = std::span<Variant>;
//     static const TDispatchTable<S> table{
//         {u"Count", 201, dkProperty, 0, [](S& s, A) { return Variant(s.Get_Count()); }},
//         {u"FindFileSetByName", 202, dkMethod, 1, [](S& s, A a) { ... }},
//     };
//     return table;
//   }
//
// and derives from TZCTableDispatchWrapper<itself>, which answers names, calls, reads and writes from it.

// A handler that finds it cannot take the call (an argument of the wrong kind) reports it as not handled,
// which the caller sees as E_FAIL.
struct TDispatchNotHandled {};
[[noreturn]] inline void DispatchNotHandled() { throw TDispatchNotHandled{}; }

// Every row states its kind: the type has no default, so a row without one does not compile.
class TDispatchKind {
 public:
  TDispatchKind() = delete;
  constexpr explicit TDispatchKind(bool method) : FMethod(method) {}
  constexpr bool IsMethod() const { return FMethod; }

 private:
  bool FMethod;
};
inline constexpr TDispatchKind dkMethod{true};
inline constexpr TDispatchKind dkProperty{false};

template <class T>
struct TDispatchMember {
  using TGet = Variant (*)(T& self, std::span<Variant> args);
  using TPut = void (*)(T& self, const Variant& value, std::span<const Variant> index);
  const char16_t* Name;
  DISPID ID;
  TDispatchKind Kind;
  // Fewer arguments than this: the call is not handled. A property of 0 takes none: when its value is an
  // object, the arguments of a call (and the index of a write) go to that object's default member, as
  // `Match.SubMatches(1)` reads item 1.
  Cardinal MinArgs = 0;
  TGet Get = nullptr;  // call or read; nil: none
  TPut Put = nullptr;  // write; nil: read-only
};

// The number of a name compared ignoring case; -1 for a name no entry has.
KX_API DISPID FindDispatchName(StringView name, const char16_t* const* names, const DISPID* ids, size_t count);

template <class T>
class TDispatchTable {
 public:
  TDispatchTable(std::initializer_list<TDispatchMember<T>> members) : FMembers(members) {
    for (const auto& m : FMembers) {
      FNames.push_back(m.Name);
      FIDs.push_back(m.ID);
    }
  }
  DISPID IDOfName(StringView name) const { return FindDispatchName(name, FNames.data(), FIDs.data(), FNames.size()); }
  // The name of the first entry of the number; nil for a number no entry has.
  const char16_t* NameOf(DISPID id) const {
    for (const auto& m : FMembers)
      if (m.ID == id) return m.Name;
    return nullptr;
  }
  // The kind of the first entry of the number; false for a number no entry has.
  bool IsMethod(DISPID id) const {
    for (const auto& m : FMembers)
      if (m.ID == id) return m.Kind.IsMethod();
    return false;
  }
  // The fewest arguments of the first entry of the number; -1 for a number no entry has.
  int MinArgCount(DISPID id) const {
    for (const auto& m : FMembers)
      if (m.ID == id) return static_cast<int>(m.MinArgs);
    return -1;
  }
  // The first entry of the number with a handler decides; false: not handled.
  bool Get(T& self, DISPID id, Variant& result, std::span<Variant> args) const {
    for (const auto& m : FMembers)
      if (m.ID == id && m.Get) {
        if (args.size() < m.MinArgs) return false;
        try {
          result = m.Get(self, args);
        } catch (const TDispatchNotHandled&) {
          return false;
        }
        return true;
      }
    return false;
  }
  bool Put(T& self, DISPID id, const Variant& value, std::span<const Variant> index) const {
    for (const auto& m : FMembers)
      if (m.ID == id && m.Put) {
        try {
          m.Put(self, value, index);
        } catch (const TDispatchNotHandled&) {
          return false;
        }
        return true;
      }
    return false;
  }

 private:
  std::vector<TDispatchMember<T>> FMembers;
  std::vector<const char16_t*> FNames;
  std::vector<DISPID> FIDs;
};

// The base of a script object whose members are in one table: T provides
// `static const TDispatchTable<T>& DispatchMembers()`.
template <class T>
class TZCTableDispatchWrapper : public TZCInterfacedDispatchWrapper {
 public:
  bool IsMethod(DISPID dispID) override { return T::DispatchMembers().IsMethod(dispID); }
  int MinArgCount(DISPID dispID) override { return T::DispatchMembers().MinArgCount(dispID); }

 protected:
  DISPID GetIDOfName(const String& name) override { return T::DispatchMembers().IDOfName(name); }
  bool InvokeMethodOrGet(DISPID dispID, Variant& result, std::span<Variant> params) override {
    return T::DispatchMembers().Get(static_cast<T&>(*this), dispID, result, params);
  }
  bool InvokePropertyPut(DISPID dispID, const Variant& value, std::span<const Variant> index) override {
    return T::DispatchMembers().Put(static_cast<T&>(*this), dispID, value, index);
  }
};

// What automation does with a property that takes no arguments when a call gives it some: the property's
// value, when it is an object other than self, takes the call at its default member (DISPID_VALUE) with the
// caller's flags and arguments, so a read reads that member and a write with an index writes it; true, with
// that call's answer. False for any other value: the call goes on as before (a read ignores the arguments, a
// write hands the index to the property).
bool InvokeDefaultOfValue(const Variant& value, IDispatch* self, Word flags, TDispParams& params, Variant* varResult,
                          TExcepInfo* excepInfo, HRESULT& answer);

// Calling an automation object from native code (script hosts and tests): a name's number, and a call with
// the arguments in natural order. flags DISPATCH_PROPERTYPUT passes the last argument as the value.
KX_API HRESULT DispatchGetIDOfName(IDispatch* object, StringView name, DISPID& dispID);
KX_API HRESULT DispatchInvoke(IDispatch* object, DISPID dispID, Word flags, std::vector<Variant> args, Variant* result,
                       TExcepInfo* excepInfo = nullptr);

// What the invoke flags of a variable-like member ask: a read (method, get or both), an assignment (put, put
// by reference or both, with or without method), or nothing known.
enum class TInvokeKind : Byte { ikRead, ikAssign, ikNone };
TInvokeKind InvokeKindOf(Word flags);

// Fills the exception record (when given) for an error raised inside a call: code 9999, the error's class
// name as source, its message as description; answers DISP_E_EXCEPTION.
HRESULT DispatchExceptionAnswer(const Exception& e, TExcepInfo* excepInfo);

// What every Invoke does around its member: no member (-1) and flags that ask nothing known answer
// DISP_E_MEMBERNOTFOUND, arguments without their array E_INVALIDARG; otherwise body(getOrCall) answers (true
// for a read or call, false for an assignment), an error raised inside it as DispatchExceptionAnswer says.
template <class TBody>
HRESULT GuardedInvoke(DISPID dispID, Word flags, const TDispParams& params, TExcepInfo* excepInfo, TBody&& body) {
  if (dispID == -1) return DISP_E_MEMBERNOTFOUND;
  if (params.cArgs > 0 && !params.rgvarg && !params.rgpvarRef) return E_INVALIDARG;
  const TInvokeKind kind = InvokeKindOf(flags);
  if (kind == TInvokeKind::ikNone) return DISP_E_MEMBERNOTFOUND;
  try {
    return body(kind == TInvokeKind::ikRead);
  } catch (const Exception& e) {
    return DispatchExceptionAnswer(e, excepInfo);
  }
}

// The interface a Variant holds (unknown or dispatch), nil for anything else.
KX_API Ref<IInterface> VariantInterface(const Variant& value);

}  // namespace Kestrix
