#include "Core/Variables/Kestrix.Core.Variables.AntiRecursion.h"

#include <algorithm>

namespace Kestrix {

bool TVariableAntiRecursion::TryPushVariable(const String& AVariable) {
  const auto top = FAntiRecursionStack.begin() + static_cast<std::ptrdiff_t>(FDepth);
  if (std::find(FAntiRecursionStack.begin(), top, AVariable) != top) return false;
  // A slot above the top keeps its buffer: a guard that sees push after pop (a reset loop) stops allocating.
  if (FDepth < FAntiRecursionStack.size())
    FAntiRecursionStack[FDepth].assign(AVariable);
  else
    FAntiRecursionStack.push_back(AVariable);
  ++FDepth;
  return true;
}

bool TVariableAntiRecursion::TryPopVariable(const String& AVariable) {
  if (FDepth == 0 || FAntiRecursionStack[FDepth - 1] != AVariable) return false;
  --FDepth;
  return true;
}

}  // namespace Kestrix
