// The name resolver of one expansion: tells the parser what a name of a reference is (a root object, a member
// of the last thing found, a namespace or a variable) and hands back its descriptor.
#pragma once

#include <vector>

#include "Core/Variables/Kestrix.Core.Variables.Interfaces.h"
#include "VariableSense/Kestrix.VariableSense.Interfaces.h"

namespace Kestrix {

class TExpressionEngine;

class TVariableSenseResolver : public TInterfacedObject, public virtual IObjectTypeResolver {
 public:
  TVariableSenseResolver(const Ref<IVariableNameSpace>& variableNamespace, const Ref<IRootDescriptor>& rootDescriptor,
                         bool maskPasswords);
  ~TVariableSenseResolver() override;

  // By the hint first, then a member of the last thing found, a root object, a namespace and a variable; the
  // hint comes back as what was found.
  bool Resolve(const String& value, const String& unused, const Ref<IVariableAntiRecursion>& antiRecursion,
               TVariableSenseASTNodeType& nodeTypeHint, Ref<IDescriptor>& desc) override;
  void Reset() override;
  void SetVariableNameSpace(const Ref<IVariableNameSpace>& value) override;
  void PushState() override;
  void PopState() override;

  // The engine through whose expander the variables found are read (so that its masking reaches a macro's
  // default); without one they are read through their own.
  void SetEngine(TExpressionEngine* engine) { FEngine = engine; }
  // How many password variables were found while masking.
  Integer MaskedCount() const { return FMasked; }

 private:
  using Hint = TVariableSenseASTNodeType;
  bool RootObject(const String& name, Hint& hint, Ref<IDescriptor>& desc);
  bool Member(const String& name, Hint& hint, Ref<IDescriptor>& desc);
  bool Namespace(const String& name, const Ref<IVariableAntiRecursion>& antiRecursion, Ref<IDescriptor>& desc);
  bool Variable(const String& name, const Ref<IVariableAntiRecursion>& antiRecursion, Ref<IDescriptor>& desc);

  struct TStackItem {
    Ref<IVariableNameSpace> ResolvedNamespace;
    Ref<IDescriptor> PrevDescriptor;
  };
  Ref<IVariableNameSpace> FVariableNamespace;
  Ref<IRootDescriptor> FRootDescriptor;
  Ref<IVariableNameSpace> FResolvedNamespace;
  Ref<IDescriptor> FPrevDescriptor;
  std::vector<TStackItem> FStack;
  bool FMaskPasswords;
  TExpressionEngine* FEngine = nullptr;
  Integer FMasked = 0;
};

}  // namespace Kestrix
