// The base of the managed compilers (C#, VB.NET, J#) and their project variants: the switches go one a line
// into a response file in the project directory and the compiler gets only "@<file>". The project variants
// read a Visual Studio .NET or C#Builder project into the same fields first, compiling its resources,
// licences and interop assemblies on the way.
#pragma once

#include <initializer_list>
#include <memory>
#include <vector>

#include "ZCDotNetAction.h"

namespace Kestrix {
class TXMLNode;
class TXMLDocument;
class TFileMutex;
}  // namespace Kestrix

namespace ZCDotNetFrameWork {

class TDotNetFolderCache;

KX_ENUM(TDotNetTarget, Byte, Exe, Lib, Module, WindowsExe)
KX_ENUM(TDotNetDebugOptions, Byte, DebugOff, DebugFull, DebugPDBOnly)
KX_ENUM(TDotNetWarningLevels, Byte, WarnOff, WarnLevel1, WarnLevel2, WarnLevel3, WarnLevel4)

// A project's warning level text ("1" .. "4"), else off.
TDotNetWarningLevels ProjectWarningLevel(const String& text);

class TZCManagedCompilerAction : public TZCDotNetAction {
  KX_REFLECT(TZCManagedCompilerAction)

 public:
  TZCManagedCompilerAction();
  ~TZCManagedCompilerAction() override;
  void AfterConstruction() override;
  bool Execute() override;
  TZCDotNetToolType GetDotNetToolType() override { return ttFramework; }
  void OnStdOutData(IProcess* process, const String& text) override;
  void OnStdErrData(IProcess* process, const String& text) override;

  virtual bool GenerateResponseFile(const String& projectDir, std::vector<String>& lines);
  virtual void ResetOptions();
  // Counts the compiler's error and warning lines (by the texts of its language).
  virtual void OnStdOutLine(const String& line);
  // The folder below "obj/" of a configuration such as "Debug|.NET".
  virtual String UnMangleConfigName(const String& configName);
  virtual bool IsCompactFramework() { return false; }
  virtual void LoadSettingsFromProjFile(const TXMLNode&) {}
  virtual void LoadConfigCompilerOptionsFromProjFile(const TXMLNode&) {}
  virtual bool LoadCompilerOtherSettings(const TXMLNode&) { return true; }
  // The namespace-qualified class of a form's source file.
  virtual bool DetectNameSpace(const String&, String&) { return false; }
  virtual Integer DetectVSVersion(const TXMLNode&) { return 2; }
  virtual String GetProjectFilter() = 0;
  virtual String GetCompilerTypeInProjectFile() { return String(); }

  bool AddOptionToResponseFile(const String& option, const String& label, const String& separator, bool addIfEmpty,
                               std::vector<String>& lines, const String& second, const String& value);
  bool AddMultiplePathsToResponseFile(const String& label, const String& option, std::vector<String>& lines,
                                      const String& value);
  // Writes lines to file in UTF-8 with a byte-order mark, CR LF after each; the file is this run's own
  // (locked) until the run ends. False, with "<error><path>", when an old file cannot be removed.
  bool WriteRunFile(const String& file, const std::vector<String>& lines, const String& error);

  // Project reading.
  bool LoadProjectFile(const String& fileName);
  bool LoadVisualStudioProjectFile(const String& fileName);
  bool LoadBorlandProjectFile(const String& fileName);
  static bool LoadConfigListFromProject(const String& fileName, TStrings* list);
  String ResolveProjReferenceEvent(const String& assemblyFile);
  static String GetAttributeValueString(const String& name, const TXMLNode& element);
  static bool GetAttributeValueBoolean(const String& name, const TXMLNode& element);
  static String GetOptionValueString(const String& name, const TXMLNode& optionSet);
  static bool GetOptionValueBoolean(const String& name, const TXMLNode& optionSet);
  // 0 for schema "1.0", 1 for another, 2 without the element or the attribute.
  static Integer InternalDetectVSVersion(const TXMLNode& languageElement);

  // Resources, licences and interop assemblies of a project.
  String GetResgenPath();
  bool CompileResx(IProcess* process, const String& resx, const String& quotedOutput);
  bool ProcessResx(IProcess* process, const String& resx, const String& projectFile, const String& intermediate);
  bool ProcessFormResx(IProcess* process, const String& resx, const String& projectFile, const String& intermediate,
                       const String& relativeSource);
  bool ProcessVSEmbeddedResource(const String& assemblyFile, const String& resgen, const String& intermediate,
                                 const String& projectFile, const TXMLNode& file, IProcess* process,
                                 const String& outputFolder);
  bool ProcessBorlandEmbeddedResource(IProcess* process, const TXMLNode& file, const String& intermediate,
                                      const String& projectFile);
  bool ProcessLicx(const String& assemblyFile, const String& outputFolder, const String& projectFile,
                   const String& intermediate, const String& licx, IProcess* process, const String& sdkFolder);
  bool GenerateInterop(const String& outputFolder, const TXMLNode& reference, const String& keyFile);
  bool GenerateAxInterop(const String& outputFolder, const TXMLNode& reference, const String& keyFile);
  // Raises when the cache cannot be found or the project's schema cannot tell.
  String GetPrimaryInterop(Integer schemaVersion, const TXMLNode& reference);

