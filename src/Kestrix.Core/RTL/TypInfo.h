// Run-time type information: types, properties, methods and classes as the one registry of class information
// holds them for serialization, the project formats, property logging and script exposure. How a class
// registers itself is told in RTL/Reflection.h; the type macros for enumerations, sets and string types of
// their own are here, because they sit next to type declarations in lean headers:
//
//   KX_ENUM(TObjectState, Byte, osReading, osWriting, osDestroying)   // the enumeration and its value names
//   KX_ENUM_TYPEINFO(TExisting, eFirst, eSecond)                      // names of an enumeration declared elsewhere
//   using TObjectStates = TSet<TObjectState>;
//   KX_SET_TYPEINFO(TObjectStates)                                     // a set type and its name
//   KX_STRING_TYPE(TScriptProperty)                                    // a string type of its own ("type string")
//
// Each macro is used at namespace scope, in the namespace of the type. Enumerations are numbered from 0.
#pragma once

#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "RTL/Sets.h"
#include "RTL/SysUtils.h"

namespace Kestrix {

class Variant;  // RTL/Variants.h

KX_DECLARE_EXCEPTION(EPropertyError)
KX_DECLARE_EXCEPTION(EPropertyConvertError)
KX_DECLARE_EXCEPTION(EInvocationError)

// ---- Types --------------------------------------------------------------------------------------------------

enum class TTypeKind : Byte {
  tkUnknown, tkInteger, tkChar, tkEnumeration, tkFloat, tkString, tkSet, tkClass, tkMethod, tkWChar, tkLString,
  tkWString, tkVariant, tkArray, tkRecord, tkInterface, tkInt64, tkDynArray, tkUString, tkClassRef, tkPointer,
  tkProcedure
};

enum class TMemberVisibility : Byte { mvPrivate, mvProtected, mvPublic, mvPublished };

class TClassInfo;
// A class reference (Delphi's "class of"): the registered information of one class.
using TClass = const TClassInfo*;

// The type information of one Delphi type. Objects live for the whole process and are compared by address.
struct KX_API TTypeInfo {
  String Name;                            // as Delphi spells it: "Integer", "string", "TObjectState"
  TTypeKind Kind = TTypeKind::tkUnknown;
  Integer Size = 0;                       // bytes of a value
  const TTypeInfo* BaseType = nullptr;    // "type X = Y": the type X was declared from
  // Ordinal types.
  Int64 MinValue = 0;
  Int64 MaxValue = 0;
  bool IsUnsigned = false;
  std::vector<String> Names;              // enumerations: the value names by ordinal
  const TTypeInfo* CompType = nullptr;    // sets: the element type
  const std::type_info* CppClass = nullptr;  // classes: the C++ class

