// Text, .resx and .resources files converted into one another by the SDK's ResGen, optionally with a
// strongly-typed class.
#pragma once

#include <memory>

#include "ZCDotNetAction.h"

namespace Kestrix {
class TStringList;
}

namespace ZCDotNetFrameWork {

class TZCResGenAction : public TZCDotNetAction {
  KX_REFLECT(TZCResGenAction)

 public:
  TZCResGenAction();
  ~TZCResGenAction() override;
  TZCDotNetToolType GetDotNetToolType() override { return ttSDK; }
  String GetDotNetTool() override { return u"resgen.exe"; }
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  String GetFormattedDescription() override;
  String GetQuickHelpFilename() override { return u"Plugins\\DotNetResGen.html"; }
  Integer GetHelpTopicID() override { return 2890; }

  TStrings* GetInputFiles();
  void SetInputFiles(TStrings* value);

 protected:
  bool GetCommandLine(ICommandLineBuilder* builder) override;
  String GetStartingDir(const String& executable) override;

 public:
  // Published state (the class block describes it).
  String FOutputFile;
  String FTypeFile;
  bool FCreateClassFile = false;
  String FClassLanguage;
  bool FIsPublicClass = false;
  String FNamespace;
  String FStrongClassName;
  String FClassFileName;
  String FTypeAssemblyFileName;
  String FWorkingDirectory;

 private:
  std::unique_ptr<TStringList> FInputFiles;
};

}  // namespace ZCDotNetFrameWork
