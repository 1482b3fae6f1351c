// How file names and masks compare without case (the class library's own, for its finders and masks): each
// UTF-16 unit upper-cased alone, ASCII without a table look-up, surrogate halves as they are.
#pragma once

#include <unicode/uchar.h>

#include "RTL/System.h"

namespace Kestrix {

inline Char FoldNameChar(Char c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<Char>(c - 32) : c;
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  return static_cast<Char>(u_toupper(c));
}

}  // namespace Kestrix
