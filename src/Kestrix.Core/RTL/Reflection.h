// How a class declares itself to the registry of class information (RTL/TypInfo.h).
//
// A reflected class registers, in its own source file and inside its namespace, its class name, its parent,
// its class attributes, its published properties in declaration order and its script-visible methods:
//
//   // Header. KX_REFLECT is only needed when the registration reaches private members.
//   class TZCCopyFilesAction : public TZCAction {
//     KX_REFLECT(TZCCopyFilesAction)
//    public:
//     ...
//   };
//
//   // Source file.
//   KX_REGISTER_CLASS(TZCCopyFilesAction, TZCAction) {
//     c.Attribute<SerializeAsAttribute>(u"action.copyfiles");          // class attributes, in order
//     c.Property(u"Source", &T::FSource);                              // a field, read and written directly
//     c.Property(u"Recursive", &T::GetRecursive, &T::SetRecursive)     // getter and setter
//         .Default(true);                                              // ordinal default: equal values not stored
//     c.Property(u"Description", &T::GetDescription, &T::SetDescription)
//         .Stored(&T::IsDescriptionStored);                            // stored rule: a method, or true/false
//     c.Property(u"Password", &T::FPassword).Attribute<SerializeEncryptedAttribute>(u"");
//     c.Property(u"Started", &T::FStarted).Type(TypeInfoDateTime());  // a Delphi type the C++ type cannot tell
//     c.Property(u"Files", &T::GetFiles, &T::SetFiles);                // TStrings*: an object property
//     c.ReadOnly(u"FileCount", &T::GetFileCount);                      // no setter
//     c.Property(u"Internal", &T::FInternal).Public();                 // public, not published
//     c.Method(u"AddFile", &T::AddFile, {u"FileName"});                // script-visible method, parameter names
//     c.ClassMethod(u"Describe", &T::Describe, {u"Verbose"});          // a static member function
//     c.Constructor<String>(u"CreateNamed", {u"Name"});                // a constructor taking these arguments
//   }
//
// Inside the block T names the class and c is its builder (TClassBuilder<T>). The class name is the C++ name
// as written, which is the name the system gives the class; the parent must be registered too (TObject,
// TInterfacedObject and TWeakReferencedObject are). Getters and setters are member pointers, fields or
// callables taking T& (and the value); a property's Delphi type follows from its C++ value type (see
// TypInfo.h) unless Type() names another of the same kind. The virtual constructor Create is the class's
// public default constructor, when it has one and is not abstract.
//
// Registration runs while the library or plug-in is loaded (a static object per class); afterwards the
// registry is only read. A class registered twice keeps its first registration.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>
#include <algorithm>

#include "RTL/KnownCast.h"
#include "RTL/TypInfo.h"
#include "RTL/Variants.h"

