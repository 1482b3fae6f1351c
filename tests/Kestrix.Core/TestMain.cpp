// The test program starts the engine as a host does, so every test sees the registrations InitCore makes.
#include <gtest/gtest.h>
#include <link.h>

#include <cstdio>
#include <cstring>
#include <exception>

#include "Core/Kestrix.Core.Startup.h"
#include "TestSupport.h"

namespace {

// The program of the internals carries the engine linked in: a test that loads a library linking the shared
// engine (a plug-in, a COM server) would give it a second engine with registries of its own. Such a test
// belongs to the program linked to the shared library; this names the first that did it.
class TOneEngine : public ::testing::EmptyTestEventListener {
 public:
  bool Failed = false;

 private:
  static bool SharedEngineLoaded() {
    return dl_iterate_phdr(
               [](dl_phdr_info* info, size_t, void*) {
                 const char* name = info->dlpi_name ? std::strrchr(info->dlpi_name, '/') : nullptr;
                 return name && std::strcmp(name, "/libKestrix.Core.so") == 0 ? 1 : 0;
               },
               nullptr) != 0;
  }
  void OnTestEnd(const ::testing::TestInfo& test) override {
    if (Failed || !SharedEngineLoaded()) return;
    Failed = true;
    std::fprintf(stderr, "%s.%s loaded libKestrix.Core.so into a program that carries the engine linked in\n",
                 test.test_suite_name(), test.name());
  }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  TOneEngine* oneEngine = nullptr;
#ifdef LUMACRON_TEST_ENGINE_LINKED_IN
  oneEngine = new TOneEngine;
  ::testing::UnitTest::GetInstance()->listeners().Append(oneEngine);  // owned by the listener list
#endif
  // Taken before any test points TMPDIR elsewhere.
  Kestrix::Testing::TempDir::Base();
  // The option groups that start-up registers read their files on first use: from an empty home of the run's
  // own, never the user's.
  Kestrix::Testing::TempDir home;
  Kestrix::Testing::TScopedEnv env;
  env.Set("LUMACRON_APPDATA", (home.Path() / "user").string())
      .Set("LUMACRON_COMMON_APPDATA", (home.Path() / "common").string());
  try {
    Kestrix::InitCore();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "InitCore failed: %s\n", e.what());
    return 1;
  }
  const int result = RUN_ALL_TESTS();
  Kestrix::ShutDownCore();
  return result != 0 || (oneEngine && oneEngine->Failed) ? 1 : result;
}
