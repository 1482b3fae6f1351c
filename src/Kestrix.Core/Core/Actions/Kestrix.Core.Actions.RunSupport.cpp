/*
 * Turns a caught exception into message text, and an action into the Variant that scripts receive,
 * which is empty while no ICoreScriptingService is registered.
 */
#include "Core/Actions/Kestrix.Core.Actions.RunSupport.h"

#include "Core/Kestrix.Core.IoC.h"
#include "Core/Scripting/Kestrix.Core.Scripting.Service.h"

namespace Kestrix {

String ActionExceptionText(const std::exception& e) {
  if (auto k = dynamic_cast<const Exception*>(&e)) return k->Message();
  return FromUTF8(e.what());
}

Variant ActionScriptObject(TObject* action) {
  if (TCoreIoC::RegistrationSerial<ICoreScriptingService>() == 0) return Variant();
  return CoreScriptingService()->GetDispatchWrapper(action, false);
}

}  // namespace Kestrix
