// Running the NUnit 2.6 or 3 console runner on a project file or test assemblies; its result file becomes the
// run's unit-test metrics and, under the build server, is handed to the server.
#pragma once

#include <memory>

#include "Core/Actions/Kestrix.Core.Actions.ExecuteAction.h"
#include "ZCNUnitUtils.h"

namespace ZCDotNetFrameWork {

KX_ENUM(TNUnitCategoryMaskType, Byte, None, Include, Exclude)

class TZCNUnitAction : public TZCExecuteAbstractAction {
  KX_REFLECT(TZCNUnitAction)

 public:
  TZCNUnitAction();
  ~TZCNUnitAction() override;
  // A temporary result file never outlives the run, whatever ends it.
  bool Execute() override;
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  String GetFormattedDescription() override;
  String GetQuickHelpFilename() override { return u"Plugins\\NUnit.html"; }
  Integer GetHelpTopicID() override { return 2610; }

  TStrings* GetAssemblies();
  void SetAssemblies(TStrings* value);

 protected:
  bool GetCommandLine(ICommandLineBuilder* builder) override;
  String GetExecutable() override;
  String GetStartingDir(const String& executable) override;
  void BeforeExecute(ICommandLineBuilder* builder) override;
  bool InterpretResult(Integer exitCode) override;

 public:
  // Published state (the class block describes it).
  bool FUseProjectFile = true;
  String FProjectFile;
  String FFixture;
  String FXMLOutputFile;
  String FTransformFile;
  bool FNoLogo = false;
  bool FXMLToConsole = false;
  String FProjectConfig;
  bool FFailIfNoTests = false;
  bool FNoThread = false;
  bool FSetFrameworkVer = false;
  String FFrameworkVer;
  bool FNoShadow = false;
  TNUnitVersion FNUnitVersion = TNUnitVersion::Version26;
  String FWhereExpression;
  String FCategoryMask;
  TNUnitCategoryMaskType FCategoryMaskType = TNUnitCategoryMaskType::None;
  bool FAmbrelRegisterResults = false;
  bool FAmbrelFailIfTestsFail = true;
  bool FAmbrelFailIfTestsError = true;
  bool FAmbrelQuiet = false;
  bool FAmbrelVerbose = false;

 private:
  // A text option only when it expands to something; false when it does not expand.
  bool AddOptional(ICommandLineBuilder* builder, const char16_t* option, const char16_t* label, const String& text);
  bool GetCommandLine26(ICommandLineBuilder* builder);
  bool GetCommandLine30(ICommandLineBuilder* builder);
  // The project file or each assembly as a bare value.
  bool AddTestFiles(ICommandLineBuilder* builder);
  bool AddFrameworkVersion(ICommandLineBuilder* builder, const char16_t* option);
  bool ResultFile(String& file);
  void DeleteTemporaryResultFile();

  std::unique_ptr<TStringList> FAssemblies;
  // Run state.
  String FResultFile;
  bool FResultFileIsTemporary = false;
  TDateTime FStartTime = 0;
};

}  // namespace ZCDotNetFrameWork
