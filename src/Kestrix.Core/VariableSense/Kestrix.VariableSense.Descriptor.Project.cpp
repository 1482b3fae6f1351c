/*
 * Offers a project's name and the folder of its file as text members, with the name also serving
 * as the value. Both are read from the project at the moment of the lookup. Without a project the
 * value is empty and no member is found.
 */
#include "VariableSense/Kestrix.VariableSense.Descriptor.Project.h"

#include "Core/Kestrix.Core.Interfaces.h"
#include "VariableSense/Kestrix.VariableSense.Descriptor.Values.h"

namespace Kestrix {

namespace {
// Everything up to and including the last path delimiter (either slash) or drive colon.
String FolderOf(const String& fileName) {
  // "C:\Work\App.x" gives "C:\Work\", "D:App.x" gives "D:", and a bare file name gives an empty
  // text.
  const size_t last = fileName.find_last_of(u"/\\:");
  return last == String::npos ? String() : fileName.substr(0, last + 1);
}
}  // namespace

TProjectDescriptor::TProjectDescriptor(const Ref<IZCProject>& project) : FProject(project) {}

TProjectDescriptor::~TProjectDescriptor() = default;

Ref<IZCProject> TProjectDescriptor::GetProject() { return FProject; }

Variant TProjectDescriptor::GetValue() { return FProject ? Variant(FProject->GetName()) : Variant(); }

bool TProjectDescriptor::TryGetMember(const String& name, IDescriptorRef& descriptor) {
  descriptor = nullptr;
  if (!FProject) return false;
  if (SameMemberName(name, u"Name"))
    descriptor = Make<TTextDescriptor>(FProject->GetName());
  else if (SameMemberName(name, u"Path"))
    descriptor = Make<TTextDescriptor>(FolderOf(FProject->GetFileName()));
  return static_cast<bool>(descriptor);
}

}  // namespace Kestrix
