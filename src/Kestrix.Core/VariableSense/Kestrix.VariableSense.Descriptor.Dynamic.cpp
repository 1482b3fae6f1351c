/*
 * Keeps members in a vector in the order they were first registered and finds them by position
 * through IndexOf, on which registration and lookup both rest. The hash index stays empty up to 16
 * members and is then extended with each new one. Nothing here removes or moves a member, so a
 * stored position stays good.
 */
#include "VariableSense/Kestrix.VariableSense.Descriptor.Dynamic.h"

namespace Kestrix {

Integer TDynamicDescriptor::IndexOf(const String& name) const {
  if (!FIndex.empty()) {
    const auto it = FIndex.find(MemberNameKey(name));
    return it == FIndex.end() ? -1 : static_cast<Integer>(it->second);
  }
  for (size_t i = 0; i < FMembers.size(); ++i)
    if (SameMemberName(FMembers[i].Name, name)) return static_cast<Integer>(i);
  return -1;
}

void TDynamicDescriptor::RegisterMember(const String& name, const IDescriptorRef& descriptor) {
  const Integer i = IndexOf(name);
  if (i >= 0) {
    // The entry keeps its position, so the index needs no change: its key ignores case, and just
    // the spelling and the descriptor are new.
    FMembers[static_cast<size_t>(i)] = TMember{name, descriptor};
    return;
  }
  FMembers.push_back(TMember{name, descriptor});
  if (!FIndex.empty()) {
    FIndex.emplace(MemberNameKey(name), FMembers.size() - 1);
  } else if (FMembers.size() > cIndexFrom) {
    // Reached with the seventeenth member: positions 0 to 16 are entered together, and later
    // members go through the branch above.
    for (size_t k = 0; k < FMembers.size(); ++k) FIndex.emplace(MemberNameKey(FMembers[k].Name), k);
  }
}

bool TDynamicDescriptor::HasMember(const String& name) { return IndexOf(name) >= 0; }

TStringDynArray TDynamicDescriptor::GetMemberNames() {
  TStringDynArray names;
  names.reserve(FMembers.size());
  for (const TMember& member : FMembers) names.push_back(member.Name);
  return names;
}

Variant TDynamicDescriptor::GetValue() {
  IDescriptorRef member;
  if (!FDefaultMember.empty() && TryGetMember(FDefaultMember, member) && member) return member->GetValue();
  return Variant();
}

bool TDynamicDescriptor::TryGetMember(const String& name, IDescriptorRef& descriptor) {
  const Integer i = IndexOf(name);
  // A member registered with a null descriptor still gives true, so callers test the descriptor as
  // well.
  descriptor = i < 0 ? nullptr : FMembers[static_cast<size_t>(i)].Descriptor;
  return i >= 0;
}

}  // namespace Kestrix
