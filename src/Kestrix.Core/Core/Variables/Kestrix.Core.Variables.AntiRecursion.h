// The recursion guard of one expansion: a plain stack without a lock, owned by one chain of nested calls.
#pragma once

#include <vector>

#include "Core/Variables/Kestrix.Core.Variables.Interfaces.h"

namespace Kestrix {

class TVariableAntiRecursion : public TInterfacedObject, public virtual IVariableAntiRecursion {
 public:
  bool TryPushVariable(const String& AVariable) override;
  bool TryPopVariable(const String& AVariable) override;

 private:
  std::vector<String> FAntiRecursionStack;  // entries below FDepth; the one below FDepth is the top
  size_t FDepth = 0;
};

}  // namespace Kestrix
