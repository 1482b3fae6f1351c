// The forms' tests keep the registry store and every other per-user file in a home of the run's own.
#include <gtest/gtest.h>

#include "TestSupport.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  Kestrix::Testing::TempDir::Base();
  Kestrix::Testing::TempDir home;
  Kestrix::Testing::TScopedEnv env;
  env.Set("LUMACRON_APPDATA", (home.Path() / "user").string())
      .Set("LUMACRON_COMMON_APPDATA", (home.Path() / "common").string());
  return RUN_ALL_TESTS();
}
