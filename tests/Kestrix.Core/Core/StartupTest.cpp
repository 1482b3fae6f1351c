/*
 * Checks start-up at two levels: what the real InitCore leaves registered, and how a TStartupList
 * orders, repeats and skips its steps. The list tests use tiny step functions that each append one
 * letter to a shared, locked string, so an expected sequence reads as text such as "abc". The
 * fixture empties that string before a test and gives it a list of its own. The later tests add a
 * failing step, a step that blocks while a second thread calls Init, and a step tied to the
 * current scripting service.
 */
#include "Core/Kestrix.Core.Startup.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "Core/FileSets/Kestrix.Core.FileSets.Interfaces.h"
#include "Core/Kestrix.Core.AntiRecursionStack.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Variable.h"
#include "Core/Process/Kestrix.Core.Process.Interfaces.h"
#include "Core/PropertySets/Kestrix.Core.PropertySets.Registry.h"
#include "Core/Serialization/Kestrix.Core.Serialization.h"
#include "Core/Variables/Kestrix.Core.Variables.Interfaces.h"
#include "RTL/Classes.h"
#include "RTL/SyncObjs.h"
#include "TestSupport.h"
#include "FileSets/FileSetTestSupport.h"

namespace Kestrix {
namespace {

// The test program starts through InitCore alone, as a host does: what the units register must be there.
TEST(Startup, InitCoreRegistersEveryUnitOnce) {
  // Start-up has to be complete before the test body runs; without it the checks below would say
  // nothing about a second call, so the test stops here.
  ASSERT_TRUE(CoreInitialized());
  InitCore();  // a second call registers nothing twice
  EXPECT_TRUE(CoreInitialized());

  // Each entry pairs a printable name with a check that creates or resolves one object and turns
  // the Ref into a bool, so a failure names the interface concerned.
  const std::pair<const char*, std::function<bool()>> services[] = {
      {"IProcess", [] { return bool(TProcess::NewProcess()); }},
      {"IVariable", [] { return bool(TCoreIoC::Resolve<IVariable>()); }},
      {"IVariableNameSpace", [] { return bool(TCoreIoC::Resolve<IVariableNameSpace>()); }},
      {"IZCAntiRecursionStack", [] { return bool(TAntiRecursionStack::CreateStack()); }},
      {"IZCFileSet", [] { return bool(TCoreIoC::Resolve<IZCFileSet>()); }},
      {"IZCFileSetList", [] { return bool(TCoreIoC::Resolve<IZCFileSetList>()); }},
      {"IZCFileSetPatternList", [] { return bool(TCoreIoC::Resolve<IZCFileSetPatternList>()); }},
      {"IZCFileSetFilterList", [] { return bool(TCoreIoC::Resolve<IZCFileSetFilterList>()); }},
      {"IZCFileSetDesignServices", [] { return bool(TCoreIoC::Resolve<IZCFileSetDesignServices>()); }},
      {"IPropertySetList", [] { return bool(TCoreIoC::Resolve<IPropertySetList>()); }},
  };
  for (const auto& [name, resolves] : services) EXPECT_TRUE(resolves()) << name;

  // The registries that later steps fill, in the order their steps register.
  TStringList types;
  // The same list is filled twice. After this call it holds five filter types, yet the next
  // comparison expects exactly four names, so it passes only if GetPropertySetTypes replaces the
  // contents instead of appending to them.
  TCoreIoC::Resolve<IZCFileSetFilterRegistry>()->GetFilterTypes(&types);
  EXPECT_EQ(5, types.Count());
  TPropertySetServices::TypeRegistry()->GetPropertySetTypes(&types);
  EXPECT_EQ((TStringDynArray{u"Win32 Version Numbers", u"Win32 Version Info", u".Net Assembly Numbers",
                             u".Net Assembly Info"}),
            types.ToStringArray());

  for (const char16_t* stored : {u"TSerializableObject", u"variable", u"TVariableNamespace", u"TTargetParamValueList",
                                 u"fileset", u"fileset.patternlist", u"fileset.filter.date", u"propertyset.win32.info"})
    EXPECT_TRUE(TSerializationRegistry::FindClass(stored)) << StringToUTF8(stored);
}


// The steps of the lists below record their runs here; each test starts with an empty record.
std::string gRuns;
// Needed because the concurrency test records and reads from more than one thread.
std::mutex gRunsLock;
// How many more times StepFailing throws; it has no lock, as only the single-threaded retry test
// sets it above zero.
int gFailuresLeft = 0;

void Record(char c) {
  std::lock_guard<std::mutex> g(gRunsLock);
  gRuns += c;
}
// Returns a copy made under the lock, so the caller can compare it while another thread is still
// recording.
std::string Runs() {
  std::lock_guard<std::mutex> g(gRunsLock);
  return gRuns;
}

void StepA() { Record('a'); }
void StepB() { Record('b'); }
void StepC() { Record('c'); }
// Records before it may throw, so failed runs show up too: with gFailuresLeft at 2, three calls
// leave "fff" and only the third returns normally.
void StepFailing() {
  Record('f');
  if (gFailuresLeft > 0) {
    --gFailuresLeft;
    throw Exception(u"step failed");
  }
}
// Shut-down steps record capitals from the end of the alphabet, which keeps them apart from the
// start-up letters in a mixed record.
void ShutA() { Record('X'); }
void ShutB() { Record('Y'); }

class StartupList : public ::testing::Test {
 protected:
  // These globals outlive a single test, so without the reset the letters of one test would lead
  // the record of the next.
  void SetUp() override {
    gRuns.clear();
    gFailuresLeft = 0;
  }
  TStartupList list;
};

// The steps are added out of order on purpose. Processes comes before Project, which gives "a"
// first; B and C share the Project step and keep the order in which they were added. Likewise
// ShutA runs before ShutB although it was added later, which gives "XY".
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
  // Shutting down does not return the list to its unstarted state: Initialized stays true, and the
  // Init that follows runs nothing.
  EXPECT_TRUE(list.Initialized());
  list.Init();
  EXPECT_EQ("abcXY", Runs());
}

// Traced through the record: the first Init runs A and fails ("af"), the second resumes at the
// failing step ("aff"), and the third gets past it and goes on to C ("afffc"). A appears once
// because completed steps are remembered across failures.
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
    // The missing "X" in the final record proves that this call ran nothing.
    list.ShutDown();  // not started: no shut-down
  }
  list.Init();
  EXPECT_TRUE(list.Initialized());
  EXPECT_EQ("afffc", Runs());
}

