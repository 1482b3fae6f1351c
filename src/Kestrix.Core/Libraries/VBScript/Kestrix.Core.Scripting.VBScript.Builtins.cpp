/*
 * Implements the language's built-in functions, constants and run-time error texts. A name is
 * looked up with FindVBScriptBuiltin and its row handed to CallVBScriptBuiltin, which checks the
 * arguments before the entry runs; entries therefore read their required arguments unchecked. The
 * entries share a small set of conversions, which settle how Empty, Null, text and objects are
 * treated and which error number a bad value gives. Engine state, such as the random seed and the
 * length cap, comes in through IVBScriptBuiltinHost. The name indexes are built on first use and
 * not changed afterwards, so engines can share them.
 */
#include "Libraries/VBScript/Kestrix.Core.Scripting.VBScript.Builtins.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.DispatchBase.h"
#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.Functions.h"
#include "Libraries/VBScript/Kestrix.Core.Scripting.VBScript.Compiler.h"
#include "Libraries/VBScript/Kestrix.Core.Scripting.VBScript.RegExp.h"
#include "RTL/Clock.h"
#include "RTL/DateUtils.h"
#include "RTL/Encoding.h"

namespace Kestrix {

// An empty description is replaced by the standard text of the number, so an error made from a
// number alone still has a message. An empty source is kept, and the code that reports the error
// fills in the default.
EVBScriptRuntimeError::EVBScriptRuntimeError(Integer number, String description, String source)
    : Exception(description.empty() ? VBScriptRuntimeErrorText(number) : std::move(description)),
      FNumber(number),
      FSource(std::move(source)) {}

namespace {

// Rows of this type must stay in ascending order of Number, since VBScriptRuntimeErrorText
// searches them by halves; a row out of place might not be found.
struct TVBErrorText {
  Integer Number;
  const char16_t* Text;
};

// The run-time errors, by number.
constexpr TVBErrorText cVBRuntimeErrorTexts[] = {
    {5, u"Invalid procedure call or argument"},
    {6, u"Overflow"},
    {7, u"Out of memory"},
    {9, u"Subscript out of range"},
    {10, u"This array is fixed or temporarily locked"},
    {11, u"Division by zero"},
    {13, u"Type mismatch"},
    {14, u"Out of string space"},
    {17, u"Can't perform requested operation"},
    {28, u"Out of stack space"},
    {35, u"Sub or Function not defined"},
    {48, u"Error in loading DLL"},
    {51, u"Internal error"},
    {52, u"Bad file name or number"},
    {53, u"File not found"},
    {54, u"Bad file mode"},
    {55, u"File already open"},
    {57, u"Device I/O error"},
    {58, u"File already exists"},
    {61, u"Disk full"},
    {62, u"Input past end of file"},
    {67, u"Too many files"},
    {68, u"Device unavailable"},
    {70, u"Permission denied"},
    {71, u"Disk not ready"},
    {74, u"Can't rename with different drive"},
    {75, u"Path/File access error"},
    {76, u"Path not found"},
    {91, u"Object variable not set"},
    {92, u"For loop not initialized"},
    {94, u"Invalid use of Null"},
    {322, u"Can't create necessary temporary file"},
    {424, u"Object required"},
    {429, u"ActiveX component can't create object"},
    {430, u"Class doesn't support Automation"},
    {432, u"File name or class name not found during Automation operation"},
    {438, u"Object doesn't support this property or method"},
    {440, u"Automation error"},
    {445, u"Object doesn't support this action"},
    {446, u"Object doesn't support named arguments"},
    {447, u"Object doesn't support current locale setting"},
    {448, u"Named argument not found"},
    {449, u"Argument not optional"},
    {450, u"Wrong number of arguments or invalid property assignment"},
    {451, u"Object not a collection"},
    {453, u"Specified DLL function not found"},
    {455, u"Code resource lock error"},
    {457, u"This key is already associated with an element of this collection"},
    {458, u"Variable uses an Automation type not supported in VBScript"},
    {462, u"The remote server machine does not exist or is unavailable"},
    {481, u"Invalid picture"},
    {500, u"Variable is undefined"},
    {501, u"Illegal assignment"},
    {502, u"Object not safe for scripting"},
    {503, u"Object not safe for initializing"},
    {504, u"Object not safe for creating"},
    {505, u"Invalid or unqualified reference"},
    {506, u"Class not defined"},
    {507, u"An exception occurred"},
    {5016, u"Regular Expression object expected"},
    {5017, u"Syntax error in regular expression"},
    {5018, u"Unexpected quantifier"},
    {5019, u"Expected ']' in regular expression"},
    {5020, u"Expected ')' in regular expression"},
    {5021, u"Invalid range in character set"},
    {32811, u"Element not found"},
};

// The compile errors keep their texts with the compiler; Err.Raise of such a number reads them too.
constexpr Integer cVBFirstCompileError = 1001;
constexpr Integer cVBLastCompileError = 1058;

}  // namespace

String VBScriptRuntimeErrorText(Integer number) {
  const auto* end = std::end(cVBRuntimeErrorTexts);
  // Finds the first row whose number is not below the one asked for; only an exact match counts,
  // so 8 lands on the row of 9 and is rejected.
  const auto* it = std::lower_bound(std::begin(cVBRuntimeErrorTexts), end, number,
                                    [](const TVBErrorText& e, Integer n) { return e.Number < n; });
  if (it != end && it->Number == number) return it->Text;
  if (number >= cVBFirstCompileError && number <= cVBLastCompileError) {
    String text = VBScriptErrorText(number);
    // A number in the compile range whose text equals that of 1002 is taken to have no text of its
    // own, unless it is 1002 itself, and falls through to the unknown text.
    if (number == 1002 || text != VBScriptErrorText(1002)) return text;
  }
  return u"Unknown runtime error";
}

namespace {

using TVBArgs = std::span<const Variant>;

[[noreturn]] void VBRaise(Integer number) { throw EVBScriptRuntimeError(number); }

// Automation marks a skipped argument with this error value: in F(1, , 3) the second argument is
// present in the list but missing in this sense.
bool VBIsMissing(const Variant& v) {
  HRESULT code = 0;
  return VarIsError(v, code) && code == DISP_E_PARAMNOTFOUND;
}
bool VBGiven(TVBArgs a, size_t i) { return i < a.size() && !VBIsMissing(a[i]); }

bool VBIsText(const Variant& v) { return VarIsStr(v); }
// Looks at the type alone, so Nothing counts as an object too.
bool VBIsObject(const Variant& v) { return v.VType() == varDispatch || v.VType() == varUnknown; }
// Boolean is left out on purpose: callers have to turn True into -1 themselves.
bool VBIsWholeType(TVarType t) {
  switch (t) {
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord: case varLongWord:
    case varInt64: case varUInt64:
      return true;
    default:
      return false;
  }
}

// ---- Numbers from text ------------------------------------------------------------------------------------

enum class TVBNumberText { Number, NotNumber, TooLarge };

// A number as the language reads it from text: blanks around it, &H and &O forms (four hex digits or fewer, or
// an octal value up to 177777, wrap as an Integer, more as a Long), or a decimal with an optional exponent.
TVBNumberText VBParseNumber(StringView s, double& value) {
  // Blanks and tabs are cut at both ends only; one between digits makes the text no number.
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == u' ' || s[b] == u'\t')) ++b;
  while (e > b && (s[e - 1] == u' ' || s[e - 1] == u'\t')) --e;
  s = s.substr(b, e - b);
  if (s.empty()) return TVBNumberText::NotNumber;
  if (s.size() >= 2 && s[0] == u'&' && (s[1] == u'H' || s[1] == u'h' || s[1] == u'O' || s[1] == u'o')) {
    const bool hex = s[1] == u'H' || s[1] == u'h';
    const StringView digits = s.substr(2);
    // Eight hex or eleven octal digits are the most a 32-bit value can need, which also keeps n
    // far from overflowing its 64 bits. Eleven octal digits can still exceed 32 bits, hence the
    // test after the loop.
    if (digits.empty() || digits.size() > (hex ? 8u : 11u)) return TVBNumberText::NotNumber;
    UInt64 n = 0;
    for (char16_t c : digits) {
      Integer d;
      if (c >= u'0' && c <= u'9') d = c - u'0';
      else if (hex && c >= u'a' && c <= u'f') d = c - u'a' + 10;
      else if (hex && c >= u'A' && c <= u'F') d = c - u'A' + 10;
      else return TVBNumberText::NotNumber;
      if (!hex && d > 7) return TVBNumberText::NotNumber;
      n = n * (hex ? 16 : 8) + static_cast<UInt64>(d);
    }
    if (n > 0xFFFFFFFFull) return TVBNumberText::TooLarge;
    // For hex the number of digits decides, for octal the value: &HFFFF is -1 but &H0FFFF is
    // 65535, while &O177777 is -1 and &O200000 is 65536.
    const bool small = hex ? digits.size() <= 4 : n <= 0xFFFF;
    value = small ? static_cast<double>(static_cast<int16_t>(static_cast<uint16_t>(n)))
                  : static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(n)));
    return TVBNumberText::Number;
  }
  // from_chars reads char, not UTF-16, so the text is copied as it is checked. Only signs, ASCII
  // digits, the point and the exponent letter get in, so the narrowing casts lose nothing. The
  // point is always the decimal sign, whatever the format settings say.
  std::string ascii;
  ascii.reserve(s.size());
  size_t i = 0;
  if (s[i] == u'+' || s[i] == u'-') ascii.push_back(static_cast<char>(s[i++]));
  bool digits = false, point = false, smallExponent = false;
  for (; i < s.size(); ++i) {
    const char16_t c = s[i];
    if (c >= u'0' && c <= u'9') digits = true;
    else if (c == u'.' && !point) point = true;
    else break;
    ascii.push_back(static_cast<char>(c));
  }
  // A sign or a point alone is no number, while "5." and ".5" both are.
  if (!digits) return TVBNumberText::NotNumber;
  if (i < s.size() && (s[i] == u'e' || s[i] == u'E' || s[i] == u'd' || s[i] == u'D')) {
    // D is accepted as an exponent letter as well, but from_chars knows only e, so each form is
    // written as e.
    ascii.push_back('e');
    ++i;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
      smallExponent = s[i] == u'-';
      ascii.push_back(static_cast<char>(s[i++]));
    }
    bool expDigits = false;
    for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) {
      expDigits = true;
      ascii.push_back(static_cast<char>(s[i]));
    }
    // "1e" and "1e+" are refused here, as from_chars would simply stop before the e.
    if (!expDigits) return TVBNumberText::NotNumber;
  }
  if (i != s.size()) return TVBNumberText::NotNumber;
  // from_chars accepts a leading minus but not a plus, so the plus is stepped over.
  const char* first = ascii.data() + (ascii[0] == '+' ? 1 : 0);
  const auto r = std::from_chars(first, ascii.data() + ascii.size(), value);
  // The same code is returned for too large and too small, so the exponent's sign tells them
  // apart: 1e400 is TooLarge, 1e-400 is zero.
  if (r.ec == std::errc::result_out_of_range) {
    if (!smallExponent) return TVBNumberText::TooLarge;
    value = 0;  // below the smallest Double: zero
    return TVBNumberText::Number;
  }
  return r.ec == std::errc() && r.ptr == ascii.data() + ascii.size() ? TVBNumberText::Number
                                                                     : TVBNumberText::NotNumber;
}

// ---- Conversions ------------------------------------------------------------------------------------------

