/*
 * Checks a target dependency record and the list that holds such records. The record tests follow
 * a parameter list into a record and on into its clone, comparing references to tell a shared
 * object from a copied one. The list tests build on a three-record list and tell apart assigning,
 * which shares the records, and cloning, which makes new ones.
 */
#include "Core/Stepping/Kestrix.Core.Stepping.Target.Dependency.h"

#include "Kestrix.Core/Core/Actions/ActionsTestSupport.h"

namespace Kestrix::Testing {
namespace {

class TargetDependency : public ::testing::Test {
 protected:

  static Ref<ITargetDependencies> Three() {
    Ref<ITargetDependencies> d = Make<TTargetDependencies>();
    // The null stands for no parameters; each record is enabled and does not reset the chain.
    for (const char16_t* id : {u"{A}", u"{B}", u"{C}"}) d->Add(id, nullptr, false, true);
    return d;
  }
  static std::vector<String> Ids(const Ref<ITargetDependencies>& d) {
    std::vector<String> out;
    for (const auto& r : d->GetItems()) out.push_back(r->GetTargetID());
    return out;
  }
};

TEST_F(TargetDependency, ANewRecordAndItsClone) {
  auto values = Make<TTargetParamValueList>();
  values->AddParamValue(u"P", u"1");
  auto record = Make<TTargetDependency>(u"{A}", Ref<ITargetParamValueList>(values.get()), true, false);
  EXPECT_EQ(record->GetTargetID(), u"{A}");
  EXPECT_TRUE(record->GetResetDependencyChain());
  EXPECT_FALSE(record->GetEnabled());
  ASSERT_EQ(record->GetParams()->GetCount(), 1);
  EXPECT_FALSE(record->GetParams() == Ref<ITargetParamValueList>(values.get()));  // its own list, same items
  EXPECT_TRUE(record->GetParams()->GetParameterValueItem(0) == values->GetParameterValueItem(0));

  Ref<ITargetDependency> clone = record->Clone();
  EXPECT_EQ(clone->GetTargetID(), u"{A}");
  EXPECT_TRUE(clone->GetResetDependencyChain());
  EXPECT_FALSE(clone->GetEnabled());
  EXPECT_TRUE(clone->GetParams()->GetParameterValueItem(0) == values->GetParameterValueItem(0));

  auto fresh = Make<TTargetDependency>();
  EXPECT_TRUE(fresh->GetEnabled());
  EXPECT_FALSE(fresh->GetResetDependencyChain());
  EXPECT_EQ(fresh->GetParams()->GetCount(), 0);
  // Set twice on purpose: the count stays 1 because the second call replaces the items of the
  // first, where appending would give 2.
  fresh->SetParams(Ref<ITargetParamValueList>(values.get()));
  fresh->SetParams(Ref<ITargetParamValueList>(values.get()));
  EXPECT_EQ(fresh->GetParams()->GetCount(), 1);
}

TEST_F(TargetDependency, ListOperations) {
  Ref<ITargetDependencies> d = Three();
  // The lookup ignores case: "{b}" finds the "{B}" at index 1.
  EXPECT_EQ(d->IndexOf(u"{b}"), 1);
  EXPECT_EQ(d->IndexOf(u"{Z}"), -1);

  Ref<ITargetDependencies> copy = Make<TTargetDependencies>();
  // Gives the target an item of its own, so the check below shows that assigning drops the old
  // contents.
  copy->Add(u"{X}", nullptr, false, true);
  copy->Assign(d);
  EXPECT_EQ(Ids(copy), (std::vector<String>{u"{A}", u"{B}", u"{C}"}));
  EXPECT_TRUE(copy->GetItem(0) == d->GetItem(0));

  // A record that is not in the list is ignored, with no error and no change of the count.
  d->Delete(Make<TTargetDependency>());
  EXPECT_EQ(d->GetCount(), 3);
  d->Delete(d->GetItem(1));
  EXPECT_EQ(Ids(d), (std::vector<String>{u"{A}", u"{C}"}));
  // Two records are left after the delete, so index 2 is now one past the end.
  EXPECT_THROW(d->GetItem(2), EListError);

  Ref<ITargetDependencies> clone = copy->Clone();
  EXPECT_EQ(Ids(clone), Ids(copy));
  EXPECT_FALSE(clone->GetItem(0) == copy->GetItem(0));
  copy->Clear();
  EXPECT_EQ(copy->GetCount(), 0);
}

}  // namespace
}  // namespace Kestrix::Testing
