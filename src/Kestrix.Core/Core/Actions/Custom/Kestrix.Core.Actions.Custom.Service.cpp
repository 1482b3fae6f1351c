/*
 * Loads user action packages and makes their actions, options and property sets known to the
 * program. Files and streams both end in RegisterPackage, which checks for duplicates, loads an
 * associated library, then registers the parts and undoes them if that throws. Lookups go from a
 * lower-cased id through an index to the package holding it. The package list keeps the packages
 * alive while the indexes hold bare pointers, so both must change together.
 * InitCustomActionServices has to fill the class table before packages load, or their actions are
 * indexed without being registered.
 */
#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.Service.h"

#include <atomic>
#include <map>
#include <memory>
#include <vector>

#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.PackageDef.h"
#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.Register.h"
#include "Core/Actions/Kestrix.Core.Actions.BaseUserAction.h"
#include "Core/Actions/Kestrix.Core.Actions.ComAction.h"
#include "Core/Actions/Kestrix.Core.Actions.ScriptBasedAction.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Options/Kestrix.Core.Options.Custom.Service.h"
#include "Core/Options/Kestrix.Core.Options.Interfaces.h"
#include "Core/Packages/Kestrix.Core.Packages.List.h"
#include "Core/PropertySets/Kestrix.Core.PropertySets.Registry.h"
#include "Core/Utils/Kestrix.Core.Utils.Bitmap.h"
#include "Core/Utils/Kestrix.Core.Utils.Crypto.h"
#include "Core/Utils/Kestrix.Core.Utils.Files.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "RTL/Classes.h"
#include "RTL/FindFiles.h"

namespace Kestrix {

namespace {

// Old action type ids and the ids their types have now.
const char16_t* const kCustomActionTypeAliases[][2] = {
    {u"{297A4EA8-D222-452B-8757-BBC55790FE20}", u"{C6516A51-70C0-4193-A8D8-6A3BFF720BE5}"},
    {u"{5E1D04BC-74AE-491A-8EBB-D430FFB3AE65}", u"{BD20ECE9-6FDE-4B6F-B22D-B3022535B108}"},
    {u"{5F325C43-4F27-4318-82DB-42F2F5035A68}", u"{C518E522-0427-4547-98E8-5BAA16E9F6D1}"},
    {u"{474555C8-07CE-493D-829F-BBC0EA8197A0}", u"{41DA050E-53DA-4D2C-AA0A-8436116A7CCB}"},
    {u"{5E5CA468-F7D9-452A-9829-ECECBC3B52CC}", u"{662542CC-9F40-4CE2-88E8-030F459BDD54}"},
    {u"{75D47EA0-3937-4792-8C72-B97BE97FC434}", u"{2AF3CFD0-3F53-4A91-A8C7-E9AB96CA84E0}"},
    {u"{BF737FB0-F86A-40C1-AEB6-2E7E16130FE0}", u"{AE963552-0AE8-4A4D-A924-42369BD486F5}"},
};

// Ignores case, so "Tools.PKGX" passes. LoadPackages uses it both for the known list and for the
// folder scan, which may hold files of other kinds.
bool CustomPackageHasPackageExt(const String& fileName) {
  const String ext = PackageFileExt(fileName);
  return AnsiSameText(ext, u".pkg") || AnsiSameText(ext, u".pkgx");
}

// A blank 16 x 16 image in the bitmap file form (24 bits, black), for icons that do not load.
void CustomPackageBlankIcon(TBitmap& bitmap) {
  // With 16 pixels a side the image takes 16 * 16 * 3 = 768 bytes and the file 14 + 40 + 768 =
  // 822. A row is 48 bytes, a multiple of four, so it needs no padding; another side length might.
  constexpr Cardinal side = 16;
  constexpr Cardinal pixels = side * side * 3;
  constexpr Cardinal size = 14 + 40 + pixels;
  // The zero fill does part of the work: it makes the pixels black and leaves header fields not
  // set below, such as the compression, at 0 for uncompressed.
  TBytes bytes(size, 0);
  // Writes the low byte first, as the bitmap form wants on any machine: 822 becomes 36 03 00 00 in
  // hexadecimal.
  auto put32 = [&](size_t at, Cardinal v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<Byte>(v >> (8 * i));
  };
  bytes[0] = 'B';
  bytes[1] = 'M';
  put32(2, size);
  // The pixels start at offset 54, behind the 14-byte file header and the 40-byte info header.
  put32(10, 14 + 40);
  put32(14, 40);
  put32(18, side);
  put32(22, side);
  // One plane and 24 bits per pixel. Both are 16-bit fields, but the values fit the low byte and
  // the high byte is already 0.
  bytes[26] = 1;
  bytes[28] = 24;
  put32(34, pixels);
  bitmap.LoadFromBytes(bytes);
}

// Turns an icon text into a bitmap and falls back to the blank one when the text cannot be read,
// so that a bad icon does not keep a package from loading. The caller owns the result.
std::unique_ptr<TBitmap> CustomPackageIcon(const String& text) {
  auto bitmap = std::make_unique<TBitmap>();
  try {
    TBitmapUtils::SetBitmapFromString(text, *bitmap);
  } catch (const Exception&) {
    // Starts over with a new bitmap, since the failed attempt may have left the first one half
    // filled.
    bitmap = std::make_unique<TBitmap>();
    CustomPackageBlankIcon(*bitmap);
  }
  return bitmap;
}

// Counts changes to the loaded definitions. It is atomic, so it can be read without a lock, and it
// starts at 1, which lets a reader use 0 for "nothing fetched yet".
std::atomic<UInt64> gDefinitionsStamp{1};

// Call it after changing the package list or the action index; a reader that cached definitions
// under the old stamp otherwise keeps using them.
void DefinitionsChanged() { gDefinitionsStamp.fetch_add(1); }

// The pointer does not keep the package alive, so an entry has to go when its package leaves
// FPackages.
struct TCustomActionIndexEntry {
  String FileName;
  IZCUserActionPackageDef* Package = nullptr;  // the line's package, which FPackages holds
};

// The service behind IZCCustomActionServices. Its lists and maps are used without a lock, so calls
// must not overlap between threads.
class TZCCustomActionServices : public TInterfacedObject, public virtual IZCCustomActionServices {
 public:
  TZCCustomActionServices() {
    for (const auto& alias : kCustomActionTypeAliases) FActionTypeAliases.emplace_back(alias[0], alias[1]);
    // Raising the stamp here and in the destructor keeps a cache filled from one instance from
    // being taken as current for the next.
    DefinitionsChanged();
  }
  ~TZCCustomActionServices() override { DefinitionsChanged(); }