double VBToDouble(const Variant& v) {
  // The numeric reading most functions share: Empty is 0, True is -1, Null is error 94, and
  // objects, arrays and error values are 13. Functions that hand Null through must test for it
  // before they call this.
  switch (v.VType()) {
    case varEmpty: return 0;
    case varNull: VBRaise(94);
    case varBoolean: return v.AsBoolean() ? -1 : 0;
    case varCurrency: return v.AsCurrency().ToDouble();
    case varError: case varDispatch: case varUnknown: VBRaise(13);
    default: break;
  }
  if (v.IsArray()) VBRaise(13);
  StringView text;
  if (VarTryViewString(v, text)) {
    double d = 0;
    // Text that is a number but too large is an overflow, 6; text that is no number is a type
    // mismatch, 13.
    switch (VBParseNumber(text, d)) {
      case TVBNumberText::Number: return d;
      case TVBNumberText::TooLarge: VBRaise(6);
      default: VBRaise(13);
    }
  }
  return v.AsDouble();
}

// Whole numbers by the language's rounding (half to even), within [lo, hi] or error 6.
Int64 VBToWhole(const Variant& v, Int64 lo, Int64 hi) {
  Int64 n;
  // Whole types skip the Double, which cannot hold every 64-bit value exactly.
  if (VBIsWholeType(v.VType())) {
    // Tested before AsInt64, because a value above the signed range could come out negative there
    // and pass as small.
    if (v.VType() == varUInt64 && v.AsUInt64() > static_cast<UInt64>(hi)) VBRaise(6);
    n = v.AsInt64();
  } else {
    // Rounded first, then range-checked: CInt(2.5) is 2 and CInt(3.5) is 4, while 32767.4 fits an
    // Integer and 32767.5 becomes 32768 and overflows.
    const double d = std::nearbyint(VBToDouble(v));
    // Written as a negated test so that NaN, which fails every comparison, is an overflow too and
    // never reaches the cast.
    if (!(d >= static_cast<double>(lo) && d <= static_cast<double>(hi))) VBRaise(6);
    n = static_cast<Int64>(d);
  }
  if (n < lo || n > hi) VBRaise(6);
  return n;
}
Integer VBToLong(const Variant& v) { return static_cast<Integer>(VBToWhole(v, INT32_MIN, INT32_MAX)); }

// Text may be True or False in any case and with blanks around it. Other text must be a number, so
// "0" is False, "2" is True and "abc" is error 13. Null is 94.
bool VBToBool(const Variant& v) {
  if (v.VType() == varBoolean) return v.AsBoolean();
  StringView text;
  if (VarTryViewString(v, text)) {
    const String t = Trim(text);
    if (SameText(t, u"True")) return true;
    if (SameText(t, u"False")) return false;
  }
  return VBToDouble(v) != 0;
}

// The exponent of a number's text as the language writes it: a sign and at least two digits.
String VBExponentForm(String s) {
  // "1E5" becomes "1E+05": first the missing sign goes in, then, as only one digit follows it, a
  // zero. "1E-7" becomes "1E-07", and a text without an E is returned unchanged.
  const size_t e = s.find(u'E');
  if (e == String::npos) return s;
  size_t d = e + 1;
  if (d < s.size() && s[d] != u'-' && s[d] != u'+') s.insert(d, 1, u'+');
  ++d;
  if (s.size() - d < 2) s.insert(d, 1, u'0');
  return s;
}

// A whole day shows the date only, and a time on day 0 shows the time only: 0.5 prints as noon
// without a date, 1.5 prints with both. Day 0 at midnight has no time part and so prints as a
// date.
String VBDateText(TDateTime d) {
  const double whole = std::trunc(d);
  const bool hasTime = d != whole;
  if (!hasTime) return FormatDateTime(u"ddddd", d);
  if (whole == 0) return FormatDateTime(u"tt", d);
  return FormatDateTime(u"ddddd tt", d);
}

// The text reading most functions share. Empty is the empty string, but Null is error 94 and
// objects and error values are 13, so a function that returns Null for Null has to test before
// calling this.
String VBToString(const Variant& v) {
  switch (v.VType()) {
    case varEmpty: return String();
    case varNull: VBRaise(94);
    case varBoolean: return v.AsBoolean() ? u"True" : u"False";
    // Seven digits are what a Single reliably holds; more would show the noise of its binary form.
    case varSingle: return VBExponentForm(FloatToStrF(v.AsSingle(), TFloatFormat::ffGeneral, 7, 0));
    case varDouble: return VBExponentForm(FloatToStr(v.AsDouble()));
    case varCurrency: return CurrToStr(v.AsCurrency());
    case varDate: return VBDateText(v.AsDateTime());
    case varError: case varDispatch: case varUnknown: VBRaise(13);
    default: break;
  }
  if (v.IsArray()) VBRaise(13);
  StringView text;
  if (VarTryViewString(v, text)) return String(text);
  return v.AsString();
}

// A date as the language reads it from text: the ISO order (yyyy-mm-dd), then the fixed settings' date and
// time forms. A text with neither a date nor a time separator is no date.
bool VBTryTextToDate(StringView s, TDateTime& value) {
  const String t = Trim(s);
  // Keeps plain numbers out: "12" is no date, though a time parser might take it for an hour. A
  // blank inside the text is also enough to go on.
  if (t.find_first_of(u"/-:.") == String::npos && t.find(u' ') == String::npos) return false;
  // yyyy-mm-dd or yyyy/mm/dd, then an optional time.
  if (t.size() >= 8 && std::all_of(t.begin(), t.begin() + 4, [](char16_t c) { return c >= u'0' && c <= u'9'; }) &&
      (t[4] == u'-' || t[4] == u'/')) {
    const char16_t sep = t[4];
    size_t i = 5;
    // Reads one or two digits at i, moves i past them, and fails when there are none.
    auto number = [&](Integer& n) {
      const size_t from = i;
      n = 0;
      while (i < t.size() && i - from < 2 && t[i] >= u'0' && t[i] <= u'9') n = n * 10 + (t[i++] - u'0');
      return i > from;
    };
    Integer month = 0, day = 0;
    // Both separators must be the same, so 2024-01-05 passes and 2024-01/05 does not.
    if (number(month) && i < t.size() && t[i] == sep && (++i, number(day))) {
      TDateTime date;
      // A day that does not exist, such as 2023-02-30, ends the attempt.
      if (!TryEncodeDate(static_cast<Word>(StrToInt(t.substr(0, 4))), static_cast<Word>(month),
                         static_cast<Word>(day), date))
        return false;
      if (i == t.size()) {
        value = date;
        return true;
      }
      if (t[i] != u' ' && t[i] != u'T') return false;
      TDateTime time;
      if (!TryStrToTime(StringView(t).substr(i + 1), time)) return false;
      value = date + time;
      return true;
    }
    // A text that begins with four digits and a separator is not tried in the other forms, where
    // its parts could be read in another order.
    return false;
  }
  // The full form goes first; a text with a time alone is taken by the second call and lies on day
  // 0.
  if (TryStrToDateTime(t, value)) return true;
  return TryStrToTime(t, value);
}

TDateTime VBToDate(const Variant& v) {
  if (v.VType() == varDate) return v.AsDateTime();
  StringView text;
  if (VarTryViewString(v, text)) {
    TDateTime d;
    if (!VBTryTextToDate(text, d)) VBRaise(13);
    return d;
  }
  // Any other value is a count of days whose fraction is the time of day, so 1.5 is noon of day 1.
  // Nothing checks the range here; VBDate does that for results.
  return VBToDouble(v);
}

Variant VBDate(TDateTime d) {
  // Years 100 to 9999 are the language's dates.
  if (!(d >= -657434.0 && d < 2958466.0)) VBRaise(5);
  // In the test above, -657434 is 1 January 100 and 2958466 the day after 31 December 9999. NaN
  // fails it as well and gives 5.
  return Variant::FromDateTime(d);
}

// Narrows without a check, so the caller must know that n fits 16 bits.
Variant VBInteger(Int64 n) { return Variant(static_cast<int16_t>(n)); }
// A count beyond 32 bits becomes a Double rather than an overflow.
Variant VBLong(Int64 n) {
  if (n < INT32_MIN || n > INT32_MAX) return Variant(static_cast<double>(n));
  return Variant(static_cast<int32_t>(n));
}

// The default stands in only for an argument left out. Null counts as given and raises 94;
// VBArgLong works the same way.
String VBArgText(TVBArgs a, size_t i, StringView def) { return VBGiven(a, i) ? VBToString(a[i]) : String(def); }
Integer VBArgLong(TVBArgs a, size_t i, Integer def) { return VBGiven(a, i) ? VBToLong(a[i]) : def; }

// The compare argument: 0 binary, 1 text.
bool VBTextCompare(TVBArgs a, size_t i) {
  if (!VBGiven(a, i)) return false;
  const Integer mode = VBToLong(a[i]);
  // The language also names the value 2, vbDatabaseCompare, but it is refused here with 5.
  if (mode != 0 && mode != 1) VBRaise(5);
  return mode == 1;
}

// Simple case folding unit by unit, so positions stay where they are.
String VBFold(StringView s) {
  // The result always has the length of the input. Callers depend on this: they search in the
  // folded copy and cut the original at the same positions.
  String out(s);
  for (size_t i = 0; i < out.size(); ++i) {
    const char16_t c = out[i];
    // A surrogate pair is folded as one character. D801 DC00 is U+10400, folds to U+10428 and is
    // written back as D801 DC28.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < out.size() && out[i + 1] >= 0xDC00 && out[i + 1] <= 0xDFFF) {
      const UChar32 cp = 0x10000 + ((c - 0xD800) << 10) + (out[i + 1] - 0xDC00);
      const UChar32 f = u_foldCase(cp, U_FOLD_CASE_DEFAULT);
      // A fold that would fit a single unit is left out, since it would shorten the text.
      if (f >= 0x10000) {
        out[i] = static_cast<char16_t>(0xD800 + ((f - 0x10000) >> 10));
        out[i + 1] = static_cast<char16_t>(0xDC00 + ((f - 0x10000) & 0x3FF));
      }
      ++i;
      continue;
    }
    const UChar32 f = u_foldCase(c, U_FOLD_CASE_DEFAULT);
    if (f < 0x10000) out[i] = static_cast<char16_t>(f);
  }
  return out;
}

// A text of n units, within the engine's cap (7 beyond it).
void VBCheckLength(IVBScriptBuiltinHost& host, Int64 n) {
  // Negative is tested first, as the cast below would turn it into a huge number and report 7
  // instead of 5. Array sizes go through here too.
  if (n < 0) VBRaise(5);
  if (static_cast<UInt64>(n) > host.MaxLength()) VBRaise(7);
}

// ---- Text -------------------------------------------------------------------------------------------------

Variant VBLen(IVBScriptBuiltinHost&, TVBArgs a) {
  // Counts UTF-16 units of the value's text, so Len(123) is 3 and a character outside the basic
  // plane counts as 2.
  if (a[0].IsNull()) return Null();
  return VBLong(static_cast<Int64>(VBToString(a[0]).size()));
}

Variant VBLeftOrRight(TVBArgs a, bool left) {
  // The length is checked before the text, so Left(Null, -1) is error 5 and not Null.
  if (a[1].IsNull()) VBRaise(94);
  const Integer n = VBToLong(a[1]);
  if (n < 0) VBRaise(5);
  if (a[0].IsNull()) return Null();
  const String s = VBToString(a[0]);
  // A length beyond the text returns all of it: Left("abc", 5) is "abc".
  const size_t k = std::min(static_cast<size_t>(n), s.size());
  return left ? s.substr(0, k) : s.substr(s.size() - k);
}
Variant VBLeft(IVBScriptBuiltinHost&, TVBArgs a) { return VBLeftOrRight(a, true); }
Variant VBRight(IVBScriptBuiltinHost&, TVBArgs a) { return VBLeftOrRight(a, false); }