namespace Kestrix {

template <class T>
class TClassBuilder;

// The arguments of a script procedure or function, in the script's order.
using TScriptMethodArgs = std::vector<Variant>;

namespace Reflection {

enum class TStorage { None, Ord, Float, Str, Obj, Intf, Var };

template <class V>
constexpr TStorage StorageOf() {
  if constexpr (std::is_same_v<V, bool> || std::is_integral_v<V> || std::is_enum_v<V> || IsTSet<V>::value)
    return TStorage::Ord;
  else if constexpr (std::is_floating_point_v<V>)
    return TStorage::Float;
  else if constexpr (std::is_base_of_v<String, V>)
    return TStorage::Str;
  else if constexpr (std::is_pointer_v<V> && std::is_base_of_v<TObject, std::remove_pointer_t<V>>)
    return TStorage::Obj;
  else if constexpr (IsRef<V>::value)
    return TStorage::Intf;
  else if constexpr (std::is_same_v<V, Variant>)
    return TStorage::Var;
  else
    return TStorage::None;
}

KX_API TStorage StorageOfType(const TTypeInfo* t);

template <class V>
Int64 ToOrd(const V& v) {
  if constexpr (std::is_same_v<V, bool>)
    return v ? 1 : 0;
  else if constexpr (std::is_enum_v<V>)
    return static_cast<Int64>(static_cast<std::underlying_type_t<V>>(v));
  else if constexpr (IsTSet<V>::value)
    return static_cast<Int64>(v.Bits());
  else
    return static_cast<Int64>(v);
}

template <class V>
V FromOrd(Int64 n) {
  if constexpr (std::is_same_v<V, bool>)
    return n != 0;
  else if constexpr (std::is_enum_v<V>)
    return static_cast<V>(static_cast<std::underlying_type_t<V>>(n));
  else if constexpr (IsTSet<V>::value)
    return V::FromBits(static_cast<UInt64>(n));
  else
    return static_cast<V>(n);
}

[[noreturn]] KX_API void RaiseWrongInstance(const TTypeInfo* expected);

template <class T>
T& Self(TObject* instance) {
  T* p = KnownCast<T>(instance);
  if (!p) RaiseWrongInstance(ClassTypeInfo(typeid(T)));
  return *p;
}

// The value type a getter yields: a field's type or the decayed result of the member function or callable.
template <class T, class G>
using GetterValue = std::decay_t<std::invoke_result_t<const G&, T&>>;

template <class T, class V, class G, class S>
class TPropAccessorImpl final : public TPropAccessor {
  static constexpr TStorage kStorage = StorageOf<V>();
  static constexpr bool kCanRead = !std::is_null_pointer_v<G>;
  static constexpr bool kCanWrite = !std::is_null_pointer_v<S>;

 public:
  TPropAccessorImpl(G g, S s) : FGet(std::move(g)), FSet(std::move(s)) {}
  bool CanRead() const override { return kCanRead; }
  bool CanWrite() const override { return kCanWrite; }

  Int64 GetOrd(TObject* i) const override {
    if constexpr (kStorage == TStorage::Ord) return ToOrd(Read(i));
    return TPropAccessor::GetOrd(i);
  }
  void SetOrd(TObject* i, Int64 v) const override {
    if constexpr (kStorage == TStorage::Ord)
      Write(i, FromOrd<V>(v));
    else
      TPropAccessor::SetOrd(i, v);
  }
  double GetFloat(TObject* i) const override {
    if constexpr (kStorage == TStorage::Float) return static_cast<double>(Read(i));
    return TPropAccessor::GetFloat(i);
  }
  void SetFloat(TObject* i, double v) const override {
    if constexpr (kStorage == TStorage::Float)
      Write(i, static_cast<V>(v));
    else
      TPropAccessor::SetFloat(i, v);
  }
  String GetStr(TObject* i) const override {
    if constexpr (kStorage == TStorage::Str) return static_cast<const String&>(Read(i));
    return TPropAccessor::GetStr(i);
  }
  void SetStr(TObject* i, const String& v) const override {
    if constexpr (kStorage == TStorage::Str)
      Write(i, V(v));
    else
      TPropAccessor::SetStr(i, v);
  }
  TObject* GetObj(TObject* i) const override {
    if constexpr (kStorage == TStorage::Obj) return static_cast<TObject*>(Read(i));
    return TPropAccessor::GetObj(i);
  }
  void SetObj(TObject* i, TObject* v) const override {
    if constexpr (kStorage == TStorage::Obj) {
      // Like Delphi's SetObjectProp: an object of another class is ignored.
      auto* p = dynamic_cast<V>(v);
      if (p || !v) Write(i, p);
    } else {
      TPropAccessor::SetObj(i, v);
    }
  }
  Ref<IInterface> GetIntf(TObject* i) const override {
    if constexpr (kStorage == TStorage::Intf) return Ref<IInterface>(Read(i).get());
    return TPropAccessor::GetIntf(i);
  }
  void SetIntf(TObject* i, const Ref<IInterface>& v) const override {
    if constexpr (kStorage == TStorage::Intf) {
      auto p = Supports<typename IsRef<V>::Interface>(v);
      if (p || !v) Write(i, p);
    } else {
      TPropAccessor::SetIntf(i, v);
    }
  }
  void GetVar(TObject* i, Variant& out) const override {
    if constexpr (kStorage == TStorage::Var)
      out = Read(i);
    else
      TPropAccessor::GetVar(i, out);
  }
  void SetVar(TObject* i, const Variant& v) const override {
    if constexpr (kStorage == TStorage::Var)
      Write(i, v);
    else
      TPropAccessor::SetVar(i, v);
  }

