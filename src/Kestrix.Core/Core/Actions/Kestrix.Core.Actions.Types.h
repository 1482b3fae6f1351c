// Types of the actions framework that other subsystems share.
#pragma once

#include "Core/Serialization/Kestrix.Core.Serialization.Common.h"

namespace Kestrix {

struct IPropertyStore;

// Property-store type code (0 to 7) to the type written for a custom property.
inline constexpr TCustomPropType ConstToXMLPropType[] = {
    TCustomPropType::ptString,   TCustomPropType::ptStrings, TCustomPropType::ptInteger, TCustomPropType::ptString,
    TCustomPropType::ptDateTime, TCustomPropType::ptDouble,  TCustomPropType::ptString,  TCustomPropType::ptString};

// An object whose values live in a property store of the action-context library.
struct IHasPropertyStore : virtual IInterface {
  KX_INTERFACE_NOGUID(IHasPropertyStore)
  virtual Ref<IPropertyStore> GetPropertyStore() = 0;
};

}  // namespace Kestrix
