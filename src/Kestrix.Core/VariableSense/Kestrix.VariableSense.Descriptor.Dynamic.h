// A descriptor whose members are registered at run time, names compared ignoring case.
#pragma once

#include <unordered_map>
#include <vector>

#include "VariableSense/Kestrix.VariableSense.Descriptor.Base.h"

namespace Kestrix {

class TDynamicDescriptor : public TBaseDescriptor, public virtual IDynamicDescriptor {
 public:
  TDynamicDescriptor() = default;
  // The value is the default member's, when one of that name is registered.
  explicit TDynamicDescriptor(String defaultMember) : FDefaultMember(std::move(defaultMember)) {}

  void RegisterMember(const String& name, const IDescriptorRef& descriptor) override;
  bool HasMember(const String& name) override;
  String GetObjectTypeName() override { return u"object"; }
  // The registered names; their order is not defined.
  TStringDynArray GetMemberNames() override;
  Variant GetValue() override;
  // A registered member is handed out as it is, not made anew.
  bool TryGetMember(const String& name, IDescriptorRef& descriptor) override;

 protected:
  const char16_t* DescriptorClassName() const override { return u"TDynamicDescriptor"; }

 private:
  struct TMember {
    String Name;
    IDescriptorRef Descriptor;
  };
  // The position of a member, -1 when there is none.
  Integer IndexOf(const String& name) const;
  // A few members (a root table holds LM, the project's sets and ZCTriggerFiles) are found by going through
  // them; past that, an index by MemberNameKey is kept.
  static constexpr size_t cIndexFrom = 16;
  std::vector<TMember> FMembers;
  std::unordered_map<String, size_t> FIndex;
  String FDefaultMember;
};

}  // namespace Kestrix
