// The one service through which the engine makes things visible to scripts: constants, extra methods of
// native classes, global wrappers and objects, and native objects as automation objects.
#pragma once

#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.DispatchWrapper.h"

namespace Kestrix {

struct TTypeInfo;
class TClassInfo;

struct ICoreScriptingService : virtual IInterface {
  KX_INTERFACE(ICoreScriptingService, "{2516674B-8205-41BC-8C7D-A557EE3A43FF}")
  // A dispatch variant for the object: the object itself when it is an automation object, else its wrapper;
  // with owns false the wrapper never frees the object.
  virtual Variant GetDispatchWrapper(TObject* instance, bool owns) = 0;
  virtual Variant GetDispatchWrapper2(TObject* instance, bool owns) = 0;
  virtual Variant GetDispatchWrapper3(TObject* instance, bool owns) = 0;
  virtual TObject* ObjectFromVar(const Variant& value) = 0;
  virtual void RegisterConstant(const String& name, const Variant& value) = 0;
  virtual void RegisterEnum(const TTypeInfo* enumType) = 0;
  virtual void RegisterSet(const TTypeInfo* elementType) = 0;
  virtual void RegisterMethod(const TClassInfo* cls, const String& methodName, const String& alias) = 0;
  virtual void RegisterScriptProc(const TClassInfo* cls, const String& methodName, const String& alias) = 0;
  virtual void RegisterScriptFunction(const TClassInfo* cls, const String& methodName, const String& alias) = 0;
  virtual void RegisterGlobalWrapper(const TClassInfo* wrapperClass) = 0;
  // The first registration of a name wins.
  virtual void RegisterGlobalObject(const String& name, const Ref<IDispatch>& object) = 0;
};

// The process-wide scripting service from the service registry (the registry's error when none is there).
KX_API Ref<ICoreScriptingService> CoreScriptingService();

}  // namespace Kestrix
