// Generate Random Number, and the Mutex/Lock File Action against other threads and processes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <set>

#include "Core/Actions/Kestrix.Core.Actions.ActionInfo.h"
#include "Core/Stepping/Kestrix.Core.Stepping.ProjectMessageService.h"
#include "Core/Variables/Kestrix.Core.Variables.Interfaces.h"
#include "FileSetTestSupport.h"
#include "RTL/Clock.h"

namespace ZCFile::Testing {
namespace {

using Lines = std::vector<String>;

// ---- Random numbers ---------------------------------------------------------------------------------------------

TEST(RandomNumberAction, StaysInsideItsBounds) {
  TActionRun run;
  run.AddVariable(u"R", u"");
  struct Case {
    const char16_t* low;
    const char16_t* high;
    // The whole set of values that must turn up, so both a value outside it and one that never
    // comes fail the case.
    std::set<String> seen;
  };
  // The upper bound is left out, so 3 to 7 gives 3, 4, 5 and 6, and 0 to 1 gives just 0. Equal
  // bounds are the exception: 5 to 5 is allowed and gives 5.
  const Case cases[] = {{u"5", u"5", {u"5"}}, {u"0", u"1", {u"0"}}, {u"3", u"7", {u"3", u"4", u"5", u"6"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.high));
    Ref<IZCAction> a = NewAction(u"Generate Random Number");
    Set(a, u"Variable", u"R");
    Set(a, u"LowerRange", c.low);
    Set(a, u"Range", c.high);
    std::set<String> seen;
    // Enough draws to see every value. With four equally likely values the chance that one is
    // missing after 200 draws is about 4 * 0.75^200, far below one in a billion billion.
    for (int i = 0; i < 200; ++i) {
      ASSERT_TRUE(run.Run(a));
      seen.insert(run.Variable(u"R"));
    }
    EXPECT_EQ(c.seen, seen);
    EXPECT_EQ(run.Texts(TStatusTag::Success), Lines{u"R set to " + run.Variable(u"R")});
  }
  Ref<IZCAction> real = NewAction(u"Generate Random Number");
  Set(real, u"Variable", u"R");
  // With RandInt off the result is a fraction from 0 up to but not including 1, and the
  // description shows that span instead of the two bounds.
  Set(real, u"RandInt", u"False");
  ASSERT_TRUE(run.Run(real));
  const double value = StrToFloat(run.Variable(u"R"));
  EXPECT_TRUE(value >= 0 && value < 1) << value;
  EXPECT_EQ(u"Generate Random Number [ 0.0 to 1.0 -> R ]", real->GetDescription());
  // Back to whole numbers with the bounds crossed: 9 to 5 is refused, whereas equal bounds passed
  // above.
  Set(real, u"RandInt", u"True");
  Set(real, u"LowerRange", u"9");
  Set(real, u"Range", u"5");
  EXPECT_FALSE(run.Run(real));
  EXPECT_EQ(run.Texts(TStatusTag::Error), Lines{u"Lower range cannot be greater than Upper range"});
  EXPECT_FALSE(run.Run(NewAction(u"Generate Random Number")));
  EXPECT_EQ(run.Texts(TStatusTag::Error), Lines{u"Variable has not been set"});
}

// ---- Mutex ------------------------------------------------------------------------------------------------------

class MutexAction : public TFileTreeTest {
 protected:
  // The base class is built first, so tmp exists when Runtime is set. Each test gets a runtime
  // directory of its own, which keeps names such as ABC apart from locks that belong to the user's
  // session.
  MutexAction() : Runtime("XDG_RUNTIME_DIR", tmp.Str()) {}
  // The action with one child, so that it keeps the lock once run until the walk leaves the child.
  Ref<IZCAction> Mutex(std::initializer_list<std::pair<const char16_t*, String>> props, bool withChild = true) {
    Ref<IZCAction> a = Action(u"Mutex/Lock File Action", props);
    if (withChild) NewAction(u"Generate Random Number")->SetParent(a);
    return a;
  }
  // Asks for the action after the only child, which is how the walk leaves the group. The answer
  // is dropped; what counts is that the lock is given back on the way.
  static void Leave(const Ref<IZCAction>& a) { a->GetNextAction(a->GetChildAction(0)); }
  // Whether another open of the file can lock it now.
  bool Lockable(const std::string& path) {
    // flock locks belong to the open file and not to the process, so a new open conflicts with the
    // action's lock even inside this one process. The probe keeps nothing, since closing it drops
    // the lock it may have got.
    const int fd = ::open(path.c_str(), O_RDWR);
    // A file that can't be opened, such as one deleted with its lock, counts as free.
    if (fd < 0) return true;
    const bool ok = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return ok;
  }
  // A child process holding the lock on path until it is killed.
  pid_t OtherHolder(const std::string& path) {
    int ready[2];
    EXPECT_EQ(0, ::pipe(ready));
    // The child writes its byte after flock has succeeded, and the read below blocks until that
    // byte is there. So the lock is surely held when this function returns. The child then sleeps
    // in pause, and when it is killed the system closes its file and frees the lock.
    const pid_t pid = SpawnChild([&] {
      const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0) return false;
      if (::write(ready[1], "x", 1) != 1) return false;
      for (;;) ::pause();
    });
    char c;
    EXPECT_EQ(1, ::read(ready[0], &c, 1));
    ::close(ready[0]);
    ::close(ready[1]);
    return pid;
  }
  TScopedEnv Runtime;
};

TEST_F(MutexAction, AGlobalNameIsAPerUserLockAndAnActionWithoutChildrenGivesItBackAtOnce) {
  // Without a child there is no group to stay in, so the lock goes back at the end of the run. The
  // second run, by another action with the same name, can succeed just because of that.
  EXPECT_TRUE(run.Run(Mutex({{u"Mode", u"mmGlobalMutex"}, {u"MutexName", u"ABC"}}, false)));
  EXPECT_EQ(run.Texts(TStatusTag::Information), (Lines{u"Mutex action running...", u"Accessing mutex Global\\ABC",
                                                       u"Acquiring mutex lock...", u"Mutex acquired..."}));
  EXPECT_TRUE(run.Run(Mutex({{u"Mode", u"mmGlobalMutex"}, {u"MutexName", u"ABC"}}, false)));
  EXPECT_EQ(u"Mutex acquired...", run.Texts(TStatusTag::Information).back());
  // The name New has not been used before in this directory, so with creation switched off there
  // is nothing to open and the run fails.
  EXPECT_FALSE(run.Run(Mutex({{u"Mode", u"mmGlobalMutex"}, {u"MutexName", u"New"}, {u"CreateNewMutex", u"False"}})));
  EXPECT_EQ(run.Texts(TStatusTag::Error), Lines{u"Mutex object not found. Create new mutex option is disabled."});
}

TEST_F(MutexAction, AHolderThatWasKilledLeavesAnAbandonedMutex) {
  // The child takes the mutex through an action of its own, with a child action so that it keeps
  // the lock, and then kills itself. SIGKILL leaves no chance for an orderly release.
  const pid_t holder = SpawnChild([&] {
    TActionRun inChild;
    if (!inChild.Run(Mutex({{u"Mode", u"mmGlobalMutex"}, {u"MutexName", u"Dead"}}))) return false;
    ::raise(SIGKILL);
    return true;
  });
  // The -1 stands for a child ended by a signal, so it also shows that the child got the mutex and
  // did not return early.
  EXPECT_EQ(-1, WaitChild(holder));
  Ref<IZCAction> a = Mutex({{u"Mode", u"mmGlobalMutex"}, {u"MutexName", u"Dead"}});
  EXPECT_TRUE(run.Run(a));
  // The first to take the mutex after that is told of the abandonment and still succeeds.
  EXPECT_EQ(u"Mutex acquired...was abandoned by previous owner.", run.Texts(TStatusTag::Information).back());
  // This release is an orderly one, so the next run must no longer speak of a previous owner.
  Leave(a);
  EXPECT_TRUE(run.Run(a));
  EXPECT_EQ(u"Mutex acquired...", run.Texts(TStatusTag::Information).back());
  Leave(a);
}

TEST_F(MutexAction, ALockFileHeldElsewhereTimesOutOnTheClock) {
  const std::string path = StringToUTF8(P("lock"));
  const pid_t other = OtherHolder(path);
  // Set up after the other process holds the lock, so that the minute of waiting passes on the
  // fake clock.
  TFakeClock clock;
  TScopedClock scoped(clock);
  EXPECT_FALSE(run.Run(Mutex({{u"FileName", P("lock")}, {u"EnableTimeout", u"True"}, {u"TimeoutLength", u"1"}})));
  EXPECT_EQ(run.Texts(TStatusTag::Error), Lines{u"Action Timed out."});
  // TimeoutLength counts minutes: 1 is 60000 ticks. The action must wait that long in full and may
  // overrun by less than 200.
  EXPECT_GT(clock.Ticks(), 60000u);
  EXPECT_LT(clock.Ticks(), 60200u);
  ::kill(other, SIGKILL);
  WaitChild(other);
}

// The information object that user code gets reads and sets the action's timeout, and the set one holds.
TEST_F(MutexAction, TheInformationObjectAnswersForTheTimeout) {
  const std::string path = StringToUTF8(P("lock"));
  const pid_t other = OtherHolder(path);
  Ref<IZCAction> a = Mutex({{u"FileName", P("lock")}, {u"TimeoutLength", u"5"}});
  Ref<IDispatch> info(New<TZCActionInfo>(dynamic_cast<TZCAction*>(a->GetObjectImplmentation()), nullptr));
  // Calls a method the way a script does, by looking up the id for its name and then invoking it,
  // and gives back the result.
  auto call = [&](const String& name, std::vector<Variant> args = {}) {
    DISPID id = 0;
    EXPECT_EQ(S_OK, DispatchGetIDOfName(info.get(), name, id)) << StringToUTF8(name);
    Variant result;
    EXPECT_EQ(S_OK, DispatchInvoke(info.get(), id, DISPATCH_METHOD, std::move(args), &result)) << StringToUTF8(name);
    return result;
  };
  EXPECT_TRUE(call(u"Get_CanTimeout").AsBoolean());
  EXPECT_FALSE(call(u"Get_EnableTimeout").AsBoolean());
  EXPECT_EQ(5, call(u"Get_TimeoutLength").AsInteger());
  // Written through the information object but checked below on the action itself, so the object
  // can't merely be keeping a copy.
  call(u"Set_EnableTimeout", {Variant(true)});
  call(u"Set_TimeoutLength", {Variant(1)});
  // Without them the run below would wait for the lock for ever.
  ASSERT_EQ(u"True", Get(a, u"EnableTimeout"));
  ASSERT_EQ(u"1", Get(a, u"TimeoutLength"));
  TFakeClock clock;
  TScopedClock scoped(clock);
  EXPECT_FALSE(run.Run(a));
  EXPECT_EQ(run.Texts(TStatusTag::Error), Lines{u"Action Timed out."});
  // The limit of 5 given at the start would have taken 300000 ticks, so this bound proves that the
  // new value of 1 was used.
  EXPECT_LT(clock.Ticks(), 60200u);
  ::kill(other, SIGKILL);
  WaitChild(other);
}

TEST_F(MutexAction, ALockFileIsHeldUntilTheGroupIsLeftAndMayGoWithIt) {
  const std::string path = StringToUTF8(P("lock"));
  // The child action keeps the group open after the run, which is why the file is still locked
  // below.
  Ref<IZCAction> a = Mutex({{u"FileName", P("lock")}, {u"DeleteOnUnlock", u"True"}});
  EXPECT_TRUE(run.Run(a));
  EXPECT_EQ(run.Texts(TStatusTag::Information), (Lines{u"Mutex action running...", u"Using file : " + P("lock")}));
  EXPECT_FALSE(Lockable(path));
  EXPECT_EQ(u"Lock File [ " + P("lock") + u" ]", a->GetDescription());
  // Leaving the group both unlocks and, because of DeleteOnUnlock, removes the file.
  Leave(a);
  EXPECT_FALSE(Exists("lock"));
  // A missing file that may not be made fails at once.
  TFakeClock clock;
  TScopedClock scoped(clock);
  EXPECT_FALSE(run.Run(Mutex({{u"FileName", P("lock")}, {u"CreateNewFile", u"False"}})));
  EXPECT_EQ(run.Texts(TStatusTag::Error), Lines{u"File not found and \"Create New File\" not enabled."});
  // No timeout was enabled, so a wait would not have ended. One short pause of 50 shows that the
  // action gave up at once.
  EXPECT_EQ(50u, clock.Ticks());
}

TEST_F(MutexAction, AResetOrTheEndOfItsProjectGivesTheLockBack) {
  const std::string path = StringToUTF8(P("lock"));
  Ref<IZCAction> a = Mutex({{u"FileName", P("lock")}});
  EXPECT_TRUE(run.Run(a));
  // The group was never left, so it is the reset that frees the lock. The action can then be run
  // again and takes the lock anew.
  Supports<IZCActionNeedsRuntimeReset>(a)->Reset();
  EXPECT_TRUE(Lockable(path));
  EXPECT_TRUE(run.Run(a));
  EXPECT_FALSE(Lockable(path));
  // The end of some other project goes to the same listeners and must leave the lock alone. It is
  // sent before the action's own project ends, since afterwards there would be no lock left to
  // show the difference.
  TProjectCompletedMessage other = TProjectCompletedMessage::Create(Ref<IZCProject>(Make<TStandInProject>().get()), true, false);
  ProjectRunnerMessageService()->SendProjectMessage(&other);
  EXPECT_FALSE(Lockable(path));
  // Carries the project the action ran in, which is the one that makes it let go.
  TProjectCompletedMessage own = TProjectCompletedMessage::Create(Ref<IZCProject>(run.Project.get()), true, false);
  ProjectRunnerMessageService()->SendProjectMessage(&own);
  EXPECT_TRUE(Lockable(path));
}

}  // namespace
}  // namespace ZCFile::Testing
