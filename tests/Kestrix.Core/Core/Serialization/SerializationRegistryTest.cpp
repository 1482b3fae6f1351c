/*
 * Pins down the contract between the serialization registry, the property codec and the objects
 * they work on. The fixture classes declare their stored names and properties through
 * KX_REGISTER_CLASS, and the tests themselves then hand these classes to TSerializationRegistry.
 * Tests that register something open a TScopedRegistrations first, because they share the classes
 * and expect different registrations of them. The value tests write text into a TRegValues
 * property and read it back, and the later ones cover object IDs, original class names and the
 * global file encoding.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <set>
#include <thread>
#include <vector>

#include "Core/Serialization/Kestrix.Core.Serialization.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "RTL/Encoding.h"
#include "RTL/Reflection.h"
#include "TestSupport.h"

namespace Kestrix {

KX_ENUM(TRegTestMode, Byte, rmFirst, rmSecond, rmThird)

class TRegNamed : public TSerializableObject {};
class TRegNamedToo : public TSerializableObject {};
class TRegUnnamed : public TSerializableObject {};
// Carries no name attribute. Its name comes from an instance, so a registration that starts from
// the class alone ends up under the class name.
class TRegSelfNamed : public TSerializableObject, public virtual ISerializeAs {
 public:
  String GetSerializeAs() override { return u"Self.Named"; }
};

// A base of a format that is stored under its class name, and a subclass that is not.
class TRegMarkedBase : public TSerializableObject {};
class TRegMarkedChild : public TRegMarkedBase {};

// Offers the codec one property for each kind of value under test. Children is not a registered
// property, so GetChildren is the way for base-class code to reach it.
class TRegValues : public TSerializableObject {
 public:
  double Ratio = 2.5;
  bool Flag = false;
  TRegTestMode Mode = TRegTestMode::rmFirst;
  Integer Count = 7;
  Cardinal Colour = 0;
  Char Letter = u'a';
  String Text;
  std::vector<Ref<ISerializable>> Children;
  void GetChildren(const TSerializeChildProc& proc) override {
    for (auto& c : Children) proc(c);
  }
};

class TRegValuesChild : public TRegValues {
 public:
  Integer Other = 0;
};

KX_REGISTER_CLASS(TRegNamed, TSerializableObject) {
  c.Attribute<SerializeAsAttribute>(u"Reg.Named");
  c.Attribute<SerializeAsAliasAttribute>(u"reg.oldname");
  c.Attribute<SerializeAsAliasAttribute>(u"Reg.OlderName");
}
KX_REGISTER_CLASS(TRegNamedToo, TSerializableObject) { c.Attribute<SerializeAsAttribute>(u"reg.named"); }
KX_REGISTER_CLASS(TRegUnnamed, TSerializableObject) { c.Attribute<SerializeClassAliasAttribute>(u"TOldUnnamed"); }
KX_REGISTER_CLASS(TRegSelfNamed, TSerializableObject) {}
KX_REGISTER_CLASS(TRegMarkedBase, TSerializableObject) { c.Attribute<SerializeAsClassNameAttribute>(); }
KX_REGISTER_CLASS(TRegMarkedChild, TRegMarkedBase) {}
KX_REGISTER_CLASS(TRegValues, TSerializableObject) {
  c.Attribute<SerializeAsAttribute>(u"reg.values");
  c.Property(u"Ratio", &T::Ratio);
  c.Property(u"Flag", &T::Flag).Default(false);
  c.Property(u"Mode", &T::Mode);
  c.Property(u"Count", &T::Count);
  c.Property(u"Colour", &T::Colour);
  c.Property(u"Letter", &T::Letter);
  c.Property(u"Text", &T::Text);
}
KX_REGISTER_CLASS(TRegValuesChild, TRegValues) {
  c.Attribute<SerializeAsAttribute>(u"reg.valueschild");
  // Differs from the inherited Count only in case and so hides it, although it reads another
  // field.
  c.Property(u"count", &T::Other);
  c.Property(u"Alpha", &T::Other);
}

namespace {
const TPropInfo* Prop(StringView name) { return ClassInfo<TRegValues>()->FindProperty(name); }
}  // namespace

TEST(SerializationRegistry, NamesAttributesAndAliases) {
  // Has to come before the registrations: TRegUnnamed must have no name here, while the next test
  // gives it one.
  TSerializationRegistry::TScopedRegistrations scope;
  TSerializationRegistry::RegisterClass(ClassInfo<TRegNamed>());
  TSerializationRegistry::RegisterClass<TRegNamedToo>();
  TSerializationRegistry::RegisterClass<TRegUnnamed>();
  TSerializationRegistry::RegisterClass<TRegSelfNamed>();

  // Names are stored lower-case and found whatever their case; the first class keeps a shared name.
  EXPECT_EQ(TSerializationRegistry::FindClass(u"REG.NAMED"), ClassInfo<TRegNamed>());
  EXPECT_EQ(TSerializationRegistry::FindSerializeName(ClassInfo<TRegNamed>()), u"reg.named");
  // Writing is many-to-one: this class keeps a name that finds TRegNamed when read.
  EXPECT_EQ(TSerializationRegistry::FindSerializeName(ClassInfo<TRegNamedToo>()), u"reg.named");
  EXPECT_EQ(TSerializationRegistry::FindClassByClassName(u"tregnamedtoo"), ClassInfo<TRegNamedToo>());
  EXPECT_EQ(TSerializationRegistry::FindClassByClassName(u"TREGNAMED"), ClassInfo<TRegNamed>());
  // Aliases read, never write.
  EXPECT_EQ(TSerializationRegistry::FindClass(u"reg.olderNAME"), ClassInfo<TRegNamed>());
  EXPECT_EQ(TSerializationRegistry::FindClass(u"Reg.OldName"), ClassInfo<TRegNamed>());
  // No name and no ISerializeAs: not registered, but the class alias is.
  EXPECT_EQ(TSerializationRegistry::FindSerializeName(ClassInfo<TRegUnnamed>()), u"");
  EXPECT_EQ(TSerializationRegistry::FindClassByClassName(u"TRegUnnamed"), nullptr);
  EXPECT_EQ(TSerializationRegistry::GetClassAlias(u"toldUNNAMED"), u"TRegUnnamed");
  EXPECT_EQ(TSerializationRegistry::GetClassAlias(u"TNoAlias"), u"TNoAlias");
  // A class that names itself registers under its class name.
  EXPECT_EQ(TSerializationRegistry::FindClass(u"tregselfnamed"), ClassInfo<TRegSelfNamed>());
  auto self = Make<TRegSelfNamed>();
  EXPECT_EQ(GetSerializeName(self.get()), u"Self.Named");
  // A class marked for it registers under its class name; its subclass does not inherit the mark.
  TSerializationRegistry::RegisterClasses({ClassInfo<TRegMarkedBase>(), ClassInfo<TRegMarkedChild>()});
  EXPECT_EQ(TSerializationRegistry::FindSerializeName(ClassInfo<TRegMarkedBase>()), u"tregmarkedbase");
  EXPECT_EQ(TSerializationRegistry::FindSerializeName(ClassInfo<TRegMarkedChild>()), u"");
  // The start-up registers TSerializableObject itself under its class name.
  EXPECT_EQ(TSerializationRegistry::FindClass(u"TSerializableObject"), ClassInfo<TSerializableObject>());
  EXPECT_EQ(TSerializationRegistry::FindClass(u"no.such.name"), nullptr);
  EXPECT_EQ(TSerializationRegistry::FindClassByClassName(u"TNoSuchClass"), nullptr);
}

TEST(SerializationRegistry, ExplicitNameAndProxies) {
  TSerializationRegistry::TScopedRegistrations scope;
  TSerializationRegistry::RegisterClass(ClassInfo<TRegUnnamed>(), u"Reg.Explicit");
  EXPECT_EQ(TSerializationRegistry::FindClass(u"reg.explicit"), ClassInfo<TRegUnnamed>());
  TSerializationRegistry::RegisterClasses({ClassInfo<TRegValues>(), ClassInfo<TRegValuesChild>()});
  EXPECT_EQ(TSerializationRegistry::FindClass(u"reg.valueschild"), ClassInfo<TRegValuesChild>());

  TSerializationRegistry::RegisterProxy(ClassInfo<TRegNamed>(), u"Reg.Proxy", u"{proxy-id}");
  String id;
  EXPECT_EQ(TSerializationRegistry::FindClass(u"reg.PROXY", id), ClassInfo<TRegNamed>());
  EXPECT_EQ(id, u"{proxy-id}");
  try {
    // RegisterClass lets a second owner of a name pass quietly, but a proxy name can be taken
    // once, whatever its case. The message repeats the name as the caller wrote it.
    TSerializationRegistry::RegisterProxy(ClassInfo<TRegNamedToo>(), u"REG.proxy", u"x");
    FAIL() << "expected an exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Serialization type name : REG.proxy is already registered!");
  }
  EXPECT_EQ(TSerializationRegistry::FindClass(u"reg.proxy", id), ClassInfo<TRegNamed>());
  // id still holds the proxy ID from the lookup above, so this shows that a failed lookup
  // overwrites it.
  TSerializationRegistry::FindClass(u"none", id);
  EXPECT_EQ(id, u"");
}

TEST(SerializationRegistry, EnumAliasesAndTypeConversions) {
  TSerializationRegistry::TScopedRegistrations scope;
  const TTypeInfo* mode = TypeInfo<TRegTestMode>();
  EXPECT_EQ(TSerializationRegistry::GetEnumValueAlias(mode, u"rmOld"), u"rmOld");
  TSerializationRegistry::RegisterEnumValueAlias(mode, u"rmOld", u"rmThird");
  EXPECT_EQ(TSerializationRegistry::GetEnumValueAlias(mode, u"RMOLD"), u"rmThird");
  auto obj = Make<TRegValues>();
  // rmold is no member of the enum: the setter gets to rmThird through the alias, whatever the
  // case.
  SetPropAsString(obj.get(), Prop(u"Mode"), u"rmold");
  EXPECT_EQ(obj->Mode, TRegTestMode::rmThird);
  // Registering the same old name again replaces the alias, after which the name comes back as
  // given.
  TSerializationRegistry::RegisterEnumValueAlias(mode, u"rmOld", u"");
  EXPECT_EQ(TSerializationRegistry::GetEnumValueAlias(mode, u"rmOld"), u"rmOld");

  EXPECT_FALSE(TSerializationRegistry::GetTypeConvertor(u"Integer", u"TRegTestMode"));
  // Replaced by the next registration, whose type names differ only in case; otherwise fn(u"1")
  // below would give a.
  TSerializationRegistry::RegisterTypeConversion(u"Integer", u"TRegTestMode", [](const String&) { return u"a"; });
  TSerializationRegistry::RegisterTypeConversion(u"INTEGER", u"tregtestmode",
                                                 [](const String& v) { return v == u"1" ? u"rmSecond" : u"rmFirst"; });
  auto fn = TSerializationRegistry::GetTypeConvertor(u"integer", u"TRegTestMode");
  ASSERT_TRUE(fn);
  EXPECT_EQ(fn(u"1"), u"rmSecond");
}

TEST(SerializationRegistry, ValueCodecTable) {
  auto obj = Make<TRegValues>();
  TObject* o = obj.get();
  struct Case {
    const char16_t* prop;
    const char16_t* in;
    const char16_t* out;
  };
  // The rows share one object and run in order, so some depend on the row before. rmNone is no
  // member and leaves the rmSecond written just above it, while x turns Count from 42 into 0. $10
  // is hexadecimal, 99999999999 is above the 32-bit limit of 2147483647 and gives 0, and
  // 4294967295 is the largest 32-bit unsigned value. Ratio comes out with at most 15 significant
  // digits: 123456789012345678 is rounded to 1.23456789012346E17.
  const Case cases[] = {
      {u"Ratio", u"1.5", u"1.5"},          {u"Ratio", u"nan", u"0"},           {u"Ratio", u"INF", u"0"},
      {u"Ratio", u"1e20", u"1E20"},        {u"Ratio", u"0.0001", u"0.0001"},   {u"Ratio", u"1.5e-7", u"1.5E-7"},
      {u"Ratio", u"-2.25", u"-2.25"},      {u"Ratio", u"123456789012345678", u"1.23456789012346E17"},
      {u"Ratio", u"0.1", u"0.1"},          {u"Flag", u"TRUE", u"True"},        {u"Flag", u"yes", u"True"},
      {u"Flag", u"false", u"False"},       {u"Flag", u"7", u"True"},           {u"Flag", u"0", u"False"},
      {u"Mode", u"RMSECOND", u"rmSecond"}, {u"Mode", u"rmNone", u"rmSecond"},  {u"Count", u"42", u"42"},
      {u"Count", u"x", u"0"},              {u"Count", u"$10", u"16"},          {u"Count", u"-5", u"-5"},
      {u"Count", u"99999999999", u"0"},    {u"Colour", u"4294967295", u"4294967295"},
      {u"Letter", u"xyz", u"x"},           {u"Text", u"a b", u"a b"},
  };
  for (const Case& c : cases) {
    SetPropAsString(o, Prop(c.prop), c.in);
    EXPECT_EQ(GetPropAsString(o, Prop(c.prop)), String(c.out)) << StringToUTF8(c.prop) << " " << StringToUTF8(c.in);
  }
  // A decimal comma raises an error, unlike nan or the non-numeric Count, which become 0 without
  // one.
  EXPECT_THROW(SetPropAsString(o, Prop(u"Ratio"), u"1,5"), EConvertError);
  SetPropAsString(o, Prop(u"Letter"), u"");
  EXPECT_EQ(obj->Letter, 0);
}

TEST(SerializationRegistry, FloatsIgnoreTheMachineLocale) {
  const char* locales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "C.UTF-8"};
  // setlocale returns null for a locale that is not installed, so the loop stops at the first one
  // present. The German and French ones use a decimal comma.
  for (const char* l : locales)
    if (std::setlocale(LC_ALL, l)) break;
  auto obj = Make<TRegValues>();
  SetPropAsString(obj.get(), Prop(u"Ratio"), u"1.5");
  EXPECT_EQ(obj->Ratio, 1.5);
  obj->Ratio = 1234.125;
  EXPECT_EQ(GetPropAsString(obj.get(), Prop(u"Ratio")), u"1234.125");
  // The locale belongs to the whole process, so it is put back for the tests that follow. The
  // checks above are EXPECT, which do not leave the test when they fail.
  std::setlocale(LC_ALL, "C");
}

TEST(SerializationRegistry, CachedPropertyListHidesRedeclaredProperties) {
  TSerializationRegistry::TScopedRegistrations scope;
  TSerializationRegistry::RegisterClass<TRegValuesChild>();
  auto child = Make<TRegValuesChild>();
  const TRttiCacheItem* item = GetObjectTypeInfo(child.get());
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->typeName, u"reg.valueschild");
  EXPECT_EQ(item->rType, ClassInfo<TRegValuesChild>());
  std::vector<String> names;
  for (const TPropInfo* p : item->props) names.push_back(p->Name());
  // The order ignores case, which puts count between Colour and Flag. The ten names are the
  // child's two, six of the parent's seven, since Count is hidden, and ID and RootObject from
  // further up.
  EXPECT_EQ(names, (std::vector<String>{u"Alpha", u"Colour", u"count", u"Flag", u"ID", u"Letter", u"Mode", u"Ratio",
                                        u"RootObject", u"Text"}));
  // Index 2 is count, so this proves that the child's property won, not the parent's.
  EXPECT_EQ(item->props[2]->Parent(), ClassInfo<TRegValuesChild>());
  // A second object yields the very same item, so the list is kept per class and does not belong
  // to one object.
  EXPECT_EQ(GetObjectTypeInfo(Make<TRegValuesChild>().get()), item);
}

TEST(SerializationRegistry, ObjectIdsAndRoot) {
  auto root = Make<TRegValues>();
  auto a = Make<TRegValues>();
  auto b = Make<TRegValues>();
  root->Children = {a, b};
  const String id = root->GetObjectID();
  // A GUID takes 36 characters with its hyphens, and the two braces make 38.
  EXPECT_EQ(id.size(), 38u);
  EXPECT_EQ(id.front(), u'{');
  EXPECT_EQ(UpperCase(id), id);
  root->RestoreID();
  EXPECT_EQ(root->GetObjectID(), id);
  std::set<String> before = {root->GetObjectID(), a->GetObjectID(), b->GetObjectID()};
  root->ResetAllIDs();
  std::set<String> after = {root->GetObjectID(), a->GetObjectID(), b->GetObjectID()};
  // The reset must reach the children too: three different IDs, none of them in the earlier set.
  EXPECT_EQ(after.size(), 3u);
  for (const String& s : after) EXPECT_EQ(before.count(s), 0u);

  {
    // r holds the last reference to the root. Once the block ends the root is gone and a reads
    // null, so an object does not keep its root alive.
    auto r = Make<TRegValues>();
    a->SetRootObject(r);
    EXPECT_TRUE(a->GetRootObject() == r);
  }
  EXPECT_EQ(a->GetRootObject(), nullptr);
  a->SetRootObject(nullptr);
  EXPECT_EQ(a->GetRootObject(), nullptr);

  // An ID set before the first reading is the one read, even an empty one.
  auto given = Make<TRegValues>();
  given->SetObjectID(u"");
  EXPECT_EQ(u"", given->GetObjectID());
  given->SetObjectID(u"{given}");
  EXPECT_EQ(u"{given}", given->GetObjectID());
}

// A new object's ID is made at its first reading, once, whichever threads read it first.
TEST(SerializationRegistryConcurrency, ObjectIdIsMadeOnce) {
  // Each round needs a new object, since the threads can compete only until the first ID is made.
  for (int round = 0; round < 20; ++round) {
    auto obj = Make<TRegValues>();
    std::vector<String> seen(4);
    std::vector<std::thread> threads;
    // seen has its full size before the threads start, so each writes its own element and nothing
    // is reallocated. i is captured by value because the loop goes on changing it.
    for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = obj->GetObjectID(); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(38u, seen[0].size());
    for (const String& s : seen) EXPECT_EQ(seen[0], s);
    EXPECT_EQ(seen[0], obj->GetObjectID());
  }
}

TEST(SerializationRegistry, CreateExKeepsTheOriginalClass) {
  Ref<ISerializable> obj = TSerializableObject::CreateEx(ClassInfo<TRegValues>(), nullptr, u"TOldValues");
  auto* impl = dynamic_cast<TRegValues*>(obj->GetImplementation());
  ASSERT_NE(impl, nullptr);
  // The object is a TRegValues but remembers the class name passed at its creation, and it starts
  // with no state flags set.
  EXPECT_EQ(impl->OriginalClass(), u"TOldValues");
  EXPECT_TRUE(obj->GetObjectStates().IsEmpty());
}

TEST(SerializationRegistry, VariableTypeNamesAndFileEncoding) {
  EXPECT_EQ(TVariableTypeHelper::Name(TVariableType::btVariant), u"Variant");
  EXPECT_EQ(TVariableTypeHelper::Name(TVariableType::btPassword), u"Password");
  try {
    // The cast yields a value the helper has no name for.
    TVariableTypeHelper::Name(static_cast<TVariableType>(7));
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Invalid Variable Type");
  }
  EXPECT_EQ(FileEncoding(), u"UTF-16");
  EXPECT_EQ(GetDefaultFileEncoding(), TEncoding::Unicode());
  // The name is matched with its case: utf-8 is not recognised and the default stays UTF-16.
  SetFileEncoding(u"utf-8");
  EXPECT_EQ(GetDefaultFileEncoding(), TEncoding::Unicode());
  SetFileEncoding(u"UTF-8");
  EXPECT_EQ(GetDefaultFileEncoding(), TEncoding::UTF8());
  // The encoding is global, so the value the checks above started from is restored.
  SetFileEncoding(u"UTF-16");
  EXPECT_EQ(cCurrentProjectFileVersion, 5);
}

}  // namespace Kestrix