  bool IsOrdinal() const;
  // Classes: the registered class, nil when the class is not registered.
  TClass ClassType() const;
};

// The last type of the BaseType chain.
KX_API const TTypeInfo* GetRootType(const TTypeInfo* t);

// Enumerations: the value's name ("" out of range); the ordinal of a name (compared ignoring ASCII case), -1
// when the type has no such value.
KX_API String GetEnumName(const TTypeInfo* t, Int64 value);
Integer GetEnumValue(const TTypeInfo* t, StringView name);
// Sets: the element names separated by commas, in brackets when asked; TryStringToSet reads that form (the
// brackets optional, blanks around names ignored) and fails on a name the element type lacks.
String SetToString(const TTypeInfo* setType, UInt64 bits, bool brackets);
bool TryStringToSet(const TTypeInfo* setType, StringView text, UInt64& bits);

// Factories for type information declared next to the types (the macros below use them).
KX_API const TTypeInfo* MakeEnumTypeInfo(StringView name, StringView commaSeparatedNames, Integer size);
KX_API const TTypeInfo* MakeSetTypeInfo(StringView name, const TTypeInfo* elementType);
KX_API const TTypeInfo* MakeAliasTypeInfo(StringView name, const TTypeInfo* baseType);
KX_API const TTypeInfo* ClassTypeInfo(const std::type_info& cls);
const TTypeInfo* InterfaceTypeInfo(StringView interfaceName);
const TTypeInfo* UnknownTypeInfo(const std::type_info& type);

// Built-in types whose C++ form does not tell them apart.
const TTypeInfo* TypeInfoBoolean();
const TTypeInfo* TypeInfoByteBool();
const TTypeInfo* TypeInfoWordBool();
const TTypeInfo* TypeInfoLongBool();
// True for Boolean, ByteBool, WordBool, LongBool and any type declared as an alias of one of them: the one
// test of the engine for a Boolean type.
KX_API bool IsBoolType(const TTypeInfo* type);
KX_API const TTypeInfo* TypeInfoDateTime();  // TDateTime: a Double counting days from 1899-12-30
KX_API const TTypeInfo* TypeInfoString();
const TTypeInfo* TypeInfoWideString();  // WideString: a string stored under that type name
const TTypeInfo* TypeInfoVariant();

namespace Reflection {
KX_API const TTypeInfo* BuiltinTypeInfo(const std::type_info& type);  // nil for types that are not built in
template <class T>
struct IsTSet : std::false_type {};
template <class E>
struct IsTSet<TSet<E>> : std::true_type {};
template <class T>
struct IsRef : std::false_type {};
template <class I>
struct IsRef<Ref<I>> : std::true_type {
  using Interface = I;
};
struct NoTypeInfo {};
}  // namespace Reflection

// The fallback of the look-up below: types without type information.
Reflection::NoTypeInfo KxTypeInfo(const void*);
const TTypeInfo* KxTypeInfo(const Variant*);

template <class T>
constexpr bool IsStringType = std::is_base_of_v<String, T>;

template <class T>
const TTypeInfo* TypeInfo() {
  using U = std::remove_cv_t<T>;
  if constexpr (std::is_same_v<U, bool> || std::is_same_v<U, Char> || std::is_same_v<U, String> ||
                std::is_same_v<U, double> || std::is_same_v<U, float> ||
                (std::is_integral_v<U> && !std::is_same_v<U, char> && !std::is_same_v<U, wchar_t>)) {
    return Reflection::BuiltinTypeInfo(typeid(U));
  } else if constexpr (std::is_pointer_v<U> && std::is_class_v<std::remove_pointer_t<U>>) {
    return ClassTypeInfo(typeid(std::remove_cv_t<std::remove_pointer_t<U>>));
  } else if constexpr (Reflection::IsRef<U>::value) {
    return InterfaceTypeInfo(Reflection::IsRef<U>::Interface::InterfaceName);
  } else {
    using R = decltype(KxTypeInfo(static_cast<const U*>(nullptr)));
    static_assert(!std::is_same_v<R, Reflection::NoTypeInfo>,
                  "no type information for this type: declare it with KX_ENUM_TYPEINFO, KX_SET_TYPEINFO or "
                  "KX_STRING_TYPE");
    return KxTypeInfo(static_cast<const U*>(nullptr));
  }
}

// Like TypeInfo, but a type without type information gets an unknown-kind entry named after the C++ type
// (method parameters may have such types; scripts cannot pass them).
template <class T>
const TTypeInfo* TypeInfoOrUnknown() {
  using U = std::remove_cv_t<T>;
  if constexpr (std::is_void_v<U>) {
    return nullptr;
  } else if constexpr (std::is_pointer_v<U> || Reflection::IsRef<U>::value || std::is_arithmetic_v<U> ||
                       std::is_same_v<U, String>) {
    if constexpr (std::is_pointer_v<U> && !std::is_class_v<std::remove_pointer_t<U>>)
      return UnknownTypeInfo(typeid(U));
    else if constexpr (std::is_same_v<U, char> || std::is_same_v<U, wchar_t>)
      return UnknownTypeInfo(typeid(U));
    else
      return TypeInfo<U>();
  } else {
    using R = decltype(KxTypeInfo(static_cast<const U*>(nullptr)));
    if constexpr (std::is_same_v<R, Reflection::NoTypeInfo>)
      return UnknownTypeInfo(typeid(U));
    else
      return KxTypeInfo(static_cast<const U*>(nullptr));
  }
}

// ---- Attributes ---------------------------------------------------------------------------------------------

// The base of custom attributes placed on classes, properties and methods.
class TCustomAttribute : public TObject {
 public:
  ~TCustomAttribute() override = default;
};

using TAttributeList = std::vector<std::unique_ptr<TCustomAttribute>>;

class TAttributeHolder {
 public:
  const TAttributeList& Attributes() const { return FAttributes; }
  template <class A>
  const A* GetAttribute() const {
    for (const auto& a : FAttributes)
      if (auto* p = dynamic_cast<const A*>(a.get())) return p;
    return nullptr;
  }
  template <class A>
  std::vector<const A*> GetAttributes() const {
    std::vector<const A*> out;
    for (const auto& a : FAttributes)
      if (auto* p = dynamic_cast<const A*>(a.get())) out.push_back(p);
    return out;
  }
  template <class A>
  bool HasAttribute() const {
    return GetAttribute<A>() != nullptr;
  }
  void AddAttribute(std::unique_ptr<TCustomAttribute> a) { FAttributes.push_back(std::move(a)); }

