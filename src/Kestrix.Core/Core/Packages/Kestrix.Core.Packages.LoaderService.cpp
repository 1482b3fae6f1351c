/*
 * Turns lists of package paths into loaded plug-in libraries and releases them again. LoadPackages
 * collects the entries, from the caller's list or the options store, and passes each library to
 * LoadLibraryOf, which checks it, initializes it and lets it register through the load context.
 * The returned handle is kept in the list entry, and a nonzero handle is what marks a package as
 * loaded for the queries and for UnloadPackages. LoadPackages reports a failing library to the
 * callback and goes on, whereas LoadPackage lets the exception reach its caller.
 */
#include "Core/Packages/Kestrix.Core.Packages.LoaderService.h"

#include <dlfcn.h>

#include <cstring>
#include <unordered_set>

#include "Core/Actions/Kestrix.Core.Actions.Service.Internal.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Packages/Kestrix.Core.Packages.List.h"
#include "Core/Variables/Kestrix.Core.Variables.GlobalNamespaceManager.h"
#include "Kestrix.BuildStamp.h"
#include "RTL/LazyLibrary.h"

namespace Kestrix {

// ---- TPackageList -------------------------------------------------------------------------------------------

namespace {
// The result is a view into the entry and lives no longer than it. PackageIndex cuts both sides
// with it, so a lookup may pass a bare path or a whole "path=description" entry.
StringView PathPart(StringView entry) {
  const auto eq = entry.find(u'=');
  return eq == StringView::npos ? entry : entry.substr(0, eq);
}
}  // namespace

Integer TPackageList::PackageIndex(const String& package) const {
  const StringView wanted = PathPart(package);
  for (Integer i = 0; i < Count(); ++i)
    if (AnsiSameText(PathPart(Strings(i)), wanted)) return i;
  return -1;
}

bool TPackageList::PackageInList(const String& package, bool checkLoaded) const {
  const Integer index = PackageIndex(package);
  return index >= 0 && (!checkLoaded || GetHModule(index) != 0);
}

void TPackageList::RemovePackage(const String& package) {
  const Integer index = PackageIndex(package);
  if (index >= 0) Delete(index);
}

// The handle lives in the entry's object slot; the list never owns what is there.
HMODULE TPackageList::GetHModule(Integer index) const { return reinterpret_cast<HMODULE>(Objects(index)); }
void TPackageList::SetHModule(Integer index, HMODULE module) { PutObject(index, reinterpret_cast<TObject*>(module)); }

void TPackageList::LoadFromCommaDelimitedList(const String& list) {
  // "a;;b;" gives "a", an empty entry and "b": after the last separator start equals the size, so
  // the loop runs once more and adds nothing.
  size_t start = 0;
  while (start <= list.size()) {
    const auto sep = list.find(u';', start);
    if (sep == String::npos) {
      if (start < list.size()) Add(list.substr(start));
      break;
    }
    Add(list.substr(start, sep - start));
    start = sep + 1;
  }
}

// ---- The load context ---------------------------------------------------------------------------------------

namespace {

class TPackageLoadContext : public TInterfacedObject, public virtual IPackageLoadContext {
 public:
  explicit TPackageLoadContext(bool isIDE) : FIsIDE(isIDE) {}
  bool GetIsIDE() override { return FIsIDE; }
  void AddSystemVariable(const String& name, const String& value, const String& description) override {
    SystemNamespace()->AddVariable(name, u"System", TVariableType::btVariant, String(), value, false, false, false,
                                   String(), description);
  }
  bool IsSystemVariableDefined(const String& name) override { return SystemNamespace()->IsVariableDefined(name); }

