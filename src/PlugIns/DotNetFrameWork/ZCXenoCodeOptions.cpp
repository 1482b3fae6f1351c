/*
 * Keeps one tool path per XenoCode generation and the generation that new actions start with.
 * Paths and version are read from and written to the option store, and gaps are filled on demand:
 * GetExe searches the installer registrations for an empty path, and GetXenoCodeVersion probes the
 * generations through GetExe. FVersionSet separates a chosen or stored version from one still to
 * be detected. Actions reach the object through XenoCodeOptions.
 */
#include "ZCXenoCodeOptions.h"

#include "Core/Utils/Kestrix.Core.Utils.MiniReg.h"
#include "RTL/Reflection.h"
#include "ZCDotNetUtils.h"

namespace ZCDotNetFrameWork {

namespace {

// Indexed by the value of TXenoCodeVersion, so the order must follow the enum. The 2004 entry is
// the one without a year in its name.
constexpr const char16_t* cXenoCodeValueNames[] = {u"XenoCodeLocation", u"XenoCode2005Location",
                                                   u"XenoCode2006Location", u"XenoCode2007Location",
                                                   u"XenoCode2008Location"};
// Also in enum order: SaveOptions writes the name at the version's index, and LoadOptions turns
// the matching index back into the version.
constexpr const char16_t* cXenoCodeVersionNames[] = {u"XenoCode2004", u"XenoCode2005", u"XenoCode2006",
                                                     u"XenoCode2007", u"XenoCode2008"};

// Only the registry store is asked: a tool of the same name elsewhere (Mono's xbuild) is never this one.
String XenoCodeFind(TXenoCodeVersion version) {
  using ZCDotNetUtils::FindAssemblyPath;
  // 2004 and 2005 have tool names of their own under the current user; 2006, 2007 and 2008 share
  // one search, so it cannot tell them apart.
  switch (version) {
    case TXenoCodeVersion::XenoCode2004:
      return FindAssemblyPath(u"xc.exe", HKEY_CURRENT_USER, u"\\SOFTWARE\\Microsoft\\Installer\\Assemblies");
    case TXenoCodeVersion::XenoCode2005:
      return FindAssemblyPath(u"xcc.exe", HKEY_CURRENT_USER, u"\\SOFTWARE\\Microsoft\\Installer\\Assemblies");
    default: return FindAssemblyPath(u"xbuild.exe", HKEY_CLASSES_ROOT, u"\\Installer\\Assemblies");
  }
}

}  // namespace

// A path already stored wins over the search. A found path is kept, so later calls skip the
// registry, but a failed search is repeated on the next call. A version outside the array gives an
// empty string.
String TZCXenoCodeOptions::GetExe(TXenoCodeVersion version) {
  const size_t index = static_cast<size_t>(version);
  if (index >= std::size(FExe)) return String();
  if (Get(FExe[index]).empty()) {
    const String found = XenoCodeFind(version);
    if (!found.empty()) SetExe(version, found);
  }
  return Get(FExe[index]);
}

// Detects the version only while none is set. It tries 2007 down to 2004 and takes the first with
// a path; 2008 is the answer when none of these has one. The result is remembered, so a tool
// installed later does not change it.
TXenoCodeVersion TZCXenoCodeOptions::GetXenoCodeVersion() {
  if (!Get(FVersionSet)) {
    TXenoCodeVersion version = TXenoCodeVersion::XenoCode2008;
    for (TXenoCodeVersion probe : {TXenoCodeVersion::XenoCode2007, TXenoCodeVersion::XenoCode2006,
                                   TXenoCodeVersion::XenoCode2005, TXenoCodeVersion::XenoCode2004}) {
      if (!GetExe(probe).empty()) {
        version = probe;
        break;
      }
    }
    std::lock_guard<std::mutex> g(FFieldLock);
    // Tested again under the lock, because another thread may have set a version during the
    // search, and that one must be kept.
    if (!FVersionSet) {
      FVersion = version;
      FVersionSet = true;
    }
  }
  return Get(FVersion);
}

void TZCXenoCodeOptions::SetXenoCodeVersion(TXenoCodeVersion value) {
  // The value is stored before the flag goes up, since GetXenoCodeVersion tests the flag first and
  // then reads the value.
  Set(FVersion, value);
  std::lock_guard<std::mutex> g(FFieldLock);
  FVersionSet = true;
}

void TZCXenoCodeOptions::LoadOptions(const Ref<IZCOptionsReader>& reader) {
  TZCOptionsObject::LoadOptions(reader);
  for (size_t i = 0; i < std::size(FExe); ++i)
    SetExe(static_cast<TXenoCodeVersion>(i), reader->ReadString(cXenoCodeValueNames[i], u""));
  const String stored = reader->ReadString(u"XenoCodeVersion", u"");
  // Stands when the stored text matches no known name. Such a text still counts as set, so no
  // detection follows; only an empty text leads GetXenoCodeVersion to probe.
  TXenoCodeVersion version = TXenoCodeVersion::XenoCode2007;
  for (size_t i = 0; i < std::size(cXenoCodeVersionNames); ++i)
    if (stored == cXenoCodeVersionNames[i]) version = static_cast<TXenoCodeVersion>(i);
  Set(FVersion, version);
  std::lock_guard<std::mutex> g(FFieldLock);
  FVersionSet = !stored.empty();
}

void TZCXenoCodeOptions::SaveOptions(const Ref<IZCOptionsWriter>& writer) {
  TZCOptionsObject::SaveOptions(writer);
  // Paths are taken as they stand and not through GetExe, so an empty one is written empty.
  for (size_t i = 0; i < std::size(FExe); ++i) writer->WriteString(cXenoCodeValueNames[i], Get(FExe[i]));
  // Goes through the getter, so saving while no version is set runs the detection and stores its
  // result as the version.
  writer->WriteString(u"XenoCodeVersion", cXenoCodeVersionNames[static_cast<size_t>(GetXenoCodeVersion())]);
}

Ref<IZCXenoCodeOptions> XenoCodeOptions() {
  return Supports<IZCXenoCodeOptions>(
      OptionsService()->LookupOptionsObject(TZCXenoCodeOptions::GetCategory(), TZCXenoCodeOptions::GetName()).get());
}

void RegisterXenoCodeOptions() {
  OptionsService()->RegisterOptionsClass(OptionsClassOf<TZCXenoCodeOptions>(), u"XENOCODE");
}

// The path properties use the getters, so merely reading one that is empty can start a registry
// search and store what it finds.
KX_REGISTER_CLASS(TZCXenoCodeOptions, TZCOptionsObject) {
  c.Property(u"XenoCode2004Exe", &T::GetXenoCode2004Exe, &T::SetXenoCode2004Exe);
  c.Property(u"XenoCode2005Exe", &T::GetXenoCode2005Exe, &T::SetXenoCode2005Exe);
  c.Property(u"XenoCode2006Exe", &T::GetXenoCode2006Exe, &T::SetXenoCode2006Exe);
  c.Property(u"XenoCode2007Exe", &T::GetXenoCode2007Exe, &T::SetXenoCode2007Exe);
  c.Property(u"XenoCode2008Exe", &T::GetXenoCode2008Exe, &T::SetXenoCode2008Exe);
  c.Property(u"XenoCodeVersion", &T::GetXenoCodeVersion, &T::SetXenoCodeVersion);
}

}  // namespace ZCDotNetFrameWork
