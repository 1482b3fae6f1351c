// The descriptors of a variable reached by name and of a namespace reached by name. A variable is read once,
// when its descriptor is made, and presents its value through the descriptor of its type.
#pragma once

#include "Core/Variables/Kestrix.Core.Variables.Interfaces.h"
#include "VariableSense/Kestrix.VariableSense.Descriptor.Base.h"

namespace Kestrix {

class TVariableDescriptor : public TBaseDescriptor, public virtual IVariableDescriptor {
 public:
  // Reads the variable now, raising what the read raises; a masked password reads as "****" and the
  // variable is not touched. A macro is recomputed through expander when one is given (the engine's, so that
  // its masking reaches the macro's default), else through the variable's own.
  TVariableDescriptor(const Ref<IVariable>& variable, const Ref<IVariableAntiRecursion>& antiRecursion,
                      bool maskPassword, const TVariableExpanderFunc& expander = {});
  ~TVariableDescriptor() override;

  Ref<IVariable> Variable() override;
  bool GetUseDefault() override { return FUseDefault; }
  void SetUseDefault(bool value) override { FUseDefault = value; }
  // The variable's comment.
  String GetDescription() override;
  String GetObjectTypeName() override { return u"variable"; }
  // The variable's type: "variant", "string", "integer", "float", "datetime", "boolean" or "password".
  String GetReturnTypeName() override;
  TStringDynArray GetMemberNames() override;
  Variant GetValue() override;
  String ToString() override;
  bool TryGetMember(const String& name, IDescriptorRef& descriptor) override;

  const IDescriptorRef& ActualDescriptor() const { return FActualDescriptor; }

 protected:
  const char16_t* DescriptorClassName() const override { return u"TVariableDescriptor"; }

 private:
  Ref<IVariable> FVariable;
  IDescriptorRef FActualDescriptor;
  bool FUseDefault = false;
};

class TVariableNamespaceDescriptor : public TBaseDescriptor, public virtual IVariableNameSpaceDescriptor {
 public:
  // The variables offered as members are read through expander as TVariableDescriptor says.
  TVariableNamespaceDescriptor(const Ref<IVariableNameSpace>& nameSpace,
                               const Ref<IVariableAntiRecursion>& antiRecursion, bool maskPasswords,
                               TVariableExpanderFunc expander = {});
  ~TVariableNamespaceDescriptor() override;
  static bool TryGetValue(const IDescriptorRef& descriptor, Ref<IVariableNameSpace>& nameSpace);

  Ref<IVariableNameSpace> VariableNamespace() override;
  String GetObjectTypeName() override { return u"namespace"; }
  // The namespace's own variables (not its parents'), in its order.
  TStringDynArray GetMemberNames() override;
  // Raises "Namespace does not have a value."; so does ToString.
  Variant GetValue() override;
  bool TryGetMember(const String& name, IDescriptorRef& descriptor) override;

 protected:
  const char16_t* DescriptorClassName() const override { return u"TVariableNamespaceDescriptor"; }

 private:
  Ref<IVariableNameSpace> FVariableNamespace;
  Ref<IVariableAntiRecursion> FAntiRecursion;
  bool FMaskPasswords;
  TVariableExpanderFunc FExpander;
};

}  // namespace Kestrix
