/*
 * Builds a two-digit number from the digits beside a version text's first dot: "v4.7.2" gives 4 *
 * 10 + 7 = 47, and "v4" gives 0.
 */
#include "Core/DotNetFrameWork/Kestrix.Core.DotNetFrameWork.Interfaces.h"

namespace Kestrix {

Integer VersionToBigInt(StringView version) {
  const size_t dot = version.find(u'.');
  if (dot == StringView::npos || dot == 0 || dot + 1 >= version.size()) return 0;
  const auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
  const char16_t major = version[dot - 1];
  const char16_t minor = version[dot + 1];
  if (!isDigit(major) || !isDigit(minor)) return 0;
  return (major - u'0') * 10 + (minor - u'0');
}

}  // namespace Kestrix
