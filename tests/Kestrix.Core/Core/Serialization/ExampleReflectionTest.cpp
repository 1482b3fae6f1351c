/*
 * Checks what the registration of the example classes yields at run time: names and attributes,
 * property types and defaults, conversion of values to and from text and variants, method calls
 * with variant arguments, and the property lists that readers use. Each test starts from the class
 * information, looks up a property or method by name and applies it to a newly made object. Within
 * a test the steps share that object, so later expectations can depend on values set earlier.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "ExampleObject.h"
#include "RTL/Rtti.h"
#include "TestSupport.h"

namespace Kestrix::Testing {

TEST(ExampleReflection, ClassAttributesAndRegistryNames) {
  TSerializationRegistry::TScopedRegistrations scope;
  TClass cls = ClassInfo<TExampleObject>();
  ASSERT_NE(cls, nullptr);
  // The attribute keeps the name as declared, with capitals. The registry, asked further down,
  // answers with the lower-case form "example.object".
  EXPECT_EQ(cls->GetAttribute<SerializeAsAttribute>()->Name(), u"Example.Object");
  // A fatal check, because the next line indexes the second element.
  ASSERT_EQ(cls->GetAttributes<SerializeAsAliasAttribute>().size(), 2u);
  EXPECT_EQ(cls->GetAttributes<SerializeAsAliasAttribute>()[1]->Name(), u"example.older");
  EXPECT_EQ(cls->GetAttribute<SerializeClassAliasAttribute>()->Name(), u"TOldExample");
  const auto* methods = cls->GetAttribute<ExposeMethodsAttribute>();
  ASSERT_NE(methods, nullptr);
  // These flags come from the class's registration: methods pass false for inherited members,
  // properties pass true.
  EXPECT_FALSE(methods->IncludeInherited);
  EXPECT_TRUE(methods->IsExcluded(u"Hide"));
  EXPECT_FALSE(methods->IsExcluded(u"Add"));
  EXPECT_TRUE(cls->GetAttribute<ExposePropertiesAttribute>()->IncludeInherited);
  // Class attributes are the class's own.
  EXPECT_EQ(ClassInfo<TExampleChild>()->GetAttribute<SerializeClassAliasAttribute>(), nullptr);

  // Registration comes before the lookups below. They find the class by an old serialize name and
  // by an old class name, both in a different case from the declaration.
  TSerializationRegistry::RegisterClass<TExampleObject>();
  EXPECT_EQ(TSerializationRegistry::FindSerializeName(cls), u"example.object");
  EXPECT_EQ(TSerializationRegistry::FindClass(u"EXAMPLE.OLD"), cls);
  EXPECT_EQ(TSerializationRegistry::FindClassByClassName(u"toldexample"), cls);
  EXPECT_TRUE(cls->Implements<ICustomPropertyObject>());
  EXPECT_TRUE(cls->Implements<ISerializable>());
  EXPECT_FALSE(cls->Implements<ISerializeAs>());
}

TEST(ExampleReflection, PropertyKindsTypeNamesAndAttributes) {
  TClass cls = ClassInfo<TExampleObject>();
  struct Case {
    const char16_t* prop;
    const char16_t* type;
    TTypeKind kind;
  };
  // Each row gives a property, the type name it reports and its kind. The Boolean family counts as
  // enumerations, and Started is a float although it has a date type name.
  const Case cases[] = {
      {u"Count", u"Integer", TTypeKind::tkInteger},         {u"TextColour", u"Cardinal", TTypeKind::tkInteger},
      {u"Big", u"Int64", TTypeKind::tkInt64},               {u"Letter", u"Char", TTypeKind::tkWChar},
      {u"Mode", u"TExampleMode", TTypeKind::tkEnumeration}, {u"Enabled", u"Boolean", TTypeKind::tkEnumeration},
      {u"Compact", u"ByteBool", TTypeKind::tkEnumeration},  {u"Wide", u"WordBool", TTypeKind::tkEnumeration},
      {u"Long", u"LongBool", TTypeKind::tkEnumeration},     {u"Confirm", u"TExampleFlag", TTypeKind::tkEnumeration},
      {u"Ratio", u"Double", TTypeKind::tkFloat},            {u"Started", u"TDateTime", TTypeKind::tkFloat},
      {u"Name", u"string", TTypeKind::tkUString},           {u"Script", u"TScriptProperty", TTypeKind::tkUString},
      {u"LogToVariable", u"TVariableName", TTypeKind::tkUString},
      {u"Options", u"TExampleOptions", TTypeKind::tkSet},   {u"Files", u"TStrings", TTypeKind::tkClass},
      {u"Extra", u"Variant", TTypeKind::tkVariant},         {u"Helper", u"TObject", TTypeKind::tkClass},
  };
  for (const Case& c : cases) {
    const TPropInfo* p = cls->FindProperty(c.prop);
    ASSERT_NE(p, nullptr) << StringToUTF8(c.prop);
    EXPECT_EQ(p->PropType()->Name, String(c.type)) << StringToUTF8(c.prop);
    EXPECT_EQ(p->PropType()->Kind, c.kind) << StringToUTF8(c.prop);
  }
  // A Boolean type is recognised under any of these five type names, the alias included. Mode is
  // an enumeration as well but must not pass as one.
  for (const char16_t* b : {u"Enabled", u"Compact", u"Wide", u"Long", u"Confirm"})
    EXPECT_TRUE(IsBoolType(cls->FindProperty(b)->PropType())) << StringToUTF8(b);
  EXPECT_FALSE(IsBoolType(cls->FindProperty(u"Mode")->PropType()));
  EXPECT_EQ(cls->FindProperty(u"Password")->GetAttribute<SerializeEncryptedAttribute>()->Password(), u"example-key");
  EXPECT_TRUE(cls->FindProperty(u"TextColour")->HasAttribute<SerializeIfForced>());
  EXPECT_TRUE(cls->FindProperty(u"Legacy")->HasAttribute<NoSerializeAttribute>());
  EXPECT_EQ(cls->FindProperty(u"Name")->GetAttribute<MemberAliasAttribute>()->Alias, u"Title");
  EXPECT_EQ(cls->FindProperty(u"Internal")->GetAttribute<ExposePropertyAttribute>()->Alias, u"InternalValue");
  EXPECT_FALSE(cls->FindProperty(u"ItemCount")->IsWritable());
  // Defaults are compared as ordinals: emNone is 0, so emCopy is 1.
  EXPECT_EQ(cls->FindProperty(u"Mode")->Default(), 1);
  EXPECT_EQ(cls->FindProperty(u"Letter")->Default(), u'a');
  // The subclass's redeclaration hides the ancestor's.
  EXPECT_EQ(ClassInfo<TExampleChild>()->FindProperty(u"count")->Default(), 0);

  auto obj = Make<TExampleObject>();
  // Hidden has a fixed answer, while Description asks the object: its initial text "automatic" is
  // not stored, and any other text is.
  EXPECT_TRUE(cls->FindProperty(u"Hidden")->IsStored(obj.get()) == false);
  EXPECT_FALSE(cls->FindProperty(u"Description")->IsStored(obj.get()));
  obj->SetDescription(u"custom");
  EXPECT_TRUE(cls->FindProperty(u"Description")->IsStored(obj.get()));
}

TEST(ExampleReflection, ValuesAsTextAndAsVariants) {
  TClass cls = ClassInfo<TExampleObject>();
  auto obj = Make<TExampleObject>();
  TObject* o = obj.get();
  auto prop = [&](const char16_t* n) { return cls->FindProperty(n); };

  // The text is split into lines, so "x\ny" gives two entries. Reading the same property back as
  // text gives an empty string.
  SetPropAsString(o, prop(u"Files"), u"x\ny");
  EXPECT_EQ(obj->GetFiles()->Count(), 2);
  EXPECT_EQ(GetPropAsString(o, prop(u"Files")), u"");  // objects have no text form
  // A variant takes the text as it is: "12" stays a string and does not become a number.
  SetPropAsString(o, prop(u"Extra"), u"12");
  EXPECT_EQ(VarType(obj->Extra), varUString);
  EXPECT_EQ(GetPropAsString(o, prop(u"Extra")), u"12");
  SetPropAsString(o, prop(u"Options"), u"[eoHidden]");
  EXPECT_EQ(GetPropAsString(o, prop(u"Options")), u"[eoHidden]");
  // An unknown element name raises nothing and leaves the set as it was, so the value from the
  // step before is still there.
  SetPropAsString(o, prop(u"Options"), u"[eoNothing]");
  EXPECT_EQ(GetPropAsString(o, prop(u"Options")), u"[eoHidden]");
  SetPropAsString(o, prop(u"Compact"), u"True");
  EXPECT_TRUE(obj->Compact);
  SetPropAsString(o, prop(u"Confirm"), u"True");  // an alias enumeration: by value name
  EXPECT_TRUE(obj->Confirm);
  SetPropAsString(o, prop(u"Confirm"), u"1");
  EXPECT_TRUE(obj->Confirm);
  SetPropAsString(o, prop(u"ItemCount"), u"5");  // read-only: ignored

  EXPECT_EQ(VarType(GetPropValue(o, prop(u"Count"))), varInteger);
  EXPECT_EQ(VarType(GetPropValue(o, prop(u"TextColour"))), varLongWord);
  EXPECT_EQ(VarType(GetPropValue(o, prop(u"Enabled"))), varBoolean);
  EXPECT_EQ(VarType(GetPropValue(o, prop(u"Started"))), varDate);
  // An enumeration comes back as its name unless the third argument is false, which gives the
  // ordinal, here 1 for emCopy.
  EXPECT_EQ(GetPropValue(o, prop(u"Mode")).AsString(), u"emCopy");
  EXPECT_EQ(GetPropValue(o, prop(u"Mode"), false).AsInteger(), 1);
  SetPropValue(o, prop(u"Mode"), Variant(u"emMove"));
  EXPECT_EQ(obj->Mode, TExampleMode::emMove);
  // A number is taken as the ordinal, so 0 selects emNone; a string is taken as the value name.
  SetPropValue(o, prop(u"Mode"), Variant(0));
  EXPECT_EQ(obj->Mode, TExampleMode::emNone);
  // Setting by variant is stricter than setting by text: a bad name raises an error here, and so
  // does the read-only ItemCount below, which SetPropAsString ignored.
  EXPECT_THROW(SetPropValue(o, prop(u"Mode"), Variant(u"emBad")), EPropertyConvertError);
  SetPropValue(o, prop(u"Name"), Variant(12));
  EXPECT_EQ(obj->Name, u"12");
  // As a variant, a set has no brackets. ValueToString below puts them round the same two
  // elements.
  SetPropValue(o, prop(u"Options"), Variant(u"eoRecursive,eoOverwrite"));
  EXPECT_EQ(GetPropValue(o, prop(u"Options")).AsString(), u"eoRecursive,eoOverwrite");
  EXPECT_THROW(SetPropValue(o, prop(u"ItemCount"), Variant(1)), EPropertyError);

  EXPECT_EQ(TValueUtils::ValueToString(TValue()), u"");
  EXPECT_EQ(TValueUtils::ValueToString(TValue::FromProperty(o, prop(u"Options"))), u"[eoRecursive,eoOverwrite]");
  // A string list gives its whole text, with a line break after the last line too. Helper, an
  // object that is no string list, gives an empty string.
  EXPECT_EQ(TValueUtils::ValueToString(TValue::FromProperty(o, prop(u"Files"))), u"x\r\ny\r\n");
  EXPECT_EQ(TValueUtils::ValueToString(TValue::FromProperty(o, prop(u"Helper"))), u"");
  EXPECT_EQ(TValueUtils::ValueToString(TValue::From(true)), u"True");
  EXPECT_EQ(TValueUtils::ValueToString(TValue::From(2.5)), u"2.5");
  EXPECT_EQ(TValueUtils::ValueToString(TValue::From(Ref<ISerializable>(obj))), u"");
  try {
    // A pair has no text form, so the conversion must raise. FAIL is reached only if it does not.
    TValueUtils::ValueToString(TValue::FromOrdinal(UnknownTypeInfo(typeid(std::pair<int, int>)), 0));
    FAIL();
  } catch (const Exception& e) {
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the rest of the message open.
    EXPECT_EQ(e.Message().rfind(u"Unable to convert value to string ", 0), 0u);
  }
}

TEST(ExampleReflection, MethodsInvokeWithVariants) {
  TClass cls = ClassInfo<TExampleObject>();
  auto obj = Make<TExampleObject>();
  const TMethodInfo* add = cls->FindMethod(u"add");
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add->Kind(), TMethodKind::mkFunction);
  ASSERT_EQ(add->Params().size(), 2u);
  EXPECT_EQ(add->Params()[1].Name, u"B");
  EXPECT_EQ(add->Params()[1].ParamType->Name, u"Integer");
  EXPECT_EQ(add->ReturnType()->Name, u"Integer");
  // The second argument is a string on purpose: Invoke converts it to the parameter's Integer
  // type, giving 2 + 40 = 42.
  std::vector<Variant> args{Variant(2), Variant(u"40")};
  Variant result;
  add->Invoke(obj.get(), args, result);
  EXPECT_EQ(result.AsInteger(), 42);
  // One argument for two parameters is refused; the missing one is not filled in.
  std::vector<Variant> one{Variant(1)};
  EXPECT_THROW(add->Invoke(obj.get(), one, result), EInvocationError);

  const TMethodInfo* rename = cls->FindMethod(u"Rename");
  EXPECT_EQ(rename->Kind(), TMethodKind::mkProcedure);
  EXPECT_TRUE(rename->Params()[0].Flags.Contains(TParamFlag::pfConst));
  EXPECT_EQ(rename->GetAttribute<MemberAliasAttribute>()->Alias, u"SetName");
  std::vector<Variant> name{Variant(u"new")};
  rename->Invoke(obj.get(), name, result);
  EXPECT_EQ(obj->Name, u"new");
  // The variable still held 42 from the call to Add, so a procedure has to clear the result.
  EXPECT_TRUE(result.IsEmpty());

  const TMethodInfo* twice = cls->FindMethod(u"Twice");
  EXPECT_TRUE(twice->Params()[0].Flags.Contains(TParamFlag::pfVar));
  // Twice changes its parameter by reference, and Invoke puts the new value back into the argument
  // vector: 21 becomes 42.
  std::vector<Variant> byRef{Variant(21)};
  twice->Invoke(obj.get(), byRef, result);
  EXPECT_EQ(byRef[0].AsInteger(), 42);

  const TMethodInfo* describe = cls->FindMethod(u"Describe");
  EXPECT_EQ(describe->Kind(), TMethodKind::mkClassFunction);
  EXPECT_TRUE(describe->IsClassMethod());
  std::vector<Variant> verbose{Variant(true)};
  // A class method needs no object, so the instance is null.
  describe->Invoke(nullptr, verbose, result);
  EXPECT_EQ(result.AsString(), u"example object");

  const TMethodInfo* hide = cls->FindMethod(u"Hide");
  EXPECT_TRUE(hide->HasAttribute<MemberHideAttribute>());
  EXPECT_EQ(hide->GetAttribute<DotNetAddOverLoadAttribute>()->OverloadName, u"Hide2");

  const TMethodInfo* create = cls->FindMethod(u"Create");
  EXPECT_TRUE(create->IsConstructor());
  std::vector<Variant> none;
  // A constructor is invoked without an instance too, and the new object arrives in the result as
  // an interface. The Ref below holds it while its class is checked.
  create->Invoke(nullptr, none, result);
  Ref<IInterface> made = result.AsInterface();
  EXPECT_NE(dynamic_cast<TExampleObject*>(made.get()), nullptr);
  // Inherited methods come after the class's own.
  EXPECT_EQ(ClassInfo<TExampleChild>()->FindMethod(u"Add"), add);
  EXPECT_EQ(ClassInfo<TExampleChild>()->GetMethods().size(), cls->GetMethods().size());
}

TEST(ExampleReflection, PropertyListsForReaders) {
  auto obj = Make<TExampleChild>();
  // The caller owns the returned list, hence the unique_ptr.
  std::unique_ptr<TStringList> sorted(GetPropertyList(obj.get(), true));
  ASSERT_GT(sorted->Count(), 0);
  EXPECT_EQ(sorted->Strings(0), u"Big");
  Integer index = -1;
  // Find works on a sorted list and ignores case here. Count is declared in both classes, and the
  // entry has to be the subclass's own declaration, which Parent shows.
  ASSERT_TRUE(sorted->Find(u"count", index));
  EXPECT_EQ(static_cast<const TPropInfo*>(sorted->Objects(index))->Parent(), ClassInfo<TExampleChild>());
  EXPECT_EQ(sorted->IndexOf(u"Internal"), -1);  // public only
  std::unique_ptr<TStringList> unsorted(GetPropertyList(obj.get(), false));
  // Unsorted, the list begins with the subclass's own first property. The equal counts show that
  // sorting neither drops nor adds entries.
  EXPECT_EQ(unsorted->Strings(0), u"Tag");
  EXPECT_EQ(unsorted->Count(), sorted->Count());
  // An object without registered properties gives an empty list and not null.
  TObject plain;
  std::unique_ptr<TStringList> empty(GetPropertyList(&plain, true));
  EXPECT_EQ(empty->Count(), 0);
}

}  // namespace Kestrix::Testing
