// Running the NAnt build tool on a build file with targets, properties, a target framework and log options.
#pragma once

#include <memory>

#include "Core/Actions/Kestrix.Core.Actions.ExecuteAction.h"

namespace ZCDotNetFrameWork {

using namespace Kestrix;

KX_ENUM(TNAntLogLevel, Byte, llQuiet, llNormal, llVerbose, llDebug)
KX_ENUM(TNAntIndent, Byte, iDefault, i0, i1, i2, i3, i4, i5, i6)

class TNAntAction : public TZCExecuteAbstractAction {
  KX_REFLECT(TNAntAction)

 public:
  TNAntAction();
  ~TNAntAction() override;
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  String GetFormattedDescription() override;
  String GetQuickHelpFilename() override { return u"Plugins\\NAnt.html"; }
  Integer GetHelpTopicID() override { return 2590; }

  TStrings* GetProperties();
  void SetProperties(TStrings* value);

 protected:
  bool GetCommandLine(ICommandLineBuilder* builder) override;
  String GetExecutable() override;
  String GetStartingDir(const String& executable) override;

 public:
  // Published state (the class block describes it).
  String FBuildFile;
  String FPropFile;
  TNAntLogLevel FLogLevel = TNAntLogLevel::llNormal;
  bool FOutputToLog = false;
  String FLogFile;
  String FTargets;
  TNAntIndent FIndentLevel = TNAntIndent::iDefault;
  bool FNoLogo = false;
  String FFramework;

 private:
  std::unique_ptr<TStringList> FProperties;
};

}  // namespace ZCDotNetFrameWork
