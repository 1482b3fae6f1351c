/*
 * Looks up a code page number in a fixed table and cuts the descriptive part out of the name found
 * there. The table is constant and the lookup keeps no state, so calls do not affect each other. A
 * number missing from the table gives a fixed word instead of an error.
 */
#include "Core/Utils/Kestrix.Core.Utils.Unicode.h"

#include "RTL/SysUtils.h"

namespace Kestrix {

namespace {

// The code pages' names as the Windows code-page information gives them.
struct TCodePageName {
  // The search compares this number only; the digits at the start of Name are never parsed, so a
  // new entry must carry the right number here.
  Cardinal CodePage;
  const char16_t* Name;
};

// Entries stand in ascending order for reading only, as the search is linear and does not rely on
// it. Each number should occur once, because the first match ends the search.
constexpr TCodePageName cCodePageNames[] = {
    {37, u"37    (IBM EBCDIC - U.S./Canada)"},
    {437, u"437   (OEM - United States)"},
    {500, u"500   (IBM EBCDIC - International)"},
    {708, u"708   (Arabic - ASMO)"},
    {720, u"720   (Arabic - Transparent ASMO)"},
    {737, u"737   (OEM - Greek 437G)"},
    {775, u"775   (OEM - Baltic)"},
    {850, u"850   (OEM - Multilingual Latin I)"},
    {852, u"852   (OEM - Latin II)"},
    {855, u"855   (OEM - Cyrillic)"},
    {857, u"857   (OEM - Turkish)"},
    {858, u"858   (OEM - Multilingual Latin I + Euro)"},
    {860, u"860   (OEM - Portuguese)"},
    {861, u"861   (OEM - Icelandic)"},
    {862, u"862   (OEM - Hebrew)"},
    {863, u"863   (OEM - Canadian French)"},
    {864, u"864   (OEM - Arabic)"},
    {865, u"865   (OEM - Nordic)"},
    {866, u"866   (OEM - Russian)"},
    {869, u"869   (OEM - Modern Greek)"},
    {874, u"874   (ANSI/OEM - Thai)"},
    {875, u"875   (IBM EBCDIC - Modern Greek)"},
    {932, u"932   (ANSI/OEM - Japanese Shift-JIS)"},
    {936, u"936   (ANSI/OEM - Simplified Chinese GBK)"},
    {949, u"949   (ANSI/OEM - Korean)"},
    {950, u"950   (ANSI/OEM - Traditional Chinese Big5)"},
    {1026, u"1026  (IBM EBCDIC - Turkish (Latin-5))"},
    {1250, u"1250  (ANSI - Central Europe)"},
    {1251, u"1251  (ANSI - Cyrillic)"},
    {1252, u"1252  (ANSI - Latin I)"},
    {1253, u"1253  (ANSI - Greek)"},
    {1254, u"1254  (ANSI - Turkish)"},
    {1255, u"1255  (ANSI - Hebrew)"},
    {1256, u"1256  (ANSI - Arabic)"},
    {1257, u"1257  (ANSI - Baltic)"},
    {1258, u"1258  (ANSI/OEM - Viet Nam)"},
    {1361, u"1361  (ANSI/OEM - Korean (Johab))"},
    {10000, u"10000 (MAC - Roman)"},
    {20127, u"20127 (US-ASCII)"},
    {20866, u"20866 (Russian - KOI8)"},
    {21866, u"21866 (Ukrainian - KOI8-U)"},
    {28591, u"28591 (ISO 8859-1 Latin I)"},
    {28592, u"28592 (ISO 8859-2 Central Europe)"},
    {28595, u"28595 (ISO 8859-5 Cyrillic)"},
    {28597, u"28597 (ISO 8859-7 Greek)"},
    {28599, u"28599 (ISO 8859-9 Latin 5)"},
    {28605, u"28605 (ISO 8859-15 Latin 9)"},
    {50220, u"50220 (ISO-2022 Japanese with no halfwidth Katakana)"},
    {51932, u"51932 (EUC-Japanese)"},
    {51949, u"51949 (EUC-Korean)"},
    {54936, u"54936 (GB18030 Simplified Chinese)"},
    {65000, u"65000 (UTF-7)"},
    {65001, u"65001 (UTF-8)"},
};

}  // namespace

String TUnicodeUtils::CodePageToString(Cardinal CodePage) {
  for (const auto& entry : cCodePageNames) {
    if (entry.CodePage != CodePage) continue;
    // As the pattern "\((.*)\)" takes it: from the first "(" to the last ")".
    const StringView name = entry.Name;
    const auto open = name.find(u'(');
    // Searching from the end keeps inner parentheses: 1026 gives "IBM EBCDIC - Turkish (Latin-5)",
    // where the first closing one would cut the text short.
    const auto close = name.rfind(u')');
    // These cases must leave before the subtraction below, whose unsigned result would otherwise
    // wrap to a huge length.
    if (open == StringView::npos || close == StringView::npos || close < open) return String();
    // For 1252 the parentheses are at 6 and 21, so 21 - 6 - 1 = 14 characters are taken from
    // position 7, "ANSI - Latin I".
    return String(name.substr(open + 1, close - open - 1));
  }
  // Reached only when no entry matched, since a matching one returns from inside the loop.
  return u"unknown";
}

}  // namespace Kestrix
