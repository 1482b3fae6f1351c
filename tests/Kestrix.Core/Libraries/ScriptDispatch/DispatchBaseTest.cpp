/*
 * Checks a table-driven script object through the IDispatch calls a script host makes: name
 * lookup, invocation, property writes, error answers and by-reference arguments. The object under
 * test lists its members once in a static table and records the arguments its handlers saw, so a
 * test can invoke a number and then inspect both the answer and the recorded state. Each test
 * makes its own object, so no recorded state passes between them. The last test covers a separate
 * piece, the enumerator that walks a copied list of Variants.
 */
#include <gtest/gtest.h>

#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.DispatchBase.h"
#include "TestSupport.h"

namespace Kestrix {

namespace {

// A hand-written script object: "Add" sums its two arguments, "Swap" exchanges its by-reference arguments,
// "Fail" raises, "Refuse" is not handled, "Value" is a property that can be written, "Sum" and "Total" are one
// member, "Pick" refuses an argument that is no number.
class TCalcObject : public TZCTableDispatchWrapper<TCalcObject> {
 public:
  Variant Value = Variant(0);
  // Copied on entry to the handler, before Swap changes its arguments, so a test sees what arrived
  // and not what was left behind.
  std::vector<Variant> LastArgs;
  // Holds the arguments that came before the value in the latest write; empty after a plain write
  // such as Value = "x".
  std::vector<Variant> LastIndex;

  // A row gives name, number, kind, least argument count, the handler for calls and reads, and the
  // handler for writes. The count is a minimum: Sum states 0 and accepts three arguments. Total
  // repeats number 6 without a handler, so an invocation of 6 has to reach the Sum row.
  static const TDispatchTable<TCalcObject>& DispatchMembers() {
    using S = TCalcObject;
    using A = std::span<Variant>;
    static const TDispatchTable<S> table{
        {u"Add", 1, dkMethod, 2,
         [](S& s, A a) {
           s.LastArgs.assign(a.begin(), a.end());
           // The first argument weighs ten times the second so that a reversed order shows: 3 and
           // 4 give 34, while 4 and 3 would give 43.
           return Variant(a[0].AsInteger() * 10 + a[1].AsInteger());
         }},
        {u"Swap", 2, dkMethod, 2,
         [](S& s, A a) {
           s.LastArgs.assign(a.begin(), a.end());
           // Only the elements of the span change here; carrying them back to the caller's
           // variables is the work of Invoke.
           std::swap(a[0], a[1]);
           return Variant();
         }},
        {u"Fail", 3, dkMethod, 0, [](S&, A) -> Variant { throw EConvertError(u"no can do"); }},
        {u"Refuse", 4, dkMethod},
        {u"Value", 5, dkProperty, 0, [](S& s, A) { return s.Value; },
         [](S& s, const Variant& v, std::span<const Variant> index) {
           s.Value = v;
           s.LastIndex.assign(index.begin(), index.end());
         }},
        {u"Sum", 6, dkMethod, 0, [](S&, A a) { return Variant(static_cast<Integer>(a.size())); }},
        {u"Total", 6, dkMethod},
        {u"Pick", 7, dkMethod, 1,
         [](S&, A a) {
           // Ends the call as not handled, which the caller sees as E_FAIL and not as a script
           // exception.
           if (!VarIsNumeric(a[0])) DispatchNotHandled();
           return a[0];
         }},
    };
    return table;
  }
};

}  // namespace

TEST(DispatchBase, NameLookupStopsAtTheFirstUnknownName) {
  Ref<TCalcObject> obj = Make<TCalcObject>();
  IDispatch* d = obj.get();

  DISPID id = 0;
  // The table spells this name "Add", so the lookup ignores case.
  EXPECT_EQ(DispatchGetIDOfName(d, u"ADD", id), S_OK);
  EXPECT_EQ(id, 1);
  EXPECT_EQ(DispatchGetIDOfName(d, u"value", id), S_OK);
  EXPECT_EQ(id, 5);

  // Known then unknown then known: the first two entries are set, the third is left alone.
  const String names[] = {u"Swap", u"Nope", u"Add"};
  // 7 is the number of none of the three names looked up, so an entry that still holds 7 was not
  // written.
  DISPID ids[] = {7, 7, 7};
  EXPECT_EQ(d->GetIDsOfNames(TGUID{}, names, 3, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], 2);
  EXPECT_EQ(ids[1], -1);
  EXPECT_EQ(ids[2], 7);

  // An empty list of names counts as an unknown name, not as success.
  EXPECT_EQ(d->GetIDsOfNames(TGUID{}, names, 0, 0, ids), DISP_E_UNKNOWNNAME);

  // Starts at a value other than 0 to prove that the call writes the count.
  Integer count = 5;
  EXPECT_EQ(d->GetTypeInfoCount(count), S_OK);
  EXPECT_EQ(count, 0);
  Ref<IInterface> info;
  EXPECT_EQ(d->GetTypeInfo(0, 0, info), E_NOTIMPL);
  EXPECT_EQ(Supports<IZCDispatchWrapper>(d)->GetImplementation(), static_cast<TObject*>(obj.get()));
}

TEST(DispatchBase, CallsReceiveTheScriptsArgumentOrder) {
  Ref<TCalcObject> obj = Make<TCalcObject>();
  Variant result;
  EXPECT_EQ(DispatchInvoke(obj.get(), 1, DISPATCH_METHOD, {Variant(3), Variant(4)}, &result), S_OK);
  EXPECT_EQ(result.AsInteger(), 34);
  // A read with or without the method flag is a call too.
  EXPECT_EQ(DispatchInvoke(obj.get(), 1, DISPATCH_PROPERTYGET, {Variant(1), Variant(2)}, &result), S_OK);
  EXPECT_EQ(result.AsInteger(), 12);
  EXPECT_EQ(DispatchInvoke(obj.get(), 1, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {Variant(5), Variant(6)}, &result),
            S_OK);
  EXPECT_EQ(result.AsInteger(), 56);
}

TEST(DispatchBase, ResultCodes) {
  Ref<TCalcObject> obj = Make<TCalcObject>();
  Variant result;
  struct Case {
    DISPID ID;
    Word Flags;
    HRESULT Expected;
  };
  // A number of -1, no flags, or a read mixed with a write is turned down as member not found. A
  // call that gets as far as the members but finds no handler for it answers E_FAIL.
  const Case cases[] = {
      {-1, DISPATCH_METHOD, DISP_E_MEMBERNOTFOUND},
      {4, DISPATCH_METHOD, E_FAIL},                      // not handled
      {99, DISPATCH_PROPERTYGET, E_FAIL},                // unknown numbers are the subclass's to refuse
      {1, 0, DISP_E_MEMBERNOTFOUND},                     // no flags
      {1, DISPATCH_PROPERTYGET | DISPATCH_PROPERTYPUT, DISP_E_MEMBERNOTFOUND},
      {4, DISPATCH_PROPERTYPUT, E_FAIL},                 // put not handled
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ID);
    EXPECT_EQ(DispatchInvoke(obj.get(), c.ID, c.Flags, {Variant(1), Variant(2)}, &result), c.Expected);
  }
}

