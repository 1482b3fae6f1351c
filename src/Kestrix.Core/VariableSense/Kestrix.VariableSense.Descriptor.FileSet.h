// A file set as a root object: its list as text, the number of entries, and the entries alone or together,
// quoted and separated as asked (Sources.AllFiles(single, comma), Sources.File(0), Sources.File1:quote=double).
#pragma once

#include "VariableSense/Kestrix.VariableSense.Descriptor.Base.h"

namespace Kestrix {

struct IZCFileSet;

struct IFileSetDescriptor : virtual IDescriptor {
  KX_INTERFACE(IFileSetDescriptor, "{C661DB3C-FD54-41E2-B1D8-56E3BC5586A8}")
  virtual Ref<IZCFileSet> GetFileSet() = 0;
};

class TFileSetDescriptor : public TBaseDescriptor, public virtual IFileSetDescriptor {
 public:
  explicit TFileSetDescriptor(const Ref<IZCFileSet>& fileSet);
  ~TFileSetDescriptor() override;

  Ref<IZCFileSet> GetFileSet() override;
  String GetObjectTypeName() override { return u"fileset"; }
  TStringDynArray GetMemberNames() override { return {u"Count", u"IsEmpty", u"AllFiles", u"File"}; }
  // The entries, each on its own line.
  Variant GetValue() override;
  // The functions raise the file set's own errors for bad arguments when they are evaluated.
  bool TryGetMember(const String& name, IDescriptorRef& descriptor) override;

 protected:
  const char16_t* DescriptorClassName() const override { return u"TFileSetDescriptor"; }

 private:
  Ref<IZCFileSet> FFileSet;
};

}  // namespace Kestrix
