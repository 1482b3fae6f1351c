/*
 * Exercises the CLR host and the assembly cache against the running runtime: starting, loading,
 * unloading, errors and threads. Most tests share the one host that StartedHost starts for the
 * process, and build a cache of their own with NewCache to choose its domain mode. What would
 * spoil the runtime for the rest, such as stopping it, runs in the child process of a death test.
 * Many checks compare wrapper pointers, where the same pointer means the same cached object.
 */
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "CLRTestSupport.h"
#include "Core/CLR/Kestrix.Core.CLR.AssemblyCache.h"
#include "Core/CLRHost/Kestrix.Core.CLRHost.CorError.h"
#include "Core/CLRHost/Kestrix.Core.CLRHost.Interfaces.h"
#include "Core/CLRHost/Kestrix.Core.CLRHost.Mono.h"
#include "Core/DotNetFrameWork/Kestrix.Core.DotNetFrameWork.Interfaces.h"
#include "Core/Kestrix.Core.CLROptions.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Options/Kestrix.Core.Options.Def.h"
#include "Core/Process/Kestrix.Core.Process.Impl.h"
#include "Core/Process/Kestrix.Core.Process.Interfaces.h"
#include "RTL/LazyLibrary.h"

namespace Kestrix {
namespace {

constexpr const char16_t* cCLRDisplayName =
    u"Company.Actions, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null";

// The process-wide host, started once for the whole run with the table's CLR version.
Ref<IKXCLRHost> StartedHost() {
  // The static runs the lambda on the first call only. Later calls reuse its result, so a failed
  // start is reported again by each test that asks for the host.
  static const bool started = [] {
    Ref<IZCDotNetFrameWork> framework = DotNetFrameWorkInfoService()->GetFrameWorkByVersion(u"v4.0");
    // A managed engine or the assembly cache may have started it already.
    return framework && (CLRHost()->GetIsStarted() || CLRHost()->Start(framework->GetCLRVersion(), rtServer, 1));
  }();
  EXPECT_TRUE(started);
  return CLRHost();
}

// A cache of the test's own, its mode read from a machine options file that says so.
Ref<TZCAssemblyCache> NewCache(bool customDomain) {
  StartedHost();
  Testing::TempDir home;
  // The override and the folder end with this function, so the cache has to read its mode while it
  // is being made; the tests check that mode after the return.
  Testing::TScopedEnv env("LUMACRON_COMMON_APPDATA", home.Str());
  Ref<IZCOptionsWriter> writer = NewOptionsWriter(ktMachine);
  writer->SetKey(u"CLRHOST", false);
  writer->WriteBool(u"UseCustomAppDomain", customDomain);
  // Must come before the cache is made, which takes its mode from the committed options.
  writer->Commit();
  return Make<TZCAssemblyCache>();
}

// Turns the out parameter into a return value. A failed load raises through here, which the tests
// of missing assemblies rely on.
Ref<TCLRAssembly> Load(IAssemblyCache& cache, const String& name) {
  Ref<TCLRAssembly> assembly;
  cache.LoadAssembly(name, assembly);
  return assembly;
}

// Counts the unload notifications it gets. Given a cache, it also removes itself from within the
// call, so the cache has to cope with its list changing while it is telling the listeners.
class TUnloadRecorder : public TInterfacedObject, public virtual IAppDomainUnloadNotify {
 public:
  explicit TUnloadRecorder(IAssemblyCache* removeFrom = nullptr) : FRemoveFrom(removeFrom) {}
  void NotifyUnloadPending() override {
    ++Calls;
    if (FRemoveFrom) FRemoveFrom->RemoveUnloadNotify(this);
  }
  int Calls = 0;

