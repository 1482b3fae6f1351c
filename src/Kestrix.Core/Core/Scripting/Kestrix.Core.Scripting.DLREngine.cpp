/*
 * Starts the script engine of a Dynamic Language Runtime host: descendants supply the assembly and
 * type names, and CreateManagedScriptHost receives them with the messages for a missing runtime
 * and a failed load.
 */
#include "Core/Scripting/Kestrix.Core.Scripting.DLREngine.h"

namespace Kestrix {

bool TZCDLRScriptEngine::IsInstalled() const { return ManagedHostInstalled(GetHostAssemblyName()); }

Ref<IKXScriptEngine> TZCDLRScriptEngine::CreateScriptEngine() {
  const String assembly = GetHostAssemblyName();
  return CreateManagedScriptHost(assembly, GetHostTypeName(),
                                 u"Dynamic Language Runtime is not installed or is not accessible.\r\n",
                                 u"Error loading script engine host assembly " + assembly, true);
}

}  // namespace Kestrix
