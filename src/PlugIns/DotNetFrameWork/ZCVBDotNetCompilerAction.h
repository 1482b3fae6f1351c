// The VB.NET compiler (vbc): its switches, its output judging and the action that publishes them.
#pragma once

#include "ZCDotNetManagedCompilerAction.h"

namespace ZCDotNetFrameWork {

// OptCompareBinary comes first and is also the starting value of FOptionCompare below.
KX_ENUM(TVBDotNetOptionCompare, Byte, OptCompareBinary, OptCompareText)

class TZCCustomVBDotNetCompilerAction : public TZCManagedCompilerAction {
  KX_REFLECT(TZCCustomVBDotNetCompilerAction)

 public:
  String GetDotNetTool() override { return u"vbc.exe"; }
  bool GenerateResponseFile(const String& projectDir, std::vector<String>& lines) override;
  void ResetOptions() override;
  bool Validate(const Ref<IZCActionValidationError>& error) override { return ValidateCompilerFields(error, false); }
  String GetQuickHelpFilename() override { return u"Plugins\\VBDotNetCompiler.html"; }
  Integer GetHelpTopicID() override { return 2530; }
  // Empty because this class takes no project file; TZCVBProjCompilerAction overrides it with real
  // file patterns.
  String GetProjectFilter() override { return String(); }
  bool DetectNameSpace(const String& sourceFile, String& name) override;

 protected:
  // Matches the text that follows the position in a vbc message, as in "Main.vb(12) : error
  // BC30451"; the closing bracket and the spaces are part of the match.
  const char16_t* CompilerErrorText() override { return u") : error "; }
  const char16_t* CompilerWarningText() override { return u") : warning "; }

 public:
  bool FVerbose = false;
  bool FTargetCF = false;
  bool FDelaySign = false;
  String FImports;
  String FKeyContainer;
  String FKeyFile;
  bool FQuiet = false;
  bool FRemoveIntChecks = false;
  bool FOptionExplicit = false;
  bool FOptionStrict = false;
  TVBDotNetOptionCompare FOptionCompare = TVBDotNetOptionCompare::OptCompareBinary;
};

// Adds only its own reflected identity. Behaviour and fields sit in the base, which
// TZCVBProjCompilerAction shares, so a change made there reaches both actions.
class TZCVBDotNetCompilerAction : public TZCCustomVBDotNetCompilerAction {
  KX_REFLECT(TZCVBDotNetCompilerAction)
};

}  // namespace ZCDotNetFrameWork
