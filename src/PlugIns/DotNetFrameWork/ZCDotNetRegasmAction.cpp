/*
 * Builds the Regasm command line for registering or unregistering an assembly, or for producing a
 * registry file or type library. The assembly goes first, then the option of the chosen mode, then
 * the plain switches. Validation catches missing names beforehand, while expansion can still fail
 * during the build.
 */
#include "ZCDotNetRegasmAction.h"

#include "Core/CommandLine/Kestrix.Core.CommandLine.Builder.h"
#include "RTL/Reflection.h"

namespace ZCDotNetFrameWork {

bool TZCRegasmAction::AddFileOption(ICommandLineBuilder* builder, const char16_t* option, const char16_t* label,
                                    const String& file) {
  String expanded;
  if (!TryExpandExpression(label, file, expanded, false)) return false;
  if (expanded.empty())
    builder->AddArgument(option, String(), TQuoted::qtNone);
  else
    builder->AddArgument(option, u":" + expanded, TQuoted::qtDouble);
  return true;
}

bool TZCRegasmAction::GetCommandLine(ICommandLineBuilder* builder) {
  builder->SetDefValueSep(String());
  String assembly;
  if (!TryExpandExpression(u"Assembly", FAssemblyPath, assembly, true)) return false;
  builder->AddArgument(String(), assembly, TQuoted::qtDouble);
  switch (FRegAsmMode) {
    // Check box alone gives a bare /tlb, a named file gives /tlb:file whether or not the box is
    // ticked, and with neither only /unregister is sent.
    case TRegAsmMode::asmUnregister:
      builder->AddArgument(u"/unregister", String(), TQuoted::qtNone);
      // The tool takes "/tlb" once: for the check box or a named file.
      if ((FUnregisterTlb || !FExportToTLB.empty()) && !AddFileOption(builder, u"/tlb", u"Tlb File", FExportToTLB))
        return false;
      break;
    case TRegAsmMode::asmGenerateRegFile:
      if (!AddFileOption(builder, u"/regfile", u"Reg File", FGenRegFile)) return false;
      break;
    case TRegAsmMode::asmGenAndRegTLB:
      if (!AddFileOption(builder, u"/tlb", u"Tlb File", FExportToTLB)) return false;
      break;
    // Plain registration lands here, as Regasm registers when no mode option is given.
    default:
      break;
  }
  // These switches are independent of the mode and are added in table order.
  const std::pair<bool, const char16_t*> switches[] = {
      {FCodebase, u"/codebase"}, {FRegistered, u"/registered"}, {FNoLogo, u"/nologo"},
      {FSilent, u"/silent"},     {FVerbose, u"/verbose"},
  };
  for (const auto& [on, text] : switches)
    if (on) builder->AddArgument(text, String(), TQuoted::qtNone);
  return true;
}

// Collects every problem instead of stopping at the first: registry file mode with both paths
// empty reports two errors. Unregistering needs no file name, since a bare /tlb is allowed there.
bool TZCRegasmAction::Validate(const Ref<IZCActionValidationError>& error) {
  bool result = TRegasmBaseAction::Validate(error);
  if (FAssemblyPath.empty()) {
    error->AddError(u"Assembly", u"Assembly has not been set", nullptr);
    result = false;
  }
  if (FRegAsmMode == TRegAsmMode::asmGenerateRegFile && FGenRegFile.empty()) {
    error->AddError(u"Reg File", u"Reg file has not been set", nullptr);
    result = false;
  }
  if (FRegAsmMode == TRegAsmMode::asmGenAndRegTLB && FExportToTLB.empty()) {
    error->AddError(u"Type Library File", u"Type Library file has not been set", nullptr);
    result = false;
  }
  return result;
}

String TZCRegasmAction::GetFormattedDescription() { return GetActionName() + Format(u" [ %s ]", {FAssemblyPath}); }

// Has no properties of its own, but the next block names it as parent.
KX_REGISTER_CLASS(TRegasmBaseAction, TZCDotNetAction) {}

KX_REGISTER_CLASS(TZCRegasmAction, TRegasmBaseAction) {
  c.Attribute<SerializeAsAttribute>(u"action.dotnet.regasm");
  c.Property(u"RegAsmMode", &T::FRegAsmMode).Default(TRegAsmMode::asmRegister);
  c.Property(u"AssemblyPath", &T::FAssemblyPath);
  c.Property(u"ExportToTLB", &T::FExportToTLB);
  c.Property(u"GenRegFile", &T::FGenRegFile);
  c.Property(u"Codebase", &T::FCodebase).Default(false);
  c.Property(u"Registered", &T::FRegistered).Default(false);
  c.Property(u"AsmPath", &T::FAsmPath);
  c.Property(u"NoLogo", &T::FNoLogo).Default(false);
  c.Property(u"Silent", &T::FSilent).Default(false);
  c.Property(u"Verbose", &T::FVerbose).Default(false);
  c.Property(u"UnregisterTlb", &T::FUnregisterTlb).Default(false);
}
KX_ACTION_CLASS(TZCRegasmAction, {.ActionName = u"Register Assembly in COM [REGASM]"});

}  // namespace ZCDotNetFrameWork