 private:
  static Ref<IVariableNameSpace> SystemNamespace() {
    return TCoreGlobalVariableNamespaceManager::Service()->GetSystemVariableNamespace();
  }
  bool FIsIDE;
};

// ---- Loading one library ------------------------------------------------------------------------------------

// The search path is never asked: a name that is not absolute lies below the program folder. Missing symbols
// fail here rather than at the first call, and the code stays mapped after dlclose.
HMODULE LoadLibraryOf(const String& packagePath, const Ref<IPackageLoadContext>& context) {
  const String path = PackagePathToAbsolute(packagePath);
  String error;
  void* module = LoadLibraryForGood(path, error);
  if (!module) throw EPackageError(u"Can't load package \"" + path + u"\": " + error);
  // Never returns, so the code after each call can rely on the symbol it has just tested.
  auto refuse = [&](const String& why) {
    dlclose(module);
    throw EPackageError(u"Invalid package \"" + path + u"\": " + why);
  };
  auto init = reinterpret_cast<TPluginInitializeProc>(LibrarySymbol(module, "Initialize", error));
  if (!init) refuse(u"no Initialize export");
  // A library compiled against other engine headers disagrees with the engine on the classes they share: none
  // of its entries may run, whether or not it registers anything.
  auto stamp = reinterpret_cast<TPluginBuildStampProc>(LibrarySymbol(module, "KxEngineBuildStamp", error));
  // The stamp entry is the only one called before the comparison, and a library without it is
  // refused like one whose stamp differs.
  if (!stamp || std::strcmp(stamp(), KX_ENGINE_BUILD_STAMP) != 0)
    refuse(u"it was built for another version of the engine");
  // The symbol lookups and the plug-in's entries share this string; clearing it keeps a lookup's
  // text from passing for the plug-in's own message.
  error.clear();
  if (init(&error) != 0) {
    dlclose(module);
    throw EPackageError(error);
  }
  // Has to come before ZCRegister, so that the action service already knows the current package
  // while the library registers. It gets the path as the caller wrote it, not the absolute one.
  ActionServiceInternal()->SetCurrentPackage(packagePath);
  auto reg = reinterpret_cast<TPluginRegisterProc>(LibrarySymbol(module, "ZCRegister", error));
  if (!reg) return 0;  // a library others need, registering nothing: loaded, recorded as not loaded
  // What the plug-in registered before it failed stays registered.
  error.clear();
  // Unlike the failures above, this one does not release the library. The caller gets no handle
  // either, so UnloadPackages passes over it.
  if (reg(context.get(), &error) != 0) throw EPackageError(error);
  return reinterpret_cast<HMODULE>(module);
}

// ---- The loader ---------------------------------------------------------------------------------------------

class TCorePackageLoaderService : public TInterfacedObject, public virtual ICorePackageLoaderService {
 public:
  // Destructors are noexcept by default: an exception leaving this one would terminate the
  // process.
  ~TCorePackageLoaderService() override {
    try {
      UnloadAll();
    } catch (...) {  // a plug-in's Finalize failing at the end of the process changes nothing
    }
  }
  bool LoadPackages(bool isIDE, bool showFileNames, const TPackageLoadFeedbackProc& feedback,
                    const String& exclusiveList) override;
  void UnloadAll() override {
    // UnloadPackages raises only after finishing its list, so catching here lets the second list
    // be unloaded too before the first message is raised again.
    String first;
    for (TPackageList* list : {&FKnownPackages, &FDynamicallyLoadedPackages}) {
      try {
        UnloadPackages(*list);
      } catch (const Exception& e) {
        if (first.empty()) first = e.Message();
      }
    }
    if (!first.empty()) throw EPackageError(first);
  }
  bool IsPackageLoaded(const String& package) override {
    return FKnownPackages.PackageInList(package, true) || FDynamicallyLoadedPackages.PackageInList(package, true);
  }
  void UnloadPackages(TPackageList& list) override;
  TPackageList& GetKnownPackages() override { return FKnownPackages; }
  TPackageList& GetDisabledPackages() override { return FDisabledPackages; }
  TPackageList& GetDynamicallyLoadedPackages() override { return FDynamicallyLoadedPackages; }
  TStringList& GetKnownPackageDescriptions() override { return FKnownPackageDescriptions; }
  TPackageLoadErrorCallback GetErrorCallback() override { return FErrorCallback; }
  void SetErrorCallback(const TPackageLoadErrorCallback& callback) override { FErrorCallback = callback; }
  HMODULE LoadPackage(const String& packagePath, const Ref<IPackageLoadContext>& context) override;

 private:
  void ReportError(TPackageErrorReason reason, const String& package, const String& error) {
    if (FErrorCallback) FErrorCallback(reason, package, error);
  }