 private:
  V Read(TObject* i) const {
    if constexpr (kCanRead)
      return static_cast<V>(std::invoke(FGet, Self<T>(i)));
    else
      return V{};
  }
  void Write(TObject* i, V v) const {
    if constexpr (!kCanWrite)
      RaiseReadOnly();
    else if constexpr (std::is_member_object_pointer_v<S>)
      std::invoke(FSet, Self<T>(i)) = std::move(v);
    else
      std::invoke(FSet, Self<T>(i), std::move(v));
  }
  [[noreturn]] static void RaiseReadOnly() { throw EPropertyError(u"Property is read-only"); }
  G FGet;
  S FSet;
};

}  // namespace Reflection

// Refines the property just declared; returned by TClassBuilder::Property.
template <class T>
class TPropertyBuilder {
 public:
  explicit TPropertyBuilder(TPropInfo& prop) : FProp(prop) {}

  // The declared default of an ordinal property (integer, character, enumeration, Boolean).
  template <class D>
  TPropertyBuilder& Default(const D& value) {
    const TTypeKind k = FProp.FPropType->Kind;
    if (!FProp.FPropType->IsOrdinal() || k == TTypeKind::tkSet)
      Reflection::RaiseBadRegistration(FProp.FParent->ClassName(), FProp.FName, u"a default needs an ordinal type");
    FProp.FHasDefault = true;
    FProp.FDefault = Reflection::ToOrd(value);
    return *this;
  }
  TPropertyBuilder& Stored(bool stored) {
    FProp.FStoredConst = stored;
    FProp.FStoredFunc = nullptr;
    return *this;
  }
  template <class F>
  TPropertyBuilder& Stored(F isStored) {
    FProp.FStoredFunc = [isStored](TObject* instance) {
      return static_cast<bool>(std::invoke(isStored, Reflection::Self<T>(instance)));
    };
    return *this;
  }
  // Another Delphi type of the same kind: TDateTime for a double, ByteBool for a bool, an alias type.
  TPropertyBuilder& Type(const TTypeInfo* type) {
    if (!type || Reflection::StorageOfType(type) != Reflection::StorageOfType(FProp.FPropType))
      Reflection::RaiseBadRegistration(FProp.FParent->ClassName(), FProp.FName, u"type of another kind");
    FProp.FPropType = type;
    return *this;
  }
  TPropertyBuilder& Visibility(TMemberVisibility v) {
    FProp.FVisibility = v;
    return *this;
  }
  TPropertyBuilder& Public() { return Visibility(TMemberVisibility::mvPublic); }
  template <class A, class... Args>
  TPropertyBuilder& Attribute(Args&&... args) {
    FProp.AddAttribute(std::unique_ptr<TCustomAttribute>(New<A>(std::forward<Args>(args)...)));
    return *this;
  }

 private:
  TPropInfo& FProp;
};

// Refines the method just declared; returned by TClassBuilder::Method and its relatives.
template <class T>
class TMethodBuilder {
 public:
  explicit TMethodBuilder(TMethodInfo& method) : FMethod(method) {}
  TMethodBuilder& Visibility(TMemberVisibility v) {
    FMethod.FVisibility = v;
    return *this;
  }
  TMethodBuilder& Published() { return Visibility(TMemberVisibility::mvPublished); }
  template <class A, class... Args>
  TMethodBuilder& Attribute(Args&&... args) {
    FMethod.AddAttribute(std::unique_ptr<TCustomAttribute>(New<A>(std::forward<Args>(args)...)));
    return *this;
  }

