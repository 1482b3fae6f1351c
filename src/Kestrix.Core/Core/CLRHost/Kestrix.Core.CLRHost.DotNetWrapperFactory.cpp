#include "Core/CLRHost/Kestrix.Core.CLRHost.DotNetWrapperFactory.h"

#include <mutex>

#include "Core/CLRHost/Kestrix.Core.CLRHost.Interfaces.h"
#include "Core/CLRHost/Kestrix.Core.CLRHost.Mono.h"
#include "Core/CLRHost/Kestrix.Core.CLRHost.NativeClassInfo.h"
#include "Core/DotNetFrameWork/Kestrix.Core.DotNetFrameWork.Interfaces.h"
#include "Core/Scripting/Kestrix.Core.Scripting.DispatchWrapper.RTTI.h"
#include "Core/Scripting/Kestrix.Core.Scripting.Service.h"
#include "RTL/ComObj.h"
#include "RTL/TypInfo.h"

namespace Kestrix {

TLockedValue<TManagedObjectCreator> ManagedObjectCreator;

namespace {

constexpr const char16_t* cNoManagedWrapperFactory = u"Managed WrapperFactory object not available.";

// The unload notice comes under the assembly cache's lock, and making a factory takes that lock: the one
// factory is kept under a lock of its own, apart from the lock that makes one at a time.
std::mutex gWrapperFactoryLock;
Ref<TWrapperFactory> gWrapperFactory;  // guarded by gWrapperFactoryLock
std::mutex gWrapperFactoryMaking;

Ref<TWrapperFactory> CurrentWrapperFactory() {
  std::lock_guard<std::mutex> g(gWrapperFactoryLock);
  return gWrapperFactory;
}

}  // namespace

Ref<IInterface> CreateManagedObject(const String& assemblyName, const String& typeName, const String& loadError) {
  if (TManagedObjectCreator creator = ManagedObjectCreator.Get()) return creator(assemblyName, typeName);
  Ref<TCLRAssembly> assembly;
  CoreAssemblyCache()->LoadAssembly(assemblyName, assembly);
  if (!assembly) throw Exception(loadError);
  Ref<TCLRObject> object = assembly->CreateInstance(typeName);
  return object ? Ref<IInterface>(static_cast<IInterface*>(object.get())) : nullptr;
}

TWrapperFactory::~TWrapperFactory() {
  if (FNotified)
    if (Ref<IAssemblyCache> cache = ExistingCoreAssemblyCache()) cache->RemoveUnloadNotify(this);
}

void TWrapperFactory::NotifyUnloadPending() {
  Ref<TWrapperFactory> self(this);  // the accessor may hold the last reference
  {
    std::lock_guard<std::mutex> g(gWrapperFactoryLock);
    if (gWrapperFactory.get() == this) gWrapperFactory = nullptr;
  }
  // The managed factory holds this one: letting go of it ends the pair.
  FManagedWrapperFactory = nullptr;
}

Variant TWrapperFactory::CreateManagedWrapper(TObject* object) {
  if (!FManagedWrapperFactory) throw Exception(cNoManagedWrapperFactory);
  const Ref<IDispatch> dispatch =
      Supports<IDispatch>(CoreScriptingService()->GetDispatchWrapper(object, false).AsInterface());
  Variant proxy;
  const HRESULT hr = FManagedWrapperFactory->WrapNativeObject(dispatch, ClassHandleOf(ClassOf(object)), proxy);
  if (hr < 0) throw EOleSysError(u"The managed factory could not wrap the object.", hr);
  return proxy;
}

HRESULT TWrapperFactory::GetNativeClassInfo(Cardinal classHandle, Ref<INativeClassInfo>& value) {
  try {
    value = ::Kestrix::GetNativeClassInfo(ClassOfHandle(classHandle));
    return value ? S_OK : E_UNEXPECTED;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

Ref<IDotNetWrapperFactory> WrapperFactory() {
  if (Ref<TWrapperFactory> current = CurrentWrapperFactory()) return current;
  std::lock_guard<std::mutex> making(gWrapperFactoryMaking);
  if (Ref<TWrapperFactory> current = CurrentWrapperFactory()) return current;
  const bool fromCLR = !ManagedObjectCreator.Get();
  if (fromCLR) {
    // Normally running already; the framework the engine hosts gives the version (Mono has no 2.0).
    Ref<IKXCLRHost> host = CLRHost();
    if (!host->GetIsStarted()) try {
        if (Ref<IZCDotNetFrameWork> framework = DotNetFrameWorkInfoService()->GetFrameWorkByVersion(u"v4.0"))
          host->Start(framework->GetCLRVersion(), rtWorkstation, 0);
      } catch (const Exception&) {
      }
  }
  Ref<IWrapperFactory> managed = Supports<IWrapperFactory>(CreateManagedObject(
      u"KXManagedScriptHost", u"Kestrix.ManagedScriptHost.NativeBridge.WrapperFactory", cNoManagedWrapperFactory));
  if (!managed) throw Exception(cNoManagedWrapperFactory);
  auto factory = Make<TWrapperFactory>(managed);
  managed->SetClassInfoFactory(Ref<INativeClassInfoFactory>(factory.get()));
  CoreAssemblyCache()->AddUnloadNotify(factory.get());
  factory->FNotified = true;
  std::lock_guard<std::mutex> g(gWrapperFactoryLock);
  gWrapperFactory = factory;
  return factory;
}

}  // namespace Kestrix
