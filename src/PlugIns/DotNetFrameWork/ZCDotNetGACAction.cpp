/*
 * Builds gacutil command lines for installing and uninstalling assemblies and for the download
 * cache. The base action adds the force and reference switches and watches the output for options
 * the tool ignored; the install and uninstall actions call it first and then add one switch naming
 * their target. A list file takes precedence over a single assembly, and the command line,
 * validation and description choose in the same order, so a change to one has to be made in the
 * others.
 */
#include "ZCDotNetGACAction.h"

#include "Core/CommandLine/Kestrix.Core.CommandLine.Builder.h"
#include "RTL/Reflection.h"

namespace ZCDotNetFrameWork {

void TZCGACAction::AfterConstruction() {
  TZCDotNetAction::AfterConstruction();
  // Undoes the pin to the minimum version that the base may just have set, so a new action follows
  // the configured default.
  FOverrideSDKDefault = false;
  FReferenceCount = false;
  FForce = false;
}

void TZCGACAction::OnStdOutData(IProcess* process, const String& text) {
  TZCDotNetAction::OnStdOutData(process, text);
  // The base has already handled the line; only one with this notice goes further. It is then
  // repeated as an error, because the tool did not do all that the command line asked for.
  if (text.find(u"This option is being ignored") == String::npos) return;
  FOptionIgnored = true;
  SendMessage(u"gacutil ignored an option of the command line: " + text, TStatusTag::Error);
}

bool TZCGACAction::BeforeGetCommandLine() {
  // Cleared ahead of each command line, so a notice from an earlier run does not count against
  // this one. It comes before the base checks and so is cleared even when they stop the run.
  FOptionIgnored = false;
  return TZCDotNetAction::BeforeGetCommandLine();
}

bool TZCGACAction::GetCommandLine(ICommandLineBuilder* builder) {
  if (FForce) builder->AddArgument(u"/f", String(), TQuoted::qtNone);
  // Scheme, ID and description are needed together: if one fails to expand, the command line is
  // given up. With ReferenceCount off they are not expanded at all, so leftover text in them does
  // no harm.
  if (FReferenceCount) {
    String scheme, id, description;
    if (!TryExpandExpression(u"Scheme", FRefScheme, scheme, true)) return false;
    if (!TryExpandExpression(u"ID", FRefID, id, true)) return false;
    if (!TryExpandExpression(u"Description", FRefDescription, description, true)) return false;
    builder->AddArgument(u"/r", u"\"" + scheme + u"\" \"" + id + u"\" \"" + description + u"\"", TQuoted::qtDouble);
  }
  return true;
}

// label is the setting's name handed to the expansion, while option is the switch for gacutil.
// Nothing is added to the builder when the expansion fails.
bool TZCGACAction::AddAssembly(ICommandLineBuilder* builder, const char16_t* option, const char16_t* label,
                               const String& value) {
  String expanded;
  if (!TryExpandExpression(label, value, expanded, true)) return false;
  builder->AddArgument(option, expanded, TQuoted::qtDouble);
  return true;
}

bool TGACInstallAction::GetCommandLine(ICommandLineBuilder* builder) {
  // The shared switches go in first, so /f and /r stand before the install switch; a false from
  // the base means a reference setting failed to expand.
  if (!TZCGACAction::GetCommandLine(builder)) return false;
  if (FUseListFile) return AddAssembly(builder, u"/il", u"Assembly Listfile", FAssemblyListFile);
  return AddAssembly(builder, u"/i", u"Assembly Path", FAssemblyPath);
}

bool TGACInstallAction::Validate(const Ref<IZCActionValidationError>& error) {
  bool result = TZCGACAction::Validate(error);
  // Only the setting in use is required. An empty assembly path is accepted while UseListFile is
  // on, and the reverse.
  if (FUseListFile && FAssemblyListFile.empty()) {
    error->AddError(u"List File", u"Assembly list file has not been set", nullptr);
    result = false;
  } else if (!FUseListFile && FAssemblyPath.empty()) {
    error->AddError(u"Assembly Path", u"Assembly path has not been set", nullptr);
    result = false;
  }
  return result;
}

String TGACInstallAction::GetFormattedDescription() {
  if (FUseListFile) return GetActionName() + Format(u" [ Assembly List: %s ]", {FAssemblyListFile});
  return GetActionName() + Format(u" [ Assembly Path: %s ]", {FAssemblyPath});
}

bool TGACUninstallAction::GetCommandLine(ICommandLineBuilder* builder) {
  if (!TZCGACAction::GetCommandLine(builder)) return false;
  // The list file wins even when UseAssemblyPath is set too. Path and name share the /u switch and
  // differ only in which field supplies the text.
  if (FUseListFile) return AddAssembly(builder, u"/ul", u"Assembly Listfile", FAssemblyListFile);
  if (FUseAssemblyPath) return AddAssembly(builder, u"/u", u"Assembly Path", FAssemblyPath);
  return AddAssembly(builder, u"/u", u"Assembly", FAssemblyName);
}

bool TGACUninstallAction::Validate(const Ref<IZCActionValidationError>& error) {
  bool result = TZCGACAction::Validate(error);
  const char16_t* label = nullptr;
  const char16_t* message = nullptr;
  // The outer tests pick the source and the inner ones check it, so an empty list file is reported
  // as such and does not fall through to the path or name. At most one error is added here.
  if (FUseListFile) {
    if (FAssemblyListFile.empty()) label = u"List File", message = u"Assembly list file has not been set";
  } else if (FUseAssemblyPath) {
    if (FAssemblyPath.empty()) label = u"Assembly Path", message = u"Assembly path has not been set";
  } else if (FAssemblyName.empty()) {
    label = u"Assembly Name", message = u"Assembly name has not been set";
  }
  if (label) {
    error->AddError(label, message, nullptr);
    result = false;
  }
  return result;
}

String TGACUninstallAction::GetFormattedDescription() {
  if (FUseListFile) return GetActionName() + Format(u" [ Assembly List: %s ]", {FAssemblyListFile});
  if (FUseAssemblyPath) return GetActionName() + Format(u" [ Assembly Path: %s ]", {FAssemblyPath});
  return GetActionName() + Format(u" [ Assembly Name: %s ]", {FAssemblyName});
}

bool TGACListAction::GetCommandLine(ICommandLineBuilder* builder) {
  // The base GetCommandLine is left out on purpose of the switches: force and reference settings
  // inherited by this action have no effect on it. Exactly one switch is passed, /cdl to delete
  // the download cache or /ldl to list it.
  builder->AddArgument(FDeleteDownloadCache ? u"/cdl" : u"/ldl", String(), TQuoted::qtNone);
  return true;
}

KX_REGISTER_CLASS(TZCGACAction, TZCDotNetAction) {
  c.Property(u"AssemblyName", &T::FAssemblyName);
  c.Property(u"AssemblyPath", &T::FAssemblyPath);
  c.Property(u"AssemblyListFile", &T::FAssemblyListFile);
  c.Property(u"UseListFile", &T::FUseListFile).Default(false);
  c.Property(u"Force", &T::FForce).Default(false);
  c.Property(u"ReferenceCount", &T::FReferenceCount).Default(false);
  c.Property(u"RefScheme", &T::FRefScheme);
  c.Property(u"RefID", &T::FRefID);
  c.Property(u"RefDescription", &T::FRefDescription);
}
KX_ACTION_CLASS(TZCGACAction, {.ActionName = u"GAC Util"});

KX_REGISTER_CLASS(TGACInstallAction, TZCGACAction) { c.Attribute<SerializeAsAttribute>(u"action.dotnet.gac.install"); }
KX_ACTION_CLASS(TGACInstallAction, {.ActionName = u"GAC Install"});

KX_REGISTER_CLASS(TGACUninstallAction, TZCGACAction) {
  c.Attribute<SerializeAsAttribute>(u"action.dotnet.gac.uninstall");
  c.Property(u"UseAssemblyPath", &T::FUseAssemblyPath).Default(false);
}
KX_ACTION_CLASS(TGACUninstallAction, {.ActionName = u"GAC Uninstall"});

KX_REGISTER_CLASS(TGACListAction, TZCGACAction) {
  c.Attribute<SerializeAsAttribute>(u"action.dotnet.gac.list");
  c.Property(u"DeleteDownloadCache", &T::FDeleteDownloadCache).Default(false);
}
KX_ACTION_CLASS(TGACListAction, {.ActionName = u"GAC Download Cache"});

}  // namespace ZCDotNetFrameWork
