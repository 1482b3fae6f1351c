/*
 * Loads and saves the path of the robocopy program and registers the options object that holds it.
 * Loading replaces an empty stored path with the system folder's copy if one exists, and the next
 * save then writes that found path. RobocopyOptions() finds the object by category and name, so
 * registration has to come first.
 */
#include "ZCRobocopyOptions.h"

#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "RTL/Reflection.h"

namespace ZCFile {

void TZCRobocopyOptions::SaveOptions(const Ref<IZCOptionsWriter>& writer) {
  TZCOptionsObject::SaveOptions(writer);
  writer->WriteString(u"Location", GetRobocopyPath());
}

void TZCRobocopyOptions::LoadOptions(const Ref<IZCOptionsReader>& reader) {
  TZCOptionsObject::LoadOptions(reader);
  String path = reader->ReadString(u"Location", u"");
  if (path.empty()) {
    String folder = TPathUtils::GetSysDirectory();
    if (!folder.empty() && folder.back() != u'/') folder += u'/';
    if (TPathUtils::FileExists(folder + u"robocopy")) path = folder + u"robocopy";
  }
  // Locked for the assignment alone, so the file check above does not hold up other threads.
  std::lock_guard<std::mutex> g(FFieldLock);
  FRobocopyPath = path;
}

Ref<IZCRobocopyOptions> RobocopyOptions() {
  return Supports<IZCRobocopyOptions>(
      OptionsService()->LookupOptionsObject(TZCRobocopyOptions::GetCategory(), TZCRobocopyOptions::GetName()).get());
}

void RegisterRobocopyOptions(bool isIDE) {
  OptionsService()->RegisterOptionsClass(OptionsClassOf<TZCRobocopyOptions>(), u"ROBOCOPYICON");
  (void)isIDE;
}

KX_REGISTER_CLASS(TZCRobocopyOptions, TZCOptionsObject) {
  c.Property(u"RobocopyPath", &T::GetRobocopyPath, &T::SetRobocopyPath);
}

}  // namespace ZCFile
