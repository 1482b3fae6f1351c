// The test program starts the engine as a host does, so every test sees the registrations InitCore makes.
#include <gtest/gtest.h>

#include <cstdio>
#include <exception>

#include "Core/Kestrix.Core.Startup.h"
#include "TestSupport.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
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
  return result;
}