  bool GetLoaded() override { return FLoaded; }
  // A running total that is not reset between loads; LoadPackages compares it before and after to
  // judge its own run.
  Integer GetLoadErrorCount() override { return FLoadErrorCount; }
  Integer GetActionCount() override { return static_cast<Integer>(FActionIndex.size()); }
  bool LoadPackages(const String& directory, bool isIDE, const String& exclusive, bool fileNamesInFeedback) override;
  bool ReloadPackage(const String& fileName) override;
  bool UnloadPackage(const String& fileName) override;
  void ReloadAll() override;
  Ref<IZCUserActionPackageDef> LoadFromStream(TStream* stream, const String& fileName, bool isIDE) override;
  Ref<IZCUserActionPackageDef> LoadFromEncryptedStream(TStream* stream, const String& fileName, bool isIDE) override;
  Ref<IZCUserActionDef> GetActionDef(const String& actionTypeID) override;
  Ref<IZCUserOptionsDef> GetOptionsDef(const String& optionTypeID) override;
  Ref<IZCUserActionPackageDef> GetActionPackage(const String& actionTypeID) override;
  Ref<IZCUserActionPackageDef> GetOptionsPackage(const String& optionTypeID) override;
  String MapActionTypeID(const String& actionTypeID) override;
  void Clear() override;
  void SetPackageErrorCallback(const TPackageLoadErrorCallback& callback) override { FPackageErrorCallback = callback; }
  void SetPackageFeedbackCallback(const TPackageLoadFeedbackProc& callback) override {
    FPackageFeedbackCallback = callback;
  }

 private:
  using TPackageLine = std::pair<String, Ref<IZCUserActionPackageDef>>;

