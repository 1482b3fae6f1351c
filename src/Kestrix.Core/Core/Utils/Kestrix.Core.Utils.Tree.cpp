/*
 * Throws the tree's errors from ordinary functions, so the templates that call them need only the
 * declarations; none of them returns.
 */
#include "Core/Utils/Kestrix.Core.Utils.Tree.h"

namespace Kestrix {

void RaiseTreeNodeAlreadyExists() { throw ETreeNodeAlreadyExists(u"Item [%s] and [%s] reference each other."); }

void RaiseTreeStopChildrenInTail() { throw Exception(u"Can not stop children call when using tail recursion!"); }

void RaiseTreeStopChildrenInParents() { throw Exception(u"Can not stop children call when recursing parents!"); }

}  // namespace Kestrix
