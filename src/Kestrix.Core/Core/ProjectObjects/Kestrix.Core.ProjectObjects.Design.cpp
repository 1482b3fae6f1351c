/*
 * Forwards lookups to whichever project is currently set. GetRegisteredObject asks the project's
 * own service, while GetObjectList walks the project's list and gathers the matching objects into
 * a new one. Both read FProject once through Project(), so a call under way stays with the project
 * it started on when SetProject swaps it. Scripts reach the two lookups through the dispatch
 * table.
 */
#include "Core/ProjectObjects/Kestrix.Core.ProjectObjects.Design.h"

#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/ProjectObjects/Kestrix.Core.ProjectObjects.List.h"

namespace Kestrix {

TZCProjectObjectDesignServiceImpl::TZCProjectObjectDesignServiceImpl(const Ref<IZCProject>& project)
    : FProject(project) {}

TZCProjectObjectDesignServiceImpl::~TZCProjectObjectDesignServiceImpl() = default;

Ref<IZCProject> TZCProjectObjectDesignServiceImpl::Project() { return FProject.Get(); }

void TZCProjectObjectDesignServiceImpl::SetProject(const Ref<IZCProject>& project) {
  Ref<IZCProject> previous = FProject.Exchange(project);
}

Ref<IProjectObject> TZCProjectObjectDesignServiceImpl::GetRegisteredObject(const String& name,
                                                                          const String& category) {
  // The local reference keeps the project alive for the whole call, even if SetProject replaces it
  // meanwhile.
  Ref<IZCProject> project = Project();
  if (!project) return nullptr;
  Ref<IProjectObjectService> service = project->GetProjectObjectService();
  return service ? service->GetRegisteredObject(name, category) : nullptr;
}

Ref<IProjectObjectList> TZCProjectObjectDesignServiceImpl::GetObjectList(const String& category) {
  Ref<IZCProject> project = Project();
  if (!project) throw Exception(u"FProject is nil in TZCProjectObjectDesignServiceImpl.GetObjectList");
  Ref<TZCProjectObjectList> result = Make<TZCProjectObjectList>();
  // A project that hands out no list gives an empty result, not nil.
  if (Ref<IProjectObjectList> objects = project->GetProjectObjectList()) {
    const Integer n = objects->Get_Count();
    for (Integer i = 0; i < n; ++i) {
      Ref<IProjectObject> obj = objects->ProjectObjects(i);
      // The new list refers to the same objects, not to copies. A request for "filesetobject" also
      // takes those of category "FileSetObject".
      if (AnsiSameText(ProjectObjectCategory(obj.get()), category)) result->AddObject(obj);
    }
  }
  return Ref<IProjectObjectList>(result);
}

const TDispatchTable<TZCProjectObjectDesignServiceImpl>& TZCProjectObjectDesignServiceImpl::DispatchMembers() {
  using S = TZCProjectObjectDesignServiceImpl;
  using A = std::span<Variant>;
  static const TDispatchTable<S> table{
      {u"GetObjectList", 200, dkMethod, 1, [](S& s, A a) { return Variant::FromDispatch(s.GetObjectList(VarToStr(a[0]))); }},
      {u"GetRegisteredObject", 201, dkMethod, 2,
       [](S& s, A a) { return Variant(s.GetRegisteredObject(VarToStr(a[0]), VarToStr(a[1]))); }},
  };
  return table;
}

}  // namespace Kestrix
