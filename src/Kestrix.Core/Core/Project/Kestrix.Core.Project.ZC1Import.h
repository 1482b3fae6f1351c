// Projects of the sibling product's first generation: their XML text converted to a KXXML project text with
// one "Main" list (and "OnFailure" when there is a second top-level action) and the project variables.
#pragma once

#include "RTL/System.h"

namespace Kestrix {

// The URI of the first generation's schema namespace, declared under the prefix "kestrix". Empty (the
// start value) accepts the prefix with any URI.
String GetZC1SchemaURI();
void SetZC1SchemaURI(const String& uri);

// Raises "Not a zelcor 1 project file" without the namespace declaration; an empty text when the converted
// text does not parse or holds no top-level action.
String ConvertZC1Project(const String& text);

}  // namespace Kestrix
