/*
 * Builds small collections of lists from a table and checks the dependency tree resolved from
 * them. The first list of each table is the root; its tree is flattened into the order in which
 * dependencies would run, or the failure text is compared. Further tests check which records the
 * tree shares with the lists and what the two yes-or-no queries answer, including where they
 * raise.
 */
#include "Core/Stepping/Kestrix.Core.Stepping.Target.DependencyResolver.h"

#include "Core/Stepping/Kestrix.Core.Stepping.Target.Dependency.h"
#include "Core/Stepping/Kestrix.Core.Stepping.Target.h"
#include "Kestrix.Core/Core/Actions/ActionsTestSupport.h"

namespace Kestrix::Testing {
namespace {

// Each list is named by its target id and lists the target ids it depends on; "-" in front disables a record.
using TGraph = std::vector<std::pair<String, std::vector<String>>>;

// The order of the table is kept and nothing is checked here, so a table may name a list that does
// not exist or form a cycle. Finding that is the resolver's work.
Ref<ITargetCollection> Lists(const TGraph& graph) {
  auto lists = Make<TTargetCollection>();
  for (const auto& [id, dependencies] : graph) {
    auto list = Make<TTarget>();
    list->SetTargetID(id);
    list->SetListName(id);
    for (const String& d : dependencies) {
      const bool disabled = !d.empty() && d[0] == u'-';
      // The mark is cut off and turned into the enabled argument: "-B" becomes a disabled record
      // for B. No record here has parameters or resets the chain.
      list->GetDependencies()->Add(disabled ? d.substr(1) : d, nullptr, false, !disabled);
    }
    lists->Add(list);
  }
  return lists;
}

// Keeps order and duplicates, so a list that is reached twice appears twice.
std::vector<String> Ids(const std::vector<Ref<ITargetDependency>>& records) {
  std::vector<String> out;
  for (const auto& r : records) out.push_back(r->GetTargetID());
  return out;
}

using Resolver = TTargetDependencyResolver;
const String cCycle = u"EDependencyCircularReference: Item [%s] and [%s] reference each other.";

TEST(TargetDependencyResolver, FlattenedOrderAndFailures) {
  struct Case {
    const char* name;
    TGraph graph;  // the first list is resolved
    std::vector<String> order;  // flattened with Unique and ExcludeRoot
    String error;               // class and text; empty when resolving succeeds
  } cases[] = {
      {"no dependencies", {{u"A", {}}}, {}, u""},
      {"dependencies run before their dependents", {{u"A", {u"B", u"C"}}, {u"B", {u"D"}}, {u"C", {}}, {u"D", {}}},
       {u"D", u"B", u"C"}, u""},
      {"a diamond keeps both records of the shared list",
       {{u"A", {u"B", u"C"}}, {u"B", {u"D"}}, {u"C", {u"D"}}, {u"D", {}}}, {u"D", u"B", u"D", u"C"}, u""},
      {"disabled records are expanded too", {{u"A", {u"-B"}}, {u"B", {u"C"}}, {u"C", {}}}, {u"C", u"B"}, u""},
      {"target ids match ignoring case", {{u"A", {u"b"}}, {u"B", {}}}, {u"b"}, u""},
      {"a list depending on itself", {{u"A", {u"A"}}}, {}, cCycle},
      {"two lists depending on each other", {{u"A", {u"B"}}, {u"B", {u"A"}}}, {}, cCycle},
      {"a cycle below the root", {{u"A", {u"B"}}, {u"B", {u"C"}}, {u"C", {u"b"}}}, {}, cCycle},
      {"an unknown list", {{u"A", {u"X"}}}, {},
       u"EDependencyNotFound: Action List [X] not found in Action List Collection provided"},
      {"an unknown list two levels down", {{u"A", {u"B"}}, {u"B", {u"C"}}, {u"C", {u"Y"}}}, {},
       u"EDependencyNotFound: Action List [Y] not found in Action List Collection provided"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<ITargetCollection> lists = Lists(c.graph);
    Ref<ITarget> target = lists->GetListByTargetID(c.graph[0].first);
    Ref<ITargetDependencyNode> tree;
    // An exception is turned into text here and leaves tree null, so the tree may be used in the
    // success branch alone.
    const String error = MessageOf([&] { tree = Resolver::ResolveDependenciesFor(target, lists); },
                                   TMessageForm::ClassAndMessage);
    if (c.error.empty()) {
      // Has to stop the test on failure, since the next line goes through tree.
      ASSERT_EQ(error, u"<nothing raised>");
      EXPECT_EQ(Ids(tree->Flattern({TFlatternOption::Unique, TFlatternOption::ExcludeRoot})), c.order);
    } else {
      EXPECT_EQ(error, c.error);
    }
  }
}

TEST(TargetDependencyResolver, TheRootIsANewRecordAndChildrenShareTheListsRecords) {
  Ref<ITargetCollection> lists = Lists({{u"A", {u"B"}}, {u"B", {}}});
  Ref<ITarget> a = lists->GetListByTargetID(u"A");
  Ref<ITargetDependencyNode> tree = Resolver::ResolveDependenciesFor(a, lists);
  Ref<ITargetDependency> root = tree->GetData();
  EXPECT_EQ(root->GetTargetID(), u"A");
  EXPECT_TRUE(root->GetEnabled());
  EXPECT_FALSE(root->GetResetDependencyChain());
  EXPECT_EQ(root->GetParams()->GetCount(), 0);
  EXPECT_EQ(tree->GetParent(), nullptr);
  ASSERT_EQ(tree->GetChildren().size(), 1u);
  // Compares the objects, not their ids: the child node holds the very record from A's dependency
  // list, so a change to that record shows in the tree.
  EXPECT_TRUE(tree->GetChildren()[0]->GetData() == a->GetDependencies()->GetItem(0));
  // Without ExcludeRoot the root's own record is in the result, and it comes last because the list
  // runs after what it depends on.
  EXPECT_EQ(Ids(tree->Flattern({TFlatternOption::Unique})), (std::vector<String>{u"B", u"A"}));
}

TEST(TargetDependencyResolver, HostQueries) {
  Ref<ITargetCollection> diamond = Lists({{u"A", {u"B", u"C"}}, {u"B", {u"D"}}, {u"C", {u"D"}}, {u"D", {}}});
  auto list = [&](const char16_t* id) { return diamond->GetListByTargetID(id); };
  struct Case {
    const char16_t* target;
    const char16_t* dependentOf;
    bool answer;
  } cases[] = {
      {u"D", u"A", true}, {u"d", u"B", true}, {u"A", u"A", true}, {u"A", u"D", false}, {u"C", u"B", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Resolver::TargetIsDependentOf(list(c.target), list(c.dependentOf), diamond), c.answer)
        << StringToUTF8(c.target) << " of " << StringToUTF8(c.dependentOf);
  }

  EXPECT_FALSE(Resolver::TargetHasCircularDependencies(list(u"A"), diamond));
  Ref<ITargetCollection> cycle = Lists({{u"A", {u"B"}}, {u"B", {u"A"}}});
  // A cycle is the answer true here and not an exception, while an unknown list below still
  // raises, so a caller has to be ready for both.
  EXPECT_TRUE(Resolver::TargetHasCircularDependencies(cycle->GetListByTargetID(u"A"), cycle));
  Ref<ITargetCollection> unknown = Lists({{u"A", {u"X"}}});
  EXPECT_THROW(Resolver::TargetHasCircularDependencies(unknown->GetListByTargetID(u"A"), unknown),
               EDependencyNotFound);
}

}  // namespace
}  // namespace Kestrix::Testing