  TPackageList FDynamicallyLoadedPackages;
  TPackageList FKnownPackages;
  TPackageList FDisabledPackages;
  TPackageLoadErrorCallback FErrorCallback;
  TStringList FKnownPackageDescriptions;
};

bool TCorePackageLoaderService::LoadPackages(bool isIDE, bool showFileNames, const TPackageLoadFeedbackProc& feedback,
                                             const String& exclusiveList) {
  const Ref<IPackageLoadContext> context = NewPackageLoadContext(isIDE);
  if (!exclusiveList.empty()) {
    // Both branches append. Entries left from an earlier call are gone through again below, and
    // those with a handle are reported as already loaded.
    FKnownPackages.LoadFromCommaDelimitedList(exclusiveList);
  } else {
    Ref<IZCPackagesList> packages = GetPackagesList();
    packages->Load();
    for (Integer i = 0; i < packages->GetCount(); ++i)
      if (packages->IsEnabledByIndex(i)) FKnownPackages.Add(packages->GetName(i) + u"=" + packages->GetValue(i));
  }
  std::unordered_set<String> loadedNames;  // file names loaded by this call, lower-cased
  for (Integer i = 0; i < FKnownPackages.Count(); ++i) {
    const String entry = FKnownPackages[i];
    const auto eq = entry.find(u'=');
    const String path = eq == String::npos ? entry : entry.substr(0, eq);
    const String description = eq == String::npos ? entry : entry.substr(eq + 1);
    // Only libraries: user-defined package files and empty entries are for the user-defined package service.
    if (!AnsiSameText(PackageFileExt(path), u".so")) continue;
    // Added before the load is tried, so libraries that fail or are skipped as duplicates have a
    // description here too. Positions do not match those in FKnownPackages, which also holds
    // entries that are not libraries.
    FKnownPackageDescriptions.Add(description.empty() ? entry : description);
    const String name = AnsiLowerCase(PackageFileName(path));
    if (FKnownPackages.GetHModule(i) != 0 || loadedNames.count(name)) {
      ReportError(TPackageErrorReason::erAlreadyLoaded,
                  path + u" (" + (description.empty() ? String(u" - No Description - ") : description) + u")",
                  String());
      continue;
    }
    if (feedback) feedback(showFileNames ? u"Loading  : " + path : u"Loading  : " + description + u"...");
    // Noted before the attempt and by file name alone: once "/x/a.so" has been tried, "/y/A.so" is
    // reported as already loaded, even if the first one failed.
    loadedNames.insert(name);
    try {
      if (const HMODULE module = LoadLibraryOf(path, context)) FKnownPackages.SetHModule(i, module);
    } catch (const Exception& e) {
      ReportError(TPackageErrorReason::erLoadingError, path, e.Message());
    } catch (const std::exception& e) {
      ReportError(TPackageErrorReason::erLoadingError, path, FromUTF8(e.what()));
    }
  }
  if (feedback) feedback(String());
  // Keeps later registrations from being counted under the last library.
  ActionServiceInternal()->SetCurrentPackage(String());
  return true;
}

void TCorePackageLoaderService::UnloadPackages(TPackageList& list) {
  String first;
  for (Integer i = 0; i < list.Count(); ++i) {
    const HMODULE module = list.GetHModule(i);
    if (module == 0) continue;
    void* handle = reinterpret_cast<void*>(module);
    String error;
    if (auto finalize = reinterpret_cast<TPluginFinalizeProc>(LibrarySymbol(handle, "Finalize", error))) {
      error.clear();
      // The call stands left of "&&", so Finalize runs for each loaded library even when a failure
      // has already been noted.
      if (finalize(&error) != 0 && first.empty()) first = error.empty() ? String(u"Finalize failed") : error;
    }
    dlclose(handle);
    // With the handle cleared, a second pass, such as the destructor's after an explicit
    // UnloadAll, does not finalize the library again.
    list.SetHModule(i, 0);
  }
  if (!first.empty()) throw EPackageError(first);
}

HMODULE TCorePackageLoaderService::LoadPackage(const String& packagePath, const Ref<IPackageLoadContext>& context) {
  // The 1 only says "loaded"; it is no handle and must not be passed to dlsym or dlclose.
  if (FKnownPackages.PackageInList(packagePath, true)) return 1;
  // The entry goes in before loading, so a package whose load raises stays listed without a
  // handle, and a later LoadPackages tries it again if it is a ".so".
  const Integer index = FKnownPackages.Add(packagePath + u"=" + PackageFileName(packagePath));
  const HMODULE module = LoadLibraryOf(packagePath, context);
  if (module) FKnownPackages.SetHModule(index, module);
  return module;
}

}  // namespace

Ref<ICorePackageLoaderService> NewCorePackageLoaderService() { return Make<TCorePackageLoaderService>(); }
Ref<IPackageLoadContext> NewPackageLoadContext(bool isIDE) { return Make<TPackageLoadContext>(isIDE); }
Ref<ICorePackageLoaderService> CorePackageLoaderService() { return TCoreIoC::Resolve<ICorePackageLoaderService>(); }

namespace {
void RegisterTypes() {
  TCoreIoCRegister::RegisterType<ICorePackageLoaderService>(true, [] { return NewCorePackageLoaderService(); });
}
}  // namespace
// CorePackageLoaderService resolves what this step registers, so the step has to run before its
// first use.
KX_STARTUP_STEP(TStartupStep::UnitRegistrations, RegisterTypes);

}  // namespace Kestrix
