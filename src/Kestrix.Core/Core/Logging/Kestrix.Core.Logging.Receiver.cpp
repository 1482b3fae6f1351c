#include "Core/Logging/Kestrix.Core.Logging.Receiver.h"

#include "Core/Actions/Kestrix.Core.Actions.Base.h"

namespace Kestrix {

Ref<IZCLogReceiver> NewLogReceiver(const Ref<IZCApplicationInstance>&) { RaiseNotBuiltYet(u"The log receiver"); }

}  // namespace Kestrix
