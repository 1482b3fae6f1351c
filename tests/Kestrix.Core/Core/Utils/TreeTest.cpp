/*
 * Checks tree nodes that hold reference-counted values: walks by callback and by visitor,
 * flattening, ownership, duplicate detection and sorting. Most of the walks run over one small
 * sample tree and record the labels in the order met, so an expected list shows both the order and
 * the point where a walk stopped. Head recursion handles a node before the walk goes on, tail
 * recursion after it, and either can run down to the children or up to the parents. Values are
 * compared by object or by label depending on the test, which is why labels may repeat.
 */
#include "Core/Utils/Kestrix.Core.Utils.Tree.h"

#include "TestSupport.h"

namespace Kestrix::Testing {
namespace {

// A value object: the tree's Unique option tells values apart by identity, not by label.
class TBox : public TInterfacedObject {
 public:
  explicit TBox(String label) : Label(std::move(label)) {}
  String Label;
};
using TBoxRef = Ref<TBox>;
using INode = ITreeNode<TBoxRef>;
using TNodeRef = Ref<INode>;

// Each call creates a new value object, so two nodes made with the same label are equal by label
// but not by identity.
TNodeRef Node(const String& label) { return TNodeRef(Make<TTreeNode<TBoxRef>>(TBoxRef(Make<TBox>(label)))); }
String LabelOf(const TNodeRef& node) { return node->GetData()->Label; }

std::vector<String> Labels(const std::vector<TBoxRef>& values) {
  std::vector<String> out;
  for (const auto& v : values) out.push_back(v->Label);
  return out;
}

// 1 -> {2 -> {4, 5}, 3}
struct TSample {
  // Members are initialised in the order they are declared, so a parent must stand above the nodes
  // added to it: Two needs Root, and Four and Five need Two.
  TNodeRef Root = Node(u"1");
  TNodeRef Two = Root->AddChild(Node(u"2"));
  TNodeRef Three = Root->AddChild(Node(u"3"));
  TNodeRef Four = Two->AddChild(Node(u"4"));
  TNodeRef Five = Two->AddChild(Node(u"5"));

  // An unknown label gives null, and the tests call Accept on the result directly, so a case may
  // only start at a label of the sample.
  TNodeRef ByLabel(const String& label) const {
    for (const TNodeRef& n : {Root, Two, Three, Four, Five})
      if (LabelOf(n) == label) return n;
    return nullptr;
  }
};

// Records what a traversal shows the visitor; Visit clears visitChildren at StopBelow, AfterVisit answers false
// at FailAt.
class TRecordingVisitor : public TInterfacedObject, public virtual ITreeNodeVisitor<TBoxRef> {
 public:
  void BeginVisit() override { Log.push_back(u"begin"); }
  void EndVisit() override { Log.push_back(u"end"); }
  bool IsActive() override { return Active; }
  bool CanVisit(const TNodeRef& node) override { return LabelOf(node) != Skip; }
  void Visit(const TNodeRef& node, bool& visitChildren) override {
    // Logged before the flags change, so the node that stops a walk or turns the visitor inactive
    // still appears in the log.
    Log.push_back(LabelOf(node));
    if (LabelOf(node) == StopBelow) visitChildren = false;
    if (LabelOf(node) == GoInactiveAt) Active = false;
  }
  bool AfterVisit(const TNodeRef& node) override { return LabelOf(node) != FailAt; }

