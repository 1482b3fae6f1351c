// Compiling a Visual Studio .NET VB.NET project (.vbproj, and .vbdproj for the Compact Framework).
#pragma once

#include "ZCVBDotNetCompilerAction.h"

namespace ZCDotNetFrameWork {

// Replaces the sources of the base class's settings, not its use of them: the Load overrides fill
// the inherited option fields from XML, and the inherited GetCommandLine then works from those
// fields. Validate accordingly checks the project fields instead of the compiler fields.
class TZCVBProjCompilerAction : public TZCCustomVBDotNetCompilerAction {
  KX_REFLECT(TZCVBProjCompilerAction)

 public:
  String GetQuickHelpFilename() override { return u"Plugins\\VBDotNetProjectCompiler.html"; }
  Integer GetHelpTopicID() override { return 2540; }
  String GetFormattedDescription() override { return ProjectDescription(); }
  bool Validate(const Ref<IZCActionValidationError>& error) override { return ValidateProjectFields(error); }
  String GetProjectFilter() override;
  String GetCompilerTypeInProjectFile() override;
  // Also decides the element name returned by GetCompilerTypeInProjectFile, so both must agree on
  // what a .vbdproj file is.
  bool IsCompactFramework() override;
  Integer DetectVSVersion(const TXMLNode& root) override { return DetectProjectSchema(root); }
  void LoadSettingsFromProjFile(const TXMLNode& settings) override;
  void LoadConfigCompilerOptionsFromProjFile(const TXMLNode& config) override;
  bool LoadCompilerOtherSettings(const TXMLNode& root) override;

 protected:
  bool GetCommandLine(ICommandLineBuilder* builder) override;
  void AddActionScripts() override;
};

}  // namespace ZCDotNetFrameWork