 private:
  TMethodInfo& FMethod;
};

namespace Reflection {
// Parameter lists of member functions, static functions and constructors.
template <class... P>
struct TParamList {
  static std::vector<TParamInfo> Make(std::initializer_list<const char16_t*> names, StringView cls, StringView method) {
    if (names.size() != sizeof...(P)) RaiseBadRegistration(cls, method, u"parameter names do not match the parameters");
    std::vector<TParamInfo> out;
    auto it = names.begin();
    (out.push_back(MakeParam<P>(*it++)), ...);
    return out;
  }
  template <class Q>
  static TParamInfo MakeParam(const char16_t* name) {
    TParamInfo p;
    p.Name = name;
    p.ParamType = TypeInfoOrUnknown<std::remove_cvref_t<Q>>();
    if constexpr (std::is_lvalue_reference_v<Q> && !std::is_const_v<std::remove_reference_t<Q>>)
      p.Flags.Include(TParamFlag::pfVar);
    else if constexpr (std::is_lvalue_reference_v<Q>)
      p.Flags.Include(TParamFlag::pfConst);
    return p;
  }
};

template <class F>
struct TFunctionTraits;
template <class R, class... P>
struct TFunctionTraits<R (*)(P...)> {
  using Result = R;
  using Params = TParamList<P...>;
  static constexpr bool IsMember = false;
};
template <class R, class... P>
struct TFunctionTraits<R (*)(P...) noexcept> : TFunctionTraits<R (*)(P...)> {};
template <class R, class C, class... P>
struct TFunctionTraits<R (C::*)(P...)> {
  using Result = R;
  using Params = TParamList<P...>;
  static constexpr bool IsMember = true;
};
template <class R, class C, class... P>
struct TFunctionTraits<R (C::*)(P...) const> : TFunctionTraits<R (C::*)(P...)> {};
template <class R, class C, class... P>
struct TFunctionTraits<R (C::*)(P...) noexcept> : TFunctionTraits<R (C::*)(P...)> {};
template <class R, class C, class... P>
struct TFunctionTraits<R (C::*)(P...) const noexcept> : TFunctionTraits<R (C::*)(P...)> {};

// Values between Variants and the C++ types of parameters and results.
template <class V>
V FromVariant(const Variant& v) {
  if constexpr (std::is_same_v<V, Variant>)
    return v;
  else if constexpr (std::is_same_v<V, bool>)
    return v.AsBoolean();
  else if constexpr (std::is_same_v<V, Char>) {
    const String s = v.AsString();
    return s.empty() ? Char(0) : s[0];
  } else if constexpr (std::is_integral_v<V> && std::is_unsigned_v<V>)
    return static_cast<V>(v.AsUInt64());
  else if constexpr (std::is_integral_v<V>)
    return static_cast<V>(v.AsInt64());
  else if constexpr (std::is_enum_v<V>)
    return static_cast<V>(static_cast<std::underlying_type_t<V>>(v.AsInteger()));
  else if constexpr (IsTSet<V>::value)
    return V::FromBits(static_cast<UInt64>(v.AsInt64()));
  else if constexpr (std::is_floating_point_v<V>)
    return static_cast<V>(v.AsDouble());
  else if constexpr (std::is_base_of_v<String, V>)
    return V(v.AsString());
  else if constexpr (IsRef<V>::value)
    return Supports<typename IsRef<V>::Interface>(v.AsInterface());
  else if constexpr (std::is_pointer_v<V> && std::is_base_of_v<TObject, std::remove_pointer_t<V>>)
    return dynamic_cast<V>(ObjectFromVariant(v));
  else
    static_assert(sizeof(V) == 0, "this type cannot come from a Variant");
}

template <class V>
Variant ToVariant(const V& v) {
  if constexpr (std::is_same_v<V, Variant>)
    return v;
  else if constexpr (std::is_same_v<V, bool> || std::is_same_v<V, Char> || std::is_integral_v<V> ||
                     std::is_floating_point_v<V>)
    return Variant(v);
  else if constexpr (std::is_enum_v<V>)
    return Variant(static_cast<Integer>(v));
  else if constexpr (IsTSet<V>::value)
    return Variant(static_cast<Int64>(v.Bits()));
  else if constexpr (std::is_base_of_v<String, V>)
    return Variant(static_cast<const String&>(v));
  else if constexpr (IsRef<V>::value)
    return Variant(Ref<IInterface>(v.get()));
  else if constexpr (std::is_pointer_v<V> && std::is_base_of_v<TObject, std::remove_pointer_t<V>>)
    return ObjectToVariant(static_cast<TObject*>(v));
  else
    return Variant::Null();
}

[[noreturn]] KX_API void RaiseParameterCount();

template <class Tuple, class Raw, size_t... I>
void WriteBackVarParams([[maybe_unused]] const Tuple& values, [[maybe_unused]] std::span<Variant> args,
                        std::index_sequence<I...>) {
  (
      [&] {
        using P = std::tuple_element_t<I, Raw>;
        if constexpr (std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>>)
          args[I] = ToVariant(std::get<I>(values));
      }(),
      ...);
}

template <class T, class R, class... P, class F, size_t... I>
void InvokeWith(F& fn, [[maybe_unused]] TObject* instance, [[maybe_unused]] std::span<Variant> args, Variant& result,
                std::index_sequence<I...> seq) {
  if (args.size() != sizeof...(P)) RaiseParameterCount();
  std::tuple<std::decay_t<P>...> values{FromVariant<std::decay_t<P>>(args[I])...};
  auto call = [&]() -> decltype(auto) {
    if constexpr (std::is_member_function_pointer_v<F>)
      return std::invoke(fn, Self<T>(instance), std::get<I>(values)...);
    else
      return fn(std::get<I>(values)...);
  };
  if constexpr (std::is_void_v<R>) {
    call();
    result = Variant();
  } else {
    result = ToVariant<std::decay_t<R>>(call());
  }
  WriteBackVarParams<decltype(values), std::tuple<P...>>(values, args, seq);
}

template <class T, class F>
struct TInvokerFor;
template <class T, class R, class... P>
struct TInvokerFor<T, R (*)(P...)> {
  template <class F>
  static TMethodInfo::TInvoker Make(F fn) {
    return [fn](TObject* instance, std::span<Variant> args, Variant& result) mutable {
      InvokeWith<T, R, P...>(fn, instance, args, result, std::index_sequence_for<P...>{});
    };
  }
};
template <class T, class R, class... P>
struct TInvokerFor<T, R (*)(P...) noexcept> : TInvokerFor<T, R (*)(P...)> {};
template <class T, class R, class C, class... P>
struct TInvokerFor<T, R (C::*)(P...)> {
  template <class F>
  static TMethodInfo::TInvoker Make(F fn) {
    return [fn](TObject* instance, std::span<Variant> args, Variant& result) mutable {
      InvokeWith<T, R, P...>(fn, instance, args, result, std::index_sequence_for<P...>{});
    };
  }
};
template <class T, class R, class C, class... P>
struct TInvokerFor<T, R (C::*)(P...) const> : TInvokerFor<T, R (C::*)(P...)> {};
template <class T, class R, class C, class... P>
struct TInvokerFor<T, R (C::*)(P...) noexcept> : TInvokerFor<T, R (C::*)(P...)> {};
template <class T, class R, class C, class... P>
struct TInvokerFor<T, R (C::*)(P...) const noexcept> : TInvokerFor<T, R (C::*)(P...)> {};

template <class T, class... A, size_t... I>
TObject* ConstructWith([[maybe_unused]] std::span<Variant> args, std::index_sequence<I...>) {
  if (args.size() != sizeof...(A)) RaiseParameterCount();
  return New<T>(FromVariant<std::decay_t<A>>(args[I])...);
}
}  // namespace Reflection

template <class T>
class TClassBuilder {
 public:
  explicit TClassBuilder(TClassInfo& info) : FInfo(info) {}
  TClass Class() const { return &FInfo; }

