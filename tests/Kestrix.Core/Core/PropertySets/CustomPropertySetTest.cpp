/*
 * Checks property sets whose properties come from a definition registered at run time and not from
 * a class of their own. One definition is registered afresh for each test, and sets are created
 * from it by type name. The tests read and write values directly, store and rebuild a set through
 * a small model of the serializer, do the same through KXXML, and reach the values from scripts.
 * When a set is read back, its type name must arrive before its values, because the name is what
 * fills the store they go into.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "Core/PropertySets/Kestrix.Core.PropertySets.Custom.h"
#include "Core/Serialization/Kestrix.Core.Serialization.KXXML.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "Kestrix.Core/Libraries/ScriptDispatch/DispatchTestSupport.h"
#include "PropertySetsTestSupport.h"
#include "RTL/Reflection.h"

namespace Kestrix {

namespace {

// "Build Info.Next": one property of each declared type.
Ref<IZCUserPropertySetDef> BuildInfoDef() {
  // Built on the first call and then shared by the tests that follow, so a test must not change
  // it.
  static Ref<IZCUserPropertySetDef> def = [] {
    Ref<Testing::TTestPropertySetDef> d = Make<Testing::TTestPropertySetDef>(u"Build Info.Next");
    // The third argument is the default as text, whatever the type, so a new set reads "3" for
    // Count. The order of these calls fixes the order of the property list, the order in which
    // values are written and the script ids from 10 to 15.
    d->Add(u"Version", TZCUserActionPropertyType::ptString, u"1.0")
        ->Add(u"Label", TZCUserActionPropertyType::ptStrings, u"")
        ->Add(u"Count", TZCUserActionPropertyType::ptInteger, u"3")
        ->Add(u"Released", TZCUserActionPropertyType::ptBoolean, u"False")
        ->Add(u"Built", TZCUserActionPropertyType::ptDateTime, u"")
        ->Add(u"Ratio", TZCUserActionPropertyType::ptDouble, u"0.5");
    return Ref<IZCUserPropertySetDef>(d);
  }();
  return def;
}

// Works only once the definition is registered, which the fixture does in SetUp.
Ref<IPropertySet> NewBuildInfo(const String& name = u"Info") {
  Ref<IPropertySet> set = TPropertySetServices::TypeRegistry()->CreatePropertySet(u"Build Info.Next");
  set->Set_Name(name);
  return set;
}

// The serialization model's view of a stored object: its stored name, then its stored properties in the
// order a writer gives them (published properties by name, then the custom values).
struct TStoredObject {
  String SerializeName;
  std::vector<std::pair<String, String>> Values;
  // Filled for custom values only, so it is shorter than Values: a full set gives eight values but
  // six types.
  std::vector<TCustomPropType> CustomTypes;
};

// Appends what an object writes to a target held by reference, which therefore has to outlive the
// writer.
class TRecordingWriter : public TWeakReferencedObject, public virtual ICustomPropertyWriter {
 public:
  explicit TRecordingWriter(TStoredObject& target) : FTarget(target) {}
  void WriteProperty(const String& name, TCustomPropType propType, const String& value) override {
    FTarget.Values.emplace_back(name, value);
    FTarget.CustomTypes.push_back(propType);
  }

 private:
  TStoredObject& FTarget;
};

// Collects the published properties first and the custom values after them. This puts
// CustomPropertySetTypeName ahead of the values that depend on it.
TStoredObject Store(TObject* object) {
  TStoredObject stored;
  stored.SerializeName = GetSerializeName(object);
  for (const TPropInfo* p : GetObjectTypeInfo(object)->props) {
    // A property that cannot be both read and written is passed over, since Restore could not set
    // it again.
    if (p->Visibility() != TMemberVisibility::mvPublished || !p->IsReadable() || !p->IsWritable()) continue;
    if (!p->IsStored(object)) continue;
    const String value = GetPropAsString(object, p);
    // Empty published values are left out. Custom values are recorded even when empty, as Built
    // shows in the round trip.
    if (!value.empty()) stored.Values.emplace_back(p->Name(), value);
  }
  if (auto* custom = dynamic_cast<ICustomPropertyObject*>(object))
    custom->WriteProperties(Make<TRecordingWriter>(stored));
  return stored;
}

// Finds the class by its stored name, creates an object and replays the values in their stored
// order.
Ref<ISerializable> Restore(const TStoredObject& stored) {
  TClass cls = TSerializationRegistry::FindClass(stored.SerializeName);
  EXPECT_NE(cls, nullptr) << StringToUTF8(stored.SerializeName);
  // The failed check above does not end the function, so it returns here before the null class is
  // used.
  if (!cls) return nullptr;
  Ref<ISerializable> obj = TSerializableObject::CreateEx(cls, nullptr, String());
  TObject* impl = obj->GetImplementation();
  for (const auto& [name, value] : stored.Values) {
    // A property declared on the class comes first; other names go to the custom store. If the
    // object takes no custom properties, the value is dropped.
    if (const TPropInfo* p = cls->FindProperty(name))
      SetPropAsString(impl, p, value);
    else if (auto* custom = dynamic_cast<ICustomPropertyObject*>(impl))
      custom->UpdateProperty(name, value);
  }
  // Called only after the last value has been set.
  obj->Loaded();
  return obj;
}

using Testing::Call;

}  // namespace

// Each test sees "Build Info.Next" as a package had registered it, in a type registry of its own.
class CustomPropertySet : public ::testing::Test {
 protected:
  void SetUp() override { TPropertySetServices::TypeRegistry()->RegisterCustomPropertySet(BuildInfoDef()); }
  // A member is built before SetUp runs, so the registration already goes into this scope's
  // registry.
  Testing::TScopedPropertySetTypes FTypes;
};

TEST_F(CustomPropertySet, SetUpFromThePackageDefinition) {
  Ref<IPropertySet> set = NewBuildInfo();
  EXPECT_EQ(set->TypeName(), u"Build Info.Next");
  // The name is put in lower case, loses its blank and its dot, and goes behind "propertyset.".
  EXPECT_EQ(Supports<ISerializeAs>(set)->GetSerializeAs(), u"propertyset.buildinfonext");
  EXPECT_EQ(UserPropertySetSerializeAs(u"Build Info.Next"), u"propertyset.buildinfonext");
  EXPECT_EQ(set->GetPropertyList(), u"Version,Label,Count,Released,Built,Ratio");
  // With true the list gives the published properties of the object itself instead of those in its
  // store.
  EXPECT_EQ(set->GetPropertyListEx(true), u"CustomPropertySetTypeName,Name");
  EXPECT_EQ(set->Get_GetMemberNames()->Get_Count(), 2);
  EXPECT_EQ(set->ToString(), u"");
  EXPECT_TRUE(Supports<IPropertySetPrivate>(set)->GetPropertyStore());
  // Both interfaces have to hand out the same store, not two copies of it.
  EXPECT_EQ(Supports<IHasPropertyStore>(set)->GetPropertyStore(),
            Supports<IPropertySetPrivate>(set)->GetPropertyStore());

  EXPECT_EQ(set->GetPropertyAsString(u"version", true), u"1.0");
  EXPECT_EQ(set->GetPropertyAsString(u"Count", true), u"3");
  EXPECT_TRUE(set->HasProperty(u"RATIO"));
  EXPECT_FALSE(set->HasProperty(u"Name"));  // the store's properties only

  // Values keep their last state over a reset.
  set->SetPropertyAsString(u"Version", u"2.0", true);
  EXPECT_EQ(set->Reset(), S_OK);
  EXPECT_EQ(set->GetPropertyAsString(u"Version", true), u"2.0");
}

// The last argument decides what a missing property does: with false a read gives empty text and a
// write is ignored, with true both raise.
TEST_F(CustomPropertySet, MissingProperties) {
  Ref<IPropertySet> set = NewBuildInfo(u"Info");
  EXPECT_EQ(set->GetPropertyAsString(u"Nope", false), u"");
  set->SetPropertyAsString(u"Nope", u"1", false);
  // Pass 0 reads and pass 1 writes, and both must raise the same message with the property and the
  // set in it.
  for (int write = 0; write < 2; ++write) {
    try {
      if (write)
        set->SetPropertyAsString(u"Nope", u"1", true);
      else
        set->GetPropertyAsString(u"Nope", true);
      // Reached only if the call returned normally, so a missing exception fails the test.
      ADD_FAILURE() << "no exception";
    } catch (const EPropertySetException& e) {
      EXPECT_EQ(e.Message(), u"Property :Nope not found on PropertySet : Info");
    }
  }
}

// The check tests the text against the declared type without storing it, and also returns the name
// of that type.
TEST_F(CustomPropertySet, CanAcceptValue) {
  Ref<IPropertySet> set = NewBuildInfo();
  struct Case {
    const char16_t* Property;
    const char16_t* Value;
    bool Accepted;
    const char16_t* ValueType;
  };
  // Text that does not fit still reports its type: "1.5" is refused for Count, with Integer as the
  // type. Empty text is accepted for a Boolean, and "2,25" is refused because the comma is not
  // taken as a decimal sign. A missing property gives false and an empty type name.
  const Case cases[] = {
      {u"Version", u"anything", true, u"String"}, {u"Label", u"a\r\nb", true, u"Strings"},
      {u"Count", u"12", true, u"Integer"},        {u"Count", u"1.5", false, u"Integer"},
      {u"Released", u"", true, u"Boolean"},       {u"Released", u"TRUE", true, u"Boolean"},
      {u"Released", u"maybe", false, u"Boolean"}, {u"Built", u"3/14/2024", true, u"DateTime"},
      {u"Built", u"yesterday", false, u"DateTime"}, {u"Ratio", u"2.25", true, u"Float"},
      {u"Ratio", u"2,25", false, u"Float"},       {u"Missing", u"1", false, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(String(c.Property) + u" '" + c.Value + u"'"));
    // Starts with a marker, so the row for Missing proves that the type name is cleared and not
    // just left alone.
    String valueType = u"untouched";
    EXPECT_EQ(set->CanAcceptValue(c.Property, c.Value, valueType), c.Accepted);
    EXPECT_EQ(valueType, c.ValueType);
  }
}

TEST_F(CustomPropertySet, RoundTripThroughTheSerializationModel) {
  Ref<IPropertySet> set = NewBuildInfo(u"Release");
  set->SetPropertyAsString(u"Version", u"4.2", true);
  set->SetPropertyAsString(u"Count", u"17", true);
  set->SetPropertyAsString(u"Released", u"True", true);
  set->SetPropertyAsString(u"Label", u"one\r\ntwo", true);

  TObject* impl = Supports<IPropertySetPrivate>(set)->GetImplementation();
  const TStoredObject stored = Store(impl);
  EXPECT_EQ(stored.SerializeName, u"propertyset.buildinfonext");
  using V = std::vector<std::pair<String, String>>;
  // The type name and the set's name come first, then the six custom values in definition order.
  // Version, Label, Count and Released were set above, while Built and Ratio go out with their
  // defaults.
  EXPECT_EQ(stored.Values, (V{{u"CustomPropertySetTypeName", u"Build Info.Next"},
                              {u"Name", u"Release"},
                              {u"Version", u"4.2"},
                              {u"Label", u"one\r\ntwo"},
                              {u"Count", u"17"},
                              {u"Released", u"True"},
                              {u"Built", u""},
                              {u"Ratio", u"0.5"}}));
  // Released, the fourth entry, is written as ptString although it is declared Boolean. The type
  // name and the name are published properties and have no entry here.
  EXPECT_EQ(stored.CustomTypes,
            (std::vector<TCustomPropType>{TCustomPropType::ptString, TCustomPropType::ptStrings,
                                          TCustomPropType::ptInteger, TCustomPropType::ptString,
                                          TCustomPropType::ptDateTime, TCustomPropType::ptDouble}));

  Ref<IPropertySet> back = Supports<IPropertySet>(Restore(stored));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->TypeName(), u"Build Info.Next");
  EXPECT_EQ(ProjectObjectName(back.get()), u"Release");
  for (const char16_t* name : {u"Version", u"Label", u"Count", u"Released", u"Built", u"Ratio"})
    EXPECT_EQ(back->GetPropertyAsString(name, true), set->GetPropertyAsString(name, true)) << StringToUTF8(name);
  // Storing the restored set again has to give the same values in the same order.
  EXPECT_EQ(Store(Supports<IPropertySetPrivate>(back)->GetImplementation()).Values, stored.Values);
}

TEST_F(CustomPropertySet, ValuesBeforeTheTypeNameAreDropped) {
  TStoredObject stored = Store(Supports<IPropertySetPrivate>(NewBuildInfo())->GetImplementation());
  // The order is wrong on purpose: 9.9 meets a store with no properties and is lost, then the type
  // name fills the store and Version gets its default of 1.0.
  stored.Values = {{u"Version", u"9.9"}, {u"CustomPropertySetTypeName", u"Build Info.Next"}};
  Ref<IPropertySet> back = Supports<IPropertySet>(Restore(stored));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->GetPropertyAsString(u"Version", true), u"1.0");

  // A type that no loaded package defines leaves the store empty.
  stored.Values = {{u"CustomPropertySetTypeName", u"Not Loaded"}, {u"Version", u"9.9"}};
  back = Supports<IPropertySet>(Restore(stored));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->TypeName(), u"Not Loaded");
  EXPECT_EQ(back->GetPropertyList(), u"");
  // Asked with false, because a strict read of a property the empty store lacks would raise.
  EXPECT_EQ(back->GetPropertyAsString(u"Version", false), u"");
  // The serialization name follows the type name just read, even though the object was created
  // under propertyset.buildinfonext.
  EXPECT_EQ(Supports<ISerializeAs>(back)->GetSerializeAs(), u"propertyset.notloaded");
}

TEST_F(CustomPropertySet, ScriptObject) {
  Ref<IPropertySet> set = NewBuildInfo();
  // The set answers scripts through its script object.
  Ref<IDispatch> d = Supports<IDispatch>(set);
  ASSERT_TRUE(d);
  // Ids 0 to 4 are the fixed methods, and the properties follow from 10 in definition order, so
  // Ratio, the sixth, is 15. Name belongs to the object and not to its store, so scripts do not
  // find it.
  const std::pair<const char16_t*, DISPID> names[] = {
      {u"HasProperty", 0},  {u"getpropertyasstring", 1}, {u"SETPROPERTYASSTRING", 2}, {u"GetPropertyList", 3},
      {u"TypeName", 4},     {u"Version", 10},            {u"label", 11},              {u"Ratio", 15},
      {u"Name", -1},        {u"ToString", -1}};
  for (const auto& [name, id] : names) {
    DISPID got = 0;
    EXPECT_EQ(DispatchGetIDOfName(d.get(), name, got), id < 0 ? DISP_E_UNKNOWNNAME : S_OK) << StringToUTF8(name);
    EXPECT_EQ(got, id) << StringToUTF8(name);
  }

  EXPECT_TRUE(Call(d.get(), u"HasProperty", {Variant(u"count")}).AsBoolean());
  EXPECT_FALSE(Call(d.get(), u"HasProperty", {Variant(u"Name")}).AsBoolean());
  EXPECT_EQ(Call(d.get(), u"GetPropertyAsString", {Variant(u"Version")}).AsString(), u"1.0");
  // The script passes an integer, and the store gives it back as the text "42".
  Call(d.get(), u"SetPropertyAsString", {Variant(u"Count"), Variant(42)});
  EXPECT_EQ(set->GetPropertyAsString(u"Count", true), u"42");
  EXPECT_EQ(Call(d.get(), u"GetPropertyList", {}).AsString(), u"Version,Label,Count,Released,Built,Ratio");
  EXPECT_EQ(Call(d.get(), u"TypeName", {}).AsString(), u"Build Info.Next");

  TExcepInfo info;
  Call(d.get(), u"GetPropertyAsString", {Variant(u"Nope")}, DISP_E_EXCEPTION, &info);
  // Unlike the message raised in C++, this one does not name the set.
  EXPECT_EQ(info.bstrDescription, u"Property :Nope not found");
  EXPECT_EQ(info.bstrSource, u"EPropertySetException");
  Call(d.get(), u"SetPropertyAsString", {Variant(u"Nope"), Variant(1)}, DISP_E_EXCEPTION, &info);
  EXPECT_EQ(info.bstrDescription, u"Property :Nope not found");

  // Properties by name: reads give the typed value, writes set it.
  Variant count;
  // Id 12 is Count, the third property, and it comes back as an integer because of its declared
  // type.
  EXPECT_EQ(DispatchInvoke(d.get(), 12, DISPATCH_PROPERTYGET, {}, &count), S_OK);
  EXPECT_EQ(VarType(count), varInteger);
  EXPECT_EQ(count.AsInteger(), 42);
  Variant ratio;
  EXPECT_EQ(DispatchInvoke(d.get(), 15, DISPATCH_PROPERTYGET, {}, &ratio), S_OK);
  EXPECT_EQ(VarType(ratio), varDouble);
  EXPECT_EQ(ratio.AsDouble(), 0.5);
  EXPECT_EQ(DispatchInvoke(d.get(), 13, DISPATCH_PROPERTYPUT, {Variant(true)}, nullptr), S_OK);
  // Compared as a Boolean, so the check does not depend on how true is spelled in the store.
  EXPECT_TRUE(StrToBool(set->GetPropertyAsString(u"Released", true)));
  // Id 4 is the method TypeName, which cannot be assigned, and 16 is one past the last property.
  // Both calls end in E_FAIL.
  EXPECT_EQ(DispatchInvoke(d.get(), 4, DISPATCH_PROPERTYPUT, {Variant(u"x")}, nullptr), E_FAIL);
  EXPECT_EQ(DispatchInvoke(d.get(), 16, DISPATCH_PROPERTYGET, {}, &count), E_FAIL);
}

}  // namespace Kestrix

namespace Kestrix {

TEST_F(CustomPropertySet, RoundTripThroughKXXML) {
  Ref<IPropertySet> set = NewBuildInfo(u"Release");
  // The angle brackets have meaning in XML, so this value comes back whole only if they are
  // escaped on writing and restored on reading.
  set->SetPropertyAsString(u"Version", u"4.2 <beta>", true);
  set->SetPropertyAsString(u"Count", u"17", true);
  set->SetPropertyAsString(u"Built", u"3/14/2024", true);

  Ref<TKXXMLWriter> writer = Make<TKXXMLWriter>();
  ASSERT_TRUE(writer->WriteRootObject(Supports<ISerializable>(set)));
  const String xml = writer->SaveAsXMLString();

  Ref<TKXXMLReader> reader = Make<TKXXMLReader>();
  ASSERT_TRUE(reader->LoadFromXMLString(xml)) << StringToUTF8(reader->GetErrorString());
  Ref<ISerializable> obj;
  // The reader creates the object itself from what the XML says, so the test gives it no set to
  // fill.
  reader->ReadRootObject(nullptr, nullptr, obj);
  Ref<IPropertySet> back = Supports<IPropertySet>(obj);
  ASSERT_TRUE(back) << StringToUTF8(xml);
  EXPECT_EQ(back->TypeName(), u"Build Info.Next");
  EXPECT_EQ(ProjectObjectName(back.get()), u"Release");
  for (const char16_t* name : {u"Version", u"Label", u"Count", u"Released", u"Built", u"Ratio"})
    EXPECT_EQ(back->GetPropertyAsString(name, true), set->GetPropertyAsString(name, true)) << StringToUTF8(name);

  // A deep copy of a built-in set keeps its values.
  Ref<IPropertySet> numbers = TPropertySetServices::TypeRegistry()->CreatePropertySet(u"Win32 Version Numbers");
  numbers->SetPropertyAsString(u"MinorVersion", u"5", true);
  numbers->SetPropertyAsString(u"LinkProductVersion", u"False", true);
  Ref<ISerializable> copy;
  CopyKXXMLObject(Supports<ISerializable>(numbers), nullptr, copy);
  Ref<IPropertySet> copied = Supports<IPropertySet>(copy);
  ASSERT_TRUE(copied);
  // Only the minor version was set, to 5, and the other three parts are 0, which gives 0.5.0.0.
  EXPECT_EQ(copied->ToString(), u"0.5.0.0");
  EXPECT_EQ(copied->GetPropertyAsString(u"LinkProductVersion", true), u"False");
}

}  // namespace Kestrix
