#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.Types.h"

namespace Kestrix {

String UserPropertySetSerializeAs(StringView typeName) {
  String id;
  for (Char c : LowerCase(typeName))
    if (c != u' ' && c != u'.') id.push_back(c);
  return u"propertyset." + id;
}

}  // namespace Kestrix