  template <class A, class... Args>
  TClassBuilder& Attribute(Args&&... args) {
    FInfo.AddAttribute(std::unique_ptr<TCustomAttribute>(New<A>(std::forward<Args>(args)...)));
    return *this;
  }

  // A property over one field, read and written directly.
  template <class V, class C>
  TPropertyBuilder<T> Property(StringView name, V C::* field) {
    static_assert(!std::is_function_v<V>, "a getter alone is a read-only property: use ReadOnly");
    static_assert(!std::is_pointer_v<V>, "an object property needs a setter method (owned objects assign)");
    return Property(name, field, field);
  }
  // A property with a getter and a setter (nullptr for none).
  template <class G, class S>
  TPropertyBuilder<T> Property(StringView name, G getter, S setter) {
    static_assert(!std::is_null_pointer_v<G>, "a property needs a getter");
    using V = Reflection::GetterValue<T, G>;
    static_assert(Reflection::StorageOf<V>() != Reflection::TStorage::None,
                  "unsupported property type: ordinal, float, string, object pointer, Ref<> or Variant");
    auto prop = std::make_unique<TPropInfo>();
    prop->FName = String(name);
    prop->FPropType = TypeInfo<V>();
    prop->FParent = &FInfo;
    prop->FAccessor = std::make_unique<Reflection::TPropAccessorImpl<T, V, G, S>>(getter, setter);
    TPropInfo& ref = *prop;
    FInfo.FProperties.push_back(std::move(prop));
    return TPropertyBuilder<T>(ref);
  }
  template <class G>
  TPropertyBuilder<T> ReadOnly(StringView name, G getter) {
    return Property(name, getter, nullptr);
  }

