// Compiling a Visual Studio .NET C# project (.csproj, and .csdproj for the Compact Framework).
#pragma once

#include "ZCCSharpCompilerAction.h"

namespace ZCDotNetFrameWork {

// The project file supplies the switches; this class maps its entries to the compiler fields that
// the base class writes out.
class TZCCSProjCompilerAction : public TZCCustomCSharpCompilerAction {
  KX_REFLECT(TZCCSProjCompilerAction)

 public:
  String GetQuickHelpFilename() override { return u"Plugins\\CSharpProjectCompiler.html"; }
  Integer GetHelpTopicID() override { return 2520; }
  String GetFormattedDescription() override { return ProjectDescription(); }
  bool Validate(const Ref<IZCActionValidationError>& error) override { return ValidateProjectFields(error); }
  String GetProjectFilter() override;
  String GetCompilerTypeInProjectFile() override;
  // Depends on the expanded project path, so the answer can change with the variables used in it.
  bool IsCompactFramework() override;
  Integer DetectVSVersion(const TXMLNode& root) override { return DetectProjectSchema(root); }
  void LoadSettingsFromProjFile(const TXMLNode& settings) override;
  // Handles the values that differ between configurations; icon, start class and other general
  // settings belong to LoadSettingsFromProjFile.
  void LoadConfigCompilerOptionsFromProjFile(const TXMLNode& config) override;

 protected:
  // False when the project cannot be read or the inherited builder fails.
  bool GetCommandLine(ICommandLineBuilder* builder) override;
  void AddActionScripts() override;
};

}  // namespace ZCDotNetFrameWork
