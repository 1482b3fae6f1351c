#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "Core/Serialization/Kestrix.Core.Serialization.h"

namespace Kestrix {

namespace {

// ---- Float text (until the class library's FloatToStr / StrToFloat are in) ----------------------------------

String FloatText(double v) {
  if (std::isnan(v)) return u"NAN";
  if (std::isinf(v)) return v > 0 ? u"INF" : u"-INF";
  if (v == 0) return u"0";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.14e", v);
  std::string s = buf;
  const bool negative = s[0] == '-';
  if (negative) s.erase(0, 1);
  const size_t e = s.find('e');
  std::string digits = s.substr(0, 1) + s.substr(2, e - 2);
  const int exponent = std::stoi(s.substr(e + 1)) + 1;  // digits before the decimal point
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out;
  if (exponent > 15 || exponent < -3) {
    out = digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += "E" + std::to_string(exponent - 1);
  } else if (exponent <= 0) {
    out = "0." + std::string(static_cast<size_t>(-exponent), '0') + digits;
  } else if (static_cast<size_t>(exponent) >= digits.size()) {
    out = digits + std::string(static_cast<size_t>(exponent) - digits.size(), '0');
  } else {
    out = digits.substr(0, static_cast<size_t>(exponent)) + "." + digits.substr(static_cast<size_t>(exponent));
  }
  return FromUTF8((negative ? "-" : "") + out);
}

bool TryFloatValue(const String& text, double& value) {
  std::string s = ToUTF8(Trim(text));
  if (!s.empty() && s[0] == '+') s.erase(0, 1);
  if (s.empty()) return false;
  const char* end = s.data() + s.size();
  auto [ptr, ec] = std::from_chars(s.data(), end, value);
  return ec == std::errc() && ptr == end;
}

double FloatValue(const String& text) {
  double v = 0;
  if (!TryFloatValue(text, v)) throw EConvertError(u"'" + text + u"' is not a valid floating point value");
  return v;
}

bool TryBoolValue(const String& text, bool& value) {
  if (SameText(text, u"True")) {
    value = true;
    return true;
  }
  if (SameText(text, u"False")) {
    value = false;
    return true;
  }
  double d = 0;
  if (TryFloatValue(text, d)) {
    value = d != 0;
    return true;
  }
  return false;
}

bool IsBoolTypeName(const String& name) {
  return name == u"Boolean" || name == u"ByteBool" || name == u"WordBool" || name == u"LongBool";
}

String OrdinalText(const TTypeInfo* t, Int64 v) {
  return t->IsUnsigned ? UIntToStr(static_cast<UInt64>(v)) : IntToStr(v);
}

}  // namespace

bool IsBoolType(const TTypeInfo* type) {
  const TTypeInfo* root = GetRootType(type);
  return root && root->Kind == TTypeKind::tkEnumeration && IsBoolTypeName(root->Name);
}

String GetPropAsString(TObject* object, const TPropInfo* prop) {
  if (!object || !prop) return String();
  try {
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
        return FloatText(GetFloatProp(object, prop));
      case TTypeKind::tkString:
      case TTypeKind::tkLString:
      case TTypeKind::tkWString:
      case TTypeKind::tkUString:
        return GetStrProp(object, prop);
      case TTypeKind::tkSet:
        return SetToString(t, static_cast<UInt64>(GetOrdProp(object, prop)), true);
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
  if (!prop->IsWritable()) return;
  switch (t->Kind) {
    case TTypeKind::tkInteger:
    case TTypeKind::tkInt64: {
      // Values outside the property's type are refused like text that is no number.
      Int64 v = 0;
      if (t->IsUnsigned) {
        UInt64 u = 0;
        if (TryStrToUInt64(value, u) && (t->Size >= 8 || u <= static_cast<UInt64>(t->MaxValue)))
          v = static_cast<Int64>(u);
      } else if (!TryStrToInt64(value, v) || v < t->MinValue || v > t->MaxValue) {
        v = 0;
      }
      SetOrdProp(object, prop, v);
      return;
    }
    case TTypeKind::tkChar:
    case TTypeKind::tkWChar:
      SetOrdProp(object, prop, value.empty() ? 0 : static_cast<Int64>(value[0]));
      return;
    case TTypeKind::tkEnumeration: {
      if (IsBoolTypeName(t->Name)) {
        bool b = false;
        if (TryBoolValue(value, b)) SetOrdProp(object, prop, b ? 1 : 0);
        return;
      }
      const Integer v = GetEnumValue(t, TSerializationRegistry::GetEnumValueAlias(t, value));
      if (v >= 0) SetOrdProp(object, prop, v);
      return;
    }
    case TTypeKind::tkFloat: {
      String text = value;
      if (SameText(text, u"NAN") || SameText(text, u"INF")) text = u"0.0";
      // Our decimal separator is always "."; nothing reads the machine's locale.
      SetFloatProp(object, prop, FloatValue(text));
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
      if (TryStringToSet(t, value, bits)) SetOrdProp(object, prop, static_cast<Int64>(bits));
      return;
    }
    default:
      return;
  }
}

String GetPropAsString(TObject* object, StringView propName) {
  TClass cls = ClassOf(object);
  return cls ? GetPropAsString(object, cls->FindProperty(propName)) : String();
}

void SetPropAsString(TObject* object, StringView propName, const String& value) {
  TClass cls = ClassOf(object);
  if (cls) SetPropAsString(object, cls->FindProperty(propName), value);
}

}  // namespace Kestrix
