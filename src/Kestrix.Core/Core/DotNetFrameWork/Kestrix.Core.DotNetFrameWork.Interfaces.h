// The installed .NET frameworks as the framework table describes them: where each one's folders and tools
// are and which CLR version it runs.
#pragma once

#include "RTL/System.h"
#include "RTL/TypInfo.h"

namespace Kestrix {

enum TZCDotNetToolType : Byte { ttNone, ttFramework, ttSDK, ttBoth };
enum TZCDotNetArchitectureVer : Byte { ta32, ta64 };
// Actions store both by name.
KX_ENUM_TYPEINFO(TZCDotNetToolType, ttNone, ttFramework, ttSDK, ttBoth)
KX_ENUM_TYPEINFO(TZCDotNetArchitectureVer, ta32, ta64)

// One entry of the framework table; it never changes once built.
struct IZCDotNetFrameWork : virtual IInterface {
  KX_INTERFACE(IZCDotNetFrameWork, "{925DD296-9951-4CCB-A63E-EDE55AC0FBC9}")
  virtual String GetFrameWorkVersion() = 0;
  virtual String GetFrameWorkLocation() = 0;
  virtual String GetFrameWork64Location() = 0;
  virtual String GetSDKLocation() = 0;
  virtual String GetSDK64Location() = 0;
  virtual String GetCLRVersion() = 0;
  virtual String GetCustomActionDirectory() = 0;
  virtual Integer GetFrameWorkVersionBigInt() = 0;
  // The tool's full name in the folder of that kind and architecture; "" for ttNone and ttBoth, and where the
  // entry has no such folder.
  virtual String GetToolPath(const String& AToolName, TZCDotNetToolType AToolType,
                             TZCDotNetArchitectureVer AArchitecture) = 0;
};

struct IDotNetFrameWorkInfoService : virtual IInterface {
  KX_INTERFACE(IDotNetFrameWorkInfoService, "{ED783B2F-6159-4293-B587-C14BBD4F05F9}")
  virtual Integer GetInstalledFrameWorkCount() = 0;
  virtual Ref<IZCDotNetFrameWork> GetFrameWork(Integer index) = 0;
  // The first entry whose version equals the text ignoring case; nil when none does.
  virtual Ref<IZCDotNetFrameWork> GetFrameWorkByVersion(const String& version) = 0;
  // The entry with the largest positive integer version (the earlier of equals); nil when none is positive.
  virtual Ref<IZCDotNetFrameWork> GetHighestFramework() = 0;
  virtual void Refresh() = 0;
};

// The process-wide service, built and refreshed on the first call. A refresh that fails raises from that
// call; later calls serve what it had read.
KX_API Ref<IDotNetFrameWorkInfoService> DotNetFrameWorkInfoService();

// The digit before the first "." and the one after it as a number ("v2.0.50727" gives 20); 0 when the first
// "." has no digit on either side.
KX_API Integer VersionToBigInt(StringView version);

}  // namespace Kestrix
