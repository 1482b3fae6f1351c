// Exceptions and the text layer of the class library: conversions between UTF-16 and the byte encodings the
// operating system wants, case rules, trimming, 1-based copy and search, and integer conversions.
#pragma once

#include <exception>
#include <string>

#include "RTL/System.h"

namespace Kestrix {

// ---- Exceptions ---------------------------------------------------------------------------------------------

// The class library's base exception; every exception of the system derives directly from it.
class Exception : public std::exception {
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
  class Name : public ::Kestrix::Exception {                                   \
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

// An operating-system failure with its error number (errno here).
class EOSError : public Exception {
 public:
  using Exception::Exception;
  EOSError(String message, Integer errorCode) : Exception(std::move(message)), ErrorCode(errorCode) {}
  const char16_t* ClassName() const noexcept override { return u"EOSError"; }
  Integer ErrorCode = 0;
};

// The operating system's text for an error number.
String SysErrorMessage(Integer errorCode);
// Raises EOSError "System Error.  Code: %d." CR LF and the system's text, for errno or the given code.
[[noreturn]] void RaiseLastOSError();
[[noreturn]] void RaiseLastOSError(Integer lastError);
// The absolute form of a file name against the current folder, with "." and ".." resolved.
String ExpandFileName(StringView fileName);

// ---- Encodings ----------------------------------------------------------------------------------------------

// UTF-8 <-> UTF-16. Invalid input becomes U+FFFD; nothing raises.
String UTF8ToString(std::string_view s);
std::string StringToUTF8(StringView s);
// Short forms used at the operating-system boundary.
inline String FromUTF8(std::string_view s) { return UTF8ToString(s); }
inline std::string ToUTF8(StringView s) { return StringToUTF8(s); }
bool IsValidUTF8(std::string_view s);

// Windows-1252, the "ANSI code page" here. Characters it cannot hold become '?'.
std::string StringToAnsi(StringView s);
String AnsiToString(std::string_view s);

// ---- Case ---------------------------------------------------------------------------------------------------

// ASCII-only folding (the rule for keys).
String UpperCase(StringView s);
String LowerCase(StringView s);
Integer CompareStr(StringView a, StringView b);
Integer CompareText(StringView a, StringView b);
bool SameStr(StringView a, StringView b);
bool SameText(StringView a, StringView b);
Char UpCase(Char c);
Char LoCase(Char c);

// Unicode folding (ICU).
String AnsiUpperCase(StringView s);
String AnsiLowerCase(StringView s);
Integer AnsiCompareStr(StringView a, StringView b);
Integer AnsiCompareText(StringView a, StringView b);
bool AnsiSameStr(StringView a, StringView b);
bool AnsiSameText(StringView a, StringView b);

// ---- Basic text operations (1-based positions) --------------------------------------------------------------

// Characters up to code 32 are blanks for trimming.
String Trim(StringView s);
String TrimLeft(StringView s);
String TrimRight(StringView s);
// Delphi's Copy: index is 1-based, out-of-range parts are clipped.
String Copy(StringView s, Int64 index, Int64 count);
inline String Copy(StringView s, Int64 index) { return Copy(s, index, static_cast<Int64>(s.size())); }
// Position of sub in s at or after offset (1-based), 0 when absent or sub is empty.
Integer Pos(StringView sub, StringView s, Integer offset = 1);
inline Integer Length(StringView s) { return static_cast<Integer>(s.size()); }
String StringOfChar(Char c, Integer count);
String StringReplaceAll(StringView s, StringView oldPattern, StringView newPattern);
bool StartsText(StringView prefix, StringView s);  // ASCII case-insensitive
bool EndsText(StringView suffix, StringView s);
bool StartsStr(StringView prefix, StringView s);
bool EndsStr(StringView suffix, StringView s);

// ---- Integers -----------------------------------------------------------------------------------------------

String IntToStr(Int64 value);
String UIntToStr(UInt64 value);
String IntToHex(Int64 value, Integer digits);
// Leading blanks are skipped; "$FF", "0xFF", "0XFF" and "-$10" are hexadecimal; trailing text fails.
bool TryStrToInt(StringView s, Integer& value);
bool TryStrToInt64(StringView s, Int64& value);
bool TryStrToUInt64(StringView s, UInt64& value);
Integer StrToInt(StringView s);      // EConvertError "'%s' is not a valid integer value"
Int64 StrToInt64(StringView s);
Integer StrToIntDef(StringView s, Integer def);
Int64 StrToInt64Def(StringView s, Int64 def);

}  // namespace Kestrix
