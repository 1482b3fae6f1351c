// Makes the actions built into the core known to the action type registry, in their fixed order. The start-up
// list runs it once (step CoreActions); a second call does nothing.
#pragma once

namespace Kestrix {

void RegisterCoreActions();

}  // namespace Kestrix
