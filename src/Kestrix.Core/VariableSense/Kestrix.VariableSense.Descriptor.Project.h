// The project as the root object "LM": its name, and Name and Path as members.
#pragma once

#include "VariableSense/Kestrix.VariableSense.Descriptor.Base.h"

namespace Kestrix {

class TProjectDescriptor : public TBaseDescriptor, public virtual IProjectDescriptor {
 public:
  explicit TProjectDescriptor(const Ref<IZCProject>& project);
  ~TProjectDescriptor() override;

  Ref<IZCProject> GetProject() override;
  String GetObjectTypeName() override { return u"project"; }
  TStringDynArray GetMemberNames() override { return {u"Name", u"Path"}; }
  Variant GetValue() override;
  // Path is the folder of the project's file name, with its delimiter.
  bool TryGetMember(const String& name, IDescriptorRef& descriptor) override;

 protected:
  const char16_t* DescriptorClassName() const override { return u"TProjectDescriptor"; }

 private:
  Ref<IZCProject> FProject;
};

}  // namespace Kestrix
