// The process-wide service of the user-defined action packages: it keeps every loaded package and registers
// each of its action definitions as an action type. It runs on the host thread and takes no lock.
#pragma once

#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.Types.h"
#include "Core/Packages/Kestrix.Core.Packages.LoaderService.h"

namespace Kestrix {

class TStream;
struct IZCUserActionDef;
struct IZCUserActionPackageDef;

struct IZCCustomActionServices : virtual IInterface {
  KX_INTERFACE(IZCCustomActionServices, "{518C6F9A-1A2E-4EBB-BCE0-E6826B454574}")
  // True once LoadPackages ran.
  virtual bool GetLoaded() = 0;
  // The packages that failed to load or register since the service was made.
  virtual Integer GetLoadErrorCount() = 0;
  virtual Integer GetActionCount() = 0;
  // The listed packages (or those of exclusive, ";"-separated) and the new files of directory. True when
  // none failed.
  virtual bool LoadPackages(const String& directory, bool isIDE, const String& exclusive,
                            bool fileNamesInFeedback) = 0;
  // Reloads one loaded package when its file changed; raises for a package that is not loaded.
  virtual bool ReloadPackage(const String& fileName) = 0;
  virtual bool UnloadPackage(const String& fileName) = 0;
  // Every loaded package that has a path, last loaded first; one exception lists all failures.
  virtual void ReloadAll() = 0;
  // Nil when reading or registering failed; reading errors go to no callback.
  virtual Ref<IZCUserActionPackageDef> LoadFromStream(TStream* stream, const String& fileName, bool isIDE) = 0;
  virtual Ref<IZCUserActionPackageDef> LoadFromEncryptedStream(TStream* stream, const String& fileName,
                                                               bool isIDE) = 0;
  // By current or old id, ignoring case; nil when no loaded package defines it.
  virtual Ref<IZCUserActionDef> GetActionDef(const String& actionTypeID) = 0;
  // The options page of the loaded package that declares the id (ignoring case); nil when none does.
  virtual Ref<IZCUserOptionsDef> GetOptionsDef(const String& optionTypeID) = 0;
  virtual Ref<IZCUserActionPackageDef> GetActionPackage(const String& actionTypeID) = 0;
  virtual Ref<IZCUserActionPackageDef> GetOptionsPackage(const String& optionTypeID) = 0;
  // The current id of one of the old ids, else the id unchanged.
  virtual String MapActionTypeID(const String& actionTypeID) = 0;
  // Forgets every package, both indexes and both callbacks.
  virtual void Clear() = 0;
  virtual void SetPackageErrorCallback(const TPackageLoadErrorCallback& callback) = 0;
  virtual void SetPackageFeedbackCallback(const TPackageLoadFeedbackProc& callback) = 0;
};

struct KX_API TCoreCustomActions {
  TCoreCustomActions() = delete;
  // From the service registry (the registry's error when no package service is registered).
  static Ref<IZCCustomActionServices> Services();
  // Changes whenever what a definition lookup answers can change: a package or an action index entry comes or
  // goes, or a service is made or freed. Whoever keeps a looked-up definition checks it (and the service's
  // registration serial) before using it again.
  static UInt64 DefinitionsStamp();
};

// A service of its own (the service registry makes its singleton with it).
KX_API Ref<IZCCustomActionServices> NewCustomActionServices();

struct KX_API TCustomActionPackageDef {
  TCustomActionPackageDef() = delete;
  // A new, empty definition with that name; the service does not hold it.
  static Ref<IZCUserActionPackageDef> NewActionPackageDef(const String& name);
};

// Gives the user action kinds their classes; a second call changes nothing.
KX_API void InitCustomActionServices();

namespace CustomActionService {
// Drops the registry's instance: the next Services() makes a new, empty one.
void Shutdown();
}  // namespace CustomActionService

}  // namespace Kestrix
