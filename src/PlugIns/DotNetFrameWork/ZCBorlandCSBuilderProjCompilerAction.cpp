/*
 * Compiles from a project file by reading it first and letting its option set overwrite the
 * inherited compiler fields, which the shared C# code then turns into switches. Those fields are
 * therefore results of a read and not settings of the action: only the project path, the
 * configuration name and a few extras are registered at the end.
 */
#include "ZCBorlandCSBuilderProjCompilerAction.h"

#include "Core/Utils/Kestrix.Core.Utils.XML.h"
#include "RTL/Reflection.h"

namespace ZCDotNetFrameWork {

bool TZCBorlandCSBuilderProjCompilerAction::GetCommandLine(ICommandLineBuilder* builder) {
  // The read has to come first, because the inherited step already tests FNoConfig. If the read
  // returns false, no compiler arguments are built.
  return ReadProjectForCommandLine(builder, {}) && TZCCustomCSharpCompilerAction::GetCommandLine(builder);
}

void TZCBorlandCSBuilderProjCompilerAction::LoadConfigCompilerOptionsFromProjFile(const TXMLNode& optionSet) {
  FWarningLevel = ProjectWarningLevel(GetOptionValueString(u"Warning", optionSet));
  FIncremental = GetOptionValueBoolean(u"Incremental", optionSet);
  FDocFile = GetOptionValueString(u"DocumentationFile", optionSet);
  FRootNameSpace = GetOptionValueString(u"DefaultNamespace", optionSet);
  // DebugInformation and BaseAddress go through the attribute helpers, the other entries through
  // the option helpers, so pick the matching kind when adding one.
  FDebug = GetAttributeValueBoolean(u"DebugInformation", optionSet) ? TDotNetDebugOptions::DebugFull
                                                                    : TDotNetDebugOptions::DebugOff;
  FOptimize = GetOptionValueBoolean(u"Optimization", optionSet);
  FChecked = GetOptionValueBoolean(u"Overflow", optionSet);
  FCompileUnsafe = GetOptionValueBoolean(u"ivUnsafe", optionSet);
  FWarnAsError = GetOptionValueBoolean(u"WarningAsError", optionSet);
  FDefines = GetOptionValueString(u"Defines", optionSet);
  FOutputFile = GetOptionValueString(u"TargetName", optionSet);
  SetTargetByName(GetOptionValueString(u"TargetType", optionSet), {u"Console", u"Assembly", u"Module", u"Windows"});
  FMainClass = GetOptionValueString(u"Main", optionSet);
  FBaseAddress = GetAttributeValueString(u"BaseAddress", optionSet);
}

KX_REGISTER_CLASS(TZCBorlandCSBuilderProjCompilerAction, TZCCustomCSharpCompilerAction) {
  c.Attribute<SerializeAsAttribute>(u"action.borland.csharp.project");
  c.Property(u"ProjectFile", &T::FProjectFile);
  c.Property(u"ConfigName", &T::FConfigName);
  c.Property(u"LibLocations", &T::FLibLocations);
  c.Property(u"CFResGen", &T::FCFResGen);
  c.Property(u"SDKPath", &T::FSDKPath);
}
KX_ACTION_CLASS(TZCBorlandCSBuilderProjCompilerAction, {.ActionName = u"Build C# Builder Project"});

}  // namespace ZCDotNetFrameWork