  // A method of the instance (procedure or function by its result type).
  template <class M>
  TMethodBuilder<T> Method(StringView name, M method, std::initializer_list<const char16_t*> paramNames = {}) {
    using Traits = Reflection::TFunctionTraits<M>;
    static_assert(Traits::IsMember, "Method takes a member function; ClassMethod a static one");
    const bool isProc = std::is_void_v<typename Traits::Result>;
    TMethodInfo& m = AddMethod(name, isProc ? TMethodKind::mkProcedure : TMethodKind::mkFunction,
                               Traits::Params::Make(paramNames, FInfo.ClassName(), name),
                               TypeInfoOrUnknown<std::remove_cvref_t<typename Traits::Result>>());
    m.FInvoker = Reflection::TInvokerFor<T, M>::Make(method);
    return TMethodBuilder<T>(m);
  }
  // A class method: a static member function (class procedure or class function).
  template <class F>
  TMethodBuilder<T> ClassMethod(StringView name, F function, std::initializer_list<const char16_t*> paramNames = {}) {
    using Traits = Reflection::TFunctionTraits<F>;
    static_assert(!Traits::IsMember, "ClassMethod takes a static member function");
    const bool isProc = std::is_void_v<typename Traits::Result>;
    TMethodInfo& m = AddMethod(name, isProc ? TMethodKind::mkClassProcedure : TMethodKind::mkClassFunction,
                               Traits::Params::Make(paramNames, FInfo.ClassName(), name),
                               TypeInfoOrUnknown<std::remove_cvref_t<typename Traits::Result>>());
    m.FInvoker = Reflection::TInvokerFor<T, F>::Make(function);
    return TMethodBuilder<T>(m);
  }
  // A script procedure or function: a member function taking the script's arguments as one array
  // (TScriptMethodArgs, natural order); what it writes into the array reaches by-reference arguments.
  template <class M>
  TMethodBuilder<T> ScriptMethod(StringView name, M method) {
    using R = std::invoke_result_t<M, T&, TScriptMethodArgs&>;
    TParamInfo args;
    args.Name = u"Args";
    args.ParamType = TypeInfoOrUnknown<TScriptMethodArgs>();
    args.Flags.Include(TParamFlag::pfArray);
    TMethodInfo& m = AddMethod(name, std::is_void_v<R> ? TMethodKind::mkProcedure : TMethodKind::mkFunction, {args},
                               TypeInfoOrUnknown<std::remove_cvref_t<R>>());
    m.FInvoker = [method](TObject* instance, std::span<Variant> in, Variant& result) {
      TScriptMethodArgs a(in.begin(), in.end());
      if constexpr (std::is_void_v<R>) {
        std::invoke(method, Reflection::Self<T>(instance), a);
        result = Variant();
      } else {
        result = Reflection::ToVariant<std::decay_t<R>>(std::invoke(method, Reflection::Self<T>(instance), a));
      }
      std::copy(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(std::min(a.size(), in.size())), in.begin());
    };
    return TMethodBuilder<T>(m);
  }
  // A constructor taking arguments of these types; it returns the new object.
  template <class... A>
  TMethodBuilder<T> Constructor(StringView name, std::initializer_list<const char16_t*> paramNames = {}) {
    static_assert(std::is_constructible_v<T, A...>, "no such constructor");
    TMethodInfo& m = AddMethod(name, TMethodKind::mkConstructor,
                               Reflection::TParamList<A...>::Make(paramNames, FInfo.ClassName(), name),
                               ClassTypeInfo(typeid(T)));
    m.FInvoker = [](TObject*, std::span<Variant> args, Variant& result) {
      TObject* obj = Reflection::ConstructWith<T, A...>(args, std::index_sequence_for<A...>{});
      try {
        result = Reflection::ObjectToVariant(obj);
      } catch (...) {
        obj->Free();
        throw;
      }
    };
    return TMethodBuilder<T>(m);
  }

