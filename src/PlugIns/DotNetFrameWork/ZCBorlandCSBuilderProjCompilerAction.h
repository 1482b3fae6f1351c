// Compiling a C#Builder project (.bdsproj) with the C# compiler.
#pragma once

#include "ZCCSharpCompilerAction.h"

namespace ZCDotNetFrameWork {

// Draws its switches from the option set of the project, while the C# base class still writes the
// response file.
class TZCBorlandCSBuilderProjCompilerAction : public TZCCustomCSharpCompilerAction {
  KX_REFLECT(TZCBorlandCSBuilderProjCompilerAction)

 public:
  String GetQuickHelpFilename() override { return u"Plugins\\BorlandCSBuilderProjCompiler.html"; }
  Integer GetHelpTopicID() override { return 2570; }
  String GetFormattedDescription() override { return ProjectDescription(); }
  bool Validate(const Ref<IZCActionValidationError>& error) override { return ValidateProjectFields(error); }
  // Label and pattern alternate between the bars, as file dialogs expect.
  String GetProjectFilter() override { return u"C# Builder Files (*.bdsproj)|*.bdsproj|All Files (*.*)|*.*"; }
  void LoadConfigCompilerOptionsFromProjFile(const TXMLNode& optionSet) override;

 protected:
  // Reads the project, then runs the inherited builder; false from either one is the result.
  bool GetCommandLine(ICommandLineBuilder* builder) override;
};

}  // namespace ZCDotNetFrameWork