// Positions count from 1: Mid("abcdef", 3, 2) is "cd". A start past the end gives an empty string,
// but a start below 1 is error 5.
Variant VBMid(IVBScriptBuiltinHost&, TVBArgs a) {
  if (a[1].IsNull()) VBRaise(94);
  const Integer start = VBToLong(a[1]);
  if (start < 1) VBRaise(5);
  // -1 stands for a length left out, meaning the rest of the text; a negative length from the
  // script is refused below and cannot be mistaken for it.
  Integer len = -1;
  if (VBGiven(a, 2)) {
    if (a[2].IsNull()) VBRaise(94);
    len = VBToLong(a[2]);
    if (len < 0) VBRaise(5);
  }
  if (a[0].IsNull()) return Null();
  const String s = VBToString(a[0]);
  if (static_cast<size_t>(start) > s.size()) return String();
  return s.substr(static_cast<size_t>(start) - 1, len < 0 ? String::npos : static_cast<size_t>(len));
}

// InStr([start,] string1, string2[, compare]).
Variant VBInStr(IVBScriptBuiltinHost&, TVBArgs a) {
  size_t i = 0;
  Integer start = 1;
  // The optional start comes first, so the argument count decides the layout: with three or more,
  // the first is always the start and the texts move up by one.
  if (a.size() >= 3) {
    if (a[0].IsNull()) VBRaise(94);
    start = VBToLong(a[0]);
    if (start < 1) VBRaise(5);
    i = 1;
  }
  const bool text = VBTextCompare(a, i + 2);
  if (a[i].IsNull() || a[i + 1].IsNull()) return Null();
  String s = VBToString(a[i]), find = VBToString(a[i + 1]);
  if (s.empty()) return VBLong(0);
  // An empty search text is found at the start position itself, as long as that lies inside the
  // text.
  if (find.empty()) return VBLong(static_cast<size_t>(start) > s.size() ? 0 : start);
  if (static_cast<size_t>(start) > s.size()) return VBLong(0);
  if (text) {
    s = VBFold(s);
    find = VBFold(find);
  }
  // InStr(3, "abcabc", "b") searches from index 2, finds the b at index 4 and returns 5.
  const size_t p = s.find(find, static_cast<size_t>(start) - 1);
  return VBLong(p == String::npos ? 0 : static_cast<Int64>(p) + 1);
}

// InStrRev(string1, string2[, start[, compare]]).
Variant VBInStrRev(IVBScriptBuiltinHost&, TVBArgs a) {
  Integer start = -1;
  if (VBGiven(a, 2)) {
    if (a[2].IsNull()) VBRaise(94);
    start = VBToLong(a[2]);
    // -1 means from the end, like an argument left out; 0 and other negatives are errors.
    if (start == 0 || start < -1) VBRaise(5);
  }
  const bool text = VBTextCompare(a, 3);
  if (a[0].IsNull() || a[1].IsNull()) return Null();
  String s = VBToString(a[0]), find = VBToString(a[1]);
  if (start == -1) start = static_cast<Integer>(s.size());
  if (s.empty()) return VBLong(0);
  if (static_cast<size_t>(start) > s.size()) return VBLong(0);
  if (find.empty()) return VBLong(start);
  // Besides saving a search, this keeps the unsigned subtraction below from wrapping around.
  if (find.size() > static_cast<size_t>(start)) return VBLong(0);
  if (text) {
    s = VBFold(s);
    find = VBFold(find);
  }
  // A match has to end at or before start, not merely begin there. InStrRev("abcabc", "bc", 5)
  // looks from index 3 downwards, passes over the match at index 4 and returns 2.
  const size_t p = s.rfind(find, static_cast<size_t>(start) - find.size());
  return VBLong(p == String::npos ? 0 : static_cast<Int64>(p) + 1);
}

// Replace(expression, find, replacewith[, start[, count[, compare]]]): the text from start on, with count
// replacements (-1 all).
Variant VBReplace(IVBScriptBuiltinHost& host, TVBArgs a) {
  // Null in any of the three texts is error 94 here, while InStr returns Null.
  const String s = VBToString(a[0]), find = VBToString(a[1]), with = VBToString(a[2]);
  const Integer start = VBArgLong(a, 3, 1), count = VBArgLong(a, 4, -1);
  if (start < 1 || count < -1) VBRaise(5);
  const bool text = VBTextCompare(a, 5);
  if (static_cast<size_t>(start) > s.size()) return String();
  // What lies before start is dropped from the result: Replace("abcabc", "b", "x", 3) gives
  // "caxc".
  const String rest = s.substr(static_cast<size_t>(start) - 1);
  // An empty search text would match at every position without moving on, so the text is returned
  // as it is.
  if (find.empty() || count == 0) return rest;
  // Folded copies serve the search only. The output is cut from rest at the same positions, so the
  // parts not replaced keep their case.
  const String hay = text ? VBFold(rest) : String(), needle = text ? VBFold(find) : String();
  const String& h = text ? hay : rest;
  const String& f = text ? needle : find;
  String out;
  size_t p = 0;
  Integer done = 0;
  for (;;) {
    if (count != -1 && done >= count) break;
    const size_t q = h.find(f, p);
    if (q == String::npos) break;
    out.append(rest, p, q - p);
    out.append(with);
    // Checked after every replacement, so a text that grows past the cap is stopped during the
    // growth and not after it.
    VBCheckLength(host, static_cast<Int64>(out.size()));
    p = q + f.size();
    ++done;
  }
  out.append(rest, p, String::npos);
  VBCheckLength(host, static_cast<Int64>(out.size()));
  return out;
}

Variant VBArrayOf(IVBScriptBuiltinHost& host, std::vector<Variant> items) {
  // The cap for text length also limits the number of elements, and it is tested before the array
  // is made.
  VBCheckLength(host, static_cast<Int64>(items.size()));
  return VarArrayOf(items);
}

Variant VBSplit(IVBScriptBuiltinHost& host, TVBArgs a) {
  const String s = VBToString(a[0]);
  const String delim = VBArgText(a, 1, u" ");
  const Integer limit = VBArgLong(a, 2, -1);
  if (limit < -1) VBRaise(5);
  const bool text = VBTextCompare(a, 3);
  std::vector<Variant> parts;
  // An empty text gives an array without elements, not one with an empty string.
  if (s.empty() || limit == 0) return VBArrayOf(host, std::move(parts));
  if (delim.empty()) return VBArrayOf(host, {Variant(s)});
  const String hay = text ? VBFold(s) : String(), needle = text ? VBFold(delim) : String();
  const String& h = text ? hay : s;
  const String& d = text ? needle : delim;
  size_t p = 0;
  for (;;) {
    // Stops one short of the limit, because the rest of the text becomes the last element:
    // Split("a,b,c", ",", 2) gives "a" and "b,c".
    if (limit != -1 && static_cast<Integer>(parts.size()) == limit - 1) break;
    const size_t q = h.find(d, p);
    if (q == String::npos) break;
    parts.emplace_back(s.substr(p, q - p));
    p = q + d.size();
    // A long text can produce a great many parts, so the engine gets a chance to stop the script
    // every 4096 of them.
    if (parts.size() % 4096 == 0) host.CheckInterrupt();
  }
  parts.emplace_back(s.substr(p));
  return VBArrayOf(host, std::move(parts));
}

// The elements of a one-dimensional array.
std::vector<Variant> VBElements(const Variant& v) {
  // Something that is no array is a type mismatch, 13; an array with more or fewer than one
  // dimension is 5.
  if (!v.IsArray()) VBRaise(13);
  if (VarArrayDimCount(v) != 1) VBRaise(5);
  std::vector<Variant> items;
  // Goes by the array's own bounds instead of assuming 0. An empty array has its high bound below
  // the low one, so the loop does not run.
  const Integer lo = VarArrayLowBound(v, 1), hi = VarArrayHighBound(v, 1);
  for (Integer i = lo; i <= hi; ++i) items.push_back(VarArrayGet(v, {i}));
  return items;
}

Variant VBJoin(IVBScriptBuiltinHost& host, TVBArgs a) {
  const String delim = VBArgText(a, 1, u" ");
  String out;
  bool first = true;
  for (const Variant& item : VBElements(a[0])) {
    if (!first) out += delim;
    first = false;
    // Elements are converted one by one, so a Null element raises 94 and an object 13.
    out += VBToString(item);
    VBCheckLength(host, static_cast<Int64>(out.size()));
  }
  return out;
}

Variant VBFilter(IVBScriptBuiltinHost& host, TVBArgs a) {
  if (a[1].IsNull()) VBRaise(94);
  // False turns the filter around and keeps the elements without the text: Filter(Array("ab",
  // "cd"), "b", False) leaves "cd".
  const bool include = VBGiven(a, 2) ? VBToBool(a[2]) : true;
  const bool text = VBTextCompare(a, 3);
  const String value = text ? VBFold(VBToString(a[1])) : VBToString(a[1]);
  std::vector<Variant> kept;
  for (const Variant& item : VBElements(a[0])) {
    const String s = VBToString(item);
    const bool has = (text ? VBFold(s) : s).find(value) != String::npos;
    // Kept elements are stored as text in their own case; the folded form is only for the
    // comparison.
    if (has == include) kept.emplace_back(s);
  }
  return VBArrayOf(host, std::move(kept));
}

// Trims blanks only, as the language does (not tabs).
Variant VBTrimSides(TVBArgs a, bool left, bool right) {
  if (a[0].IsNull()) return Null();
  const String s = VBToString(a[0]);
  // The left end moves first and bounds the right one, so a text of nothing but blanks ends with
  // both equal and gives an empty string.
  size_t b = 0, e = s.size();
  if (left)
    while (b < e && s[b] == u' ') ++b;
  if (right)
    while (e > b && s[e - 1] == u' ') --e;
  return s.substr(b, e - b);
}
Variant VBTrim(IVBScriptBuiltinHost&, TVBArgs a) { return VBTrimSides(a, true, true); }
Variant VBLTrim(IVBScriptBuiltinHost&, TVBArgs a) { return VBTrimSides(a, true, false); }
Variant VBRTrim(IVBScriptBuiltinHost&, TVBArgs a) { return VBTrimSides(a, false, true); }

Variant VBUCase(IVBScriptBuiltinHost&, TVBArgs a) {
  return a[0].IsNull() ? Null() : Variant(AnsiUpperCase(VBToString(a[0])));
}
Variant VBLCase(IVBScriptBuiltinHost&, TVBArgs a) {
  return a[0].IsNull() ? Null() : Variant(AnsiLowerCase(VBToString(a[0])));
}

Variant VBSpace(IVBScriptBuiltinHost& host, TVBArgs a) {
  const Int64 n = VBToLong(a[0]);
  // Checked before the string is made, which also turns a negative count into error 5 before it is
  // cast to an unsigned size.
  VBCheckLength(host, n);
  return String(static_cast<size_t>(n), u' ');
}

// Decodes one byte in the ANSI code page; a question mark stands in when the decoder yields no
// character for it.
Char VBAnsiChar(Integer code) {
  const Byte b = static_cast<Byte>(code);
  const String s = TEncoding::ANSI()->GetString(&b, 1);
  return s.empty() ? u'?' : s[0];
}

