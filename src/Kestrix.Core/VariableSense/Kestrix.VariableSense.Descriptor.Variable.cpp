/*
 * Presents variables and namespaces to references as descriptors. TVariableNamespaceDescriptor
 * looks a name up and wraps the variable found in a TVariableDescriptor, handing on its recursion
 * guard, masking flag and expander. The constructor of TVariableDescriptor reads the variable
 * through ReadVariable, which picks a text, number, date or Boolean descriptor by the variable's
 * type. Value, text and members then come from that inner descriptor, while comment and type name
 * are still asked of the variable itself.
 */
#include "VariableSense/Kestrix.VariableSense.Descriptor.Variable.h"

#include "Core/Variables/Kestrix.Core.Variables.Interfaces.h"
#include "VariableSense/Kestrix.VariableSense.Descriptor.DateTime.h"
#include "VariableSense/Kestrix.VariableSense.Descriptor.Values.h"

namespace Kestrix {

namespace {

IDescriptorRef ReadVariable(IVariable& v, const Ref<IVariableAntiRecursion>& antiRecursion, bool maskPassword,
                            const TVariableExpanderFunc& expander) {
  // Both readers are lambdas so that nothing is read until a case calls one: a masked password and
  // a variant that has no text form return without a read.
  auto text = [&] {
    return expander ? v.GetAsString(expander, antiRecursion, true) : v.GetAsString(antiRecursion, true);
  };
  auto value = [&] {
    return expander ? v.GetAsVariant(expander, antiRecursion, true) : v.GetAsVariant(antiRecursion, true);
  };
  switch (v.GetVariableType()) {
    case TVariableType::btVariant:
      return Make<TTextDescriptor>(v.CanConvertToString() ? text() : String());
    case TVariableType::btInteger:
    case TVariableType::btDouble:
      // Integers are held as doubles too: 7 becomes 7.0 in a TNumericDescriptor, which offers
      // Round, Floor and Ceil, where a TIntegerDescriptor has no members.
      return Make<TNumericDescriptor>(value().AsDouble());
    case TVariableType::btDateTime:
      return Make<TDateTimeDescriptor>(value().AsDateTime());
    case TVariableType::btBoolean:
      return Make<TBooleanDescriptor>(value().AsBoolean());
    case TVariableType::btPassword:
      if (maskPassword) return Make<TTextDescriptor>(u"****");
      return Make<TTextDescriptor>(text());
    case TVariableType::btString:
    default:
      return Make<TTextDescriptor>(text());
  }
}

}  // namespace

// ---- TVariableDescriptor --------------------------------------------------------------------------------

TVariableDescriptor::TVariableDescriptor(const Ref<IVariable>& variable,
                                         const Ref<IVariableAntiRecursion>& antiRecursion, bool maskPassword,
                                         const TVariableExpanderFunc& expander)
    : FVariable(variable),
      FActualDescriptor(variable ? ReadVariable(*variable, antiRecursion, maskPassword, expander)
                                 : IDescriptorRef(Make<TTextDescriptor>())) {}

TVariableDescriptor::~TVariableDescriptor() = default;

Ref<IVariable> TVariableDescriptor::Variable() { return FVariable; }

String TVariableDescriptor::GetDescription() { return FVariable ? FVariable->GetComment() : String(); }

// Reports the variable's own type, not that of the inner descriptor: an integer variable answers
// "integer" although a TNumericDescriptor, whose type name is "float", holds its value.
String TVariableDescriptor::GetReturnTypeName() {
  if (!FVariable) return u"variant";
  switch (FVariable->GetVariableType()) {
    case TVariableType::btString:
      return u"string";
    case TVariableType::btInteger:
      return u"integer";
    case TVariableType::btDouble:
      return u"float";
    case TVariableType::btDateTime:
      return u"datetime";
    case TVariableType::btBoolean:
      return u"boolean";
    case TVariableType::btPassword:
      return u"password";
    default:
      return u"variant";
  }
}

// FActualDescriptor needs no null check here or below: the constructor gives a null variable an
// empty text descriptor, and each case of ReadVariable returns a descriptor.
TStringDynArray TVariableDescriptor::GetMemberNames() { return FActualDescriptor->GetMemberNames(); }

// The value stays as it was at construction; a change to the variable shows only in a newly made
// descriptor.
Variant TVariableDescriptor::GetValue() { return FActualDescriptor->GetValue(); }

// The actual descriptor's value is never empty, so its own text is the text of this value.
String TVariableDescriptor::ToString() { return FActualDescriptor->ToString(); }

// The inner descriptor becomes the owner of the function it returns, not this object. Contains
// depends on that, since it accepts only an owner with ITextDescriptor, which this class does not
// implement.
bool TVariableDescriptor::TryGetMember(const String& name, IDescriptorRef& descriptor) {
  return FActualDescriptor->TryGetMember(name, descriptor);
}

// ---- TVariableNamespaceDescriptor -----------------------------------------------------------------------

TVariableNamespaceDescriptor::TVariableNamespaceDescriptor(const Ref<IVariableNameSpace>& nameSpace,
                                                           const Ref<IVariableAntiRecursion>& antiRecursion,
                                                           bool maskPasswords, TVariableExpanderFunc expander)
    : FVariableNamespace(nameSpace),
      FAntiRecursion(antiRecursion),
      FMaskPasswords(maskPasswords),
      FExpander(std::move(expander)) {}

TVariableNamespaceDescriptor::~TVariableNamespaceDescriptor() = default;

bool TVariableNamespaceDescriptor::TryGetValue(const IDescriptorRef& descriptor, Ref<IVariableNameSpace>& nameSpace) {
  // True tells only that the descriptor is of the namespace kind; the namespace it hands out is
  // null if it was constructed with null.
  if (auto ns = Supports<IVariableNameSpaceDescriptor>(descriptor)) {
    nameSpace = ns->VariableNamespace();
    return true;
  }
  nameSpace = nullptr;
  return false;
}

Ref<IVariableNameSpace> TVariableNamespaceDescriptor::VariableNamespace() { return FVariableNamespace; }

TStringDynArray TVariableNamespaceDescriptor::GetMemberNames() {
  TStringDynArray names;
  // Only names are collected, so listing the members reads no values and expands no macros. A null
  // namespace gives an empty list.
  if (FVariableNamespace)
    for (const Ref<IVariable>& v : FVariableNamespace->Variables()) names.push_back(v->GetName());
  return names;
}

Variant TVariableNamespaceDescriptor::GetValue() { throw Exception(u"Namespace does not have a value."); }

bool TVariableNamespaceDescriptor::TryGetMember(const String& name, IDescriptorRef& descriptor) {
  descriptor = nullptr;
  const Ref<IVariable> v = FVariableNamespace ? FVariableNamespace->GetVariable(name) : nullptr;
  if (!v) return false;
  // Each lookup makes a new descriptor and so reads the variable again. False means that no
  // variable was found; a failing read raises instead, with descriptor still null.
  descriptor = Make<TVariableDescriptor>(v, FAntiRecursion, FMaskPasswords, FExpander);
  return true;
}

}  // namespace Kestrix
