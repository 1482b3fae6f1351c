// Small pieces every action class's run uses: the text of an exception and the action as scripts see it.
#pragma once

#include <exception>

#include "RTL/Variants.h"

namespace Kestrix {

// The message of an engine exception, else the library's text.
KX_API String ActionExceptionText(const std::exception& e);
// The action as the scripting service shows it to scripts ("Action" of an event script); empty without a
// scripting service.
KX_API Variant ActionScriptObject(TObject* action);

}  // namespace Kestrix
