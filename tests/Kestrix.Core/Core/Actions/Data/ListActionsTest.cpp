// Stacks and queues: the order items come out, the item actions' messages and results, the define action's
// naming, the iterator's loop and the waiting pop.
#include "Core/Actions/Kestrix.Core.Actions.ListActions.h"

#include <functional>
#include <thread>

#include "Core/Classes/Kestrix.Core.Classes.InterfacedStringList.h"
#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "DataActionsTestSupport.h"
#include "RTL/Clock.h"
#include "RTL/Reflection.h"

namespace Kestrix::Testing {
namespace {

using Lines = std::vector<String>;
using Props = std::initializer_list<std::pair<const char16_t*, const char16_t*>>;

// Gives each test a project with an OUT variable and any number of lists. Define makes a list by
// way of its define action, Action builds the actions that use it by name, and Run executes them
// in the project.
class ListActionsRun : public ::testing::Test {
 public:
  ListActionsRun() { AddVariable(Project->GetVariables(), u"OUT", TVariableType::btVariant, u""); }
  ~ListActionsRun() override {
    // Ending a define action this way also takes its list out of the project's registered objects.
    for (auto& d : Defines) d->BeforeDeletion();
  }
  // A list named name in the project, of the kind given.
  Ref<IZCList> Define(const String& name, bool stack) {
    auto d = Make<TZCListDefineAction>();
    d->SetRootObject(Supports<ISerializable>(Project));
    d->SetListName(name);
    d->SetIsStack(stack);
    Defines.push_back(d);
    return d->GetListObject();
  }
  template <class T>
  Ref<T> Action(Props props) {
    Ref<T> a = Make<T>();
    a->SetRootObject(Supports<ISerializable>(Project));
    for (const auto& [name, value] : props) SetPropAsString(a.get(), name, value);
    return a;
  }
  // The async flag decides whether a pop with a WaitTime really waits: outside a parallel branch
  // it fails at once on an empty list.
  TActionRun Run(TZCAction* a, bool async = false) { return RunAction(a, Project, async); }
  String Out() { return VarToStr(Project->GetVariables()->GetVariableValue(u"OUT")); }

