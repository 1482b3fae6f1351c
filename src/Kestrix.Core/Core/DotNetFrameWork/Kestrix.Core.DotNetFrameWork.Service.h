// The framework table service: the entries of "DotNetConfig.xml" (beside the program) whose folders exist
// below the framework root.
#pragma once

#include <memory>
#include <vector>

#include "Core/DotNetFrameWork/Kestrix.Core.DotNetFrameWork.Interfaces.h"
#include "RTL/SyncObjs.h"

namespace Kestrix {

class TXMLNode;

// Where Mono keeps its frameworks, the root used when the registry names none. Tests point it elsewhere.
extern TLockedValue<String> MonoFrameworkRoot;

class TZCDotNetFrameWork;
using TZCDotNetFrameWorkList = std::vector<Ref<TZCDotNetFrameWork>>;

class TZCDotNetFrameWork : public TInterfacedObject, public virtual IZCDotNetFrameWork {
 public:
  // Built from a "Framework" element and its two folders; the list is where a backup framework is looked up.
  TZCDotNetFrameWork(const TXMLNode& element, const String& root, const String& location,
                     const String& location64, const std::shared_ptr<TZCDotNetFrameWorkList>& list);

  String GetFrameWorkVersion() override { return FFrameWorkVersion; }
  String GetFrameWorkLocation() override { return FFrameWorkLocation; }
  String GetFrameWork64Location() override { return FFrameWork64Location; }
  String GetSDKLocation() override { return FSDKLocation; }
  String GetSDK64Location() override { return FSDK64Location; }
  String GetCLRVersion() override { return FCLRVersion; }
  String GetCustomActionDirectory() override { return FCustomActionDir; }
  Integer GetFrameWorkVersionBigInt() override { return FVersionInt; }
  String GetToolPath(const String& AToolName, TZCDotNetToolType AToolType,
                     TZCDotNetArchitectureVer AArchitecture) override;

 private:
  String ToolPath(const String& AToolName, TZCDotNetToolType AToolType, TZCDotNetArchitectureVer AArchitecture,
                  std::vector<const TZCDotNetFrameWork*>& visited);

  String FFrameWorkVersion;
  String FFrameWorkLocation;
  String FFrameWork64Location;
  String FSDKLocation;
  String FSDK64Location;
  String FCLRVersion;
  String FCustomActionDir;
  String FBackupFramework;
  Integer FVersionInt = 0;
  std::weak_ptr<TZCDotNetFrameWorkList> FList;
};

class TDotNetFrameWorkInfoService : public TInterfacedObject, public virtual IDotNetFrameWorkInfoService {
 public:
  TDotNetFrameWorkInfoService();

  Integer GetInstalledFrameWorkCount() override;
  Ref<IZCDotNetFrameWork> GetFrameWork(Integer index) override;
  Ref<IZCDotNetFrameWork> GetFrameWorkByVersion(const String& version) override;
  Ref<IZCDotNetFrameWork> GetHighestFramework() override;
  void Refresh() override;

 private:
  std::shared_ptr<TZCDotNetFrameWorkList> List() const;

  mutable std::mutex FLock;
  std::shared_ptr<TZCDotNetFrameWorkList> FFrameWorkList;
};

}  // namespace Kestrix
