// Managed proxies of native objects: the process-wide factory that asks the managed bridge for them and
// answers the bridge's questions about native classes, and the one way the engine makes managed objects.
#pragma once

#include "Core/CLR/Kestrix.Core.CLR.AssemblyCache.h"
#include "Core/CLRHost/Kestrix.Core.CLRHost.NativeBridge_TLB.h"
#include "RTL/SyncObjs.h"

namespace Kestrix {

struct IDotNetWrapperFactory : virtual IInterface {
  KX_INTERFACE(IDotNetWrapperFactory, "{F427B2B4-4CC0-43AB-82D9-EDED0AE9F87F}")
  // The managed proxy of the object, as the managed factory gives it.
  virtual Variant CreateManagedWrapper(TObject* object) = 0;
};

class TWrapperFactory : public TInterfacedObject,
                        public virtual IAppDomainUnloadNotify,
                        public virtual IDotNetWrapperFactory,
                        public virtual INativeClassInfoFactory {
 public:
  explicit TWrapperFactory(Ref<IWrapperFactory> managed) : FManagedWrapperFactory(std::move(managed)) {}
  ~TWrapperFactory() override;
  // The accessor forgets the factory: the next use makes one in the new domain.
  void NotifyUnloadPending() override;
  Variant CreateManagedWrapper(TObject* object) override;
  HRESULT GetNativeClassInfo(Cardinal classHandle, Ref<INativeClassInfo>& value) override;

 private:
  friend Ref<IDotNetWrapperFactory> WrapperFactory();
  Ref<IWrapperFactory> FManagedWrapperFactory;
  bool FNotified = false;  // registered with the assembly cache
};

// The process-wide factory, made on first use. Failures ("Managed WrapperFactory object not available.", the
// assembly's load error) reach the caller, and the next use tries again.
Ref<IDotNetWrapperFactory> WrapperFactory();

// Makes a managed object: assembly name and type name (found ignoring case) -> the object. Nil means the
// CLR, through the assembly cache; tests put a stand-in here, and then no CLR is started or looked for.
using TManagedObjectCreator = Ref<IInterface> (*)(const String& assemblyName, const String& typeName);
extern TLockedValue<TManagedObjectCreator> ManagedObjectCreator;

// The instance of the type, through the stand-in when one is set. From the CLR it is a TCLRObject, which
// serves none of the native contracts. An assembly the cache gives none for fails with loadError; a missing
// type gives nil; managed errors arrive as ECLRException.
Ref<IInterface> CreateManagedObject(const String& assemblyName, const String& typeName, const String& loadError);

}  // namespace Kestrix
