#include "VariableSense/Kestrix.VariableSense.Descriptor.Func.h"

#include "VariableSense/Kestrix.VariableSense.Descriptor.Values.h"

namespace Kestrix {

namespace VariableSenseText {

String SubString(const String& text, const TStringDynArray& params) {
  if (text.empty() || params.size() < 2) return text;
  Int64 start, count;
  if (!TryStrToInt64(params[0], start)) start = 1;
  if (!TryStrToInt64(params[1], count)) count = 0;
  return Copy(text, start, count);
}

String Dummy(const String& text, const TStringDynArray& params) {
  if (text.empty() || params.empty()) return text;
  return text + params[0];
}

}  // namespace VariableSenseText

namespace {

// A function over the parent's value when it is a text; any other value comes back unchanged.
template <String (*F)(StringView)>
Variant OnText(const IDescriptorRef& parent, const TStringDynArray&) {
  Variant v = parent ? parent->GetValue() : Variant();
  return VarIsStr(v) ? Variant(F(v.AsString())) : v;
}

String UpperText(StringView s) { return UpperCase(s); }
String LowerText(StringView s) { return LowerCase(s); }
String TrimText(StringView s) { return Trim(s); }
String TrimLeftText(StringView s) { return TrimLeft(s); }
String TrimRightText(StringView s) { return TrimRight(s); }

template <String (*F)(const String&, const TStringDynArray&)>
Variant OnTextWithParams(const IDescriptorRef& parent, const TStringDynArray& params) {
  Variant v = parent ? parent->GetValue() : Variant();
  return VarIsStr(v) ? Variant(F(v.AsString(), params)) : v;
}

// The length of a function's result, read when the number is: a numeric descriptor like any other.
class TTextLengthDescriptor : public TNumericDescriptor {
 public:
  explicit TTextLengthDescriptor(IDescriptorRef owner) : TNumericDescriptor(0), FOwner(std::move(owner)) {}
  double NumericValue() override {
    const Variant v = FOwner ? FOwner->GetValue() : Variant();
    return static_cast<double>((VarIsStr(v) ? v.AsString() : VarToStr(v)).size());
  }

 private:
  IDescriptorRef FOwner;
};

struct TMember {
  const char16_t* Name;
  TFunctionDescriptor::TFunc::result_type (*Func)(const IDescriptorRef&, const TStringDynArray&);
};

const TMember kMembers[] = {
    {u"ToUpper", &OnText<UpperText>},
    {u"ToLower", &OnText<LowerText>},
    {u"Trim", &OnText<TrimText>},
    {u"TrimLeft", &OnText<TrimLeftText>},
    {u"TrimRight", &OnText<TrimRightText>},
    {u"SubString", &OnTextWithParams<VariableSenseText::SubString>},
    {u"Dummy", &OnTextWithParams<VariableSenseText::Dummy>},  // answered, never listed
};

}  // namespace

TFunctionDescriptor::TFunctionDescriptor(IDescriptorRef parent, String returnType, TFunc func)
    : FParent(std::move(parent)), FFunc(std::move(func)), FReturnType(std::move(returnType)) {}

TStringDynArray TFunctionDescriptor::GetMemberNames() {
  return {u"Length", u"ToUpper", u"ToLower", u"Trim", u"TrimLeft", u"TrimRight", u"SubString"};
}

Variant TFunctionDescriptor::GetValue() { return FFunc ? FFunc(FParent, FParameters) : Variant(); }

// Members are looked up while the text is parsed, before the engine hands the call its arguments, so they are
// offered by the declared result type and read the value only when they are evaluated.
bool TFunctionDescriptor::TryGetMember(const String& name, IDescriptorRef& descriptor) {
  descriptor = nullptr;
  if (FReturnType != u"string") return false;
  if (SameMemberName(name, u"Length")) {
    descriptor = Make<TTextLengthDescriptor>(IDescriptorRef(this));
    return true;
  }
  for (const TMember& m : kMembers)
    if (SameMemberName(name, m.Name)) {
      descriptor = Make<TFunctionDescriptor>(IDescriptorRef(this), u"string", m.Func);
      return true;
    }
  return false;
}

}  // namespace Kestrix
