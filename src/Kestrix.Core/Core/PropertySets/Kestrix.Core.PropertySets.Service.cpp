/*
 * Finds property sets for scripts by type, name or position. The object lists are read afresh on
 * each call and nothing is cached. Look-ups by name and position take the service's own list first
 * and then the root project's, if there is one, while GetPropertySetList stays with the own list.
 * GetPropertySetIndex and GetPropertySetByIndex both number the sets through Candidates, which
 * keeps their positions in agreement.
 */
#include "Core/PropertySets/Kestrix.Core.PropertySets.Service.h"

#include <memory>

#include "Core/Kestrix.Core.IoC.h"
#include "RTL/Classes.h"

namespace Kestrix {

namespace {

// The property sets of a list, in list order.
void AddPropertySets(const Ref<IZCProjectObjectListPrvIntf>& list, std::vector<Ref<IPropertySet>>& out) {
  Ref<IProjectObjectList> objects = Supports<IProjectObjectList>(list);
  // A list without the public interface adds nothing and raises no error.
  if (!objects) return;
  const Integer n = objects->Get_Count();
  for (Integer i = 0; i < n; ++i) {
    Ref<IProjectObject> obj = objects->ProjectObjects(i);
    if (!AnsiSameText(ProjectObjectCategory(obj.get()), cPropertySetObjectCategory)) continue;
    // An object of the category that is not a property set is passed over, so it takes up no
    // position in the result.
    if (Ref<IPropertySet> set = Supports<IPropertySet>(obj)) out.push_back(set);
  }
}

}  // namespace

TZCPropertySetServiceImpl::TZCPropertySetServiceImpl(const Ref<IZCProjectObjectListPrvIntf>& list,
                                                     const Ref<IZCProject>& rootProject)
    : FProjObjList(list), FRootProject(rootProject) {}

std::vector<Ref<IPropertySet>> TZCPropertySetServiceImpl::Candidates() {
  std::vector<Ref<IPropertySet>> sets;
  // Own sets must come first, since positions depend on it: with two own sets and three root sets,
  // the root's first set has index 2.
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
  // Uses the own list directly instead of Candidates, which would bring in the root project's
  // sets.
  AddPropertySets(FProjObjList, sets);
  for (const Ref<IPropertySet>& set : sets)
    if (typeNames.empty() || names.IndexOf(set->TypeName()) >= 0) target->Add(set);
  return result;
}

Ref<IPropertySet> TZCPropertySetServiceImpl::GetPropertySetByName(const String& name) {
  Ref<IPropertySet> result = Supports<IPropertySet>(FProjObjList->GetObjectByName(name, cPropertySetObjectCategory));
  // The root project is asked only when the own list has no match, so an own set hides a root set
  // of the same name.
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
  // The positions are worked out anew, so an index obtained earlier holds only while neither list
  // has changed.
  const std::vector<Ref<IPropertySet>> sets = Candidates();
  if (index < 0 || index >= static_cast<Integer>(sets.size())) return nullptr;
  return sets[static_cast<size_t>(index)];
}

const TDispatchTable<TZCPropertySetServiceImpl>& TZCPropertySetServiceImpl::DispatchMembers() {
  using S = TZCPropertySetServiceImpl;
  using A = std::span<Variant>;
  static const TDispatchTable<S> table{
      {u"GetPropertySetList", 101, dkMethod, 1,
       [](S& s, A a) { return Variant::FromDispatch(s.GetPropertySetList(VarToStr(a[0]))); }},
      {u"GetPropertySetByName", 102, dkMethod, 1, [](S& s, A a) { return Variant(s.GetPropertySetByName(VarToStr(a[0]))); }},
      {u"GetPropertySetIndex", 103, dkMethod, 1, [](S& s, A a) { return Variant(s.GetPropertySetIndex(VarToStr(a[0]))); }},
      {u"GetPropertySetByIndex", 104, dkMethod, 1,
       [](S& s, A a) { return Variant(s.GetPropertySetByIndex(a[0].AsInteger())); }},
  };
  return table;
}

}  // namespace Kestrix
