/*
 * Checks the list of target parameter values on its own and through the serialization interface,
 * without any XML. Items are added by name and value, then looked up, removed, shared with a
 * second list, or walked as child objects and rebuilt by class name. The last test relies on the
 * registry knowing the item and list classes by their stored names.
 */
#include "Core/Variables/Kestrix.Core.Variables.TargetParamValues.h"
#include "Kestrix.Core/Core/Variables/TargetParamValuesTestSupport.h"
#include "RTL/Reflection.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

Ref<ITargetParamValueList> NewList() { return Ref<ITargetParamValueList>(Make<TTargetParamValueList>()); }

TEST(TargetParamValueList, FindsNamesExactlyAndTheFirstOfTwo) {
  Ref<ITargetParamValueList> list = NewList();
  list->AddParamValue(u"Count", u"1");
  list->AddParamValue(u"Other", u"2");
  list->AddParamValue(u"Count", u"3");
  // "Count" sits at indexes 0 and 2, and the lookup gives the lower one.
  EXPECT_EQ(0, list->IndexOfName(u"Count"));
  EXPECT_EQ(-1, list->IndexOfName(u"COUNT"));
  EXPECT_EQ(u"", list->GetParameterValueItem(1)->GetOutVariableName());
  EXPECT_THROW(list->GetParameterValueItem(3), EArgumentOutOfRangeException);
  Ref<ITargetParamValue> second = list->GetParameterValueItem(1);
  // Removing "Other" at index 1 moves the second "Count" from index 2 to 1, which is why "3" is
  // read there afterwards.
  list->Remove(second);
  EXPECT_EQ(2, list->GetCount());
  EXPECT_EQ(u"3", list->GetParameterValueItem(1)->GetValue());
}

TEST(TargetParamValueList, ApplySharesTheItems) {
  Ref<ITargetParamValueList> source = NewList();
  source->AddParamValue(u"A", u"1");
  source->AddParamValue(u"B", u"2");
  Ref<ITargetParamValueList> target = NewList();
  target->AddParamValue(u"Old", u"x");
  // Apply replaces rather than appends: "Old" is gone and the count is 2, not 3.
  target->Apply(source);
  ASSERT_EQ(2, target->GetCount());
  EXPECT_EQ(u"A", target->GetParameterValueItem(0)->GetVariableName());
  EXPECT_EQ(u"B", target->GetParameterValueItem(1)->GetVariableName());
  // The write goes through the target and shows up in the source, since both lists hold the same
  // item objects.
  target->GetParameterValueItem(0)->SetValue(u"changed");
  EXPECT_EQ(u"changed", source->GetParameterValueItem(0)->GetValue());
}

TEST(TargetParamValueList, StoresItsItemsAsChildrenInOrder) {
  Ref<ITargetParamValueList> list = NewList();
  for (const char16_t* n : {u"One", u"Two", u"Three"}) list->AddParamValue(n, String(n) + u"-value");
  list->GetParameterValueItem(2)->SetOutVariableName(u"Back");

  // Read back the way a reader does: create each child by its class, copy its published properties.
  Ref<ITargetParamValueList> read = NewList();
  Supports<ISerializable>(list)->GetChildren([&](const Ref<ISerializable>& child) {
    TObject* source = child->GetImplementation();
    TClass cls = TSerializationRegistry::FindClass(GetSerializeName(source));
    // Inside the lambda a failed ASSERT leaves only this callback, so the walk can go on; the
    // count check after it then stops the test.
    ASSERT_NE(nullptr, cls);
    Ref<ISerializable> copy = TSerializableObject::CreateEx(cls, Supports<ISerializable>(read), cls->ClassName());
    for (const TPropInfo* p : cls->GetProperties())
      if (p->Visibility() == TMemberVisibility::mvPublished && p->PropType() == TypeInfoString())
        SetStrProp(copy->GetImplementation(), p, GetStrProp(source, p));
    Supports<ISerializable>(read)->AddChildObject(copy);
  });
  // Checked first because the comparison helper stops at the end of the shorter list and would
  // pass over missing items.
  ASSERT_EQ(3, read->GetCount());
  Testing::ExpectSameParamValues(list, read);
  EXPECT_EQ(ClassInfo<TTargetParamValue>(), TSerializationRegistry::FindClass(u"target.argvalue"));
  EXPECT_EQ(ClassInfo<TTargetParamValueList>(), TSerializationRegistry::FindClass(u"target.argvalues"));
  EXPECT_EQ(ClassInfo<TTargetParamValueList>(), TSerializationRegistry::FindClass(u"TTargetParamValueList"));
}

}  // namespace
}  // namespace Kestrix
