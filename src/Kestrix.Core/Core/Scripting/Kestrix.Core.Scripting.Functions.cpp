/*
 * Defines the two host hooks, both nullptr until a host stores a function.
 */
#include "Core/Scripting/Kestrix.Core.Scripting.Functions.h"

namespace Kestrix {

std::atomic<TSetEstimatedProgressTotalMethod> SetEstimatedProgressTotalMethod{nullptr};
std::atomic<TSetBuildStatusMethodEx> SetBuildStatusMethodEx{nullptr};

}  // namespace Kestrix
