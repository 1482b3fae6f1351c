/*
 * Turns the action's fields into one mage command line, for a new application manifest, a new
 * deployment manifest or the update of an existing one, and scans the output of the run.
 * GetCommandLine picks the mode by FManifestType, and each mode puts its own switches around the
 * shared ones from AddGlobalArguments. A required text that is empty, or a text that does not
 * expand, makes these methods return false. FUnrecognizedArgument ties the phases together: it is
 * cleared before the line is built, set while the output is scanned and read by InterpretResult.
 */
#include "ZCDotNetMageAction.h"

#include "Core/Actions/Kestrix.Core.Actions.RunSupport.h"
#include "Core/CommandLine/Kestrix.Core.CommandLine.Builder.h"
#include "Core/Serialization/Kestrix.Core.Serialization.Common.h"
#include "RTL/Classes.h"
#include "RTL/Reflection.h"
#include "ZCDotNetToolSupport.h"

namespace ZCDotNetFrameWork {

TZCMageAction::TZCMageAction() { FLiveCapture = false; }

bool TZCMageAction::BeforeGetCommandLine() {
  // A mark left from an earlier run of the same object would fail this one even with exit code 0.
  FUnrecognizedArgument = false;
  return TZCDotNetAction::BeforeGetCommandLine();
}

bool TZCMageAction::AddExpanded(ICommandLineBuilder* builder, const char16_t* option, const char16_t* label,
                                const String& value, bool required) {
  String expanded;
  if (!TryExpandExpression(label, value, expanded, required)) return false;
  if (!expanded.empty()) builder->AddArgument(option, expanded, TQuoted::qtDouble);
  return true;
}

bool TZCMageAction::AddGlobalArguments(ICommandLineBuilder* builder) {
  // A name that does not expand fails the line, but the rest of it is still built.
  bool result = AddExpanded(builder, u"-Name", u"ProjectName", FProjectName, true);
  if (!AddExpanded(builder, u"-Version", u"Version", FVersion, false)) return false;
  // The field starts as "msil", and for that value the switch is left out. The comparison is exact
  // and the text is not expanded, so "x86" gives the switch with "x86" as it stands.
  if (FTargetProcessor != u"msil") builder->AddArgument(u"-Processor", FTargetProcessor, TQuoted::qtDouble);
  if (!AddExpanded(builder, u"-CertFile", u"Certificate", FCertificate, false)) return false;
  String password;
  // The expansion that throws is used here so that the error text can pass through
  // MaskedExpansionError before it is sent.
  try {
    password = ExpandExpression(FCertPassword, true);
  } catch (const std::exception& e) {
    // The expansion's message may quote the password.
    SendMessage(u"Error expanding CertPassword : " + MaskedExpansionError(ActionExceptionText(e), FCertPassword),
                TStatusTag::Error);
    return false;
  }
  // Added as a password and not as a plain argument, so that the builder can tell it apart when
  // GetCommandLine asks for the log form of the line.
  if (!password.empty()) builder->AddPasswordArgument(u"-Password", password, TQuoted::qtDouble);
  return result;
}

bool TZCMageAction::AddApplicationArguments(ICommandLineBuilder* builder) {
  // The switch and its operand go in as one unquoted option; quotes around both would make them a
  // single argument for the tool.
  builder->AddArgument(u"-New Application", String(), TQuoted::qtNone);
  bool result = AddGlobalArguments(builder);
  if (!AddExpanded(builder, u"-ToFile", u"ToFilename", FAppToFile, false)) return false;
  if (FTrustLevel != u"Intranet") builder->AddArgument(u"-TrustLevel", FTrustLevel, TQuoted::qtDouble);
  String folder;
  if (!TryExpandExpression(u"ApplicationFilesPath", FApplicationFilesPath, folder, true)) return false;
  // A backslash right before the closing quote would be read as escaping that quote, so "C:\app\"
  // is passed as "C:\app". The size test keeps a lone "/" from becoming empty.
  if (folder.size() > 1 && (folder.back() == u'\\' || folder.back() == u'/')) folder.pop_back();
  builder->AddArgument(u"-FromDirectory", folder, TQuoted::qtDouble);
  return result;
}

bool TZCMageAction::AddDeploymentArguments(ICommandLineBuilder* builder) {
  builder->AddArgument(u"-New Deployment", String(), TQuoted::qtNone);
  bool result = AddGlobalArguments(builder);
  // Each call stands left of "&& result", so it runs even after an earlier failure and the logged
  // line holds whatever could be built.
  result = AddExpanded(builder, u"-ToFile", u"ToFilename", FDeployToFile, false) && result;
  result = AddExpanded(builder, u"-AppManifest", u"AppManifestPath", FAppManifestPath, true) && result;
  result = AddExpanded(builder, u"-ProviderUrl", u"ProviderUrl", FProviderUrl, true) && result;
  builder->AddArgument(u"-Install", FInstallLocal ? u"true" : u"false", TQuoted::qtDouble);
  return result;
}

bool TZCMageAction::AddUpdateArguments(ICommandLineBuilder* builder) {
  builder->AddArgument(u"-Update", String(), TQuoted::qtNone);
  String target;
  if (!TryExpandExpression(u"TargetManifest", FUpdateTarget, target, true)) return false;
  // The manifest to update is a bare argument directly after -Update, hence the empty option name.
  builder->AddArgument(String(), target, TQuoted::qtDouble);
  return AddGlobalArguments(builder);
}

bool TZCMageAction::GetCommandLine(ICommandLineBuilder* builder) {
  bool result = false;
  switch (FManifestType) {
    case TZCDotNetManifestMode::mmDeployment: result = AddDeploymentArguments(builder); break;
    case TZCDotNetManifestMode::mmUpdate: result = AddUpdateArguments(builder); break;
    default: result = AddApplicationArguments(builder); break;
  }
  // Sent even when result is false, so the log shows how far the line got.
  SendMessage(builder->GetAsLogString(), TStatusTag::Information);
  return result;
}

String TZCMageAction::GetStartingDir(const String&) { return WorkingFolderOrWarning(*this, FProjectPath); }

void TZCMageAction::OnProcessOutput(TStrings* lines) {
  // One matching line is enough, and nothing here clears the mark again: the run then counts as
  // failed although the exit code may be 0.
  for (Integer i = 0; i < lines->Count(); ++i)
    if (lines->Strings(i).find(u"Unrecognized command line argument") != String::npos) FUnrecognizedArgument = true;
}

bool TZCMageAction::Validate(const Ref<IZCActionValidationError>& error) {
  bool result = TZCDotNetAction::Validate(error);
  // The check comes before "&& result" here and below, so one validation reports all missing
  // settings and not just the first.
  result = RequireSetting(error, FProjectPath, u"Project Path", u"Project path is not set") && result;
  result = RequireSetting(error, FProjectName, u"Project Name", u"Project name is not set") && result;
  if (FManifestType == TZCDotNetManifestMode::mmApplication)
    result = RequireSetting(error, FApplicationFilesPath, u"Application Files", u"Application files path is not set") &&
             result;
  if (FManifestType == TZCDotNetManifestMode::mmDeployment)
    result = RequireSetting(error, FAppManifestPath, u"Application Manifest Path", u"Path not set") && result;
  if (!FCertPassword.empty())
    result = RequireSetting(error, FCertificate, u"Certificate Password", u"A Certificate has not been set") && result;
  return result;
}

String TZCMageAction::GetFormattedDescription() { return GetActionName() + Format(u" [ %s ]", {FProjectName}); }

KX_REGISTER_CLASS(TZCMageAction, TZCDotNetAction) {
  c.Attribute<SerializeAsAttribute>(u"action.dotnet.mage");
  c.Property(u"ProjectPath", &T::FProjectPath);
  c.Property(u"ProjectName", &T::FProjectName);
  c.Property(u"ApplicationFilesPath", &T::FApplicationFilesPath);
  c.Property(u"Version", &T::FVersion);
  c.Property(u"InstallLocal", &T::FInstallLocal).Default(true);
  c.Property(u"ManifestType", &T::FManifestType).Default(TZCDotNetManifestMode::mmApplication);
  c.Property(u"Certificate", &T::FCertificate);
  c.Property(u"CertPassword", &T::FCertPassword).Attribute<SerializeEncryptedAttribute>(u"");
  c.Property(u"SignManifest", &T::FSignManifest).Default(false);
  c.Property(u"ProviderUrl", &T::FProviderUrl);
  c.Property(u"AppManifestPath", &T::FAppManifestPath);
  c.Property(u"AppToFile", &T::FAppToFile);
  c.Property(u"DeployToFile", &T::FDeployToFile);
  c.Property(u"UpdateTarget", &T::FUpdateTarget);
  c.Property(u"TargetProcessor", &T::FTargetProcessor);
  c.Property(u"TrustLevel", &T::FTrustLevel);
}
KX_ACTION_CLASS(TZCMageAction, {.ActionName = u"Manifest Generation and Editing Tool [MAGE]"});

}  // namespace ZCDotNetFrameWork
