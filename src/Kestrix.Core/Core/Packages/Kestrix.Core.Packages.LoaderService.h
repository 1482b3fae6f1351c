// The package loader: loads the known, enabled plug-in libraries (".so", any letter case) in list order and
// calls each one's entries, so that it registers its action types and more. Libraries stay mapped after
// they are unloaded (RTLD_NODELETE), because the registries keep their types.
#pragma once

#include <cstdint>
#include <functional>

#include "Core/Kestrix.Core.PluginAPI.h"
#include "RTL/Classes.h"
#include "RTL/TypInfo.h"

namespace Kestrix {

// A loaded library's handle; 0 for none.
using HMODULE = std::uintptr_t;

// Entries are a package path, "=" and a description (or a bare path), each with its module handle.
class KX_API TPackageList : public TStringList {
 public:
  // The first entry whose path equals the argument's (ignoring case), else -1.
  Integer PackageIndex(const String& package) const;
  bool PackageInList(const String& package, bool checkLoaded) const;
  void RemovePackage(const String& package);
  HMODULE GetHModule(Integer index) const;
  void SetHModule(Integer index, HMODULE module);
  // Appends every piece between ";" in order, an empty one too, but not an empty last piece.
  void LoadFromCommaDelimitedList(const String& list);
};

KX_ENUM(TPackageErrorReason, Byte, erLoadingError, erAlreadyLoaded, erCustomErrorMessage)

using TPackageLoadFeedbackProc = std::function<void(const String& msg)>;
// The loader ignores the answer.
using TPackageLoadErrorCallback =
    std::function<bool(TPackageErrorReason reason, const String& packageName, const String& errorStr)>;

struct ICorePackageLoaderService : virtual IInterface {
  KX_INTERFACE_NOGUID(ICorePackageLoaderService)
  // Loads the exclusive list's libraries, or else the enabled known ones of the options store; a library
  // that fails goes to the error callback and loading goes on. Always true.
  virtual bool LoadPackages(bool isIDE, bool showFileNames, const TPackageLoadFeedbackProc& feedback,
                            const String& exclusiveList) = 0;
  virtual void UnloadAll() = 0;
  virtual bool IsPackageLoaded(const String& package) = 0;
  // Calls each loaded library's Finalize and releases it; raises the first failure after all are done.
  virtual void UnloadPackages(TPackageList& list) = 0;
  virtual TPackageList& GetKnownPackages() = 0;
  virtual TPackageList& GetDisabledPackages() = 0;
  virtual TPackageList& GetDynamicallyLoadedPackages() = 0;
  virtual TStringList& GetKnownPackageDescriptions() = 0;
  virtual TPackageLoadErrorCallback GetErrorCallback() = 0;
  virtual void SetErrorCallback(const TPackageLoadErrorCallback& callback) = 0;
  // 1 when the package is loaded already; 0 for a library without ZCRegister. Raises EPackageError.
  virtual HMODULE LoadPackage(const String& packagePath, const Ref<IPackageLoadContext>& context) = 0;
};

// The loader from the service registry.
KX_API Ref<ICorePackageLoaderService> CorePackageLoaderService();
// A loader of its own (the service registry makes its singleton with it).
KX_API Ref<ICorePackageLoaderService> NewCorePackageLoaderService();
KX_API Ref<IPackageLoadContext> NewPackageLoadContext(bool isIDE);

}  // namespace Kestrix
