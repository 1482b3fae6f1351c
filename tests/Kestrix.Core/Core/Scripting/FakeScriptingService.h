// A stand-in for the scripting service, for the tests of everything that makes script objects.
#pragma once

#include <mutex>
#include <vector>

#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Scripting/Kestrix.Core.Scripting.Service.h"
#include "RTL/Reflection.h"
#include "RTL/Variants.h"

namespace Kestrix::Testing {

// A scripting service that records what is registered and hands objects out as a small automation object:
// the script objects of file sets and of the "Action" and "StatusMessage" script parameters. Wrapped keeps
// every object handed out, in order.
class TFakeScriptingService : public TInterfacedObject, public virtual ICoreScriptingService {
 public:
  class TObjectDispatch : public TZCInterfacedDispatchWrapper {
   public:
    explicit TObjectDispatch(TObject* object) : FObject(object) {}
    TObject* GetImplementation() override { return FObject; }
    bool IsMethod(DISPID) override { return false; }

   protected:
    DISPID GetIDOfName(const String&) override { return -1; }

   private:
    TObject* FObject;
  };

  std::vector<std::pair<String, Variant>> Constants;
  std::vector<std::pair<String, String>> Methods;  // class.method, alias
  std::vector<const TClassInfo*> GlobalWrappers;
  std::vector<std::pair<String, Ref<IDispatch>>> GlobalObjects;
  std::vector<TObject*> Wrapped;

  Variant GetDispatchWrapper(TObject* instance, bool) override {
    {
      std::lock_guard g(FLock);
      Wrapped.push_back(instance);
    }
    return Variant::FromDispatch(Ref<IDispatch>(New<TObjectDispatch>(instance)));
  }
  Variant GetDispatchWrapper2(TObject* instance, bool owns) override { return GetDispatchWrapper(instance, owns); }
  Variant GetDispatchWrapper3(TObject* instance, bool owns) override { return GetDispatchWrapper(instance, owns); }
  TObject* ObjectFromVar(const Variant& value) override {
    auto w = Supports<IZCDispatchWrapper>(VariantInterface(value));
    return w ? w->GetImplementation() : nullptr;
  }
  void RegisterConstant(const String& name, const Variant& value) override {
    std::lock_guard g(FLock);
    Constants.emplace_back(name, value);
  }
  void RegisterEnum(const TTypeInfo*) override {}
  void RegisterSet(const TTypeInfo*) override {}
  void RegisterMethod(const TClassInfo* cls, const String& methodName, const String& alias) override {
    std::lock_guard g(FLock);
    Methods.emplace_back(cls->ClassName() + u"." + methodName, alias);
  }
  void RegisterScriptProc(const TClassInfo*, const String&, const String&) override {}
  void RegisterScriptFunction(const TClassInfo*, const String&, const String&) override {}
  void RegisterGlobalWrapper(const TClassInfo* wrapperClass) override {
    std::lock_guard g(FLock);
    GlobalWrappers.push_back(wrapperClass);
  }
  void RegisterGlobalObject(const String& name, const Ref<IDispatch>& object) override {
    std::lock_guard g(FLock);
    GlobalObjects.emplace_back(name, object);
  }

 private:
  std::mutex FLock;
};

// For one test: a fresh recording scripting service in place of the registered one. The start-up runs its
// scripting steps for it, as it does for any scripting service that turns up.
class TScopedFakeScripting {
 public:
  TScopedFakeScripting()
      : FService(Make<TFakeScriptingService>()),
        FOverride(true, [s = FService] { return Ref<ICoreScriptingService>(s.get()); }) {
    InitCore();
  }
  TFakeScriptingService& Service() { return *FService; }

 private:
  Ref<TFakeScriptingService> FService;
  TCoreIoC::TScopedOverride<ICoreScriptingService> FOverride;
};

}  // namespace Kestrix::Testing
