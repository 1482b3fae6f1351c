// The base of the script engines run by a host over the Dynamic Language Runtime.
#pragma once

#include "Core/Scripting/Kestrix.Core.Scripting.ManagedEngine.h"

namespace Kestrix {

class TZCDLRScriptEngine : public TZCManagedScriptEngine {
 public:
  virtual String GetHostTypeName() const = 0;
  virtual String GetHostAssemblyName() const = 0;
  // Whether the host assembly lies in the program folder.
  virtual bool IsInstalled() const;

 protected:
  Ref<IKXScriptEngine> CreateScriptEngine() override;
};

}  // namespace Kestrix
