/*
 * Creates the redirection guard and returns it through its interface.
 */
#include "Core/Utils/Kestrix.Core.Utils.WoW64Redirect.h"

namespace Kestrix {

Ref<IWow64Redirect> NewWow64Redirect() { return Make<TWow64Redirect>(); }

}  // namespace Kestrix
