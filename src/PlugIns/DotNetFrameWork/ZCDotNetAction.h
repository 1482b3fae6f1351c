// The base of every action that runs a tool of a .NET framework or SDK: which version and architecture the
// tool comes from, the check that it is installed, and where the tool lies in the framework table.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.ExecuteAction.h"
#include "Core/DotNetFrameWork/Kestrix.Core.DotNetFrameWork.Interfaces.h"

namespace ZCDotNetFrameWork {

using namespace Kestrix;

class TZCDotNetAction : public TZCExecuteAbstractAction {
  KX_REFLECT(TZCDotNetAction)

 public:
  TZCDotNetAction();
  // The version is chosen once the class is complete: the tool's kind and minimum are the subclass's.
  void AfterConstruction() override;
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  void GetHiddenProperties(TStrings* list) override;

  virtual String GetMinimumSDKVersion() { return u"v1.0"; }
  virtual TZCDotNetToolType GetDotNetToolType() = 0;
  virtual String GetDotNetTool() = 0;

  bool IsValidSDKVersion(const String& version);
  String GetFrameWorkPath();
  String GetSDKPath();

  bool GetOverrideSDKDefault() const { return FOverrideSDKDefault; }
  void SetOverrideSDKDefault(bool value) { FOverrideSDKDefault = value; }
  TZCDotNetArchitectureVer GetArchitecture() const { return FArchitecture; }
  void SetArchitecture(TZCDotNetArchitectureVer value) { FArchitecture = value; }
  String GetSDKVersion();
  // Kept only while OverrideSDKDefault is set, so a project saved on the default keeps following it.
  void SetSDKVersion(const String& value);

 protected:
  String GetExecutable() override;
  String GetStartingDir(const String& executable) override;
  bool BeforeGetCommandLine() override;
  bool AfterGetCommandLine() override { return true; }
  bool InterpretResult(Integer exitCode) override { return exitCode == 0; }

 public:
  // Published state (the class block describes it).
  bool FOverrideSDKDefault = false;
  TZCDotNetArchitectureVer FArchitecture = ta32;

 private:
  Ref<IZCDotNetFrameWork> FrameWork();
  String FSDKVersion;
};

// The configured framework version when the table has it, else "None".
String GetDefaultFrameworkVersion();
// The configured version when it has an SDK, else the last entry of the table with one, else "None".
String GetDefaultSDKVersion();
}  // namespace ZCDotNetFrameWork
