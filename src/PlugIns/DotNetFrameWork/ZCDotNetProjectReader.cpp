// Reading Visual Studio .NET and C#Builder project files into the compiler fields, with the project's
// resources, licences and interop assemblies made on the way. The project file itself is never written.
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "Core/Actions/Kestrix.Core.Actions.RunSupport.h"
#include "Core/CommandLine/Kestrix.Core.CommandLine.Builder.h"
#include "Core/DotNetFrameWork/Kestrix.Core.DotNetFrameWork.Interfaces.h"
#include "Core/Utils/Kestrix.Core.Utils.Files.h"
#include "Core/Utils/Kestrix.Core.Utils.MiniReg.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "Core/Utils/Kestrix.Core.Utils.XML.h"
#include "RTL/FindFiles.h"
#include "ZCDotNetManagedCompilerAction.h"
#include "ZCDotNetManagedCompilerSupport.h"
#include "ZCDotNetToolResolver.h"
#include "ZCDotNetUtils.h"

namespace ZCDotNetFrameWork {

namespace fs = std::filesystem;

namespace {

// Only picks the wording of the refusal in LoadVisualStudioProjectFile: a project whose root start
// tag declares this namespace is turned away with a hint at the MSBuild action, any other unknown
// schema with a general message.
constexpr const char16_t* cProjectMSBuildNamespace = u"http://schemas.microsoft.com/developer/msbuild/2003";

// name + ".dll" unless the name holds ".DLL" already.
String ProjectDllName(const String& name) {
  return AnsiUpperCase(name).find(u".DLL") != String::npos ? name : name + u".dll";
}

// Dropping a trailing delimiter first means "/p/bin/" and "/p/bin" both give "/p/bin/Shop.dll".
String ProjectJoin(const String& folder, const String& name) {
  return TPathUtils::ExcludeTrailingDelimiter(folder) + u"/" + name;
}

// One pass from left to right: the search goes on after each match in the source text, so inserted
// text is not searched again and replacing "&" with "&amp;" ends. The text to find must not be
// empty, because the position would then never advance.
std::string ProjectReplaceAll(std::string_view text, std::string_view what, std::string_view with) {
  std::string out;
  size_t from = 0;
  for (size_t at; (at = text.find(what, from)) != std::string_view::npos; from = at + what.size())
    out.append(text.substr(from, at - from)).append(with);
  return out.append(text.substr(from));
}

// The text with bare ampersands made entity references, as hand-edited projects have them: "&amp;" is kept
// aside as a marker, every other "&" becomes "&amp;", the marker "&amp;" again. Most projects hold neither.
void ProjectRepairAmpersands(std::string& text) {
  if (text.find('&') == std::string::npos && text.find('\x01') == std::string::npos) return;
  constexpr std::string_view marker = "\x01\x02amp\x02\x01";
  // The innermost call has to run first. "A & B &amp; C" has its "&amp;" hidden as the marker,
  // then the lone "&" is expanded, then the marker is turned back, giving "A &amp; B &amp; C".
  // Without the marker the second ampersand would end up as "&amp;amp;".
  text = ProjectReplaceAll(ProjectReplaceAll(ProjectReplaceAll(text, "&amp;", marker), "&", "&amp;"), marker, "&amp;");
}

// The project file's text, repaired, in the document; false when it is no XML.
bool ProjectLoadText(TXMLDocument* document, const String& fileName) {
  // Loading can throw, and this helper lets the exception through: LoadProjectDocument turns it
  // into a message, LoadConfigListFromProject passes it on to its caller.
  std::string text = TFileReader::LoadUTF8FromFile(fileName);
  ProjectRepairAmpersands(text);
  return document->LoadXMLFromUTF8(text);
}

// The first configuration element named config, ignoring case; nil when there is none.
TXMLNode ProjectConfigNode(const std::vector<TXMLNode>& nodes, const String& config) {
  for (const TXMLNode& node : nodes)
    if (AnsiSameText(node.GetAttribute(u"Name"), config)) return node;
  return TXMLNode();
}

// An empty path counts as not there, so callers can hand over the result of a lookup that found
// nothing.
bool ProjectExists(const String& path) { return !path.empty() && TPathUtils::FileExists(path); }

}  // namespace

// A nil element gives an empty string, the same as what the field loaders take for "not set", so
// callers need not test the element first.
String TZCManagedCompilerAction::GetAttributeValueString(const String& name, const TXMLNode& element) {
  return element ? element.GetAttribute(name) : String();
}

// "true" and "on" count in any case. A nil element, a missing attribute and any other value, "1"
// included, are false.
bool TZCManagedCompilerAction::GetAttributeValueBoolean(const String& name, const TXMLNode& element) {
  if (!element || !element.HasAttribute(name)) return false;
  const String value = AnsiUpperCase(element.GetAttribute(name));
  return value == u"TRUE" || value == u"ON";
}

// The name is placed between double quotes inside the XPath expression, so a name that holds a
// quote itself is answered with an empty string instead of breaking the expression. An option that
// is not found gives an empty string too.
String TZCManagedCompilerAction::GetOptionValueString(const String& name, const TXMLNode& optionSet) {
  if (name.find(u'"') != String::npos) return String();
  const TXMLNode option = optionSet.SelectSingleNode(u"Options/Options[@Name=\"" + name + u"\"]");
  return option ? option.Text() : String();
}

// A missing option reads as an empty string and so as false. Unlike GetAttributeValueBoolean, "on"
// is not accepted here.
bool TZCManagedCompilerAction::GetOptionValueBoolean(const String& name, const TXMLNode& optionSet) {
  return AnsiUpperCase(GetOptionValueString(name, optionSet)) == u"TRUE";
}

// Gives 0 for schema "1.0", 1 for any other SchemaVersion, and 2 when the element or the attribute
// is missing. The numbers matter to callers: 2 makes LoadVisualStudioProjectFile refuse the
// project, and GetPrimaryInterop throws for anything above 1.
Integer TZCManagedCompilerAction::InternalDetectVSVersion(const TXMLNode& languageElement) {
  if (!languageElement || !languageElement.HasAttribute(u"SchemaVersion")) return 2;
  return languageElement.GetAttribute(u"SchemaVersion") == u"1.0" ? 0 : 1;
}

// Turns a configuration name into a subfolder name for the intermediate files. "Debug|.NET" gives
// "Debug", while "Debug|Win32" gives "Win32/Debug" so that two platforms do not share a folder.
// For the Compact Framework it is "Pocket PC" that counts as the plain platform. A name without a
// bar comes back unchanged.
String TZCManagedCompilerAction::UnMangleConfigName(const String& configName) {
  const size_t bar = configName.find(u'|');
  if (bar == String::npos) return configName;
  const String config = configName.substr(0, bar), platform = configName.substr(bar + 1);
  const bool plain = IsCompactFramework() ? platform == u"Pocket PC" : platform == u".NET";
  return plain ? config : platform + u"/" + config;
}

// FProjectBase is handed to ExpandRelativePath together with FProjectFolder by ProjectPath and
// ProjectSourcePath, so it is emptied whenever the folder changes and cannot belong to an earlier
// project. The folder keeps its trailing delimiter, which other methods rely on when they append
// names directly.
void TZCManagedCompilerAction::SetProjectDirFromFile(const String& projectFile) {
  FProjectFolder = TPathUtils::IncludeTrailingDelimiter(TPathUtils::ExtractFilePath(CompilerSlashes(projectFile)));
  FProjectBase.clear();
}

// Slashes are converted before the expansion, since project files write their paths with
// backslashes. Relative paths count from FProjectFolder, so SetProjectDirFromFile must have run.
String TZCManagedCompilerAction::ProjectPath(const String& relative) {
  return ResolveDotNetTool(TPathUtils::ExpandRelativePath(CompilerSlashes(relative), FProjectFolder, FProjectBase));
}

// Expands like ProjectPath but resolves through the caller's folder cache. The file loops keep one
// cache for the whole project, so it is shared by the lookups of all its source files.
String TZCManagedCompilerAction::ProjectSourcePath(const String& relative, TDotNetFolderCache& sources) {
  return sources.Resolve(TPathUtils::ExpandRelativePath(CompilerSlashes(relative), FProjectFolder, FProjectBase));
}

// The extension alone decides, in any case: ".bdsproj" goes to the C#Builder reader and everything
// else is read as a Visual Studio project.
bool TZCManagedCompilerAction::LoadProjectFile(const String& fileName) {
  if (AnsiUpperCase(TPathUtils::ExtractFileExt(fileName)) == u".BDSPROJ") return LoadBorlandProjectFile(fileName);
  return LoadVisualStudioProjectFile(fileName);
}

// A parse failure and an exception end in the same error message and a null result, so callers
// just return false. After an exception the line is reported as 0, because only the parser
// supplies one.
Ref<TXMLDocument> TZCManagedCompilerAction::LoadProjectDocument(const String& fileName) {
  Ref<TXMLDocument> document = NewXMLDocument();
  String reason;
  Integer line = 0;
  try {
    if (ProjectLoadText(document.get(), fileName)) return document;
    reason = document->ParseError().Reason;
    line = document->ParseError().Line;
  } catch (const Exception& e) {
    reason = e.Message();
  }
  SendMessage(u"Error Loading Project File : " + fileName + u"\r\nReason : " + reason + u"\r\nLine   : " +
                  IntToStr(line),
              TStatusTag::Error);
  return nullptr;
}

// Shared start of both project readers; it must run before any field is filled from the project.
// The configuration name is expanded first, so when that fails the folders and options of the
// former read are still untouched. FCFLibFolder has to start empty because AddReference takes a
// non-empty value as a folder to use.
bool TZCManagedCompilerAction::BeginProjectReading(const String& fileName, String& config) {
  if (!TryExpandExpression(u"ConfigName", FConfigName, config, true)) return false;
  SetProjectDirFromFile(fileName);
  ResetOptions();
  FIntermediateFolder.clear();
  FCFLibFolder.clear();
  return true;
}

// The steps depend on each other: settings and configuration give the output name, that gives the
// output folder, and references and resources are then looked up or generated there. Fields are
// filled along the way, so a false result can leave them partly set and they must not be used for
// a build.
bool TZCManagedCompilerAction::LoadVisualStudioProjectFile(const String& fileName) {
  String config;
  if (!BeginProjectReading(fileName, config)) return false;
  TPathUtils::ForceDirectories(FProjectFolder + u"obj/");
  if (IsCompactFramework() && !FSDKPath.empty())
    FCFLibFolder = TPathUtils::IncludeTrailingDelimiter(CompilerSlashes(FSDKPath));
  Ref<TXMLDocument> document = LoadProjectDocument(fileName);
  if (!document) return false;
  const TXMLNode root = document->DocumentElement();
  const Integer schema = DetectVSVersion(root);
  if (schema == 2) {
    // The parser keeps the default namespace as a declaration, not an attribute: read it from the start tag.
    const String start = root ? root.XML().substr(0, root.XML().find(u'>')) : String();
    // Only the text up to the first ">" is searched, so the namespace appearing deeper in the
    // document does not count. Both branches are errors, and the read ends either way.
    if (start.find(String(u"xmlns=\"") + cProjectMSBuildNamespace) != String::npos)
      SendMessage(fileName + u" is a Visual Studio 2005 project file (MSBuild.) It needs to be compiled with the "
                             u"MSBuild action.",
                  TStatusTag::Error);
    else
      SendMessage(u"Invalid Visual Studio Project Version", TStatusTag::Error);
    return false;
  }
  // The language name is also the name of the element below the root that holds Build and Files,
  // so it starts the XPath expressions used from here on.
  const String language = GetCompilerTypeInProjectFile();
  const TXMLNode settings = root.SelectSingleNode(language + u"/Build/Settings");
  if (!settings) {
    SendMessage(u"Unable to find Settings node in project document", TStatusTag::Error);
    return false;
  }
  // The bare file name, such as "Shop.dll" for AssemblyName "Shop" with OutputType "Library". It
  // serves as the target name for the license compiler and as the stem of the copied configuration
  // file, while FOutputFile gets the full path in FinishOutputFile.
  const String assemblyFile = settings.GetAttribute(u"AssemblyName") +
                              (AnsiSameText(settings.GetAttribute(u"OutputType"), u"Library") ? u".dll" : u".exe");
  // An absent key must stay empty rather than be expanded to a path, because the interop
  // generators add /keyfile for any non-empty value.
  const String keyName = settings.GetAttribute(u"AssemblyOriginatorKeyFile");
  const String keyFile = keyName.empty() ? String() : ProjectPath(keyName);
  // Without a Platform element the name is empty, which switches off the platform filter in
  // AddReference.
  const TXMLNode platformNode = settings.SelectSingleNode(u"Platform");
  const String platform = platformNode ? platformNode.GetAttribute(u"Name") : String();
  LoadSettingsFromProjFile(settings);

  const std::vector<TXMLNode> configs = settings.SelectNodes(u"Config");
  if (configs.empty()) {
    SendMessage(u"Unable to load Config Nodes in project document", TStatusTag::Error);
    return false;
  }
  const TXMLNode node = ProjectConfigNode(configs, config);
  if (!node) {
    SendMessage(u"Configuration : " + config + u" - not found in project file", TStatusTag::Error);
    return false;
  }
  LoadConfigCompilerOptionsFromProjFile(node);
  // OutputPath is relative to the project folder: "bin\Debug\" in a project at "/p/" becomes
  // "/p/bin/Debug", with the trailing delimiter removed.
  const String outputFolder = TPathUtils::ExcludeTrailingDelimiter(
      TPathUtils::ExpandRelativePath(CompilerSlashes(node.GetAttribute(u"OutputPath")), FProjectFolder));
  // Has to come before the references: it creates the output folder into which the interop tools
  // write their assemblies.
  FinishOutputFile(fileName, outputFolder);

  SendMessage(u"Resolving References....", TStatusTag::Information);
  // The node is not const because AddReference may rewrite its attributes. That changes the
  // document in memory alone.
  for (TXMLNode reference : root.SelectNodes(language + u"/Build/References/Reference"))
    if (!AddReference(reference, schema, outputFolder, keyFile, platform)) return false;

  const std::vector<TXMLNode> files = root.SelectNodes(language + u"/Files/Include/File");
  if (files.empty()) {
    SendMessage(u"No Files to compile!", TStatusTag::Error);
    return false;
  }
  // Looked up once before the file loop, so a missing framework or SDK ends the read even when the
  // project has no resource to compile. GetResgenPath has already reported the reason.
  const String resgen = GetResgenPath();
  if (resgen.empty()) return false;
  // One process object serves all embedded resources in turn. Its executable, parameters and start
  // folder carry over from one file to the next, so each use has to set what it needs.
  Ref<IProcess> process = NewProjectProcess();
  // For a project in "/p/" the configuration "Debug|.NET" gives "/p/obj/Debug/". The closing slash
  // is needed because resource names are appended directly.
  FIntermediateFolder = FProjectFolder + u"obj/" + CompilerSlashes(UnMangleConfigName(config)) + u"/";
  TPathUtils::ForceDirectories(FIntermediateFolder);
  TDotNetFolderCache sources;
  for (const TXMLNode& file : files) {
    const String action = file.GetAttribute(u"BuildAction");
    if (action == u"Compile") {
      // Link takes precedence over RelPath when the file has both; ProcessVSEmbeddedResource
      // chooses the same way.
      const String link = file.HasAttribute(u"Link") ? file.GetAttribute(u"Link") : file.GetAttribute(u"RelPath");
      // Sources are joined with ";", whereas references and resources are joined with ",". Whoever
      // splits these fields has to keep to that.
      CompilerAppendList(FFiles, ProjectSourcePath(link, sources), u";");
    } else if (action == u"EmbeddedResource" &&
               !ProcessVSEmbeddedResource(assemblyFile, resgen, FIntermediateFolder, fileName, file, process.get(),
                                          outputFolder)) {
      return false;
    }
  }
  if (!LoadCompilerOtherSettings(root)) {
    SendMessage(u"Error loading compiler setttings!", TStatusTag::Error);
    return false;
  }
  // Done last, when nothing can fail the read any more. A file that cannot be copied only causes a
  // warning.
  if (FCopyConfigFiles) CopyProjectConfigFiles(outputFolder, assemblyFile);
  return true;
}

// Turns FOutputFile from a bare assembly name into a full path, so it may run only once per read;
// a second call would append another extension. Without an assembly name the project's name is
// used: "Shop.csproj" with target Exe and folder "/p/bin" gives "/p/bin/Shop.exe". Libraries and
// modules get ".dll". FTarget must be set beforehand.
void TZCManagedCompilerAction::FinishOutputFile(const String& projectFile, const String& outputFolder) {
  TPathUtils::ForceDirectories(outputFolder);
  String name = FOutputFile.empty() ? ChangeFileExt(TPathUtils::ExtractFileName(projectFile), u"") : FOutputFile;
  name += FTarget == TDotNetTarget::Exe || FTarget == TDotNetTarget::WindowsExe ? u".exe" : u".dll";
  FOutputFile = ProjectJoin(outputFolder, name);
}

// Handles one Reference element and returns false only when the whole read should stop; a skipped
// reference returns true. A project reference is first rewritten as an assembly reference and then
// falls into the assembly branch. What has no AssemblyName by then is treated as a COM reference
// and handled by its WrapperTool.
bool TZCManagedCompilerAction::AddReference(TXMLNode& reference, Integer schema, const String& outputFolder,
                                            const String& keyFile, const String& platform) {
  if (!platform.empty() && reference.HasAttribute(u"Platform") && reference.GetAttribute(u"Platform") != platform)
    return true;
  const auto add = [this](const String& path) {
    CompilerAppendList(FReferences, path, u",");
    SendMessage(u"Adding Reference : " + path, TStatusTag::Information);
  };
  const bool copyLocal = reference.GetAttribute(u"Private") == u"True";
  // The output folder is tried first, then the script event. If neither finds a file, the bare
  // name is kept as long as FLibLocations gives the compiler folders to search; with no such
  // folders the reference is an error.
  if (reference.HasAttribute(u"Project") && reference.HasAttribute(u"Name")) {
    const String name = reference.GetAttribute(u"Name");
    SendMessage(u"Warning! - Attempting to resolve project reference : " + name, TStatusTag::Warning);
    const String file = ProjectDllName(name);
    String resolved = ProjectJoin(outputFolder, file);
    if (!ProjectExists(resolved)) resolved = ResolveProjReferenceEvent(file);
    if (!ProjectExists(resolved)) {
      if (FLibLocations.empty()) {
        SendMessage(u"Unable to resolve project reference: " + name, TStatusTag::Error);
        return false;
      }
      resolved = file;
    }
    // These two attributes make the next block treat the project reference as a plain assembly.
    // HintPath is set only for a result with a folder: "/p/bin/Core.dll" gives the name "Core.dll"
    // plus the hint, while a bare "Core.dll" gives the name alone.
    reference.SetAttribute(u"AssemblyName", TPathUtils::ExtractFileName(resolved));
    if (!TPathUtils::ExtractFilePath(resolved).empty()) reference.SetAttribute(u"HintPath", resolved);
  }
  if (reference.HasAttribute(u"AssemblyName")) {
    const String name = ProjectDllName(reference.GetAttribute(u"AssemblyName"));
    // A hint that does not exist is cut down to its file name, which leaves the search for it to
    // the compiler.
    const auto hinted = [&]() {
      const String hint = ProjectPath(reference.GetAttribute(u"HintPath"));
      return ProjectExists(hint) ? hint : TPathUtils::ExtractFileName(hint);
    };
    String path;
    // The first matching source wins: the local copy in the output folder, the registered assembly
    // folder, the hint path, the Compact Framework folder, and last the bare name.
    if (copyLocal && ProjectExists(ProjectJoin(outputFolder, name))) {
      path = ProjectJoin(outputFolder, name);
    } else if (reference.HasAttribute(u"AssemblyFolderKey")) {
      path = TPathUtils::IncludeTrailingDelimiter(
                 CompilerSlashes(ZCDotNetUtils::FindAssemblyKeyFolder(reference.GetAttribute(u"AssemblyFolderKey")))) +
             name;
      // The hint is consulted only when the registered folder lacks the file. Without a hint the
      // path in that folder is kept.
      if (!ProjectExists(path) && reference.HasAttribute(u"HintPath")) path = hinted();
    } else if (reference.HasAttribute(u"HintPath")) {
      path = hinted();
    } else if (!FCFLibFolder.empty() && name.rfind(u"System.", 0) == 0) {
      path = FCFLibFolder + name;
    } else {
      path = name;
    }
    add(path);
    return true;
  }
  if (!reference.HasAttribute(u"WrapperTool")) return true;
  const String tool = AnsiLowerCase(reference.GetAttribute(u"WrapperTool"));
  if (tool == u"primary") {
    // No registered primary interop assembly means an empty path. The reference is then left out
    // and reading goes on.
    const String path = GetPrimaryInterop(schema, reference);
    if (!path.empty()) add(path);
  } else if (tool == u"tlbimp") {
    const String name = ProjectDllName(u"Interop." + reference.GetAttribute(u"Name"));
    // GenerateInterop adds the reference itself on success, so add is called only for a copy that
    // already exists. The aximp branch differs: GenerateAxInterop adds nothing, and both
    // assemblies are added after it.
    if (copyLocal && ProjectExists(ProjectJoin(outputFolder, name)))
      add(ProjectJoin(outputFolder, name));
    else if (!GenerateInterop(outputFolder, reference, keyFile))
      return false;
  } else if (tool == u"aximp") {
    String name = reference.GetAttribute(u"Name");
    // "AxSHDocVw" becomes "SHDocVw", from which the pair "AxSHDocVw.dll" and "SHDocVw.dll" is
    // built. The length test keeps a name of just "Ax" from becoming empty.
    if (name.size() > 2 && name.rfind(u"Ax", 0) == 0) name = name.substr(2);
    name += u".dll";
    const String ax = ProjectJoin(outputFolder, u"Ax" + name), plain = ProjectJoin(outputFolder, name);
    // Generation is skipped only if the reference is copied locally and both files of the pair
    // exist; one alone is not enough.
    if (!(copyLocal && ProjectExists(ax) && ProjectExists(plain)) &&
        !GenerateAxInterop(outputFolder, reference, keyFile))
      return false;
    add(ax);
    add(plain);
  }
  return true;
}

void TZCManagedCompilerAction::CopyProjectConfigFiles(const String& outputFolder, const String& assemblyFile) {
  TDirectoryListing listing(FProjectFolder);
  for (Integer i = 0; listing.Ok() && i < listing.Count(); ++i) {
    const String name = listing.Name(i);
    if (listing.IsDirectory(i) || !AnsiSameText(TPathUtils::ExtractFileExt(name), u".config")) continue;
    const String source = FProjectFolder + name;
    String target;
    if (AnsiLowerCase(name) == u"app.config" && AnsiSameText(TPathUtils::ExtractFileExt(assemblyFile), u".exe")) {
      target = ProjectJoin(outputFolder, assemblyFile + u".config");
      SendMessage(u"Copying : " + source + u" to " + target, TStatusTag::Information);
    } else {
      target = ProjectJoin(outputFolder, name);
      SendMessage(u"Copying : " + source + u" to Output Folder : " + outputFolder, TStatusTag::Information);
    }
    std::error_code error;
    // The overload with an error code is used so that a locked or read-only target does not throw
    // and end the read. An older copy is overwritten.
    fs::copy_file(ToUTF8(source), ToUTF8(target), fs::copy_options::overwrite_existing, error);
    // The build goes on without it, so say so.
    if (error) SendMessage(u"Unable to copy : " + source + u" : " + FromUTF8(error.message()), TStatusTag::Warning);
  }
}

// Follows the same order as the Visual Studio reader, but here sources, resources and references
// all come from one file list and are told apart by ContainerId. The compiler fields are read from
// the chosen option set alone.
bool TZCManagedCompilerAction::LoadBorlandProjectFile(const String& fileName) {
  String config;
  if (!BeginProjectReading(fileName, config)) return false;
  Ref<TXMLDocument> document = LoadProjectDocument(fileName);
  if (!document) return false;
  const TXMLNode root = document->DocumentElement();
  // A root with another name leaves the node nil, so a foreign document and one without Options
  // end in the same error.
  const TXMLNode options =
      root.NodeName() == u"BorlandProject" ? root.SelectSingleNode(u"CSharp.Personality/Options") : TXMLNode();
  if (!options) {
    SendMessage(u"Unable to find Settings node in project document", TStatusTag::Error);
    return false;
  }
  const std::vector<TXMLNode> sets = options.SelectNodes(u"OptionsSet");
  if (sets.empty()) {
    SendMessage(u"Unable to load Config Nodes in project document", TStatusTag::Error);
    return false;
  }
  const TXMLNode set = ProjectConfigNode(sets, config);
  if (!set) {
    SendMessage(u"OptionSet : " + config + u" - not found in project file", TStatusTag::Error);
    return false;
  }
  LoadConfigCompilerOptionsFromProjFile(set);
  // The directory is appended to the project folder as text and thus counts as relative to it. If
  // the option is empty, the output goes into the project folder itself.
  FinishOutputFile(fileName, TPathUtils::ExcludeTrailingDelimiter(
                                 FProjectFolder + CompilerSlashes(GetOptionValueString(u"OutputDirectory", set))));
  const std::vector<TXMLNode> files = root.SelectNodes(u"CSharp.Personality/FileList/File");
  if (files.empty()) {
    SendMessage(u"No Files to compile!", TStatusTag::Error);
    return false;
  }
  const String resgen = GetResgenPath();
  if (resgen.empty()) return false;
  Ref<IProcess> process = NewProjectProcess();
  // Set once for the whole loop, because resgen is the only tool run from here.
  process->SetExecutable(resgen);
  FIntermediateFolder = FProjectFolder + u"obj/" + CompilerSlashes(config) + u"/";
  if (!TPathUtils::ForceDirectories(FIntermediateFolder)) {
    SendMessage(u"Unable to create output directory : " + FIntermediateFolder, TStatusTag::Error);
    return false;
  }
  static const char16_t* const images[] = {u"jpg", u"jpeg", u"bmp", u"gif", u"png", u"icon", u"cur", u"dib"};
  TDotNetFolderCache sources;
  // Containers that match none of the branches are ignored. References are added by name only,
  // leaving the lookup to the compiler, and images are embedded as they are, without resgen.
  for (const TXMLNode& file : files) {
    const String container = file.GetAttribute(u"ContainerId");
    const String name = file.GetAttribute(u"FileName");
    if (container == u"CSharpCompiler") {
      CompilerAppendList(FFiles, ProjectSourcePath(name, sources), u";");
    } else if (container == u"ResXCompiler") {
      if (!ProcessBorlandEmbeddedResource(process.get(), file, FIntermediateFolder, fileName)) return false;
    } else if (container == u"DotNetAssemblyCompiler") {
      CompilerAppendList(FReferences, ProjectDllName(name), u",");
    } else {
      const String lower = AnsiLowerCase(container);
      for (const char16_t* image : images)
        if (lower == image) CompilerAppendList(FResources, ProjectPath(name), u",");
    }
  }
  return true;
}

// Works without touching the compiler fields and sends no messages, unlike the full read. The list
// is cleared first, so after a false result it is empty. The "*" in the path stands for the
// language element, which makes it fit every Visual Studio language.
bool TZCManagedCompilerAction::LoadConfigListFromProject(const String& fileName, TStrings* list) {
  list->Clear();
  if (!TPathUtils::FileExists(fileName)) return false;
  Ref<TXMLDocument> document = NewXMLDocument();
  if (!ProjectLoadText(document.get(), fileName)) return false;
  const TXMLNode root = document->DocumentElement();
  const String xpath = AnsiUpperCase(TPathUtils::ExtractFileExt(fileName)) == u".BDSPROJ"
                           ? String(u"CSharp.Personality/Options/OptionsSet")
                           : String(u"*/Build/Settings/Config");
  for (const TXMLNode& node : root.SelectNodes(xpath)) list->Add(node.GetAttribute(u"Name"));
  return true;
}

// Asks the user's script for the path of a project's assembly. ResolvedAssemblyFilePath is preset
// with the plain file name, so a script that leaves it alone has the same effect as no script: the
// name comes back and AddReference goes on to its next choice. The script's return value is not
// used, only that parameter.
String TZCManagedCompilerAction::ResolveProjReferenceEvent(const String& assemblyFile) {
  Ref<IZCActionScript> script = GetScriptByName(u"OnResolveProjectReference");
  if (!script || Trim(script->GetScript()).empty()) return assemblyFile;
  Ref<IZCActionScriptParams> params = script->GetParams();
  if (auto p = params->GetByName(u"Action")) p->SetValue(ActionScriptObject(this));
  if (auto p = params->GetByName(u"AssemblyName")) p->SetValue(Variant(assemblyFile));
  if (auto p = params->GetByName(u"ResolvedAssemblyFilePath")) p->SetValue(Variant(assemblyFile));
  Variant result;
  ExecuteScript(u"OnResolveProjectReference", result);
  auto resolved = params->GetByName(u"ResolvedAssemblyFilePath");
  return resolved ? CompilerSlashes(VarToStr(resolved->GetValue())) : assemblyFile;
}

void TZCManagedCompilerAction::InitialiseScriptParams(const Ref<IZCActionScript>& script) {
  if (!AnsiSameText(script->GetName(), u"OnResolveProjectReference"))
    return TZCDotNetAction::InitialiseScriptParams(script);
  // Only missing parameters are added, so repeated calls do not create duplicates.
  // ResolvedAssemblyFilePath is the one declared as variable, because ResolveProjReferenceEvent
  // reads the script's answer from it.
  for (const auto& [name, kind] : {std::pair{u"Action", TScriptParamType::ptConst},
                                   std::pair{u"AssemblyName", TScriptParamType::ptConst},
                                   std::pair{u"ResolvedAssemblyFilePath", TScriptParamType::ptVar}})
    if (!script->GetParams()->GetByName(name)) script->GetParams()->Add(name, kind);
}

}  // namespace ZCDotNetFrameWork

