/*
 * Keeps the path of Dotfuscator.exe as an option and fills it from the registry when none is
 * stored. Loading takes the stored path first and searches only if that is empty; the result then
 * serves the action through the look-up function. That function finds the object by category and
 * name, so registration has to come before it.
 */
#include "ZCDotfuscatorOptions.h"

#include "Core/Utils/Kestrix.Core.Utils.MiniReg.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "RTL/Reflection.h"
#include "ZCDotNetUtils.h"

namespace ZCDotNetFrameWork {

namespace {

// Reads root\key\name; a failed read gives "", which the search treats as "try the next source".
String DotfuscatorRegValue(HKEY root, const String& key, const String& name) {
  String value;
  if (!RegGetString(root, key + u"\\" + name, value)) value.clear();
  return value;
}

// The installation's program as its registrations name it; empty when none does.
String DotfuscatorFind() {
  // Sources are tried in a fixed order and the first usable one wins. Only the two External Tools
  // values are tested against the disk; this one and the component value at the end are taken as
  // registered.
  String path = ZCDotNetUtils::FindAssemblyPath(u"Dotfuscator.exe", HKEY_CURRENT_USER,
                                                u"\\SOFTWARE\\Microsoft\\Installer\\Assemblies");
  if (!path.empty()) return path;
  path = DotfuscatorRegValue(HKEY_CURRENT_USER, u"\\Software\\Microsoft\\VisualStudio\\7.1\\External Tools",
                             u"ToolCmd2");
  if (!path.empty() && TPathUtils::FileExists(path)) return path;
  const String community = DotfuscatorRegValue(
      HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Microsoft\\VisualStudio\\7.1\\External Tools\\Dot&fuscator Community Edition",
      u"ToolCmd");
  // Replaces the earlier candidate only when there is a value, so an absent community entry does
  // not wipe it.
  if (!community.empty()) path = community;
  if (!path.empty() && TPathUtils::FileExists(path)) return path;
  const String component = DotfuscatorRegValue(
      HKEY_LOCAL_MACHINE,
      u"\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Components\\"
      u"16128618CA0D70D44A319D85E0C6ED76",
      u"9040160281AC6A14E9129AA38EE27E5C");
  return component.empty() ? path : component;
}

}  // namespace

void TZCDotfuscatorOptions::LoadOptions(const Ref<IZCOptionsReader>& reader) {
  TZCOptionsObject::LoadOptions(reader);
  SetDotfuscatorExe(reader->ReadString(u"DotfuscatorExe", u""));
  if (!GetDotfuscatorExe().empty()) return;
  // The search runs before the lock is taken, so other users of the field do not wait for the
  // registry.
  const String found = DotfuscatorFind();
  std::lock_guard<std::mutex> g(FFieldLock);
  // Written directly instead of through the setter, which would treat the found path as an edit.
  FDotfuscatorExe = found;
}

void TZCDotfuscatorOptions::SaveOptions(const Ref<IZCOptionsWriter>& writer) {
  TZCOptionsObject::SaveOptions(writer);
  // Writes the current path, so one found by the search is stored too and the next load needs no
  // search.
  writer->WriteString(u"DotfuscatorExe", GetDotfuscatorExe());
}

Ref<IZCDotfuscatorOptions> DotfuscatorOptions() {
  return Supports<IZCDotfuscatorOptions>(
      OptionsService()->LookupOptionsObject(TZCDotfuscatorOptions::GetCategory(), TZCDotfuscatorOptions::GetName()).get());
}

void RegisterDotfuscatorOptions() {
  OptionsService()->RegisterOptionsClass(OptionsClassOf<TZCDotfuscatorOptions>(), u"DOTFUSCATOR");
}

KX_REGISTER_CLASS(TZCDotfuscatorOptions, TZCOptionsObject) {
  c.Property(u"DotfuscatorExe", &T::GetDotfuscatorExe, &T::SetDotfuscatorExe);
}

}  // namespace ZCDotNetFrameWork
