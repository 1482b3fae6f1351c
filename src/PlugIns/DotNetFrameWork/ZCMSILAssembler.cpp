/*
 * Turns the settings of an MSIL assembly into ilasm arguments and logs the command line before it
 * runs. The builder's separator is running state that is switched between groups of options, so
 * the place of an option in GetCommandLine decides how its value is joined on. Optional settings
 * that expand to nothing are left out, while a failed expansion ends the work with false.
 */
#include "ZCMSILAssembler.h"

#include "Core/CommandLine/Kestrix.Core.CommandLine.Builder.h"
#include "RTL/Classes.h"
#include "RTL/Reflection.h"
#include "ZCDotNetToolSupport.h"

namespace ZCDotNetFrameWork {

bool TZCMSILAssemblerAction::GetCommandLine(ICommandLineBuilder* builder) {
  // Each group has its own separator between an option and its value.
  builder->SetDefValueSep(u"=");
  // Each row holds a flag, an option and a number, and the flag alone decides whether the option
  // is written, so an override of 0 is still passed. A file alignment of 512 gives /alignment=512.
  const std::tuple<bool, const char16_t*, Integer> overrides[] = {
      {FOverrideFileAlignment, u"/alignment", FFileAlignment},
      {FOverrideImageBase, u"/base", FImageBase},
      {FOverrideImageSubsystem, u"/subsystem", FImageSubsystem},
      {FOverrideImageFlags, u"/flags", FImageFlags},
  };
  for (const auto& [on, option, value] : overrides)
    if (on) builder->AddArgument(option, IntToStr(value), TQuoted::qtNone);
  // The switches of this group take no value, so no separator may follow them.
  builder->SetDefValueSep(String());
  if (FDebug) builder->AddArgument(u"/debug", String(), TQuoted::qtNone);
  builder->AddArgument(FBuildDLL ? u"/dll" : u"/exe", String(), TQuoted::qtNone);
  if (FQuiet) builder->AddArgument(u"/quiet", String(), TQuoted::qtNone);
  // From here on values follow a colon, as in /output:bin\App.dll. An option moved above this line
  // would lose it.
  builder->SetDefValueSep(u":");
  String key, resource, output, sources;
  // FKey is expanded only when the key is in use, so a value left in it has no effect while
  // FUseKey is off.
  if (FUseKey) {
    if (!TryExpandExpression(u"Key File/Key Source", FKey, key, true)) return false;
    builder->AddArgument(u"/key", key, TQuoted::qtAutoDouble);
  }
  if (!TryExpandExpression(u"Resource File", FResourceFile, resource, false)) return false;
  if (!resource.empty()) builder->AddArgument(u"/res", resource, TQuoted::qtAutoDouble);
  if (!TryExpandExpression(u"Output file name", FOutputFile, output, false)) return false;
  // Without this option ilasm names the result after the first source file.
  if (!output.empty()) builder->AddArgument(u"/output", output, TQuoted::qtAutoDouble);
  if (!TryExpandExpression(u"Source file", FSourceFile, sources, true)) return false;
  TStringList lines;
  // Splitting comes after expansion, so one variable may supply several files, one to a line. The
  // lines a.il, an empty one and my b.il give two arguments, each quoted by itself if it needs it.
  lines.SetText(sources);
  for (Integer i = 0; i < lines.Count(); ++i)
    if (!lines.Strings(i).empty()) builder->AddArgument(String(), lines.Strings(i), TQuoted::qtAutoDouble);
  return true;
}

void TZCMSILAssemblerAction::BeforeExecute(ICommandLineBuilder* builder) {
  TZCDotNetAction::BeforeExecute(builder);
  // The word ilasm is fixed text here, not the path of the located tool.
  SendMessage(u"Command line : ilasm " + builder->GetAsLogString(), TStatusTag::Information);
}

bool TZCMSILAssemblerAction::Validate(const Ref<IZCActionValidationError>& error) {
  bool result = TZCDotNetAction::Validate(error);
  // The setting is tested before result is looked at; the other way round, a failed base check
  // would short-circuit it and hide the missing source file.
  return RequireSetting(error, FSourceFile, u"Source File(s)", u"No source file specified.") && result;
}

String TZCMSILAssemblerAction::GetFormattedDescription() {
  return GetActionName() + Format(u" [ %s ]", {FSourceFile});
}

KX_REGISTER_CLASS(TZCMSILAssemblerAction, TZCDotNetAction) {
  c.Attribute<SerializeAsAttribute>(u"action.dotnet.msil.assember");
  c.Property(u"SourceFile", &T::FSourceFile);
  // Each override is published as a flag and a number, so the number can be kept while the flag is
  // off.
  c.Property(u"OverrideFileAlignment", &T::FOverrideFileAlignment).Default(false);
  c.Property(u"FileAlignment", &T::FFileAlignment).Default(0);
  c.Property(u"OverrideImageBase", &T::FOverrideImageBase).Default(false);
  c.Property(u"ImageBase", &T::FImageBase).Default(0);
  c.Property(u"OverrideImageFlags", &T::FOverrideImageFlags).Default(false);
  c.Property(u"ImageFlags", &T::FImageFlags).Default(0);
  c.Property(u"OverrideImageSubsystem", &T::FOverrideImageSubsystem).Default(false);
  c.Property(u"ImageSubsystem", &T::FImageSubsystem).Default(0);
  c.Property(u"UseKey", &T::FUseKey).Default(false);
  c.Property(u"Key", &T::FKey);
  c.Property(u"ResourceFile", &T::FResourceFile);
  c.Property(u"OutputFile", &T::FOutputFile);
  c.Property(u"BuildDLL", &T::FBuildDLL).Default(false);
  c.Property(u"Debug", &T::FDebug).Default(false);
  c.Property(u"Quiet", &T::FQuiet).Default(false);
}
KX_ACTION_CLASS(TZCMSILAssemblerAction, {.ActionName = u"MSIL Assembler [ILASM]"});

}  // namespace ZCDotNetFrameWork
