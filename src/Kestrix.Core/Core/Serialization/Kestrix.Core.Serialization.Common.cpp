/*
 * Keeps the process-wide encoding setting behind a mutex and answers the small type questions that
 * decide how a property is written. Readers of the setting get a copy made under the lock, so a
 * later change does not touch a string they already hold.
 */
#include "Core/Serialization/Kestrix.Core.Serialization.Common.h"

#include <mutex>

#include "RTL/Encoding.h"

namespace Kestrix {

namespace {

struct TEncodingSetting {
  std::mutex Lock;
  String Value = u"UTF-16";
};

// Allocated on first use and never freed, so the setting can still be read while other statics are
// being destroyed.
TEncodingSetting& EncodingSetting() {
  static auto* setting = new TEncodingSetting;
  return *setting;
}

}  // namespace

String TVariableTypeHelper::Name(TVariableType value) {
  static const char16_t* const names[] = {u"Variant", u"String",  u"Integer", u"Double",
                                          u"DateTime", u"Boolean", u"Password"};
  const auto n = static_cast<unsigned>(value);
  // The bound equals the length of the name table, so a new type needs both a name and a higher
  // bound.
  if (n >= 7) throw Exception(u"Invalid Variable Type");
  return names[n];
}

String FileEncoding() {
  TEncodingSetting& s = EncodingSetting();
  std::lock_guard guard(s.Lock);
  return s.Value;
}

void SetFileEncoding(const String& value) {
  TEncodingSetting& s = EncodingSetting();
  std::lock_guard guard(s.Lock);
  s.Value = value;
}

TEncoding* GetDefaultFileEncoding() { return FileEncoding() == u"UTF-8" ? TEncoding::UTF8() : TEncoding::Unicode(); }

bool IsStringKind(const TTypeInfo* t) {
  switch (t->Kind) {
    case TTypeKind::tkString:
    case TTypeKind::tkLString:
    case TTypeKind::tkWString:
    case TTypeKind::tkUString:
      return true;
    default:
      return false;
  }
}

bool IsDefaultableOrdinal(const TTypeInfo* t) {
  switch (t->Kind) {
    case TTypeKind::tkInteger:
    case TTypeKind::tkChar:
    case TTypeKind::tkWChar:
    case TTypeKind::tkEnumeration:
    case TTypeKind::tkInt64:
      return true;
    default:
      return false;
  }
}

}  // namespace Kestrix
