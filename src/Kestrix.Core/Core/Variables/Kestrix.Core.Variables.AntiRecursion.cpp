#include "Core/Variables/Kestrix.Core.Variables.AntiRecursion.h"

#include <algorithm>

namespace Kestrix {

bool TVariableAntiRecursion::TryPushVariable(const String& AVariable) {
  if (std::find(FAntiRecursionStack.begin(), FAntiRecursionStack.end(), AVariable) != FAntiRecursionStack.end())
    return false;
  FAntiRecursionStack.push_back(AVariable);
  return true;
}

bool TVariableAntiRecursion::TryPopVariable(const String& AVariable) {
  if (FAntiRecursionStack.empty() || FAntiRecursionStack.back() != AVariable) return false;
  FAntiRecursionStack.pop_back();
  return true;
}

}  // namespace Kestrix
