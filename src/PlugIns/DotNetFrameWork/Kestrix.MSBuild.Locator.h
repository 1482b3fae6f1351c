// Where msbuild.exe lies for an MSBuild version and architecture: the framework folder, a folder the registry
// names, or a Visual Studio installation (which a variable may point to). Paths found are kept for the process.
#pragma once

#include "Core/DotNetFrameWork/Kestrix.Core.DotNetFrameWork.Interfaces.h"
#include "RTL/TypInfo.h"

namespace ZCDotNetFrameWork {

using namespace Kestrix;

KX_ENUM(TMSBuildVersion, Byte, v2, v3, v35, v4, v12, v14, v15, v16, v17, v18, vUnknown)

class TMSBuildLocator {
 public:
  // Empty when not found; never raises for a missing installation. Safe from several threads.
  static String Locate(TZCDotNetArchitectureVer architecture, TMSBuildVersion version);
  static String GetMSBuildVersionName(TMSBuildVersion version);
  // Exact, case-sensitive; any other text gives v4.
  static TMSBuildVersion GetMSBuildVersionFromName(const String& name);
  // Forgets every path found, so tests start from nothing.
  static void ResetCache();
};

}  // namespace ZCDotNetFrameWork
