#include "Core/PropertySets/Kestrix.Core.PropertySets.Service.h"

#include <memory>

#include "Core/Kestrix.Core.IoC.h"
#include "RTL/Classes.h"

namespace Kestrix {

namespace {

// The property sets of a list, in list order.
void AddPropertySets(const Ref<IZCProjectObjectListPrvIntf>& list, std::vector<Ref<IPropertySet>>& out) {
  Ref<IProjectObjectList> objects = Supports<IProjectObjectList>(list);
  if (!objects) return;
  const Integer n = objects->Get_Count();
  for (Integer i = 0; i < n; ++i) {
    Ref<IProjectObject> obj = objects->ProjectObjects(i);
    if (!AnsiSameText(ProjectObjectCategory(obj.get()), cPropertySetObjectCategory)) continue;
    if (Ref<IPropertySet> set = Supports<IPropertySet>(obj)) out.push_back(set);
  }
}

}  // namespace

TZCPropertySetServiceImpl::TZCPropertySetServiceImpl(const Ref<IZCProjectObjectListPrvIntf>& list,
                                                     const Ref<IZCProject>& rootProject)
    : FProjObjList(list), FRootProject(rootProject) {}

std::vector<Ref<IPropertySet>> TZCPropertySetServiceImpl::Candidates() {
  std::vector<Ref<IPropertySet>> sets;
  AddPropertySets(FProjObjList, sets);
  if (FRootProject)
    if (Ref<IGetProjectObjListPriv> root = Supports<IGetProjectObjListPriv>(FRootProject))
      AddPropertySets(root->GetProjObjListPriv(), sets);
  return sets;
}

Ref<IPropertySetList> TZCPropertySetServiceImpl::GetPropertySetList(const String& typeNames) {
  Ref<IPropertySetList> result = TCoreIoC::Resolve<IPropertySetList>();
  Ref<IZCPropertySetListPrivate> target = Supports<IZCPropertySetListPrivate>(result);
  TStringList names;
  names.SetCommaText(typeNames);
  std::vector<Ref<IPropertySet>> sets;
  AddPropertySets(FProjObjList, sets);
  for (const Ref<IPropertySet>& set : sets)
    if (typeNames.empty() || names.IndexOf(set->TypeName()) >= 0) target->Add(set);
  return result;
}

Ref<IPropertySet> TZCPropertySetServiceImpl::GetPropertySetByName(const String& name) {
  Ref<IPropertySet> result = Supports<IPropertySet>(FProjObjList->GetObjectByName(name, cPropertySetObjectCategory));
  if (!result && FRootProject)
    if (Ref<IProjectObjectService> root = FRootProject->GetProjectObjectService())
      result = Supports<IPropertySet>(root->GetRegisteredObject(name, cPropertySetObjectCategory));
  return result;
}

Integer TZCPropertySetServiceImpl::GetPropertySetIndex(const String& name) {
  const std::vector<Ref<IPropertySet>> sets = Candidates();
  for (size_t i = 0; i < sets.size(); ++i)
    if (AnsiSameText(ProjectObjectName(sets[i].get()), name)) return static_cast<Integer>(i);
  return -1;
}

Ref<IPropertySet> TZCPropertySetServiceImpl::GetPropertySetByIndex(Integer index) {
  const std::vector<Ref<IPropertySet>> sets = Candidates();
  if (index < 0 || index >= static_cast<Integer>(sets.size())) return nullptr;
  return sets[static_cast<size_t>(index)];
}

DISPID TZCPropertySetServiceImpl::GetIDOfName(const String& name) {
  return FindDispatchName(name, {{u"GetPropertySetList", 101},
                                 {u"GetPropertySetByName", 102},
                                 {u"GetPropertySetIndex", 103},
                                 {u"GetPropertySetByIndex", 104}});
}

bool TZCPropertySetServiceImpl::InvokeMethodOrGet(DISPID dispID, Variant& result, std::span<Variant> params) {
  if (dispID < 101 || dispID > 104 || params.empty()) return false;
  switch (dispID) {
    case 101:
      result = Variant::FromDispatch(GetPropertySetList(VarToStr(params[0])));
      return true;
    case 102:
      result = Variant(GetPropertySetByName(VarToStr(params[0])));
      return true;
    case 103:
      result = Variant(GetPropertySetIndex(VarToStr(params[0])));
      return true;
    default:
      result = Variant(GetPropertySetByIndex(params[0].AsInteger()));
      return true;
  }
}

}  // namespace Kestrix
