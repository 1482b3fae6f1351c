/*
 * Builds the sn.exe command lines for six strong-name tasks and checks their settings beforehand.
 * Validate looks at the raw text of the settings, while GetCommandLine expands the expressions in
 * them and returns false when a required one fails. The fields are the only input to both, and the
 * registration blocks at the end publish those fields under property names. Most required values
 * go through AddRequired; key extraction and re-signing expand theirs first and add arguments only
 * once all have succeeded. Argument order matters throughout, because the second file of a command
 * is passed by position with no option name.
 */
#include "ZCDotNetSNAction.h"

#include "Core/CommandLine/Kestrix.Core.CommandLine.Builder.h"
#include "RTL/Reflection.h"
#include "ZCDotNetToolSupport.h"

namespace ZCDotNetFrameWork {

// Runs the inherited set-up first and then clears FOverrideSDKDefault, so whatever the base left
// in that flag is overridden here. Reversing the two lines would let the base have the last word.
void TSNBaseAction::AfterConstruction() {
  TZCDotNetAction::AfterConstruction();
  FOverrideSDKDefault = false;
}

// Nothing reaches the builder when the expansion fails, but arguments added by earlier calls stay
// there. The label only names the setting for TryExpandExpression; an empty option makes the value
// a positional argument.
bool TSNBaseAction::AddRequired(ICommandLineBuilder* builder, const String& option, const char16_t* label,
                                const String& value) {
  String expanded;
  if (!TryExpandExpression(label, value, expanded, true)) return false;
  builder->AddArgument(option, expanded, TQuoted::qtDouble);
  return true;
}

// ---- Free-form run

bool TSNGenericSN::GetCommandLine(ICommandLineBuilder* builder) { return AddFreeFormOptions(*this, builder, FOptions); }

// The executable's path is ignored: the folder comes from FStartDir alone. A blank folder gives a
// warning and an empty result here, although Validate treats an empty FStartDir as an error.
String TSNGenericSN::GetStartingDir(const String&) { return WorkingFolderOrWarning(*this, FStartDir); }

bool TSNGenericSN::Validate(const Ref<IZCActionValidationError>& error) {
  bool result = TSNBaseAction::Validate(error);
  // RequireSetting stands on the left of && so that it runs even when the base check has failed,
  // and the user sees both errors at once. Written as result && RequireSetting(...), the second
  // message would be lost. The other Validate methods keep the same order.
  return RequireSetting(error, FStartDir, u"Starting directory", u"Starting directory has not been set") && result;
}

// ---- Key pair

bool TSNGenerateKeyPair::GetCommandLine(ICommandLineBuilder* builder) {
  return AddRequired(builder, u"-k", u"Output File", FOutputFile);
}

bool TSNGenerateKeyPair::Validate(const Ref<IZCActionValidationError>& error) {
  bool result = TSNBaseAction::Validate(error);
  return RequireSetting(error, FOutputFile, u"Output file", u"Output filename has not been set") && result;
}

// ---- Verification

bool TSNVerifyAssembly::GetCommandLine(ICommandLineBuilder* builder) {
  // FForce changes only the option, -vf in place of -v; the assembly argument is the same. How the
  // exit code is judged is decided separately in InterpretResult.
  return AddRequired(builder, FForce ? u"-vf" : u"-v", u"Assembly", FAssembly);
}

bool TSNVerifyAssembly::Validate(const Ref<IZCActionValidationError>& error) {
  bool result = TSNBaseAction::Validate(error);
  return RequireSetting(error, FAssembly, u"Assembly", u"Assembly filename has not been set") && result;
}

// ---- Key container

bool TSNInstallKeyPair::GetCommandLine(ICommandLineBuilder* builder) {
  // The key file must come first, as the value of -i, and the container follows as a bare
  // argument. The && stops at the first failure, so the container is not expanded when the key
  // file fails.
  return AddRequired(builder, u"-i", u"Key File", FKeyFile) &&
         AddRequired(builder, String(), u"Container File", FContainerFile);
}

bool TSNInstallKeyPair::Validate(const Ref<IZCActionValidationError>& error) {
  bool result = TSNBaseAction::Validate(error);
  return RequireSetting(error, FKeyFile, u"Key file", u"Key filename has not been set") && result;
}

// ---- Public key

const String& TSNExtractPublicKey::Source() const {
  switch (FExtractFromType) {
    case TSNExtractFromType::extractFromAssembly: return FFromAssembly;
    case TSNExtractFromType::extractFromContainer: return FFromContainer;
    default: return FFromKeyFile;
  }
}

bool TSNExtractPublicKey::GetCommandLine(ICommandLineBuilder* builder) {
  using From = TSNExtractFromType;
  using To = TSNExtractToType;
  const bool toKeyFile = FExtractToType == To::extractToKeyFile;
  // Writing to CSV or to the clipboard is accepted only from a key file. For example, an assembly
  // with extractToCSV stops here with an error message, before any expansion.
  if (!toKeyFile && FExtractFromType != From::extractFromKeyFile) {
    SendMessage(u"The options for the infile and outfile are not valid", TStatusTag::Error);
    return false;
  }
  String source, target;
  // Both ends are expanded before the first AddArgument, so a failure leaves the builder as it
  // was.
  if (!TryExpandExpression(u"Extract From", Source(), source, true)) return false;
  if (toKeyFile && !TryExpandExpression(u"Extract To", FToKeyFile, target, true)) return false;
  if (FExtractToType == To::extractToCSV && !TryExpandExpression(u"Extract To", FToCSV, target, false)) return false;
  // -o serves CSV and clipboard output. With a key file as the target, the source decides instead:
  // -e for an assembly, -pc for a container, -p for a key file. An assembly a.dll written to k.snk
  // thus gives -e "a.dll" "k.snk".
  const char16_t* option = u"-o";
  if (toKeyFile)
    option = FExtractFromType == From::extractFromAssembly    ? u"-e"
             : FExtractFromType == From::extractFromContainer ? u"-pc"
                                                              : u"-p";
  builder->AddArgument(option, source, TQuoted::qtDouble);
  // The clipboard has no target file, so the command ends after the source; adding the empty
  // target would pass a stray argument.
  if (FExtractToType != To::extractToClipboard) builder->AddArgument(String(), target, TQuoted::qtDouble);
  return true;
}

bool TSNExtractPublicKey::Validate(const Ref<IZCActionValidationError>& error) {
  bool result = TSNBaseAction::Validate(error);
  // Only the selected source is required, so an unused field may stay empty.
  switch (FExtractFromType) {
    case TSNExtractFromType::extractFromAssembly:
      result = RequireSetting(error, FFromAssembly, u"Assembly", u"Assembly filename has not been set") && result;
      break;
    case TSNExtractFromType::extractFromContainer:
      result = RequireSetting(error, FFromContainer, u"Container", u"Container has not been set") && result;
      break;
    default:
      result = RequireSetting(error, FFromKeyFile, u"Key File", u"Key file has not been set") && result;
      break;
  }
  // At most one of these two checks applies; for the clipboard neither does, as there is no output
  // name to require.
  if (FExtractToType == TSNExtractToType::extractToKeyFile)
    result = RequireSetting(error, FToKeyFile, u"Key File", u"Extract to key filename has not been set") && result;
  if (FExtractToType == TSNExtractToType::extractToCSV)
    result = RequireSetting(error, FToCSV, u"CSV File", u"Extract to CSV filename has not been set") && result;
  return result;
}

// ---- Re-signing

bool TSNResignAssembly::GetCommandLine(ICommandLineBuilder* builder) {
  String key, assembly;
  // The conditional expands just the chosen key source into key, so a broken expression in the
  // other field does not stop the run.
  if (FUseKeyFile ? !TryExpandExpression(u"Key File", FKeyFile, key, true)
                  : !TryExpandExpression(u"Container", FContainer, key, true))
    return false;
  if (!TryExpandExpression(u"Assembly", FAssembly, assembly, true)) return false;
  // The assembly comes first and the key second, whichever source is used; only the option tells
  // sn.exe whether the key is a file (-R) or a container (-Rc).
  builder->AddArgument(FUseKeyFile ? u"-R" : u"-Rc", assembly, TQuoted::qtDouble);
  builder->AddArgument(String(), key, TQuoted::qtDouble);
  return true;
}

bool TSNResignAssembly::Validate(const Ref<IZCActionValidationError>& error) {
  bool result = TSNBaseAction::Validate(error);
  result = RequireSetting(error, FAssembly, u"Assembly", u"Assembly filename has not been set") && result;
  // The key source is required under the same FUseKeyFile test that GetCommandLine uses, so the
  // two must change together.
  if (FUseKeyFile) return RequireSetting(error, FKeyFile, u"Key File", u"Key file has not been set") && result;
  return RequireSetting(error, FContainer, u"Container", u"Container has not been set") && result;
}

KX_REGISTER_CLASS(TSNBaseAction, TZCDotNetAction) {}

KX_REGISTER_CLASS(TSNGenericSN, TSNBaseAction) {
  // This text identifies the action type in serialized form, and the property names below identify
  // its values. Renaming one breaks the match with data already stored under it.
  c.Attribute<SerializeAsAttribute>(u"action.dotnet.sn.execute");
  c.Property(u"Options", &T::FOptions);
  c.Property(u"StartDir", &T::FStartDir);
}
KX_ACTION_CLASS(TSNGenericSN, {.ActionName = u"Run SN.EXE"});

KX_REGISTER_CLASS(TSNGenerateKeyPair, TSNBaseAction) {
  c.Attribute<SerializeAsAttribute>(u"action.dotnet.sn.keypair.generate");
  c.Property(u"OutputFile", &T::FOutputFile);
}
KX_ACTION_CLASS(TSNGenerateKeyPair, {.ActionName = u"Generate Key Pair"});

KX_REGISTER_CLASS(TSNVerifyAssembly, TSNBaseAction) {
  c.Attribute<SerializeAsAttribute>(u"action.dotnet.sn.verify");
  c.Property(u"Assembly", &T::FAssembly);
  c.Property(u"Force", &T::FForce).Default(false);
  c.Property(u"FailIfValid", &T::FFailIfValid).Default(false);
}
KX_ACTION_CLASS(TSNVerifyAssembly, {.ActionName = u"Verify Assembly Strong Name"});

KX_REGISTER_CLASS(TSNInstallKeyPair, TSNBaseAction) {
  c.Attribute<SerializeAsAttribute>(u"action.dotnet.sn.keypair.install");
  c.Property(u"KeyFile", &T::FKeyFile);
  c.Property(u"ContainerFile", &T::FContainerFile);
}
KX_ACTION_CLASS(TSNInstallKeyPair, {.ActionName = u"Install Key file"});

KX_REGISTER_CLASS(TSNExtractPublicKey, TSNBaseAction) {
  c.Attribute<SerializeAsAttribute>(u"action.dotnet.sn.publickey.extract");
  c.Property(u"FromKeyFile", &T::FFromKeyFile);
  c.Property(u"FromAssembly", &T::FFromAssembly);
  c.Property(u"FromContainer", &T::FFromContainer);
  c.Property(u"ToKeyFile", &T::FToKeyFile);
  c.Property(u"ToCSV", &T::FToCSV);
  // The declared defaults repeat the member initializers in the class, here key file to key file;
  // change both places together.
  c.Property(u"ExtractFromType", &T::FExtractFromType).Default(TSNExtractFromType::extractFromKeyFile);
  c.Property(u"ExtractToType", &T::FExtractToType).Default(TSNExtractToType::extractToKeyFile);
}
KX_ACTION_CLASS(TSNExtractPublicKey, {.ActionName = u"Extract Public Key"});

KX_REGISTER_CLASS(TSNResignAssembly, TSNBaseAction) {
  c.Attribute<SerializeAsAttribute>(u"action.dotnet.sn.resign");
  c.Property(u"Assembly", &T::FAssembly);
  c.Property(u"KeyFile", &T::FKeyFile);
  c.Property(u"Container", &T::FContainer);
  // Defaults to true like the member initializer, unlike the other boolean properties here, which
  // default to false.
  c.Property(u"UseKeyFile", &T::FUseKeyFile).Default(true);
}
KX_ACTION_CLASS(TSNResignAssembly, {.ActionName = u"Re-sign Assembly"});

}  // namespace ZCDotNetFrameWork
