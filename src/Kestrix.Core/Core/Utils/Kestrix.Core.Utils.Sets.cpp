/*
 * Turns the bits of a 32-bit set value into text and back, using the type information to name the
 * members. Both public methods first ask ElementType for the root element type and give an empty
 * result when the type is not a set. Writing goes through ElementName and reading through
 * ElementValue, so enumeration members travel as names and integer members as decimal numbers.
 */
#include "Core/Utils/Kestrix.Core.Utils.Sets.h"

#include "RTL/TypInfo.h"

namespace Kestrix {

namespace {

// The element type of a set type; nil for any other type. Elements are enumerations or integers.
const TTypeInfo* ElementType(const TTypeInfo* typeInfo) {
  // The null test has to come first because GetRootType's result is dereferenced at once.
  if (!typeInfo || GetRootType(typeInfo)->Kind != TTypeKind::tkSet) return nullptr;
  const TTypeInfo* element = GetRootType(GetRootType(typeInfo)->CompType);
  if (!element || (element->Kind != TTypeKind::tkEnumeration && element->Kind != TTypeKind::tkInteger))
    throw EAssertionFailed(u"A set's elements must be of an enumeration or integer type");
  return element;
}

String ElementName(const TTypeInfo* element, Integer n) {
  return element->Kind == TTypeKind::tkEnumeration ? GetEnumName(element, n) : IntToStr(n);
}

// Gives -1 for a number that does not parse or lies outside the element's range; StringToSetZC
// treats a negative result as an unknown name.
Integer ElementValue(const TTypeInfo* element, StringView name) {
  if (element->Kind == TTypeKind::tkEnumeration) return GetEnumValue(element, name);
  Integer v;
  return TryStrToInt(name, v) && v >= element->MinValue && v <= element->MaxValue ? v : -1;
}

}  // namespace

String TSetUtils::SetToStringZC(const TTypeInfo* typeInfo, Cardinal value) {
  const TTypeInfo* element = ElementType(typeInfo);
  if (!element) return String();
  String r = u"[";
  bool first = true;
  for (Integer n = 0; n < 32; ++n) {
    if (!(value & (Cardinal(1) << n))) continue;
    if (!first) r += u',';
    r += ElementName(element, n);
    first = false;
  }
  return r + u"]";
}

Cardinal TSetUtils::StringToSetZC(const TTypeInfo* typeInfo, StringView text) {
  const TTypeInfo* element = ElementType(typeInfo);
  if (!element) return 0;
  auto isDelimiter = [](Char c) { return c == u' ' || c == u',' || c == u']'; };
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'[')) ++i;
  Cardinal result = 0;
  while (i < text.size()) {
    size_t j = i;
    while (j < text.size() && !isDelimiter(text[j])) ++j;
    if (j > i) {
      const Integer v = ElementValue(element, text.substr(i, j - i));
      if (v < 0) throw Exception(u"Invalid Enum Value!");
      // Shifting a 32-bit value by 32 or more is undefined, so a valid member from 32 upwards is
      // accepted but sets no bit. For members 0 and 3 the result is 1 | 8 = 9.
      if (v < 32) result |= Cardinal(1) << v;
    }
    while (j < text.size() && isDelimiter(text[j])) ++j;
    i = j;
  }
  return result;
}

}  // namespace Kestrix