Variant VBString(IVBScriptBuiltinHost& host, TVBArgs a) {
  // The count is judged before the character, so a Null or negative count is an error even when
  // the character is Null.
  if (a[0].IsNull()) VBRaise(94);
  const Int64 n = VBToLong(a[0]);
  if (n < 0) VBRaise(5);
  if (a[1].IsNull()) return Null();
  Char c;
  if (VBIsText(a[1])) {
    const String s = VBToString(a[1]);
    if (s.empty()) VBRaise(5);
    c = s[0];
  } else {
    // A character code is cut to one byte: String(3, 321) uses 321 - 256 = 65 and gives "AAA".
    // Text, in contrast, supplies its first unit whole.
    c = VBAnsiChar(static_cast<Integer>(VBToLong(a[1]) & 0xFF));
  }
  VBCheckLength(host, n);
  return String(static_cast<size_t>(n), c);
}

Variant VBStrComp(IVBScriptBuiltinHost&, TVBArgs a) {
  const bool text = VBTextCompare(a, 2);
  if (a[0].IsNull() || a[1].IsNull()) return Null();
  const String x = VBToString(a[0]), y = VBToString(a[1]);
  // The binary form compares unit values, so "B" (66) comes before "a" (97); the text form ignores
  // case. Either call may return any positive or negative number, so only the sign is passed on.
  const Integer c = text ? AnsiCompareText(x, y) : x.compare(y);
  return VBInteger(c < 0 ? -1 : c > 0 ? 1 : 0);
}

Variant VBStrReverse(IVBScriptBuiltinHost&, TVBArgs a) {
  String s = VBToString(a[0]);
  // Reversing by units puts the low half of each surrogate pair before the high half; the loop
  // below finds such pairs, swaps them back and steps over them.
  std::reverse(s.begin(), s.end());
  // A surrogate pair stays in its order.
  for (size_t i = 0; i + 1 < s.size(); ++i)
    if (s[i] >= 0xDC00 && s[i] <= 0xDFFF && s[i + 1] >= 0xD800 && s[i + 1] <= 0xDBFF) {
      std::swap(s[i], s[i + 1]);
      ++i;
    }
  return s;
}

// Takes the first ANSI byte of the first character only; an empty text has no code and is error 5.
Variant VBAsc(IVBScriptBuiltinHost&, TVBArgs a) {
  const String s = VBToString(a[0]);
  if (s.empty()) VBRaise(5);
  const TBytes bytes = TEncoding::ANSI()->GetBytes(StringView(s).substr(0, 1));
  return VBInteger(bytes.empty() ? u'?' : bytes[0]);
}

Variant VBAscW(IVBScriptBuiltinHost&, TVBArgs a) {
  const String s = VBToString(a[0]);
  if (s.empty()) VBRaise(5);
  // The result is a signed Integer, so characters from U+8000 up come out negative: U+FFFF is -1.
  // ChrW accepts those negatives, which makes the two reversible.
  return VBInteger(static_cast<int16_t>(s[0]));
}

Variant VBChr(IVBScriptBuiltinHost&, TVBArgs a) {
  const Integer n = VBToLong(a[0]);
  // Chr works on single ANSI bytes; higher codes belong to ChrW.
  if (n < 0 || n > 255) VBRaise(5);
  return String(1, VBAnsiChar(n));
}

Variant VBChrW(IVBScriptBuiltinHost&, TVBArgs a) {
  const Integer n = VBToLong(a[0]);
  // Signed and unsigned forms of a 16-bit code are both taken: -1 and 65535 give the same
  // character after the mask.
  if (n < -32768 || n > 65535) VBRaise(5);
  return String(1, static_cast<char16_t>(n & 0xFFFF));
}

// ---- Conversion and tests ---------------------------------------------------------------------------------

Variant VBCBool(IVBScriptBuiltinHost&, TVBArgs a) { return Variant(VBToBool(a[0])); }
// The range given to VBToWhole is the type's own, so a value that does not fit is error 6 and the
// narrowing cast cannot change it.
Variant VBCByte(IVBScriptBuiltinHost&, TVBArgs a) { return Variant(static_cast<uint8_t>(VBToWhole(a[0], 0, 255))); }
Variant VBCInt(IVBScriptBuiltinHost&, TVBArgs a) { return VBInteger(VBToWhole(a[0], -32768, 32767)); }
Variant VBCLng(IVBScriptBuiltinHost&, TVBArgs a) { return Variant(VBToLong(a[0])); }
Variant VBCDbl(IVBScriptBuiltinHost&, TVBArgs a) { return Variant(VBToDouble(a[0])); }
Variant VBCSng(IVBScriptBuiltinHost&, TVBArgs a) {
  const double d = VBToDouble(a[0]);
  // Tested on the Double, before the cast, so that a value too large is error 6 and not an
  // infinity.
  if (std::fabs(d) > 3.402823466e38) VBRaise(6);
  return Variant(static_cast<float>(d));
}
Variant VBCCur(IVBScriptBuiltinHost&, TVBArgs a) {
  // A Currency is returned as it is, since a trip through Double could lose its last digits.
  if (a[0].VType() == varCurrency) return a[0];
  try {
    return Variant(DoubleToCurrency(VBToDouble(a[0])));
  } catch (const EVariantOverflowError&) {
    VBRaise(6);
  }
}
Variant VBCStr(IVBScriptBuiltinHost&, TVBArgs a) { return VBToString(a[0]); }
Variant VBCDate(IVBScriptBuiltinHost&, TVBArgs a) { return VBDate(VBToDate(a[0])); }

// Hex and Oct: an Integer (or Byte, Boolean) as 16 bits, anything else rounded to a Long as 32.
Variant VBRadix(TVBArgs a, Cardinal radix) {
  if (a[0].IsNull()) return Null();
  const TVarType t = a[0].VType();
  // The type, not the value, chooses the width: Hex(-1) is FFFF for an Integer and FFFFFFFF for a
  // Long.
  const bool sixteen = t == varSmallint || t == varByte || t == varBoolean || t == varShortInt || t == varEmpty;
  const Int64 n = sixteen ? VBToWhole(a[0], -32768, 65535) : VBToLong(a[0]);
  UInt64 u = static_cast<UInt64>(n) & (sixteen ? 0xFFFFu : 0xFFFFFFFFu);
  // The loop below produces no digit for zero.
  if (u == 0) return String(u"0");
  String out;
  const char16_t* digits = u"0123456789ABCDEF";
  while (u) {
    // Digits come lowest first and are put in front: 255 in base 16 gives F, then F again, so
    // "FF"; in base 8 it gives 7, 7 and 3, so "377".
    out.insert(out.begin(), digits[u % radix]);
    u /= radix;
  }
  return out;
}
Variant VBHex(IVBScriptBuiltinHost&, TVBArgs a) { return VBRadix(a, 16); }
Variant VBOct(IVBScriptBuiltinHost&, TVBArgs a) { return VBRadix(a, 8); }

// Fix and Int keep the type of a number; text becomes a Double, Boolean an Integer.
Variant VBWholePart(TVBArgs a, bool floor) {
  const Variant& v = a[0];
  if (v.IsNull()) return Null();
  const TVarType t = v.VType();
  // A whole number has no fraction to lose and keeps its type and exact value.
  if (VBIsWholeType(t)) return v;
  if (t == varEmpty) return VBInteger(0);
  if (t == varBoolean) return VBInteger(v.AsBoolean() ? -1 : 0);
  const double d = VBToDouble(v);
  // The two differ below zero: Int(-2.5) is -3, Fix(-2.5) is -2.
  const double r = floor ? std::floor(d) : std::trunc(d);
  if (t == varCurrency) return Variant(DoubleToCurrency(r));
  if (t == varSingle) return Variant(static_cast<float>(r));
  if (t == varDate) return Variant::FromDateTime(r);
  return Variant(r);
}
Variant VBFix(IVBScriptBuiltinHost&, TVBArgs a) { return VBWholePart(a, false); }
Variant VBInt(IVBScriptBuiltinHost&, TVBArgs a) { return VBWholePart(a, true); }

Variant VBAbs(IVBScriptBuiltinHost&, TVBArgs a) {
  const Variant& v = a[0];
  if (v.IsNull()) return Null();
  switch (v.VType()) {
    case varEmpty: return VBInteger(0);
    // True is -1, so its absolute value is 1, as an Integer.
    case varBoolean: return VBInteger(v.AsBoolean() ? 1 : 0);
    // The lowest value of each signed type has no positive counterpart: Abs of the Integer -32768
    // is the Long 32768, and the lowest Long becomes a Double in the next case. Working in 64 bits
    // keeps std::abs from overflowing.
    case varSmallint: {
      const Int64 n = std::abs(v.AsInt64());
      return n > 32767 ? Variant(static_cast<int32_t>(n)) : VBInteger(n);
    }
    case varInteger: {
      const Int64 n = std::abs(v.AsInt64());
      return n > INT32_MAX ? Variant(static_cast<double>(n)) : Variant(static_cast<int32_t>(n));
    }
    case varByte: return v;
    // Works on the scaled whole number, so no digit is lost to a Double.
    case varCurrency: return Variant(Currency::FromScaled(std::abs(v.AsCurrency().Scaled)));
    case varSingle: return Variant(std::fabs(v.AsSingle()));
    default: return Variant(std::fabs(VBToDouble(v)));
  }
}

Variant VBSgn(IVBScriptBuiltinHost&, TVBArgs a) {
  // Null is an error here, while Abs, Int, Fix and Round return it.
  if (a[0].IsNull()) VBRaise(94);
  const double d = VBToDouble(a[0]);
  return VBInteger(d < 0 ? -1 : d > 0 ? 1 : 0);
}

Variant VBRound(IVBScriptBuiltinHost&, TVBArgs a) {
  const Variant& v = a[0];
  if (v.IsNull()) return Null();
  const Integer places = VBArgLong(a, 1, 0);
  if (places < 0) VBRaise(5);
  // Whole numbers are returned as they are, however many places were asked for.
  if (VBIsWholeType(v.VType())) return v;
  const double d = VBToDouble(v);
  double r;
  if (places == 0) {
    r = std::nearbyint(d);
  } else {
    // Ten to the 22nd is the largest power of ten a Double holds exactly, so the scale goes no
    // further.
    const double scale = std::pow(10.0, std::min(places, 22));
    // Halves go to the even neighbour: Round(0.125, 2) scales to 12.5, rounds to 12 and gives
    // 0.12. The format functions round halves away from zero instead.
    r = std::nearbyint(d * scale) / scale;
    // Scaling a very large number can overflow to infinity; such a number has no decimals to
    // round, so it is kept.
    if (!std::isfinite(r)) r = d;
  }
  if (v.VType() == varCurrency) return Variant(DoubleToCurrency(r));
  if (v.VType() == varSingle) return Variant(static_cast<float>(r));
  return Variant(r);
}

Variant VBIsEmpty(IVBScriptBuiltinHost&, TVBArgs a) { return Variant(a[0].IsEmpty()); }
Variant VBIsNull(IVBScriptBuiltinHost&, TVBArgs a) { return Variant(a[0].IsNull()); }
Variant VBIsObject(IVBScriptBuiltinHost&, TVBArgs a) { return Variant(VBIsObject(a[0])); }
Variant VBIsArray(IVBScriptBuiltinHost&, TVBArgs a) { return Variant(a[0].IsArray()); }

