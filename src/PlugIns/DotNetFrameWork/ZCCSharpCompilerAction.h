// The C# compiler (csc, Mono's mcs here): its switches, its output judging and the action that publishes them.
#pragma once

#include "ZCDotNetManagedCompilerAction.h"

namespace ZCDotNetFrameWork {

KX_ENUM(TCSharpFileAlign, Byte, faDefault, fa512, fa1024, fa2048, fa4096, fa8192)

class TZCCustomCSharpCompilerAction : public TZCManagedCompilerAction {
  KX_REFLECT(TZCCustomCSharpCompilerAction)

 public:
  String GetDotNetTool() override { return u"csc.exe"; }
  bool GenerateResponseFile(const String& projectDir, std::vector<String>& lines) override;
  void ResetOptions() override;
  bool Validate(const Ref<IZCActionValidationError>& error) override { return ValidateCompilerFields(error, true); }
  String GetQuickHelpFilename() override { return u"Plugins\\CSharpCompiler.html"; }
  Integer GetHelpTopicID() override { return 2510; }
  String GetProjectFilter() override { return String(); }
  bool DetectNameSpace(const String& sourceFile, String& name) override;

 protected:
  // "/noconfig" goes before the response file: the compiler reads it nowhere else.
  bool GetCommandLine(ICommandLineBuilder* builder) override;
  const char16_t* CompilerErrorText() override { return u"): error "; }
  const char16_t* CompilerWarningText() override { return u"): warning "; }

 public:
  TCSharpFileAlign FFileAlign = TCSharpFileAlign::faDefault;
  String FDocFile;
  bool FNoSTDLib = false;
  bool FChecked = false;
  bool FFullPaths = false;
  TDotNetWarningLevels FWarningLevel = TDotNetWarningLevels::WarnLevel4;
  bool FIncremental = false;
  bool FNoConfig = false;
  bool FCompileUnsafe = false;
};

class TZCCSharpCompilerAction : public TZCCustomCSharpCompilerAction {
  KX_REFLECT(TZCCSharpCompilerAction)
};

}  // namespace ZCDotNetFrameWork
