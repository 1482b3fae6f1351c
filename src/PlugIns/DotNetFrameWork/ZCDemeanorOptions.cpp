/*
 * Keeps the path of Demeanor.exe as a stored option and fills it in by itself when the store holds
 * none. Loading takes the stored path first and searches the registry only when that is empty;
 * saving writes whatever path is then held, so a found path becomes a stored one.
 */
#include "ZCDemeanorOptions.h"

#include "Core/Utils/Kestrix.Core.Utils.MiniReg.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "RTL/Reflection.h"
#include "ZCDotNetUtils.h"

namespace ZCDotNetFrameWork {

namespace {

// The installation's program as its registrations name it; empty when none does.
String DemeanorFind() {
  const String path = ZCDotNetUtils::FindAssemblyPath(u"Demeanor.exe", HKEY_CURRENT_USER,
                                                      u"\\SOFTWARE\\Microsoft\\Installer\\Assemblies");
  if (!path.empty()) return path;
  String folder;
  // Only an install folder is registered here, so the file name is added below: a folder of
  // C:\Tools gives C:\Tools\Demeanor.exe.
  if (!RegGetString(HKEY_CURRENT_USER, u"\\Software\\Wise Owl, Inc.\\Demeanor for .NET, Personal Edition\\InstallDir",
                    folder) ||
      folder.empty())
    return String();
  return TPathUtils::IncludeTrailingDelimiter(folder) + u"Demeanor.exe";
}

}  // namespace

void TZCDemeanorOptions::LoadOptions(const Ref<IZCOptionsReader>& reader) {
  TZCOptionsObject::LoadOptions(reader);
  SetDemeanorExe(reader->ReadString(u"DemeanorExe", u""));
  if (!GetDemeanorExe().empty()) return;
  const String found = DemeanorFind();
  // The field is assigned directly rather than through SetDemeanorExe, so the lock is taken here.
  // The registry search has already finished and does not run under it.
  std::lock_guard<std::mutex> g(FFieldLock);
  FDemeanorExe = found;
}

void TZCDemeanorOptions::SaveOptions(const Ref<IZCOptionsWriter>& writer) {
  TZCOptionsObject::SaveOptions(writer);
  writer->WriteString(u"DemeanorExe", GetDemeanorExe());
}

Ref<IZCDemeanorOptions> DemeanorOptions() {
  return Supports<IZCDemeanorOptions>(
      OptionsService()->LookupOptionsObject(TZCDemeanorOptions::GetCategory(), TZCDemeanorOptions::GetName()).get());
}

void RegisterDemeanorOptions() {
  OptionsService()->RegisterOptionsClass(OptionsClassOf<TZCDemeanorOptions>(), u"DEMEANOR");
}

KX_REGISTER_CLASS(TZCDemeanorOptions, TZCOptionsObject) {
  c.Property(u"DemeanorExe", &T::GetDemeanorExe, &T::SetDemeanorExe);
}

}  // namespace ZCDotNetFrameWork
