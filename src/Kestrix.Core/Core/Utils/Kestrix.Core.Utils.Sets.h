// Sets as text through their type information: "[name,name]".
#pragma once

#include "RTL/System.h"

namespace Kestrix {

struct TTypeInfo;

struct TSetUtils {
  // "[" + the member names in ascending order, separated by "," + "]"; empty for a type that is not a set.
  // Members 0..31 only.
  static String SetToStringZC(const TTypeInfo* typeInfo, Cardinal value);
  // Reads that form, with or without brackets and blanks; an unknown name raises "Invalid Enum Value!".
  static Cardinal StringToSetZC(const TTypeInfo* typeInfo, StringView text);
};

}  // namespace Kestrix
