#include "Core/Scripting/Kestrix.Core.Scripting.Service.h"

#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.DispatchWrapper.Data.h"
#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.DispatchWrapper.Registry.h"
#include "RTL/Reflection.h"

namespace Kestrix {

namespace {

Variant AsDispatch(const Ref<IDispatch>& d) { return Variant::FromDispatch(Ref<IInterface>(d.get())); }

// Holds nothing of its own: every call goes to the exposure registry.
class TCoreScriptingService : public TInterfacedObject, public virtual ICoreScriptingService {
 public:
  using R = TDispatchWrapperRegistry;
  Variant GetDispatchWrapper(TObject* instance, bool owns) override { return AsDispatch(R::GetDispatchWrapper(instance, owns)); }
  Variant GetDispatchWrapper2(TObject* instance, bool owns) override {
    return AsDispatch(R::GetDispatchWrapper2(instance, false, owns));
  }
  Variant GetDispatchWrapper3(TObject* instance, bool owns) override {
    return AsDispatch(R::GetDispatchWrapper3(instance, false, owns));
  }
  TObject* ObjectFromVar(const Variant& value) override { return R::ObjectFromVar(value); }
  void RegisterConstant(const String& name, const Variant& value) override { R::RegisterConstant(name, value); }
  void RegisterEnum(const TTypeInfo* enumType) override { RegisterValues(enumType, false); }
  void RegisterSet(const TTypeInfo* elementType) override { RegisterValues(elementType, true); }
  void RegisterMethod(const TClassInfo* cls, const String& methodName, const String& alias) override {
    R::RegisterMethod(cls, methodName, alias);
  }
  void RegisterScriptProc(const TClassInfo* cls, const String& methodName, const String& alias) override {
    R::RegisterScriptProc(cls, methodName, alias);
  }
  void RegisterScriptFunction(const TClassInfo* cls, const String& methodName, const String& alias) override {
    R::RegisterScriptFunction(cls, methodName, alias);
  }
  void RegisterGlobalWrapper(const TClassInfo* wrapperClass) override { R::RegisterGlobalWrapper(wrapperClass); }
  void RegisterGlobalObject(const String& name, const Ref<IDispatch>& object) override {
    R::RegisterGlobalObject(name, object);
  }

 private:
  // Each value from the lowest to the highest: its ordinal, or its set bit.
  static void RegisterValues(const TTypeInfo* type, bool setBits) {
    if (!type) return;
    for (Int64 v = type->MinValue; v <= type->MaxValue; ++v) {
      const Integer value = setBits ? static_cast<Integer>(1u << static_cast<unsigned>(v)) : static_cast<Integer>(v);
      R::RegisterConstant(GetEnumName(type, v), Variant(value));
    }
  }
};

// A counted object travels as itself, holding its reference as before; any other object, which a Variant
// could not hold, as its script wrapper (not owned).
void ObjectToDispatch(TObject* object, Variant& result) {
  if (dynamic_cast<IInterface*>(object) && !dynamic_cast<IDispatch*>(object)) {
    result = Variant(Ref<IInterface>(dynamic_cast<IInterface*>(object)));
    return;
  }
  result = AsDispatch(TDispatchWrapperRegistry::GetDispatchWrapper(object, false));
}

void RegisterTypes() {
  TCoreIoCRegister::RegisterType<ICoreScriptingService, TCoreScriptingService>(true);
  // Native objects travel through Variants as their script wrappers (never owning them) and come back.
  SetObjectVariantConversions(&ObjectToDispatch, &ObjectBehindVariant);
}
KX_STARTUP_STEP(TStartupStep::UnitRegistrations, RegisterTypes);

// The wrapper data lies below the engine, which empties it at shut-down.
void ShutDownDispatchWrappers() { TDispatchWrapperData::Cleanup(); }
KX_STARTUP_STEP(TStartupStep::ShutDownDispatchWrappers, ShutDownDispatchWrappers);

}  // namespace

Ref<ICoreScriptingService> CoreScriptingService() { return TCoreIoC::Resolve<ICoreScriptingService>(); }

}  // namespace Kestrix