Variant VBIsNumeric(IVBScriptBuiltinHost&, TVBArgs a) {
  const Variant& v = a[0];
  StringView text;
  if (VarTryViewString(v, text)) {
    double d;
    // Text too large for a Double is not numeric either, so text that passes here also converts
    // with CDbl.
    return Variant(VBParseNumber(text, d) == TVBNumberText::Number);
  }
  const TVarType t = v.VType();
  // Dates and Null are not numeric, though a date can be converted to a number; Empty and Boolean
  // are.
  return Variant(t == varEmpty || t == varBoolean || t == varSingle || t == varDouble || t == varCurrency ||
                 VBIsWholeType(t));
}

Variant VBIsDate(IVBScriptBuiltinHost&, TVBArgs a) {
  // A number is not a date here even where CDate would accept it; only a Date value or readable
  // text is.
  if (a[0].VType() == varDate) return Variant(true);
  StringView text;
  TDateTime d;
  return Variant(VarTryViewString(a[0], text) && VBTryTextToDate(text, d));
}

Integer VBVarTypeOf(const Variant& v) {
  // Each array is reported as an array of Variant, 8192 + 12 = 8204, whatever its element type.
  if (v.IsArray()) return 8192 + 12;
  const TVarType t = v.VType() & varTypeMask;
  // The different internal string types are all reported as the one string type of the language.
  if (VarIsStr(v)) return 8;
  if (t == varUnknown || t == varDispatch) return 9;
  return t;
}

Variant VBVarType(IVBScriptBuiltinHost&, TVBArgs a) { return VBInteger(VBVarTypeOf(a[0])); }

Variant VBTypeName(IVBScriptBuiltinHost& host, TVBArgs a) {
  const Variant& v = a[0];
  if (v.IsArray()) return String(u"Variant()");
  if (VBIsObject(v)) {
    // An object type without an interface is Nothing; it is tested before the host is asked for a
    // class name.
    if (!VariantInterface(v)) return String(u"Nothing");
    // Only script classes have a name the host can tell; other objects are just "Object".
    const String cls = host.ClassNameOf(v);
    return cls.empty() ? String(u"Object") : cls;
  }
  if (VarIsStr(v)) return String(u"String");
  switch (v.VType()) {
    case varEmpty: return String(u"Empty");
    case varNull: return String(u"Null");
    case varSmallint: return String(u"Integer");
    case varInteger: return String(u"Long");
    case varSingle: return String(u"Single");
    case varDouble: return String(u"Double");
    case varCurrency: return String(u"Currency");
    case varDate: return String(u"Date");
    case varBoolean: return String(u"Boolean");
    case varError: return String(u"Error");
    case varByte: return String(u"Byte");
    default: return String(u"Unknown");
  }
}

// ---- Dates ------------------------------------------------------------------------------------------------

Variant VBNow(IVBScriptBuiltinHost&, TVBArgs) { return Variant::FromDateTime(Clock().Now()); }
Variant VBDateNow(IVBScriptBuiltinHost&, TVBArgs) { return Variant::FromDateTime(DateOf(Clock().Now())); }
Variant VBTimeNow(IVBScriptBuiltinHost&, TVBArgs) { return Variant::FromDateTime(TimeOf(Clock().Now())); }
// Seconds since midnight with their fraction: 01:02:03.5 is 3600 + 120 + 3.5 = 3723.5. A Single
// steps by 1/128 second once past 65536, which is reached at 18:12:16, so late in the day
// milliseconds are only approximate.
Variant VBTimer(IVBScriptBuiltinHost&, TVBArgs) {
  Word h, m, s, ms;
  DecodeTime(Clock().Now(), h, m, s, ms);
  return Variant(static_cast<float>(h * 3600 + m * 60 + s + ms / 1000.0));
}

// The order must match the values array in VBDatePartOf, which is indexed by these members.
enum class TVBDatePart { Year, Month, Day, Hour, Minute, Second };
Variant VBDatePartOf(TVBArgs a, TVBDatePart part) {
  if (a[0].IsNull()) return Null();
  // Every part is decoded although one is wanted; the table then picks it without a switch.
  Word y, mo, d, h, mi, s, ms;
  DecodeDateTime(VBToDate(a[0]), y, mo, d, h, mi, s, ms);
  const Word values[] = {y, mo, d, h, mi, s};
  return VBInteger(values[static_cast<int>(part)]);
}
Variant VBYear(IVBScriptBuiltinHost&, TVBArgs a) { return VBDatePartOf(a, TVBDatePart::Year); }
Variant VBMonth(IVBScriptBuiltinHost&, TVBArgs a) { return VBDatePartOf(a, TVBDatePart::Month); }
Variant VBDay(IVBScriptBuiltinHost&, TVBArgs a) { return VBDatePartOf(a, TVBDatePart::Day); }
Variant VBHour(IVBScriptBuiltinHost&, TVBArgs a) { return VBDatePartOf(a, TVBDatePart::Hour); }
Variant VBMinute(IVBScriptBuiltinHost&, TVBArgs a) { return VBDatePartOf(a, TVBDatePart::Minute); }
Variant VBSecond(IVBScriptBuiltinHost&, TVBArgs a) { return VBDatePartOf(a, TVBDatePart::Second); }

// The first day of the week: 0 (the system's) is Sunday here.
Integer VBFirstDay(TVBArgs a, size_t i) {
  const Integer d = VBArgLong(a, i, 1);
  if (d < 0 || d > 7) VBRaise(5);
  return d == 0 ? 1 : d;
}
// Which week counts as the first: 1 has 1 January in it, 2 is the first with four days in the
// year, 3 the first full one. 0 is treated as 1.
Integer VBFirstWeek(TVBArgs a, size_t i) {
  const Integer w = VBArgLong(a, i, 1);
  if (w < 0 || w > 3) VBRaise(5);
  return w == 0 ? 1 : w;
}
// 1 for the first day of the week.
Integer VBWeekdayOf(TDateTime d, Integer firstDay) { return (DayOfWeek(d) - firstDay + 7) % 7 + 1; }
double VBDayOf(TDateTime d) { return std::floor(d); }

// The first day of week 1 of a year.
double VBWeekOneStart(Word year, Integer firstDay, Integer firstWeek) {
  const double jan1 = EncodeDate(year, 1, 1);
  // 8 - wd is the number of days that the week of 1 January has in the new year. In 2021, with
  // Sunday first, 1 January is a Friday, so wd is 6 and two days remain.
  const Integer wd = VBWeekdayOf(jan1, firstDay);
  switch (firstWeek) {
    // Four days or more make this week number 1, starting up to three days back in December;
    // otherwise week 1 starts with the next week. For 2021 two days are too few, so it starts on 3
    // January.
    case 2: return 8 - wd >= 4 ? jan1 - (wd - 1) : jan1 + (8 - wd);
    case 3: return wd == 1 ? jan1 : jan1 + (8 - wd);
    default: return jan1 - (wd - 1);
  }
}
Integer VBWeekOfYear(TDateTime d, Integer firstDay, Integer firstWeek) {
  Word y, m, day;
  DecodeDate(d, y, m, day);
  double start = VBWeekOneStart(y, firstDay, firstWeek);
  // A day before week 1 belongs to the last week of the year before. 2 January 2021 under rule 2
  // counts from 29 December 2019: 370 days, 52 full weeks, so week 53. Year 100 is the earliest
  // the language has, so there is no earlier year to turn to.
  if (VBDayOf(d) < start && y > 100) start = VBWeekOneStart(static_cast<Word>(y - 1), firstDay, firstWeek);
  return static_cast<Integer>(std::floor((VBDayOf(d) - start) / 7)) + 1;
}

Variant VBWeekday(IVBScriptBuiltinHost&, TVBArgs a) {
  // The first-day argument is checked before the date, so a bad one is an error even when the date
  // is Null.
  const Integer first = VBFirstDay(a, 1);
  if (a[0].IsNull()) return Null();
  return VBInteger(VBWeekdayOf(VBToDate(a[0]), first));
}

Variant VBWeekdayName(IVBScriptBuiltinHost&, TVBArgs a) {
  const Integer wd = VBToLong(a[0]);
  const bool abbreviate = VBGiven(a, 1) && VBToBool(a[1]);
  const Integer first = VBFirstDay(a, 2);
  if (wd < 1 || wd > 7) VBRaise(5);
  // The name lists start with Sunday, while the argument counts from the chosen first day. Day 1
  // with Monday (2) first gives 0 + 2 - 1 = 1, which is Monday.
  const size_t index = static_cast<size_t>((wd - 1 + first - 1) % 7);
  const TFormatSettings& fs = FormatSettings();
  return abbreviate ? fs.ShortDayNames[index] : fs.LongDayNames[index];
}

Variant VBMonthName(IVBScriptBuiltinHost&, TVBArgs a) {
  const Integer m = VBToLong(a[0]);
  // Checked before the subtraction below, which would otherwise index outside the name lists.
  if (m < 1 || m > 12) VBRaise(5);
  const bool abbreviate = VBGiven(a, 1) && VBToBool(a[1]);
  const TFormatSettings& fs = FormatSettings();
  return abbreviate ? fs.ShortMonthNames[static_cast<size_t>(m - 1)] : fs.LongMonthNames[static_cast<size_t>(m - 1)];
}

enum class TVBInterval { Year, Quarter, Month, DayOfYear, Day, Weekday, Week, Hour, Minute, Second };
TVBInterval VBIntervalOf(const Variant& v) {
  // The interval may be written in any case, but must match a name exactly: blanks around it are
  // error 5. Note that m is the month and n the minute.
  const String s = LowerCase(VBToString(v));
  static const std::pair<const char16_t*, TVBInterval> names[] = {
      {u"yyyy", TVBInterval::Year}, {u"q", TVBInterval::Quarter}, {u"m", TVBInterval::Month},
      {u"y", TVBInterval::DayOfYear}, {u"d", TVBInterval::Day}, {u"w", TVBInterval::Weekday},
      {u"ww", TVBInterval::Week}, {u"h", TVBInterval::Hour}, {u"n", TVBInterval::Minute},
      {u"s", TVBInterval::Second}};
  for (const auto& [name, interval] : names)
    if (s == name) return interval;
  VBRaise(5);
}

Variant VBDateAdd(IVBScriptBuiltinHost&, TVBArgs a) {
  const TVBInterval interval = VBIntervalOf(a[0]);
  if (a[1].IsNull() || a[2].IsNull()) VBRaise(94);
  // A fraction of an interval is dropped, not rounded: 1.9 adds one, and -1.9 takes one away.
  const double n = std::trunc(VBToDouble(a[1]));
  const TDateTime d = VBToDate(a[2]);
  // Years and quarters are added as months too. IncMonth keeps the day within the target month, so
  // 31 January plus one month is the last day of February.
  auto months = [&](double count) {
    // 120000 months are 10000 years, more than the language's whole range, so a larger count must
    // fail anyway and is refused before the cast to Integer could overflow.
    if (std::fabs(count) > 120000) VBRaise(5);
    try {
      return IncMonth(d, static_cast<Integer>(count));
    } catch (const EConvertError&) {
      VBRaise(5);  // past the years the language has
    }
  };
  switch (interval) {
    case TVBInterval::Year: return VBDate(months(n * 12));
    case TVBInterval::Quarter: return VBDate(months(n * 3));
    case TVBInterval::Month: return VBDate(months(n));
    case TVBInterval::Week: return VBDate(d + 7 * n);
    case TVBInterval::Hour: return VBDate(d + n / 24);
    case TVBInterval::Minute: return VBDate(d + n / MinsPerDay);
    case TVBInterval::Second: return VBDate(d + n / SecsPerDay);
    // Day, day of year and weekday all add plain days; "w" does not skip weekends.
    default: return VBDate(d + n);
  }
}

