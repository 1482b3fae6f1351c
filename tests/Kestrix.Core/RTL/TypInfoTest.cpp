/*
 * Checks the type descriptions and the access to properties by name that are built on them. The
 * macros describe an enumeration, a set, a string type, an interface and two classes, and the
 * tests then look these up and compare names, order, kinds and inheritance. Access goes from a
 * class to one of its properties by name, and from there to a value in an object. The two
 * registrations are the ground for the expected results, so a change to their order or names
 * changes what the tests must expect.
 */
#include "RTL/TypInfo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "RTL/Reflection.h"
#include "TestSupport.h"

namespace Kestrix {

// The order gives the ordinals that the tests use: tcRed 0, tcGreen 1, tcBlue 2. In a set, the
// ordinal is the number of the bit.
KX_ENUM(TTestColour, Byte, tcRed, tcGreen, tcBlue)
using TTestColours = TSet<TTestColour>;
KX_SET_TYPEINFO(TTestColours)
KX_STRING_TYPE(TTestName)

struct ITestMarker : virtual IInterface {
  KX_INTERFACE(ITestMarker, "{6B1E9E4C-3E59-4C53-9B4B-0C1F3D1D2A11}")
};

class TTestBase : public TInterfacedObject {
  KX_REFLECT(TTestBase)

 public:
  Integer GetCount() const { return FCount; }
  // Multiplies by ten so that a write through the setter can be told from a direct write to the
  // field: setting 4 must read back as 40.
  void SetCount(Integer v) { FCount = v * 10; }
  Integer Calls = 0;
  void Touch() { ++Calls; }

 private:
  Integer FCount = 0;
  String FTitle = u"base";
};

// Reaches IInterface both through its base class and through the marker, which lets the tests
// start from either kind of pointer.
class TTestDerived : public TTestBase, public virtual ITestMarker {
  KX_REFLECT(TTestDerived)

 public:
  TTestColour Colour = TTestColour::tcGreen;
  TTestColours Colours;
  TTestName Alias;
  double Ratio = 0.5;
  Char Letter = u'x';
  Int64 Big = 0;

 private:
  // Has the same name as the base class's private field but is separate storage; the different
  // starting texts show which of the two was read.
  String FTitle = u"derived";
};

// Count goes through its getter and setter, while Title is bound to the field directly.
KX_REGISTER_CLASS(TTestBase, TInterfacedObject) {
  c.Property(u"Count", &T::GetCount, &T::SetCount).Default(0);
  c.Property(u"Title", &T::FTitle);
  c.Method(u"Touch", &T::Touch);
}

KX_REGISTER_CLASS(TTestDerived, TTestBase) {
  c.Property(u"Colour", &T::Colour).Default(TTestColour::tcGreen);
  c.Property(u"Colours", &T::Colours);
  c.Property(u"Alias", &T::Alias);
  // Differs from the base class's Title only in case, so a lookup by name that ignores case
  // matches both.
  c.Property(u"title", &T::FTitle);
  c.Property(u"Ratio", &T::Ratio);
  c.Property(u"Letter", &T::Letter);
  c.Property(u"Big", &T::Big).Public();
}

TEST(TypInfo, TypeNamesFollowTheCppTypes) {
  EXPECT_EQ(TypeInfo<Integer>()->Name, u"Integer");
  EXPECT_EQ(TypeInfo<Cardinal>()->Name, u"Cardinal");
  EXPECT_EQ(TypeInfo<Int64>()->Name, u"Int64");
  EXPECT_EQ(TypeInfo<bool>()->Name, u"Boolean");
  EXPECT_EQ(TypeInfo<Char>()->Name, u"Char");
  EXPECT_EQ(TypeInfo<double>()->Name, u"Double");
  EXPECT_EQ(TypeInfo<String>()->Name, u"string");
  EXPECT_EQ(TypeInfo<TTestName>()->Name, u"TTestName");
  EXPECT_EQ(TypeInfo<TTestName>()->Kind, TTypeKind::tkUString);
  EXPECT_EQ(TypeInfo<TTestColour>()->Name, u"TTestColour");
  EXPECT_EQ(TypeInfo<TTestColours>()->Name, u"TTestColours");
  // Descriptions are compared by address, so asking for the same type twice has to give the same
  // object.
  EXPECT_EQ(TypeInfo<TTestColours>()->CompType, TypeInfo<TTestColour>());
  EXPECT_EQ(TypeInfo<TTestDerived*>()->Name, u"TTestDerived");
  EXPECT_EQ(TypeInfo<TTestDerived*>()->ClassType(), ClassInfo<TTestDerived>());
  EXPECT_EQ(TypeInfo<Ref<ITestMarker>>()->Name, u"ITestMarker");
  EXPECT_EQ(TypeInfoDateTime()->Kind, TTypeKind::tkFloat);
  // The date and time type is a type of its own that leads back to double as its root.
  EXPECT_EQ(GetRootType(TypeInfoDateTime()), TypeInfo<double>());
}

TEST(TypInfo, EnumerationAndSetNames) {
  const TTypeInfo* e = TypeInfo<TTestColour>();
  ASSERT_EQ(e->Names.size(), 3u);
  EXPECT_EQ(GetEnumName(e, 2), u"tcBlue");
  // An ordinal past the last name gives an empty string, and an unknown name gives -1; neither
  // raises.
  EXPECT_EQ(GetEnumName(e, 3), u"");
  EXPECT_EQ(GetEnumValue(e, u"TCGREEN"), 1);
  EXPECT_EQ(GetEnumValue(e, u"tcPink"), -1);
  const TTypeInfo* s = TypeInfo<TTestColours>();
  EXPECT_EQ(s->Size, 1);
  // Bits 0 and 2 are set, which gives tcRed and tcBlue. The last argument asks for the brackets,
  // so an empty set without them is an empty string.
  EXPECT_EQ(SetToString(s, 0b101, true), u"[tcRed,tcBlue]");
  EXPECT_EQ(SetToString(s, 0, false), u"");
  UInt64 bits = 0;
  EXPECT_TRUE(TryStringToSet(s, u"[ tcGreen , tcBlue ]", bits));
  // Blanks around the names are ignored; tcGreen is bit 1 and tcBlue bit 2, which together make
  // 0b110.
  EXPECT_EQ(bits, 0b110u);
  EXPECT_TRUE(TryStringToSet(s, u"[]", bits));
  EXPECT_EQ(bits, 0u);
  EXPECT_FALSE(TryStringToSet(s, u"[tcPink]", bits));
}

TEST(TypInfo, PropertiesKeepOrderAndInheritance) {
  TClass d = ClassInfo<TTestDerived>();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->ClassName(), u"TTestDerived");
  EXPECT_EQ(d->ClassParent(), ClassInfo<TTestBase>());
  EXPECT_TRUE(d->InheritsFrom(ClassInfo<TObject>()));
  EXPECT_FALSE(ClassInfo<TTestBase>()->InheritsFrom(d));
  std::vector<String> names;
  for (const TPropInfo* p : d->GetProperties()) names.push_back(p->Name());
  // The class's own properties come first in the order of registration, then those of the base. A
  // redeclared one does not replace its ancestor, so title and Title both appear.
  EXPECT_EQ(names, (std::vector<String>{u"Colour", u"Colours", u"Alias", u"title", u"Ratio", u"Letter", u"Big",
                                        u"Count", u"Title"}));
  // The redeclared property is found first.
  const TPropInfo* title = d->FindProperty(u"TITLE");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->Parent(), d);
  EXPECT_EQ(d->FindProperty(u"Big")->Visibility(), TMemberVisibility::mvPublic);
  EXPECT_EQ(FindClassInfo(u"ttestderived"), d);
  EXPECT_TRUE(d->Implements<ITestMarker>());
  EXPECT_FALSE(ClassInfo<TTestBase>()->Implements<ITestMarker>());
}

