/*
 * Keeps a stack of names for recursion checks: TryPush refuses a name already held and Pop hands
 * back the latest one, so a caller pairs each push that answered true with one Pop.
 */
#include "Core/Kestrix.Core.AntiRecursionStack.h"

#include <algorithm>

#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Startup.h"

namespace Kestrix {

bool TZCAntiRecursionStack::TryPush(const String& name) {
  // With "Build" held, "BUILD" is refused and the stack stays as it was, so a refused push must
  // not be popped.
  if (std::any_of(FStack.begin(), FStack.end(), [&](const String& s) { return AnsiSameText(s, name); }))
    return false;
  FStack.push_back(name);
  return true;
}

String TZCAntiRecursionStack::Pop() {
  if (FStack.empty()) return String();
  String top = std::move(FStack.back());
  FStack.pop_back();
  return top;
}

void TZCAntiRecursionStack::Clear() { FStack.clear(); }

Ref<IZCAntiRecursionStack> TAntiRecursionStack::CreateStack() { return TCoreIoC::Resolve<IZCAntiRecursionStack>(); }

namespace Core::AntiRecursionStack {
// Registers TZCAntiRecursionStack as the implementation of IZCAntiRecursionStack (a new one per resolve).
void RegisterTypes() {
  TCoreIoCRegister::RegisterType<IZCAntiRecursionStack, TZCAntiRecursionStack>(false);
}
KX_STARTUP_STEP(TStartupStep::AntiRecursion, RegisterTypes);
}  // namespace Core::AntiRecursionStack

}  // namespace Kestrix
