// Registering a .NET assembly for COM clients through the framework's Regasm.
#pragma once

#include "ZCDotNetAction.h"

namespace ZCDotNetFrameWork {

KX_ENUM(TRegAsmMode, Byte, asmRegister, asmUnregister, asmGenerateRegFile, asmGenAndRegTLB)

class TRegasmBaseAction : public TZCDotNetAction {
  KX_REFLECT(TRegasmBaseAction)

 public:
  TZCDotNetToolType GetDotNetToolType() override { return ttFramework; }
  String GetDotNetTool() override { return u"Regasm.exe"; }
};

class TZCRegasmAction : public TRegasmBaseAction {
  KX_REFLECT(TZCRegasmAction)

 public:
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  String GetFormattedDescription() override;
  String GetQuickHelpFilename() override { return u"Plugins\\DotNetRegASM.html"; }
  Integer GetHelpTopicID() override { return 2710; }

 protected:
  bool GetCommandLine(ICommandLineBuilder* builder) override;

 public:
  // Published state (the class block describes it).
  TRegAsmMode FRegAsmMode = TRegAsmMode::asmRegister;
  String FAssemblyPath;
  String FExportToTLB;
  String FGenRegFile;
  bool FCodebase = false;
  bool FRegistered = false;
  String FAsmPath;
  bool FNoLogo = false;
  bool FSilent = false;
  bool FVerbose = false;
  bool FUnregisterTlb = false;

 private:
  // The option bare, or with ":" + the expanded file; false when the file does not expand.
  bool AddFileOption(ICommandLineBuilder* builder, const char16_t* option, const char16_t* label, const String& file);
};

}  // namespace ZCDotNetFrameWork
