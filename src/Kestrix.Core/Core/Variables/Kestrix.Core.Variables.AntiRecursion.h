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
  std::vector<String> FAntiRecursionStack;  // the last entry is the top
};

}  // namespace Kestrix