TEST(TypInfo, ImplementsKeepsItsAnswersUnderConcurrentQuestions) {
  TClass d = ClassInfo<TTestDerived>();
  TClass b = ClassInfo<TTestBase>();
  // Mistakes are counted in an atomic and checked once after the join. The questions mix answers
  // of yes and no, so an answer kept for the wrong pair of classes would show up.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        if (!d->Implements<ITestMarker>() || b->Implements<ITestMarker>()) ++wrong;
        if (!d->Implements<TTestBase>() || !d->Implements<TObject>() || b->Implements<TTestDerived>()) ++wrong;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(0, wrong.load());
}

TEST(TypInfo, AccessByKind) {
  TClass d = ClassInfo<TTestDerived>();
  Ref<ITestMarker> holder;
  TObject* created = d->Create();
  auto* obj = dynamic_cast<TTestDerived*>(created);
  ASSERT_NE(obj, nullptr);
  // The reference keeps the object alive for the rest of the test and releases it at the end, so
  // there is no explicit free.
  holder = obj;
  EXPECT_EQ(ClassOf(static_cast<ITestMarker*>(obj)), d);
  EXPECT_EQ(ClassNameOf(static_cast<TObject*>(obj)), u"TTestDerived");

  SetOrdProp(obj, d->FindProperty(u"Count"), 4);
  EXPECT_EQ(obj->GetCount(), 40);
  // Untouched so far, so this is the initial tcGreen, read as its ordinal.
  EXPECT_EQ(GetOrdProp(obj, d->FindProperty(u"Colour")), 1);
  // Bits 0 and 1 stand for tcRed and tcGreen.
  SetOrdProp(obj, d->FindProperty(u"Colours"), 0b011);
  EXPECT_TRUE(obj->Colours.Contains(TTestColour::tcGreen));
  EXPECT_EQ(GetStrProp(obj, d->FindProperty(u"title")), u"derived");
  SetStrProp(obj, d->FindProperty(u"Alias"), u"a");
  EXPECT_EQ(obj->Alias, u"a");
  SetFloatProp(obj, d->FindProperty(u"Ratio"), 2.25);
  EXPECT_EQ(obj->Ratio, 2.25);
  EXPECT_EQ(GetOrdProp(obj, d->FindProperty(u"Letter")), u'x');
  // Reading an integer property as a string raises; the value is not converted.
  EXPECT_THROW(GetStrProp(obj, d->FindProperty(u"Count")), EPropertyError);
  EXPECT_EQ(d->FindProperty(u"Colour")->Default(), 1);
  EXPECT_TRUE(d->FindProperty(u"Colour")->HasDefault());
  EXPECT_FALSE(d->FindProperty(u"Ratio")->HasDefault());
  EXPECT_EQ(d->FindMethod(u"touch")->Kind(), TMethodKind::mkProcedure);

  // A property of one class used on an object of another is refused, not misread.
  auto other = Make<TInterfacedObject>();
  EXPECT_THROW(GetOrdProp(other.get(), d->FindProperty(u"Colour")), EInvalidCast);
}

TEST(TypInfo, UnregisteredClassesHaveNoClassInfo) {
  struct TLocal : TObject {};
  TLocal local;
  // A class that was never registered has no class info, but its name can still be had from the
  // C++ type.
  EXPECT_EQ(ClassOf(&local), nullptr);
  EXPECT_EQ(ClassNameOf(static_cast<TObject*>(&local)), u"TLocal");
}

}  // namespace Kestrix
