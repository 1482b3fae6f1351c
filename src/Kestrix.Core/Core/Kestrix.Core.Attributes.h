// Attributes that steer what scripts see of a native class: which of its own methods and properties the
// dispatch wrapper exposes, and the script name of a member.
#pragma once

#include "RTL/TypInfo.h"

namespace Kestrix {

class ExposeBaseAttribute : public TCustomAttribute {
 public:
  ExposeBaseAttribute(bool includeInherited, bool exposePublic, bool exposePublished, String excluded = String())
      : IncludeInherited(includeInherited),
        ExposePublic(exposePublic),
        ExposePublished(exposePublished),
        Excluded(std::move(excluded)) {}
  // A plain substring test, case-sensitive: "OutputMonitors" also excludes a member named Output.
  bool IsExcluded(StringView value) const { return !value.empty() && Excluded.find(value) != String::npos; }

  bool IncludeInherited;
  bool ExposePublic;
  bool ExposePublished;
  String Excluded;
};

// On a class: which of its own methods are exposed, and whether discovery goes on into the parent class.
class ExposeMethodsAttribute : public ExposeBaseAttribute {
 public:
  using ExposeBaseAttribute::ExposeBaseAttribute;
};

// On a class: the same for properties.
class ExposePropertiesAttribute : public ExposeBaseAttribute {
 public:
  using ExposeBaseAttribute::ExposeBaseAttribute;
};

// On a method or property: the name under which scripts see it.
class MemberAliasAttribute : public TCustomAttribute {
 public:
  explicit MemberAliasAttribute(String alias) : Alias(std::move(alias)) {}
  String Alias;
};

}  // namespace Kestrix
