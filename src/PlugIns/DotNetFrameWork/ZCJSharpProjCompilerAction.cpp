/*
 * Compiles a J# project by reading the project file into fields that the J# base then turns into
 * switches. Reading comes first and fills the warning level, the additional options and the root
 * namespace; only then is the command line built from them. The root namespace is also the prefix
 * that name detection puts before a class name.
 */
#include "ZCJSharpProjCompilerAction.h"

#include "Core/Utils/Kestrix.Core.Utils.Files.h"
#include "Core/Utils/Kestrix.Core.Utils.XML.h"
#include "RTL/Reflection.h"
#include "ZCDotNetManagedCompilerSupport.h"

namespace ZCDotNetFrameWork {

bool TZCJSProjCompilerAction::GetCommandLine(ICommandLineBuilder* builder) {
  // Both are cleared before the read, so nothing from an earlier run remains if the project does
  // not supply them.
  FAdditionalOptions.clear();
  FProjectRootNameSpace.clear();
  return ReadProjectForCommandLine(builder, {}) && TZCCustomJSharpCompilerAction::GetCommandLine(builder);
}

void TZCJSProjCompilerAction::LoadSettingsFromProjFile(const TXMLNode& settings) {
  LoadCommonSettings(settings, FProjectRootNameSpace);
}

void TZCJSProjCompilerAction::LoadConfigCompilerOptionsFromProjFile(const TXMLNode& config) {
  LoadCommonConfig(config);
  FWarningLevel = ProjectWarningLevel(GetAttributeValueString(u"WarningLevel", config));
  FAdditionalOptions = GetAttributeValueString(u"AdditionalOptions", config);
}

bool TZCJSProjCompilerAction::GenerateResponseFile(const String& projectDir, std::vector<String>& lines) {
  // Goes in as a single line, unparsed, ahead of the switches that come from the action's fields.
  if (!FAdditionalOptions.empty()) lines.push_back(FAdditionalOptions);
  return TZCCustomJSharpCompilerAction::GenerateResponseFile(projectDir, lines);
}

// Takes the name from the first line that declares a public class. The result, not name, tells
// whether one was found.
bool TZCJSProjCompilerAction::DetectNameSpace(const String& sourceFile, String& name) {
  TStringList source;
  TFileReader::LoadFromFile(sourceFile, &source);
  bool found = false;
  for (Integer i = 0; i < source.Count() && !found; ++i) {
    const String line = Trim(source.Strings(i));
    if (line.rfind(u"//", 0) == 0 || line.find(u"public class ") == String::npos) continue;
    std::vector<String> words;
    // Empty words are dropped so that extra spaces do not shift the positions: "public class   Foo
    // extends Bar" still has Foo as words[2].
    for (const String& word : CompilerSplit(line, u" "))
      if (!word.empty()) words.push_back(word);
    if (words.size() < 3) continue;
    name = words[2];
    found = true;
  }
  // With the root namespace App.Core, class Foo is reported as App.Core.Foo.
  if (!FProjectRootNameSpace.empty()) name = FProjectRootNameSpace + u"." + name;
  return found;
}

KX_REGISTER_CLASS(TZCJSProjCompilerAction, TZCCustomJSharpCompilerAction) {
  c.Attribute<SerializeAsAttribute>(u"action.dotnet.jsharp.proj");
  c.Property(u"ProjectFile", &T::FProjectFile);
  c.Property(u"ConfigName", &T::FConfigName);
  c.Property(u"CFResGen", &T::FCFResGen);
  c.Property(u"LibLocations", &T::FLibLocations);
  c.Property(u"CopyConfigFiles", &T::FCopyConfigFiles).Default(false);
}
KX_ACTION_CLASS(TZCJSProjCompilerAction, {.ActionName = u"Microsoft J# Project Compiler"});

}  // namespace ZCDotNetFrameWork
