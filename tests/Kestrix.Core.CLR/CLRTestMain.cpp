// The CLR test program: the engine started as a host starts it, and one program folder for the whole run
// (the runtime looks for assemblies below it) holding the framework table and the managed test library.
#include <gtest/gtest.h>

#include <cstdio>
#include <exception>
#include <filesystem>

#include "CLRTestSupport.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"

namespace Kestrix::Testing {

const std::filesystem::path& CLRProgramFolder() {
  static TempDir folder;
  return folder.Path();
}

}  // namespace Kestrix::Testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Death tests start the runtime in a fresh run of this program, never in a fork of one that runs it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  namespace fs = std::filesystem;
  using namespace Kestrix;
  Testing::TempDir::Base();
  Testing::TempDir home;
  Testing::TScopedEnv env;
  env.Set("LUMACRON_APPDATA", (home.Path() / "user").string())
      .Set("LUMACRON_COMMON_APPDATA", (home.Path() / "common").string());
  const fs::path program = Testing::CLRProgramFolder();
  fs::copy_file(fs::path(ToUTF8(TPathUtils::GetAppPath())) / "DotNetConfig.xml", program / "DotNetConfig.xml");
  const fs::path assemblies = program / "ActionDefs" / "Assemblies";
  const fs::path fixture = LUMACRON_CLR_FIXTURE;
  for (const char* copy : {"4.0/Company.Actions.dll", "2.0/OnlyIn20.dll", "3.5/OnlyIn20.dll", "1.0/OnlyIn20.dll",
                           "1.0/OnlyIn10.dll"}) {
    fs::create_directories((assemblies / copy).parent_path());
    fs::copy_file(fixture, assemblies / copy);
  }
  // The .NET user actions, and beside the engine the assembly they are built against.
  fs::copy_file(LUMACRON_CLR_DOTNET_ACTIONS, assemblies / "4.0" / "Test.DotNetActions.dll");
  fs::copy_file(LUMACRON_CLR_INTEROP, program / "ZC80CustomActionInterfaces.dll");
  Testing::TScopedHook<String> appPath(AppPathOverride, FromUTF8(program.string()) + u"/");
  try {
    InitCore();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "InitCore failed: %s\n", e.what());
    return 1;
  }
  const int result = RUN_ALL_TESTS();
  ShutDownCore();
  return result;
}
