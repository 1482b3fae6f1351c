/*
 * Keeps the package lists in memory and carries them between the options files and the callers.
 * Load fills the known packages first and then applies this user's disabled names to them. Adding,
 * removing, enabling and disabling change memory alone until Save rewrites the sections. Known
 * entries hold full paths while disabled ones are recorded by bare file name, so the index lookups
 * try several spellings of a name. The path helpers at the end also serve the package loader.
 */
#include "Core/Packages/Kestrix.Core.Packages.List.h"

#include <sys/stat.h>

#include <vector>

#include "Core/Options/Kestrix.Core.Options.Interfaces.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "RTL/Classes.h"
#include "RTL/FindFiles.h"

namespace Kestrix {

namespace {

const char16_t* const kKnownSection = u"KnownPackages";
const char16_t* const kDisabledSection = u"DisabledPackages";
const char16_t* const kRemovedSection = u"RemovedActionDefPackages";

String AppFolder() {  // with its trailing separator
  String folder = TPathUtils::GetAppPath();
  if (folder.empty() || folder.back() != u'/') folder += u'/';
  return folder;
}

// Only a name that starts with the program folder loses it: removing the folder from the middle of a path
// would name another file.
String PackagePathToRelative(const String& path) {
  // The folder's trailing separator takes part in the comparison: with "/opt/k/", the path
  // "/opt/k/plugins/a.so" becomes "plugins/a.so", while "/opt/kx/a.so" stays whole. The size test
  // keeps the folder itself from becoming an empty name.
  const String app = AppFolder();
  if (path.size() > app.size() && AnsiSameText(StringView(path).substr(0, app.size()), app))
    return path.substr(app.size());
  return path;
}

bool IsFile(const String& name) {
  struct stat st {};
  return !name.empty() && ::stat(ToUTF8(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The libraries in the "plugins" folder beside the engine library, sorted by name.
std::vector<String> ShippedPlugins() {
  std::vector<String> found;
  const String folder = AppFolder() + u"plugins";
  // A listing that is not Ok gives an empty result, not an error. A versioned name such as
  // "a.so.1" has the extension ".1" and is left out.
  TDirectoryListing listing(folder);
  for (Integer i = 0; listing.Ok() && i < listing.Count(); ++i)
    if (AnsiSameText(PackageFileExt(listing.Name(i)), u".so") && IsFile(folder + u"/" + listing.Name(i)))
      found.push_back(folder + u"/" + listing.Name(i));
  return found;
}

bool IsUserPackage(const String& path) {
  const String ext = PackageFileExt(path);
  return AnsiSameText(ext, u".pkg") || AnsiSameText(ext, u".pkgx");
}

class TZCPackagesList : public TInterfacedObject, public virtual IZCPackagesList {
 public:
  void Load() override;
  void Save() override;
  String GetValue(Integer index) override { return Split(index).second; }
  String GetName(Integer index) override { return Split(index).first; }
  Integer GetCount() override { return FKnownPackages.Count(); }
  void AddKnownPackage(const String& file, const String& description, bool enabled) override;
  void RemoveKnownPackage(Integer index) override;
  void EnablePackage(const String& file) override;
  void DisablePackage(const String& file) override;
  void Clear() override {
    while (GetCount() > 0) RemoveKnownPackage(0);
  }
  bool IsEnabledByIndex(Integer index) override {
    return FDisabledPackages.IndexOf(PackageFileName(GetName(index))) < 0;
  }
  bool IsEnabled(const String& file) override { return IsKnown(file) && DisabledIndex(file) < 0; }
  bool IsKnown(const String& file) override { return KnownPackageIndex(file) >= 0; }
  Integer KnownPackageIndex(const String& file) override;
  bool IsRemovedActionDefPackage(const String& file) override {
    return FRemovedActionDefPackages.IndexOf(PackageFileName(file)) >= 0;
  }
  void AddRemovedActionDefPackage(const String& file) override;

 private:
  // Cuts at the first "=", so "/app/a.so=x=y" gives "/app/a.so" and "x=y". A description may
  // therefore contain "=", but a path may not.
  std::pair<String, String> Split(Integer index) const {
    const String& entry = FKnownPackages.Strings(index);
    const auto eq = entry.find(u'=');
    if (eq == String::npos) return {entry, String()};
    return {entry.substr(0, eq), entry.substr(eq + 1)};
  }
  Integer IndexOfPath(const String& path) const {
    for (Integer i = 0; i < FKnownPackages.Count(); ++i)
      if (AnsiSameText(Split(i).first, path)) return i;
    return -1;
  }
  Integer DisabledIndex(const String& file) const;
  void RemoveFromList(TStringList& list, const String& name) {
    // Runs backwards because Delete moves the later entries down; duplicates go too.
    for (Integer i = list.Count() - 1; i >= 0; --i)
      if (AnsiSameText(list.Strings(i), name)) list.Delete(i);
  }

  TStringList FKnownPackages;
  // Bare file names, so packages of the same name in different folders are enabled and disabled
  // together.
  TStringList FDisabledPackages;
  TStringList FRemovedActionDefPackages;
};

void TZCPackagesList::Load() {
  TStringList names;
  Ref<IZCOptionsReader> machine = NewOptionsReader(ktMachine);
  machine->GetSectionNames(&names);
  bool written = false;
  // The section's presence decides, not its number of entries: a section that is there but holds
  // no names leaves the list empty instead of bringing the shipped plug-ins back.
  for (Integer i = 0; i < names.Count() && !written; ++i) written = SameText(names[i], kKnownSection);
  names.Clear();
  if (written) {
    machine->SetKey(kKnownSection, false);
    machine->ReadCurrentSectionNames(&names);
    for (Integer i = 0; i < names.Count(); ++i)
      AddKnownPackage(names[i], machine->ReadString(names[i], names[i]), true);
  } else {
    // A list never written (a fresh machine) starts with the plug-ins shipped beside the engine library.
    for (const String& file : ShippedPlugins()) AddKnownPackage(file, PackageFileName(file), true);
  }

  names.Clear();
  Ref<IZCOptionsReader> user = NewOptionsReader(ktUser);
  user->SetKey(kDisabledSection, false);
  user->ReadCurrentSectionNames(&names);
  // Needs the known list filled first: DisablePackage ignores a name that is not known, and the
  // next Save then drops that name from the user's section.
  for (Integer i = 0; i < names.Count(); ++i) DisablePackage(names[i]);

  names.Clear();
  machine->SetKey(kRemovedSection, false);
  machine->ReadCurrentSectionNames(&names);
  for (Integer i = 0; i < names.Count(); ++i)
    if (IsFile(names[i])) FRemovedActionDefPackages.Add(names[i]);
}

void TZCPackagesList::Save() {
  Ref<IZCOptionsWriter> machine = NewOptionsWriter(ktMachine);
  // Erasing the section first makes packages no longer in the list disappear from the file;
  // writing alone would only add or replace names.
  machine->SetKey(kKnownSection, true);
  for (Integer i = 0; i < GetCount(); ++i) {
    const auto [path, description] = Split(i);
    machine->WriteString(PackagePathToRelative(path), description);
  }
  machine->Commit();

  Ref<IZCOptionsWriter> user = NewOptionsWriter(ktUser);
  user->SetKey(kDisabledSection, true);
  for (Integer i = 0; i < FDisabledPackages.Count(); ++i) user->WriteString(FDisabledPackages[i], u"");
  user->Commit();

  machine->SetKey(kRemovedSection, true);
  for (Integer i = 0; i < FRemovedActionDefPackages.Count(); ++i)
    machine->WriteString(FRemovedActionDefPackages[i], u"");
  machine->Commit();
}

void TZCPackagesList::AddKnownPackage(const String& file, const String& description, bool enabled) {
  const String path = PackagePathToAbsolute(file);
  RemoveFromList(FRemovedActionDefPackages, PackageFileName(path));
  FKnownPackages.Add(path + u"=" + description);
  if (!enabled) FDisabledPackages.Add(PackageFileName(path));
}

void TZCPackagesList::RemoveKnownPackage(Integer index) {
  // The path is copied before Delete, since afterwards the index stands for the following entry.
  const String path = GetName(index);
  FKnownPackages.Delete(index);
  // A removed user-defined package file stays removed although it is still in the packages folder.
  if (IsUserPackage(path)) FRemovedActionDefPackages.Add(PackageFileName(path));
  // Without this, adding the package again as enabled would still find it disabled.
  const Integer disabled = FDisabledPackages.IndexOf(PackageFileName(path));
  if (disabled >= 0) FDisabledPackages.Delete(disabled);
}

void TZCPackagesList::EnablePackage(const String& file) {
  if (!IsKnown(file)) return AddKnownPackage(file, file, true);
  const Integer disabled = DisabledIndex(file);
  if (disabled >= 0) FDisabledPackages.Delete(disabled);
}

void TZCPackagesList::DisablePackage(const String& file) {
  const Integer index = KnownPackageIndex(file);
  // Records the file name of the entry found, not the argument: disabling "demo.pkg" when only
  // "/app/demo.pkgx" is known stores "demo.pkgx".
  if (index >= 0 && DisabledIndex(file) < 0) FDisabledPackages.Add(PackageFileName(GetName(index)));
}

Integer TZCPackagesList::KnownPackageIndex(const String& file) {
  const String path = PackagePathToAbsolute(file);
  Integer result = IndexOfPath(path);
  if (result < 0) result = IndexOfPath(PackageFileName(path));
  // A ".pkg" file also finds its ".pkgx" twin.
  if (result < 0 && AnsiSameText(PackageFileExt(file), u".pkg")) result = IndexOfPath(path + u"x");
  // A match here takes precedence over the result above. It can only happen when the argument is a
  // bare file name, and then the first entry of that name wins, whatever its folder. An argument
  // with a folder falls through to the path lookups' result.
  for (Integer i = 0; i < GetCount(); ++i)
    if (AnsiSameText(PackageFileName(GetName(i)), file)) return i;
  return result;
}

Integer TZCPackagesList::DisabledIndex(const String& file) const {
  // The last attempt mirrors the twin rule of KnownPackageIndex: after "demo.pkgx" was disabled by
  // way of "demo.pkg", asking for "demo.pkg" still finds it, so it is not added a second time.
  Integer result = FDisabledPackages.IndexOf(PackageFileName(file));
  if (result < 0) result = FDisabledPackages.IndexOf(AppFolder() + file);
  if (result < 0 && AnsiSameText(PackageFileExt(file), u".pkg")) result = FDisabledPackages.IndexOf(file + u"x");
  return result;
}

void TZCPackagesList::AddRemovedActionDefPackage(const String& file) {
  const Integer index = IndexOfPath(file);
  if (index >= 0) FKnownPackages.Delete(index);
  FRemovedActionDefPackages.Add(PackageFileName(file));
}

}  // namespace

Ref<IZCPackagesList> GetPackagesList() { return Make<TZCPackagesList>(); }

String PackagePathToAbsolute(const String& file) {
  if (!file.empty() && file.front() == u'/') return file;
  String app = AppFolder();
  app.pop_back();
  return app + u"/" + file;
}

String PackageFileName(const String& path) {
  const auto sep = path.find_last_of(u"/\\");
  return sep == String::npos ? path : path.substr(sep + 1);
}

String PackageFileExt(const String& path) {
  // Searching the file name alone keeps a dot in a folder from counting: "/p.d/lib" has no
  // extension.
  const String name = PackageFileName(path);
  const auto dot = name.rfind(u'.');
  return dot == String::npos ? String() : name.substr(dot);
}

}  // namespace Kestrix
