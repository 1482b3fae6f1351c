/*
 * Writes the C# specific switches into the response file and leaves those shared by the managed
 * compilers to the base class, which runs after them. The fields may come from published
 * properties or from a project file read by a derived class. ResetOptions puts them back to their
 * starting values, and /noconfig alone travels on the command line. A small text scan also finds
 * the namespace and class of a source file.
 */
#include "ZCCSharpCompilerAction.h"

#include "Core/CommandLine/Kestrix.Core.CommandLine.Builder.h"
#include "Core/Utils/Kestrix.Core.Utils.Files.h"
#include "RTL/Reflection.h"
#include "ZCDotNetManagedCompilerSupport.h"

namespace ZCDotNetFrameWork {

// Restores every field declared in this class to its initial value, so that nothing set for one
// project carries over after a reset. A new field needs a line here as well.
void TZCCustomCSharpCompilerAction::ResetOptions() {
  TZCManagedCompilerAction::ResetOptions();
  FFileAlign = TCSharpFileAlign::faDefault;
  FDocFile.clear();
  FNoSTDLib = FChecked = FFullPaths = FIncremental = FNoConfig = FCompileUnsafe = false;
  FWarningLevel = TDotNetWarningLevels::WarnLevel4;
}

bool TZCCustomCSharpCompilerAction::GetCommandLine(ICommandLineBuilder* builder) {
  // A /noconfig that is already on the builder is not added a second time.
  if (FNoConfig && !builder->GetArgumentByName(u"/noconfig"))
    builder->AddArgument(u"/noconfig", String(), TQuoted::qtDouble);
  return TZCManagedCompilerAction::GetCommandLine(builder);
}

bool TZCCustomCSharpCompilerAction::GenerateResponseFile(const String& projectDir, std::vector<String>& lines) {
  // Indexed by the enum value: fa1024 is 2 and gives /filealign:1024. The empty first entry only
  // fills the place of faDefault, which is skipped.
  static const char16_t* const alignments[] = {u"", u"512", u"1024", u"2048", u"4096", u"8192"};
  if (FFileAlign != TCSharpFileAlign::faDefault)
    lines.push_back(String(u"/filealign:") + alignments[static_cast<int>(FFileAlign)]);
  // With FIncremental set, FDocFile is left out altogether.
  if (!FIncremental &&
      !AddOptionToResponseFile(u"/doc", u"Doc to XML File", String(), false, lines, String(), CompilerSlashes(FDocFile)))
    return false;
  lines.push_back(FChecked ? u"/checked+" : u"/checked-");
  if (FFullPaths) lines.push_back(u"/fullpaths");
  if (FIncremental) lines.push_back(u"/incremental+");
  if (FCompileUnsafe) lines.push_back(u"/unsafe");
  if (FNoSTDLib) lines.push_back(u"/nostdlib");
  lines.push_back(u"/warn:" + IntToStr(static_cast<int>(FWarningLevel)));
  // Blank text counts as not set. A failed expansion ends the whole response file with false.
  if (!Trim(FLibLocations).empty()) {
    String folders;
    if (!TryExpandExpression(u"Library Locations", FLibLocations, folders, false)) return false;
    const String line = u"/lib:" + CompilerSlashes(folders);
    // The quotes enclose the option together with its value, as in "/lib:My Libs", so that a blank
    // does not split it.
    lines.push_back(line.find(u' ') != String::npos ? u"\"" + line + u"\"" : line);
  }
  if (!AddMultiplePathsToResponseFile(u"Icons", u"win32icon", lines, FIcon) ||
      !AddMultiplePathsToResponseFile(u"Win32 Resources", u"win32res", lines, FWin32Resources))
    return false;
  return TZCManagedCompilerAction::GenerateResponseFile(projectDir, lines);
}

// Scans line by line for the first namespace and then the first class after it: "namespace
// Foo.Bar" and "public class Widget : Base" give Foo.Bar.Widget. Without such a class the result
// is false, although name may already hold the namespace.
bool TZCCustomCSharpCompilerAction::DetectNameSpace(const String& sourceFile, String& name) {
  TStringList source;
  TFileReader::LoadFromFile(sourceFile, &source);
  String space;
  for (Integer i = 0; i < source.Count(); ++i) {
    const String line = Trim(source.Strings(i));
    if (line.rfind(u"//", 0) == 0) continue;
    if (space.empty()) {
      if (line.find(u"namespace") == String::npos) continue;
      // Tabs become blanks and empty words are dropped, so the second word is the name however
      // wide the gap is.
      const std::vector<String> words = CompilerSplit(StringReplaceAll(line, u"\t", u" "), u" ");
      std::vector<String> nonEmpty;
      for (const String& word : words)
        if (!word.empty()) nonEmpty.push_back(word);
      if (nonEmpty.size() < 2) continue;
      space = nonEmpty[1];
      name = space;
      continue;
    }
    // The search uses a lower-case copy, but the name is cut from the original line and keeps its
    // case. The 7 is the length of " class " with both blanks.
    const size_t at = AnsiLowerCase(line).find(u" class ");
    if (at == String::npos) continue;
    String rest = TrimLeft(line.substr(at + 7));
    const size_t end = rest.find_first_of(u" :");
    name = space + u"." + rest.substr(0, end);
    return true;
  }
  return false;
}

// Registers no properties, so the project actions derived from this class publish only their own
// list.
KX_REGISTER_CLASS(TZCCustomCSharpCompilerAction, TZCManagedCompilerAction) {}
KX_ACTION_CLASS(TZCCustomCSharpCompilerAction, {.ActionName = u"Microsoft C# Compiler"});

KX_REGISTER_CLASS(TZCCSharpCompilerAction, TZCCustomCSharpCompilerAction) {
  c.Attribute<SerializeAsAttribute>(u"action.donet.csharp");
  // The defaults of the switches declared in this class repeat its field initialisers and
  // ResetOptions; change all three together.
  c.Property(u"FileAlign", &T::FFileAlign).Default(TCSharpFileAlign::faDefault);
  c.Property(u"Optimize", &T::FOptimize).Default(false);
  c.Property(u"DocFile", &T::FDocFile);
  c.Property(u"OutputFile", &T::FOutputFile);
  c.Property(u"Target", &T::FTarget).Default(TDotNetTarget::Lib);
  c.Property(u"Modules", &T::FModules);
  c.Property(u"LibLocations", &T::FLibLocations);
  c.Property(u"NoSTDLib", &T::FNoSTDLib).Default(false);
  c.Property(u"References", &T::FReferences);
  c.Property(u"Checked", &T::FChecked).Default(false);
  c.Property(u"Debug", &T::FDebug).Default(TDotNetDebugOptions::DebugFull);
  c.Property(u"FullPaths", &T::FFullPaths).Default(false);
  c.Property(u"SupressWarnings", &T::FSupressWarnings);
  c.Property(u"WarningLevel", &T::FWarningLevel).Default(TDotNetWarningLevels::WarnLevel4);
  c.Property(u"WarnAsError", &T::FWarnAsError).Default(false);
  c.Property(u"Defines", &T::FDefines);
  c.Property(u"LinkResources", &T::FLinkResources);
  c.Property(u"Resources", &T::FResources);
  c.Property(u"Icon", &T::FIcon);
  c.Property(u"Win32Resources", &T::FWin32Resources);
  c.Property(u"Incremental", &T::FIncremental).Default(false);
  c.Property(u"MainClass", &T::FMainClass);
  c.Property(u"NoConfig", &T::FNoConfig).Default(false);
  c.Property(u"RecurseDir", &T::FRecurseDir);
  c.Property(u"RecurseFiles", &T::FRecurseFiles);
  c.Property(u"CompileUnsafe", &T::FCompileUnsafe).Default(false);
  c.Property(u"Files", &T::FFiles);
  c.Property(u"ProjectDir", &T::FProjectDir);
  c.Property(u"BaseAddress", &T::FBaseAddress);
  c.Property(u"CodePage", &T::FCodePage);
  c.Property(u"NoLogo", &T::FNoLogo).Default(false);
  c.Property(u"OutputInUTF8", &T::FOutputInUTF8).Default(false);
}
KX_ACTION_CLASS(TZCCSharpCompilerAction, {.ActionName = u"Microsoft C# Compiler"});

}  // namespace ZCDotNetFrameWork