TEST(DispatchBase, MemberTableRules) {
  Ref<TCalcObject> obj = Make<TCalcObject>();
  DISPID id = 0;
  EXPECT_EQ(S_OK, DispatchGetIDOfName(obj.get(), u"TOTAL", id));  // a second name of a member
  EXPECT_EQ(6, id);
  // Part of a name is no match, even though "Tota" begins "Total".
  EXPECT_EQ(DISP_E_UNKNOWNNAME, DispatchGetIDOfName(obj.get(), u"Tota", id));
  struct Case {
    const char* Name;
    DISPID ID;
    Word Flags;
    std::vector<Variant> Args;
    HRESULT Expected;
    Variant Result;
  };
  const Case cases[] = {
      {"too few arguments", 1, DISPATCH_METHOD, {Variant(1)}, E_FAIL, Variant()},
      {"enough arguments", 1, DISPATCH_PROPERTYGET, {Variant(1), Variant(2)}, S_OK, Variant(12)},
      {"the entry with the handler answers", 6, DISPATCH_METHOD, {Variant(1), Variant(2), Variant(3)}, S_OK,
       Variant(3)},
      {"an argument the handler refuses", 7, DISPATCH_METHOD, {Variant(u"x")}, E_FAIL, Variant()},
      {"an argument the handler takes", 7, DISPATCH_METHOD, {Variant(5)}, S_OK, Variant(5)},
      {"a member without a write", 1, DISPATCH_PROPERTYPUT, {Variant(1)}, E_FAIL, Variant()},
  };
  for (const Case& c : cases) {
    // Fresh for each case, so the empty result expected of a failing call cannot be hidden or
    // faked by the case before.
    Variant result;
    EXPECT_EQ(c.Expected, DispatchInvoke(obj.get(), c.ID, c.Flags, c.Args, &result)) << c.Name;
    EXPECT_TRUE(VarSameValue(c.Result, result)) << c.Name;
  }
}

TEST(DispatchBase, AnErrorInsideBecomesAnExceptionAnswer) {
  Ref<TCalcObject> obj = Make<TCalcObject>();
  Variant result;
  TExcepInfo info;
  EXPECT_EQ(DispatchInvoke(obj.get(), 3, DISPATCH_METHOD, {}, &result, &info), DISP_E_EXCEPTION);
  EXPECT_EQ(info.wCode, 9999);
  EXPECT_EQ(info.bstrSource, u"EConvertError");
  EXPECT_EQ(info.bstrDescription, u"no can do");
  // Without an exception record only the code comes back.
  EXPECT_EQ(DispatchInvoke(obj.get(), 3, DISPATCH_METHOD, {}, &result, nullptr), DISP_E_EXCEPTION);
}

