// The root table of one expansion: the named objects every reference can start from ("LM", the project's
// property sets and file sets, "ZCTriggerFiles").
#pragma once

#include "VariableSense/Kestrix.VariableSense.Descriptor.Dynamic.h"

namespace Kestrix {

class TRootDescriptor : public TDynamicDescriptor, public virtual IRootDescriptor {
 public:
  using TDynamicDescriptor::TDynamicDescriptor;
  // Registers the descriptor under its name, or merges its members into a dynamic member of that name.
  void AddInHierarchy(const Ref<IHierarchicalDescriptor>& hierarchicalDesc) override;

 protected:
  const char16_t* DescriptorClassName() const override { return u"TRootDescriptor"; }
};

class TRootDescriptorFactory {
 public:
  TRootDescriptorFactory() = delete;
  // A new table for one expansion; empty without a project. A property set or file set whose name is taken
  // already (ignoring case) is not reachable by name.
  static Ref<IRootDescriptor> For_Runtime(const Ref<IZCProject>& project);
};

}  // namespace Kestrix
