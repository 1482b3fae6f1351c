/*
 * Reads values out of variants and names or tests their type codes. The type-code methods strip
 * the array and reference bits before they compare, so the flags never hide the element type.
 */
#include "Core/Utils/Kestrix.Core.Utils.Variants.h"

namespace Kestrix {

Integer VarToInt(const Variant& V) { return V.IsNull() ? 0 : V.AsInteger(); }

bool TVariantUtils::VarIsEmptyOrNull(const Variant& V) { return V.IsEmpty() || V.IsNull(); }

String TVariantUtils::VarTypeName(TVarType TypeCode) {
  if (TypeCode == varAny) return u"OleVariant";
  // An array of integers, varArray with varInteger, is reduced to varInteger here and gives
  // Integer.
  switch (TypeCode & ~(varArray | varByRef)) {
    case varEmpty:
    case varNull:
    case varSmallint:
    case varInteger:
    case 15:
    case varShortInt:
      return u"Integer";
    case varSingle:
      return u"Single";
    case varDouble:
    case 14:  // decimal
      return u"Double";
    case varCurrency:
      return u"Currency";
    case varDate:
      return u"Date";
    case varOleStr:
    case varString:
    case varUString:
      return u"String";
    case varDispatch:
      return u"Object";
    case varError:
      return u"Error";
    case varBoolean:
      return u"Boolean";
    case varVariant:
    case varUnknown:
      return u"Variant";
    case varByte:
      return u"Byte";
    case varWord:
      return u"Word";
    case varLongWord:
      return u"Cardinal";
    case varInt64:
      return u"Int64";
    default:
      return u"OleVariant";
  }
}

bool TVariantUtils::VarCanConvertToString(const Variant& V) {
  const TVarType type = VarType(V);
  if (type & varArray) return false;
  const TVarType base = type & varTypeMask;
  // The conversion is tried for its outcome alone: the text is dropped, and a raised Exception
  // means no.
  if (base == varDispatch) {
    try {
      VarToStr(V);
      return true;
    } catch (const Exception&) {
      return false;
    }
  }
  // varUnknown lies below varUInt64, so the range test below would accept it without this line.
  if (base == varUnknown) return false;
  // Anything outside the standard codes is a custom variant type.
  return base <= varUInt64 || base == varString || base == varAny || base == varUString;
}

}  // namespace Kestrix
