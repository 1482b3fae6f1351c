/*
 * Checks changes to this process's own environment and what a started child sees of it. The first
 * tests set, read, list and remove variables and try names that must be refused. The concurrent
 * one starts shells while a second thread keeps setting variables, and each shell reports through
 * its exit code whether it found the expected value.
 */
#include <sys/wait.h>

#include <atomic>
#include <thread>

#include "Core/Process/Kestrix.Core.Process.Environment.h"
#include "Core/Process/Kestrix.Core.Process.Spawn.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

TEST(ProcessEnvironment, SetsReadsAndRemoves) {
  const String name = u"LUMACRON_TEST_PROCENV";
  ASSERT_TRUE(TProcessEnvironment::Set(name, u"caf\u00E9"));
  EXPECT_EQ(u"caf\u00E9", TProcessEnvironment::Get(name));
  bool listed = false;
  for (const String& e : TProcessEnvironment::Snapshot()) listed = listed || e == name + u"=caf\u00E9";
  EXPECT_TRUE(listed);
  ASSERT_TRUE(TProcessEnvironment::Remove(name));
  String value;
  EXPECT_FALSE(TProcessEnvironment::TryGet(name, value));
  EXPECT_EQ(u"", TProcessEnvironment::Get(name));
}

TEST(ProcessEnvironment, RefusesNamesTheSystemCannotHold) {
  // An entry has the form "name=value", so a name that is empty or contains "=" could not be told
  // apart from its value.
  for (const char16_t* bad : {u"", u"A=B"}) {
    EXPECT_FALSE(TProcessEnvironment::Set(bad, u"x"));
    EXPECT_FALSE(TProcessEnvironment::Remove(bad));
  }
}

// A child started without an environment of its own gets a copy of ours, also while another thread is
// changing it.
TEST(ProcessEnvironmentConcurrency, AChildGetsACopyWhileTheEnvironmentChanges) {
  ASSERT_TRUE(TProcessEnvironment::Set(u"LUMACRON_TEST_CHILD", u"seen"));
  std::atomic<bool> stop{false};
  std::thread churn([&] {
    // The remainder limits the thread to 50 names, 0 to 49, which the loop at the end can remove
    // again.
    for (int i = 0; !stop; ++i) TProcessEnvironment::Set(u"LUMACRON_TEST_CHURN" + IntToStr(i % 50), u"v");
  });
  int failures = 0;
  for (int i = 0; i < 5; ++i) {
    ProcessSpawn::TSpawnPlan plan;
    ASSERT_EQ(0, ProcessSpawn::PrepareProgram(u"/bin/sh", {u"-c", u"test \"$LUMACRON_TEST_CHILD\" = seen"}, plan));
    pid_t pid = -1;
    ASSERT_EQ(0, ProcessSpawn::SpawnChild(plan, pid));
    int status = 0;
    // waitpid can be interrupted by a signal and return -1, so it is called again until it
    // delivers the status.
    while (::waitpid(pid, &status, 0) < 0) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failures;
  }
  // The thread loops until it sees this flag, so setting it must come before the join.
  stop = true;
  churn.join();
  EXPECT_EQ(0, failures);
  for (int i = 0; i < 50; ++i) TProcessEnvironment::Remove(u"LUMACRON_TEST_CHURN" + IntToStr(i));
  TProcessEnvironment::Remove(u"LUMACRON_TEST_CHILD");
}

}  // namespace
}  // namespace Kestrix