  std::vector<String> Log;
  bool Active = true;
  String Skip, StopBelow, FailAt, GoInactiveAt;
};

constexpr auto Head = TRecursionMethod::HeadRecursion;
constexpr auto Tail = TRecursionMethod::TailRecursion;
constexpr auto Children = TVisitorDirection::VisitChildren;
constexpr auto Parents = TVisitorDirection::VisitParents;

// Tail order is children before their parent. With false at 5, the walk from 1 therefore ends
// after 4 and 5 and never reaches 2, 3 or 1. With false at 1 all five nodes are visited, yet the
// result is still false because the root comes last.
TEST(TreeNode, TraversalOrders) {
  struct Case {
    const char* name;
    const char16_t* start;
    TRecursionMethod method;
    TVisitorDirection direction;
    const char16_t* falseAt;  // where the function answers false
    std::vector<String> visited;
    bool result;
  } cases[] = {
      {"children head first", u"1", Head, Children, u"", {u"1", u"2", u"4", u"5", u"3"}, true},
      {"children tail first", u"1", Tail, Children, u"", {u"4", u"5", u"2", u"3", u"1"}, true},
      {"parents head first", u"5", Head, Parents, u"", {u"5", u"2", u"1"}, true},
      {"parents tail first", u"5", Tail, Parents, u"", {u"1", u"2", u"5"}, true},
      {"a subtree only", u"2", Head, Children, u"", {u"2", u"4", u"5"}, true},
      {"head stops at the first false", u"1", Head, Children, u"4", {u"1", u"2", u"4"}, false},
      {"tail stops at the first false", u"1", Tail, Children, u"5", {u"4", u"5"}, false},
      {"the last call of a tail walk is its answer", u"1", Tail, Children, u"1",
       {u"4", u"5", u"2", u"3", u"1"}, false},
      {"parents stop at the first false", u"4", Head, Parents, u"2", {u"4", u"2"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, so no case sees a tree that an earlier one has used.
    TSample tree;
    std::vector<String> visited;
    const bool result = tree.ByLabel(c.start)->Accept(
        [&](const TNodeRef& n) {
          visited.push_back(LabelOf(n));
          return LabelOf(n) != c.falseAt;
        },
        c.method, c.direction);
    EXPECT_EQ(visited, c.visited);
    EXPECT_EQ(result, c.result);
  }
}

// Two ways of ending early differ in their result: a false from AfterVisit makes Accept answer
// false, while a visitor that turns inactive still gets true. Clearing visitChildren is valid only
// in a head walk over children, because elsewhere the children have already been visited or are
// not the direction of travel. Even when that raises, the log must close with "end".
TEST(TreeNode, VisitorTraversals) {
  struct Case {
    const char* name;
    const char16_t* start;
    TRecursionMethod method;
    TVisitorDirection direction;
    std::function<void(TRecordingVisitor&)> setUp;
    std::vector<String> log;
    bool result;
    const char16_t* error;  // empty when the traversal runs
  } cases[] = {
      {"children head first", u"1", Head, Children, nullptr,
       {u"begin", u"1", u"2", u"4", u"5", u"3", u"end"}, true, u""},
      {"children tail first", u"1", Tail, Children, nullptr,
       {u"begin", u"4", u"5", u"2", u"3", u"1", u"end"}, true, u""},
      {"parents tail first", u"4", Tail, Parents, nullptr, {u"begin", u"1", u"2", u"4", u"end"}, true, u""},
      {"a node the visitor does not want is passed over, not its children", u"1", Head, Children,
       [](TRecordingVisitor& v) { v.Skip = u"2"; }, {u"begin", u"1", u"4", u"5", u"3", u"end"}, true, u""},
      {"clearing the flag skips the children", u"1", Head, Children,
       [](TRecordingVisitor& v) { v.StopBelow = u"2"; }, {u"begin", u"1", u"2", u"3", u"end"}, true, u""},
      {"a false after-visit test stops", u"1", Head, Children, [](TRecordingVisitor& v) { v.FailAt = u"4"; },
       {u"begin", u"1", u"2", u"4", u"end"}, false, u""},
      {"an inactive visitor visits nothing more", u"1", Head, Children,
       [](TRecordingVisitor& v) { v.GoInactiveAt = u"2"; }, {u"begin", u"1", u"2", u"end"}, true, u""},
      {"no stop in a tail walk", u"1", Tail, Children, [](TRecordingVisitor& v) { v.StopBelow = u"5"; },
       {u"begin", u"4", u"5", u"end"}, false, u"Can not stop children call when using tail recursion!"},
      {"no stop in a parents walk", u"5", Head, Parents, [](TRecordingVisitor& v) { v.StopBelow = u"2"; },
       {u"begin", u"5", u"2", u"end"}, false, u"Can not stop children call when recursing parents!"},
      {"no stop in a parents tail walk", u"5", Tail, Parents, [](TRecordingVisitor& v) { v.StopBelow = u"1"; },
       {u"begin", u"1", u"end"}, false, u"Can not stop children call when recursing parents!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TSample tree;
    auto visitor = Make<TRecordingVisitor>();
    if (c.setUp) c.setUp(*visitor);
    // A second counted reference to the same object. visitor keeps the concrete type, so its log
    // can be read after the walk.
    const Ref<ITreeNodeVisitor<TBoxRef>> asVisitor(visitor.get());
    bool result = false;
    // result keeps its initial false when Accept raises, so it is compared only in the branch
    // where nothing was raised.
    const String error = MessageOf([&] { result = tree.ByLabel(c.start)->Accept(asVisitor, c.method, c.direction); });
    EXPECT_EQ(visitor->Log, c.log);
    if (String(c.error).empty()) {
      EXPECT_EQ(error, u"<nothing raised>");
      EXPECT_EQ(result, c.result);
    } else {
      EXPECT_EQ(error, c.error);
    }
  }
}

TEST(TreeNode, FlatteningOptions) {
  // The same value object at two places, and a second object with an equal label.
  TNodeRef root = Node(u"R");
  TNodeRef a = root->AddChild(Node(u"A"));
  TBoxRef shared = Make<TBox>(u"S");
  a->AddChild(shared);
  root->AddChild(shared);
  root->AddChild(TBoxRef(Make<TBox>(u"S")));
  // The order is that of a tail walk: S below A, then A, the two S directly under the root, and R
  // last. Unique drops the second sight of the shared object, but the other S stays because it is
  // a separate object with an equal label, leaving four entries out of five.
  struct Case {
    TFlatternOptions options;
    std::vector<String> labels;
  } cases[] = {
      {{}, {u"S", u"A", u"S", u"S", u"R"}},
      {{TFlatternOption::Unique}, {u"S", u"A", u"S", u"R"}},
      {{TFlatternOption::ExcludeRoot}, {u"S", u"A", u"S", u"S"}},
      {{TFlatternOption::Unique, TFlatternOption::ExcludeRoot}, {u"S", u"A", u"S"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Labels(root->Flattern(c.options)), c.labels) << c.options.Bits();

  // A single node is its own root, so excluding the root leaves nothing.
  EXPECT_TRUE(Node(u"alone")->Flattern({TFlatternOption::Unique, TFlatternOption::ExcludeRoot}).empty());
}

TEST(TreeNode, ParentsAreWeakAndChildrenOwned) {
  TNodeRef root = Node(u"R");
  // A child added without a value still becomes a full node; its data is null.
  TNodeRef child = root->AddChild();
  EXPECT_TRUE(child->GetParent() == root);
  EXPECT_EQ(child->GetData(), nullptr);
  EXPECT_TRUE(root->HasChildren());
  EXPECT_FALSE(child->HasChildren());
  // The weak reference does not keep the grandchild alive, so it can show when the last owner,
  // child, has let go.
  Ref<IWeakReference<INode>> grandChild = MakeWeak<INode>(child->AddChild(Node(u"G")));

  root = nullptr;  // the child outlives its parent; the grandchild lives while the child holds it
  EXPECT_EQ(child->GetParent(), nullptr);
  EXPECT_TRUE(grandChild->IsAlive());
  child = nullptr;
  EXPECT_FALSE(grandChild->IsAlive());
}

TEST(TreeNode, DuplicatesAlongTheWalkRaise) {
  // Compares labels, not objects, because the two "2" nodes hold different value objects.
  const TTreeEqualityComparer<TBoxRef> sameLabel = [](const TBoxRef& l, const TBoxRef& r) {
    return l->Label == r->Label;
  };
  TSample tree;
  // Going up from the new node the labels are 2, 4, 2, 1, and the walk down from the root also
  // meets both, so either direction finds the pair.
  tree.Four->AddChild(Node(u"2"));  // a second "2", below the first
  const TNodeRef deepest = tree.Four->GetChildren()[0];
  const String text = u"Item [%s] and [%s] reference each other.";
  EXPECT_EQ(MessageOf<ETreeNodeAlreadyExists>([&] { deepest->CheckForDuplicates(nullptr, sameLabel, Parents); }),
            text);
  EXPECT_EQ(MessageOf<ETreeNodeAlreadyExists>([&] { tree.Root->CheckForDuplicates(nullptr, sameLabel, Children); }),
            text);
  // Only the walk from this node counts: the second "2" is not on the path from 5, nor below 3.
  EXPECT_NO_THROW(tree.Five->CheckForDuplicates(deepest, sameLabel, Parents));
  // The walk from 3 meets only 3 itself. The node passed as first argument is not compared with
  // it.
  EXPECT_NO_THROW(tree.Three->CheckForDuplicates(deepest, sameLabel, Children));
}

TEST(TreeNode, SortChildrenByValue) {
  TNodeRef root = Node(u"R");
  for (const char16_t* label : {u"c", u"a", u"b", u"a"}) root->AddChild(Node(label));
  // Remembers the first of the two "a" nodes, at index 1 before sorting.
  const TNodeRef firstA = root->GetChildren()[1];
  root->SortChildren([](const TBoxRef& l, const TBoxRef& r) { return l->Label.compare(r->Label); });
  std::vector<String> labels;
  for (const auto& n : root->GetChildren()) labels.push_back(LabelOf(n));
  EXPECT_EQ(labels, (std::vector<String>{u"a", u"a", u"b", u"c"}));
  // The sort is stable: of two nodes with equal labels, the one added first stays first.
  EXPECT_TRUE(root->GetChildren()[0] == firstA);
}

}  // namespace
}  // namespace Kestrix::Testing
