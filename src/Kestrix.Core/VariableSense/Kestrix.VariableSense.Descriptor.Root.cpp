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
  const String name = desc->GetName();
  IDescriptorRef existing;
  if (!target.TryGetMember(name, existing) || !existing) {
    target.RegisterMember(name, desc);
    return;
  }
  const Ref<IDynamicDescriptor> dynamic = Supports<IDynamicDescriptor>(existing);
  if (!dynamic) return;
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

Ref<IRootDescriptor> TRootDescriptorFactory::For_Runtime(const Ref<IZCProject>& project) {
  auto root = Make<TRootDescriptor>(u"name");
  if (!project) return root;
  root->RegisterMember(u"LM", Make<TProjectDescriptor>(project));
  if (const Ref<IPropertySetService> service = project->GetPropertySetService())
    if (const Ref<IPropertySetList> sets = service->GetPropertySetList(String()))
      for (Integer i = 0, n = sets->Get_Count(); i < n; ++i) {
        const Ref<IPropertySet> set = sets->PropertySets(i);
        String name;
        if (set && Succeeded(set->Get_Name(name))) RegisterUnlessTaken(*root, name, Make<TPropertySetDescriptor>(set));
      }
  if (const Ref<IZCFileSetService> api = project->GetFileSetAPI())
    if (const Ref<IZCFileSetList> sets = api->GetFileSetList())
      for (Integer i = 0, n = sets->GetCount(); i < n; ++i) {
        const Ref<IZCFileSet> set = sets->GetFileSet(i);
        String name;
        if (set && Succeeded(set->Get_Name(name))) RegisterUnlessTaken(*root, name, Make<TFileSetDescriptor>(set));
      }
  RegisterUnlessTaken(*root, u"ZCTriggerFiles", Make<TTriggerFilesDescriptor>(Core::TriggerFiles::TriggerFiles()));
  return root;
}

}  // namespace Kestrix
