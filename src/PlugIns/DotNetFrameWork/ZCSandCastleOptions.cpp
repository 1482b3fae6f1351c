/*
 * Loads, saves and looks up the paths of the three Sandcastle tools. A stored path wins; an empty
 * one is replaced by the tool's place under the program files folder, if the file exists there.
 * RegisterSandCastleOptions has to run before SandCastleOptions can find the object.
 */
#include "ZCSandCastleOptions.h"

#include "Core/Process/Kestrix.Core.Process.Environment.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "RTL/Reflection.h"

namespace ZCDotNetFrameWork {

String TZCSandCastleOptions::GetInstallPath(const String& tool) {
  const String programs = TProcessEnvironment::Get(u"PROGRAMFILES");
  if (programs.empty()) return String();
  // For MRefBuilder.exe this is the program files folder followed by
  // Sandcastle/ProductionTools/MRefBuilder.exe.
  const String path = TPathUtils::IncludeTrailingDelimiter(programs) + u"Sandcastle/ProductionTools/" + tool;
  return TPathUtils::FileExists(path) ? path : String();
}

void TZCSandCastleOptions::LoadOptions(const Ref<IZCOptionsReader>& reader) {
  TZCOptionsObject::LoadOptions(reader);
  SetBuildAssemblerPath(reader->ReadString(u"SandCastleBuildAssemblerPath", u""));
  SetMRefBuilderPath(reader->ReadString(u"SandCastleMRefBuilderPath", u""));
  SetXslTransformPath(reader->ReadString(u"SandCastleXslTransformPath", u""));
  // Comes after the reads because only a path still empty may be filled in. A tool that is not
  // found leaves it empty.
  if (GetBuildAssemblerPath().empty()) SetBuildAssemblerPath(GetInstallPath(u"BuildAssembler.exe"));
  if (GetMRefBuilderPath().empty()) SetMRefBuilderPath(GetInstallPath(u"MRefBuilder.exe"));
  if (GetXslTransformPath().empty()) SetXslTransformPath(GetInstallPath(u"XslTransform.exe"));
}

// Writes the current paths, including those LoadOptions filled in, so a found path is read back as
// a stored one next time.
void TZCSandCastleOptions::SaveOptions(const Ref<IZCOptionsWriter>& writer) {
  TZCOptionsObject::SaveOptions(writer);
  writer->WriteString(u"SandCastleMRefBuilderPath", GetMRefBuilderPath());
  writer->WriteString(u"SandCastleBuildAssemblerPath", GetBuildAssemblerPath());
  writer->WriteString(u"SandCastleXslTransformPath", GetXslTransformPath());
}

Ref<IZCSandCastleOptions> SandCastleOptions() {
  return Supports<IZCSandCastleOptions>(
      OptionsService()->LookupOptionsObject(TZCSandCastleOptions::GetCategory(), TZCSandCastleOptions::GetName()).get());
}

void RegisterSandCastleOptions() {
  OptionsService()->RegisterOptionsClass(OptionsClassOf<TZCSandCastleOptions>(), u"SANDCASTLE");
}

KX_REGISTER_CLASS(TZCSandCastleOptions, TZCOptionsObject) {
  c.Property(u"MRefBuilderPath", &T::GetMRefBuilderPath, &T::SetMRefBuilderPath);
  c.Property(u"BuildAssemblerPath", &T::GetBuildAssemblerPath, &T::SetBuildAssemblerPath);
  c.Property(u"XslTransformPath", &T::GetXslTransformPath, &T::SetXslTransformPath);
}

}  // namespace ZCDotNetFrameWork
