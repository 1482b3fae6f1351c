/*
 * Supplies the bodies and the reflection table of a small object tree that serialization tests
 * write, read and compare. A reader fills an object through the registered properties, hands over
 * nested objects with AddChildObject and custom values with UpdateProperty; a writer takes the
 * same data back through GetChildren and WriteProperties. Children and Custom keep insertion
 * order, so a tree that was read can be written again unchanged.
 */
#include "ExampleObject.h"

#include "RTL/Reflection.h"

namespace Kestrix::Testing {

// The static local makes the alias once, on the first call, and every later call returns the same
// pointer. The alias has its own name but builds on the Boolean type.
const TTypeInfo* TypeInfoExampleFlag() {
  static const TTypeInfo* const t = MakeAliasTypeInfo(u"TExampleFlag", TypeInfoBoolean());
  return t;
}

// Both owned objects exist from the start, so GetFiles and GetHelper give a usable pointer on a
// new object.
TExampleObject::TExampleObject() : FFiles(std::make_unique<TStringList>()), FHelper(std::make_unique<TObject>()) {}
TExampleObject::~TExampleObject() = default;

// Copies the lines into the list the object already owns, so the caller keeps its own list and
// pointers from GetFiles stay valid. Null leaves the present lines alone.
void TExampleObject::SetFiles(TStrings* value) {
  if (value) FFiles->Assign(*value);
}

void TExampleObject::GetChildren(const TSerializeChildProc& proc) {
  for (auto& c : Children) proc(c);
}

void TExampleObject::AddChildObject(const Ref<ISerializable>& child) { Children.push_back(child); }

void TExampleObject::Loaded() { ++LoadedCalls; }

// The comparison ignores case, so "OLDNAME" also becomes "Name"; other names come back unchanged.
String TExampleObject::GetRenamedProperty(const String& name) {
  return SameText(name, u"OldName") ? String(u"Name") : name;
}

// Appends without looking for the name first, so a repeated name gives a second entry.
void TExampleObject::UpdateProperty(const String& name, const String& value) { Custom.emplace_back(name, value); }

bool TExampleObject::HasProperty(const String& name) {
  for (auto& [n, v] : Custom)
    if (SameText(n, name)) return true;
  return false;
}

// The test for "count" is exact, unlike the one in HasProperty: "Count" would be written as
// ptString.
void TExampleObject::WriteProperties(const Ref<ICustomPropertyWriter>& writer) {
  for (auto& [n, v] : Custom)
    writer->WriteProperty(n, n == u"count" ? TCustomPropType::ptInteger : TCustomPropType::ptString, v);
}

KX_REGISTER_CLASS(TExampleObject, TSerializableObject) {
  c.Attribute<SerializeAsAttribute>(u"Example.Object");
  c.Attribute<SerializeAsAliasAttribute>(u"example.old");
  c.Attribute<SerializeAsAliasAttribute>(u"example.older");
  c.Attribute<SerializeClassAliasAttribute>(u"TOldExample");
  c.Attribute<ExposeMethodsAttribute>(false, true, true, u"Hide");
  c.Attribute<ExposePropertiesAttribute>(true, false, true, u"Internal");

  c.Property(u"ID", &T::GetObjectID, &T::SetObjectID);
  c.Property(u"Count", &T::Count).Default(3);
  // The value 0 equals the default, yet the attribute has it written all the same.
  c.Property(u"TextColour", &T::TextColour).Default(0).Attribute<SerializeIfForced>();
  c.Property(u"Big", &T::Big);
  c.Property(u"Letter", &T::Letter).Default(u'a');
  c.Property(u"Mode", &T::Mode).Default(TExampleMode::emCopy);
  c.Property(u"Enabled", &T::Enabled).Default(true);
  // The field is a plain bool, so the type has to be named here to appear as ByteBool and not as
  // Boolean.
  c.Property(u"Compact", &T::Compact).Type(TypeInfoByteBool()).Default(false);
  c.Property(u"Wide", &T::Wide).Type(TypeInfoWordBool());
  c.Property(u"Long", &T::Long).Type(TypeInfoLongBool());
  c.Property(u"Confirm", &T::Confirm).Type(TypeInfoExampleFlag()).Default(false);
  c.Property(u"Ratio", &T::Ratio);
  c.Property(u"Started", &T::Started).Type(TypeInfoDateTime());
  c.Property(u"Name", &T::Name).Attribute<MemberAliasAttribute>(u"Title");
  c.Property(u"Notes", &T::Notes);
  c.Property(u"Password", &T::Password).Attribute<SerializeEncryptedAttribute>(u"example-key");
  c.Property(u"Script", &T::Script);
  c.Property(u"LogToVariable", &T::LogToVariable);
  c.Property(u"Options", &T::Options);
  c.Property(u"Files", &T::GetFiles, &T::SetFiles);
  c.Property(u"Extra", &T::Extra);
  c.Property(u"Helper", &T::GetHelper, &T::SetHelper);
  c.Property(u"Description", &T::GetDescription, &T::SetDescription).Stored(&T::IsDescriptionStored);
  c.Property(u"Hidden", &T::Hidden).Stored(false);
  c.Property(u"Forced", &T::Forced).Stored(false).Attribute<SerializeIfForced>();
  c.Property(u"Legacy", &T::Legacy).Attribute<NoSerializeAttribute>();
  c.Property(u"PauseInterval", &T::GetPause, &T::SetPause).Default(0);
  c.ReadOnly(u"ItemCount", &T::GetItemCount);
  c.Property(u"Internal", &T::Internal).Public().Attribute<ExposePropertyAttribute>(u"InternalValue");

  c.Method(u"Add", &T::Add, {u"A", u"B"});
  c.Method(u"Rename", &T::Rename, {u"NewName"}).Attribute<MemberAliasAttribute>(u"SetName");
  c.Method(u"Twice", &T::Twice, {u"Value"});
  c.Method(u"Hide", &T::Hide).Attribute<MemberHideAttribute>().Attribute<DotNetAddOverLoadAttribute>(u"Hide2", u"H");
  c.ClassMethod(u"Describe", &T::Describe, {u"Verbose"});
  c.Constructor<>(u"Create");
}

KX_REGISTER_CLASS(TExampleChild, TExampleObject) {
  c.Attribute<SerializeAsAttribute>(u"example.child");
  c.Property(u"Tag", &T::Tag);
  c.Property(u"Count", &T::Count).Default(0);  // redeclared with another default
}

}  // namespace Kestrix::Testing
