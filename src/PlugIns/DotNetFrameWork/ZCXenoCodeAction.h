// Running the XenoCode command-line tool of one of five generations on the user's own configuration or
// project file, with an output folder, presets, watermarks and a pass phrase.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.ExecuteAction.h"
#include "RTL/Classes.h"
#include "ZCXenoCodeOptions.h"

namespace ZCDotNetFrameWork {

using namespace Kestrix;

KX_ENUM(TXenoCodePreset, Byte, xcpUseDefault, xcpAgressive, xcpConservative, xcpNull, xpcSize, xpcMeta)

class TZCXenoCodeAction : public TZCExecuteAbstractAction {
  KX_REFLECT(TZCXenoCodeAction)

 public:
  TZCXenoCodeAction();
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  String GetFormattedDescription() override;
  String GetQuickHelpFilename() override { return u"Plugins\\XenoCode.html"; }
  Integer GetHelpTopicID() override { return 3850; }

  TStrings* GetWatermarks() { return &FWatermarks; }
  void SetWatermarks(TStrings* value) { value ? FWatermarks.Assign(*value) : FWatermarks.Clear(); }

 protected:
  bool GetCommandLine(ICommandLineBuilder* builder) override;
  String GetExecutable() override;
  String GetStartingDir(const String& executable) override;
  bool InterpretResult(Integer exitCode) override;

 public:
  // Published state (the class block describes it).
  String FConfigFile;
  String FOutputFolder;
  String FMapFile;
  TXenoCodePreset FPreset = TXenoCodePreset::xcpUseDefault;
  // Handed to the tool as typed; stored encrypted and never logged.
  String FPassPhrase;
  bool FEncryptStrings = false;
  TXenoCodeVersion FXenoCodeVersion = TXenoCodeVersion::XenoCode2007;
  String FPathPrefix;
  String FPathReplacement;
  bool FSuppressMarker = false;
  String FMSIPath;

 private:
  // The output folder as the tool takes it, created; false after the Error when it cannot be.
  bool AddOutputFolder(ICommandLineBuilder* builder);
  bool AddPreset(ICommandLineBuilder* builder);

  TStringList FWatermarks;
};

}  // namespace ZCDotNetFrameWork
