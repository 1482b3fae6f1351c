#pragma once

#include <filesystem>

#include "TestSupport.h"

namespace Kestrix::Testing {

// The program folder of the run: "DotNetConfig.xml" and "ActionDefs/Assemblies/" with the test library as
// 4.0/Company.Actions.dll and 4.0/Test.DotNetActions.dll (the .NET user actions), and copies named OnlyIn20.dll
// (in 2.0, 3.5 and 1.0) and OnlyIn10.dll (in 1.0); beside them the interop assembly ZC80CustomActionInterfaces.dll.
const std::filesystem::path& CLRProgramFolder();

}  // namespace Kestrix::Testing
