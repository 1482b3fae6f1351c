// The J# compiler (vjc): its switches, its package-to-COM mapping file and the action that publishes them.
#pragma once

#include <memory>

#include "ZCDotNetManagedCompilerAction.h"

namespace ZCDotNetFrameWork {

// The J# layer between the managed compiler base and the concrete actions. It supplies the tool
// name, the texts that mark errors and warnings, and the switches only J# has, while derived
// classes decide which settings are published.
class TZCCustomJSharpCompilerAction : public TZCManagedCompilerAction {
  KX_REFLECT(TZCCustomJSharpCompilerAction)

 public:
  TZCCustomJSharpCompilerAction();
  ~TZCCustomJSharpCompilerAction() override;
  String GetDotNetTool() override { return u"vjc.exe"; }
  bool GenerateResponseFile(const String& projectDir, std::vector<String>& lines) override;
  void ResetOptions() override;
  bool Validate(const Ref<IZCActionValidationError>& error) override { return ValidateCompilerFields(error, false); }
  String GetQuickHelpFilename() override { return u"Plugins\\JSharpCompiler.html"; }
  Integer GetHelpTopicID() override { return 2550; }
  String GetProjectFilter() override { return String(); }

  TStrings* GetJCPA() { return FJCPA.get(); }
  void SetJCPA(TStrings* value);

 protected:
  // The parenthesis and the spaces belong to the text: it fits a line such as Foo.jsl(3,7): error
  // followed by the message.
  const char16_t* CompilerErrorText() override { return u"): error "; }
  const char16_t* CompilerWarningText() override { return u"): warning "; }

 public:
  TDotNetWarningLevels FWarningLevel = TDotNetWarningLevels::WarnLevel4;
  bool FSecureScoping = false;
  bool FDisableLangExt = false;

 private:
  // Filled by the constructor and not replaced afterwards, so the methods use it without a null
  // check.
  std::unique_ptr<TStrings> FJCPA;
};

class TZCJSharpCompilerAction : public TZCCustomJSharpCompilerAction {
  KX_REFLECT(TZCJSharpCompilerAction)
};

}  // namespace ZCDotNetFrameWork
