// The Sandcastle documentation tools, one action each: MRefBuilder reflects assemblies, BuildAssembler builds
// topics from a manifest, XslTransform applies transforms to an XML file.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.ExecuteAction.h"
#include "RTL/Classes.h"

namespace ZCDotNetFrameWork {

using namespace Kestrix;

// Runs MRefBuilder over a set of input assemblies, with a second set that they depend on. Each set
// comes either from a named file set or from rows entered by hand, chosen by its own flag; the
// source not chosen is kept but not read.
class TZCSandCastleMRefBuilderAction : public TZCExecuteAbstractAction {
  KX_REFLECT(TZCSandCastleMRefBuilderAction)

 public:
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  String GetFormattedDescription() override;
  String GetQuickHelpFilename() override { return u"Plugins\\SandCastle-MRefBuilder.html"; }
  Integer GetHelpTopicID() override { return 7520; }

  // Hands out the action's own list, not a copy: edits through the pointer change the action, and
  // the pointer must not be freed or outlive it.
  TStrings* GetAssemblies() { return &FAssemblies; }
  // Copies the rows; null empties the list.
  void SetAssemblies(TStrings* value) { value ? FAssemblies.Assign(*value) : FAssemblies.Clear(); }
  TStrings* GetDependencyAssemblies() { return &FDependencyAssemblies; }
  void SetDependencyAssemblies(TStrings* value) {
    value ? FDependencyAssemblies.Assign(*value) : FDependencyAssemblies.Clear();
  }

 protected:
  bool GetCommandLine(ICommandLineBuilder* builder) override;
  String GetExecutable() override;
  String GetStartingDir(const String& executable) override;

 public:
  // Published state (the class block describes it).
  bool FUseInputFileSet = false;
  // Read only while FUseInputFileSet is true; otherwise FAssemblies supplies the inputs.
  String FInputFileSetName;
  // Serves twice: as the /out argument and as the source of the starting folder.
  String FOutputFile;
  bool FUseDependencyFileSet = false;
  String FDependencyFileSetName;
  // Chooses between /internal+ and /internal-.
  bool FIncludeInternal = false;
  bool FIncludeNamespace = true;

 private:
  // The files of a file set or the expanded rows, each added under name.
  void AddFiles(ICommandLineBuilder* builder, bool useFileSet, const String& fileSet, TStrings* rows,
                const char16_t* label, const String& name);

  TStringList FAssemblies;
  TStringList FDependencyAssemblies;
};

// Runs BuildAssembler on one manifest with one configuration file. Both are required, and there
// are no lists to manage.
class TZCSandCastleBuildAssemblerAction : public TZCExecuteAbstractAction {
  KX_REFLECT(TZCSandCastleBuildAssemblerAction)

 public:
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  String GetFormattedDescription() override;
  String GetQuickHelpFilename() override { return u"Plugins\\SandCastle-BuildAssembler.html"; }
  Integer GetHelpTopicID() override { return 7530; }

 protected:
  bool GetCommandLine(ICommandLineBuilder* builder) override;
  String GetExecutable() override;
  String GetStartingDir(const String& executable) override;

 public:
  // Passed bare, without a switch name, and shown in the description.
  String FManifestFile;
  // Passed as /config; its folder is also the starting folder.
  String FConfigFile;
};

// Runs XslTransform on one input file with one or more transforms, writing one output file.
class TZCSandCastleXslTransformAction : public TZCExecuteAbstractAction {
  KX_REFLECT(TZCSandCastleXslTransformAction)

 public:
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  String GetFormattedDescription() override;
  String GetQuickHelpFilename() override { return u"Plugins\\Sandcastle-XslTransform.html"; }
  Integer GetHelpTopicID() override { return 7510; }

  // Rows here become /arg values without expansion or quoting, so each must be entered just as the
  // tool should get it; transform rows are expanded.
  TStrings* GetArguments() { return &FArguments; }
  void SetArguments(TStrings* value) { value ? FArguments.Assign(*value) : FArguments.Clear(); }
  TStrings* GetTransformFiles() { return &FTransformFiles; }
  void SetTransformFiles(TStrings* value) { value ? FTransformFiles.Assign(*value) : FTransformFiles.Clear(); }

 protected:
  bool GetCommandLine(ICommandLineBuilder* builder) override;
  String GetExecutable() override;
  String GetStartingDir(const String& executable) override;

 public:
  // Its folder is where the tool starts.
  String FXslInputFile;
  String FOutputFile;

 private:
  TStringList FArguments;
  TStringList FTransformFiles;
};

}  // namespace ZCDotNetFrameWork
