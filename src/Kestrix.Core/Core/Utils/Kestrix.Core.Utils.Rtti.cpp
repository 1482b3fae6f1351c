/*
 * Converts property values to text and back by switching on the kind in the property's type info.
 * Reading never lets an exception out: a failure becomes an empty string. Writing parses the text
 * first and then stores it, and each kind has its own answer to text that does not parse.
 * DescribeUnreadValue repeats the setter's parsing without storing anything, so a change to what
 * one accepts must be made in the other too. The overloads taking a name look the property up in
 * the object's class and pass it on.
 */
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"

#include <limits>

#include "RTL/Classes.h"
#include "RTL/Rtti.h"
#include "RTL/Variants.h"

namespace Kestrix {

namespace {

// Ordinals travel as Int64 whatever their type, so the sign has to come from the type: the bits of
// -1 print as 18446744073709551615 when the type is unsigned.
String OrdinalText(const TTypeInfo* t, Int64 v) {
  return t->IsUnsigned ? UIntToStr(static_cast<UInt64>(v)) : IntToStr(v);
}

String EnumValueAlias(const TTypeInfo* t, const String& value) {
  // Loaded once into a local, so the pointer tested is the pointer called even if another thread
  // installs a function in between.
  const TEnumValueAliasFunc alias = EnumValueAliasMethod.load(std::memory_order_acquire);
  return alias ? alias(t, value) : value;
}

}  // namespace

std::atomic<TEnumValueAliasFunc> EnumValueAliasMethod{nullptr};

String GetPropAsString(TObject* object, const TPropInfo* prop) {
  if (!object || !prop) return String();
  try {
    // The try covers the property's own getter as well as the conversion, so a getter that throws
    // also reads as an empty string.
    const TTypeInfo* t = prop->PropType();
    switch (t->Kind) {
      case TTypeKind::tkInteger:
      case TTypeKind::tkInt64:
        return OrdinalText(t, GetOrdProp(object, prop));
      case TTypeKind::tkChar:
      case TTypeKind::tkWChar:
        return String(1, static_cast<Char>(GetOrdProp(object, prop)));
      case TTypeKind::tkEnumeration:
        return GetEnumName(t, GetOrdProp(object, prop));
      case TTypeKind::tkFloat:
        return FloatToStr(GetFloatProp(object, prop));
      case TTypeKind::tkString:
      case TTypeKind::tkLString:
      case TTypeKind::tkWString:
      case TTypeKind::tkUString:
        return GetStrProp(object, prop);
      case TTypeKind::tkSet:
        return SetToString(t, static_cast<UInt64>(GetOrdProp(object, prop)), true);
      case TTypeKind::tkVariant: {
        Variant v;
        GetVariantProp(object, prop, v);
        return VarToStr(v);
      }
      default:
        return String();
    }
  } catch (...) {
    return String();
  }
}

void SetPropAsString(TObject* object, const TPropInfo* prop, const String& value) {
  if (!object || !prop) return;
  const TTypeInfo* t = prop->PropType();
  // Handled ahead of the IsWritable test because the list is changed in place and the property
  // itself is never assigned; a read-only list property therefore still takes its text.
  if (t->Kind == TTypeKind::tkClass) {
    // A string list takes the text into the list the property holds.
    if (t->Name != u"TStrings") return;
    try {
      if (auto* list = dynamic_cast<TStrings*>(GetObjectProp(object, prop))) list->SetText(value);
    } catch (...) {
    }
    return;
  }
  if (!prop->IsWritable()) return;
  switch (t->Kind) {
    case TTypeKind::tkInteger:
    case TTypeKind::tkInt64: {
      // Values outside the property's type are refused like text that is no number.
      Int64 v = 0;
      if (t->IsUnsigned) {
        UInt64 u = 0;
        // An 8-byte unsigned type skips the comparison, since the upper half of its range does not
        // fit the signed MaxValue. For a narrower type with MaxValue 255, "300" parses but fails
        // the test, so v stays 0 and 0 is stored.
        if (TryStrToUInt64(value, u) && (t->Size >= 8 || u <= static_cast<UInt64>(t->MaxValue)))
          v = static_cast<Int64>(u);
      } else if (!TryStrToInt64(value, v) || v < t->MinValue || v > t->MaxValue) {
        // A number that parsed but lies out of range is still in v here, so it has to be cleared
        // before the store below.
        v = 0;
      }
      SetOrdProp(object, prop, v);
      return;
    }
    case TTypeKind::tkChar:
    case TTypeKind::tkWChar:
      // Only the first UTF-16 unit counts; the rest of a longer text is ignored.
      SetOrdProp(object, prop, value.empty() ? 0 : static_cast<Int64>(value[0]));
      return;
    case TTypeKind::tkEnumeration: {
      // Only the four Boolean types themselves read Boolean words; an alias reads its value names.
      if (IsBoolType(t) && !t->BaseType) {
        bool b = false;
        if (TryStrToBool(value, b)) SetOrdProp(object, prop, b ? 1 : 0);
        return;
      }
      // The alias is applied before the look-up, so a text saved under an old value name finds the
      // current one. A negative result means no such name, and nothing is stored.
      const Integer v = GetEnumValue(t, EnumValueAlias(t, value));
      if (v >= 0) SetOrdProp(object, prop, v);
      return;
    }
    case TTypeKind::tkFloat: {
      String text = value;
      // Both words are stored as zero. Other text goes to StrToFloat as it is, and with no try
      // around it here the exception reaches the caller.
      if (SameText(text, u"NAN") || SameText(text, u"INF")) text = u"0.0";
      // Our decimal separator is always "."; nothing reads the machine's locale.
      SetFloatProp(object, prop, StrToFloat(text));
      return;
    }
    case TTypeKind::tkString:
    case TTypeKind::tkLString:
    case TTypeKind::tkWString:
    case TTypeKind::tkUString:
      SetStrProp(object, prop, value);
      return;
    case TTypeKind::tkSet: {
      UInt64 bits = 0;
      // The property is written only after the whole text has been parsed, so a bad element never
      // leaves a half-applied set.
      if (TryStringToSet(t, value, bits)) SetOrdProp(object, prop, static_cast<Int64>(bits));
      return;
    }
    case TTypeKind::tkVariant:
      SetVariantProp(object, prop, Variant(value));
      return;
    default:
      return;
  }
}

// Every test here has to match the one in SetPropAsString. A property that is not writable gives
// no message, as the setter does not parse text for it.
String DescribeUnreadValue(const TPropInfo* prop, const String& value) {
  if (!prop || !prop->IsWritable()) return String();
  const TTypeInfo* t = prop->PropType();
  // Made only for a value that does not read: this runs for every property a project sets.
  auto quoted = [&value] { return u"'" + value + u"'"; };
  const char16_t* const keeps = u"; the property keeps its value";
  auto names = [](const TTypeInfo* type) {
    String list;
    for (const String& name : type->Names) list += (list.empty() ? u"" : u", ") + name;
    return list;
  };
  switch (t->Kind) {
    case TTypeKind::tkInteger:
    case TTypeKind::tkInt64: {
      bool fits = false;
      if (t->IsUnsigned) {
        UInt64 u = 0;
        fits = TryStrToUInt64(value, u) && (t->Size >= 8 || u <= static_cast<UInt64>(t->MaxValue));
      } else {
        Int64 v = 0;
        fits = TryStrToInt64(value, v) && v >= t->MinValue && v <= t->MaxValue;
      }
      if (fits) return String();
      Int64 any = 0;
      UInt64 unsignedAny = 0;
      // Parsed again without the type's limits, only to choose the wording: with MaxValue 255,
      // "300" is out of range while "ten" is not a number. The unsigned attempt catches numbers
      // above the Int64 maximum.
      const bool number = TryStrToInt64(value, any) || TryStrToUInt64(value, unsignedAny);
      return quoted() + (number ? u" is out of the property's range" : u" is not a number") + u"; it reads as 0";
    }
    case TTypeKind::tkEnumeration: {
      if (IsBoolType(t) && !t->BaseType) {
        bool b = false;
        return TryStrToBool(value, b) ? String() : quoted() + u" is not true or false" + keeps;
      }
      if (GetEnumValue(t, EnumValueAlias(t, value)) >= 0) return String();
      return quoted() + u" is not one of " + names(t) + keeps;
    }
    case TTypeKind::tkFloat: {
      double d = 0;
      // NAN and INF count as readable because the setter accepts them, storing zero.
      if (SameText(value, u"NAN") || SameText(value, u"INF") || TryStrToFloat(value, d)) return String();
      return quoted() + u" is not a number" + keeps;
    }
    case TTypeKind::tkSet: {
      UInt64 bits = 0;
      if (TryStringToSet(t, value, bits)) return String();
      return quoted() + u" is not a set of " + (t->CompType ? names(t->CompType) : String()) + keeps;
    }
    // Strings, characters and variants end here: the setter takes whatever text they are given, so
    // there is nothing to report.
    default:
      return String();
  }
}

String GetPropAsString(TObject* object, StringView propName) {
  TClass cls = ClassOf(object);
  // An unknown name needs no test of its own, as the overload called returns an empty string for a
  // null property.
  return cls ? GetPropAsString(object, cls->FindProperty(propName)) : String();
}

void SetPropAsString(TObject* object, StringView propName, const String& value) {
  TClass cls = ClassOf(object);
  if (cls) SetPropAsString(object, cls->FindProperty(propName), value);
}

TStringList* GetPropertyList(TObject* object, bool sortList) {
  auto* list = new TStringList();
  TClass cls = ClassOf(object);
  if (!cls) return list;
  for (const TPropInfo* p : cls->GetProperties()) {
    if (p->Visibility() != TMemberVisibility::mvPublished) continue;
    bool seen = false;
    // A name may turn up more than once among the class's properties; the first one met is kept
    // and later ones differing at most in case are skipped. This runs before the sort, so the
    // order of GetProperties decides which wins.
    for (Integer i = 0; i < list->Count() && !seen; ++i) seen = SameText(list->Strings(i), p->Name());
    if (!seen) list->AddObject(p->Name(), const_cast<TPropInfo*>(p));
  }
  if (sortList) list->Sort();
  return list;
}

String TValueUtils::ValueToString(const TValue& value) {
  if (value.IsEmpty()) return String();
  const TTypeInfo* t = value.TypeInfo();
  switch (t->Kind) {
    case TTypeKind::tkInteger:
    case TTypeKind::tkInt64:
      return OrdinalText(t, value.AsOrdinal());
    case TTypeKind::tkChar:
    case TTypeKind::tkWChar:
      return String(1, static_cast<Char>(value.AsOrdinal()));
    case TTypeKind::tkEnumeration:
      return GetEnumName(t, value.AsOrdinal());
    case TTypeKind::tkFloat:
      return FloatToStr(value.AsExtended());
    case TTypeKind::tkString:
    case TTypeKind::tkLString:
    case TTypeKind::tkWString:
    case TTypeKind::tkUString:
      return value.AsString();
    case TTypeKind::tkSet:
      return SetToString(t, static_cast<UInt64>(value.AsOrdinal()), true);
    case TTypeKind::tkClass:
      // A null object fails the cast just as an object of another class does, and both give an
      // empty string.
      if (auto* list = dynamic_cast<TStrings*>(value.AsObject())) return list->Text();
      return String();
    case TTypeKind::tkInterface:
      return String();
    case TTypeKind::tkVariant:
      // Only the variant conversion is guarded; an exception from another branch reaches the
      // caller, unlike in GetPropAsString.
      try {
        return VarToStr(value.AsVariant());
      } catch (...) {
        return String();
      }
    default:
      throw Exception(u"Unable to convert value to string " + t->Name);
  }
}

}  // namespace Kestrix
