/*
 * Turns the settings of a J# compile into response-file lines and publishes those settings for the
 * concrete action. The lines gather in one vector: this level adds its own switches first, then
 * hands the same vector to the managed compiler base. A false from any step ends the generation.
 * The package mapping is the one setting that travels through a second file, written to disk
 * before the option that points to it is added.
 */
#include "ZCJSharpDotNetCompilerAction.h"

#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "RTL/Classes.h"
#include "RTL/Reflection.h"
#include "ZCDotNetManagedCompilerSupport.h"

namespace ZCDotNetFrameWork {

TZCCustomJSharpCompilerAction::TZCCustomJSharpCompilerAction() : FJCPA(std::make_unique<TStringList>()) {}
TZCCustomJSharpCompilerAction::~TZCCustomJSharpCompilerAction() = default;

// Copies the strings into the list the action owns, so the caller keeps ownership of value; null
// empties the list.
void TZCCustomJSharpCompilerAction::SetJCPA(TStrings* value) {
  if (value)
    FJCPA->Assign(*value);
  else
    FJCPA->Clear();
}

void TZCCustomJSharpCompilerAction::ResetOptions() {
  TZCManagedCompilerAction::ResetOptions();
  // The same level stands in the field's initialiser and in the published default, so a change
  // belongs in all three places.
  FWarningLevel = TDotNetWarningLevels::WarnLevel4;
  FSecureScoping = FDisableLangExt = false;
  FJCPA->Clear();
}

// When this returns false, lines may already hold the switches pushed before the failing step.
bool TZCCustomJSharpCompilerAction::GenerateResponseFile(const String& projectDir, std::vector<String>& lines) {
  // The switch carries the enumerator's number, so the numbering of TDotNetWarningLevels is part
  // of the command line.
  lines.push_back(u"/warn:" + IntToStr(static_cast<int>(FWarningLevel)));
  if (FSecureScoping) lines.push_back(u"/securescoping");
  if (FDisableLangExt) lines.push_back(u"/x");
  // An empty mapping writes no file and needs no project directory. The folder is expanded from
  // FProjectDir; the projectDir argument is only passed on to the base.
  if (FJCPA->Count() > 0) {
    String folder;
    if (!TryExpandExpression(u"Project Directory", FProjectDir, folder, true)) return false;
    const String file = TPathUtils::IncludeTrailingDelimiter(CompilerSlashes(folder)) + u"jcpa.rsp";
    std::vector<String> mapping;
    for (Integer i = 0; i < FJCPA->Count(); ++i) mapping.push_back(FJCPA->Strings(i));
    if (!WriteRunFile(file, mapping, u"Could not create the jcpa file: ")) return false;
    // The quotes stand after the @, so a path with spaces stays one value, as in @"C:\My
    // App\jcpa.rsp".
    if (!AddOptionToResponseFile(u"/jcpa", u"JCPA", String(), false, lines, String(), u"@\"" + file + u"\""))
      return false;
  }
  if (!AddOptionToResponseFile(u"/lib", u"Library Locations", String(), false, lines, String(),
                               CompilerSlashes(FLibLocations)) ||
      !AddMultiplePathsToResponseFile(u"Win32 Resources", u"win32res", lines, FWin32Resources))
    return false;
  return TZCManagedCompilerAction::GenerateResponseFile(projectDir, lines);
}

KX_REGISTER_CLASS(TZCCustomJSharpCompilerAction, TZCManagedCompilerAction) {}
KX_ACTION_CLASS(TZCCustomJSharpCompilerAction, {.ActionName = u"Microsoft J# Compiler"});

KX_REGISTER_CLASS(TZCJSharpCompilerAction, TZCCustomJSharpCompilerAction) {
  c.Attribute<SerializeAsAttribute>(u"action.dotnet.jsharp");
  c.Property(u"Optimize", &T::FOptimize).Default(false);
  c.Property(u"OutputFile", &T::FOutputFile);
  c.Property(u"Target", &T::FTarget).Default(TDotNetTarget::Lib);
  c.Property(u"Modules", &T::FModules);
  c.Property(u"LibLocations", &T::FLibLocations);
  c.Property(u"References", &T::FReferences);
  c.Property(u"Debug", &T::FDebug).Default(TDotNetDebugOptions::DebugFull);
  c.Property(u"SupressWarnings", &T::FSupressWarnings);
  c.Property(u"WarningLevel", &T::FWarningLevel).Default(TDotNetWarningLevels::WarnLevel4);
  c.Property(u"WarnAsError", &T::FWarnAsError).Default(false);
  c.Property(u"Defines", &T::FDefines);
  c.Property(u"LinkResources", &T::FLinkResources);
  c.Property(u"Resources", &T::FResources);
  c.Property(u"Win32Resources", &T::FWin32Resources);
  c.Property(u"MainClass", &T::FMainClass);
  c.Property(u"RecurseDir", &T::FRecurseDir);
  c.Property(u"RecurseFiles", &T::FRecurseFiles);
  c.Property(u"Files", &T::FFiles);
  c.Property(u"ProjectDir", &T::FProjectDir);
  c.Property(u"BaseAddress", &T::FBaseAddress);
  c.Property(u"CodePage", &T::FCodePage);
  c.Property(u"NoLogo", &T::FNoLogo).Default(false);
  c.Property(u"OutputInUTF8", &T::FOutputInUTF8).Default(false);
  c.Property(u"SecureScoping", &T::FSecureScoping).Default(false);
  // Goes through the accessors because the list is owned by a unique_ptr: setting it copies
  // strings and leaves the list object in place.
  c.Property(u"JCPA", &T::GetJCPA, &T::SetJCPA);
  c.Property(u"DisableLangExt", &T::FDisableLangExt).Default(false);
}
KX_ACTION_CLASS(TZCJSharpCompilerAction, {.ActionName = u"Microsoft J# Compiler"});

}  // namespace ZCDotNetFrameWork
