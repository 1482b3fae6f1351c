/*
 * Builds and hands out the process-wide descriptions of types, and keeps the registry of classes
 * with their properties and methods. Type descriptions are created on first request and never
 * freed, so callers can compare them by address. Classes arrive through PublishClass, usually
 * while static objects are built, and are then found by C++ type or by name. Property values flow
 * from GetPropValue or SetPropValue through the typed Get and Set functions, which check the kind
 * and the write access, to the accessor of the property. Objects inside Variants take a detour
 * through two replaceable conversion functions.
 */
#include "RTL/TypInfo.h"

#include <cxxabi.h>

#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <typeindex>
#include <unordered_map>

#include "RTL/Reflection.h"
#include "RTL/Variants.h"

namespace Kestrix {

namespace {

// Type information and classes live for the whole process: registrations come from static objects of the
// library and its plug-ins, and readers may run until the very end.
struct TTypeStore {
  // Guards all three maps. It is not recursive, so code that fills a slot while holding it must
  // not ask for another class, interface or unknown type.
  std::mutex Lock;
  std::unordered_map<std::type_index, const TTypeInfo*> Classes;
  // Keyed by the exact spelling: unlike class names, interface names are not lower-cased.
  std::map<String, const TTypeInfo*> Interfaces;
  std::unordered_map<std::type_index, const TTypeInfo*> Unknown;
};

// Created on first use, so a registration that runs during static initialization finds it ready
// whatever the order of the translation units. It is never deleted, so no destructor can pull it
// away from late readers at exit.
TTypeStore& Types() {
  static auto* store = new TTypeStore;
  return *store;
}

struct TClassStore {
  // Look-ups share this lock and PublishClass takes it alone. ClassParent takes it again through
  // FindClassInfo, so parents must not be walked while it is held.
  std::shared_mutex Lock;
  std::unordered_map<std::type_index, TClass> ByType;
  std::map<String, TClass> ByName;  // lower-cased class name
  std::vector<TClass> InOrder;
};

TClassStore& Classes() {
  static auto* store = new TClassStore;
  return *store;
}

// Null means that no conversion is installed, and the fallbacks in ObjectToVariant and
// ObjectFromVariant apply.
std::atomic<TObjectToVariantFunc> gObjectToVariant{nullptr};
std::atomic<TObjectFromVariantFunc> gObjectFromVariant{nullptr};

TTypeInfo* NewType(StringView name, TTypeKind kind, Integer size) {
  auto* t = new TTypeInfo;
  t->Name = String(name);
  t->Kind = kind;
  t->Size = size;
  return t;
}

TTypeInfo* NewOrdinal(StringView name, TTypeKind kind, Integer size, Int64 lo, Int64 hi, bool isUnsigned = false) {
  TTypeInfo* t = NewType(name, kind, size);
  t->MinValue = lo;
  t->MaxValue = hi;
  t->IsUnsigned = isUnsigned;
  return t;
}

// Booleans are enumerations with the names False and True, so GetEnumValue reads their text like
// that of any enumeration. Code that needs a real Boolean has to ask IsBoolType before it looks at
// the kind.
TTypeInfo* NewBool(StringView name, Integer size) {
  TTypeInfo* t = NewOrdinal(name, TTypeKind::tkEnumeration, size, 0, 1);
  t->Names = {u"False", u"True"};
  return t;
}

bool IsBlank(Char c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Returns a view into the same characters, valid only as long as the caller's text. Text made of
// blanks alone becomes empty.
StringView TrimView(StringView s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

// ---- Types --------------------------------------------------------------------------------------------------

bool TTypeInfo::IsOrdinal() const {
  switch (Kind) {
    case TTypeKind::tkInteger:
    case TTypeKind::tkChar:
    case TTypeKind::tkWChar:
    case TTypeKind::tkEnumeration:
    case TTypeKind::tkInt64:
    case TTypeKind::tkSet:
      return true;
    default:
      return false;
  }
}

// Looks the class up on each call instead of keeping the answer, so a description made before its
// class was registered finds it afterwards.
TClass TTypeInfo::ClassType() const { return CppClass ? FindClassInfo(*CppClass) : nullptr; }

const TTypeInfo* GetRootType(const TTypeInfo* t) {
  while (t && t->BaseType) t = t->BaseType;
  return t;
}

String GetEnumName(const TTypeInfo* t, Int64 value) {
  if (!t || value < 0 || value >= static_cast<Int64>(t->Names.size())) return String();
  return t->Names[static_cast<size_t>(value)];
}

// Names are compared in ordinal order, so the first match wins if a name occurs twice.
Integer GetEnumValue(const TTypeInfo* t, StringView name) {
  if (!t) return -1;
  for (size_t i = 0; i < t->Names.size(); ++i)
    if (SameText(t->Names[i], name)) return static_cast<Integer>(i);
  return -1;
}

String SetToString(const TTypeInfo* setType, UInt64 bits, bool brackets) {
  String out;
  const TTypeInfo* comp = setType ? setType->CompType : nullptr;
  if (comp) {
    // The bit image has 64 bits and a shift by 64 or more is undefined, so later elements are left
    // out. With the elements a, b, c and bits 5 (binary 101) the result is "a,c", or "[a,c]" with
    // brackets; an empty set gives "" or "[]".
    for (size_t i = 0; i < comp->Names.size() && i < 64; ++i) {
      if (!(bits & (UInt64{1} << i))) continue;
      if (!out.empty()) out += u',';
      out += comp->Names[i];
    }
  }
  return brackets ? u"[" + out + u"]" : out;
}

// Reverses SetToString: with the elements a, b, c the text "[ a , c ]" gives 1 + 4 = 5. Empty text
// and "[]" are the empty set and succeed. One trailing comma is accepted, while an empty item
// between two commas fails because no element has an empty name.
bool TryStringToSet(const TTypeInfo* setType, StringView text, UInt64& bits) {
  const TTypeInfo* comp = setType ? setType->CompType : nullptr;
  if (!comp) return false;
  StringView s = TrimView(text);
  if (!s.empty() && s.front() == u'[') {
    // A lone "[" fails here, since its last character is not "]". What passes has at least two
    // characters, so size() - 2 below cannot wrap around.
    if (s.back() != u']') return false;
    s = TrimView(s.substr(1, s.size() - 2));
  }
  UInt64 result = 0;
  while (!s.empty()) {
    const size_t comma = s.find(u',');
    const StringView item = TrimView(s.substr(0, comma));
    const Integer v = GetEnumValue(comp, item);
    // GetEnumValue answers -1 for an unknown name, and an ordinal from 64 up has no bit; both have
    // to be refused before the shift.
    if (v < 0 || v >= 64) return false;
    result |= UInt64{1} << v;
    if (comma == StringView::npos) break;
    s = s.substr(comma + 1);
  }
  // Written only after every item was understood, so on failure the caller's bits keep their old
  // value.
  bits = result;
  return true;
}

// Allocates a new description on each call, so the caller must keep the result, as the macros do
// in a static; otherwise one type would have several addresses. Ordinals follow from the position:
// "osReading, osWriting, osDestroying" become 0, 1 and 2, with MaxValue 2. Blank items are skipped
// and take no ordinal, and an empty list gives MaxValue -1.
const TTypeInfo* MakeEnumTypeInfo(StringView name, StringView commaSeparatedNames, Integer size) {
  TTypeInfo* t = NewType(name, TTypeKind::tkEnumeration, size);
  StringView s = commaSeparatedNames;
  while (!s.empty()) {
    const size_t comma = s.find(u',');
    const StringView item = TrimView(s.substr(0, comma));
    if (!item.empty()) t->Names.emplace_back(item);
    if (comma == StringView::npos) break;
    s = s.substr(comma + 1);
  }
  t->MinValue = 0;
  t->MaxValue = static_cast<Int64>(t->Names.size()) - 1;
  return t;
}

const TTypeInfo* MakeSetTypeInfo(StringView name, const TTypeInfo* elementType) {
  const Int64 count = elementType ? elementType->MaxValue + 1 : 0;
  // Up to 32 elements the size is rounded up to 1, 2 or 4 bytes, beyond that to whole bytes: 3
  // elements take 1 byte, 17 take 4, and 40 take (40 + 7) / 8 = 5. Without an element type the
  // count is 0 and the size 1.
  const Integer size = count <= 8 ? 1 : count <= 16 ? 2 : count <= 32 ? 4 : static_cast<Integer>((count + 7) / 8);
  TTypeInfo* t = NewType(name, TTypeKind::tkSet, size);
  t->CompType = elementType;
  return t;
}

const TTypeInfo* MakeAliasTypeInfo(StringView name, const TTypeInfo* baseType) {
  // Copies the whole base, so an alias keeps its kind, size, range and value names and works
  // wherever the base does. Only the name and BaseType differ. The base must not be null.
  auto* t = new TTypeInfo(*baseType);
  t->Name = String(name);
  t->BaseType = baseType;
  return t;
}

String CppClassName(const std::type_info& type) {
  int status = 0;
  // The demangler returns a buffer from malloc, which is why it is released with free; after a
  // failure the pointer is null and free does nothing. The mangled name then serves as the class
  // name.
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = (status == 0 && demangled) ? demangled : type.name();
  std::free(demangled);
  // Drop the namespaces of the class itself (not those inside template arguments).
  const size_t angle = name.find('<');
  // Searches backwards from the first "<", so "Kestrix::TList<A::B>" becomes "TList<A::B>" and not
  // "B>". Without "<" the position is npos and the whole name is searched.
  const size_t colons = name.rfind("::", angle);
  if (colons != std::string::npos) name = name.substr(colons + 2);
  return FromUTF8(name);
}

const TTypeInfo* ClassTypeInfo(const std::type_info& cls) {
  TTypeStore& store = Types();
  std::lock_guard guard(store.Lock);
  auto& slot = store.Classes[std::type_index(cls)];
  // A new key starts with a null slot. If creating the description throws, the slot stays null and
  // the next call tries again. All callers asking for the same C++ type get the same address.
  if (!slot) {
    TTypeInfo* t = NewType(CppClassName(cls), TTypeKind::tkClass, static_cast<Integer>(sizeof(void*)));
    t->CppClass = &cls;
    slot = t;
  }
  return slot;
}

const TTypeInfo* InterfaceTypeInfo(StringView interfaceName) {
  TTypeStore& store = Types();
  std::lock_guard guard(store.Lock);
  auto& slot = store.Interfaces[String(interfaceName)];
  if (!slot) slot = NewType(interfaceName, TTypeKind::tkInterface, static_cast<Integer>(sizeof(void*)));
  return slot;
}

const TTypeInfo* UnknownTypeInfo(const std::type_info& type) {
  TTypeStore& store = Types();
  std::lock_guard guard(store.Lock);
  auto& slot = store.Unknown[std::type_index(type)];
  // The size stays 0 and the kind tkUnknown, which StorageOfType maps to None, so the property
  // functions refuse such a type.
  if (!slot) slot = NewType(CppClassName(type), TTypeKind::tkUnknown, 0);
  return slot;
}

// Each of the four Boolean types is one static object, and IsBoolType recognizes them by address.
// BuiltinTypeInfo maps C++ bool to this one.
const TTypeInfo* TypeInfoBoolean() {
  static const TTypeInfo* const t = NewBool(u"Boolean", 1);
  return t;
}
const TTypeInfo* TypeInfoByteBool() {
  static const TTypeInfo* const t = NewBool(u"ByteBool", 1);
  return t;
}
const TTypeInfo* TypeInfoWordBool() {
  static const TTypeInfo* const t = NewBool(u"WordBool", 2);
  return t;
}
const TTypeInfo* TypeInfoLongBool() {
  static const TTypeInfo* const t = NewBool(u"LongBool", 4);
  return t;
}
bool IsBoolType(const TTypeInfo* type) {
  // Goes to the root first, so an alias of an alias of LongBool still counts as a Boolean.
  const TTypeInfo* r = type ? GetRootType(type) : nullptr;
  return r && (r == TypeInfoBoolean() || r == TypeInfoByteBool() || r == TypeInfoWordBool() || r == TypeInfoLongBool());
}

const TTypeInfo* TypeInfoWideString() {
  static const TTypeInfo* const t = NewType(u"WideString", TTypeKind::tkWString, static_cast<Integer>(sizeof(void*)));
  return t;
}

const TTypeInfo* TypeInfoString() {
  static const TTypeInfo* const t = NewType(u"string", TTypeKind::tkUString, static_cast<Integer>(sizeof(void*)));
  return t;
}
const TTypeInfo* TypeInfoVariant() {
  static const TTypeInfo* const t = NewType(u"Variant", TTypeKind::tkVariant, 16);
  return t;
}
const TTypeInfo* TypeInfoDateTime() {
  // An alias of Double, so its storage is Float. GetRootType therefore returns Double for it, and
  // only the BaseType chain shows that it is a date.
  static const TTypeInfo* const t = MakeAliasTypeInfo(u"TDateTime", TypeInfo<double>());
  return t;
}

// Picked by overload resolution when TypeInfo is asked for Variant. It is called with a null
// pointer, so the argument must not be read.
const TTypeInfo* KxTypeInfo(const Variant*) { return TypeInfoVariant(); }

// Null for either function brings its fallback back. The two are stored one after the other and
// not as a pair, so another thread may see the new one together with the old one for a moment.
void SetObjectVariantConversions(TObjectToVariantFunc toVariant, TObjectFromVariantFunc fromVariant) {
  gObjectToVariant.store(toVariant);
  gObjectFromVariant.store(fromVariant);
}

namespace Reflection {

const TTypeInfo* BuiltinTypeInfo(const std::type_info& type) {
  using L = std::numeric_limits<Int64>;
  // The fixed-width types and the long long types are both listed because int64_t is plain long on
  // some platforms and long long on others. Where they coincide, the map keeps the first entry.
  // MaxValue is an Int64, so the range of UInt64 ends at the largest Int64.
  static const auto* const table = new std::unordered_map<std::type_index, const TTypeInfo*>{
      {typeid(bool), TypeInfoBoolean()},
      {typeid(Char), NewOrdinal(u"Char", TTypeKind::tkWChar, 2, 0, 0xFFFF, true)},
      {typeid(std::int8_t), NewOrdinal(u"ShortInt", TTypeKind::tkInteger, 1, -128, 127)},
      {typeid(std::uint8_t), NewOrdinal(u"Byte", TTypeKind::tkInteger, 1, 0, 255, true)},
      {typeid(std::int16_t), NewOrdinal(u"SmallInt", TTypeKind::tkInteger, 2, -32768, 32767)},
      {typeid(std::uint16_t), NewOrdinal(u"Word", TTypeKind::tkInteger, 2, 0, 65535, true)},
      {typeid(std::int32_t), NewOrdinal(u"Integer", TTypeKind::tkInteger, 4, -2147483648LL, 2147483647LL)},
      {typeid(std::uint32_t), NewOrdinal(u"Cardinal", TTypeKind::tkInteger, 4, 0, 4294967295LL, true)},
      {typeid(std::int64_t), NewOrdinal(u"Int64", TTypeKind::tkInt64, 8, L::min(), L::max())},
      {typeid(std::uint64_t), NewOrdinal(u"UInt64", TTypeKind::tkInt64, 8, 0, L::max(), true)},
      {typeid(long long), NewOrdinal(u"Int64", TTypeKind::tkInt64, 8, L::min(), L::max())},
      {typeid(unsigned long long), NewOrdinal(u"UInt64", TTypeKind::tkInt64, 8, 0, L::max(), true)},
      {typeid(float), NewType(u"Single", TTypeKind::tkFloat, 4)},
      {typeid(double), NewType(u"Double", TTypeKind::tkFloat, 8)},
      {typeid(String), TypeInfoString()},
  };
  auto it = table->find(std::type_index(type));
  // A type outside the table gets its shared tkUnknown description, so the result is not null.
  return it == table->end() ? UnknownTypeInfo(type) : it->second;
}

// Tells which pair of accessor methods serves a type. Kinds without such a pair, like records and
// methods, give None, and so does null.
TStorage StorageOfType(const TTypeInfo* t) {
  if (!t) return TStorage::None;
  switch (t->Kind) {
    case TTypeKind::tkInteger:
    case TTypeKind::tkChar:
    case TTypeKind::tkWChar:
    case TTypeKind::tkEnumeration:
    case TTypeKind::tkInt64:
    case TTypeKind::tkSet:
      return TStorage::Ord;
    case TTypeKind::tkFloat:
      return TStorage::Float;
    case TTypeKind::tkString:
    case TTypeKind::tkLString:
    case TTypeKind::tkWString:
    case TTypeKind::tkUString:
      return TStorage::Str;
    case TTypeKind::tkClass:
      return TStorage::Obj;
    case TTypeKind::tkInterface:
      return TStorage::Intf;
    case TTypeKind::tkVariant:
      return TStorage::Var;
    default:
      return TStorage::None;
  }
}

void RaiseWrongInstance(const TTypeInfo* expected) {
  throw EInvalidCast(u"Invalid class typecast: the instance is no " + (expected ? expected->Name : String()));
}

void RaiseBadRegistration(StringView className, StringView member, StringView reason) {
  throw EInvalidOperation(u"Registration of " + String(className) + u"." + String(member) + u": " + String(reason));
}

// ---- Accessor defaults --------------------------------------------------------------------------------------

namespace {
// Each default accessor method ends here, so an accessor overrides only the pair for its own
// storage. The property functions call CheckStorage first; this catches direct calls and accessors
// that do not fit the declared type.
[[noreturn]] void RaiseKind() { throw EPropertyError(u"Invalid property type"); }
}  // namespace

Int64 TPropAccessor::GetOrd(TObject*) const { RaiseKind(); }
void TPropAccessor::SetOrd(TObject*, Int64) const { RaiseKind(); }
double TPropAccessor::GetFloat(TObject*) const { RaiseKind(); }
void TPropAccessor::SetFloat(TObject*, double) const { RaiseKind(); }
String TPropAccessor::GetStr(TObject*) const { RaiseKind(); }
void TPropAccessor::SetStr(TObject*, const String&) const { RaiseKind(); }
TObject* TPropAccessor::GetObj(TObject*) const { RaiseKind(); }
void TPropAccessor::SetObj(TObject*, TObject*) const { RaiseKind(); }
Ref<IInterface> TPropAccessor::GetIntf(TObject*) const { RaiseKind(); }
void TPropAccessor::SetIntf(TObject*, const Ref<IInterface>&) const { RaiseKind(); }
void TPropAccessor::GetVar(TObject*, Variant&) const { RaiseKind(); }
void TPropAccessor::SetVar(TObject*, const Variant&) const { RaiseKind(); }

// ---- Registry -----------------------------------------------------------------------------------------------

Variant ObjectToVariant(TObject* object) {
  Variant result;
  // Null is answered before the installed function is asked, so that function does not have to
  // expect it.
  if (!object) return Variant::Null();
  if (auto fn = gObjectToVariant.load()) {
    fn(object, result);
    return result;
  }
  if (auto* intf = dynamic_cast<IInterface*>(object)) return Variant(Ref<IInterface>(intf));
  throw EInvalidCast(u"An object of class " + ClassNameOf(object) + u" cannot be held in a Variant");
}

TObject* ObjectFromVariant(const Variant& value) {
  // An installed function decides alone, even when it returns null. Without one, only a Variant
  // holding an interface can lead to an object; everything else gives null.
  if (auto fn = gObjectFromVariant.load()) return fn(value);
  if (VarType(value) != varUnknown && VarType(value) != varDispatch) return nullptr;
  return ObjectOf(value.AsInterface().get());
}

void RaiseParameterCount() { throw EInvocationError(u"Parameter count mismatch"); }

// Takes ownership of info. If the C++ type is already registered, info is deleted here, so the
// caller must not touch it after the call.
void PublishClass(TClassInfo* info) {
  TClassStore& store = Classes();
  std::unique_lock guard(store.Lock);
  const std::type_index key(info->CppType());
  if (store.ByType.count(key)) {
    delete info;  // the first registration of a class stays
    return;
  }
  store.ByType.emplace(key, info);
  // emplace leaves an existing name alone. A second class with the same name but another C++ type
  // is still found by type and listed in InOrder, but not by name.
  store.ByName.emplace(LowerCase(info->ClassName()), info);
  store.InOrder.push_back(info);
}

}  // namespace Reflection

// ---- Properties and methods ---------------------------------------------------------------------------------

bool TPropInfo::IsStored(TObject* instance) const { return FStoredFunc ? FStoredFunc(instance) : FStoredConst; }

namespace {

// Keeps a value from reaching the wrong accessor pair. The setters run this before CheckWritable,
// so a read-only property of the wrong kind reports its type and not the missing setter.
void CheckStorage(const TPropInfo* prop, Reflection::TStorage storage) {
  if (Reflection::StorageOfType(prop->PropType()) != storage)
    throw EPropertyError(u"Invalid property type: " + prop->Name());
}

void CheckWritable(const TPropInfo* prop) {
  if (!prop->IsWritable()) throw EPropertyError(u"Property " + prop->Name() + u" is read-only");
}

}  // namespace

using Reflection::TStorage;

Int64 GetOrdProp(TObject* instance, const TPropInfo* prop) {
  CheckStorage(prop, TStorage::Ord);
  return prop->Accessor().GetOrd(instance);
}
void SetOrdProp(TObject* instance, const TPropInfo* prop, Int64 value) {
  CheckStorage(prop, TStorage::Ord);
  CheckWritable(prop);
  prop->Accessor().SetOrd(instance, value);
}
double GetFloatProp(TObject* instance, const TPropInfo* prop) {
  CheckStorage(prop, TStorage::Float);
  return prop->Accessor().GetFloat(instance);
}
void SetFloatProp(TObject* instance, const TPropInfo* prop, double value) {
  CheckStorage(prop, TStorage::Float);
  CheckWritable(prop);
  prop->Accessor().SetFloat(instance, value);
}
String GetStrProp(TObject* instance, const TPropInfo* prop) {
  CheckStorage(prop, TStorage::Str);
  return prop->Accessor().GetStr(instance);
}
void SetStrProp(TObject* instance, const TPropInfo* prop, const String& value) {
  CheckStorage(prop, TStorage::Str);
  CheckWritable(prop);
  prop->Accessor().SetStr(instance, value);
}
TObject* GetObjectProp(TObject* instance, const TPropInfo* prop) {
  CheckStorage(prop, TStorage::Obj);
  return prop->Accessor().GetObj(instance);
}
void SetObjectProp(TObject* instance, const TPropInfo* prop, TObject* value) {
  CheckStorage(prop, TStorage::Obj);
  CheckWritable(prop);
  prop->Accessor().SetObj(instance, value);
}
Ref<IInterface> GetInterfaceProp(TObject* instance, const TPropInfo* prop) {
  CheckStorage(prop, TStorage::Intf);
  return prop->Accessor().GetIntf(instance);
}
void SetInterfaceProp(TObject* instance, const TPropInfo* prop, const Ref<IInterface>& value) {
  CheckStorage(prop, TStorage::Intf);
  CheckWritable(prop);
  prop->Accessor().SetIntf(instance, value);
}
void GetVariantProp(TObject* instance, const TPropInfo* prop, Variant& value) {
  CheckStorage(prop, TStorage::Var);
  prop->Accessor().GetVar(instance, value);
}
void SetVariantProp(TObject* instance, const TPropInfo* prop, const Variant& value) {
  CheckStorage(prop, TStorage::Var);
  CheckWritable(prop);
  prop->Accessor().SetVar(instance, value);
}

namespace {

// Walks the chain instead of comparing roots: the root of TDateTime is Double, so a comparison of
// roots would turn every Double into a date.
bool IsDateTimeType(const TTypeInfo* t) {
  for (; t; t = t->BaseType)
    if (t == TypeInfoDateTime()) return true;
  return false;
}

}  // namespace

Variant GetPropValue(TObject* instance, const TPropInfo* prop, bool preferStrings) {
  const TTypeInfo* t = prop->PropType();
  switch (t->Kind) {
    case TTypeKind::tkInteger: {
      const Int64 v = GetOrdProp(instance, prop);
      // Restores the declared width and sign from the 64-bit ordinal, so a Byte holding 200
      // arrives as 200 and not as -56.
      switch (t->Size) {
        case 1:
          return t->IsUnsigned ? Variant(static_cast<Byte>(v)) : Variant(static_cast<std::int8_t>(v));
        case 2:
          return t->IsUnsigned ? Variant(static_cast<Word>(v)) : Variant(static_cast<std::int16_t>(v));
        default:
          return t->IsUnsigned ? Variant(static_cast<Cardinal>(v)) : Variant(static_cast<Integer>(v));
      }
    }
    case TTypeKind::tkInt64: {
      const Int64 v = GetOrdProp(instance, prop);
      // An unsigned value above the Int64 range travels as a negative ordinal; the cast gives it
      // back, so -1 becomes 18446744073709551615. SetPropValue makes the opposite cast.
      return t->IsUnsigned ? Variant(static_cast<UInt64>(v)) : Variant(v);
    }
    case TTypeKind::tkChar:
    case TTypeKind::tkWChar:
      return Variant(static_cast<Char>(GetOrdProp(instance, prop)));
    case TTypeKind::tkEnumeration: {
      const Int64 v = GetOrdProp(instance, prop);
      // Has to come before the name look-up, or a Boolean would arrive as the text "True". Any
      // value other than 0 counts as true.
      if (IsBoolType(t)) return Variant(v != 0);
      // An ordinal without a name gives an empty string when names are preferred.
      return preferStrings ? Variant(GetEnumName(t, v)) : Variant(static_cast<Integer>(v));
    }
    case TTypeKind::tkSet: {
      const Int64 v = GetOrdProp(instance, prop);
      return preferStrings ? Variant(SetToString(t, static_cast<UInt64>(v), false)) : Variant(v);
    }
    case TTypeKind::tkFloat: {
      const double v = GetFloatProp(instance, prop);
      return IsDateTimeType(t) ? VarFromDateTime(v) : Variant(v);
    }
    case TTypeKind::tkString:
    case TTypeKind::tkLString:
    case TTypeKind::tkWString:
    case TTypeKind::tkUString:
      return Variant(GetStrProp(instance, prop));
    case TTypeKind::tkVariant: {
      Variant v;
      GetVariantProp(instance, prop, v);
      return v;
    }
    case TTypeKind::tkInterface:
      return Variant(GetInterfaceProp(instance, prop));
    case TTypeKind::tkClass:
      return Reflection::ObjectToVariant(GetObjectProp(instance, prop));
    default:
      throw EPropertyError(u"Invalid property type: " + prop->Name());
  }
}

// The Variant is converted before the Set function checks the write access, so an unknown element
// name is reported even when the property is read-only.
void SetPropValue(TObject* instance, const TPropInfo* prop, const Variant& value) {
  const TTypeInfo* t = prop->PropType();
  switch (t->Kind) {
    case TTypeKind::tkInteger:
    case TTypeKind::tkInt64:
      SetOrdProp(instance, prop, t->IsUnsigned ? static_cast<Int64>(value.AsUInt64()) : value.AsInt64());
      return;
    case TTypeKind::tkChar:
    case TTypeKind::tkWChar:
      SetOrdProp(instance, prop, Reflection::FromVariant<Char>(value));
      return;
    case TTypeKind::tkEnumeration:
      // Text is looked up by name only, so "1" is no way to write ordinal 1. Other values are
      // taken as the ordinal without a check against the range of the enumeration.
      if (VarIsStr(value)) {
        const Integer v = GetEnumValue(t, value.AsString());
        if (v < 0) throw EPropertyConvertError(u"Invalid property element: " + value.AsString());
        SetOrdProp(instance, prop, v);
      } else if (VarType(value) == varBoolean) {
        SetOrdProp(instance, prop, value.AsBoolean() ? 1 : 0);
      } else {
        SetOrdProp(instance, prop, value.AsInteger());
      }
      return;
    case TTypeKind::tkSet:
      if (VarIsStr(value)) {
        UInt64 bits = 0;
        if (!TryStringToSet(t, value.AsString(), bits))
          throw EPropertyConvertError(u"Invalid property element: " + value.AsString());
        SetOrdProp(instance, prop, static_cast<Int64>(bits));
      } else {
        SetOrdProp(instance, prop, value.AsInt64());
      }
      return;
    case TTypeKind::tkFloat:
      // Dates are read as dates and everything else as a number; both end up as the same Double of
      // days.
      SetFloatProp(instance, prop, VarType(value) == varDate ? value.AsDateTime() : value.AsDouble());
      return;
    case TTypeKind::tkString:
    case TTypeKind::tkLString:
    case TTypeKind::tkWString:
    case TTypeKind::tkUString:
      SetStrProp(instance, prop, VarToStr(value));
      return;
    case TTypeKind::tkVariant:
      SetVariantProp(instance, prop, value);
      return;
    case TTypeKind::tkInterface:
      // Empty and Null both clear the property.
      SetInterfaceProp(instance, prop, VarIsClear(value) || VarIsNull(value) ? nullptr : value.AsInterface());
      return;
    case TTypeKind::tkClass:
      SetObjectProp(instance, prop, Reflection::ObjectFromVariant(value));
      return;
    default:
      throw EPropertyError(u"Invalid property type: " + prop->Name());
  }
}

bool TMethodInfo::IsClassMethod() const {
  return FKind == TMethodKind::mkClassProcedure || FKind == TMethodKind::mkClassFunction ||
         FKind == TMethodKind::mkClassConstructor || FKind == TMethodKind::mkClassDestructor;
}

// Checks only that an invoker exists; the instance and the arguments are handed on as they are.
void TMethodInfo::Invoke(TObject* instance, std::span<Variant> args, Variant& result) const {
  if (!FInvoker) throw ENotSupportedException(u"Method " + FName + u" cannot be invoked");
  FInvoker(instance, args, result);
}

// ---- Classes ------------------------------------------------------------------------------------------------

TClass TClassInfo::ClassParent() const {
  TClass p = FParent.load(std::memory_order_acquire);
  if (!p && FParentType) {
    p = FindClassInfo(*FParentType);
    FParent.store(p, std::memory_order_release);
  }
  return p;
}

const TTypeInfo* TClassInfo::ClassTypeInfo() const { return Kestrix::ClassTypeInfo(*FCppType); }

namespace {
// One lock for the FImplements lists of all classes.
std::shared_mutex& ImplementsLock() {
  static std::shared_mutex m;
  return m;
}
}  // namespace

bool TClassInfo::ImplementsType(const std::type_info& type, bool (*catchesAs)(void (*)())) const {
  {
    std::shared_lock guard(ImplementsLock());
    for (const auto& [t, answer] : FImplements)
      if (*t == type) return answer;
  }
  // Throws and catches a typed null pointer, so the language's own rules for base classes decide:
  // a private or ambiguous base does not count. This runs without the lock, which keeps other
  // threads from waiting for the throw.
  const bool answer = FThrowNull && catchesAs(FThrowNull);
  std::unique_lock guard(ImplementsLock());
  // Another thread may have stored the answer between the two locks; looking again keeps the list
  // free of duplicates.
  for (const auto& [t, known] : FImplements)
    if (*t == type) return known;
  FImplements.emplace_back(&type, answer);
  return answer;
}

// Compares addresses, which works because PublishClass keeps one TClassInfo per C++ type. The walk
// ends at the first parent that is not registered, so ancestors beyond such a gap are not found;
// the member searches below share this limit.
bool TClassInfo::InheritsFrom(TClass other) const {
  for (TClass c = this; c; c = c->ClassParent())
    if (c == other) return true;
  return false;
}

TObject* TClassInfo::Create() const {
  if (!FCreate) throw ENotSupportedException(u"Class " + FClassName + u" cannot be created");
  return FCreate();
}

std::vector<const TPropInfo*> TClassInfo::GetProperties() const {
  std::vector<const TPropInfo*> out;
  for (TClass c = this; c; c = c->ClassParent())
    for (const auto& p : c->FProperties) out.push_back(p.get());
  return out;
}

std::vector<const TMethodInfo*> TClassInfo::GetMethods() const {
  std::vector<const TMethodInfo*> out;
  for (TClass c = this; c; c = c->ClassParent())
    for (const auto& m : c->FMethods) out.push_back(m.get());
  return out;
}

// A redeclared property hides the inherited one, since the search starts at this class and stops
// at the first match.
const TPropInfo* TClassInfo::FindProperty(StringView name) const {
  for (TClass c = this; c; c = c->ClassParent())
    for (const auto& p : c->FProperties)
      if (SameText(p->Name(), name)) return p.get();
  return nullptr;
}

const TMethodInfo* TClassInfo::FindMethod(StringView name) const {
  for (TClass c = this; c; c = c->ClassParent())
    for (const auto& m : c->FMethods)
      if (SameText(m->Name(), name)) return m.get();
  return nullptr;
}

TClass FindClassInfo(const std::type_info& type) {
  TClassStore& store = Classes();
  std::shared_lock guard(store.Lock);
  auto it = store.ByType.find(std::type_index(type));
  return it == store.ByType.end() ? nullptr : it->second;
}

TClass FindClassInfo(StringView className) {
  TClassStore& store = Classes();
  std::shared_lock guard(store.Lock);
  // The key has to be lower-cased by the same function as in PublishClass, or the look-up would
  // miss.
  auto it = store.ByName.find(LowerCase(className));
  return it == store.ByName.end() ? nullptr : it->second;
}

std::vector<TClass> GetRegisteredClassInfos() {
  TClassStore& store = Classes();
  std::shared_lock guard(store.Lock);
  // Returns a copy made under the lock, so the caller can walk it while other classes are being
  // registered.
  return store.InOrder;
}

// The empty bodies register the two base classes without members of their own. With void in the
// place of a parent, TObject is where the parent chain ends.
KX_REGISTER_CLASS(TObject, void) {}
KX_REGISTER_CLASS(TInterfacedObject, TObject) {}

}  // namespace Kestrix
