// Precompiling an ASP.NET 2.0 (or later) web application through the framework's aspnet_compiler.
#pragma once

#include "ZCDotNetAction.h"

namespace ZCDotNetFrameWork {

// The choice decides which path fields are read: apMetabase reads FFullMetabasePath, and the other
// two read FVirtualDirPath.
KX_ENUM(TPathSpecifier, Byte, apVirtual, apMetabase, apVirtualPhysical)
KX_ENUM(TStrongName, Byte, snNone, snKeyFile, snKeyContainer)

class TASPNetCompilerAction : public TZCDotNetAction {
  KX_REFLECT(TASPNetCompilerAction)

 public:
  // Marks the tool as part of the framework itself, so GetDotNetTool needs to give only the file
  // name.
  TZCDotNetToolType GetDotNetToolType() override { return ttFramework; }
  String GetDotNetTool() override { return u"aspnet_compiler.exe"; }
  String GetMinimumSDKVersion() override { return u"v2.0"; }
  // Nothing to check: not even the base's SDK rule.
  bool Validate(const Ref<IZCActionValidationError>&) override { return true; }
  String GetFormattedDescription() override;
  String GetQuickHelpFilename() override { return u"Plugins\\DotNetASPCompiler.html"; }
  Integer GetHelpTopicID() override { return 4950; }

 protected:
  bool GetCommandLine(ICommandLineBuilder* builder) override;
  String GetStartingDir(const String& executable) override;
  void BeforeExecute(ICommandLineBuilder* builder) override;

 public:
  // Published state (the class block describes it).
  TPathSpecifier FUsePathSpecifier = TPathSpecifier::apVirtual;
  String FFullMetabasePath;
  // The root of the site, so a new action already has a virtual path to send.
  String FVirtualDirPath = u"/";
  // Read only when FUsePathSpecifier is apVirtualPhysical.
  String FPhysicalDirPath;
  bool FMakeUpdatable = false;
  bool FOverwrite = false;
  bool FDebug = false;
  // Switches between two groups of settings: when true, the target path, updatable, overwrite,
  // debug and fixed-names fields count; when false, FFullRebuild does.
  bool FUseTargetDir = false;
  String FTargetDirPath;
  bool FFullRebuild = false;
  // Selects whether FKeyFilePath or FKeyContainerName is read; the other keeps its value but is
  // not sent.
  TStrongName FUseStrongName = TStrongName::snNone;
  String FKeyFilePath;
  String FKeyContainerName;
  bool FAllowPartiallyTrusted = false;
  bool FDelaySigning = false;
  bool FFixedNames = false;
  bool FErrorStack = false;
  String FStartingDirectory;
};

}  // namespace ZCDotNetFrameWork
