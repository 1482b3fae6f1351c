// The .NET side of user actions: a managed object seen through the contracts of the user-action interfaces,
// and what the proxies of the engine's objects call. The object's class implements the contracts of the
// interop assembly ZC80CustomActionInterfaces.dll, which lies beside the engine.
#pragma once

#include <vector>

#include "Libraries/ZC80CustomActionInterfaces/ZC80CustomActionInterfaces_TLB.h"
#include "RTL/System.h"

namespace Kestrix {

class TCLRObject;
struct TCLRArgument;

// The object as each contract, nil when its class does not implement that contract.
Ref<ICustomAction> DotNetCustomAction(const Ref<TCLRObject>& object);
Ref<ICustomExecuteAction> DotNetExecuteAction(const Ref<TCLRObject>& object);
Ref<ICustomIteratorAction> DotNetIteratorAction(const Ref<TCLRObject>& object);

// A method of one of the other contracts (ICustomActionDesignTime, ICustomActionDesignTimeCleanup,
// ICustomActionMailbox, ICustomActionRenameVariables); false, nothing called, when the class lacks it.
bool DotNetCallContract(const Ref<TCLRObject>& object, const char* contract, const char* method,
                        std::vector<TCLRArgument> args);

// Serves the proxies' calls from now on: a context's "Properties", else the object's automation members.
void RegisterDotNetServerCalls();

}  // namespace Kestrix
