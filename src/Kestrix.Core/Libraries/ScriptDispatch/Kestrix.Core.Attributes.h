// The attributes that steer what scripts see of a native class: which methods and properties are exposed,
// under which names, and which methods never are.
#pragma once

#include "RTL/TypInfo.h"

namespace Kestrix {

// The selection of a class's own methods or properties, and whether discovery goes on into the parent.
class ExposeBaseAttribute : public TCustomAttribute {
 public:
  ExposeBaseAttribute(bool includeInherited, bool exposePublic, bool exposePublished, String excluded = String())
      : IncludeInherited(includeInherited),
        ExposePublic(exposePublic),
        ExposePublished(exposePublished),
        Excluded(std::move(excluded)) {}
  // A case-sensitive substring test: the exclusion "OutputMonitors" also excludes "Output".
  bool IsExcluded(const String& value) const { return !value.empty() && Excluded.find(value) != String::npos; }

  bool IncludeInherited;
  bool ExposePublic;
  bool ExposePublished;
  String Excluded;
};

class ExposeMethodsAttribute : public ExposeBaseAttribute {
 public:
  using ExposeBaseAttribute::ExposeBaseAttribute;
};

class ExposePropertiesAttribute : public ExposeBaseAttribute {
 public:
  using ExposeBaseAttribute::ExposeBaseAttribute;
};

// On a property: exposed whatever its visibility or exclusion; a non-empty alias is its script name.
class ExposePropertyAttribute : public TCustomAttribute {
 public:
  explicit ExposePropertyAttribute(String alias = String()) : Alias(std::move(alias)) {}
  String Alias;
};

// On a method or property: its script name.
class MemberAliasAttribute : public TCustomAttribute {
 public:
  explicit MemberAliasAttribute(String alias) : Alias(std::move(alias)) {}
  String Alias;
};

// On a method: never discovered.
class MemberHideAttribute : public TCustomAttribute {};

// On a method: read by the managed bridge only.
class DotNetAddOverLoadAttribute : public TCustomAttribute {
 public:
  DotNetAddOverLoadAttribute(String overloadName, String alias)
      : OverloadName(std::move(overloadName)), Alias(std::move(alias)) {}
  String OverloadName;
  String Alias;
};

}  // namespace Kestrix
