#include "VariableSense/Kestrix.VariableSense.Descriptor.Variable.h"

#include "Core/Variables/Kestrix.Core.Variables.Interfaces.h"
#include "VariableSense/Kestrix.VariableSense.Descriptor.DateTime.h"
#include "VariableSense/Kestrix.VariableSense.Descriptor.Values.h"

namespace Kestrix {

namespace {

IDescriptorRef ReadVariable(IVariable& v, const Ref<IVariableAntiRecursion>& antiRecursion, bool maskPassword) {
  switch (v.GetVariableType()) {
    case TVariableType::btVariant:
      return Make<TTextDescriptor>(v.CanConvertToString() ? v.GetAsString(antiRecursion, true) : String());
    case TVariableType::btInteger:
    case TVariableType::btDouble:
      return Make<TNumericDescriptor>(v.GetAsVariant(antiRecursion, true).AsDouble());
    case TVariableType::btDateTime:
      return Make<TDateTimeDescriptor>(v.GetAsVariant(antiRecursion, true).AsDateTime());
    case TVariableType::btBoolean:
      return Make<TBooleanDescriptor>(v.GetAsVariant(antiRecursion, true).AsBoolean());
    case TVariableType::btPassword:
      if (maskPassword) return Make<TTextDescriptor>(u"****");
      return Make<TTextDescriptor>(v.GetAsString(antiRecursion, true));
    case TVariableType::btString:
    default:
      return Make<TTextDescriptor>(v.GetAsString(antiRecursion, true));
  }
}

}  // namespace

// ---- TVariableDescriptor --------------------------------------------------------------------------------

TVariableDescriptor::TVariableDescriptor(const Ref<IVariable>& variable,
                                         const Ref<IVariableAntiRecursion>& antiRecursion, bool maskPassword)
    : FVariable(variable),
      FActualDescriptor(variable ? ReadVariable(*variable, antiRecursion, maskPassword)
                                 : IDescriptorRef(Make<TTextDescriptor>())) {}

TVariableDescriptor::~TVariableDescriptor() = default;

Ref<IVariable> TVariableDescriptor::Variable() { return FVariable; }

String TVariableDescriptor::GetDescription() { return FVariable ? FVariable->GetComment() : String(); }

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

TStringDynArray TVariableDescriptor::GetMemberNames() { return FActualDescriptor->GetMemberNames(); }

Variant TVariableDescriptor::GetValue() { return FActualDescriptor->GetValue(); }

// The actual descriptor's value is never empty, so its own text is the text of this value.
String TVariableDescriptor::ToString() { return FActualDescriptor->ToString(); }

bool TVariableDescriptor::TryGetMember(const String& name, IDescriptorRef& descriptor) {
  return FActualDescriptor->TryGetMember(name, descriptor);
}

// ---- TVariableNamespaceDescriptor -----------------------------------------------------------------------

TVariableNamespaceDescriptor::TVariableNamespaceDescriptor(const Ref<IVariableNameSpace>& nameSpace,
                                                           const Ref<IVariableAntiRecursion>& antiRecursion,
                                                           bool maskPasswords)
    : FVariableNamespace(nameSpace), FAntiRecursion(antiRecursion), FMaskPasswords(maskPasswords) {}

TVariableNamespaceDescriptor::~TVariableNamespaceDescriptor() = default;

bool TVariableNamespaceDescriptor::TryGetValue(const IDescriptorRef& descriptor, Ref<IVariableNameSpace>& nameSpace) {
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
  if (FVariableNamespace)
    for (const Ref<IVariable>& v : FVariableNamespace->Variables()) names.push_back(v->GetName());
  return names;
}

Variant TVariableNamespaceDescriptor::GetValue() { throw Exception(u"Namespace does not have a value."); }

bool TVariableNamespaceDescriptor::TryGetMember(const String& name, IDescriptorRef& descriptor) {
  descriptor = nullptr;
  const Ref<IVariable> v = FVariableNamespace ? FVariableNamespace->GetVariable(name) : nullptr;
  if (!v) return false;
  descriptor = Make<TVariableDescriptor>(v, FAntiRecursion, FMaskPasswords);
  return true;
}

}  // namespace Kestrix
