/*
 * Compares and folds member names without regard to case, and derives a descriptor's member test
 * and text form from its virtual methods.
 */
#include "VariableSense/Kestrix.VariableSense.Descriptor.Base.h"

namespace Kestrix {

namespace {
bool IsAscii(StringView s) {
  for (Char c : s)
    if (c > 0x7F) return false;
  return true;
}
}  // namespace

bool SameMemberName(StringView a, StringView b) {
  // ASCII case folding keeps the length, so names of different sizes cannot match.
  if (IsAscii(a) && IsAscii(b)) return a.size() == b.size() && SameText(a, b);
  return AnsiSameText(a, b);
}

// Must fold as SameMemberName compares, or keyed lookups would disagree with it.
String MemberNameKey(StringView name) { return IsAscii(name) ? LowerCase(name) : AnsiLowerCase(name); }

bool TBaseDescriptor::HasMember(const String& value) {
  for (const String& name : GetMemberNames())
    if (SameMemberName(name, value)) return true;
  return false;
}

String TBaseDescriptor::ToString() {
  const Variant value = GetValue();
  if (VarIsEmpty(value)) return u"Empty " + String(DescriptorClassName()) + u" descriptor";
  return VarToStr(value);
}

}  // namespace Kestrix