  String GetResponseFileName() const { return FResponseFileName; }
  // The action name + " [ " + project directory + files + " ]", from the raw texts.
  String GetFormattedDescription() override;
  Integer GetErrorCount() const { return FErrorCount; }
  Integer GetWarningCount() const { return FWarningCount; }

 protected:
  bool GetCommandLine(ICommandLineBuilder* builder) override;
  String GetStartingDir(const String& executable) override;
  void OnSuccess(Integer exitCode) override;
  void OnFailure(Integer exitCode) override;
  // The counters start anew after the command line is built; the verdict sends them as metrics.
  bool AfterGetCommandLine() override;
  bool InterpretResult(Integer exitCode) override;
  // What an error and a warning line of this compiler contain; none in the base.
  virtual const char16_t* CompilerErrorText() { return nullptr; }
  virtual const char16_t* CompilerWarningText() { return nullptr; }
  // The checks of the compiler actions (project directory, files); the project actions do not make them.
  bool ValidateCompilerFields(const Ref<IZCActionValidationError>& error, bool recurseCounts);
  void InitialiseScriptParams(const Ref<IZCActionScript>& script) override;
  // A process for the project's helper tools: output to this action, hidden, waited for.
  Ref<IProcess> NewProjectProcess();
  // A project path made absolute against the project folder (looked up once a reading), found ignoring case
  // where it is missing.
  String ProjectPath(const String& relative);
  // The same for a source file, whose folder's listing sources keeps for the rest of the reading.
  String ProjectSourcePath(const String& relative, TDotNetFolderCache& sources);
  // Holds the lock of a fixed-name file of this run until the run ends.
  void LockRunFile(const String& file);
  // The project actions' shares: reading the project before the response file (the compact-framework
  // arguments go first), their validation, description, schema rule and the attributes all languages read.
  bool ReadProjectForCommandLine(ICommandLineBuilder* builder, std::initializer_list<const char16_t*> cfArguments);
  bool ValidateProjectFields(const Ref<IZCActionValidationError>& error);
  String ProjectDescription() { return GetActionName() + u" [ " + FProjectFile + u" ]"; }
  Integer DetectProjectSchema(const TXMLNode& root);
  void LoadCommonSettings(const TXMLNode& settings, String& rootNameSpace);
  void LoadCommonConfig(const TXMLNode& config);
  // Target := the value whose name (in the order Exe, Lib, Module, WindowsExe) the text is; else unchanged.
  void SetTargetByName(const String& text, std::initializer_list<const char16_t*> names);
  // The project file as this run expanded it (the raw text before).
  String ExpandedProjectFile() const { return FExpandedProjectFile.empty() ? FProjectFile : FExpandedProjectFile; }
  // Runs a helper tool of the project reading (resgen, lc, tlbimp, aximp) and gives its exit code.
  virtual Cardinal RunProjectTool(IProcess* process);
  // The project's folder with its trailing delimiter, as the reading set it.
  const String& ProjectFolder() const { return FProjectFolder; }
  void SetProjectDirFromFile(const String& projectFile);

 public:
  // Published by the concrete classes (each its own subset).
  bool FNoLogo = false;
  bool FOutputInUTF8 = false;
  String FConfigName;
  String FProjectFile;
  String FCFResGen;
  bool FCopyConfigFiles = false;
  bool FOptimize = false;
  String FOutputFile;
  TDotNetTarget FTarget = TDotNetTarget::Lib;
  String FModules;
  String FLibLocations;
  String FReferences;
  TDotNetDebugOptions FDebug = TDotNetDebugOptions::DebugFull;
  String FSupressWarnings;
  bool FWarnAsError = false;
  String FDefines;
  String FLinkResources;
  String FResources;
  String FIcon;
  String FWin32Resources;
  String FBaseAddress;
  String FCodePage;
  String FMainClass;
  String FRecurseDir;
  String FRecurseFiles;
  String FFiles;
  String FProjectDir;
  String FRootNameSpace;
  String FSDKPath;
  String FLicenseResources;
  String FCompiledResources;
  bool FKeepResponseFile = true;

 private:
  bool AddResourceEntries(const String& label, const String& value, bool link, bool qualify, bool allQualified,
                          const String& projectDir, std::vector<String>& lines);
  void DeleteResponseFile();
  void OnOutputLines(const String& text);
  // False when the reference cannot be had and the reading fails.
  bool AddReference(TXMLNode& reference, Integer schema, const String& outputFolder, const String& keyFile,
                    const String& platform);
  Ref<TXMLDocument> LoadProjectDocument(const String& fileName);
  bool BeginProjectReading(const String& fileName, String& config);
  void FinishOutputFile(const String& projectFile, const String& outputFolder);
  bool RunInteropTool(const char16_t* tool, const String& startDir, const String& params);
  void CopyProjectConfigFiles(const String& outputFolder, const String& assemblyFile);

  String FResponseFileName;
  String FExpandedProjectFile;
  Integer FErrorCount = 0;
  Integer FWarningCount = 0;
  // Set by the reading: the project's folder, its compact-framework library folder.
  String FProjectFolder;
  String FProjectBase;  // the folder the project's relative paths are taken against, once looked up
  String FCFLibFolder;
  // Where the reading compiled the project's resources (with its trailing delimiter).
  String FIntermediateFolder;
  std::vector<std::unique_ptr<TFileMutex>> FRunLocks;
};

}  // namespace ZCDotNetFrameWork