 private:
  TAttributeList FAttributes;
};

// ---- Properties ---------------------------------------------------------------------------------------------

namespace Reflection {
// Type-erased access to one property; each property uses the group of its kind, the others raise.
class KX_API TPropAccessor {
 public:
  virtual ~TPropAccessor() = default;
  virtual bool CanRead() const = 0;
  virtual bool CanWrite() const = 0;
  virtual Int64 GetOrd(TObject* instance) const;
  virtual void SetOrd(TObject* instance, Int64 value) const;
  virtual double GetFloat(TObject* instance) const;
  virtual void SetFloat(TObject* instance, double value) const;
  virtual String GetStr(TObject* instance) const;
  virtual void SetStr(TObject* instance, const String& value) const;
  virtual TObject* GetObj(TObject* instance) const;
  virtual void SetObj(TObject* instance, TObject* value) const;
  virtual Ref<IInterface> GetIntf(TObject* instance) const;
  virtual void SetIntf(TObject* instance, const Ref<IInterface>& value) const;
  virtual void GetVar(TObject* instance, Variant& value) const;
  virtual void SetVar(TObject* instance, const Variant& value) const;
};
}  // namespace Reflection

class TPropInfo : public TObject, public TAttributeHolder {
 public:
  const String& Name() const { return FName; }
  const TTypeInfo* PropType() const { return FPropType; }
  TClass Parent() const { return FParent; }  // the declaring class
  TMemberVisibility Visibility() const { return FVisibility; }
  bool IsReadable() const { return FAccessor->CanRead(); }
  bool IsWritable() const { return FAccessor->CanWrite(); }
  bool HasDefault() const { return FHasDefault; }
  Int64 Default() const { return FDefault; }
  // The class's "stored" rule for this instance.
  bool IsStored(TObject* instance) const;
  const Reflection::TPropAccessor& Accessor() const { return *FAccessor; }

 private:
  template <class T>
  friend class TPropertyBuilder;
  template <class T>
  friend class TClassBuilder;
  String FName;
  const TTypeInfo* FPropType = nullptr;
  TClass FParent = nullptr;
  TMemberVisibility FVisibility = TMemberVisibility::mvPublished;
  bool FHasDefault = false;
  Int64 FDefault = 0;
  bool FStoredConst = true;
  std::function<bool(TObject*)> FStoredFunc;
  std::unique_ptr<Reflection::TPropAccessor> FAccessor;
};

// Raw property access by kind (Delphi's GetOrdProp family). Ordinal covers integers, characters,
// enumerations, Booleans and sets (as their bit image). A property without getter reads as the kind's empty
// value; one without setter raises EPropertyError "Property %s is read-only".
Int64 GetOrdProp(TObject* instance, const TPropInfo* prop);
void SetOrdProp(TObject* instance, const TPropInfo* prop, Int64 value);
KX_API double GetFloatProp(TObject* instance, const TPropInfo* prop);
KX_API void SetFloatProp(TObject* instance, const TPropInfo* prop, double value);
String GetStrProp(TObject* instance, const TPropInfo* prop);
void SetStrProp(TObject* instance, const TPropInfo* prop, const String& value);
KX_API TObject* GetObjectProp(TObject* instance, const TPropInfo* prop);
void SetObjectProp(TObject* instance, const TPropInfo* prop, TObject* value);
Ref<IInterface> GetInterfaceProp(TObject* instance, const TPropInfo* prop);
void SetInterfaceProp(TObject* instance, const TPropInfo* prop, const Ref<IInterface>& value);
void GetVariantProp(TObject* instance, const TPropInfo* prop, Variant& value);
void SetVariantProp(TObject* instance, const TPropInfo* prop, const Variant& value);

// A property's value as a Variant: integers keep their size and sign, Booleans are Booleans, TDateTime a
// date, objects as ObjectToVariant gives them; enumerations and sets by name ("a,b") when preferStrings is
// set, else as their ordinal and bit image.
Variant GetPropValue(TObject* instance, const TPropInfo* prop, bool preferStrings = true);
// Sets a property from a Variant. Enumerations and sets also take their names; an unknown name raises
// EPropertyConvertError "Invalid property element: %s".
void SetPropValue(TObject* instance, const TPropInfo* prop, const Variant& value);

// ---- Methods ------------------------------------------------------------------------------------------------

enum class TMethodKind : Byte {
  mkProcedure, mkFunction, mkConstructor, mkDestructor, mkClassProcedure, mkClassFunction, mkClassConstructor,
  mkClassDestructor, mkOperatorOverload
};

enum class TParamFlag : Byte { pfVar, pfConst, pfArray, pfAddress, pfReference, pfOut, pfResult };
using TParamFlags = TSet<TParamFlag>;

struct TParamInfo {
  String Name;
  const TTypeInfo* ParamType = nullptr;
  TParamFlags Flags;
};

class TMethodInfo : public TAttributeHolder {
 public:
  // Calls the method: instance is ignored for constructors and class methods; args holds one Variant per
  // parameter (var parameters are written back); the result is the function's value (Empty for procedures,
  // the new object for constructors).
  using TInvoker = std::function<void(TObject* instance, std::span<Variant> args, Variant& result)>;

