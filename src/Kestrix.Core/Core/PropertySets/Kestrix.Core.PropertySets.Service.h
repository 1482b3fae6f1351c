// The scriptable property-set service that each project and project proxy owns.
#pragma once

#include <vector>

#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/PropertySets/Kestrix.Core.PropertySets.Interfaces.h"

namespace Kestrix {

class TZCPropertySetServiceImpl : public TZCTableDispatchWrapper<TZCPropertySetServiceImpl>,
                                  public virtual IPropertySetService {
 public:
  static const TDispatchTable<TZCPropertySetServiceImpl>& DispatchMembers();
  // rootProject is nil for a project's own service.
  TZCPropertySetServiceImpl(const Ref<IZCProjectObjectListPrvIntf>& list, const Ref<IZCProject>& rootProject);

  // The own list only. typeNames is comma text: blanks separate items too, so a type name with blanks is
  // given in double quote marks.
  Ref<IPropertySetList> GetPropertySetList(const String& typeNames) override;
  // The own list, then the root project's.
  Ref<IPropertySet> GetPropertySetByName(const String& name) override;
  // Positions count the own sets first, then the root project's.
  Integer GetPropertySetIndex(const String& name) override;
  Ref<IPropertySet> GetPropertySetByIndex(Integer index) override;

 private:
  std::vector<Ref<IPropertySet>> Candidates();
  Ref<IZCProjectObjectListPrvIntf> FProjObjList;
  Ref<IZCProject> FRootProject;
};

}  // namespace Kestrix
