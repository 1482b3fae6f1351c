/*
 * Finds the members of plain values by name and reads typed values back out of descriptors. Two
 * constant tables pair member names with functions; TryGetMember searches its table and wraps the
 * match in a TFunctionDescriptor whose owner is the value's descriptor. The table functions take
 * their text or number from that owner and return a Variant. The static TryGetValue methods ask
 * for an interface and, where it is missing, return false and reset the output.
 */
#include "VariableSense/Kestrix.VariableSense.Descriptor.Values.h"

#include <cmath>

#include "VariableSense/Kestrix.VariableSense.Descriptor.Func.h"

namespace Kestrix {

namespace {

// ---- Text members ---------------------------------------------------------------------------------------

template <String (*F)(StringView)>
Variant OnOwnerText(const IDescriptorRef& owner, const TStringDynArray&) {
  // The temporary String lasts until the full expression ends, so the view F receives holds during
  // the call; F has to return a String of its own. A null owner counts as the empty text.
  return Variant(F(owner ? owner->ToString() : String()));
}

template <String (*F)(const String&, const TStringDynArray&)>
Variant OnOwnerTextWithParams(const IDescriptorRef& owner, const TStringDynArray& params) {
  return Variant(F(owner ? owner->ToString() : String(), params));
}

String UpperText(StringView s) { return UpperCase(s); }
String LowerText(StringView s) { return LowerCase(s); }
String TrimText(StringView s) { return Trim(s); }
String TrimLeftText(StringView s) { return TrimLeft(s); }
String TrimRightText(StringView s) { return TrimRight(s); }

// The owner has to be a text itself; there is no fallback on ToString as above. The search is
// case-sensitive: in "Report", "port" gives true and "Port" false. An empty or missing parameter
// gives false.
Variant ContainsText(const IDescriptorRef& owner, const TStringDynArray& params) {
  String text;
  if (params.size() != 1 || params[0].empty() || !TTextDescriptor::TryGetValue(owner, text)) return Variant(false);
  return Variant(text.find(params[0]) != String::npos);
}

struct TTextMember {
  const char16_t* Name;
  const char16_t* ResultType;
  Variant (*Func)(const IDescriptorRef&, const TStringDynArray&);
};

// TTextDescriptor::GetMemberNames repeats these names by hand, so a new entry is listed only once
// it is added there too.
const TTextMember kTextMembers[] = {
    {u"ToUpper", u"string", &OnOwnerText<UpperText>},
    {u"ToLower", u"string", &OnOwnerText<LowerText>},
    {u"Trim", u"string", &OnOwnerText<TrimText>},
    {u"TrimLeft", u"string", &OnOwnerText<TrimLeftText>},
    {u"TrimRight", u"string", &OnOwnerText<TrimRightText>},
    {u"SubString", u"string", &OnOwnerTextWithParams<VariableSenseText::SubString>},
    {u"Contains", u"boolean", &ContainsText},
    {u"Dummy", u"string", &OnOwnerTextWithParams<VariableSenseText::Dummy>},  // answered, never listed
};

// ---- Numeric members ------------------------------------------------------------------------------------

Int64 ToInt64(double value) {
  // The range check is written so that NaN fails it too.
  if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0))
    throw EConvertError(u"The value " + FloatToStr(value) + u" cannot be converted to a 64-bit integer.");
  // The cast drops a fraction toward zero, so OnNumber rounds first. The upper bound is exclusive
  // because 2^63 is exact as a double while the largest Int64, 2^63 - 1, is not.
  return static_cast<Int64>(value);
}

template <double (*F)(double)>
Variant OnNumber(const IDescriptorRef& owner, const TStringDynArray&) {
  double value = 0;
  // An owner that is no number leaves 0 here, and the call then gives 0 instead of raising.
  TNumericDescriptor::TryGetValue(owner, value);
  return Variant(ToInt64(F(value)));
}

// A half goes to its even neighbour: 2.5 gives 2 and 3.5 gives 4. For -2.5, FloorOf gives -3 and
// CeilOf -2.
double RoundHalfEven(double v) { return std::nearbyint(v); }  // the default rounding mode is to nearest even
double FloorOf(double v) { return std::floor(v); }
double CeilOf(double v) { return std::ceil(v); }

struct TNumericMember {
  const char16_t* Name;
  Variant (*Func)(const IDescriptorRef&, const TStringDynArray&);
};

const TNumericMember kNumericMembers[] = {
    {u"Round", &OnNumber<RoundHalfEven>},
    {u"Floor", &OnNumber<FloorOf>},
    {u"Ceil", &OnNumber<CeilOf>},
};

}  // namespace

// ---- TTextDescriptor ------------------------------------------------------------------------------------

bool TTextDescriptor::TryGetValue(const IDescriptorRef& descriptor, String& value) {
  if (auto text = Supports<ITextDescriptor>(descriptor)) {
    value = text->TextValue();
    return true;
  }
  value.clear();
  return false;
}

TStringDynArray TTextDescriptor::GetMemberNames() {
  return {u"Length", u"ToUpper", u"ToLower", u"Trim", u"TrimLeft", u"TrimRight", u"SubString", u"Contains"};
}

bool TTextDescriptor::TryGetMember(const String& name, IDescriptorRef& descriptor) {
  descriptor = nullptr;
  if (SameMemberName(name, u"Length")) {
    // The length is taken now: a later SetTextValue does not change a descriptor already handed
    // out.
    descriptor = Make<TIntegerDescriptor>(static_cast<Int64>(FValue.size()));
    return true;
  }
  for (const TTextMember& m : kTextMembers)
    if (SameMemberName(name, m.Name)) {
      descriptor = Make<TFunctionDescriptor>(IDescriptorRef(this), m.ResultType, m.Func);
      return true;
    }
  return false;
}

// ---- TNumericDescriptor ---------------------------------------------------------------------------------

bool TNumericDescriptor::TryGetValue(const IDescriptorRef& descriptor, double& value) {
  if (auto number = Supports<INumericDescriptor>(descriptor)) {
    value = number->NumericValue();
    return true;
  }
  value = 0;
  return false;
}

String TNumericDescriptor::ToString() { return FloatToStr(NumericValue()); }

bool TNumericDescriptor::TryGetMember(const String& name, IDescriptorRef& descriptor) {
  descriptor = nullptr;
  for (const TNumericMember& m : kNumericMembers)
    if (SameMemberName(name, m.Name)) {
      descriptor = Make<TFunctionDescriptor>(IDescriptorRef(this), u"integer", m.Func);
      return true;
    }
  return false;
}

// ---- TIntegerDescriptor, TBooleanDescriptor -------------------------------------------------------------

bool TIntegerDescriptor::TryGetValue(const IDescriptorRef& descriptor, Int64& value) {
  // No conversion takes place: a TNumericDescriptor holding 3.0 lacks this interface, so it yields
  // false and 0.
  if (auto number = Supports<IIntegerDescriptor>(descriptor)) {
    value = number->IntegerValue();
    return true;
  }
  value = 0;
  return false;
}

bool TBooleanDescriptor::TryGetValue(const IDescriptorRef& descriptor, bool& value) {
  if (auto b = Supports<IBooleanDescriptor>(descriptor)) {
    value = b->BoolValue();
    return true;
  }
  value = false;
  return false;
}

}  // namespace Kestrix
