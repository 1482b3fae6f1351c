// The test program starts the engine as a host does and loads the plug-in through the package loader, with
// the options in a temporary home that holds no package list: the shipped plug-ins are found without set-up.
#include <gtest/gtest.h>

#include <cstdio>
#include <exception>

#include "Core/Kestrix.Core.Startup.h"
#include "Core/Packages/Kestrix.Core.Packages.LoaderService.h"
#include "TestSupport.h"

int main(int argc, char** argv) {
  using namespace Kestrix;
  ::testing::InitGoogleTest(&argc, argv);
  Testing::TempDir::Base();
  try {
    InitCore();
    Testing::TempDir home;
    Testing::TScopedEnv env;
    env.Set("LUMACRON_APPDATA", (home.Path() / "user").string())
        .Set("LUMACRON_COMMON_APPDATA", (home.Path() / "common").string());
    String failure;
    CorePackageLoaderService()->SetErrorCallback([&](TPackageErrorReason, const String& name, const String& error) {
      failure = name + u": " + error;
      return true;
    });
    CorePackageLoaderService()->LoadPackages(false, true, nullptr, String());
    CorePackageLoaderService()->SetErrorCallback(nullptr);
    if (!failure.empty() || !CorePackageLoaderService()->IsPackageLoaded(FromUTF8(LUMACRON_PLUGIN_LIBRARY))) {
      std::fprintf(stderr, "The plug-in did not load: %s\n", StringToUTF8(failure).c_str());
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Start-up failed: %s\n", e.what());
    return 1;
  }
  const int result = RUN_ALL_TESTS();
  ShutDownCore();
  return result;
}
