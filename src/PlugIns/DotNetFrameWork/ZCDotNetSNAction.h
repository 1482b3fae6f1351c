// The strong-name tool's actions: key pairs, verification, key containers, public keys, re-signing and a run
// with the options as typed.
#pragma once

#include "ZCDotNetAction.h"

namespace ZCDotNetFrameWork {

// The values are stored in a Byte and numbered from 0 in the order written, so inserting a name in
// the middle shifts the numbers after it. The key file comes first and is the default of both
// enumerations.
KX_ENUM(TSNExtractFromType, Byte, extractFromKeyFile, extractFromAssembly, extractFromContainer)
KX_ENUM(TSNExtractToType, Byte, extractToKeyFile, extractToCSV, extractToClipboard)

class TSNBaseAction : public TZCDotNetAction {
  KX_REFLECT(TSNBaseAction)

 public:
  // A new action follows the default version.
  void AfterConstruction() override;
  // The tool is looked for as part of the SDK, and GetDotNetTool supplies the file name for it.
  // The derived actions inherit both and differ in arguments only.
  TZCDotNetToolType GetDotNetToolType() override { return ttSDK; }
  String GetDotNetTool() override { return u"sn.exe"; }

 protected:
  // The expanded required text as the option's double-quoted value; false when it is empty or does not expand.
  bool AddRequired(ICommandLineBuilder* builder, const String& option, const char16_t* label, const String& value);
};

// Passes the user's options through as one unquoted argument, so any quoting sn.exe needs must
// already be in the text.
class TSNGenericSN : public TSNBaseAction {
  KX_REFLECT(TSNGenericSN)

 public:
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  String GetQuickHelpFilename() override { return u"Plugins\\DotNetRunSN.html"; }
  Integer GetHelpTopicID() override { return 2740; }

 protected:
  bool GetCommandLine(ICommandLineBuilder* builder) override;
  // Overridden only here among these actions, since free-form options may hold relative paths that
  // depend on the folder.
  String GetStartingDir(const String& executable) override;

 public:
  // Published state (the class block describes it).
  String FOptions;
  String FStartDir;
};

// Creates a key pair with -k; the output file is the single setting and must not be empty.
class TSNGenerateKeyPair : public TSNBaseAction {
  KX_REFLECT(TSNGenerateKeyPair)

 public:
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  String GetQuickHelpFilename() override { return u"Plugins\\DotNetGenerateKeyPair.html"; }
  Integer GetHelpTopicID() override { return 2660; }

 protected:
  bool GetCommandLine(ICommandLineBuilder* builder) override;

 public:
  String FOutputFile;
};

// Checks an assembly's strong name and can turn the outcome round, so that a build may demand an
// assembly that does not verify.
class TSNVerifyAssembly : public TSNBaseAction {
  KX_REFLECT(TSNVerifyAssembly)

 public:
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  String GetQuickHelpFilename() override { return u"Plugins\\DotNetVerifyAssembly.html"; }
  Integer GetHelpTopicID() override { return 2670; }

 protected:
  bool GetCommandLine(ICommandLineBuilder* builder) override;
  // True means the action succeeded. With FFailIfValid off, exit code 0 gives true and 1 gives
  // false; with it on, 0 gives false and 1 gives true. Any non-zero code counts as not valid, so
  // with the flag on a tool error also passes.
  bool InterpretResult(Integer exitCode) override { return (exitCode == 0) != FFailIfValid; }

 public:
  String FAssembly;
  // Selects -vf instead of -v.
  bool FForce = false;
  bool FFailIfValid = false;
};

// Puts the key pair from a file into a key container with -i.
class TSNInstallKeyPair : public TSNBaseAction {
  KX_REFLECT(TSNInstallKeyPair)

 public:
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  String GetQuickHelpFilename() override { return u"Plugins\\DotNetInstallKeyPair.html"; }
  Integer GetHelpTopicID() override { return 2680; }

 protected:
  bool GetCommandLine(ICommandLineBuilder* builder) override;

 public:
  String FKeyFile;
  // Passed as the second, positional argument after the key file; GetCommandLine fails when it
  // expands to nothing.
  String FContainerFile;
};

// Combines one of three sources with one of three targets, but only five of the nine pairs are
// accepted: any source to a key file, and a key file to CSV or to the clipboard.
class TSNExtractPublicKey : public TSNBaseAction {
  KX_REFLECT(TSNExtractPublicKey)

 public:
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  String GetQuickHelpFilename() override { return u"Plugins\\DotNetExtractPublicKey.html"; }
  Integer GetHelpTopicID() override { return 2690; }

 protected:
  bool GetCommandLine(ICommandLineBuilder* builder) override;

 public:
  // One field for each source and each file target, kept side by side so that switching the type
  // loses no text. Only the fields picked by the two type settings are read.
  String FFromKeyFile;
  String FFromAssembly;
  String FFromContainer;
  String FToKeyFile;
  String FToCSV;
  TSNExtractFromType FExtractFromType = TSNExtractFromType::extractFromKeyFile;
  TSNExtractToType FExtractToType = TSNExtractToType::extractToKeyFile;

 private:
  // Private because only GetCommandLine needs it; Validate repeats the same choice to give each
  // source its own message.
  const String& Source() const;
};

// Signs an existing assembly again, with a key from a file or from a container.
class TSNResignAssembly : public TSNBaseAction {
  KX_REFLECT(TSNResignAssembly)

 public:
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  String GetQuickHelpFilename() override { return u"Plugins\\DotNetResignAssembly.html"; }
  Integer GetHelpTopicID() override { return 2700; }

 protected:
  bool GetCommandLine(ICommandLineBuilder* builder) override;

 public:
  String FAssembly;
  String FKeyFile;
  String FContainer;
  // Decides which of FKeyFile and FContainer is validated and passed on; the other is ignored.
  bool FUseKeyFile = true;
};

}  // namespace ZCDotNetFrameWork
