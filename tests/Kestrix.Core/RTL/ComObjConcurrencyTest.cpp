#include <atomic>
#include <thread>
#include <vector>

#include "ComObjTestSupport.h"
#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.DispatchBase.h"

namespace Kestrix::Testing {
namespace {

class ComObjConcurrency : public ComClassStoreTest {};

// Runner and branch threads create objects while another thread registers: every creation succeeds, and the
// caches dropped under the creators never hand out a stale entry.
TEST_F(ComObjConcurrency, CreationsGoOnWhileAnotherThreadRegisters) {
  RegisterComServer(CounterLibrary(), false);
  const TGUID builtIn = TGUID::Parse("{0D6C1B7E-5A3F-4E21-8B9C-7A6E5D4C3B2C}");
  std::atomic<int> failures{0};
  std::atomic<bool> stop{false};
  auto creator = [&] {
    for (int i = 0; i < 40; ++i) {
      try {
        if (!Supports<IDispatch>(CreateComObject(cCounterClass, IDispatch::IID))) ++failures;
        if (!(ProgIDToClassID(u"Lumacron.TestCounter") == cCounterClass)) ++failures;
        if (!CoStringsImpl::Create()) ++failures;
      } catch (const Exception&) {
        ++failures;
      }
    }
  };
  std::thread registrar([&] {
    for (int i = 0; i < 15 && !stop; ++i) {
      TScopedComClass scoped(builtIn, u"Lumacron.Concurrent" + IntToStr(i));
      RegisterComServer(CounterLibrary(), false);
    }
  });
  std::thread first(creator);
  std::thread second(creator);
  first.join();
  second.join();
  stop = true;
  registrar.join();
  EXPECT_EQ(0, failures.load());
}

}  // namespace
}  // namespace Kestrix::Testing