  Ref<IZCUserActionPackageDef> LoadPackageFile(const String& fileName, bool isIDE, const String& description);
  Ref<IZCUserActionPackageDef> RegisterPackage(const Ref<IZCUserActionPackageDef>& package, bool isIDE,
                                               const String& description);
  void RegisterPackageParts(const Ref<IZCUserActionPackageDef>& package);
  // Takes back what RegisterPackageParts did for the package, and its line.
  void UndoPackage(const Ref<IZCUserActionPackageDef>& package);
  // Without a callback the text is dropped. The error count is kept separately by LoadPackageFile.
  void ReportError(TPackageErrorReason reason, const String& packageName, const String& text) {
    if (FPackageErrorCallback) FPackageErrorCallback(reason, packageName, text);
  }
  void Feedback(const String& text) {
    if (FPackageFeedbackCallback) FPackageFeedbackCallback(text);
  }
  Integer IndexOfPackage(const String& fileName) const;
  void DropLine(IZCUserActionPackageDef* package);
  Ref<IZCUserActionPackageDef> PackageOfAction(const String& actionTypeID);
  Ref<IZCUserActionPackageDef> PackageOfOption(const String& optionTypeID);

  // Set once LoadPackages has run to its end, even when single packages failed.
  bool FLoaded = false;
  Integer FLoadErrorCount = 0;
  // File name and package in load order. A reloaded package moves to the end, which ReloadAll
  // relies on.
  std::vector<TPackageLine> FPackages;
  // Keys are lower-cased ids, so each lookup must lower-case its id too; otherwise an id written
  // in another case would be missed.
  std::map<String, TCustomActionIndexEntry> FActionIndex;
  std::map<String, TCustomActionIndexEntry> FOptionIndex;
  TPackageLoadErrorCallback FPackageErrorCallback;
  TPackageLoadFeedbackProc FPackageFeedbackCallback;
  // The old id comes first and the current one second.
  std::vector<std::pair<String, String>> FActionTypeAliases;
};

// Closes the custom action register's update bracket on every path.
class TCustomActionUpdateBracket {
 public:
  // If the register cannot be had, the constructor throws before BeginUpdate, and no destructor
  // runs to end an update that was not begun.
  TCustomActionUpdateBracket() : FRegister(CustomActionRegister()) { FRegister->BeginUpdate(); }
  ~TCustomActionUpdateBracket() { FRegister->EndUpdate(); }
  // A copy would call EndUpdate a second time for one BeginUpdate.
  TCustomActionUpdateBracket(const TCustomActionUpdateBracket&) = delete;
  TCustomActionUpdateBracket& operator=(const TCustomActionUpdateBracket&) = delete;