 private:
  TMethodInfo& AddMethod(StringView name, TMethodKind kind, std::vector<TParamInfo> params, const TTypeInfo* result) {
    auto m = std::make_unique<TMethodInfo>();
    m->FName = String(name);
    m->FKind = kind;
    m->FParent = &FInfo;
    m->FParams = std::move(params);
    m->FReturnType = result;
    TMethodInfo& ref = *m;
    FInfo.FMethods.push_back(std::move(m));
    return ref;
  }
  TClassInfo& FInfo;
};

// One class's registration: a static object in the class's source file (see KX_REGISTER_CLASS).
template <class T, class P>
class TClassRegistration {
 public:
  TClassRegistration(const char16_t* className, void (*describe)(TClassBuilder<T>&), const char* sourceFile = "") {
    static_assert(std::is_void_v<P> || std::is_base_of_v<P, T>, "the parent must be a base class");
    static_assert(std::is_base_of_v<TObject, T>, "reflected classes derive from TObject");
    auto info = std::make_unique<TClassInfo>();
    info->FClassName = className;
    info->FCppType = &typeid(T);
    info->FSourceFile = sourceFile;
    if constexpr (!std::is_void_v<P>) info->FParentType = &typeid(P);
    info->FThrowNull = [] { throw static_cast<T*>(nullptr); };
    if constexpr (!std::is_abstract_v<T> && std::is_default_constructible_v<T>)
      info->FCreate = []() -> TObject* { return New<T>(); };
    TClassBuilder<T> builder(*info);
    if (describe) describe(builder);
    Reflection::PublishClass(info.release());
  }
};

}  // namespace Kestrix

// Registers class Name (derived from Parent) and opens the block that describes its members; used in the
// class's source file, inside the class's namespace.
#define KX_REGISTER_CLASS(Name, Parent)                                                                    \
  struct KxClassRegistration_##Name {                                                                      \
    using T = Name;                                                                                        \
    static void Describe(::Kestrix::TClassBuilder<Name>& c);                                               \
  };                                                                                                       \
  [[maybe_unused]] static const ::Kestrix::TClassRegistration<Name, Parent> kxClassRegistration_##Name{    \
      u"" #Name, &KxClassRegistration_##Name::Describe, __FILE__};                                         \
  void KxClassRegistration_##Name::Describe([[maybe_unused]] ::Kestrix::TClassBuilder<Name>& c)
