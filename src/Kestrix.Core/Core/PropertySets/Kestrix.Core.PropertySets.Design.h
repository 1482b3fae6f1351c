// The design-time property-set service: the property sets of the project being edited, for the host's pickers.
#pragma once

#include "Core/PropertySets/Kestrix.Core.PropertySets.Interfaces.h"

namespace Kestrix {

class TPropertySetDesignService : public TZCTableDispatchWrapper<TPropertySetDesignService>,
                                  public virtual IPropertySetDesignService {
 public:
  static const TDispatchTable<TPropertySetDesignService>& DispatchMembers();
  // ATypes is comma text: a type name with blanks is given in double quote marks.
  Ref<IPropertySetList> GetPropertySetList(const String& ATypes) override;
};

}  // namespace Kestrix
