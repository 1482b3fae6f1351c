/*
 * Passes lookups on to a property set and wraps the property found in a text descriptor. The text
 * is fetched during the lookup, so evaluating the member later does not ask the set again. Without
 * a set there are no names, no members and an empty value.
 */
#include "VariableSense/Kestrix.VariableSense.Descriptor.PropertySet.h"

#include "Core/PropertySets/Kestrix.Core.PropertySets.Interfaces.h"
#include "Libraries/ZC80ActionCtx/ZC80ActionCtx.h"
#include "VariableSense/Kestrix.VariableSense.Descriptor.Values.h"

namespace Kestrix {

TPropertySetDescriptor::TPropertySetDescriptor(const Ref<IPropertySet>& propertySet) : FPropertySet(propertySet) {}

TPropertySetDescriptor::~TPropertySetDescriptor() = default;

Ref<IPropertySet> TPropertySetDescriptor::PropertySet() { return FPropertySet; }

TStringDynArray TPropertySetDescriptor::GetMemberNames() {
  TStringDynArray names;
  if (!FPropertySet) return names;
  // The set may return no list, which leaves the names empty.
  if (const Ref<IStringsObject> list = FPropertySet->Get_GetMemberNames())
    for (Integer i = 0, n = list->Get_Count(); i < n; ++i) names.push_back(list->Get_Item(i));
  return names;
}

Variant TPropertySetDescriptor::GetValue() { return FPropertySet ? Variant(FPropertySet->ToString()) : Variant(); }

bool TPropertySetDescriptor::TryGetMember(const String& name, IDescriptorRef& descriptor) {
  descriptor = nullptr;
  // The set is asked first whether it has the property, so that an unknown name is reported as
  // missing and not as an empty text.
  if (!FPropertySet || !FPropertySet->HasProperty(name)) return false;
  descriptor = Make<TTextDescriptor>(FPropertySet->GetPropertyAsString(name, false));
  return true;
}

}  // namespace Kestrix
