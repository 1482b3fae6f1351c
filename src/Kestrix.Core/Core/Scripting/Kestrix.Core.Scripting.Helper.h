// The header and footer texts of a script language, for editors, without making an engine.
#pragma once

#include "Core/Scripting/Kestrix.Core.Scripting.Interfaces.h"

namespace Kestrix {

// Asks the engine class the pool has for the language.
class TZCScriptEngineHelper : public TInterfacedObject, public virtual IZCScriptEngineHelper {
 public:
  String GetScriptFooter(const String& language) override;
  String GetScriptHeader(const String& language, const String& procName, const Ref<IZCActionScriptParams>& params,
                         bool disguiseVarParams) override;
};

}  // namespace Kestrix
