// Registration with the exposure registry, and the wrapper requests that turn native objects into automation
// objects for scripts.
#pragma once

#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.DispatchWrapper.h"

namespace Kestrix {

class TDispatchWrapperRegistry {
 public:
  TDispatchWrapperRegistry() = delete;

  static void RegisterClass(TClass cls, const TMemberListFilter& filter = {});
  // Failures: "No RTTI for class " + the class name, "No RTTI for method : " + the method name.
  static void RegisterMethod(TClass cls, const String& methodName, const String& alias);
  static void RegisterScriptProc(TClass cls, const String& methodName, const String& alias);
  static void RegisterScriptFunction(TClass cls, const String& methodName, const String& alias);
  static void RegisterWrapper(TClass cls, const TDispatchWrapperClass& wrapperClass);
  static void RegisterIndexedPropertyAccessor(TClass cls, const String& propName,
                                              TIndexedPropertyAccessorClass accessor);
  static void RegisterGlobalWrapper(TClass cls);
  static void RegisterGlobalObject(const String& name, const Ref<IDispatch>& object);
  static void RegisterConstant(const String& name, const Variant& value);

  // Nil for nil. checkInstance: an object that is an automation object itself is its own answer.
  static Ref<IDispatch> GetDispatchWrapper(TObject* instance, bool ownsObject);
  static Ref<IDispatch> GetDispatchWrapper2(TObject* instance, bool checkInstance, bool ownsObject);
  // As GetDispatchWrapper2, the generic wrapper taking public methods and published properties.
  static Ref<IDispatch> GetDispatchWrapper3(TObject* instance, bool checkInstance, bool ownsObject);
  // The constructors and class methods of a registered class; nil for a class not registered.
  static Ref<IDispatch> GetClassDispatchWrapper(TClass cls);
  // The object behind a generic or hand-written wrapper; nil for anything else.
  static TObject* ObjectFromVar(const Variant& value);
};

}  // namespace Kestrix
