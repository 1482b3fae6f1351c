// Published properties as text: the value codec every project format uses, and the property lists.
#pragma once

#include <atomic>

#include "RTL/TypInfo.h"

namespace Kestrix {

class TStringList;
class TValue;

// The text form of a property's value: integers in decimal, characters as themselves, enumerations by name
// (Booleans "False"/"True"), floats in the shortest general form with up to 15 digits and ".", strings as
// they are, sets as "[a,b]", variants converted to text; anything else, and any failure, gives "".
KX_API String GetPropAsString(TObject* object, const TPropInfo* prop);
// The current value name for an old one of an enumeration (the serialization registry's aliases, which
// the start-up installs here); unset, every name stands for itself.
using TEnumValueAliasFunc = String (*)(const TTypeInfo* enumType, const String& oldName);
extern std::atomic<TEnumValueAliasFunc> EnumValueAliasMethod;
// Sets a property from that text form. Text that does not fit leaves the property unchanged (enumerations,
// Booleans, sets) or gives 0 (integers, characters); only floating-point text that does not convert raises.
KX_API void SetPropAsString(TObject* object, const TPropInfo* prop, const String& value);
// Why SetPropAsString would not take value as it stands, in words for a user ("'ten' is not a number; it reads
// as 0"); empty when the value reads. Kept beside SetPropAsString so that the two agree.
String DescribeUnreadValue(const TPropInfo* prop, const String& value);

// By property name (ASCII case ignored); an unknown name gives "" / is ignored.
KX_API String GetPropAsString(TObject* object, StringView propName);
KX_API void SetPropAsString(TObject* object, StringView propName, const String& value);

// The names of all published properties of the object's class, each with its TPropInfo as the item's object
// (not owned), sorted by name when asked; an empty list for a class without any. The caller owns the list.
TStringList* GetPropertyList(TObject* object, bool sortList);

struct TValueUtils {
  // Empty for an empty value; otherwise as GetPropAsString, except that an object gives the text of a string
  // list (empty for other objects), an interface gives "", a variant that has no text form gives "", and a
  // value of a kind without text raises "Unable to convert value to string " and the type's name.
  static String ValueToString(const TValue& value);
};

}  // namespace Kestrix
