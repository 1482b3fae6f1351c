#include "Core/Logging/Kestrix.Core.Logging.Archive.h"

#include "Core/Actions/Kestrix.Core.Actions.Base.h"

namespace Kestrix {

Ref<IZCLogArchive> NewLogArchive() { RaiseNotBuiltYet(u"The log archive"); }

bool IsBrokenLogFileError(const Exception&) { RaiseNotBuiltYet(u"The log archive"); }

}  // namespace Kestrix