// Whole seconds of a moment, so that boundaries of hours and minutes do not fall between two doubles.
Int64 VBSecondsOf(TDateTime d) { return std::llround(d * SecsPerDay); }
// Division rounding down, where C++ rounds towards zero: -1 by 3600 gives -1, not 0. Without it,
// the hour before day 0 and the hour after it would share a number.
Int64 VBFloorDiv(Int64 a, Int64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

// For most intervals this counts the boundaries crossed, not the time elapsed: from 31 December to
// 1 January is one year, and from 10:59 to 11:00 is one hour. The result is negative when the
// second date is the earlier one.
Variant VBDateDiff(IVBScriptBuiltinHost&, TVBArgs a) {
  const TVBInterval interval = VBIntervalOf(a[0]);
  const Integer firstDay = VBFirstDay(a, 3);
  // Only checks the argument, so that a bad value is still error 5; the result does not depend on
  // it.
  VBFirstWeek(a, 4);
  if (a[1].IsNull() || a[2].IsNull()) return Null();
  const TDateTime d1 = VBToDate(a[1]), d2 = VBToDate(a[2]);
  Word y1, m1, dd1, y2, m2, dd2;
  DecodeDate(d1, y1, m1, dd1);
  DecodeDate(d2, y2, m2, dd2);
  const Int64 days = static_cast<Int64>(VBDayOf(d2) - VBDayOf(d1));
  switch (interval) {
    case TVBInterval::Year: return VBLong(y2 - y1);
    // Each date becomes a running number of quarters since year 0. March has (3 - 1) / 3 = 0 and
    // April (4 - 1) / 3 = 1, so stepping from one to the other counts 1.
    case TVBInterval::Quarter: return VBLong((y2 * 4 + (m2 - 1) / 3) - (y1 * 4 + (m1 - 1) / 3));
    case TVBInterval::Month: return VBLong((y2 * 12 + m2) - (y1 * 12 + m1));
    // Counts full spans of seven days from the first date, while "ww" below counts week starts
    // crossed. From Saturday to the next day is 0 here and 1 there, with Sunday first.
    case TVBInterval::Weekday: return VBLong(days / 7);
    case TVBInterval::Week: {
      // Both dates move back to the first day of their weeks, so the distance is a multiple of 7
      // and divides without a rest.
      const double w1 = VBDayOf(d1) - (VBWeekdayOf(d1, firstDay) - 1);
      const double w2 = VBDayOf(d2) - (VBWeekdayOf(d2, firstDay) - 1);
      return VBLong(static_cast<Int64>((w2 - w1) / 7));
    }
    // Each moment is reduced to its hour number before subtracting; dividing the difference
    // instead would give elapsed hours.
    case TVBInterval::Hour: return VBLong(VBFloorDiv(VBSecondsOf(d2), 3600) - VBFloorDiv(VBSecondsOf(d1), 3600));
    case TVBInterval::Minute: return VBLong(VBFloorDiv(VBSecondsOf(d2), 60) - VBFloorDiv(VBSecondsOf(d1), 60));
    case TVBInterval::Second: return VBLong(VBSecondsOf(d2) - VBSecondsOf(d1));
    default: return VBLong(days);
  }
}

Variant VBDatePart(IVBScriptBuiltinHost&, TVBArgs a) {
  const TVBInterval interval = VBIntervalOf(a[0]);
  const Integer firstDay = VBFirstDay(a, 2), firstWeek = VBFirstWeek(a, 3);
  if (a[1].IsNull()) return Null();
  const TDateTime d = VBToDate(a[1]);
  Word y, m, day, h, mi, s, ms;
  DecodeDateTime(d, y, m, day, h, mi, s, ms);
  switch (interval) {
    case TVBInterval::Year: return VBInteger(y);
    // Months 1 to 3 give 1 and 10 to 12 give 4: for November (11 - 1) / 3 is 3, plus 1.
    case TVBInterval::Quarter: return VBInteger((m - 1) / 3 + 1);
    case TVBInterval::Month: return VBInteger(m);
    // The distance from 1 January is 0 on that day, so one is added.
    case TVBInterval::DayOfYear: return VBInteger(static_cast<Int64>(VBDayOf(d) - EncodeDate(y, 1, 1)) + 1);
    case TVBInterval::Day: return VBInteger(day);
    case TVBInterval::Weekday: return VBInteger(VBWeekdayOf(d, firstDay));
    case TVBInterval::Week: return VBInteger(VBWeekOfYear(d, firstDay, firstWeek));
    case TVBInterval::Hour: return VBInteger(h);
    case TVBInterval::Minute: return VBInteger(mi);
    default: return VBInteger(s);
  }
}

// DateSerial carries months and days over; years 0 to 29 are 2000 to 2029, 30 to 99 the 1900s.
Variant VBDateSerial(IVBScriptBuiltinHost&, TVBArgs a) {
  if (a[0].IsNull() || a[1].IsNull() || a[2].IsNull()) VBRaise(94);
  // Bounded to the Integer range, so the month arithmetic below cannot overflow.
  Int64 y = VBToWhole(a[0], -32768, 32767);
  const Int64 m = VBToWhole(a[1], -32768, 32767), d = VBToWhole(a[2], -32768, 32767);
  if (y >= 0 && y < 30) y += 2000;
  else if (y >= 30 && y < 100) y += 1900;
  // Year and month become one count of months, so a month outside 1 to 12 carries over: 2024 with
  // month 14 is 24301, which splits into 2025 and month 2.
  const Int64 months = y * 12 + (m - 1);
  // Rounding down keeps the month in 1 to 12 for low values too: month 0 of 2024 is 24287, which
  // is 2023 and month 12.
  const Int64 year = VBFloorDiv(months, 12), month = months - year * 12 + 1;
  // Checked here as the casts to Word need a valid year; this also refuses negative years. The
  // days are added later and can still leave the range, which VBDate catches.
  if (year < 100 || year > 9999) VBRaise(5);
  // The day counts from the first of the month, so day 0 is the last day of the month before.
  return VBDate(EncodeDate(static_cast<Word>(year), static_cast<Word>(month), 1) + static_cast<double>(d - 1));
}

Variant VBTimeSerial(IVBScriptBuiltinHost&, TVBArgs a) {
  if (a[0].IsNull() || a[1].IsNull() || a[2].IsNull()) VBRaise(94);
  const Int64 h = VBToWhole(a[0], -32768, 32767), m = VBToWhole(a[1], -32768, 32767),
              s = VBToWhole(a[2], -32768, 32767);
  // The parts are summed as seconds, so any of them may be negative or too large: TimeSerial(1,
  // -15, 0) is 2700 seconds, or 0.03125 of a day. Past 24 hours the result moves on to the next
  // day.
  return VBDate(static_cast<double>(h * 3600 + m * 60 + s) / SecsPerDay);
}

Variant VBDateValue(IVBScriptBuiltinHost&, TVBArgs a) {
  if (a[0].IsNull()) return Null();
  // Drops the fraction, which is the time of day, also for negative day numbers.
  return VBDate(std::trunc(VBToDate(a[0])));
}
Variant VBTimeValue(IVBScriptBuiltinHost&, TVBArgs a) {
  if (a[0].IsNull()) return Null();
  const TDateTime d = VBToDate(a[0]);
  // Before day 0 the fraction still counts forward in time, so its sign is dropped: -1.25 is 0.25,
  // six in the morning.
  return VBDate(std::fabs(d - std::trunc(d)));
}

Variant VBFormatDateTime(IVBScriptBuiltinHost&, TVBArgs a) {
  const Integer format = VBArgLong(a, 1, 0);
  if (a[0].IsNull()) VBRaise(94);
  const TDateTime d = VBToDate(a[0]);
  switch (format) {
    // The general form omits a missing time or date part, while the forms below always print what
    // they name.
    case 0: return VBDateText(d);
    case 1: return FormatDateTime(u"dddddd", d);
    case 2: return FormatDateTime(u"ddddd", d);
    case 3: return FormatDateTime(u"tt", d);
    case 4: return FormatDateTime(u"hh:nn", d);
    default: VBRaise(5);
  }
}

// ---- Numbers ----------------------------------------------------------------------------------------------

// A tristate argument: -1 true, 0 false, -2 (or left out) the default.
bool VBTristate(TVBArgs a, size_t i, bool def) {
  if (!VBGiven(a, i)) return def;
  const Integer v = VBToLong(a[i]);
  if (v == -2) return def;
  // Any value other than 0 and -2 counts as true, not just -1.
  return v != 0;
}

// The number part of FormatNumber, FormatCurrency and FormatPercent; negative tells whether a sign is due.
String VBNumberText(double value, TVBArgs a, size_t digitsArg, bool& negative, bool& parens) {
  // The options follow the digits argument in a fixed order: leading zero, parentheses, grouping.
  // The text is always that of the absolute value; the sign comes back through negative and
  // parens, so callers can put their symbol inside it.
  Integer digits = VBArgLong(a, digitsArg, -1);
  if (digits == -1) digits = 2;
  if (digits < 0 || digits > 255) VBRaise(5);
  const bool leading = VBTristate(a, digitsArg + 1, true);
  parens = VBTristate(a, digitsArg + 2, false);
  const bool group = VBTristate(a, digitsArg + 3, true);
  const double scale = std::pow(10.0, std::min(digits, 22));
  // Halves are rounded away from zero: FormatNumber(2.5, 0) is 3, where Round(2.5) is 2.
  const double rounded = std::round(std::fabs(value) * scale) / scale;
  // Judged after rounding, so -0.001 with two digits is "0.00" and not "-0.00".
  negative = value < 0 && rounded != 0;
  // Scaling a very large value can give infinity; then the unrounded value is formatted.
  String s = FloatToStrF(std::isfinite(rounded) ? rounded : std::fabs(value),
                         group ? TFloatFormat::ffNumber : TFloatFormat::ffFixed, 18, digits);
  // Only a zero directly before the decimal sign is removed: 0.5 becomes ".50", while a lone "0"
  // stays.
  if (!leading && s.size() > 1 && s[0] == u'0' && s[1] == FormatSettings().DecimalSeparator) s.erase(0, 1);
  return s;
}

Variant VBFormatNumber(IVBScriptBuiltinHost&, TVBArgs a) {
  bool negative, parens;
  const String s = VBNumberText(VBToDouble(a[0]), a, 1, negative, parens);
  if (!negative) return s;
  return parens ? u"(" + s + u")" : u"-" + s;
}

Variant VBFormatPercent(IVBScriptBuiltinHost&, TVBArgs a) {
  bool negative, parens;
  // The percent sign is added before the parentheses or the minus, so -0.5 with no digits and
  // parentheses asked for is "(50%)".
  const String s = VBNumberText(VBToDouble(a[0]) * 100, a, 1, negative, parens) + u"%";
  if (!negative) return s;
  return parens ? u"(" + s + u")" : u"-" + s;
}

Variant VBFormatCurrency(IVBScriptBuiltinHost&, TVBArgs a) {
  const TFormatSettings& fs = FormatSettings();
  bool negative, parens;
  String s = VBNumberText(VBToDouble(a[0]), a, 1, negative, parens);
  // In these settings 1 and 3 place the currency string after the amount, the other values before
  // it. It is joined on before the sign, so it stands inside the parentheses and after the minus.
  s = fs.CurrencyFormat == 1 || fs.CurrencyFormat == 3 ? s + fs.CurrencyString : fs.CurrencyString + s;
  if (!negative) return s;
  return parens ? u"(" + s + u")" : u"-" + s;
}

double VBNumberArg(TVBArgs a) { return VBToDouble(a[0]); }
// Turns the silent results of the math library into script errors: NaN, as from the sine of
// infinity, is 5, and an infinity, as from Exp(1000), is 6.
Variant VBChecked(double r) {
  if (std::isnan(r)) VBRaise(5);
  if (std::isinf(r)) VBRaise(6);
  return Variant(r);
}
Variant VBAtn(IVBScriptBuiltinHost&, TVBArgs a) { return VBChecked(std::atan(VBNumberArg(a))); }
Variant VBCos(IVBScriptBuiltinHost&, TVBArgs a) { return VBChecked(std::cos(VBNumberArg(a))); }
Variant VBSin(IVBScriptBuiltinHost&, TVBArgs a) { return VBChecked(std::sin(VBNumberArg(a))); }
Variant VBTan(IVBScriptBuiltinHost&, TVBArgs a) { return VBChecked(std::tan(VBNumberArg(a))); }
Variant VBExp(IVBScriptBuiltinHost&, TVBArgs a) { return VBChecked(std::exp(VBNumberArg(a))); }
Variant VBLog(IVBScriptBuiltinHost&, TVBArgs a) {
  const double d = VBNumberArg(a);
  // Without this test, the logarithm of 0 would be minus infinity and be reported as overflow
  // instead of an invalid argument.
  if (d <= 0) VBRaise(5);
  return VBChecked(std::log(d));
}
Variant VBSqr(IVBScriptBuiltinHost&, TVBArgs a) {
  const double d = VBNumberArg(a);
  if (d < 0) VBRaise(5);
  return Variant(std::sqrt(d));
}

// The language's generator: a 24-bit linear congruential sequence.
constexpr Cardinal cVBRndMask = 0xFFFFFF;
// The unsigned product wraps at 32 bits. That changes nothing, as only the low 24 bits are kept
// and they do not depend on the bits lost.
void VBRndStep(TVBScriptRandom& r) { r.Seed = (r.Seed * 0x43FD43FDu + 0xC39EC3u) & cVBRndMask; }

// The argument selects the behaviour: 0 repeats the last number without a step, a negative one
// reseeds and steps, a positive or missing one just steps.
Variant VBRnd(IVBScriptBuiltinHost& host, TVBArgs a) {
  TVBScriptRandom& r = host.Random();
  if (VBGiven(a, 0)) {
    const double n = VBToDouble(a[0]);
    if (n == 0) return Variant(static_cast<float>(r.Seed / 16777216.0));
    if (n < 0) {
      // A negative argument seeds from its Single bits: the same argument gives the same number.
      const float f = static_cast<float>(n);
      Cardinal bits;
      std::memcpy(&bits, &f, sizeof bits);
      // The mask drops the top byte, which holds the sign and most of the exponent, so it is added
      // into the low bits first and still has a say in the seed.
      r.Seed = (bits + (bits >> 24)) & cVBRndMask;
    }
  }
  VBRndStep(r);
  // 16777216 is 2 to the 24th, one more than the highest seed, so the result is at least 0 and
  // below 1. A 24-bit value fits a Single exactly, so nothing rounds up to 1.
  return Variant(static_cast<float>(r.Seed / 16777216.0));
}

// Seeds from the given number or, without one, from the seconds since midnight. Only the high half
// of the Double's bits is used.
Variant VBRandomize(IVBScriptBuiltinHost& host, TVBArgs a) {
  TVBScriptRandom& r = host.Random();
  double n;
  if (VBGiven(a, 0)) {
    n = VBToDouble(a[0]);
  } else {
    Word h, m, s, ms;
    DecodeTime(Clock().Now(), h, m, s, ms);
    n = h * 3600 + m * 60 + s + ms / 1000.0;
  }
  UInt64 bits;
  std::memcpy(&bits, &n, sizeof bits);
  Cardinal high = static_cast<Cardinal>(bits >> 32);
  // The two halves of that word are folded into 16 bits and moved to bits 8 to 23 of the seed.
  high = ((high & 0xFFFF) ^ (high >> 16)) << 8;
  // The lowest byte of the old seed stays, so the same argument can start different sequences,
  // depending on the numbers drawn before. To repeat a sequence, a script calls Rnd with a
  // negative number first.
  r.Seed = (r.Seed & 0xFF0000FFu) | (high & 0x00FFFF00u);
  r.Seed &= cVBRndMask;
  return Variant();
}

Variant VBRGB(IVBScriptBuiltinHost&, TVBArgs a) {
  Integer c[3];
  for (size_t i = 0; i < 3; ++i) {
    c[i] = VBToLong(a[i]);
    if (c[i] < 0) VBRaise(5);
    // Values above 255 are cut to 255 rather than refused; negative ones are error 5.
    c[i] = std::min(c[i], 255);
  }
  // Red is the lowest byte: RGB(1, 2, 3) is 1 + 512 + 196608 = 197121.
  return Variant(static_cast<int32_t>(c[0] + c[1] * 256 + c[2] * 65536));
}

// ---- Arrays -----------------------------------------------------------------------------------------------

Variant VBArray(IVBScriptBuiltinHost& host, TVBArgs a) {
  return VBArrayOf(host, std::vector<Variant>(a.begin(), a.end()));
}

Variant VBBound(TVBArgs a, bool upper) {
  if (!a[0].IsArray()) VBRaise(13);
  const Integer dim = VBArgLong(a, 1, 1);
  // Dimensions count from 1, and one the array does not have is error 9, the same as a bad
  // subscript.
  if (dim < 1 || dim > VarArrayDimCount(a[0])) VBRaise(9);
  return VBLong(upper ? VarArrayHighBound(a[0], dim) : VarArrayLowBound(a[0], dim));
}
Variant VBLBound(IVBScriptBuiltinHost&, TVBArgs a) { return VBBound(a, false); }
Variant VBUBound(IVBScriptBuiltinHost&, TVBArgs a) { return VBBound(a, true); }

// ---- Script text, dialogs, objects, the engine ------------------------------------------------------------

Variant VBEval(IVBScriptBuiltinHost& host, TVBArgs a) { return host.Eval(VBToString(a[0])); }
Variant VBExecute(IVBScriptBuiltinHost& host, TVBArgs a) {
  // False runs the text in the scope of the calling code; ExecuteGlobal passes true and runs it at
  // script level. Neither has a result, so both return Empty.
  host.Execute(VBToString(a[0]), false);
  return Variant();
}
Variant VBExecuteGlobal(IVBScriptBuiltinHost& host, TVBArgs a) {
  host.Execute(VBToString(a[0]), true);
  return Variant();
}

constexpr const char16_t* cVBNoHostText = u"This function is not available when running from the command line.";
constexpr const char16_t* cVBDialogTitle = u"VBScript";

Variant VBMsgBox(IVBScriptBuiltinHost&, TVBArgs a) {
  const String prompt = VBToString(a[0]);
  const Integer buttons = VBArgLong(a, 1, 0);
  const String title = VBArgText(a, 2, cVBDialogTitle);
  // Read once into a local, so the hook tested is the hook called even if another thread changes
  // it in between. The arguments are converted before this, so their errors come first.
  const TMessageBoxMethod hook = MessageBoxMethod.load();
  if (!hook) throw EVBScriptRuntimeError(cDispatchExceptionCode, cVBNoHostText);
  return VBInteger(hook(prompt, title, static_cast<Cardinal>(buttons)));
}

Variant VBInputBox(IVBScriptBuiltinHost&, TVBArgs a) {
  const String prompt = VBToString(a[0]);
  const String title = VBArgText(a, 1, cVBDialogTitle);
  String value = VBArgText(a, 2, u"");
  const TInputBoxMethod hook = InputBoxMethod.load();
  if (!hook) throw EVBScriptRuntimeError(cDispatchExceptionCode, cVBNoHostText);
  // The hook gets the default text in value and leaves the answer there. A cancelled box returns
  // an empty string, which the script cannot tell from an empty answer.
  if (!hook(prompt, title, value)) return String();
  return value;
}

Variant VBCreateObject(IVBScriptBuiltinHost& host, TVBArgs a) {
  const String progID = VBToString(a[0]);
  // The regular expression object is built in, so the engine is not asked for it and no registered
  // component is needed.
  if (AnsiSameText(progID, u"VBScript.RegExp")) return NewVBScriptBuiltinObject(u"RegExp");
  return host.CreateObject(progID);
}

Variant VBScriptEngine(IVBScriptBuiltinHost&, TVBArgs) { return String(u"VBScript"); }
Variant VBScriptEngineMajorVersion(IVBScriptBuiltinHost&, TVBArgs) { return Variant(int32_t{5}); }
Variant VBScriptEngineMinorVersion(IVBScriptBuiltinHost&, TVBArgs) { return Variant(int32_t{8}); }

// No machine locale: the one locale is US English, which the fixed settings follow.
constexpr Integer cVBLocale = 1033;
Variant VBGetLocale(IVBScriptBuiltinHost&, TVBArgs) { return Variant(int32_t{cVBLocale}); }
Variant VBSetLocale(IVBScriptBuiltinHost&, TVBArgs a) {
  if (VBGiven(a, 0)) {
    const Variant& v = a[0];
    // Accepts only what amounts to the one locale: 0 or 1033 as a number, "en-us" or an empty
    // string as text. Anything else is error 5 with its own message, instead of being ignored.
    const bool ok = VarIsStr(v) ? (SameText(VBToString(v), u"en-us") || VBToString(v).empty())
                                : (VBToLong(v) == 0 || VBToLong(v) == cVBLocale);
    if (!ok)
      throw EVBScriptRuntimeError(5, VBScriptRuntimeErrorText(5) + u": 'SetLocale' knows only the locale 1033, not " +
                                         VBToString(v));
  }
  return Variant(int32_t{cVBLocale});
}

constexpr Byte cVBAny = cVBScriptAnyArgCount;

// Each row gives the name, the fewest and the most arguments, and the entry. An entry may read
// positions below the minimum directly, but has to test the later ones, as VBGiven does. Raising a
// minimum is harmless to its entry; lowering one needs a look at the code. The row order does not
// matter, since lookup goes through VBBuiltinIndex.
const TVBScriptBuiltin cVBBuiltins[] = {
    {u"Abs", 1, 1, VBAbs},
    {u"Array", 0, cVBAny, VBArray},
    {u"Asc", 1, 1, VBAsc},
    {u"AscB", 1, 1, VBAsc},
    {u"AscW", 1, 1, VBAscW},
    {u"Atn", 1, 1, VBAtn},
    {u"CBool", 1, 1, VBCBool},
    {u"CByte", 1, 1, VBCByte},
    {u"CCur", 1, 1, VBCCur},
    {u"CDate", 1, 1, VBCDate},
    {u"CDbl", 1, 1, VBCDbl},
    {u"Chr", 1, 1, VBChr},
    {u"ChrW", 1, 1, VBChrW},
    {u"CInt", 1, 1, VBCInt},
    {u"CLng", 1, 1, VBCLng},
    {u"Cos", 1, 1, VBCos},
    {u"CreateObject", 1, 2, VBCreateObject},
    {u"CSng", 1, 1, VBCSng},
    {u"CStr", 1, 1, VBCStr},
    {u"Date", 0, 0, VBDateNow},
    {u"DateAdd", 3, 3, VBDateAdd},
    {u"DateDiff", 3, 5, VBDateDiff},
    {u"DatePart", 2, 4, VBDatePart},
    {u"DateSerial", 3, 3, VBDateSerial},
    {u"DateValue", 1, 1, VBDateValue},
    {u"Day", 1, 1, VBDay},
    {u"Eval", 1, 1, VBEval},
    {u"Execute", 1, 1, VBExecute},
    {u"ExecuteGlobal", 1, 1, VBExecuteGlobal},
    {u"Exp", 1, 1, VBExp},
    {u"Filter", 2, 4, VBFilter},
    {u"Fix", 1, 1, VBFix},
    {u"FormatCurrency", 1, 5, VBFormatCurrency},
    {u"FormatDateTime", 1, 2, VBFormatDateTime},
    {u"FormatNumber", 1, 5, VBFormatNumber},
    {u"FormatPercent", 1, 5, VBFormatPercent},
    {u"GetLocale", 0, 0, VBGetLocale},
    {u"Hex", 1, 1, VBHex},
    {u"Hour", 1, 1, VBHour},
    {u"InputBox", 1, 7, VBInputBox},
    {u"InStr", 2, 4, VBInStr},
    {u"InStrRev", 2, 4, VBInStrRev},
    {u"Int", 1, 1, VBInt},
    {u"IsArray", 1, 1, VBIsArray},
    {u"IsDate", 1, 1, VBIsDate},
    {u"IsEmpty", 1, 1, VBIsEmpty},
    {u"IsNull", 1, 1, VBIsNull},
    {u"IsNumeric", 1, 1, VBIsNumeric},
    {u"IsObject", 1, 1, VBIsObject},
    {u"Join", 1, 2, VBJoin},
    {u"LBound", 1, 2, VBLBound},
    {u"LCase", 1, 1, VBLCase},
    {u"Left", 2, 2, VBLeft},
    {u"Len", 1, 1, VBLen},
    {u"Log", 1, 1, VBLog},
    {u"LTrim", 1, 1, VBLTrim},
    {u"Mid", 2, 3, VBMid},
    {u"Minute", 1, 1, VBMinute},
    {u"Month", 1, 1, VBMonth},
    {u"MonthName", 1, 2, VBMonthName},
    {u"MsgBox", 1, 5, VBMsgBox},
    {u"Now", 0, 0, VBNow},
    {u"Oct", 1, 1, VBOct},
    {u"Randomize", 0, 1, VBRandomize},
    {u"Replace", 3, 6, VBReplace},
    {u"RGB", 3, 3, VBRGB},
    {u"Right", 2, 2, VBRight},
    {u"Rnd", 0, 1, VBRnd},
    {u"Round", 1, 2, VBRound},
    {u"RTrim", 1, 1, VBRTrim},
    {u"ScriptEngine", 0, 0, VBScriptEngine},
    {u"ScriptEngineMajorVersion", 0, 0, VBScriptEngineMajorVersion},
    {u"ScriptEngineMinorVersion", 0, 0, VBScriptEngineMinorVersion},
    {u"Second", 1, 1, VBSecond},
    {u"SetLocale", 0, 1, VBSetLocale},
    {u"Sgn", 1, 1, VBSgn},
    {u"Sin", 1, 1, VBSin},
    {u"Space", 1, 1, VBSpace},
    {u"Split", 1, 4, VBSplit},
    {u"Sqr", 1, 1, VBSqr},
    {u"StrComp", 2, 3, VBStrComp},
    {u"String", 2, 2, VBString},
    {u"StrReverse", 1, 1, VBStrReverse},
    {u"Tan", 1, 1, VBTan},
    {u"Time", 0, 0, VBTimeNow},
    {u"Timer", 0, 0, VBTimer},
    {u"TimeSerial", 3, 3, VBTimeSerial},
    {u"TimeValue", 1, 1, VBTimeValue},
    {u"Trim", 1, 1, VBTrim},
    {u"TypeName", 1, 1, VBTypeName},
    {u"UBound", 1, 2, VBUBound},
    {u"UCase", 1, 1, VBUCase},
    {u"VarType", 1, 1, VBVarType},
    {u"Weekday", 1, 2, VBWeekday},
    {u"WeekdayName", 1, 3, VBWeekdayName},
    {u"Year", 1, 1, VBYear},
};

// Names are ASCII, so their folded form is their lower-case form; a name with other letters folds first.
String VBKeyOf(StringView name) {
  // Index and lookup must build their keys with this same function, or a name would be stored
  // under one form and sought under another.
  for (char16_t c : name)
    if (c > 0x7F) return AnsiFoldCase(name);
  return LowerCase(name);
}

const std::unordered_map<String, const TVBScriptBuiltin*>& VBBuiltinIndex() {
  // Filled on the first call; C++ lets one thread build a local static while others wait. The
  // values point into cVBBuiltins, which lives as long as the program.
  static const auto index = [] {
    std::unordered_map<String, const TVBScriptBuiltin*> m;
    for (const TVBScriptBuiltin& b : cVBBuiltins) m.emplace(VBKeyOf(b.Name), &b);
    return m;
  }();
  return index;
}

const std::unordered_map<String, Variant>& VBConstantIndex() {
  static const auto index = [] {
    // The width is part of what a script sees: TypeName(vbTrue) is Integer and TypeName(vbRed) is
    // Long. Colours and vbObjectError need the 32-bit form, as most of them do not fit 16 bits.
    auto i16 = [](Integer n) { return Variant(static_cast<int16_t>(n)); };
    auto i32 = [](Integer n) { return Variant(static_cast<int32_t>(n)); };
    const std::pair<const char16_t*, Variant> list[] = {
        {u"vbCrLf", Variant(u"\r\n")}, {u"vbCr", Variant(u"\r")}, {u"vbLf", Variant(u"\n")},
        {u"vbNewLine", Variant(u"\r\n")}, {u"vbTab", Variant(u"\t")}, {u"vbFormFeed", Variant(u"\f")},
        {u"vbVerticalTab", Variant(u"\v")}, {u"vbNullString", Variant(String())},
        {u"vbNullChar", Variant(String(1, u'\0'))}, {u"vbObjectError", i32(-2147221504)},
        {u"vbTrue", i16(-1)}, {u"vbFalse", i16(0)}, {u"vbUseDefault", i16(-2)},
        {u"vbBinaryCompare", i16(0)}, {u"vbTextCompare", i16(1)}, {u"vbDatabaseCompare", i16(2)},
        {u"vbOKOnly", i16(0)}, {u"vbOKCancel", i16(1)}, {u"vbAbortRetryIgnore", i16(2)},
        {u"vbYesNoCancel", i16(3)}, {u"vbYesNo", i16(4)}, {u"vbRetryCancel", i16(5)},
        {u"vbCritical", i16(16)}, {u"vbQuestion", i16(32)}, {u"vbExclamation", i16(48)},
        {u"vbInformation", i16(64)}, {u"vbDefaultButton1", i16(0)}, {u"vbDefaultButton2", i16(256)},
        {u"vbDefaultButton3", i16(512)}, {u"vbDefaultButton4", i16(768)}, {u"vbApplicationModal", i16(0)},
        {u"vbSystemModal", i16(4096)}, {u"vbOK", i16(1)}, {u"vbCancel", i16(2)}, {u"vbAbort", i16(3)},
        {u"vbRetry", i16(4)}, {u"vbIgnore", i16(5)}, {u"vbYes", i16(6)}, {u"vbNo", i16(7)},
        {u"vbUseSystemDayOfWeek", i16(0)}, {u"vbSunday", i16(1)}, {u"vbMonday", i16(2)}, {u"vbTuesday", i16(3)},
        {u"vbWednesday", i16(4)}, {u"vbThursday", i16(5)}, {u"vbFriday", i16(6)}, {u"vbSaturday", i16(7)},
        {u"vbUseSystem", i16(0)}, {u"vbFirstJan1", i16(1)}, {u"vbFirstFourDays", i16(2)},
        {u"vbFirstFullWeek", i16(3)}, {u"vbGeneralDate", i16(0)}, {u"vbLongDate", i16(1)},
        {u"vbShortDate", i16(2)}, {u"vbLongTime", i16(3)}, {u"vbShortTime", i16(4)},
        {u"vbEmpty", i16(0)}, {u"vbNull", i16(1)}, {u"vbInteger", i16(2)}, {u"vbLong", i16(3)},
        {u"vbSingle", i16(4)}, {u"vbDouble", i16(5)}, {u"vbCurrency", i16(6)}, {u"vbDate", i16(7)},
        {u"vbString", i16(8)}, {u"vbObject", i16(9)}, {u"vbError", i16(10)}, {u"vbBoolean", i16(11)},
        {u"vbVariant", i16(12)}, {u"vbDataObject", i16(13)}, {u"vbDecimal", i16(14)}, {u"vbByte", i16(17)},
        {u"vbArray", i16(8192)}, {u"vbBlack", i32(0)}, {u"vbRed", i32(0xFF)}, {u"vbGreen", i32(0xFF00)},
        {u"vbYellow", i32(0xFFFF)}, {u"vbBlue", i32(0xFF0000)}, {u"vbMagenta", i32(0xFF00FF)},
        {u"vbCyan", i32(0xFFFF00)}, {u"vbWhite", i32(0xFFFFFF)},
    };
    std::unordered_map<String, Variant> m;
    // The names are listed in their usual spelling and folded here, so a script may write them in
    // any case.
    for (const auto& [name, value] : list) m.emplace(VBKeyOf(name), value);
    return m;
  }();
  return index;
}

}  // namespace