namespace ZCDotNetFrameWork {

// Expands the project file name, reads the project and sets the folder fields. Exceptions from the
// readers, such as those of GetPrimaryInterop, are turned into a message and a false result here.
bool TZCManagedCompilerAction::ReadProjectForCommandLine(ICommandLineBuilder* builder,
                                                         std::initializer_list<const char16_t*> cfArguments) {
  String file;
  if (!TryExpandExpression(u"ProjectFile", FProjectFile, file, true)) return false;
  FExpandedProjectFile = CompilerSlashes(file);
  bool read = false;
  try {
    read = LoadProjectFile(FExpandedProjectFile);
  } catch (const Exception& e) {
    SendMessage(u"Failed to get command line : " + e.Message(), TStatusTag::Error);
    read = false;
  }
  // Repeated here because the read can fail before BeginProjectReading sets the folder.
  // FProjectDir thus belongs to this project file even after a failure.
  SetProjectDirFromFile(FExpandedProjectFile);
  FProjectDir = FProjectFolder;
  // For the Compact Framework, arguments the builder does not have yet are added with an empty
  // value; existing ones are left as they are.
  if (IsCompactFramework())
    for (const char16_t* argument : cfArguments)
      if (!builder->GetArgumentByName(argument)) builder->AddArgument(argument, String(), TQuoted::qtDouble);
  return read;
}

// The checks go on after a failure, so the user sees the missing project file and the missing
// configuration together.
bool TZCManagedCompilerAction::ValidateProjectFields(const Ref<IZCActionValidationError>& error) {
  bool result = TZCDotNetAction::Validate(error);
  if (FProjectFile.empty()) {
    error->AddError(u"Project File", u"Project file has not been set", nullptr);
    result = false;
  }
  if (FConfigName.empty()) {
    error->AddError(u"Configuration", u"The configuration to use has not been set", nullptr);
    result = false;
  }
  return result;
}

// A root with another name gives 2, and so does a missing language element, through
// InternalDetectVSVersion.
Integer TZCManagedCompilerAction::DetectProjectSchema(const TXMLNode& root) {
  if (root.NodeName() != u"VisualStudioProject") return 2;
  return InternalDetectVSVersion(root.SelectSingleNode(GetCompilerTypeInProjectFile()));
}

void TZCManagedCompilerAction::LoadCommonSettings(const TXMLNode& settings, String& rootNameSpace) {
  FOutputFile = GetAttributeValueString(u"AssemblyName", settings);
  // The order of the names is significant: SetTargetByName turns the position into a TDotNetTarget
  // value, so the list must follow that enumeration.
  SetTargetByName(GetAttributeValueString(u"OutputType", settings), {u"Exe", u"Library", u"Module", u"WinExe"});
  rootNameSpace = GetAttributeValueString(u"RootNamespace", settings);
}

// Attributes missing from the configuration clear their fields or set them to false. DebugSymbols
// chooses between full and off only.
void TZCManagedCompilerAction::LoadCommonConfig(const TXMLNode& config) {
  FBaseAddress = GetAttributeValueString(u"BaseAddress", config);
  FDefines = GetAttributeValueString(u"DefineConstants", config);
  FDebug = GetAttributeValueBoolean(u"DebugSymbols", config) ? TDotNetDebugOptions::DebugFull
                                                             : TDotNetDebugOptions::DebugOff;
  FSupressWarnings = GetAttributeValueString(u"NoWarn", config);
  FOptimize = GetAttributeValueBoolean(u"Optimize", config);
  FWarnAsError = GetAttributeValueBoolean(u"TreatWarningsAsErrors", config);
}

// The index of the matching name becomes the enumeration value, so "Library" in second place gives
// the value 1. The comparison is case-sensitive, and text that matches nothing leaves FTarget as
// it was.
void TZCManagedCompilerAction::SetTargetByName(const String& text, std::initializer_list<const char16_t*> names) {
  Byte target = 0;
  for (const char16_t* name : names) {
    if (text == name) FTarget = static_cast<TDotNetTarget>(target);
    ++target;
  }
}

// Anything but "1" to "4", an empty attribute included, switches warnings off.
TDotNetWarningLevels ProjectWarningLevel(const String& text) {
  if (text == u"1") return TDotNetWarningLevels::WarnLevel1;
  if (text == u"2") return TDotNetWarningLevels::WarnLevel2;
  if (text == u"3") return TDotNetWarningLevels::WarnLevel3;
  if (text == u"4") return TDotNetWarningLevels::WarnLevel4;
  return TDotNetWarningLevels::WarnOff;
}

}  // namespace ZCDotNetFrameWork
