// Exceptions and the text layer of the class library: conversions between UTF-16 and the byte encodings the
// operating system wants, case rules, trimming, 1-based copy and search, number and Boolean conversions,
// Format, the fixed format settings and GUID texts.
#pragma once

#include <array>
#include <exception>
#include <initializer_list>
#include <string>

#include "RTL/System.h"

namespace Kestrix {

// ---- Exceptions ---------------------------------------------------------------------------------------------

// The class library's base exception; every exception of the system derives directly from it.
class KX_API Exception : public std::exception {
 public:
  Exception() = default;
  explicit Exception(String message);
  const String& Message() const noexcept { return FMessage; }
  void SetMessage(String message);
  const char* what() const noexcept override { return FWhat.c_str(); }
  // The class name as the system spells it ("EConvertError").
  virtual const char16_t* ClassName() const noexcept { return u"Exception"; }

 private:
  String FMessage;
  std::string FWhat;  // UTF-8 copy for what()
};

#define KX_DECLARE_EXCEPTION(Name)                                             \
  class KX_API Name : public ::Kestrix::Exception {                            \
   public:                                                                     \
    using ::Kestrix::Exception::Exception;                                     \
    const char16_t* ClassName() const noexcept override { return u"" #Name; } \
  };

KX_DECLARE_EXCEPTION(EAbort)
KX_DECLARE_EXCEPTION(EConvertError)
KX_DECLARE_EXCEPTION(EArgumentException)
KX_DECLARE_EXCEPTION(EArgumentOutOfRangeException)
KX_DECLARE_EXCEPTION(EArgumentNilException)
KX_DECLARE_EXCEPTION(EInvalidOperation)
KX_DECLARE_EXCEPTION(EInvalidPointer)
KX_DECLARE_EXCEPTION(EInvalidCast)
KX_DECLARE_EXCEPTION(EIntfCastError)
KX_DECLARE_EXCEPTION(EListError)
KX_DECLARE_EXCEPTION(EStringListError)
KX_DECLARE_EXCEPTION(ERangeError)
KX_DECLARE_EXCEPTION(EIntOverflow)
KX_DECLARE_EXCEPTION(EZeroDivide)
KX_DECLARE_EXCEPTION(EOverflow)
KX_DECLARE_EXCEPTION(ENotSupportedException)
KX_DECLARE_EXCEPTION(ENotImplemented)
KX_DECLARE_EXCEPTION(EStreamError)
KX_DECLARE_EXCEPTION(EFOpenError)
KX_DECLARE_EXCEPTION(EFCreateError)
KX_DECLARE_EXCEPTION(EReadError)
KX_DECLARE_EXCEPTION(EWriteError)
KX_DECLARE_EXCEPTION(EInOutError)
KX_DECLARE_EXCEPTION(EFileNotFoundException)
KX_DECLARE_EXCEPTION(EDirectoryNotFoundException)
KX_DECLARE_EXCEPTION(EPathTooLongException)
KX_DECLARE_EXCEPTION(EEncodingError)
KX_DECLARE_EXCEPTION(EVariantError)
KX_DECLARE_EXCEPTION(EVariantTypeCastError)
KX_DECLARE_EXCEPTION(EThread)
KX_DECLARE_EXCEPTION(ETimeoutException)
KX_DECLARE_EXCEPTION(EAssertionFailed)
// A plug-in library that cannot be loaded, initialised or registered.
KX_DECLARE_EXCEPTION(EPackageError)

// EListError "List index out of bounds (n)", the class library's text for a bad list index.
[[noreturn]] void RaiseListIndexError(Integer index);

// An operating-system failure with its error number (errno here).
class EOSError : public Exception {
 public:
  using Exception::Exception;
  EOSError(String message, Integer errorCode) : Exception(std::move(message)), ErrorCode(errorCode) {}
  const char16_t* ClassName() const noexcept override { return u"EOSError"; }
  Integer ErrorCode = 0;
};

// The operating system's text for an error number.
KX_API String SysErrorMessage(Integer errorCode);
// Raises EOSError "System Error.  Code: %d." CR LF and the system's text, for errno or the given code.
[[noreturn]] void RaiseLastOSError();
[[noreturn]] void RaiseLastOSError(Integer lastError);
// The absolute form of a file name against the current folder, with "." and ".." resolved.
KX_API String ExpandFileName(StringView fileName);

// ---- Encodings ----------------------------------------------------------------------------------------------

// UTF-8 <-> UTF-16. Invalid input becomes U+FFFD; nothing raises.
KX_API String UTF8ToString(std::string_view s);
KX_API std::string StringToUTF8(StringView s);
// UTF8ToString and StringToUTF8 appending to what target holds, for writers that build one long text.
void AppendUTF8ToString(String& target, std::string_view s);
KX_API void AppendStringToUTF8(std::string& target, StringView s);
// Short forms used at the operating-system boundary.
inline String FromUTF8(std::string_view s) { return UTF8ToString(s); }
inline std::string ToUTF8(StringView s) { return StringToUTF8(s); }
bool IsValidUTF8(std::string_view s);

// Windows-1252, the "ANSI code page" here. Characters it cannot hold become '?'.
std::string StringToAnsi(StringView s);
String AnsiToString(std::string_view s);

// ---- Case ---------------------------------------------------------------------------------------------------

// ASCII-only folding (the rule for keys).
KX_API String UpperCase(StringView s);
KX_API String LowerCase(StringView s);
Integer CompareStr(StringView a, StringView b);
Integer CompareText(StringView a, StringView b);
bool SameStr(StringView a, StringView b);
KX_API bool SameText(StringView a, StringView b);
Char UpCase(Char c);
Char LoCase(Char c);

// Unicode folding (ICU).
KX_API String AnsiUpperCase(StringView s);
KX_API String AnsiLowerCase(StringView s);
// Full case folding: AnsiCompareText orders texts as their folded forms compare by code point.
String AnsiFoldCase(StringView s);
Integer AnsiCompareStr(StringView a, StringView b);
KX_API Integer AnsiCompareText(StringView a, StringView b);
bool AnsiSameStr(StringView a, StringView b);
KX_API bool AnsiSameText(StringView a, StringView b);

// ---- Basic text operations (1-based positions) --------------------------------------------------------------

// Characters up to code 32 are blanks for trimming.
KX_API String Trim(StringView s);
KX_API String TrimLeft(StringView s);
String TrimRight(StringView s);
// Delphi's Copy: index is 1-based, out-of-range parts are clipped.
String Copy(StringView s, Int64 index, Int64 count);
inline String Copy(StringView s, Int64 index) { return Copy(s, index, static_cast<Int64>(s.size())); }
// Position of sub in s at or after offset (1-based), 0 when absent or sub is empty.
Integer Pos(StringView sub, StringView s, Integer offset = 1);
inline Integer Length(StringView s) { return static_cast<Integer>(s.size()); }
String StringOfChar(Char c, Integer count);
KX_API String StringReplaceAll(StringView s, StringView oldPattern, StringView newPattern);
bool StartsText(StringView prefix, StringView s);  // ASCII case-insensitive
KX_API bool EndsText(StringView suffix, StringView s);
KX_API bool StartsStr(StringView prefix, StringView s);
KX_API bool EndsStr(StringView suffix, StringView s);
// Delphi's WrapText: a line longer than maxCol is broken after its last break character that fits (a longer word
// stays whole); text between single or double quotes is never broken, and breaks already in the text are kept.
String WrapText(StringView line, StringView breakStr, StringView breakChars, Integer maxCol);
// Breaks at blanks, hyphens and tabs with a line feed.
String WrapText(StringView line, Integer maxCol);

// ---- Integers -----------------------------------------------------------------------------------------------

KX_API String IntToStr(Int64 value);
KX_API String UIntToStr(UInt64 value);
KX_API String IntToHex(Int64 value, Integer digits);
// Leading blanks are skipped; "$FF", "0xFF", "0XFF" and "-$10" are hexadecimal; trailing text fails.
KX_API bool TryStrToInt(StringView s, Integer& value);
KX_API bool TryStrToInt64(StringView s, Int64& value);
bool TryStrToUInt64(StringView s, UInt64& value);
KX_API Integer StrToInt(StringView s);      // EConvertError "'%s' is not a valid integer value"
KX_API Int64 StrToInt64(StringView s);
KX_API Integer StrToIntDef(StringView s, Integer def);
Int64 StrToInt64Def(StringView s, Int64 def);

// ---- Format settings ----------------------------------------------------------------------------------------

// Days since 1899-12-30; the fraction is the time of day.
using TDateTime = double;

// Number, currency and date texts. The process has one fixed object (FormatSettings()); nothing reads the
// machine's locale, so texts come out the same on every machine. Modules with their own fixed rules make a
// copy and change it.
struct TFormatSettings {
  String CurrencyString = u"$";
  Byte CurrencyFormat = 0;   // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"
  Byte NegCurrFormat = 1;    // 0 "($1)", 1 "-$1", ... 15 "(1 $)"
  Byte CurrencyDecimals = 2;
  Char ThousandSeparator = u',';
  Char DecimalSeparator = u'.';
  Char DateSeparator = u'/';
  Char TimeSeparator = u':';
  Char ListSeparator = u',';
  String ShortDateFormat = u"M/d/yyyy";
  String LongDateFormat = u"dddd, MMMM d, yyyy";
  String ShortTimeFormat = u"h:mm AMPM";
  String LongTimeFormat = u"h:mm:ss AMPM";
  String TimeAMString = u"AM";
  String TimePMString = u"PM";
  std::array<String, 12> ShortMonthNames{u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                         u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
  std::array<String, 12> LongMonthNames{u"January", u"February", u"March",     u"April",   u"May",      u"June",
                                        u"July",    u"August",   u"September", u"October", u"November", u"December"};
  std::array<String, 7> ShortDayNames{u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
  std::array<String, 7> LongDayNames{u"Sunday", u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday",
                                     u"Saturday"};
  Word TwoDigitYearCenturyWindow = 50;
};

// The process-wide settings every conversion without an explicit settings argument uses.
KX_API const TFormatSettings& FormatSettings();

// ---- Format -------------------------------------------------------------------------------------------------

// One argument of Format: a small tagged value. Texts are held as views, so an argument lives only as long as
// the call it is passed to.
struct TVarRec {
  enum TVarType : Byte {
    vtInteger = 0,
    vtBoolean = 1,
    vtChar = 2,
    vtExtended = 3,
    vtPointer = 5,
    vtPChar = 6,
    vtWideChar = 9,
    vtPWideChar = 10,
    vtInt64 = 16,
    vtUnicodeString = 17,
  };

  TVarType VType = vtPointer;
  bool VUnsigned = false;  // integers: VInt64 holds the bit pattern of an unsigned value
  union {
    Int64 VInt64 = 0;
    double VExtended;
    bool VBoolean;
    char VChar;
    Char VWideChar;
    const void* VPointer;
    const char* VPChar;  // UTF-8
    const char16_t* VPWideChar;
  };
  StringView VString;  // vtUnicodeString

  TVarRec(const String& s) : VType(vtUnicodeString), VString(s) {}
  TVarRec(StringView s) : VType(vtUnicodeString), VString(s) {}
  TVarRec(const char16_t* s) : VType(vtPWideChar), VPWideChar(s) {}
  TVarRec(const char* s) : VType(vtPChar), VPChar(s) {}
  TVarRec(Char c) : VType(vtWideChar), VWideChar(c) {}
  TVarRec(char c) : VType(vtChar), VChar(c) {}
  TVarRec(bool b) : VType(vtBoolean), VBoolean(b) {}
  TVarRec(const void* p) : VType(vtPointer), VPointer(p) {}
  TVarRec(std::nullptr_t) : VType(vtPointer), VPointer(nullptr) {}
  template <class T, std::enable_if_t<std::is_floating_point_v<T>, int> = 0>
  TVarRec(T v) : VType(vtExtended), VExtended(static_cast<double>(v)) {}
  // Every integer size; up to 32 bits is Delphi's Integer (so %u and %x show 32 bits of a negative value).
  template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
                                          !std::is_same_v<T, char16_t> && !std::is_same_v<T, char32_t> &&
                                          !std::is_same_v<T, wchar_t> && !std::is_same_v<T, char8_t>,
                                      int> = 0>
  TVarRec(T v)
      : VType(sizeof(T) <= 4 ? vtInteger : vtInt64),
        VUnsigned(std::is_unsigned_v<T> && sizeof(T) >= 4),
        VInt64(static_cast<Int64>(v)) {}
  template <class E, std::enable_if_t<std::is_enum_v<E>, int> = 0>
  TVarRec(E e) : TVarRec(static_cast<std::underlying_type_t<E>>(e)) {}
};

// Delphi's Format: "%" [index ":"] ["-"] [width] ["." prec] type, type one of d u e f g n m p s x (either
// case); index, width and precision may be "*" (taken from the arguments); "%%" is a percent sign. A missing
// or mismatched argument raises EConvertError.
KX_API String Format(StringView fmt, std::initializer_list<TVarRec> args);
KX_API String Format(StringView fmt, std::initializer_list<TVarRec> args, const TFormatSettings& settings);
KX_API String Format(StringView fmt, const TVarRec* args, size_t count, const TFormatSettings& settings);

// ---- Floating point -----------------------------------------------------------------------------------------

enum class TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

// 15 significant digits, shortest form: 2.5, 14, 1E20, 1.5E-7; NAN, INF, -INF.
KX_API String FloatToStr(double value);
KX_API String FloatToStr(double value, const TFormatSettings& settings);
String FloatToStrF(double value, TFloatFormat format, Integer precision, Integer digits);
String FloatToStrF(double value, TFloatFormat format, Integer precision, Integer digits,
                   const TFormatSettings& settings);
// Optional sign, digits with the decimal separator, optional exponent; blanks around it are allowed,
// thousands separators are not.
KX_API bool TryStrToFloat(StringView s, double& value);
KX_API bool TryStrToFloat(StringView s, double& value, const TFormatSettings& settings);
KX_API double StrToFloat(StringView s);  // EConvertError "'%s' is not a valid floating point value"
KX_API double StrToFloat(StringView s, const TFormatSettings& settings);
double StrToFloatDef(StringView s, double def);

// ---- Booleans -----------------------------------------------------------------------------------------------

// "-1"/"0", or "True"/"False" with useBoolStrs.
String BoolToStr(bool value, bool useBoolStrs = false);
// A number (non-zero is true) or True/False in any letter case.
KX_API bool TryStrToBool(StringView s, bool& value);
KX_API bool StrToBool(StringView s);  // EConvertError "'%s' is not a valid boolean value"
bool StrToBoolDef(StringView s, bool def);

// ---- GUIDs --------------------------------------------------------------------------------------------------

// A random (version 4) GUID.
TGUID CreateGUID();
HRESULT CreateGUID(TGUID& guid);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hexadecimal.
KX_API String GUIDToString(const TGUID& guid);
// The 38-character form in braces, hexadecimal in either case; EConvertError "'%s' is not a valid GUID value".
TGUID StringToGUID(StringView s);
KX_API bool TryStringToGUID(StringView s, TGUID& guid);
inline bool IsEqualGUID(const TGUID& a, const TGUID& b) { return a == b; }
// Orders by the fields in declaration order; -1, 0 or 1.
Integer CompareGUID(const TGUID& a, const TGUID& b);
inline bool operator<(const TGUID& a, const TGUID& b) { return CompareGUID(a, b) < 0; }

}  // namespace Kestrix
