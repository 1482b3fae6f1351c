/*
 * Builds the table of named objects that belongs to a project and merges further hierarchies into
 * it. With a project the table is filled on the first access to its members, and the order of
 * filling settles name clashes: the project comes first, then property sets, file sets and trigger
 * files, and a name already taken is kept. Merging goes down level by level through members that
 * are themselves hierarchical.
 */
#include "VariableSense/Kestrix.VariableSense.Descriptor.Root.h"

#include "Core/FileSets/Kestrix.Core.FileSets.Interfaces.h"
#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Kestrix.Core.TriggerFiles.h"
#include "Core/PropertySets/Kestrix.Core.PropertySets.Interfaces.h"
#include "VariableSense/Kestrix.VariableSense.Descriptor.FileSet.h"
#include "VariableSense/Kestrix.VariableSense.Descriptor.Project.h"
#include "VariableSense/Kestrix.VariableSense.Descriptor.PropertySet.h"
#include "VariableSense/Kestrix.VariableSense.Descriptor.TriggerFiles.h"

namespace Kestrix {

namespace {

// Merges into an existing dynamic member; any other member of that name stays as it is.
void MergeInto(IDynamicDescriptor& target, const Ref<IHierarchicalDescriptor>& desc) {
  // A name not yet present takes the descriptor itself, not a copy, so if it is dynamic a later
  // merge under that name adds to this same object.
  const String name = desc->GetName();
  IDescriptorRef existing;
  if (!target.TryGetMember(name, existing) || !existing) {
    target.RegisterMember(name, desc);
    return;
  }
  const Ref<IDynamicDescriptor> dynamic = Supports<IDynamicDescriptor>(existing);
  if (!dynamic) return;
  // Hierarchical members are merged one level down under their own GetName, while other members
  // replace what the target holds under memberName.
  for (const String& memberName : desc->GetMemberNames()) {
    IDescriptorRef member;
    if (!desc->TryGetMember(memberName, member) || !member) continue;
    if (auto hierarchical = Supports<IHierarchicalDescriptor>(member))
      MergeInto(*dynamic, hierarchical);
    else
      dynamic->RegisterMember(memberName, member);
  }
}

void RegisterUnlessTaken(IDynamicDescriptor& root, const String& name, const IDescriptorRef& desc) {
  if (!root.HasMember(name)) root.RegisterMember(name, desc);
}

}  // namespace

void TRootDescriptor::AddInHierarchy(const Ref<IHierarchicalDescriptor>& hierarchicalDesc) {
  if (hierarchicalDesc) MergeInto(*this, hierarchicalDesc);
}

namespace {

// The table of a project, filled when it is first asked: an expansion that reaches no root object never reads
// the project's property and file sets.
class TRuntimeRootDescriptor : public TRootDescriptor {
 public:
  // The table's own value is that of a member called "name". GetValue needs no override here,
  // since it looks that member up through the virtual TryGetMember, which fills the table.
  explicit TRuntimeRootDescriptor(const Ref<IZCProject>& project) : TRootDescriptor(u"name"), FProject(project) {}

  // Filling comes first so that the caller's descriptor replaces a built-in one of the same name;
  // registered before, it would itself be overwritten by "LM" or keep a set out.
  void RegisterMember(const String& name, const IDescriptorRef& descriptor) override {
    Fill();
    TRootDescriptor::RegisterMember(name, descriptor);
  }
  bool HasMember(const String& name) override {
    Fill();
    return TRootDescriptor::HasMember(name);
  }
  TStringDynArray GetMemberNames() override {
    Fill();
    return TRootDescriptor::GetMemberNames();
  }
  bool TryGetMember(const String& name, IDescriptorRef& descriptor) override {
    Fill();
    return TRootDescriptor::TryGetMember(name, descriptor);
  }
  void AddInHierarchy(const Ref<IHierarchicalDescriptor>& hierarchicalDesc) override {
    Fill();
    TRootDescriptor::AddInHierarchy(hierarchicalDesc);
  }

 private:
  void Fill() {
    if (!FProject) return;
    // Emptying FProject before any registration marks the table as filled. RegisterUnlessTaken
    // comes back through the overrides above and so into Fill, which would otherwise call itself
    // without end.
    const Ref<IZCProject> project = std::move(FProject);
    IDynamicDescriptor& root = *this;
    // Registered ahead of the sets, so a set called "lm" cannot take the project's place. The
    // qualified call goes past the override.
    TRootDescriptor::RegisterMember(u"LM", Make<TProjectDescriptor>(project));
    if (const Ref<IPropertySetService> service = project->GetPropertySetService())
      if (const Ref<IPropertySetList> sets = service->GetPropertySetList(String()))
        for (Integer i = 0, n = sets->Get_Count(); i < n; ++i) {
          // Sets that are null or whose name cannot be read are left out.
          const Ref<IPropertySet> set = sets->PropertySets(i);
          String name;
          if (set && Succeeded(set->Get_Name(name)))
            RegisterUnlessTaken(root, name, Make<TPropertySetDescriptor>(set));
        }
    if (const Ref<IZCFileSetService> api = project->GetFileSetAPI())
      if (const Ref<IZCFileSetList> sets = api->GetFileSetList())
        for (Integer i = 0, n = sets->GetCount(); i < n; ++i) {
          // Property sets are in the table by now, so a file set sharing a name with one of them
          // is passed over.
          const Ref<IZCFileSet> set = sets->GetFileSet(i);
          String name;
          if (set && Succeeded(set->Get_Name(name))) RegisterUnlessTaken(root, name, Make<TFileSetDescriptor>(set));
        }
    // Comes last and therefore gives way to a set of the same name.
    RegisterUnlessTaken(root, u"ZCTriggerFiles", Make<TTriggerFilesDescriptor>(Core::TriggerFiles::TriggerFiles()));
  }

  Ref<IZCProject> FProject;  // until the table is filled
};

}  // namespace

Ref<IRootDescriptor> TRootDescriptorFactory::For_Runtime(const Ref<IZCProject>& project) {
  // With no project there is nothing to fill in later, so a plain table will do.
  if (!project) return Make<TRootDescriptor>(u"name");
  return Ref<IRootDescriptor>(Make<TRuntimeRootDescriptor>(project));
}

}  // namespace Kestrix
