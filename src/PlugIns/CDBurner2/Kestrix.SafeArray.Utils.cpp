/*
 * Reads one-dimensional variant arrays by their own bounds, so a lower bound other than zero
 * works, and copies the elements in order into a string list or a zero-based vector.
 */
#include "Kestrix.SafeArray.Utils.h"

#include "RTL/Classes.h"

namespace ZCCDBurner {

void DecodeSafeArrayStrings(const Variant& array, TStrings* list) {
  const Integer low = VarArrayLowBound(array, 1), high = VarArrayHighBound(array, 1);
  for (Integer i = low; i <= high; ++i) list->Add(VarArrayGet(array, {i}).AsString());
}

void DecodeSafeArrayInt(const Variant& array, TIntegerArray& result) {
  const Integer low = VarArrayLowBound(array, 1), high = VarArrayHighBound(array, 1);
  // Bounds 1 to 3 give three slots, filled at indexes 0 to 2. An upper bound below the lower one
  // gives an empty result instead of a negative count turned into a huge size_t.
  result.assign(high >= low ? size_t(high - low + 1) : 0, 0);
  for (Integer i = low; i <= high; ++i) result[size_t(i - low)] = VarArrayGet(array, {i}).AsInteger();
}

void DecodeSafeArrayIDispatch(const Variant& array, TDispatchArray& result) {
  const Integer low = VarArrayLowBound(array, 1), high = VarArrayHighBound(array, 1);
  result.assign(high >= low ? size_t(high - low + 1) : 0, nullptr);
  for (Integer i = low; i <= high; ++i) result[size_t(i - low)] = VarArrayGet(array, {i}).AsInterface();
}

}  // namespace ZCCDBurner
