/*
 * Writes the compiler's switches into a response file in the project directory, passes the
 * compiler one argument naming that file and counts the error and warning lines it prints.
 * GetCommandLine expands the directory, lets GenerateResponseFile turn the fields into lines and
 * has WriteRunFile put them on disk. Files written this way stay locked through FRunLocks until
 * Execute is left. Output from both streams is split into lines for OnStdOutLine, whose counters
 * are reset by AfterGetCommandLine and sent as metrics by InterpretResult. OnSuccess and OnFailure
 * remove the response file unless it is to be kept.
 */
#include "ZCDotNetManagedCompilerAction.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "Core/Classes/Kestrix.Core.Classes.FileMutex.h"
#include "Core/CommandLine/Kestrix.Core.CommandLine.Builder.h"
#include "Core/Utils/Kestrix.Core.Utils.Files.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "Core/Utils/Kestrix.Core.Utils.Strings.h"
#include "RTL/AtomicFile.h"
#include "RTL/Encoding.h"
#include "RTL/Reflection.h"
#include "ZCDotNetManagedCompilerSupport.h"

namespace ZCDotNetFrameWork {

namespace fs = std::filesystem;

String CompilerSlashes(const String& path) {
  String slashed = path;
  std::replace(slashed.begin(), slashed.end(), u'\\', u'/');
  return slashed;
}

String CompilerQuoteIfBlank(const String& text) {
  return text.find(u' ') != String::npos ? DoubleQuoteString(text, true) : text;
}

// Each character of delimiters ends a part by itself, and empty parts are kept: "a;;b" split at
// ";" gives "a", "" and "b", and an empty text gives one empty part. Callers that want no empty
// parts have to skip them.
std::vector<String> CompilerSplit(const String& text, const String& delimiters) {
  std::vector<String> parts;
  size_t start = 0;
  while (true) {
    const size_t end = text.find_first_of(delimiters, start);
    parts.push_back(text.substr(start, end == String::npos ? String::npos : end - start));
    if (end == String::npos) break;
    start = end + 1;
  }
  return parts;
}

void CompilerAppendList(String& list, const String& item, const char16_t* separator) {
  if (!list.empty()) list += separator;
  list += item;
}

namespace {

const char16_t* const cCompilerResponseFile = u"zcresp.rsp";

}  // namespace

// Defined here and not in the header, where TFileMutex is only declared: destroying the unique_ptr
// elements of FRunLocks needs the complete type.
TZCManagedCompilerAction::TZCManagedCompilerAction() = default;
TZCManagedCompilerAction::~TZCManagedCompilerAction() = default;

void TZCManagedCompilerAction::AfterConstruction() {
  TZCDotNetAction::AfterConstruction();
  // ResetOptions is virtual, so an override in a derived class runs here as well. The fields set
  // after it are not part of this class's reset, so a later reset leaves them as they are.
  ResetOptions();
  FOverrideSDKDefault = false;
  FLibLocations.clear();
  FKeepResponseFile = true;
}

// Puts the compiler options back to their starting values, including the project directory and the
// file list. FProjectFile, FConfigName and FRootNameSpace are not touched, so the choice of
// project and configuration outlives a reset.
void TZCManagedCompilerAction::ResetOptions() {
  FOptimize = false;
  FTarget = TDotNetTarget::Lib;
  FOutputFile.clear();
  FDebug = TDotNetDebugOptions::DebugFull;
  FWarnAsError = false;
  for (String* field : {&FModules, &FReferences, &FSupressWarnings, &FDefines, &FLinkResources, &FResources, &FIcon,
                        &FWin32Resources, &FBaseAddress, &FCodePage, &FMainClass, &FRecurseDir, &FRecurseFiles,
                        &FFiles, &FProjectDir, &FLicenseResources, &FCompiledResources})
    field->clear();
}

bool TZCManagedCompilerAction::Execute() {
  // Whatever ends the run lets go of the fixed-name files it wrote.
  struct TReleaseRunLocks {
    std::vector<std::unique_ptr<TFileMutex>>& Locks;
    ~TReleaseRunLocks() { Locks.clear(); }
  } release{FRunLocks};
  return TZCDotNetAction::Execute();
}

void TZCManagedCompilerAction::LockRunFile(const String& file) {
  std::error_code code;
  // The lock goes by the canonical path, so that two spellings of one file, such as
  // "p/a/../zcresp.rsp" and "p/zcresp.rsp", meet on the same lock. The weak form accepts a file
  // that does not exist yet; on an error the result is empty and the path is used as given.
  const String canonical = FromUTF8(fs::weakly_canonical(fs::path(ToUTF8(file)), code).string());
  auto lock = std::make_unique<TFileMutex>();
  // Two actions on one folder take turns: the file is this run's until the run ends.
  lock->Acquire(canonical.empty() ? file : canonical);
  // Kept in the member list because a lock owned by this method alone would be released on return,
  // before the compiler has read the file.
  FRunLocks.push_back(std::move(lock));
}

bool TZCManagedCompilerAction::WriteRunFile(const String& file, const std::vector<String>& lines,
                                            const String& error) {
  // The lock has to come before the removal, or this run could delete a file that another run's
  // compiler is about to read.
  LockRunFile(file);
  std::error_code code;
  const fs::path path(ToUTF8(file));
  fs::remove(path, code);
  // Whether the file is still there decides, not the error code of the removal, so a first run
  // with no old file passes.
  if (fs::exists(path, code)) {
    SendMessage(error + file, TStatusTag::Error);
    return false;
  }
  // UTF-8 with its mark, a line each. The file is made anew by every run and read by the tool at once, so it
  // is put in place whole but not flushed to disk: a crash loses nothing the next run does not write again.
  // Each line goes to UTF-8 where it is appended, with no joined UTF-16 text between.
  size_t size = 3;
  for (const String& line : lines) size += line.size() + 2;
  std::string bytes = "\xEF\xBB\xBF";
  bytes.reserve(size);
  for (const String& line : lines) {
    AppendStringToUTF8(bytes, line);
    bytes.append("\r\n");
  }
  TAtomicFileWriter writer(file);
  writer.SetDurable(false);
  writer.SetSyncFolder(false);
  writer.Write(bytes);
  writer.Commit();
  return true;
}

bool TZCManagedCompilerAction::GetCommandLine(ICommandLineBuilder* builder) {
  String folder;
  if (!TryExpandExpression(u"Project Directory", FProjectDir, folder, true)) return false;
  folder = TPathUtils::IncludeTrailingDelimiter(CompilerSlashes(folder));
  std::vector<String> lines;
  // The lines are complete before the file is touched, so a field that does not expand leaves an
  // earlier response file as it was.
  if (!GenerateResponseFile(folder, lines)) return false;
  FResponseFileName = folder + cCompilerResponseFile;
  if (!WriteRunFile(FResponseFileName, lines, u"Could not create the response file: ")) return false;
  // The quotes belong to the option text itself, so a folder "/my app/" gives @"/my
  // app/zcresp.rsp".
  builder->AddArgument(u"@\"" + FResponseFileName + u"\"", String(), TQuoted::qtDouble);
  SendMessage(u"Using compiler response file : " + FResponseFileName, TStatusTag::Information);
  return true;
}

bool TZCManagedCompilerAction::AddOptionToResponseFile(const String& option, const String& label,
                                                       const String& separator, bool addIfEmpty,
                                                       std::vector<String>& lines, const String& second,
                                                       const String& value) {
  String expanded, expandedSecond;
  if (!TryExpandExpression(label, Trim(value), expanded, false)) return false;
  if (!TryExpandExpression(label + u" (2nd parameter)", Trim(second), expandedSecond, false)) return false;
  if (!expanded.empty()) {
    if (expanded.find(u' ') != String::npos && expanded.find(u'"') == String::npos)
      expanded = u"\"" + expanded + u"\"";
    if (!expandedSecond.empty()) expanded += separator + expandedSecond;
    lines.push_back(option + u":" + expanded);
  } else if (addIfEmpty) {
    lines.push_back(option);
  }
  return true;
}

bool TZCManagedCompilerAction::AddMultiplePathsToResponseFile(const String& label, const String& option,
                                                              std::vector<String>& lines, const String& value) {
  String expanded;
  if (!TryExpandExpression(label, value, expanded, false)) return false;
  if (expanded.empty()) return true;
  // Semicolons, commas and line breaks all separate, so none of them can be part of a path.
  // "a.dll; b.dll" gives two switches, the second without its leading blank.
  for (const String& part : CompilerSplit(expanded, u";,\r\n")) {
    const String path = Trim(part);
    if (path.empty()) continue;
    lines.push_back(u"/" + option + u":" + DoubleQuoteString(CompilerSlashes(path), true));
  }
  return true;
}

// Writes one switch for each comma-separated entry. With qualify, an entry gets a resource name
// made from the root namespace and its path below projectDir, if it is a .resources file or
// allQualified is set.
bool TZCManagedCompilerAction::AddResourceEntries(const String& label, const String& value, bool link, bool qualify,
                                                  bool allQualified, const String& projectDir,
                                                  std::vector<String>& lines) {
  String expanded;
  if (!TryExpandExpression(label, value, expanded, false)) return false;
  if (expanded.empty()) return true;
  const String option = link ? u"/linkresource:" : u"/resource:";
  for (const String& entry : CompilerSplit(expanded, u",")) {
    String text;
    const size_t equals = entry.find(u'=');
    if (equals == String::npos) {
      text = link ? entry : StripQuotes(Trim(entry));
    } else {
      // The field separates file and identifier by "=", the compiler by a comma:
      // "logo.png=App.Logo" becomes "logo.png,App.Logo", and "logo.png=" just "logo.png".
      const String identifier = entry.substr(equals + 1);
      text = entry.substr(0, equals) + (identifier.empty() ? String() : u"," + identifier);
    }
    if (text.empty() && !link) continue;
    String line = option + CompilerQuoteIfBlank(text);
    const String file = CompilerSlashes(StripQuotes(text));
    const String full = TPathUtils::ExpandRelativePath(file, projectDir);
    // What the project reading compiled into its intermediate folder is named already.
    const bool named = !FIntermediateFolder.empty() && full.rfind(FIntermediateFolder, 0) == 0;
    if (qualify && !named && !FRootNameSpace.empty() &&
        (allQualified || AnsiSameText(TPathUtils::ExtractFileExt(file), u".resources"))) {
      const String relative = TPathUtils::ExtractRelativePath(full, projectDir);
      // Folders become name parts: with root namespace "App", "Res/Main.resources" is named
      // "App.Res.Main.resources".
      const String name = FRootNameSpace + u"." + StringReplaceAll(StringReplaceAll(relative, u"\\", u"."), u"/", u".");
      line += u"," + CompilerQuoteIfBlank(name);
    }
    lines.push_back(line);
  }
  return true;
}

// Stops at the first field that does not expand and returns false; lines then holds only part of
// the switches and must not be written.
bool TZCManagedCompilerAction::GenerateResponseFile(const String& projectDir, std::vector<String>& lines) {
  // Indexed by the value of FTarget, so the order must stay that of TDotNetTarget: Exe, Lib,
  // Module, WindowsExe.
  static const char16_t* const targets[] = {u"/target:exe", u"/target:library", u"/target:module",
                                            u"/target:winexe"};
  lines.push_back(targets[static_cast<int>(FTarget)]);
  if (FOptimize) lines.push_back(u"/optimize");
  if (!AddOptionToResponseFile(u"/addmodule", u"Modules", u",", false, lines, String(), FModules)) return false;
  // This helper takes the label before the option, the reverse of AddOptionToResponseFile, and
  // adds the leading slash itself. Both are plain texts, so the compiler does not notice a swap.
  if (!AddMultiplePathsToResponseFile(u"References", u"reference", lines, FReferences)) return false;
  // The value is empty on purpose: with addIfEmpty set, the bare switch is written.
  if (FNoLogo && !AddOptionToResponseFile(u"/nologo", u"Suppress Compiler Info", String(), true, lines, String(),
                                          String()))
    return false;
  // DebugOff matches neither test and writes no switch.
  if (FDebug == TDotNetDebugOptions::DebugFull) lines.push_back(u"/debug:full");
  if (FDebug == TDotNetDebugOptions::DebugPDBOnly) lines.push_back(u"/debug:pdbonly");
  if (!AddOptionToResponseFile(u"/nowarn", u"No warnings", String(), false, lines, String(), FSupressWarnings))
    return false;
  if (FWarnAsError) lines.push_back(u"/warnaserror+");
  if (!AddOptionToResponseFile(u"/define", u"Define Preprocessor Symbols", String(), false, lines, String(),
                               FDefines))
    return false;
  // Linked resources and licences keep their names, FResources qualifies only .resources files,
  // and FCompiledResources qualifies every entry not already named by the project reading.
  if (!AddResourceEntries(u"Link Resource", FLinkResources, true, false, false, projectDir, lines) ||
      !AddResourceEntries(u"Resource", FResources, false, true, false, projectDir, lines) ||
      !AddResourceEntries(u"Resource", FCompiledResources, false, true, true, projectDir, lines) ||
      !AddResourceEntries(u"Licenses", FLicenseResources, false, false, false, projectDir, lines))
    return false;
  // For the two executable targets a base address is left out even when it is set.
  if ((FTarget == TDotNetTarget::Lib || FTarget == TDotNetTarget::Module) &&
      !AddOptionToResponseFile(u"/baseaddress", u"Base Address", String(), false, lines, String(), FBaseAddress))
    return false;
  if (!AddOptionToResponseFile(u"/codepage", u"Code Page", String(), false, lines, String(), FCodePage) ||
      !AddOptionToResponseFile(u"/main", u"Main Class", String(), false, lines, String(), FMainClass) ||
      !AddOptionToResponseFile(u"/out", u"Output File", String(), false, lines, String(), CompilerSlashes(FOutputFile)))
    return false;
  const String recurseDir = CompilerSlashes(FRecurseDir), recurseFiles = CompilerSlashes(FRecurseFiles);
  if (!recurseDir.empty()) {
    // Tells whether the slash between folder and pattern is there already: "src" and "*.cs" need
    // one, "src/" and "*.cs" do not.
    const bool joined = recurseDir.back() == u'/' || (!recurseFiles.empty() && recurseFiles.front() == u'/');
    if (!AddOptionToResponseFile(u"/recurse", u"Recurse Directory", joined ? String() : String(u"/"), false, lines,
                                 recurseFiles, recurseDir))
      return false;
  } else if (!recurseFiles.empty() &&
             !AddOptionToResponseFile(u"/recurse", u"Recurse Directory", String(), false, lines, String(),
                                      recurseFiles)) {
    return false;
  }
  if (FOutputInUTF8) lines.push_back(u"/utf8output");
  String files;
  if (!TryExpandExpression(u"Files", FFiles, files, false)) return false;
  // An empty file list is accepted when FRecurseFiles is set, because the /recurse switch then
  // names the sources.
  if (files.empty() && FRecurseFiles.empty()) {
    SendMessage(u"No Files to Compile!", TStatusTag::Error);
    return false;
  }
  // A line a file, each made once where the list is split, in one pass that also tells whether its slashes need
  // turning and whether it needs quotes: projects name thousands.
  for (size_t start = 0; start <= files.size();) {
    size_t end = start;
    bool blank = false, backslash = false;
    for (; end < files.size() && files[end] != u';'; ++end) {
      blank = blank || files[end] == u' ';
      backslash = backslash || files[end] == u'\\';
    }
    if (end > start) {
      String file(files, start, end - start);
      if (backslash) std::replace(file.begin(), file.end(), u'\\', u'/');
      lines.push_back(blank ? DoubleQuoteString(file, true) : std::move(file));
    }
    start = end + 1;
  }
  return true;
}

String TZCManagedCompilerAction::GetStartingDir(const String&) {
  String folder;
  // Expanded as optional, so that an empty or blank folder also reaches the message below; the
  // caller then gets an empty text.
  if (!TryExpandExpression(u"Project Directory", FProjectDir, folder, false) || Trim(folder).empty()) {
    SendMessage(u"ERROR! Unable to expand project directory", TStatusTag::Error);
    return String();
  }
  return TPathUtils::IncludeTrailingDelimiter(CompilerSlashes(folder));
}

void TZCManagedCompilerAction::OnOutputLines(const String& text) {
  // CR LF is turned into LF first, and the split at either character then also handles a lone CR.
  // Blank lines never reach OnStdOutLine.
  for (const String& line : CompilerSplit(StringReplaceAll(text, u"\r\n", u"\n"), u"\n\r"))
    if (!line.empty()) OnStdOutLine(line);
}

void TZCManagedCompilerAction::OnStdOutData(IProcess* process, const String& text) {
  TZCDotNetAction::OnStdOutData(process, text);
  OnOutputLines(text);
}

void TZCManagedCompilerAction::OnStdErrData(IProcess* process, const String& text) {
  TZCDotNetAction::OnStdErrData(process, text);
  // Mono's compiler writes its error and warning lines here.
  OnOutputLines(text);
}

void TZCManagedCompilerAction::DeleteResponseFile() {
  // The name is empty until a command line has been built, so a run that ends before that has
  // nothing to delete.
  if (!FKeepResponseFile && !FResponseFileName.empty() && TPathUtils::FileExists(FResponseFileName))
    TFileInfo::DeleteFileIfThere(FResponseFileName);
}

void TZCManagedCompilerAction::OnSuccess(Integer exitCode) {
  TZCDotNetAction::OnSuccess(exitCode);
  SendMessage(u"Project Compiled OK.", TStatusTag::Success);
  DeleteResponseFile();
}

void TZCManagedCompilerAction::OnFailure(Integer exitCode) {
  TZCDotNetAction::OnFailure(exitCode);
  DeleteResponseFile();
}

bool TZCManagedCompilerAction::AfterGetCommandLine() {
  // Reset only now because the helper tools of a project reading, which run while the command line
  // is built, also send their output to this action, and their lines do not belong in the
  // compiler's figures.
  FErrorCount = 0;
  FWarningCount = 0;
  return TZCDotNetAction::AfterGetCommandLine();
}

void TZCManagedCompilerAction::OnStdOutLine(const String& line) {
  const char16_t* error = CompilerErrorText();
  const char16_t* warning = CompilerWarningText();
  // A line adds at most one to each counter however often the text occurs in it. A null text, as
  // in the base, switches that count off.
  if (error && line.find(error) != String::npos) ++FErrorCount;
  if (warning && line.find(warning) != String::npos) ++FWarningCount;
}

bool TZCManagedCompilerAction::InterpretResult(Integer exitCode) {
  const bool result = TZCDotNetAction::InterpretResult(exitCode);
  // The counts are only reported; the verdict stays that of the base class. A compiler class
  // without an error text sends no metrics.
  if (CompilerErrorText()) {
    SendMetricInt(u"Compiler", u"Warnings", FWarningCount, false);
    SendMetricInt(u"Compiler", u"Errors", FErrorCount, false);
  }
  return result;
}

// With recurseCounts a pattern in FRecurseFiles stands in for an empty FFiles; without it FFiles
// is required. Both checks run, so one validation can report both errors.
bool TZCManagedCompilerAction::ValidateCompilerFields(const Ref<IZCActionValidationError>& error,
                                                      bool recurseCounts) {
  bool result = TZCDotNetAction::Validate(error);
  if (FProjectDir.empty()) {
    error->AddError(u"Project Directory", u"Project directory has not been set", nullptr);
    result = false;
  }
  if (FFiles.empty() && (!recurseCounts || FRecurseFiles.empty())) {
    error->AddError(u"Files", u"Files to compile has not been set", nullptr);
    result = false;
  }
  return result;
}

String TZCManagedCompilerAction::GetFormattedDescription() {
  return GetActionName() + u" [ " + TPathUtils::IncludeTrailingDelimiter(FProjectDir) + FFiles + u" ]";
}

KX_REGISTER_CLASS(TZCManagedCompilerAction, TZCDotNetAction) {
  // The default repeats the value set by AfterConstruction and the field's initialiser, so the
  // three have to change together.
  c.Property(u"KeepResponseFile", &T::FKeepResponseFile).Default(true);
}
KX_ACTION_CLASS(TZCManagedCompilerAction, {});

}  // namespace ZCDotNetFrameWork