// Null means that the name is no built-in function. A pointer returned stays valid and is the same
// for every engine, so it can be kept.
const TVBScriptBuiltin* FindVBScriptBuiltin(StringView name) {
  const auto& index = VBBuiltinIndex();
  const auto it = index.find(VBKeyOf(name));
  return it == index.end() ? nullptr : it->second;
}

Variant CallVBScriptBuiltin(const TVBScriptBuiltin& builtin, IVBScriptBuiltinHost& host,
                            std::span<const Variant> args) {
  // With this test no entry runs with fewer arguments than it reads unchecked. Too many, too few
  // and a required one skipped all give error 450 with the function's name, as in Left("abc") or
  // Left(, 2).
  bool fits = args.size() >= builtin.MinArgs &&
              (builtin.MaxArgs == cVBScriptAnyArgCount || args.size() <= builtin.MaxArgs);
  // A required argument left out counts as one not given.
  for (size_t i = 0; fits && i < builtin.MinArgs; ++i) fits = !VBIsMissing(args[i]);
  if (!fits)
    throw EVBScriptRuntimeError(450, VBScriptRuntimeErrorText(450) + u": '" + String(builtin.Name) + u"'");
  // Errors raised by the entry pass through to the caller unchanged.
  return builtin.Entry(host, args);
}

// Returns a pointer into the shared index, or null for an unknown name; the caller gets a constant
// value it must not change.
const Variant* FindVBScriptConstant(StringView name) {
  const auto& index = VBConstantIndex();
  const auto it = index.find(VBKeyOf(name));
  return it == index.end() ? nullptr : &it->second;
}

Variant NewVBScriptBuiltinObject(StringView className) {
  // RegExp is the one class built in. For any other name the result is Empty, not an error, so the
  // caller has to test it before using it as an object.
  if (AnsiSameText(className, u"RegExp")) return NewVBScriptRegExp();
  return Variant();
}

}  // namespace Kestrix