  Ref<IZCProject> Project = TCoreIoC::Resolve<IZCProject>();
  std::vector<Ref<TZCListDefineAction>> Defines;
};

TEST_F(ListActionsRun, QueuesHandOutFirstInFirstAndStacksLastInFirst) {
  struct Case {
    bool stack;
    bool multiple;
    Lines popped;
  };
  const Case cases[] = {
      {false, false, {u"a", u"b", u"c"}},
      {true, false, {u"c", u"b", u"a"}},
      {true, true, {u"c", u"b", u"a"}},
      {false, true, {u"a", u"b", u"c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stack ? "stack" : "queue") + (c.multiple ? " multiple" : ""));
    Ref<IZCList> list = Define(u"L", c.stack);
    if (c.multiple) {
      // The item text has four lines, one of them blank. The message counts all four, but the
      // blank one is not stored, so three pops empty the list.
      auto push = Action<TZCListPushAction>({{u"ListName", u"L"}, {u"Item", u"a\r\nb\r\n\r\nc"}, {u"AddMultipleItems", u"True"}});
      const TActionRun run = Run(push.get());
      EXPECT_TRUE(run.Result);
      EXPECT_EQ(Lines({u"I:Pushed: 4 items"}), run.Messages);
    } else {
      for (const char16_t* item : {u"a", u"b", u"c"}) {
        auto push = Action<TZCListPushAction>({{u"ListName", u"L"}, {u"Item", item}});
        EXPECT_EQ(Lines({u"I:Pushed: " + String(item)}), Run(push.get()).Messages);
      }
    }
    Lines popped;
    // One pop action serves all three runs, so it must carry nothing over from one to the next.
    auto pop = Action<TZCListPopAction>({{u"ListName", u"L"}, {u"SaveToVariable", u"OUT"}});
    for (int i = 0; i < 3; ++i) {
      const TActionRun run = Run(pop.get());
      EXPECT_TRUE(run.Result);
      popped.push_back(Out());
      EXPECT_EQ(Lines({u"I:Item popped: " + Out()}), run.Messages);
    }
    EXPECT_EQ(c.popped, popped);
    EXPECT_TRUE(list->IsEmpty());
    // Frees the name L for the next case. Otherwise the next Define would get a different name and
    // the actions would still work on this list.
    Defines.back()->BeforeDeletion();
    Defines.pop_back();
  }
}

// Each case runs one action against the same starting point: a queue Q with abc and def, an empty
// stack E, and OUT holding "unchanged". It then checks the result, the exact messages and what OUT
// holds.
TEST_F(ListActionsRun, ItemActionsReportAndDecide) {
  struct Case {
    const char16_t* name;
    std::function<Ref<TZCAction>(ListActionsRun&)> make;
    bool result;
    Lines messages;
    const char16_t* out;  // OUT afterwards, or nullptr for unchanged
  };
  // The pointer passed as tag carries nothing but the action's type and is not dereferenced. What
  // comes back is a function that builds the action later, once the case runs and the lists exist.
  auto make = [](auto* tag, Props props) {
    using T = std::remove_pointer_t<decltype(tag)>;
    // The properties are copied into a vector because an initializer_list does not own its
    // elements: the array behind the argument is gone once the table is built, long before the
    // function is called.
    return [props = std::vector<std::pair<const char16_t*, const char16_t*>>(props)](ListActionsRun& t) {
      Ref<T> a = Make<T>();
      a->SetRootObject(Supports<ISerializable>(t.Project));
      for (const auto& [n, v] : props) SetPropAsString(a.get(), n, v);
      return Ref<TZCAction>(a.get());
    };
  };
  // Result and OUT are separate: "contains ABC" matches abc whatever the case and sets OUT to
  // True, yet fails, since failing on a match is the default condition. A failed pop leaves OUT
  // alone. An empty push succeeds in silence. The long push is cut for the message: ten digits,
  // one blank for the line break, eight more digits and "...".
  const Case cases[] = {
      {u"peek", make((TZCListPeekAction*)nullptr, {{u"ListName", u"Q"}, {u"SaveToVariable", u"OUT"}}), true,
       {u"I:Item peeked: abc"}, u"abc"},
      {u"count", make((TZCListGetCountAction*)nullptr, {{u"ListName", u"Q"}, {u"SaveToVariable", u"OUT"}}), true,
       {u"I:Items in Queue: 2"}, u"2"},
      {u"count empty", make((TZCListGetCountAction*)nullptr, {{u"ListName", u"E"}, {u"SaveToVariable", u"OUT"}}), true,
       {u"I:Items in Stack: 0"}, u"0"},
      {u"log", make((TZCListLogItemsAction*)nullptr, {{u"ListName", u"Q"}}), true, {u"I:abc\r\ndef"}, nullptr},
      {u"contains ABC", make((TZCListContainsAction*)nullptr,
                             {{u"ListName", u"Q"}, {u"ContainsValue", u"ABC"}, {u"SaveToVariable", u"OUT"}}),
       false, {u"E:Queue contains : ABC"}, u"True"},
      {u"contains x, fail if contains", make((TZCListContainsAction*)nullptr, {{u"ListName", u"Q"}, {u"ContainsValue", u"x"}}),
       true, {u"I:Queue does not contain : x"}, nullptr},
      {u"contains x, fail if not", make((TZCListContainsAction*)nullptr,
                                        {{u"ListName", u"Q"}, {u"ContainsValue", u"x"}, {u"FailIfCondition", u"lcFailIfNotContains"}}),
       false, {u"E:Queue does not contain : x"}, nullptr},
      {u"contains def, fail if not", make((TZCListContainsAction*)nullptr,
                                          {{u"ListName", u"Q"}, {u"ContainsValue", u"DEF"}, {u"FailIfCondition", u"lcFailIfNotContains"}}),
       true, {u"I:Queue contains : DEF"}, nullptr},
      {u"contains, never fail", make((TZCListContainsAction*)nullptr,
                                     {{u"ListName", u"Q"}, {u"ContainsValue", u"abc"}, {u"FailIfCondition", u"lcDontFail"}}),
       true, {u"I:Queue contains : abc"}, nullptr},
      {u"is empty, fail if empty", make((TZCListIsEmptyAction*)nullptr, {{u"ListName", u"E"}, {u"SaveToVariable", u"OUT"}}),
       false, {u"I:Stack is empty"}, u"True"},
      {u"is empty, fail if not", make((TZCListIsEmptyAction*)nullptr, {{u"ListName", u"Q"}, {u"FailIfCondition", u"lfFailIfNotEmpty"}}),
       false, {u"I:Queue is not empty"}, nullptr},
      {u"is empty, never fail", make((TZCListIsEmptyAction*)nullptr, {{u"ListName", u"Q"}, {u"FailIfCondition", u"lfDontFail"}}),
       true, {u"I:Queue is not empty"}, nullptr},
      {u"pop empty", make((TZCListPopAction*)nullptr, {{u"ListName", u"E"}, {u"SaveToVariable", u"OUT"}}), false,
       {u"E:Pop operation failed", u"E:No items in the list."}, nullptr},
      {u"pop empty with a wait outside a branch", make((TZCListPopAction*)nullptr, {{u"ListName", u"E"}, {u"WaitTime", u"2"}}),
       false, {u"E:Pop operation failed", u"E:No items in the list."}, nullptr},
      {u"peek empty", make((TZCListPeekAction*)nullptr, {{u"ListName", u"E"}}), false,
       {u"E:Peek operation failed", u"E:No items in the list"}, nullptr},
      {u"push empty", make((TZCListPushAction*)nullptr, {{u"ListName", u"Q"}, {u"Item", u""}}), true, {}, nullptr},
      {u"push long", make((TZCListPushAction*)nullptr, {{u"ListName", u"E"}, {u"Item", u"0123456789\r\n0123456789xyz"}}),
       true, {u"I:Pushed: 0123456789 01234567..."}, nullptr},
      {u"insert at 1", make((TZCListInsertAction*)nullptr, {{u"ListName", u"Q"}, {u"Item", u"mid"}, {u"Index", u"1"}}), true,
       {u"I:Added (at index 1): mid"}, nullptr},
      {u"insert bad index", make((TZCListInsertAction*)nullptr, {{u"ListName", u"Q"}, {u"Item", u"mid"}, {u"Index", u"one"}}),
       false, {u"E:Invalid index: one", u"E:'one' is not a valid integer value"}, nullptr},
      {u"insert no index", make((TZCListInsertAction*)nullptr, {{u"ListName", u"Q"}, {u"Item", u"mid"}}), false,
       {u"E:Index to insert is empty"}, nullptr},
      {u"clear", make((TZCListClearAction*)nullptr, {{u"ListName", u"Q"}}), true, {u"I:Queue cleared"}, nullptr},
      {u"no name", make((TZCListClearAction*)nullptr, {}), false, {u"E:List name is not set"}, nullptr},
      {u"unknown", make((TZCListClearAction*)nullptr, {{u"ListName", u"NOPE"}}), false,
       {u"E:List object not found: NOPE"}, nullptr},
  };
  // Q must be defined before E, as the loop below takes the last entry of Defines to be E's.
  Ref<IZCList> queue = Define(u"Q", false);
  Define(u"E", true);
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.name));
    // Cases push, insert and clear, so both lists and OUT are reset before each one and the order
    // of the table doesn't matter.
    queue->ClearList();
    queue->Push(u"abc");
    queue->Push(u"def");
    Defines.back()->GetListObject()->ClearList();
    // A marker value that no case writes, so an action that leaves OUT alone can be told from one
    // that stores an empty text.
    Project->GetVariables()->SetVariableValue(u"OUT", Variant(u"unchanged"));
    Ref<TZCAction> a = c.make(*this);
    const TActionRun run = Run(a.get());
    EXPECT_EQ(c.result, run.Result);
    EXPECT_EQ(c.messages, run.Messages);
    EXPECT_EQ(String(c.out ? c.out : u"unchanged"), Out());
  }
}

// The index 5 is a valid number, unlike "one" in the table above, so it is the list that refuses
// it and not the conversion.
TEST_F(ListActionsRun, InsertOutsideTheListFailsWithTheIndexError) {
  Ref<IZCList> queue = Define(u"Q", false);
  queue->Push(u"a");
  queue->Push(u"b");
  auto a = Action<TZCListInsertAction>({{u"ListName", u"Q"}, {u"Item", u"x"}, {u"Index", u"5"}});
  const TActionRun run = Run(a.get());
  EXPECT_FALSE(run.Result);
  ASSERT_EQ(2u, run.Messages.size());
  EXPECT_EQ(u"E:Queue operation failed:", run.Messages[0]);
  // Looks for the index alone and leaves the wording of the list's error open.
  EXPECT_NE(String::npos, run.Messages[1].find(u"5")) << StringToUTF8(run.Messages[1]);
  // The refused item was not added at the end instead.
  EXPECT_EQ(2, queue->GetCount());
}

// Each run of the iterator takes one item into the variable, and GetNextActionSource tells the
// runner what comes next. Once the queue is empty the run still succeeds but hands back to the
// parent, so the children are left out.
TEST_F(ListActionsRun, TheIteratorTakesOneItemPerPass) {
  Ref<IZCList> queue = Define(u"Q", false);
  struct Case {
    Lines items;
    bool failIfNone;
    bool result;      // of the last pass
    Integer children;  // passes that ran the children
  };
  // With a, b and c, three passes run the children and a fourth finds nothing. It still succeeds
  // although failIfNone is set, because there were iterations before. With no items the first pass
  // decides: it fails when failIfNone is set, and otherwise succeeds with no child run.
  const Case cases[] = {{{}, true, false, 0}, {{}, false, true, 0}, {{u"a", u"b", u"c"}, true, true, 3}};
  for (const Case& c : cases) {
    for (const String& item : c.items) queue->Push(item);
    auto it = Action<TStackQueueIteratorAction>(
        {{u"ListName", u"Q"}, {u"ZCVariable", u"OUT"}, {u"FailIfNoIterations", c.failIfNone ? u"True" : u"False"}});
    Integer children = 0;
    Lines seen;
    bool result = true;
    // The runner's loop: run the action, ask before the children, run them, ask after them.
    for (int pass = 0; pass < 10; ++pass) {
      // The same action object is run on every pass, which lets it know whether earlier passes
      // found an item. The bound of ten passes ends the test if the iterator doesn't.
      result = Run(it.get()).Result;
      if (!result) break;
      // Starts as the ordinary step into the children, which stands unless the iterator changes
      // it.
      TZCNextAction next = TZCNextAction::naFirstChild;
      it->GetNextActionSource(TZCNextActionSourceState::nsBeforeChildren, next);
      if (next == TZCNextAction::naDelegateToParent) break;
      ++children;
      seen.push_back(Out());
      it->GetNextActionSource(TZCNextActionSourceState::nsAfterChildren, next);
      // naSelf sends the runner back to the iterator for the next item, instead of on to the
      // action after it.
      ASSERT_EQ(TZCNextAction::naSelf, next);
    }
    EXPECT_EQ(c.result, result);
    EXPECT_EQ(c.children, children);
    EXPECT_EQ(c.items, seen);
    EXPECT_TRUE(queue->IsEmpty());
  }
  // The variable is required: without one the run fails before any item is taken.
  auto it = Action<TStackQueueIteratorAction>({{u"ListName", u"Q"}});
  EXPECT_EQ(Lines({u"E:The Variable name hasn't been set."}), Run(it.get()).Messages);
  EXPECT_EQ(u"Iterate Queue [Q]", it->GetFormattedDescription());
}

TEST_F(ListActionsRun, DefineNamesItsListAndAvoidsNamesInUse) {
  Define(u"A", false);
  Define(u"Copy_of_A", false);
  auto d = Make<TZCListDefineAction>();
  d->SetRootObject(Supports<ISerializable>(Project));
  d->SetListName(u"B");
  // A and Copy_of_A are both taken, so "Copy_of_" is put in front until the name is free. The list
  // is renamed with its action, and B, its name for a moment, is no longer registered.
  d->SetListName(u"A");
  EXPECT_EQ(u"Copy_of_Copy_of_A", d->GetListName());
  EXPECT_EQ(u"Copy_of_Copy_of_A", d->GetListObject()->GetName());
  EXPECT_EQ(nullptr, Project->GetProjectObjectService()->GetRegisteredObject(u"B", cListObjectCategory));
  EXPECT_TRUE(Project->GetProjectObjectService()->GetRegisteredObject(u"Copy_of_Copy_of_A", cListObjectCategory));
  d->SetIsStack(true);
  EXPECT_EQ(u"Define stack [Copy_of_Copy_of_A]", d->GetFormattedDescription());
  // Running the define action empties the list, so items left from an earlier run don't carry
  // over.
  d->GetListObject()->Push(u"left over");
  const TActionRun run = RunAction(d.get(), Project);
  EXPECT_TRUE(run.Result);
  EXPECT_EQ(Lines({u"I:Stack [Copy_of_Copy_of_A] defined"}), run.Messages);
  EXPECT_TRUE(d->GetListObject()->IsEmpty());

  // Written and read back, the list keeps its kind and its name, and the copy finds a name of its own.
  TSerializationRegistry::TScopedRegistrations scope;
  // The clone is made by writing the action and reading it back, so its class must be registered
  // for the reader to find it.
  RegisterActionClass<TZCListDefineAction>();
  Ref<IZCAction> copy = d->CloneAction(false, Supports<ISerializable>(Project), true);
  auto* copied = dynamic_cast<TZCListDefineAction*>(copy->GetObjectImplmentation());
  // Checks both the cast and the list, as the lines below use them directly.
  ASSERT_TRUE(copied && copied->GetListObject());
  EXPECT_EQ(TZCListType::ltStack, copied->GetListObject()->GetListType());
  // The original still holds its name in the same project, so the copy gets one more "Copy_of_" in
  // front.
  EXPECT_EQ(u"Copy_of_Copy_of_Copy_of_A", copied->GetListName());
  copied->BeforeDeletion();
  d->BeforeDeletion();
  EXPECT_EQ(nullptr, Project->GetProjectObjectService()->GetRegisteredObject(u"Copy_of_Copy_of_A", cListObjectCategory));

  struct Case {
    const char16_t* name;
    const char16_t* error;
  };
  for (const Case& c : {Case{u"", u"E:List name is blank"}, Case{u"with blank", u"E:List names cannot contain spaces."}}) {
    // These have no root, and RunAction gets no project, so the name is checked without either.
    auto bad = Make<TZCListDefineAction>();
    bad->SetListName(c.name);
    EXPECT_EQ(Lines({c.error}), RunAction(bad.get()).Messages);
  }
}

// The stop arrives from inside the wait, at the third poll. The pop must then give up, report the
// stop and not a timeout, and leave OUT as it was.
TEST_F(ListActionsRun, AStopDuringAWaitingPopFailsAndLeavesTheVariable) {
  Define(u"Q", false);
  auto pop = Action<TZCListPopAction>({{u"ListName", u"Q"}, {u"SaveToVariable", u"OUT"}, {u"WaitTime", u"5"}});
  Project->GetVariables()->SetVariableValue(u"OUT", Variant(u"unchanged"));
  TFakeClock clock;
  Integer polls = 0;
  // Called on each wait of the fake clock, so no real time passes and the stop falls at an exact
  // poll.
  clock.OnWait = [&](Cardinal) {
    if (++polls == 3) pop->StopSignalled();
  };
  // Declared after the clock it installs, so it is undone before that clock is destroyed.
  TScopedClock fake(clock);
  // The true marks the run as async; without it the pop would not wait and the stop would not be
  // sent.
  const TActionRun run = Run(pop.get(), true);
  EXPECT_FALSE(run.Result);
  EXPECT_EQ(Lines({u"E:Stop signalled.", u"E:Pop operation failed", u"E:Stop Requested"}), run.Messages);
  EXPECT_EQ(u"unchanged", Out());
  // No poll follows the stop. At the 100 waits per second seen in the next test, five seconds
  // would have allowed far more than three.
  EXPECT_EQ(3, polls);
}

TEST_F(ListActionsRun, AWaitingPopTimesOut) {
  Define(u"Q", false);
  auto pop = Action<TZCListPopAction>({{u"ListName", u"Q"}, {u"WaitTime", u"1"}});
  TFakeClock clock;
  TScopedClock fake(clock);
  const TActionRun run = Run(pop.get(), true);
  EXPECT_FALSE(run.Result);
  EXPECT_EQ(Lines({u"E:Pop operation failed", u"E:Timeout occured while waiting on the list"}), run.Messages);
  // One second of waiting is made up of 100 polls, so a change to the polling interval shows up
  // here.
  EXPECT_EQ(100u, clock.Waits().size());
}

// Uses the list object without any action or project around it, to pin down its waiting, its error
// texts and its treatment of blank items.
TEST(ListObject, PopWaitsOutsideTheLockAndNamesItsTimeout) {
  auto list = Make<TZCListObject>();
  TFakeClock clock;
  TScopedClock fake(clock);
  // The push is made from within the pop's own wait, on the same thread. With a non-recursive lock
  // held during the wait it could not get in.
  clock.OnWait = [&](Cardinal) {
    if (clock.Waits().size() == 4) list->Push(u"late");
  };
  EXPECT_EQ(u"late", list->Pop(1));
  // The item arrives during the fourth wait and is taken right after it, with no fifth.
  EXPECT_EQ(4u, clock.Waits().size());
  // The count of waits goes on from four, so the callback does not push again and this pop runs
  // into its timeout. A timeout of zero, in the line after, gives the shorter text.
  EXPECT_EQ(u"No items in the list. Timed out after 1 seconds.", MessageOf([&] { list->Pop(1); }));
  EXPECT_EQ(u"No items in the list.", MessageOf([&] { list->Pop(0); }));

  list->AddListItems(u"x\r\n\r\ny");
  // AddListItems keeps the blank line, so x, blank and y make three, unlike the push action, which
  // leaves blanks out. Insert, below, ignores an empty text and the count stays at three.
  EXPECT_EQ(3, list->GetCount());
  list->Insert(u"", 0);
  EXPECT_EQ(3, list->GetCount());
  // Nothing was put in front of x, and a new list hands out its oldest item first.
  EXPECT_EQ(u"x", list->Peek());
  list->Reset();
  EXPECT_TRUE(list->IsEmpty());
}

TEST(ListActionsRegistration, TheRowsRegisterInOrder) {
  using namespace Kestrix::ListActions;
  const String c = u"Stacks & Queues|Stack/Queue ";
  // RegisterItemActions accounts for the nine rows between define and Iterator.
  EXPECT_EQ(Lines({c + u"define", c + u"Log Items", c + u"Push Item", c + u"Pop", c + u"Peek", c + u"get Count",
                   c + u"Insert item", c + u"is Empty", c + u"Clear", c + u"Contains", c + u"Iterator"}),
            RegisteredTypes({RegisterDefineAction, RegisterItemActions, RegisterIteratorAction}));
  TSerializationRegistry::TScopedRegistrations scope;
  RegisterIteratorAction();
  // The iterator is registered for serialization under a name other than its class name, so
  // looking it up by that name must give this class.
  EXPECT_EQ(ClassInfo<TStackQueueIteratorAction>(), TSerializationRegistry::FindClassByClassName(u"TListIteratorAction"));
  EXPECT_NE(nullptr, ZCListTypeRegistry().Find(u"BaseList"));
}

// Two real threads on the real clock, unlike the tests above: one waits in a pop while the other
// pushes. Each action has its own context, and the two share the project and the list Q.
TEST(ListActionsConcurrency, APopWaitingInOneBranchGetsTheItemAnotherPushes) {
  Ref<IZCProject> project = TCoreIoC::Resolve<IZCProject>();
  AddVariable(project->GetVariables(), u"OUT", TVariableType::btVariant, u"");
  auto define = Make<TZCListDefineAction>();
  define->SetRootObject(Supports<ISerializable>(project));
  define->SetListName(u"Q");
  auto pop = Make<TZCListPopAction>();
  pop->SetRootObject(Supports<ISerializable>(project));
  SetPropAsString(pop.get(), u"ListName", u"Q");
  SetPropAsString(pop.get(), u"SaveToVariable", u"OUT");
  // An upper bound of 20 seconds, not the expected time: the pop returns once the item is there.
  SetPropAsString(pop.get(), u"WaitTime", u"20");
  auto push = Make<TZCListPushAction>();
  push->SetRootObject(Supports<ISerializable>(project));
  SetPropAsString(push.get(), u"ListName", u"Q");
  SetPropAsString(push.get(), u"Item", u"delivered");

  TActionRun popped;
  // popped is written by this thread and read after the join, so it needs no lock.
  std::thread waiter([&] { popped = RunAction(pop.get(), project, true); });
  std::thread pusher([&] {
    // Gives the pop time to start waiting. The result doesn't depend on it: if the push came
    // first, the pop would find the item at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    RunAction(push.get(), project, true);
  });
  pusher.join();
  waiter.join();
  // Withdrawn after both threads have ended, as each looks the list up by name while it runs.
  define->BeforeDeletion();
  EXPECT_TRUE(popped.Result);
  EXPECT_EQ(Lines({u"I:Item popped: delivered"}), popped.Messages);
  EXPECT_EQ(u"delivered", VarToStr(project->GetVariables()->GetVariableValue(u"OUT")));
}

}  // namespace
}  // namespace Kestrix::Testing
