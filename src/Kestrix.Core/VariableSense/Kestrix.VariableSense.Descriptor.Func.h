// Member functions: a descriptor that computes its value from the descriptor it is applied to and the call's
// argument texts. A result of type "string" offers the text functions, so that calls chain.
#pragma once

#include <functional>

#include "VariableSense/Kestrix.VariableSense.Descriptor.Base.h"

namespace Kestrix {

class TFunctionDescriptor : public TBaseDescriptor, public virtual IFunctionDescriptor {
 public:
  using TFunc = std::function<Variant(const IDescriptorRef& parent, const TStringDynArray& params)>;

  TFunctionDescriptor(IDescriptorRef parent, String returnType, TFunc func);

  void SetParameters(const TStringDynArray& params) override { FParameters = params; }
  const TStringDynArray& GetParameters() const { return FParameters; }

  String GetObjectTypeName() override { return FReturnType; }
  TStringDynArray GetMemberNames() override;
  Variant GetValue() override;
  bool TryGetMember(const String& name, IDescriptorRef& descriptor) override;

 protected:
  const char16_t* DescriptorClassName() const override { return u"TFunctionDescriptor"; }

 private:
  IDescriptorRef FParent;
  TFunc FFunc;
  TStringDynArray FParameters;
  String FReturnType;
};

// The text functions that text values offer.
namespace VariableSenseText {
// From the 1-based start (the first argument, 1 when not a number) at most count characters (the second, 0
// when not a number); the text unchanged with fewer than two arguments or an empty text.
String SubString(const String& text, const TStringDynArray& params);
// The text followed by the first argument when neither is empty.
String Dummy(const String& text, const TStringDynArray& params);
}  // namespace VariableSenseText

}  // namespace Kestrix