  const String& Name() const { return FName; }
  TMethodKind Kind() const { return FKind; }
  TMemberVisibility Visibility() const { return FVisibility; }
  TClass Parent() const { return FParent; }
  const std::vector<TParamInfo>& Params() const { return FParams; }
  const TTypeInfo* ReturnType() const { return FReturnType; }  // nil for procedures
  bool IsClassMethod() const;
  bool IsConstructor() const { return FKind == TMethodKind::mkConstructor; }
  void Invoke(TObject* instance, std::span<Variant> args, Variant& result) const;

 private:
  template <class T>
  friend class TMethodBuilder;
  template <class T>
  friend class TClassBuilder;
  String FName;
  TMethodKind FKind = TMethodKind::mkProcedure;
  TMemberVisibility FVisibility = TMemberVisibility::mvPublic;
  TClass FParent = nullptr;
  std::vector<TParamInfo> FParams;
  const TTypeInfo* FReturnType = nullptr;
  TInvoker FInvoker;
};

// ---- Classes ------------------------------------------------------------------------------------------------

class KX_API TClassInfo : public TAttributeHolder {
 public:
  const String& ClassName() const { return FClassName; }
  TClass ClassParent() const;
  const std::type_info& CppType() const { return *FCppType; }
  // The source file whose KX_REGISTER_CLASS registered the class.
  const char* SourceFile() const { return FSourceFile; }
  const TTypeInfo* ClassTypeInfo() const;
  bool InheritsFrom(TClass other) const;  // true for the class itself
  // Whether the class derives from I (an interface or any C++ base), known without an instance. The answer
  // is found once per class and interface (by throwing a typed null pointer) and kept.
  template <class I>
  bool Implements() const {
    return ImplementsType(typeid(I), &CatchesAs<I>);
  }
  // The virtual constructor Create; nil for abstract classes and classes without a default constructor.
  bool CanCreate() const { return static_cast<bool>(FCreate); }
  TObject* Create() const;

  // Members this class declares itself, in declaration order.
  const std::vector<std::unique_ptr<TPropInfo>>& DeclaredProperties() const { return FProperties; }
  const std::vector<std::unique_ptr<TMethodInfo>>& DeclaredMethods() const { return FMethods; }
  // Own members first, then each ancestor's, each group in declaration order (redeclarations included).
  std::vector<const TPropInfo*> GetProperties() const;
  std::vector<const TMethodInfo*> GetMethods() const;
  // The nearest property / method of that name (ASCII case ignored); nil when there is none.
  const TPropInfo* FindProperty(StringView name) const;
  const TMethodInfo* FindMethod(StringView name) const;

 private:
  template <class T, class P>
  friend class TClassRegistration;
  template <class T>
  friend class TClassBuilder;
  String FClassName;
  const std::type_info* FCppType = nullptr;
  const std::type_info* FParentType = nullptr;
  mutable std::atomic<TClass> FParent{nullptr};
  template <class I>
  static bool CatchesAs(void (*throwNull)()) {
    try {
      throwNull();
    } catch (I*) {
      return true;
    } catch (...) {
    }
    return false;
  }
  bool ImplementsType(const std::type_info& type, bool (*catchesAs)(void (*)())) const;
  std::function<TObject*()> FCreate;
  void (*FThrowNull)() = nullptr;
  const char* FSourceFile = "";
  mutable std::vector<std::pair<const std::type_info*, bool>> FImplements;  // under a lock of TypInfo.cpp

