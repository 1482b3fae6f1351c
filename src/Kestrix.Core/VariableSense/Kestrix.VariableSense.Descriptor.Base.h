// The base of every descriptor: what a name of a reference evaluates to. Subclasses give the type name, the
// value and the members; the text form follows from the value.
#pragma once

#include "RTL/WeakReference.h"
#include "VariableSense/Kestrix.VariableSense.Interfaces.h"

namespace Kestrix {

// Member names compare ignoring case with Unicode folding; names of ASCII letters only (the common case) are
// compared without asking ICU.
bool SameMemberName(StringView a, StringView b);
// The key under which a name is kept where names compare ignoring case.
String MemberNameKey(StringView name);

class TBaseDescriptor : public TWeakReferencedObject, public virtual IDescriptor {
 public:
  String GetDescription() override { return String(); }
  String GetReturnTypeName() override { return GetObjectTypeName(); }
  // True when the name is one of GetMemberNames.
  bool HasMember(const String& value) override;
  // The text form of the value; "Empty <class> descriptor" when the value is empty.
  String ToString() override;

 protected:
  // The class name shown for an empty value.
  virtual const char16_t* DescriptorClassName() const { return u"TBaseDescriptor"; }
};

}  // namespace Kestrix
