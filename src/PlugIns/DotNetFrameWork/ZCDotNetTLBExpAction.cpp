/*
 * Turns the settings of a type library export into TLBExp arguments. Validate requires the raw
 * assembly and output names; GetCommandLine then expands them, adds each argument as soon as its
 * text is ready and returns false at the first failure. A false result can therefore leave a
 * partly filled builder, which must not be run.
 */
#include "ZCDotNetTLBExpAction.h"

#include "Core/CommandLine/Kestrix.Core.CommandLine.Builder.h"
#include "RTL/Reflection.h"
#include "ZCDotNetToolSupport.h"

namespace ZCDotNetFrameWork {

bool TTLBExportAction::GetCommandLine(ICommandLineBuilder* builder) {
  // The option names below end in their own colon, so the separator between option and value is
  // cleared first. The output becomes /out:"x.tlb" with nothing in between.
  builder->SetDefValueSep(String());
  String assembly, output, names;
  if (!TryExpandExpression(u"AssemblyName", FAssemblyName, assembly, true)) return false;
  builder->AddArgument(String(), assembly, TQuoted::qtDouble);
  if (!TryExpandExpression(u"OutputFile", FOutputFile, output, true)) return false;
  builder->AddArgument(u"/out:", output, TQuoted::qtDouble);
  // Switches without a value pass an empty one and no quoting, so only the bare switch is written.
  if (FNoLogo) builder->AddArgument(u"/nologo", String(), TQuoted::qtNone);
  if (FSilent) builder->AddArgument(u"/silent", String(), TQuoted::qtNone);
  // Optional: an empty text is accepted and leaves /names: out, but an expression that fails to
  // expand still stops the command.
  if (!TryExpandExpression(u"NamesCaseFile", FNamesCaseFile, names, false)) return false;
  if (!names.empty()) builder->AddArgument(u"/names:", names, TQuoted::qtDouble);
  return true;
}

bool TTLBExportAction::Validate(const Ref<IZCActionValidationError>& error) {
  bool result = TTLBExportBaseAction::Validate(error);
  result = RequireSetting(error, FOutputFile, u"Output filename", u"Output filename has not been set") && result;
  return RequireSetting(error, FAssemblyName, u"Assembly", u"Assembly name has not been set") && result;
}

// Shows the assembly name as typed, without expanding it, so a variable appears by its name.
String TTLBExportAction::GetFormattedDescription() { return GetActionName() + Format(u" [ %s ]", {FAssemblyName}); }

KX_REGISTER_CLASS(TTLBExportBaseAction, TZCDotNetAction) {}

KX_REGISTER_CLASS(TTLBExportAction, TTLBExportBaseAction) {
  c.Attribute<SerializeAsAttribute>(u"action.dotnet.tlb.export");
  c.Property(u"OutputFile", &T::FOutputFile);
  c.Property(u"AssemblyName", &T::FAssemblyName);
  c.Property(u"NoLogo", &T::FNoLogo).Default(false);
  c.Property(u"Silent", &T::FSilent).Default(false);
  c.Property(u"NamesCaseFile", &T::FNamesCaseFile);
}
KX_ACTION_CLASS(TTLBExportAction, {.ActionName = u"Type Library Export"});

}  // namespace ZCDotNetFrameWork
