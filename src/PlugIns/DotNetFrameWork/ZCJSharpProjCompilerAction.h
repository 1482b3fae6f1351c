// Compiling a Visual Studio .NET J# project (.vjsproj).
#pragma once

#include "ZCJSharpDotNetCompilerAction.h"

namespace ZCDotNetFrameWork {

// Uses the J# switches of its base but takes their values from a project file and one of its
// configurations. The two loaders fill the fields, and GetCommandLine runs the project read before
// the base builds anything.
class TZCJSProjCompilerAction : public TZCCustomJSharpCompilerAction {
  KX_REFLECT(TZCJSProjCompilerAction)

 public:
  String GetQuickHelpFilename() override { return u"Plugins\\JSharpProjectCompiler.html"; }
  Integer GetHelpTopicID() override { return 2560; }
  String GetFormattedDescription() override { return ProjectDescription(); }
  bool Validate(const Ref<IZCActionValidationError>& error) override { return ValidateProjectFields(error); }
  // Description and pattern alternate between the bars, so each entry takes two parts.
  String GetProjectFilter() override { return u"J# Project Files (*.vjsproj)|*.vjsproj|All Files (*.*)|*.*"; }
  String GetCompilerTypeInProjectFile() override { return u"VISUALJSHARP"; }
  Integer DetectVSVersion(const TXMLNode& root) override { return DetectProjectSchema(root); }
  void LoadSettingsFromProjFile(const TXMLNode& settings) override;
  void LoadConfigCompilerOptionsFromProjFile(const TXMLNode& config) override;
  bool GenerateResponseFile(const String& projectDir, std::vector<String>& lines) override;
  bool DetectNameSpace(const String& sourceFile, String& name) override;

 protected:
  bool GetCommandLine(ICommandLineBuilder* builder) override;

 private:
  // The configuration's own switches as plain text; empty adds no line to the response file.
  String FAdditionalOptions;
  // Prefix for DetectNameSpace, read from the project's settings; empty means the class name is
  // used alone.
  String FProjectRootNameSpace;
};

}  // namespace ZCDotNetFrameWork
