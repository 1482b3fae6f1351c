#include "Core/Kestrix.Core.Startup.h"

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "RTL/SyncObjs.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

// The steps of the lists below record their runs here; each test starts with an empty record.
std::string gRuns;
std::mutex gRunsLock;
int gFailuresLeft = 0;

void Record(char c) {
  std::lock_guard<std::mutex> g(gRunsLock);
  gRuns += c;
}
std::string Runs() {
  std::lock_guard<std::mutex> g(gRunsLock);
  return gRuns;
}

void StepA() { Record('a'); }
void StepB() { Record('b'); }
void StepC() { Record('c'); }
void StepFailing() {
  Record('f');
  if (gFailuresLeft > 0) {
    --gFailuresLeft;
    throw Exception(u"step failed");
  }
}
void ShutA() { Record('X'); }
void ShutB() { Record('Y'); }

class StartupList : public ::testing::Test {
 protected:
  void SetUp() override {
    gRuns.clear();
    gFailuresLeft = 0;
  }
  TStartupList list;
};

TEST_F(StartupList, StepsRunInStepOrderThenInTheOrderAdded) {
  list.Add(TStartupStep::ShutDownOptionsService, "ShutB", &ShutB);
  list.Add(TStartupStep::Project, "B", &StepB);
  list.Add(TStartupStep::ShutDownDispatchWrappers, "ShutA", &ShutA);
  list.Add(TStartupStep::Processes, "A", &StepA);
  list.Add(TStartupStep::Project, "C", &StepC);
  list.ShutDown();  // before a completed start-up: nothing
  EXPECT_EQ("", Runs());
  EXPECT_FALSE(list.Initialized());
  list.Init();
  EXPECT_TRUE(list.Initialized());
  EXPECT_EQ("abc", Runs());
  list.Init();  // a second start-up registers nothing again
  EXPECT_EQ("abc", Runs());
  list.ShutDown();
  EXPECT_EQ("abcXY", Runs());
  EXPECT_TRUE(list.Initialized());
  list.Init();
  EXPECT_EQ("abcXY", Runs());
}

TEST_F(StartupList, AFailedStepIsRunAgainWithTheRestButTheDoneOnesAreNot) {
  list.Add(TStartupStep::Processes, "A", &StepA);
  list.Add(TStartupStep::Targets, "Failing", &StepFailing);
  list.Add(TStartupStep::CoreActions, "C", &StepC);
  list.Add(TStartupStep::ShutDownOptionsService, "ShutA", &ShutA);
  gFailuresLeft = 2;
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      list.Init();
      FAIL() << "the failure did not pass to the caller";
    } catch (const Exception& e) {
      EXPECT_EQ(u"step failed", e.Message());
    }
    EXPECT_FALSE(list.Initialized());
    list.ShutDown();  // not started: no shut-down
  }
  list.Init();
  EXPECT_TRUE(list.Initialized());
  EXPECT_EQ("afffc", Runs());
}

TEvent* gStarted = nullptr;
TEvent* gRelease = nullptr;
void Blocking() {
  Record('s');
  gStarted->SetEvent();
  gRelease->WaitFor(10000);
}

// A second caller waits for the first one's start-up to end instead of returning early or running steps twice.
TEST_F(StartupList, ASecondCallerWaitsForTheFirst) {
  TEvent started, release;
  gStarted = &started;
  gRelease = &release;
  list.Add(TStartupStep::Processes, "Blocking", &Blocking);
  list.Add(TStartupStep::CoreActions, "C", &StepC);
  std::thread first([&] { list.Init(); });
  ASSERT_EQ(wrSignaled, started.WaitFor(10000));
  std::string seenBySecond;
  std::thread second([&] {
    list.Init();
    seenBySecond = Runs();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // lets the second caller reach the lock
  release.SetEvent();
  first.join();
  second.join();
  EXPECT_EQ("sc", seenBySecond);
  EXPECT_EQ("sc", Runs());
  gStarted = gRelease = nullptr;
}

TEST(Startup, InitCoreTwiceRegistersOnce) {
  InitCore();
  EXPECT_TRUE(CoreInitialized());
  EXPECT_NO_THROW(InitCore());
}

}  // namespace
}  // namespace Kestrix
