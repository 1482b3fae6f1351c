/*
 * Exercises a string list whose items can hold reference-counted interfaces beside their text.
 * TValue counts its live instances in an integer owned by the test, which shows exactly when the
 * list takes or drops a reference. The tests cover the lifetime of held objects, lookup by object
 * identity, and ordinary text, sorting and duplicate handling.
 */
#include "Core/Classes/Kestrix.Core.Classes.InterfacedStringList.h"

#include "RTL/WeakReference.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

struct IValue : virtual IInterface {
  KX_INTERFACE_NOGUID(IValue)
  virtual Integer Value() = 0;
};

class TValue : public TWeakReferencedObject, public virtual IValue {
 public:
  TValue(Integer v, Integer* alive) : FValue(v), FAlive(alive) { ++*FAlive; }
  ~TValue() override { --*FAlive; }
  Integer Value() override { return FValue; }

 private:
  Integer FValue;
  // Points into the test's stack frame; the integer must outlive the TValue, because the
  // destructor writes through this pointer.
  Integer* FAlive;
};

TEST(InterfacedStringList, HeldInterfacesLiveAsLongAsTheirItems) {
  Integer alive = 0;
  for (bool hashed : {false, true}) {
    auto list = TInterfacedStringList::Create(hashed);
    list->AddObject(u"one", Make<TValue>(1, &alive));
    list->AddObject(u"two", Make<TValue>(2, &alive));
    EXPECT_EQ(2, list->Add(u"bare"));
    EXPECT_EQ(2, alive);
    EXPECT_EQ(nullptr, list->GetObject(2));
    EXPECT_EQ(1, Supports<IValue>(list->GetObject(0))->Value());

    list->Delete(0);  // releases what the item held: that was the last reference
    EXPECT_EQ(1, alive);
    list->Delete(7);   // ignored
    list->Delete(-1);  // ignored
    EXPECT_EQ(2, list->GetCount());

    list->SetObject(1, Make<TValue>(3, &alive));  // the bare item gets a wrapper
    EXPECT_EQ(3, Supports<IValue>(list->GetObject(1))->Value());
    // Drops the object with value 3, so alive falls from 2 to 1 and only the one held by "two" is
    // left.
    list->SetObject(1, nullptr);
    EXPECT_EQ(1, alive);
    EXPECT_THROW(list->GetObject(5), EStringListError);
  }
  EXPECT_EQ(0, alive);  // the last reference to each list cleared it
}

TEST(InterfacedStringList, ObjectsAreFoundByReference) {
  Integer alive = 0;
  auto list = TInterfacedStringList::Create();
  Ref<IInterface> a = Make<TValue>(5, &alive);
  Ref<IInterface> b = Make<TValue>(5, &alive);  // an equal value, another object
  list->AddObject(u"a", a);
  // Inserting at 0 pushes the item for a up to index 1.
  list->InsertObject(0, u"b", b);
  EXPECT_EQ(1, list->IndexOfObject(a));
  EXPECT_EQ(0, list->IndexOfObject(b));
  // The temporary also has the value 5 but is in no item, so a comparison by value would wrongly
  // find one here.
  EXPECT_EQ(-1, list->IndexOfObject(Make<TValue>(5, &alive)));
  list->Remove(a);
  EXPECT_EQ(1, list->GetCount());
  EXPECT_EQ(u"b", list->GetString(0));
  list->Remove(a);  // nothing left to remove
  EXPECT_EQ(1, list->GetCount());
  list->Clear();
  EXPECT_EQ(0, list->GetCount());
  // The list has let go of both objects, so these two locals are the last references and alive can
  // reach 0 only after both are cleared.
  a = nullptr;
  b = nullptr;
  EXPECT_EQ(0, alive);
}

TEST(InterfacedStringList, ListOperations) {
  auto list = TInterfacedStringList::Create();
  list->SetText(u"c=3\r\na=1\nb=2\r\n");
  EXPECT_EQ(3, list->GetCount());
  EXPECT_EQ(1, list->IndexOfName(u"a"));
  // Starting from c, a, b, the exchange gives b, a, c and the move then gives a, b, c.
  list->Exchange(0, 2);
  list->Move(0, 1);
  EXPECT_EQ(u"a=1\r\nb=2\r\nc=3\r\n", list->GetText());
  list->Insert(0, u"z=9");
  list->Sort();
  Integer index = -1;
  // Sorted, the items are a=1, b=2, c=3, z=9. The index starts at -1, so the 2 must come from
  // Find.
  EXPECT_TRUE(list->Find(u"c=3", index));
  EXPECT_EQ(2, index);
  EXPECT_EQ(3, list->IndexOf(u"z=9"));
  list->SetString(3, u"y");
  EXPECT_EQ(u"y", list->GetString(3));
  EXPECT_EQ(dupIgnore, list->GetDuplicates());
  list->SetDuplicates(dupError);
  EXPECT_EQ(dupError, list->GetDuplicates());
}

}  // namespace
}  // namespace Kestrix
