/*
 * Tests how native classes are described to scripts, both through ClassInfoCache and through the
 * bridge that copies a description out by status-code calls. The classes declared first get their
 * RTTI from KX_REGISTER_CLASS, and that alone is enough for their properties to be described. A
 * method appears only after TDispatchWrapperRegistry has been told of it, directly or as an
 * overload of a registered one. Those registrations outlive a test, so tests that look at methods
 * register them first and must hold in whatever order they run.
 */
#include <gtest/gtest.h>

#include "Core/CLRHost/Kestrix.Core.CLRHost.NativeClassInfo.h"
#include "Libraries/ScriptDispatch/Kestrix.Core.Attributes.h"
#include "Core/Scripting/Kestrix.Core.Scripting.DispatchWrapper.RTTI.h"
#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.DispatchWrapper.Registry.h"
#include "RTL/Reflection.h"
#include "RTL/SysUtils.h"

namespace Kestrix {

// Classes of these tests only, so that what they register reaches no other test.
class TDescPart : public TObject {
 public:
  Integer FSize = 0;
};
class TDescShape : public TObject {
 public:
  void Foo(Integer, String&) {}
  bool IsReady() { return true; }
  Integer Draw(Integer) { return 0; }
  Integer DrawEx(Integer, double) { return 0; }
  void Erase() {}
  Integer FWidth = 0;
  // Int64 is described to scripts as "Object", unlike the Int32 of FWidth.
  Int64 FTicks = 0;
  // Nothing here deletes the part. The field is there to give a property of class type, the kind
  // that carries a class handle.
  TDescPart* FPart = nullptr;
  String FTitle;
  Integer Area() const { return 0; }
  TDescPart* GetPart() { return FPart; }
  void SetPart(TDescPart* part) { FPart = part; }
};
class TDescShapeWrapper : public TObject {
 public:
  Integer FShown = 0;
  void Show() {}
};
class TDescWrapped : public TObject {};
// Kept apart from TDescShape because its method list grows with each run, which would upset the
// exact lists and counts expected of the shape.
class TDescGrowing : public TObject {
 public:
  void First() {}
  void Later() {}
};

KX_REGISTER_CLASS(TDescPart, TObject) { c.Property(u"Size", &T::FSize); }
// The order of the properties matters: one test compares it in full and the bridge test takes Area
// by its index, 4.
KX_REGISTER_CLASS(TDescShape, TObject) {
  c.Property(u"Width", &T::FWidth);
  c.Property(u"Ticks", &T::FTicks);
  c.Property(u"Part", &T::GetPart, &T::SetPart);
  c.Property(u"Title", &T::FTitle);
  c.ReadOnly(u"Area", &T::Area);
  c.Method(u"Foo", &T::Foo, {u"A", u"B"});
  c.Method(u"IsReady", &T::IsReady);
  // Registering Draw also describes DrawEx, under the alias DrawScaled and ahead of Draw itself.
  c.Method(u"Draw", &T::Draw, {u"X"}).Attribute<DotNetAddOverLoadAttribute>(u"DrawEx", u"DrawScaled");
  c.Method(u"DrawEx", &T::DrawEx, {u"X", u"Scale"});
  // NoSuchMethod is not declared above, so EraseAll must not show up in the description.
  c.Method(u"Erase", &T::Erase).Attribute<DotNetAddOverLoadAttribute>(u"NoSuchMethod", u"EraseAll");
}
KX_REGISTER_CLASS(TDescShapeWrapper, TObject) {
  c.Property(u"Shown", &T::FShown);
  c.Method(u"Show", &T::Show);
}
KX_REGISTER_CLASS(TDescWrapped, TObject) {}
KX_REGISTER_CLASS(TDescGrowing, TObject) {
  c.Method(u"First", &T::First);
  c.Method(u"Later", &T::Later);
}

namespace {

std::vector<String> DescMethodNames(const Ref<IClassInfo>& info) {
  std::vector<String> names;
  for (const auto& m : info->GetMethods()) names.push_back(m->GetName());
  return names;
}

// Gives null for a name that is not there. Most callers use the result unchecked, so a misspelt
// name crashes the test instead of failing an expectation.
Ref<IPropertyInfo> DescPropertyOf(const Ref<IClassInfo>& info, const String& name) {
  for (const auto& p : info->GetProperties())
    if (p->GetName() == name) return p;
  return nullptr;
}

// DrawEx is left out on purpose, so that it can be described only as an overload of Draw. Two
// tests call this, and repeating the same registrations must still leave five methods.
void DescRegisterShapeMethods() {
  for (const char16_t* name : {u"Foo", u"IsReady", u"Draw", u"Erase"})
    TDispatchWrapperRegistry::RegisterMethod(ClassInfo<TDescShape>(), name, String());
}

// The registration takes a factory, but describing a class needs only the wrapper's class, so this
// one makes nothing.
Ref<IDispatch> DescNoWrapper(TObject*, const TMemberListFilter&, bool) { return nullptr; }

}  // namespace

TEST(ClassInfoCache, MethodsTheirOverloadsAndTheirTexts) {
  DescRegisterShapeMethods();
  Ref<IClassInfo> info = ClassInfoCache()->GetClassInfo(ClassInfo<TDescShape>());
  ASSERT_NE(nullptr, info);
  // The overload comes first under its alias; an overload name the class lacks adds nothing.
  EXPECT_EQ((std::vector<String>{u"Foo", u"IsReady", u"DrawScaled", u"Draw", u"Erase"}), DescMethodNames(info));
  const auto& m = info->GetMethods();
  // A value parameter is written as const and a reference as var; without a return type the method
  // becomes a procedure.
  EXPECT_EQ(u"procedure Foo(const A : Int32, var B : String);", m[0]->ToString());
  EXPECT_EQ(u"function IsReady : Int32;", m[1]->ToString());
  EXPECT_EQ(u"function DrawScaled(const X : Int32, const Scale : Double) : Int32;", m[2]->ToString());
  EXPECT_EQ(nullptr, m[0]->GetReturnType());
  // A var parameter counts as both in and out, a const one not as out.
  const Ref<IParameterInfo> b = m[0]->GetParameters()[1];
  EXPECT_TRUE(b->GetInParam());
  EXPECT_TRUE(b->GetOutParam());
  EXPECT_FALSE(m[0]->GetParameters()[0]->GetOutParam());
  EXPECT_EQ(u"TDescShape", info->GetClassName());

  const String text = info->ToString();
  EXPECT_EQ(0u, text.find(u"type\r\n TDescShape = class\r\n public\r\n  procedure Foo("));
  EXPECT_NE(String::npos, text.find(u"  procedure Erase;\r\n published\r\n  Property Width : Int32;\r\n"));
  const String tail = u" end;\r\n";
  // If the tail were missing, rfind would give npos and the comparison would fail, so this proves
  // that the text ends with it.
  EXPECT_EQ(text.size() - tail.size(), text.rfind(tail));
}

TEST(ClassInfoCache, PropertiesTheirTypesAndClassHandles) {
  Ref<IClassInfo> info = ClassInfoCache()->GetClassInfo(ClassInfo<TDescShape>());
  ASSERT_NE(nullptr, info);
  // In declaration order.
  std::vector<String> names;
  for (const auto& p : info->GetProperties()) names.push_back(p->GetName());
  EXPECT_EQ((std::vector<String>{u"Width", u"Ticks", u"Part", u"Title", u"Area"}), names);
  EXPECT_EQ(u"Object", DescPropertyOf(info, u"Ticks")->GetTypeName());
  EXPECT_EQ(u"String", DescPropertyOf(info, u"Title")->GetTypeName());
  EXPECT_EQ(u"Property Ticks : Object;", DescPropertyOf(info, u"Ticks")->ToString());
  EXPECT_TRUE(DescPropertyOf(info, u"Area")->GetCanGet());
  EXPECT_FALSE(DescPropertyOf(info, u"Area")->GetCanSet());
  // A property of a simple type has no class, which handle 0 stands for.
  EXPECT_EQ(0u, DescPropertyOf(info, u"Width")->GetClassAddress());

  const Ref<IPropertyInfo> part = DescPropertyOf(info, u"Part");
  EXPECT_EQ(u"TDescPart", part->GetTypeName());
  ASSERT_NE(0u, part->GetClassAddress());
  EXPECT_EQ(ClassInfo<TDescPart>(), ClassOfHandle(part->GetClassAddress()));
  // The bridge takes the handle back.
  Ref<INativeClassInfo> described = GetNativeClassInfo(ClassOfHandle(part->GetClassAddress()));
  ASSERT_NE(nullptr, described);
  String className;
  EXPECT_EQ(S_OK, described->Get_ClassName(className));
  EXPECT_EQ(u"TDescPart", className);
  // Neither zero nor a number that was never handed out leads to a class; both give null.
  EXPECT_EQ(nullptr, ClassOfHandle(0));
  EXPECT_EQ(nullptr, ClassOfHandle(0x7FFFFFFF));
  EXPECT_EQ(0u, ClassHandleOf(nullptr));
}

TEST(ClassInfoCache, ARegisteredMethodMakesAFreshDescription) {
  TDispatchWrapperRegistry::RegisterMethod(ClassInfo<TDescGrowing>(), u"First", String());
  Ref<IClassInfoCache> cache = ClassInfoCache();
  // Holding this reference keeps the old description alive, so the new one cannot land at the same
  // address and make the pointer comparison below meaningless.
  Ref<IClassInfo> before = cache->GetClassInfo(ClassInfo<TDescGrowing>());
  EXPECT_EQ(before.get(), cache->GetClassInfo(ClassInfo<TDescGrowing>()).get());
  // Methods stay registered: each run of this test adds one under a script name of its own.
  static int runs = 0;
  const String later = u"Later" + IntToStr(++runs);
  TDispatchWrapperRegistry::RegisterMethod(ClassInfo<TDescGrowing>(), u"Later", later);
  Ref<IClassInfo> after = cache->GetClassInfo(ClassInfo<TDescGrowing>());
  EXPECT_NE(before.get(), after.get());
  const std::vector<String> names = DescMethodNames(after);
  // On the second run the names are First, Later1 and Later2, so 1 + 2 = 3.
  ASSERT_EQ(names.size(), static_cast<size_t>(1 + runs));
  EXPECT_EQ(u"First", names.front());
  EXPECT_EQ(later, names.back());
  EXPECT_EQ(nullptr, cache->GetClassInfo(nullptr));
}

TEST(ClassInfoCache, AWrappedClassIsDescribedByItsWrapper) {
  TDispatchWrapperRegistry::RegisterWrapper(ClassInfo<TDescWrapped>(),
                                            TDispatchWrapperClass{ClassInfo<TDescShapeWrapper>(), &DescNoWrapper});
  TDispatchWrapperRegistry::RegisterMethod(ClassInfo<TDescShapeWrapper>(), u"Show", String());
  Ref<IClassInfo> info = ClassInfoCache()->GetClassInfo(ClassInfo<TDescWrapped>());
  ASSERT_NE(nullptr, info);
  // The description is wholly the wrapper's: its class, name, methods and properties take the
  // place of those of TDescWrapped.
  EXPECT_EQ(ClassInfo<TDescShapeWrapper>(), info->GetClass());
  EXPECT_EQ(u"TDescShapeWrapper", info->GetClassName());
  EXPECT_EQ((std::vector<String>{u"Show"}), DescMethodNames(info));
  ASSERT_EQ(1u, info->GetProperties().size());
  EXPECT_EQ(u"Shown", info->GetProperties()[0]->GetName());
}

TEST(NativeBridge, CopiesTheDescriptionAndAnswersBadIndexesWithEUnexpected) {
  DescRegisterShapeMethods();
  Ref<INativeClassInfo> bridge = GetNativeClassInfo(ClassInfo<TDescShape>());
  ASSERT_NE(nullptr, bridge);
  Ref<IReadOnlyCollection> methods;
  ASSERT_EQ(S_OK, bridge->Get_Methods(methods));
  Integer count = 0;
  ASSERT_EQ(S_OK, methods->Get_Count(count));
  // Foo, IsReady, DrawScaled, Draw and Erase: the overload counts as an item of its own.
  EXPECT_EQ(5, count);
  Variant item;
  ASSERT_EQ(S_OK, methods->GetItem(0, item));
  Ref<INativeMethodInfo> foo = Supports<INativeMethodInfo>(item.AsInterface());
  ASSERT_NE(nullptr, foo);
  String text;
  foo->Get_Name(text);
  EXPECT_EQ(u"Foo", text);
  foo->Get_ResultTypeName(text);
  // The variable still held "Foo", so this shows that a procedure's empty result type is really
  // written.
  EXPECT_EQ(u"", text);
  Ref<IReadOnlyCollection> params;
  ASSERT_EQ(S_OK, foo->Get_Parameters(params));
  ASSERT_EQ(S_OK, params->GetItem(1, item));
  Ref<INativeParameterInfo> b = Supports<INativeParameterInfo>(item.AsInterface());
  ASSERT_NE(nullptr, b);
  WordBool flag = 0;
  b->Get_OutParam(flag);
  EXPECT_EQ(cWordTrue, flag);
  b->Get_TypeName(text);
  EXPECT_EQ(u"String", text);

  ASSERT_EQ(S_OK, methods->GetItem(1, item));
  Ref<INativeMethodInfo> ready = Supports<INativeMethodInfo>(item.AsInterface());
  ready->Get_ResultTypeName(text);
  EXPECT_EQ(u"Int32", text);

  Variant untouched(u"kept");
  // The valid indexes are 0 to 4, so 5 is the first one past the end. A failed call must leave the
  // caller's variant as it was.
  EXPECT_EQ(E_UNEXPECTED, methods->GetItem(5, untouched));
  EXPECT_EQ(E_UNEXPECTED, methods->GetItem(-1, untouched));
  EXPECT_EQ(u"kept", untouched.AsString());

  Ref<IReadOnlyCollection> properties;
  ASSERT_EQ(S_OK, bridge->Get_Properties(properties));
  ASSERT_EQ(S_OK, properties->GetItem(4, item));
  Ref<INativePropertyInfo> area = Supports<INativePropertyInfo>(item.AsInterface());
  ASSERT_NE(nullptr, area);
  area->Get_Name(text);
  EXPECT_EQ(u"Area", text);
  area->Get_CanSet(flag);
  // The flag was cWordTrue from the earlier call, so the getter must have written the false.
  EXPECT_EQ(cWordFalse, flag);
  area->Get_CanGet(flag);
  EXPECT_EQ(cWordTrue, flag);
}

}  // namespace Kestrix