 private:
  Ref<ICoreCustomActionRegister> FRegister;
};

// Compares the names as text, ignoring case. The same file reached by a differently written path
// therefore counts as another package. Returns -1 when none matches.
Integer TZCCustomActionServices::IndexOfPackage(const String& fileName) const {
  for (size_t i = 0; i < FPackages.size(); ++i)
    if (AnsiSameText(FPackages[i].first, fileName)) return static_cast<Integer>(i);
  return -1;
}

// Searches by pointer and not by file name, because RegisterPackage adds its line before the
// checks: when the name is already held, the older package must keep its line. Erasing invalidates
// the iterator, hence the return right after.
void TZCCustomActionServices::DropLine(IZCUserActionPackageDef* package) {
  for (auto it = FPackages.begin(); it != FPackages.end(); ++it)
    if (it->second.get() == package) {
      FPackages.erase(it);
      DefinitionsChanged();
      return;
    }
}

// Loads the packages named in exclusive, or else the enabled ones of the package list followed by
// new files in directory. Returns true when this run added no load errors; a missing file is a
// warning and does not count.
bool TZCCustomActionServices::LoadPackages(const String& directory, bool isIDE, const String& exclusive,
                                           bool fileNamesInFeedback) {
  const String folder = TPathUtils::IncludeTrailingDelimiter(directory);
  const Integer errorsBefore = FLoadErrorCount;
  // One update bracket spans the whole run, so the register sees a single update instead of one
  // per package, and it is closed even if something below throws.
  TCustomActionUpdateBracket bracket;
  std::vector<String> candidates;
  Ref<IZCPackagesList> list;
  // With exclusive given, list stays null and the folder scan is skipped, so such a run leaves the
  // package list unchanged.
  if (!exclusive.empty()) {
    TPackageList pieces;
    pieces.LoadFromCommaDelimitedList(exclusive);
    for (Integer i = 0; i < pieces.Count(); ++i) candidates.push_back(pieces.Strings(i));
  } else {
    list = GetPackagesList();
    list->Load();
    for (Integer i = 0; i < list->GetCount(); ++i)
      if (list->IsEnabledByIndex(i)) candidates.push_back(list->GetName(i));
  }
  bool changed = false;
  std::vector<String> missing;
  for (const String& file : candidates) {
    if (!CustomPackageHasPackageExt(file)) continue;
    // A package held already would only warn that it duplicates itself.
    if (IndexOfPackage(file) >= 0) continue;
    if (TPathUtils::FileExists(file)) {
      String description = file;
      if (list) description = list->GetValue(list->KnownPackageIndex(file));
      Feedback(fileNamesInFeedback ? u"Loading : " + file : u"Loading : " + description + u"...");
      LoadPackageFile(file, isIDE, description);
    } else if (FPackageErrorCallback) {
      ReportError(TPackageErrorReason::erCustomErrorMessage, file,
                  u"WARNING : Package file " + file +
                      u" not found. This package has been removed from the Package Manager.");
      // Only noted here; the list entry itself is taken out after the loop.
      missing.push_back(file);
    }
  }
  if (list)
    for (const String& file : missing) {
      // Looked up by name each time, because every removal shifts the indexes behind it.
      const Integer index = list->KnownPackageIndex(file);
      if (index < 0) continue;
      list->RemoveKnownPackage(index);
      changed = true;
    }
  if (exclusive.empty()) {
    // The names are gathered first, so the search is already closed when loading starts.
    std::vector<String> found;
    TSearchRec rec;
    if (FindFirst(folder + u"*", faAnyFile & ~faDirectory, rec) == 0) {
      do {
        if ((rec.Attr & faDirectory) == 0 && CustomPackageHasPackageExt(rec.Name)) found.push_back(rec.Name);
      } while (FindNext(rec) == 0);
      // Belongs inside the branch: a search that FindFirst did not open has nothing to close.
      FindClose(rec);
    }
    for (const String& name : found) {
      const String file = folder + name;
      // A file the list knows was dealt with above, or is disabled and must stay so; one marked as
      // removed must not come back just because it still lies in the folder.
      if (list->KnownPackageIndex(file) != -1 || list->IsRemovedActionDefPackage(file)) continue;
      Ref<IZCUserActionPackageDef> package;
      // A package that is already held, for instance from an earlier exclusive load, is not loaded
      // again but still gets its entry in the list.
      if (const Integer held = IndexOfPackage(file); held >= 0) {
        package = FPackages[held].second;
      } else {
        Feedback(u"Loading new package from " + file + u"...");
        package = LoadPackageFile(file, isIDE, String());
      }
      // A file that failed is not made known, so the next run tries it again as new.
      if (!package) continue;
      list->AddKnownPackage(file, package->GetName(), true);
      changed = true;
    }
  }
  if (changed) list->Save();
  FLoaded = true;
  return FLoadErrorCount == errorsBefore;
}

// Reads and registers one file. Exceptions end here: they become a counted and reported error and
// a null result, so one bad file does not stop LoadPackages.
Ref<IZCUserActionPackageDef> TZCCustomActionServices::LoadPackageFile(const String& fileName, bool isIDE,
                                                                       const String& description) {
  Ref<IZCUserActionPackageDef> result;
  String error;
  try {
    Ref<IZCUserActionPackageDef> package = TCoreIoC::Resolve<IZCUserActionPackageDef>();
    if (package->LoadFromFile(fileName, error)) {
      // The read succeeded, so any text it left must not be taken for a failure by the check at
      // the end.
      error.clear();
      result = RegisterPackage(package, isIDE, description);
      // RegisterPackage has reported its refusal itself. It is counted here, and since error is
      // empty the block below does not count it again.
      if (!result) ++FLoadErrorCount;
    }
  } catch (const EPackageFormatError& e) {
    // Handled ahead of the general Exception so that the path of the faulty element can be added
    // to the message.
    error = e.Message();
    if (!e.Path().empty()) error += u"\r\nElement: " + e.Path();
  } catch (const Exception& e) {
    error = e.Message();
  }
  if (!error.empty()) {
    ++FLoadErrorCount;
    ReportError(TPackageErrorReason::erLoadingError, fileName, error);
  }
  return result;
}

// Admits a package in three steps: check its actions, load its library, register its parts. A
// duplicate id or a library failure is reported and gives null; an empty serialize name or a
// failing registration raises. In each case the package's line is gone again afterwards.
Ref<IZCUserActionPackageDef> TZCCustomActionServices::RegisterPackage(const Ref<IZCUserActionPackageDef>& package,
                                                                       bool isIDE, const String& description) {
  const String fileName = package->GetFileName();
  // The line goes in before the checks, so each way of refusing below has to take it out again.
  FPackages.emplace_back(fileName, package);
  DefinitionsChanged();
  // Everything that can refuse the package is asked before anything is registered.
  std::map<String, bool> ids;
  for (Integer i = 0; i < package->GetActionCount(); ++i) {
    Ref<IZCUserActionDef> action = package->GetAction(i);
    const String key = LowerCase(action->GetActionID());
    // Looks for the id among the loaded packages and among this package's earlier actions. Keys
    // ignore case: "{AB}" and "{ab}" in one package both become "{ab}" and clash. A single clash
    // refuses the whole package.
    if (FActionIndex.count(key) || !ids.emplace(key, true).second) {
      DropLine(package.get());
      String text = u"WARNING : " + fileName;
      if (!description.empty()) text += u" (" + description + u")";
      ReportError(TPackageErrorReason::erCustomErrorMessage, String(),
                  text + u" contains actions which are already loaded. The duplicate actions will not be loaded. "
                         u"To rectify, go to Tools -> Package Manager and check for duplicate files.");
      return nullptr;
    }
    // Matters just for types that have an action class, since the others are not passed to the
    // register. Checking here avoids a failure halfway through registration.
    if (CustomActionClasses[static_cast<Byte>(action->GetActionImplType())] && action->GetSerializeAs().empty()) {
      DropLine(package.get());
      throw Exception(u"Action [" + action->GetActionName() + u"] had no serialize as value");
    }
  }
  // The library comes before the registration, so when it fails only the line needs taking back.
  if (const String library = package->GetAssociatedBPL(); !library.empty()) {
    String error;
    try {
      // A plain false brings no reason with it, so a general text stands in; an exception supplies
      // its own message.
      if (!CorePackageLoaderService()->LoadPackage(library, NewPackageLoadContext(isIDE)))
        error = u"An unknown error occured.";
    } catch (const Exception& e) {
      error = e.Message();
    }
    if (!error.empty()) {
      DropLine(package.get());
      ReportError(TPackageErrorReason::erLoadingError, fileName,
                  u"Package associated BPL could not be loaded: " + error);
      return nullptr;
    }
  }
  // Catches every kind of exception, undoes what was registered so far and passes the exception on
  // unchanged.
  try {
    RegisterPackageParts(package);
  } catch (...) {
    UndoPackage(package);
    throw;
  }
  return package;
}

// Registers property sets first, then actions, then options. It may throw partway; the caller
// answers that with UndoPackage.
void TZCCustomActionServices::RegisterPackageParts(const Ref<IZCUserActionPackageDef>& package) {
  const String fileName = package->GetFileName();
  Ref<IZCPropertySetTypeRegistry> propertySets = TPropertySetServices::TypeRegistry();
  for (Integer i = 0; i < package->GetPropertySetCount(); ++i)
    propertySets->RegisterCustomPropertySet(package->GetPropertySet(i));
  Ref<ICoreCustomActionRegister> registry = CustomActionRegister();
  bool registered = false;
  for (Integer i = 0; i < package->GetActionCount(); ++i) {
    Ref<IZCUserActionDef> action = package->GetAction(i);
    FActionIndex[LowerCase(action->GetActionID())] = {fileName, package.get()};
    DefinitionsChanged();
    TZCUserActionClass cls = CustomActionClasses[static_cast<Byte>(action->GetActionImplType())];
    // The action is in the index by now, so GetActionDef finds it, but without a class for its
    // type it does not enter the register.
    if (!cls) continue;
    std::unique_ptr<TBitmap> icon = CustomPackageIcon(action->GetIconString());
    TCustomActionRegoRec record;
    record.Name = action->GetActionName();
    record.Category = action->GetCategory();
    record.Package = fileName;
    record.ActionClass = cls;
    // A bare pointer: icon has to live until RegisterCustomAction returns, which is why it is held
    // in the loop body and not in the record.
    record.Bitmap = icon.get();
    record.CustomActionID = action->GetActionID();
    record.SerializeAs = action->GetSerializeAs();
    record.SearchKeyWords = action->GetSearchKeyWords();
    registry->RegisterCustomAction(record);
    registered = true;
  }
  Ref<IZCUserOptionsDef> options = package->GetOptions();
  // Options are offered only if at least one action of the package was registered and there is a
  // property or a page to show.
  if (registered && options && (options->GetPropertyCount() > 0 || options->GetOptionPageCount() > 0)) {
    std::unique_ptr<TBitmap> icon = CustomPackageIcon(options->GetIconString());
    // The options service reads the title back through GetOptionsDef, so the index comes first.
    FOptionIndex[LowerCase(options->GetOptionGUID())] = {fileName, package.get()};
    CustomOptionsService()->RegisterCustomOptions(options->GetOptionGUID(), options->GetSearchKeyWords(), icon.get());
  }
}

// Copes with a registration that stopped anywhere: actions without an index entry for this very
// package are passed over, because they were not reached or belong to another package.
void TZCCustomActionServices::UndoPackage(const Ref<IZCUserActionPackageDef>& package) {
  Ref<ICoreCustomActionRegister> registry = CustomActionRegister();
  for (Integer i = 0; i < package->GetActionCount(); ++i) {
    Ref<IZCUserActionDef> action = package->GetAction(i);
    auto it = FActionIndex.find(LowerCase(action->GetActionID()));
    if (it == FActionIndex.end() || it->second.Package != package.get()) continue;
    FActionIndex.erase(it);
    DefinitionsChanged();
    registry->UnregisterCustomAction(action->GetActionName(), action->GetCategory(), action->GetActionID());
  }
  if (Ref<IZCUserOptionsDef> options = package->GetOptions()) {
    auto it = FOptionIndex.find(LowerCase(options->GetOptionGUID()));
    if (it != FOptionIndex.end() && it->second.Package == package.get()) FOptionIndex.erase(it);
  }
  Ref<IZCPropertySetTypeRegistry> propertySets = TPropertySetServices::TypeRegistry();
  for (Integer i = 0; i < package->GetPropertySetCount(); ++i)
    propertySets->UnregisterCustomPropertySet(package->GetPropertySet(i));
  // Comes last, since the index entries point to the package that this line holds.
  DropLine(package.get());
}

// Returns true at once when the file time is unchanged. Otherwise the old package is unloaded
// before the new one is read, because its ids would be refused as duplicates; if the new one then
// fails to load, neither is registered.
bool TZCCustomActionServices::ReloadPackage(const String& fileName) {
  const Integer index = IndexOfPackage(fileName);
  if (index < 0) throw Exception(u"Package file not loaded : " + fileName);
  const bool exists = TPathUtils::FileExists(fileName);
  // Changed means the file's time is not the one it had when read: a clock that stands, runs ahead or goes
  // back cannot hide a change or invent one.
  if (exists && FPackages[index].second->GetLoadedFileTime() == TFileInfo::GetFileDateTime(fileName)) return true;
  // Unloads first and tests for the file afterwards, so a package whose file has vanished is taken
  // out before the exception is raised.
  if (UnloadPackage(fileName) && !exists) throw Exception(u"Package file not found : " + fileName);
  return LoadPackageFile(fileName, true, String()) != nullptr;
}

// Returns false when no package of that name is held, which is not an error here; ReloadPackage
// raises in that case.
bool TZCCustomActionServices::UnloadPackage(const String& fileName) {
  const Integer index = IndexOfPackage(fileName);
  if (index < 0) return false;
  // This reference keeps the package alive to the end of the method, even after DropLine has
  // released the list's own.
  Ref<IZCUserActionPackageDef> package = FPackages[index].second;
  Ref<ICoreCustomActionRegister> registry = CustomActionRegister();
  for (Integer i = 0; i < package->GetActionCount(); ++i) {
    Ref<IZCUserActionDef> action = package->GetAction(i);
    // A key another package holds stays with it.
    auto it = FActionIndex.find(LowerCase(action->GetActionID()));
    if (it == FActionIndex.end() || it->second.Package != package.get()) continue;
    registry->UnregisterCustomAction(action->GetActionName(), action->GetCategory(), action->GetActionID());
    FActionIndex.erase(it);
    DefinitionsChanged();
  }
  if (Ref<IZCUserOptionsDef> options = package->GetOptions()) {
    auto it = FOptionIndex.find(LowerCase(options->GetOptionGUID()));
    if (it != FOptionIndex.end() && it->second.Package == package.get()) FOptionIndex.erase(it);
  }
  DropLine(package.get());
  return true;
}

// Tries each package that has a folder in its name, collects the failures and raises one exception
// listing them at the end.
void TZCCustomActionServices::ReloadAll() {
  TCustomActionUpdateBracket bracket;
  String failed;
  // Runs backwards because a reloaded package is appended. With A, B, C, going forwards would turn
  // the list into B, C, A and then visit C, skipping B; going backwards, index 2 reloads C in
  // place, index 1 gives A, C, B and index 0 gives C, B, A.
  for (Integer i = static_cast<Integer>(FPackages.size()) - 1; i >= 0; --i) {
    // A reload that fails can leave the list shorter, so the index is tested against its present
    // size.
    if (i >= static_cast<Integer>(FPackages.size())) continue;
    // Has to be a copy: ReloadPackage erases the line, and a reference into it would dangle.
    const String fileName = FPackages[i].first;
    // A bare name such as "Tools.pkgx" gives no folder to read from, as can happen with a package
    // loaded from a stream.
    if (fileName == TPathUtils::ExtractFileName(fileName)) continue;
    try {
      if (!ReloadPackage(fileName)) failed += u"\r\n" + fileName;
    } catch (const Exception& e) {
      failed += u"\r\n" + fileName + u": " + e.Message();
    }
  }
  if (!failed.empty()) throw Exception(u"The following packages failed to reload:" + failed);
}

// Gives null both when the stream cannot be read and when RegisterPackage refuses the package;
// exceptions reach the caller, unlike in LoadPackageFile. The file name is set before registering,
// because RegisterPackage takes it from the package for the list and the index.
Ref<IZCUserActionPackageDef> TZCCustomActionServices::LoadFromStream(TStream* stream, const String& fileName,
                                                                      bool isIDE) {
  Ref<IZCUserActionPackageDef> package = TCoreIoC::Resolve<IZCUserActionPackageDef>();
  String error;
  const bool read = package->LoadFromStream(stream, String(), error);
  package->SetFileName(fileName);
  if (!read) return nullptr;
  return RegisterPackage(package, isIDE, String());
}

// Decrypts the whole stream from its start into memory and then goes the way of a plain stream.
Ref<IZCUserActionPackageDef> TZCCustomActionServices::LoadFromEncryptedStream(TStream* stream,
                                                                               const String& fileName, bool isIDE) {
  stream->SetPosition(0);
  TMemoryStream plain;
  TCryptoUtils::DecryptStream(stream, &plain, GetPackageKey());
  // Writing left the position at the end, where a read would find nothing.
  plain.SetPosition(0);
  return LoadFromStream(&plain, fileName, isIDE);
}

// Accepts old and current ids in any case. The index gives a bare pointer, so the list is searched
// for the line holding it, which yields a counted reference and confirms that the package is still
// held.
Ref<IZCUserActionPackageDef> TZCCustomActionServices::PackageOfAction(const String& actionTypeID) {
  auto it = FActionIndex.find(LowerCase(MapActionTypeID(actionTypeID)));
  if (it == FActionIndex.end()) return nullptr;
  for (const TPackageLine& line : FPackages)
    if (line.second.get() == it->second.Package) return line.second;
  return nullptr;
}

// Works like PackageOfAction, except that option ids have no aliases and are looked up as given.
Ref<IZCUserActionPackageDef> TZCCustomActionServices::PackageOfOption(const String& optionTypeID) {
  auto it = FOptionIndex.find(LowerCase(optionTypeID));
  if (it == FOptionIndex.end()) return nullptr;
  for (const TPackageLine& line : FPackages)
    if (line.second.get() == it->second.Package) return line.second;
  return nullptr;
}

Ref<IZCUserActionDef> TZCCustomActionServices::GetActionDef(const String& actionTypeID) {
  Ref<IZCUserActionPackageDef> package = PackageOfAction(actionTypeID);
  // The id is mapped again because the package knows the action under its current id, not under an
  // old one.
  return package ? package->FindActionByID(MapActionTypeID(actionTypeID)) : nullptr;
}

Ref<IZCUserActionPackageDef> TZCCustomActionServices::GetActionPackage(const String& actionTypeID) {
  return PackageOfAction(actionTypeID);
}

Ref<IZCUserOptionsDef> TZCCustomActionServices::GetOptionsDef(const String& optionTypeID) {
  Ref<IZCUserActionPackageDef> package = PackageOfOption(optionTypeID);
  return package ? package->GetOptions() : nullptr;
}

Ref<IZCUserActionPackageDef> TZCCustomActionServices::GetOptionsPackage(const String& optionTypeID) {
  return PackageOfOption(optionTypeID);
}

// Makes one replacement and does not chain. None of the current ids in the table is also an old
// one, so mapping an already mapped id changes nothing. An id without an alias comes back as it
// was.
String TZCCustomActionServices::MapActionTypeID(const String& actionTypeID) {
  for (const auto& [oldID, currentID] : FActionTypeAliases)
    if (SameText(oldID, actionTypeID)) return currentID;
  return actionTypeID;
}

// Empties this object's own state, including both callbacks, which must be set again before the
// next load if reports are wanted. To take a package's actions out of the register as well, use
// UnloadPackage.
void TZCCustomActionServices::Clear() {
  FPackages.clear();
  DefinitionsChanged();
  // The indexes must be emptied along with the list, since their pointers refer to the packages
  // just released.
  FActionIndex.clear();
  FOptionIndex.clear();
  FPackageErrorCallback = nullptr;
  FPackageFeedbackCallback = nullptr;
}

// Hands the container a factory, so the service is created when first resolved, and fills the
// class table that registering packages depends on.
void RegisterCustomActionServices() {
  TCoreIoCRegister::RegisterType<IZCCustomActionServices>(true, [] { return NewCustomActionServices(); });
  InitCustomActionServices();
}
KX_STARTUP_STEP(TStartupStep::CustomActionServices, RegisterCustomActionServices);

}  // namespace

// The class sits in the unnamed namespace, so other files can create an instance only through this
// function.
Ref<IZCCustomActionServices> NewCustomActionServices() {
  return Ref<IZCCustomActionServices>(New<TZCCustomActionServices>());
}

Ref<IZCCustomActionServices> TCoreCustomActions::Services() { return TCoreIoC::Resolve<IZCCustomActionServices>(); }

// Compare for inequality with the value kept from last time; a different stamp means that cached
// definitions have to be fetched again.
UInt64 TCoreCustomActions::DefinitionsStamp() { return gDefinitionsStamp.load(); }

// The new package is just named, not registered: lookups by id do not find its actions until it
// has been loaded through the service.
Ref<IZCUserActionPackageDef> TCustomActionPackageDef::NewActionPackageDef(const String& name) {
  Ref<IZCUserActionPackageDef> package = TCoreIoC::Resolve<IZCUserActionPackageDef>();
  package->SetName(name);
  return package;
}

// Both script types share one class. A type with a null entry in this table is skipped when
// actions are registered, so a new implementation type needs its line here.
void InitCustomActionServices() {
  CustomActionClasses[static_cast<Byte>(TZCUserActionImplType::atScript)] = ActionClassOf<TZCScriptBasedAction>();
  CustomActionClasses[static_cast<Byte>(TZCUserActionImplType::atRuntimeScript)] = ActionClassOf<TZCScriptBasedAction>();
  CustomActionClasses[static_cast<Byte>(TZCUserActionImplType::atComObject)] = ActionClassOf<TZCComBasedAction>();
}

// Once the last reference is gone the destructor raises the stamp, which tells holders of cached
// definitions that they are out of date.
void CustomActionService::Shutdown() { TCoreIoC::ReleaseSingleton<IZCCustomActionServices>(); }

}  // namespace Kestrix
