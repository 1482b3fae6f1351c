// One-dimensional variant arrays (the recorder's volume paths, ids) read from the lower to the upper bound.
#pragma once

#include <vector>

#include "RTL/Variants.h"

namespace Kestrix {
class TStrings;
}

namespace ZCCDBurner {

using namespace Kestrix;

using TIntegerArray = std::vector<Integer>;
using TDispatchArray = std::vector<Ref<IInterface>>;

// Appends each element as text; the list is not cleared first.
void DecodeSafeArrayStrings(const Variant& array, TStrings* list);
void DecodeSafeArrayInt(const Variant& array, TIntegerArray& result);
void DecodeSafeArrayIDispatch(const Variant& array, TDispatchArray& result);

}  // namespace ZCCDBurner