TEST(DispatchBase, PutsPassTheValueAndTheIndexArguments) {
  Ref<TCalcObject> obj = Make<TCalcObject>();
  // With a single argument that argument is the value, and the index list is empty.
  EXPECT_EQ(DispatchInvoke(obj.get(), 5, DISPATCH_PROPERTYPUT, {Variant(u"x")}, nullptr), S_OK);
  EXPECT_EQ(obj->Value.AsString(), u"x");
  EXPECT_TRUE(obj->LastIndex.empty());
  // In script order the value comes last: 7 is the index and "y" the value. A put by reference
  // takes the same path as a plain put.
  EXPECT_EQ(DispatchInvoke(obj.get(), 5, DISPATCH_PROPERTYPUTREF, {Variant(7), Variant(u"y")}, nullptr), S_OK);
  EXPECT_EQ(obj->Value.AsString(), u"y");
  ASSERT_EQ(obj->LastIndex.size(), 1u);
  EXPECT_EQ(obj->LastIndex[0].AsInteger(), 7);
  // The method flag beside a put does not turn it into a call; the write still happens.
  EXPECT_EQ(DispatchInvoke(obj.get(), 5, DISPATCH_PROPERTYPUT | DISPATCH_METHOD, {Variant(8)}, nullptr), S_OK);
  EXPECT_EQ(obj->Value.AsInteger(), 8);
  // A put without any value has nothing to assign.
  EXPECT_EQ(DispatchInvoke(obj.get(), 5, DISPATCH_PROPERTYPUT, {}, nullptr), DISP_E_BADPARAMCOUNT);
}

TEST(DispatchBase, ByReferenceArgumentsAreWrittenBack) {
  Ref<TCalcObject> obj = Make<TCalcObject>();
  Variant a(u"first"), b(u"second");
  // COM order: the last argument first.
  Variant args[2];
  // Runs parallel to rgvarg, so slot 0 stands for the last argument, b. The Variants in args stay
  // empty, and the values reach the handler through these pointers.
  Variant* refs[2] = {&b, &a};
  TDispParams params;
  params.rgvarg = args;
  params.rgpvarRef = refs;
  params.cArgs = 2;
  Variant result;
  EXPECT_EQ(obj->Invoke(2, TGUID{}, 0, DISPATCH_METHOD, params, &result, nullptr, nullptr), S_OK);
  ASSERT_EQ(obj->LastArgs.size(), 2u);
  EXPECT_EQ(obj->LastArgs[0].AsString(), u"first");
  // The handler gets "first", "second" and swaps them. Its element 0 goes back to a and element 1
  // to b, so the reversal must be undone both on the way in and on the way out.
  EXPECT_EQ(a.AsString(), u"second");
  EXPECT_EQ(b.AsString(), u"first");
}

}  // namespace Kestrix

namespace Kestrix {

TEST(DispatchBase, MemberKindsComeFromTheTable) {
  Ref<TCalcObject> obj = Make<TCalcObject>();
  IZCDispatchMemberKind& kinds = *obj;
  EXPECT_TRUE(kinds.IsMethod(1));   // Add
  EXPECT_FALSE(kinds.IsMethod(5));  // Value
  EXPECT_TRUE(kinds.IsMethod(6));   // Sum and Total
  // Numbers without a table row, 42 and -1 alike, are reported as no method instead of raising an
  // error.
  EXPECT_FALSE(kinds.IsMethod(42));
  EXPECT_FALSE(kinds.IsMethod(-1));
}

TEST(DispatchBase, AVariantEnumeratorWalksItsSnapshotAndItsClonesGoOnAlone) {
  std::vector<Variant> items{Variant(1), Variant(u"two"), Variant(3)};
  Ref<IEnumVARIANT> e = NewVariantEnumerator(items);
  items.clear();  // the enumerator kept its own copy

  Variant got[2];
  Cardinal fetched = 99;
  ASSERT_EQ(e->Next(1, got, &fetched), S_OK);
  EXPECT_EQ(fetched, 1u);
  EXPECT_EQ(got[0].AsInteger(), 1);

  Ref<IEnumVARIANT> clone;
  // Cloned after one item was taken, so the clone starts at "two" and the reads of the original
  // below must not move it.
  ASSERT_EQ(e->Clone(clone), S_OK);
  ASSERT_EQ(e->Next(2, got, &fetched), S_OK);
  EXPECT_EQ(fetched, 2u);
  EXPECT_EQ(VarToStr(got[0]), u"two");
  EXPECT_EQ(got[1].AsInteger(), 3);
  EXPECT_EQ(e->Next(1, got, &fetched), S_FALSE);  // at the end: nothing more, and no fault
  EXPECT_EQ(fetched, 0u);

  // The clone stays where the original was when it was made.
  ASSERT_EQ(clone->Next(2, got, nullptr), S_OK);
  EXPECT_EQ(VarToStr(got[0]), u"two");
  // The clone has already taken its last item, so there is nothing left to skip. S_FALSE reports
  // the shortfall, and Reset still brings it back to the first item.
  EXPECT_EQ(clone->Skip(5), S_FALSE);
  ASSERT_EQ(clone->Reset(), S_OK);
  ASSERT_EQ(clone->Next(1, got, &fetched), S_OK);
  EXPECT_EQ(got[0].AsInteger(), 1);
  // The fetched count may be null, as in the call above, but the target array may not.
  EXPECT_EQ(clone->Next(1, nullptr, &fetched), E_POINTER);
}

}  // namespace Kestrix
