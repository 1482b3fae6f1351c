#include "VariableSense/Kestrix.VariableSense.Descriptor.Dynamic.h"

namespace Kestrix {

void TDynamicDescriptor::RegisterMember(const String& name, const IDescriptorRef& descriptor) {
  FMembers[MemberNameKey(name)] = TMember{name, descriptor};
}

bool TDynamicDescriptor::HasMember(const String& name) { return FMembers.count(MemberNameKey(name)) > 0; }

TStringDynArray TDynamicDescriptor::GetMemberNames() {
  TStringDynArray names;
  names.reserve(FMembers.size());
  for (const auto& [key, member] : FMembers) names.push_back(member.Name);
  return names;
}

Variant TDynamicDescriptor::GetValue() {
  IDescriptorRef member;
  if (!FDefaultMember.empty() && TryGetMember(FDefaultMember, member) && member) return member->GetValue();
  return Variant();
}

bool TDynamicDescriptor::TryGetMember(const String& name, IDescriptorRef& descriptor) {
  const auto it = FMembers.find(MemberNameKey(name));
  descriptor = it == FMembers.end() ? nullptr : it->second.Descriptor;
  return it != FMembers.end();
}

}  // namespace Kestrix