  std::vector<std::unique_ptr<TPropInfo>> FProperties;
  std::vector<std::unique_ptr<TMethodInfo>> FMethods;
};

// Registry look-ups. Classes are found by C++ type, by dynamic type of an object, or by class name (ASCII
// case ignored; the first class registered under a name wins).
KX_API TClass FindClassInfo(const std::type_info& type);
KX_API TClass FindClassInfo(StringView className);
std::vector<TClass> GetRegisteredClassInfos();
template <class T>
TClass ClassInfo() {
  return FindClassInfo(typeid(T));
}
// The registered class of an object's dynamic type; nil for nil or an unregistered class.
template <class P>
TClass ClassOf(const P* instance) {
  return instance ? FindClassInfo(typeid(*instance)) : nullptr;
}
// The class name of an object: the registered name, else the C++ class name without namespaces.
KX_API String CppClassName(const std::type_info& type);
template <class P>
String ClassNameOf(const P* instance) {
  if (!instance) return String();
  TClass c = ClassOf(instance);
  return c ? c->ClassName() : CppClassName(typeid(*instance));
}
// The object behind an interface (dynamic_cast underneath); nil when it is not a TObject.
template <class P>
TObject* ObjectOf(P* p) {
  return p ? dynamic_cast<TObject*>(p) : nullptr;
}

// Objects travel through Variants as interfaces. The scripting layer installs conversions that wrap native
// objects and unwrap them again; without them an object that implements IInterface travels as that interface
// (holding a reference) and any other object cannot be held in a Variant (EInvalidCast).
using TObjectToVariantFunc = void (*)(TObject* object, Variant& result);
using TObjectFromVariantFunc = TObject* (*)(const Variant& value);
void SetObjectVariantConversions(TObjectToVariantFunc toVariant, TObjectFromVariantFunc fromVariant);

namespace Reflection {
Variant ObjectToVariant(TObject* object);
TObject* ObjectFromVariant(const Variant& value);
KX_API void PublishClass(TClassInfo* info);
[[noreturn]] KX_API void RaiseBadRegistration(StringView className, StringView member, StringView reason);
}  // namespace Reflection

}  // namespace Kestrix

// ---- Type declaration macros -------------------------------------------------------------------------------

#define KX_ENUM_TYPEINFO(Name, ...)                                                                           \
  inline const ::Kestrix::TTypeInfo* KxTypeInfo(const Name*) {                                                \
    static const ::Kestrix::TTypeInfo* const kxType =                                                         \
        ::Kestrix::MakeEnumTypeInfo(u"" #Name, u"" #__VA_ARGS__, static_cast<::Kestrix::Integer>(sizeof(Name))); \
    return kxType;                                                                                            \
  }

#define KX_ENUM(Name, Underlying, ...)        \
  enum class Name : Underlying { __VA_ARGS__ }; \
  KX_ENUM_TYPEINFO(Name, __VA_ARGS__)

#define KX_SET_TYPEINFO(Name)                                                                          \
  inline const ::Kestrix::TTypeInfo* KxTypeInfo(const Name*) {                                         \
    static const ::Kestrix::TTypeInfo* const kxType =                                                  \
        ::Kestrix::MakeSetTypeInfo(u"" #Name, ::Kestrix::TypeInfo<Name::Element>());          \
    return kxType;                                                                                     \
  }

#define KX_STRING_TYPE(Name)                                                                             \
  struct Name : ::Kestrix::String {                                                                      \
    using ::Kestrix::String::String;                                                                     \
    Name() = default;                                                                                    \
    Name(const ::Kestrix::String& s) : ::Kestrix::String(s) {}                                           \
    Name(::Kestrix::String&& s) noexcept : ::Kestrix::String(std::move(s)) {}                            \
  };                                                                                                     \
  inline const ::Kestrix::TTypeInfo* KxTypeInfo(const Name*) {                                           \
    static const ::Kestrix::TTypeInfo* const kxType =                                                    \
        ::Kestrix::MakeAliasTypeInfo(u"" #Name, ::Kestrix::TypeInfoString());                            \
    return kxType;                                                                                       \
  }

// In a class body: lets the class's registration (RTL/Reflection.h) reach its private members.
#define KX_REFLECT(Name) friend struct KxClassRegistration_##Name;
