// Running the FxCop command-line analyser on a project and/or assemblies: its error flags, its output and the
// number of its messages as a metric.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.Base.h"

namespace Kestrix {
class TStrings;
}

namespace ZCDotNetFrameWork {

using namespace Kestrix;

struct IZCFxCopOptions;

class TZCFxCopAction : public TZCAction {
  KX_REFLECT(TZCFxCopAction)

 public:
  bool Execute() override;
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  void GetPropertyAlias(TStrings* list) override;
  void GetPropertyHelp(TStrings* list) override;
  String GetFormattedDescription() override;
  String GetQuickHelpFilename() override { return u"Plugins\\FxCop.html"; }
  Integer GetHelpTopicID() override { return 3820; }

  // FxCopCmd's parameters in its order; false (after the expansion's Error) when a text does not expand.
  bool BuildParameters(IZCFxCopOptions* options, String& parameters);

 public:
  // Published state (the class block describes it).
  String FProjectFile;
  String FTargets;
  String FRules;
  String FDirectories;
  String FOutputFilename;
  String FImportReports;
  String FPlatformFolder;
  String FAnalyzeTypes;
  String FTransformationXSL;
  String FOutXSL;
  bool FIgnoreGenerated = false;
  String FCulture;
  bool FCaptureOutput = true;
  bool FSummaryReport = false;
  bool FVerboseReport = false;
  bool FUpdateProjectFile = false;
  bool FApplyXSLToReport = false;
  String FAdditionalCommandLineArgs;
  String FExludeRules;
  bool FSearchGac = false;

 private:
  // Run state: the folder of the project file.
  String FWorkingFolder;
};

}  // namespace ZCDotNetFrameWork
