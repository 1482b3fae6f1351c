// What a project needs besides its sources: .resources from resgen, .licenses from lc, interop assemblies
// from tlbimp and aximp or the registered primary interop assembly.
#include <filesystem>
#include <system_error>

#include "Core/DotNetFrameWork/Kestrix.Core.DotNetFrameWork.Interfaces.h"
#include "Core/Utils/Kestrix.Core.Utils.Files.h"
#include "Core/Utils/Kestrix.Core.Utils.MiniReg.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "Core/Utils/Kestrix.Core.Utils.XML.h"
#include "RTL/Classes.h"
#include "ZCDotNetManagedCompilerAction.h"
#include "ZCDotNetManagedCompilerSupport.h"
#include "ZCDotNetToolResolver.h"
#include "ZCDotNetUtils.h"

namespace ZCDotNetFrameWork {

namespace fs = std::filesystem;

namespace {

String ResourceDots(const String& path) { return StringReplaceAll(StringReplaceAll(path, u"\\", u"."), u"/", u"."); }

// The type library file of a COM reference ("" when none is registered): major and minor read as decimal
// numbers by tlbimp, as hexadecimal ones by aximp; a resource index after the file ("\2") dropped.
String ResourceTypeLibrary(const TXMLNode& reference, bool hexadecimal) {
  // The "$" prefix makes StrToIntDef read hexadecimal: "10" is 10 without it and 16 with it.
  // Missing or malformed text counts as 0.
  const auto number = [&](const char16_t* name, bool hex) {
    const String text = reference.GetAttribute(name);
    return static_cast<Cardinal>(StrToIntDef(hex ? u"$" + text : text, 0));
  };
  // The Lcid is read as decimal for both tools; only the version numbers change their base.
  String library = ZCDotNetUtils::FindTypLib(reference.GetAttribute(u"Guid"), number(u"VersionMajor", hexadecimal),
                                             number(u"VersionMinor", hexadecimal), number(u"Lcid", false));
  if (library.size() > 2 && (library[library.size() - 2] == u'\\' || library[library.size() - 2] == u'/'))
    library.resize(library.size() - 2);
  return CompilerSlashes(library);
}

}  // namespace

// Waiting for completion is what makes the exit code valid when RunProjectTool asks for it. The
// start folder is the project's, so SetProjectDirFromFile must have run before.
Ref<IProcess> TZCManagedCompilerAction::NewProjectProcess() {
  Ref<IProcess> process = TProcess::NewProcess();
  process->SetRedirectStdOut(true);
  process->SetRedirectStdIn(false);
  process->SetHideWindow(true);
  process->SetWaitForCompletion(true);
  process->SetStartDir(FProjectFolder);
  return process;
}

// Runs the prepared process with this action as receiver of its output and returns the exit code.
// The guard detaches the callback on every way out, an exception included, so a process object
// that is used again does not hold on to the action.
Cardinal TZCManagedCompilerAction::RunProjectTool(IProcess* process) {
  process->SetCallBack(Ref<IStdIOCallback>(this));
  struct TDetach {
    IProcess* Process;
    ~TDetach() { Process->SetCallBack(nullptr); }
  } detach{process};
  process->Execute();
  return process->GetLastReturn();
}

// An empty result means that the failure has been reported already, so callers only return false.
// The two messages tell a missing framework apart from a framework whose SDK or resgen.exe is
// missing.
String TZCManagedCompilerAction::GetResgenPath() {
  Ref<IZCDotNetFrameWork> framework = DotNetFrameWorkInfoService()->GetFrameWorkByVersion(GetSDKVersion());
  if (!framework) {
    SendMessage(u".NET Framework Version " + GetSDKVersion() + u" - not detected on this machine", TStatusTag::Error);
    return String();
  }
  const String folder = framework->GetSDKLocation();
  const String resgen = folder.empty() ? String() : ResolveDotNetTool(TPathUtils::IncludeTrailingDelimiter(folder) + u"resgen.exe");
  if (resgen.empty() || !TPathUtils::FileExists(resgen)) {
    SendMessage(u"SDK for .NET Framework " + framework->GetFrameWorkVersion() + u" - not detected on this machine",
                TStatusTag::Error);
    return String();
  }
  return resgen;
}

// The caller must have set the executable and quoted the output path; only the input path is
// quoted here. Any exit code but 0 is a failure.
bool TZCManagedCompilerAction::CompileResx(IProcess* process, const String& resx, const String& quotedOutput) {
  process->SetParams(CompilerQuoteIfBlank(resx) + u" " + quotedOutput);
  const Cardinal code = RunProjectTool(process);
  if (code == 0) return true;
  SendMessage(u"ResGen returned : " + IntToStr(static_cast<Int64>(code)), TStatusTag::Error);
  return false;
}

// The resource name follows the file's place in the project. With root namespace "Shop" and
// project folder "/p/", the file "/p/Forms/Strings.resx" becomes "Shop.Forms.Strings.resources" in
// the intermediate folder. FResources is extended only after resgen succeeds, and the entry keeps
// the quotes that a blank in the path requires.
bool TZCManagedCompilerAction::ProcessResx(IProcess* process, const String& resx, const String&,
                                           const String& intermediate) {
  String name = ResourceDots(TPathUtils::ExtractRelativePath(resx, FProjectFolder));
  if (!FRootNameSpace.empty()) name = FRootNameSpace + u"." + name;
  const String output = CompilerQuoteIfBlank(intermediate + ChangeFileExt(name, u".resources"));
  if (!CompileResx(process, resx, output)) {
    SendMessage(u"Error compiling resource : " + resx, TStatusTag::Error);
    return false;
  }
  CompilerAppendList(FResources, output, u",");
  return true;
}

// A form's resource is named after the namespace found in the source file it depends on, not after
// its folder as in ProcessResx.
bool TZCManagedCompilerAction::ProcessFormResx(IProcess* process, const String& resx, const String&,
                                               const String& intermediate, const String& relativeSource) {
  // The source is given relative to the .resx file's folder, not to the project folder.
  const String source = ResolveDotNetTool(TPathUtils::ExpandRelativePath(CompilerSlashes(relativeSource),
                                                                         TPathUtils::ExtractFilePath(resx)));
  if (!TPathUtils::ForceDirectories(intermediate)) {
    SendMessage(u"Unable to create output directory : " + intermediate, TStatusTag::Error);
    return false;
  }
  if (!TPathUtils::FileExists(source)) {
    SendMessage(u"File : " + source + u" - does not exist", TStatusTag::Error);
    SendMessage(u"Unable to determine namespace for resource file", TStatusTag::Error);
    return false;
  }
  String name;
  // A failed detection is only a warning. With root namespace "Shop" and source "MainForm.cs" the
  // name then becomes "Shop.MainForm", giving "Shop.MainForm.resources".
  if (!DetectNameSpace(source, name)) {
    SendMessage(u"Warning - unable to determine resource Namespace from file : " + relativeSource, TStatusTag::Warning);
    SendMessage(u"          using RootNamespace + FileName", TStatusTag::Warning);
    if (!FRootNameSpace.empty())
      name = FRootNameSpace + u"." + ChangeFileExt(TPathUtils::ExtractFileName(source), u"");
  }
  const String output = CompilerQuoteIfBlank(intermediate + name + u".resources");
  if (!CompileResx(process, resx, output)) {
    SendMessage(u"Error compiling resource : " + resx, TStatusTag::Error);
    return false;
  }
  CompilerAppendList(FResources, output, u",");
  return true;
}

bool TZCManagedCompilerAction::ProcessVSEmbeddedResource(const String& assemblyFile, const String& resgen,
                                                         const String& intermediate, const String& projectFile,
                                                         const TXMLNode& file, IProcess* process,
                                                         const String& outputFolder) {
  // Needed for every file, because ProcessLicx leaves the shared process set to the output folder.
  process->SetStartDir(FProjectFolder);
  const String path =
      ProjectPath(file.HasAttribute(u"Link") ? file.GetAttribute(u"Link") : file.GetAttribute(u"RelPath"));
  if (!TPathUtils::FileExists(path)) {
    SendMessage(u"Error - File : " + path + u" - does not exist!", TStatusTag::Error);
    return false;
  }
  // Called only in the two branches that run a resource compiler, so other files do not need
  // CFResGen to be set. For the Compact Framework the expanded CFResGen replaces the resgen path
  // passed in.
  const auto setExecutable = [&]() {
    String executable = resgen;
    if (IsCompactFramework() && !TryExpandExpression(u"CFResGen", FCFResGen, executable, false)) return false;
    if (Trim(executable).empty()) {
      SendMessage(u"Compact Framework resource compiler not specified!", TStatusTag::Error);
      return false;
    }
    process->SetExecutable(Trim(executable));
    return true;
  };
  // Tested before the extension: a file that depends on a source is compiled as a form resource
  // whatever its extension is.
  if (file.HasAttribute(u"DependentUpon"))
    return setExecutable() &&
           ProcessFormResx(process, path, projectFile, intermediate, file.GetAttribute(u"DependentUpon"));
  const String extension = AnsiLowerCase(TPathUtils::ExtractFileExt(path));
  if (extension == u".resx") return setExecutable() && ProcessResx(process, path, projectFile, intermediate);
  if (extension == u".licx")
    return ProcessLicx(assemblyFile, outputFolder, projectFile, intermediate, path, process, GetSDKPath());
  // Files that need no tool are sorted into lists: Win32 resources, compiled .resources files, and
  // everything else to be embedded as it is.
  if (extension == u".res")
    CompilerAppendList(FWin32Resources, path, u",");
  else if (extension == u".resources")
    CompilerAppendList(FCompiledResources, path, u",");
  else
    CompilerAppendList(FResources, path, u",");
  return true;
}

// Parent is relative to the project folder, but ProcessFormResx expects a path relative to the
// .resx file, so it is converted. For "/p/Forms/A.resx" with the parent "/p/A.cs" the result is
// "../A.cs".
bool TZCManagedCompilerAction::ProcessBorlandEmbeddedResource(IProcess* process, const TXMLNode& file,
                                                              const String& intermediate, const String& projectFile) {
  const String path = ProjectPath(file.GetAttribute(u"FileName"));
  if (!file.HasAttribute(u"Parent")) return ProcessResx(process, path, projectFile, intermediate);
  const String source = ProjectPath(file.GetAttribute(u"Parent"));
  return ProcessFormResx(process, path, projectFile, intermediate,
                         TPathUtils::ExtractRelativePath(source, TPathUtils::ExtractFilePath(path)));
}

// Compiles a .licx file with lc.exe. The tool is copied into the output folder and started there,
// next to the assemblies and .lic files of the build; the copy is removed afterwards. The result
// goes to the intermediate folder and is added to FLicenseResources.
bool TZCManagedCompilerAction::ProcessLicx(const String& assemblyFile, const String& outputFolder, const String&,
                                           const String& intermediate, const String& licx, IProcess* process,
                                           const String& sdkFolder) {
  const String lc = ResolveDotNetTool(TPathUtils::IncludeTrailingDelimiter(CompilerSlashes(sdkFolder)) + u"lc.exe");
  const String copy = TPathUtils::IncludeTrailingDelimiter(outputFolder) + u"lc.exe";
  if (sdkFolder.empty() || !TPathUtils::FileExists(lc)) {
    SendMessage(u"Error compiling licenses file : License Compiler not found at : " + lc, TStatusTag::Error);
    return false;
  }
  process->SetStartDir(outputFolder);
  String params = u"/target:" + assemblyFile + u" /complist:" + CompilerQuoteIfBlank(licx);
  SendMessage(u"Processing Licenses file : " + licx, TStatusTag::Information);
  TStringList lines;
  TFileReader::LoadFromFile(licx, &lines);
  std::vector<String> modules;
  for (Integer i = 0; i < lines.Count(); ++i) {
    const String line = lines.Strings(i);
    if (Trim(line).empty()) continue;
    SendMessage(u"Processing License string : " + line, TStatusTag::Information);
    const std::vector<String> parts = CompilerSplit(line, u",");
    const String component = Trim(parts[0]);
    const String module = parts.size() > 1 ? Trim(parts[1]) + u".dll" : String();
    // Several components often come from one assembly, so each module is listed once, in the order
    // of first appearance.
    if (!module.empty() && std::find(modules.begin(), modules.end(), module) == modules.end())
      modules.push_back(module);
    const String lic = TPathUtils::IncludeTrailingDelimiter(outputFolder) + component + u".lic";
    // Not an error, since a control may be licensed without a .lic file.
    if (!TPathUtils::FileExists(lic)) {
      SendMessage(u"Warning : Unable to locate Lic file : " + lic, TStatusTag::Warning);
      SendMessage(u"Lic files need to be copied to the Bin\\<ConfigName> folder otherwise the license compiler will "
                  u"not find them!",
                  TStatusTag::Warning);
      SendMessage(u"If the control does not use .lic files then ignore this warning.", TStatusTag::Warning);
    }
  }
  for (const String& module : modules) {
    SendMessage(u"Adding Module : " + module, TStatusTag::Information);
    params += u" /i:" + module;
  }
  // Without the trailing delimiter the folder serves both the /outdir argument and the path of the
  // finished file below.
  const String outdir = TPathUtils::ExcludeTrailingDelimiter(intermediate);
  params += u" /outdir:" + CompilerQuoteIfBlank(outdir);
  LockRunFile(copy);
  std::error_code error;
  fs::copy_file(ToUTF8(lc), ToUTF8(copy), fs::copy_options::overwrite_existing, error);
  Cardinal code = 1;
  {
    // Declared before the copy's error is examined, so a partly written file is deleted too. The
    // block ends before the exit code is tested, which means the copy is gone on success, on
    // failure and after an exception.
    struct TRemoveCopy {
      String File;
      ~TRemoveCopy() { TFileInfo::DeleteFileIfThere(File); }
    } remove{copy};
    if (error) {
      SendMessage(u"Error compiling licenses file : " + FromUTF8(error.message()), TStatusTag::Error);
      return false;
    }
    process->SetExecutable(copy);
    process->SetParams(params);
    code = RunProjectTool(process);
  }
  if (code != 0) {
    SendMessage(u"Error compiling licenses file : " + licx, TStatusTag::Error);
    return false;
  }
  // The license compiler names its output after the target: "Shop.exe" gives "Shop.exe.licenses".
  CompilerAppendList(FLicenseResources, CompilerQuoteIfBlank(outdir + u"/" + assemblyFile + u".licenses"), u",");
  return true;
}

// Uses a process of its own, so the settings of the one shared by the resources stay as they are.
// An empty startDir keeps the project folder set by NewProjectProcess. Error output is captured as
// well, so the tool's complaints reach the callback.
bool TZCManagedCompilerAction::RunInteropTool(const char16_t* tool, const String& startDir, const String& params) {
  const String executable = ResolveDotNetTool(TPathUtils::IncludeTrailingDelimiter(GetSDKPath()) + tool);
  if (GetSDKPath().empty() || !TPathUtils::FileExists(executable)) {
    SendMessage(u"Exe : " + executable + u" - does not exist!", TStatusTag::Error);
    SendMessage(u"Interop Assembly Generation Failed!", TStatusTag::Error);
    return false;
  }
  Ref<IProcess> process = NewProjectProcess();
  process->SetRedirectStdErr(true);
  process->SetExecutable(executable);
  if (!startDir.empty()) process->SetStartDir(startDir);
  process->SetParams(params);
  if (RunProjectTool(process.get()) == 0) return true;
  SendMessage(u"Interop Assembly Generation Failed!", TStatusTag::Error);
  return false;
}

// Writes "Interop." + name + ".dll" to the output folder, with the reference's name as namespace,
// and adds it to FReferences itself. AddReference relies on that and adds nothing after a
// successful call.
bool TZCManagedCompilerAction::GenerateInterop(const String& outputFolder, const TXMLNode& reference,
                                               const String& keyFile) {
  const String name = reference.GetAttribute(u"Name");
  SendMessage(u"Resolving Type Library for : " + name, TStatusTag::Information);
  const String library = ResourceTypeLibrary(reference, false);
  if (library.empty() || !TPathUtils::FileExists(library)) {
    SendMessage(u"Unable to locate Type Library for : " + name, TStatusTag::Error);
    return false;
  }
  SendMessage(u"Generating Interop for TypeLib : " + library, TStatusTag::Information);
  const String output = TPathUtils::IncludeTrailingDelimiter(outputFolder) + u"Interop." + name + u".dll";
  String params = CompilerQuoteIfBlank(library) + u" /out:" + CompilerQuoteIfBlank(output) +
                  u" /nologo /silent /namespace:" + name;
  // With a key file the generated assembly is signed; an empty name leaves the option out.
  if (!keyFile.empty()) params += u" /keyfile:" + CompilerQuoteIfBlank(keyFile);
  if (!RunInteropTool(u"tlbimp.exe", String(), params)) return false;
  SendMessage(u"Interop Assembly Generated : " + output, TStatusTag::Information);
  CompilerAppendList(FReferences, output, u",");
  SendMessage(u"Adding Reference : " + output, TStatusTag::Information);
  return true;
}

// No output name is passed to aximp; it runs in the output folder and so leaves its assemblies
// there, where AddReference expects them. The references are added by AddReference, not here.
bool TZCManagedCompilerAction::GenerateAxInterop(const String& outputFolder, const TXMLNode& reference,
                                                 const String& keyFile) {
  String name = reference.GetAttribute(u"Name");
  // The shortened name is used in messages only; the type library is found through the reference's
  // Guid and version.
  if (name.size() > 2 && name.rfind(u"Ax", 0) == 0) name = name.substr(2);
  SendMessage(u"Resolving Type Library for : " + name, TStatusTag::Information);
  const String library = ResourceTypeLibrary(reference, true);
  if (library.empty() || !TPathUtils::FileExists(library)) {
    SendMessage(u"Unable to locate Type Library for : " + reference.GetAttribute(u"Name"), TStatusTag::Error);
    return false;
  }
  SendMessage(u"Generating AxInterop for TypeLib : " + library, TStatusTag::Information);
  String params = CompilerQuoteIfBlank(library) + u" /nologo /verbose";
  if (!keyFile.empty()) params += u" /keyfile:" + CompilerQuoteIfBlank(keyFile);
  if (!RunInteropTool(u"aximp.exe", outputFolder, params)) return false;
  SendMessage(u"Interop Assembly Generated : " + name, TStatusTag::Information);
  return true;
}

// Looks up the primary interop assembly registered for a type library and builds its path in the
// global assembly cache. An empty result means none is registered. An unknown cache folder or a
// schema above 1 throws, which ReadProjectForCommandLine reports as a failed read.
String TZCManagedCompilerAction::GetPrimaryInterop(Integer schemaVersion, const TXMLNode& reference) {
  const String cache = ZCDotNetUtils::GetGACFolder();
  if (cache.empty()) throw Exception(u"Could not detect the location of the GAC!");
  if (schemaVersion > 1) throw Exception(u"Cannot detect primary interop");
  const auto hex = [&](const char16_t* name) { return StrToIntDef(u"$" + reference.GetAttribute(name), 0); };
  const String key = u"TypeLib\\" + reference.GetAttribute(u"Guid") + u"\\" + IntToStr(hex(u"VersionMajor")) + u"." +
                     IntToStr(hex(u"VersionMinor"));
  String display;
  if (!RegGetString(HKEY_CLASSES_ROOT, key + u"\\PrimaryInteropAssemblyName", display) || display.empty())
    return String();
  const std::vector<String> items = CompilerSplit(display, u",");
  const String name = Trim(items[0]);
  String version, token;
  for (const String& item : items) {
    const String text = Trim(item);
    // 8 and 15 are the lengths of the prefixes "Version=" and "PublicKeyToken=". The parts are
    // trimmed first, as a blank follows each comma in a display name.
    if (text.rfind(u"Version=", 0) == 0) version = text.substr(8);
    if (text.rfind(u"PublicKeyToken=", 0) == 0) token = text.substr(15);
  }
  // The culture's place between the two underscores stays empty, which is how the cache names the
  // folders of culture-neutral assemblies.
  return TPathUtils::IncludeTrailingDelimiter(CompilerSlashes(cache)) + name + u"/" + version + u"__" + token + u"/" +
         name + u".dll";
}

}  // namespace ZCDotNetFrameWork
