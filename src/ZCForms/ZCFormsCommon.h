// What the forms' models share: the message a host shows after an operation, and the hint of an edit field
// whose variable references are expanded.
#pragma once

#include "RTL/System.h"

namespace Kestrix {
struct IStringExpand;
}

namespace ZCForms {

using Kestrix::Cardinal;
using Kestrix::Integer;
using Kestrix::String;

// Nothing is shown when Text is empty.
struct TFormsMessage {
  bool IsError = false;
  String Text;
};

// The background of a hint that shows an expansion error instead of the expansion (BGR light red).
constexpr Cardinal FormsErrorHintColour = 0x8080FF;

struct TFormsHint {
  String Text;
  bool IsError = false;  // shown on FormsErrorHintColour
};

// The text expanded by the expander (the text itself without one); an expansion that raises gives its message,
// flagged. An empty text has no hint.
TFormsHint ExpansionHint(Kestrix::IStringExpand* expander, const String& text);

}  // namespace ZCForms
