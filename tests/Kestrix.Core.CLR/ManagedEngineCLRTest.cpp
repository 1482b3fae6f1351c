/*
 * Checks what a caller is told when the assemblies behind the managed script engines and the
 * wrapper factory are absent or do not fit. The engine tests ask the scripting provider for an
 * engine by language and compare the message of the exception it raises. They share one program
 * folder, so what one test puts there can change the result of another.
 */
#include <filesystem>

#include "CLRTestSupport.h"
#include "Core/CLRHost/Kestrix.Core.CLRHost.DotNetWrapperFactory.h"
#include "Core/CLRHost/Kestrix.Core.CLRHost.Interfaces.h"
#include "Core/Scripting/Kestrix.Core.Scripting.Interfaces.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"

namespace Kestrix {
namespace {

namespace fs = std::filesystem;

String EngineError(const String& language) {
  return Testing::MessageOf([&] { TCoreScripting::Provider()->GetEngine(language, false); });
}

TEST(ManagedEngineCLR, WithoutTheirHostAssembliesTheEnginesAreNotInstalled) {
  const String folder = TPathUtils::GetAppPath();
  EXPECT_EQ(u"Microsoft PowerShell is not installed or is not accessible.\r\nKXPSHost.dll was not found in " + folder,
            EngineError(u"PowerShell"));
  EXPECT_EQ(u"Dynamic Language Runtime is not installed or is not accessible.\r\nKXDLRHost.dll was not found in " +
                folder,
            EngineError(u"Python"));
  EXPECT_TRUE(CLRHost()->GetIsStarted());
}

TEST(ManagedEngineCLR, AHostAssemblyWithoutTheContractIsOutOfSync) {
  const fs::path host = Testing::CLRProgramFolder() / "KXPSHost.dll";
  fs::copy_file(LUMACRON_CLR_KXPSHOST, host, fs::copy_options::overwrite_existing);
  const String error = EngineError(u"PowerShell");
  // Removed before the comparison, because the test that expects this file to be absent uses the
  // same folder.
  fs::remove(host);
  EXPECT_EQ(u"KXPSHost and the interface definitions are out of sync!", error);
}

TEST(ManagedEngineCLR, WithoutTheBridgeAssemblyTheLoadErrorReachesTheCaller) {
  EXPECT_THROW(WrapperFactory(), ECLRException);
}

}  // namespace
}  // namespace Kestrix
