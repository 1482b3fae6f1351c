#include "Core/Options/Kestrix.Core.Options.Interfaces.h"

#include "Core/Options/Kestrix.Core.Options.Store.h"

namespace Kestrix {

Ref<IZCOptionsReader> NewOptionsReader(TZCOptionType OptionType) { return Make<TZCOptionsStore>(OptionType); }

Ref<IZCOptionsWriter> NewOptionsWriter(TZCOptionType OptionType) { return Make<TZCOptionsStore>(OptionType); }

}  // namespace Kestrix