// Steps are plain functions and cannot capture, so the test passes its events through these
// pointers; they must be set before Init runs Blocking.
TEvent* gStarted = nullptr;
TEvent* gRelease = nullptr;
void Blocking() {
  Record('s');
  gStarted->SetEvent();
  // The wait has a limit, so a test that never sets the event ends instead of hanging.
  gRelease->WaitFor(10000);
}

// A second caller waits for the first one's start-up to end instead of returning early or running steps twice.
using StartupListConcurrency = StartupList;

TEST_F(StartupListConcurrency, ASecondCallerWaitsForTheFirst) {
  TEvent started, release;
  gStarted = &started;
  gRelease = &release;
  list.Add(TStartupStep::Processes, "Blocking", &Blocking);
  list.Add(TStartupStep::CoreActions, "C", &StepC);
  std::thread first([&] { list.Init(); });
  // Once this returns, the first thread is known to be inside Blocking, so the second Init starts
  // while the first is unfinished.
  ASSERT_EQ(wrSignaled, started.WaitFor(10000));
  std::string seenBySecond;
  std::thread second([&] {
    list.Init();
    // Taken right after the second Init returns: "s" alone would mean it came back before C had
    // run. The main thread reads the string only after join, so it needs no lock.
    seenBySecond = Runs();
  });
  // The pause only makes the overlap likely; a second caller that arrives later still has to see
  // "sc", so slow timing cannot fail the test.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // lets the second caller reach the lock
  release.SetEvent();
  first.join();
  second.join();
  EXPECT_EQ("sc", seenBySecond);
  EXPECT_EQ("sc", Runs());
  // The events are locals of this test, so the pointers are dropped once both threads have ended.
  gStarted = gRelease = nullptr;
}

// A step that registers with the scripting service waits for one, and runs again for another one.
TEST_F(StartupList, ScriptingStepsRunOncePerScriptingService) {
  list.Add(TStartupStep::Processes, "A", &StepA);
  // The extra true marks B as the step that depends on the scripting service.
  list.Add(TStartupStep::OptionsService, "B", &StepB, true);
  list.Add(TStartupStep::CoreActions, "C", &StepC);
  {
    // With no scripting service, B is passed over without holding up C or keeping the list from
    // counting as initialized.
    TCoreIoC::TScopedOverride<ICoreScriptingService> none;
    list.Init();
    EXPECT_TRUE(list.Initialized());
    EXPECT_EQ("ac", Runs());
  }
  auto fake = [] { return Ref<ICoreScriptingService>(Make<Testing::TFakeScriptingService>()); };
  {
    TCoreIoC::TScopedOverride<ICoreScriptingService> first(true, fake);
    list.Init();
    list.Init();
    EXPECT_EQ("acb", Runs());
    {
      // A different service makes B run once more. When this scope ends the first service is
      // current again and the record must stay "acbb", so the list has to remember more than the
      // latest service it saw.
      TCoreIoC::TScopedOverride<ICoreScriptingService> second(true, fake);
      list.Init();
      EXPECT_EQ("acbb", Runs());
    }
    list.Init();  // the first one is back: its steps have run
    EXPECT_EQ("acbb", Runs());
  }
}

}  // namespace
}  // namespace Kestrix
