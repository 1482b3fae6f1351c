// Variant tests and conversions used by the serializers and the variable module.
#pragma once

#include "RTL/Variants.h"

namespace Kestrix {

// 0 for Null; otherwise the standard conversion (Empty gives 0, a text that is no number raises).
Integer VarToInt(const Variant& V);

class TVariantUtils {
 public:
  TVariantUtils() = delete;
  static bool VarIsEmptyOrNull(const Variant& V);
  // The Delphi type name that stands for a variant type code (array and reference bits ignored).
  static String VarTypeName(TVarType TypeCode);
  // Whether the value can be stored as text: an automation object only when its text form can be had;
  // never an object without automation, an array or a custom variant type.
  static bool VarCanConvertToString(const Variant& V);
};

}  // namespace Kestrix
