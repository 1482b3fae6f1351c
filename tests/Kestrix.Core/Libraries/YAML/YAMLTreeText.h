// A one-line text of a YAML value tree, equal for equal trees: kinds, numbers by value, strings by text, key
// order. Shared by the tests and the fuzz targets (no gtest).
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

#include "Libraries/YAML/Kestrix.YAML.Classes.h"

namespace Kestrix::Testing {

// The flag travels through child to every nested value, so one call treats sets alike at each
// depth.
inline std::string YAMLTreeText(IYAMLValue& v, bool setsAsSequences = false) {
  auto child = [&](TYAMLValue* c) { return YAMLTreeText(*static_cast<IYAMLValue*>(c), setsAsSequences); };
  switch (v.GetValueType()) {
    case TYAMLValueType::vtMapping: {
      auto& m = dynamic_cast<TYAMLMapping&>(v);
      std::string s = "{";
      for (Integer i = 0; i < m.GetCount(); ++i) s += ToUTF8(m.KeyAt(i)) + "=" + child(m.ValueAt(i)) + ";";
      return s + "}";
    }
    case TYAMLValueType::vtSequence:
    case TYAMLValueType::vtSet: {
      auto& q = dynamic_cast<TYAMLSequence&>(v);
      // Only the opening mark tells a set from a sequence, as both close with "]": a set holding a
      // gives "<Sa;]", the sequence gives "[Sa;]".
      std::string s = v.IsSet() && !setsAsSequences ? "<" : "[";
      for (Integer i = 0; i < q.GetCount(); ++i) s += child(q.ItemAt(i)) + ";";
      return s + "]";
    }
    case TYAMLValueType::vtNull:
      return "N";
    case TYAMLValueType::vtBoolean:
      return v.AsBoolean() ? "T" : "F";
    case TYAMLValueType::vtFloat: {
      double d = 0;
      try {
        d = v.AsFloat();
      } catch (const Exception&) {
        return "D" + ToUTF8(v.GetRawValue());
      }
      if (std::isnan(d)) return "Dnan";
      // A numeral too large for a double, such as 1e999, keeps its raw text, so two different ones
      // do not both become infinity. Text with a dot, such as .inf, goes on to the number format.
      if (std::isinf(d) && v.GetRawValue().find(u".") == String::npos) return "D" + ToUTF8(v.GetRawValue());
      char buf[40];
      std::snprintf(buf, sizeof buf, "D%.17g", d);
      return buf;
    }
    case TYAMLValueType::vtInteger: {
      std::string t = ToUTF8(Trim(v.GetRawValue()));
      // Plain decimals are compared as digits, so 12345678901234567890 needs no 64-bit conversion.
      // Other forms go through AsInteger: 0x1F gives I31.
      const bool decimal = t.find_first_not_of("+-0123456789") == std::string::npos;
      if (!decimal) return "I" + std::to_string(v.AsInteger());
      const bool negative = !t.empty() && t[0] == '-';
      // Signs and leading zeros drop out: -007 gives I-7, while -0 leaves no digits and gives I0.
      size_t i = t.find_first_not_of("+-0");
      std::string digits = i == std::string::npos ? "0" : t.substr(i);
      return std::string("I") + (negative && digits != "0" ? "-" : "") + digits;
    }
    default:
      return "S" + ToUTF8(v.AsString());
  }
}

}  // namespace Kestrix::Testing