 private:
  IAssemblyCache* FRemoveFrom;
};

TEST(CLRHost, StartsOnceAndAFreshHostNeedsTheRuntimeLibrary) {
  Ref<IKXCLRHost> host = StartedHost();
  EXPECT_TRUE(host->GetIsStarted());
  // Starting a running host again is refused with false and leaves it running.
  EXPECT_FALSE(host->Start(u"v4.0.30319", rtServer, 1));
  EXPECT_TRUE(host->GetIsStarted());
  EXPECT_NE(nullptr, host->GetRuntimeHost());

  // A host that was never started knows nothing of the runtime.
  Ref<TKXCLRHost> fresh = Make<TKXCLRHost>();
  EXPECT_EQ(u"CLR not loaded!", Testing::MessageOf([&] { fresh->GetDefaultDomain(); }));
  EXPECT_EQ(u"CLR not loaded!", Testing::MessageOf([&] { fresh->CreateDomainSetup(); }));
  // This library can't be loaded, so the start fails. Such a failure isn't final: GetCanStart
  // still answers true afterwards.
  static TLazyLibrary missing{"liblumacron-no-such-runtime.so.0"};
  {
    Testing::TScopedHook<TLazyLibrary*> binding(MonoLibrary, &missing);
    EXPECT_FALSE(fresh->Start(u"v4.0.30319", rtServer, 1));
  }
  EXPECT_FALSE(fresh->GetIsStarted());
  EXPECT_TRUE(fresh->GetCanStart());
  // The runtime runs once per process: a second host cannot start another.
  EXPECT_FALSE(fresh->Start(u"v4.0.30319", rtServer, 1));
}

// Needs a child process, because a stopped runtime would be lost to the tests that follow. The
// result comes back as the exit code: 0 only if the first start worked, the second was refused,
// and the host reports neither started nor able to start.
TEST(CLRHostDeathTest, AStoppedRuntimeNeverStartsAgain) {
  EXPECT_EXIT(
      {
        Ref<TKXCLRHost> host = Make<TKXCLRHost>();
        const bool started = host->Start(u"v4.0.30319", rtWorkstation, 0);
        host->Stop();
        const bool again = host->Start(u"v4.0.30319", rtWorkstation, 0);
        std::exit(started && !again && !host->GetIsStarted() && !host->GetCanStart() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The start picks the runtime's thread suspension through its environment and gives the environment back,
// while a choice the user made stands.
TEST(CLRHostDeathTest, TheStartLeavesTheEnvironmentAsItFoundIt) {
  // The null stands for a variable that is not set, which must still be unset after the start.
  // Each pass has a child of its own, since a process can start the runtime only once.
  for (const char* userChoice : {static_cast<const char*>(nullptr), "hybrid"}) {
    EXPECT_EXIT(
        {
          if (userChoice) setenv("MONO_THREADS_SUSPEND", userChoice, 1);
          else unsetenv("MONO_THREADS_SUSPEND");
          Ref<TKXCLRHost> host = Make<TKXCLRHost>();
          const bool started = host->Start(u"v4.0.30319", rtWorkstation, 0);
          const char* after = getenv("MONO_THREADS_SUSPEND");
          const bool same = userChoice ? after && std::string(after) == userChoice : after == nullptr;
          std::exit(started && same ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << (userChoice ? userChoice : "unset");
  }
}

TEST(CLRHost, ChildExitCodesSurviveTheRuntimesSignalHandlers) {
  StartedHost();
  // Repeated, because a clash between the runtime's handlers and the wait for a child would depend
  // on timing and could miss a single run.
  for (int i = 0; i < 20; ++i) {
    Ref<IProcess> p = TProcess::NewProcess();
    SetShellCommand(p.get(), u"exit 3");
    EXPECT_EQ(3u, p->Execute()) << "run " << i;
  }
}

TEST(CLRAssemblyCache, LoadsByNameOnceAndKeepsDottedNamesWhole) {
  Ref<TZCAssemblyCache> cache = NewCache(true);
  // A name cut at its last "." would look for "Company".
  Ref<TCLRAssembly> first = Load(*cache, u"Company.Actions.dll");
  ASSERT_NE(nullptr, first);
  // The key drops the extension and case is ignored, so all three spellings must give the very
  // same object.
  EXPECT_EQ(first.get(), Load(*cache, u"company.actions").get());
  EXPECT_EQ(first.get(), Load(*cache, u"Company.Actions.DLL").get());
  // A display name is its own key.
  Ref<TCLRAssembly> display = Load(*cache, cCLRDisplayName);
  ASSERT_NE(nullptr, display);
  EXPECT_NE(first.get(), display.get());
  EXPECT_EQ(display.get(), Load(*cache, cCLRDisplayName).get());

  struct Case {
    const char16_t* Name;
    const char16_t* Key;
  } keys[] = {{u"Foo.dll", u"Foo"},
              {u"Foo.EXE", u"Foo"},
              {u"Company.Actions", u"Company.Actions"},
              {u"Foo.dll, Version=1.0.0.0", u"Foo.dll, Version=1.0.0.0"},
              {u".dll", u""}};
  for (const Case& c : keys) EXPECT_EQ(c.Key, AssemblyCacheKey(c.Name)) << ToUTF8(c.Name);
}

TEST(CLRAssemblyCache, TheEnginesDomainIsNamedAndMadeAnewAfterAnUnload) {
  Ref<TZCAssemblyCache> cache = NewCache(true);
  EXPECT_TRUE(cache->GetUseCustomAppDomain());
  Ref<TCLRAppDomain> domain = cache->GetDomain();
  ASSERT_NE(nullptr, domain);
  EXPECT_FALSE(domain->IsDefault());
  EXPECT_EQ(u"Lumacron5", domain->FriendlyName());
  Ref<TCLRAssembly> before = Load(*cache, u"Company.Actions");
  ASSERT_NE(nullptr, before);

  // One recorder leaves the list during its own notification; the other is registered twice, and
  // each registration counts, so a single unload calls it twice.
  Ref<TUnloadRecorder> removesItself = Make<TUnloadRecorder>(cache.get()), twice = Make<TUnloadRecorder>();
  cache->AddUnloadNotify(removesItself.get());
  cache->AddUnloadNotify(twice.get());
  cache->AddUnloadNotify(twice.get());
  cache->UnloadDomain();
  EXPECT_EQ(1, removesItself->Calls);
  EXPECT_EQ(2, twice->Calls);
  // What the old domain held is gone with it.
  EXPECT_EQ(u"System.AppDomainUnloadedException", Testing::MessageOf<ECLRException>([&] { domain->FriendlyName(); })
                                                       .substr(0, 33));

  Ref<TCLRAssembly> after = Load(*cache, u"Company.Actions");
  ASSERT_NE(nullptr, after);
  // Holding the old wrapper in before keeps its address from being reused, so different pointers
  // do prove a new load.
  EXPECT_NE(before.get(), after.get());
  EXPECT_EQ(u"Lumacron5", cache->GetDomain()->FriendlyName());
  cache->UnloadDomain();
  EXPECT_EQ(1, removesItself->Calls);
  // Two calls from each of two unloads make 4, while the recorder that removed itself stays at 1.
  EXPECT_EQ(4, twice->Calls);
  cache->RemoveUnloadNotify(twice.get());
  cache->RemoveUnloadNotify(twice.get());
  cache->RemoveUnloadNotify(twice.get());  // absent: ignored
}

// The runtime frees the handles of an unloaded domain's objects and gives them out again: a wrapper that
// outlives its domain must not free or read the handle that a newer wrapper holds by then.
TEST(CLRAssemblyCache, WrappersOutlivingTheirDomainLeaveNewerOnesAlone) {
  Ref<TZCAssemblyCache> cache = NewCache(true);
  std::vector<Ref<TCLRObject>> old;
  for (int i = 0; i < 8; ++i) old.push_back(Load(*cache, u"Company.Actions")->CreateInstance(u"Company.Actions.Greeter"));
  cache->UnloadDomain();
  std::vector<Ref<TCLRObject>> fresh;
  // Twice as many new wrappers as old ones, which makes it likely that handles of the old objects
  // are in use again.
  for (int i = 0; i < 16; ++i)
    fresh.push_back(Load(*cache, u"Company.Actions")->CreateInstance(u"Company.Actions.Greeter"));
  // A position of 0 means that the message starts with the exception's name. The call must raise
  // even if the old handle number now belongs to a living object.
  for (const Ref<TCLRObject>& gone : old)
    EXPECT_EQ(0u, Testing::MessageOf<ECLRException>([&] { gone->ToString(); }).find(u"System.AppDomainUnloadedException"));
  // Released only now, while the new wrappers are alive: if this freed a reused handle, one of the
  // calls below would fail.
  old.clear();
  for (const Ref<TCLRObject>& greeter : fresh) EXPECT_EQ(u"Hello x", greeter->Invoke(u"Hello", {u"x"})->AsString());
}

TEST(CLRAssemblyCache, WithoutACustomDomainTheDefaultOneStaysAndNobodyIsTold) {
  Ref<TZCAssemblyCache> cache = NewCache(false);
  EXPECT_FALSE(cache->GetUseCustomAppDomain());
  Ref<TCLRAppDomain> domain = cache->GetDomain();
  ASSERT_NE(nullptr, domain);
  EXPECT_TRUE(domain->IsDefault());
  ASSERT_NE(nullptr, Load(*cache, u"Company.Actions"));
  Ref<TUnloadRecorder> target = Make<TUnloadRecorder>();
  cache->AddUnloadNotify(target.get());
  cache->UnloadDomain();
  cache->CheckUnloadOnBuildEnd();
  // In this mode neither an explicit unload nor the end of a build calls a listener or replaces
  // the domain.
  EXPECT_EQ(0, target->Calls);
  EXPECT_EQ(domain.get(), cache->GetDomain().get());
  cache->RemoveUnloadNotify(target.get());
}

TEST(CLRAssemblyCache, ABuildEndUnloadsOnlyWhereTheOptionsAskForIt) {
  Ref<TZCAssemblyCache> cache = NewCache(true);
  Ref<TCLRAppDomain> domain = cache->GetDomain();
  // Not registered: nothing asks for it.
  cache->CheckUnloadOnBuildEnd();
  EXPECT_EQ(domain.get(), cache->GetDomain().get());

  // From here on the options are kept in folders of the test's own, so registering and changing
  // them leaves the user's settings alone.
  Testing::TempDir home;
  Testing::TScopedEnv env;
  env.Set("LUMACRON_APPDATA", (home.Path() / "user").string())
      .Set("LUMACRON_COMMON_APPDATA", (home.Path() / "common").string());
  Ref<TOptionsService> service = Make<TOptionsService>();
  // The lambda keeps a Ref of its own to the service and hands it out under the interface type.
  TCoreIoC::TScopedOverride<IOptionsService> override{true, [s = service] { return Ref<IOptionsService>(s.get()); }};
  RegisterCLROptions();
  ASSERT_NE(nullptr, CLROptions());
  // Registering the options isn't enough: the unload is off by default, so the domain stays until
  // the switch is set below.
  cache->CheckUnloadOnBuildEnd();
  EXPECT_EQ(domain.get(), cache->GetDomain().get());
  CLROptions()->SetUnloadOnBuildEnd(true);
  cache->CheckUnloadOnBuildEnd();
  // The variable domain still holds the old wrapper, so a new one can't have the same address.
  EXPECT_NE(domain.get(), cache->GetDomain().get());
}

TEST(CLRAssemblyCache, AMissingAssemblyNamesTheOtherCLRVersionsThatHaveIt) {
  Ref<TZCAssemblyCache> cache = NewCache(true);
  const String hint =
      u" Assembly OnlyIn20 is only available under CLR version(s) 2.0, 3.5. To change your CLR version, go to "
      u"Tools->Options->Dot Net Tools->CLR Hosting.";
  const String withHint = Testing::MessageOf<ECLRException>([&] { Load(*cache, u"OnlyIn20.dll"); });
  // Only the two ends of the message are compared, the hint here and the exception's name below,
  // so the runtime's wording between them may vary.
  ASSERT_TRUE(withHint.ends_with(hint)) << ToUTF8(withHint);
  EXPECT_EQ(0u, withHint.find(u"System.IO.FileNotFoundException")) << ToUTF8(withHint);
  // A copy in "1.0" only is not offered: the runtime's own error, unchanged.
  const String plain = Testing::MessageOf<ECLRException>([&] { Load(*cache, u"OnlyIn10"); });
  EXPECT_EQ(0u, plain.find(u"System.IO.FileNotFoundException")) << ToUTF8(plain);
  EXPECT_EQ(String::npos, plain.find(u"only available")) << ToUTF8(plain);
  // A failed load caches nothing: the same error again.
  EXPECT_EQ(withHint, Testing::MessageOf<ECLRException>([&] { Load(*cache, u"OnlyIn20"); }));
}

TEST(CLRAssemblyCache, ManagedExceptionsCarryTheirInnerExceptionAndTypesAreFoundIgnoringCase) {
  Ref<TZCAssemblyCache> cache = NewCache(true);
  Ref<TCLRAssembly> assembly = Load(*cache, u"Company.Actions");
  ASSERT_NE(nullptr, assembly);
  // An unknown type gives null and doesn't raise, unlike an assembly that can't be found.
  EXPECT_EQ(nullptr, assembly->CreateInstance(u"Company.Actions.Nobody"));
  Ref<TCLRObject> greeter = assembly->CreateInstance(u"company.actions.GREETER");
  ASSERT_NE(nullptr, greeter);
  EXPECT_EQ(u"Company.Actions.Greeter", greeter->TypeName());
  EXPECT_EQ(u"Hello you", greeter->Invoke(u"Hello", {u"you"})->AsString());
  try {
    greeter->Invoke(u"Fail");
    FAIL() << "nothing raised";
  } catch (const ECLRException& e) {
    Ref<TCLRExceptionObject> inner = e.Get_InnerException();
    ASSERT_NE(nullptr, inner);
    Ref<TCLRExceptionObject> outer = e.GetException();
    // The message joins the outer and the inner text with a line break, while ToString gives the
    // outer text alone.
    EXPECT_EQ(outer->ToString() + u"\r\n" + inner->ToString(), e.Message());
    EXPECT_EQ(outer->ToString(), e.ToString());
    EXPECT_EQ(0u, e.Message().find(u"System.ApplicationException: outer fault"));
    // The stack traces are joined in the same order, outer before inner.
    EXPECT_EQ(outer->StackTrace() + u"\r\n" + inner->StackTrace(), e.StackTrace());
    EXPECT_NE(String::npos, inner->StackTrace().find(u"Greeter.Fail"));
    EXPECT_EQ(u"Company.Actions", e.Source());
    EXPECT_TRUE(inner->IsType(u"System.InvalidOperationException"));
    EXPECT_TRUE(inner->IsType(u"System.Exception"));
    // Clone keeps the managed parts.
    ECLRException copy = e.Clone(u"More.");
    // Clone puts a space before the added text and leaves the stack trace as it was.
    EXPECT_EQ(e.Message() + u" More.", copy.Message());
    EXPECT_EQ(e.StackTrace(), copy.StackTrace());
    EXPECT_EQ(outer.get(), copy.GetException().get());
  }
}

TEST(CLRAssemblyCache, AnUnloadedDomainResetsTheCacheAndTheNextLoadStartsOver) {
  StartedHost();
  Ref<IAssemblyCache> cache = CoreAssemblyCache();
  EXPECT_EQ(cache.get(), ExistingCoreAssemblyCache().get());
  // This cache belongs to the whole process and may hold a domain from earlier use, so the test
  // first resets it.
  cache->Reset();
  Ref<TCLRAppDomain> domain = cache->GetDomain();
  ASSERT_NE(nullptr, domain);
  // Unloaded behind the cache's back.
  EXPECT_EQ(S_OK, CLRHost()->UnloadDomain(domain));
  // A second unload of the same domain must report an error and not succeed quietly.
  EXPECT_NE(S_OK, CLRHost()->UnloadDomain(domain));
  // The cache still holds the dead domain, so this load has to raise. The failure also makes the
  // cache let go of that domain, which is why the same load succeeds right after and GetDomain
  // then gives another one.
  try {
    Load(*cache, u"Company.Actions");
    FAIL() << "nothing raised";
  } catch (const ECLRException& e) {
    EXPECT_EQ(0u, e.Message().find(u"System.AppDomainUnloadedException")) << ToUTF8(e.Message());
  }
  ASSERT_NE(nullptr, Load(*cache, u"Company.Actions"));
  Ref<TCLRAppDomain> next = cache->GetDomain();
  EXPECT_NE(domain.get(), next.get());
  // The runtime numbers a new domain with the first free number, often the unloaded one's: unloading the old
  // domain again must leave the new one alone.
  EXPECT_EQ(COR_E_APPDOMAINUNLOADED, CLRHost()->UnloadDomain(domain));
  EXPECT_NE(nullptr, Load(*cache, u"Company.Actions"));
  EXPECT_EQ(next.get(), cache->GetDomain().get());
}

// Loads and calls from threads of their own, which then end: each is attached on its first call and
// detached at its end, and nothing waits for another.
TEST(CLRAssemblyCacheConcurrency, ThreadsLoadCallAndEnd) {
  Ref<TZCAssemblyCache> cache = NewCache(true);
  // Later rounds attach new threads after those of the earlier rounds have ended.
  for (int round = 0; round < 3; ++round) {
    std::vector<std::thread> threads;
    // Sized before the threads start and not resized while they run, so each can write its own
    // element without a lock.
    std::vector<String> results(4);
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&, t] {
        // An exception that left the thread's function would end the whole process. Stored as the
        // result, its message fails the comparison below and shows what went wrong.
        try {
          Ref<TCLRObject> greeter = Load(*cache, u"Company.Actions")->CreateInstance(u"Company.Actions.Greeter");
          results[t] = greeter->Invoke(u"Hello", {IntToStr(t)})->AsString();
        } catch (const Exception& e) {
          results[t] = e.Message();
        }
      });
    // The results may be read only after the joins, which also end the use of the locals that the
    // lambdas capture by reference.
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(u"Hello " + IntToStr(t), results[t]);
  }
}

}  // namespace
}  // namespace Kestrix
