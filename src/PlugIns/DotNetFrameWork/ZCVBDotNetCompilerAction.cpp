/*
 * Writes the response file lines for the Visual Basic compiler and finds the name of the first
 * class in a source file. The custom class adds the options peculiar to this compiler and leaves
 * the shared ones to its base, for resetting as well as for generating. The derived class adds no
 * behaviour here: it publishes the properties, many of them fields the custom class reads.
 */
#include "ZCVBDotNetCompilerAction.h"

#include "Core/Utils/Kestrix.Core.Utils.Files.h"
#include "RTL/Reflection.h"
#include "ZCDotNetManagedCompilerSupport.h"

namespace ZCDotNetFrameWork {

// The base resets its own options first. The values set here equal the defaults in the
// registration block below, and the two must stay in step.
void TZCCustomVBDotNetCompilerAction::ResetOptions() {
  TZCManagedCompilerAction::ResetOptions();
  FVerbose = FTargetCF = FRemoveIntChecks = FQuiet = FOptionExplicit = FDelaySign = FOptionStrict = false;
  FImports.clear();
  FOptionCompare = TVBDotNetOptionCompare::OptCompareBinary;
  FKeyContainer.clear();
  FKeyFile.clear();
  FRootNameSpace.clear();
}

// Appends to lines and returns false at the first option that fails, leaving the lines already
// added in place. The caller must therefore not use lines after a false result.
bool TZCCustomVBDotNetCompilerAction::GenerateResponseFile(const String& projectDir, std::vector<String>& lines) {
  // Either the setting or the detected framework is enough, and the switch is still written only
  // once.
  if (FTargetCF || IsCompactFramework()) lines.push_back(u"/netcf");
  if (FVerbose) lines.push_back(u"/verbose");
  if (FDelaySign) lines.push_back(u"/delaysign");
  // The || chain stops at the first failure, so later options are not tried after it.
  if (!AddOptionToResponseFile(u"/imports", u"Import namespace", String(), false, lines, String(), FImports) ||
      !AddOptionToResponseFile(u"/keycontainer", u"Key Container", String(), false, lines, String(), FKeyContainer) ||
      !AddOptionToResponseFile(u"/keyfile", u"Key File", String(), false, lines, String(), CompilerSlashes(FKeyFile)))
    return false;
  if (FQuiet) lines.push_back(u"/quiet");
  if (FRemoveIntChecks) lines.push_back(u"/removeintchecks");
  if (FOptionExplicit) lines.push_back(u"/optionexplicit");
  if (FOptionStrict) lines.push_back(u"/optionstrict");
  // Only text comparison is written, because binary is the compiler's own default.
  if (FOptionCompare == TVBDotNetOptionCompare::OptCompareText) lines.push_back(u"/optioncompare:text");
  if (!AddOptionToResponseFile(u"/sdkpath", u"SDK Path", String(), false, lines, String(), CompilerSlashes(FSDKPath)) ||
      !AddOptionToResponseFile(u"/rootnamespace", u"Root NameSpace", String(), false, lines, String(),
                               FRootNameSpace) ||
      !AddMultiplePathsToResponseFile(u"Library Paths", u"libpath", lines, FLibLocations) ||
      !AddMultiplePathsToResponseFile(u"Icons", u"win32icon", lines, FIcon) ||
      !AddMultiplePathsToResponseFile(u"Win32 Resources", u"win32resource", lines, FWin32Resources))
    return false;
  // The shared options come last, after those of this class, and their result decides the whole.
  return TZCManagedCompilerAction::GenerateResponseFile(projectDir, lines);
}

// Scans line by line, remembering the namespace, and stops at the first class. This is a text
// search, not a parse: the result is false when no line matches.
bool TZCCustomVBDotNetCompilerAction::DetectNameSpace(const String& sourceFile, String& name) {
  TStringList source;
  TFileReader::LoadFromFile(sourceFile, &source);
  String space;
  bool found = false;
  for (Integer i = 0; i < source.Count() && !found; ++i) {
    const String line = Trim(source.Strings(i));
    // Skips comment lines, whose wording could otherwise pass for a declaration.
    if (line.rfind(u"'", 0) == 0) continue;
    // Keywords are sought in the lowercase copy, as the language ignores case, but names are cut
    // from the original line to keep their spelling.
    const String lower = AnsiLowerCase(line);
    if (lower.rfind(u"namespace", 0) == 0) {
      // Nine is the length of "namespace": "Namespace Acme.Tools" leaves "Acme.Tools". The name
      // ends at the next space, or at the end of the line.
      const String rest = Trim(line.substr(9));
      space = rest.substr(0, rest.find(u' '));
      continue;
    }
    // The spaces on both sides keep out "End Class", which has nothing after the word once
    // trimmed. In "Public Class Form1" the match is at 6, and 6 + 7 = 13 is where "Form1" starts.
    const size_t at = lower.find(u" class ");
    if (at == String::npos) continue;
    const String rest = TrimLeft(line.substr(at + 7));
    const String cls = rest.substr(0, rest.find(u' '));
    name = space.empty() ? cls : space + u"." + cls;
    found = true;
  }
  // The compiler puts the root namespace in front of declared ones, so root "Acme", namespace
  // "Tools" and class "Main" give "Acme.Tools.Main".
  if (!FRootNameSpace.empty()) name = FRootNameSpace + u"." + name;
  return found;
}

// Registered with no properties of its own; the derived class below chooses what is published.
KX_REGISTER_CLASS(TZCCustomVBDotNetCompilerAction, TZCManagedCompilerAction) {}
KX_ACTION_CLASS(TZCCustomVBDotNetCompilerAction, {.ActionName = u"Microsoft VB.NET Compiler", .Keywords = u"Visual Basic"});

// Inherited fields and those of the custom class are published together under one serialised
// action name.
KX_REGISTER_CLASS(TZCVBDotNetCompilerAction, TZCCustomVBDotNetCompilerAction) {
  c.Attribute<SerializeAsAttribute>(u"action.vb.net");
  c.Property(u"NoLogo", &T::FNoLogo).Default(false);
  c.Property(u"OutputInUTF8", &T::FOutputInUTF8).Default(false);
  c.Property(u"Verbose", &T::FVerbose).Default(false);
  c.Property(u"Optimize", &T::FOptimize).Default(false);
  c.Property(u"TargetCF", &T::FTargetCF).Default(false);
  c.Property(u"OutputFile", &T::FOutputFile);
  c.Property(u"Target", &T::FTarget).Default(TDotNetTarget::Lib);
  c.Property(u"Modules", &T::FModules);
  c.Property(u"DelaySign", &T::FDelaySign).Default(false);
  c.Property(u"Imports", &T::FImports);
  c.Property(u"KeyContainer", &T::FKeyContainer);
  c.Property(u"KeyFile", &T::FKeyFile);
  c.Property(u"LibLocations", &T::FLibLocations);
  c.Property(u"References", &T::FReferences);
  c.Property(u"Debug", &T::FDebug).Default(TDotNetDebugOptions::DebugFull);
  c.Property(u"SupressWarnings", &T::FSupressWarnings);
  c.Property(u"Quiet", &T::FQuiet).Default(false);
  c.Property(u"RemoveIntChecks", &T::FRemoveIntChecks).Default(false);
  c.Property(u"WarnAsError", &T::FWarnAsError).Default(false);
  c.Property(u"OptionExplicit", &T::FOptionExplicit).Default(false);
  c.Property(u"OptionStrict", &T::FOptionStrict).Default(false);
  c.Property(u"OptionCompare", &T::FOptionCompare).Default(TVBDotNetOptionCompare::OptCompareBinary);
  c.Property(u"Defines", &T::FDefines);
  c.Property(u"LinkResources", &T::FLinkResources);
  c.Property(u"Resources", &T::FResources);
  c.Property(u"Icon", &T::FIcon);
  c.Property(u"Win32Resources", &T::FWin32Resources);
  c.Property(u"BaseAddress", &T::FBaseAddress);
  c.Property(u"MainClass", &T::FMainClass);
  c.Property(u"RecurseDir", &T::FRecurseDir);
  c.Property(u"RecurseFiles", &T::FRecurseFiles);
  c.Property(u"RootNameSpace", &T::FRootNameSpace);
  c.Property(u"SDKPath", &T::FSDKPath);
  c.Property(u"Files", &T::FFiles);
  c.Property(u"ProjectDir", &T::FProjectDir);
}
KX_ACTION_CLASS(TZCVBDotNetCompilerAction, {.ActionName = u"Microsoft VB.NET Compiler", .Keywords = u"Visual Basic"});

}  // namespace ZCDotNetFrameWork
