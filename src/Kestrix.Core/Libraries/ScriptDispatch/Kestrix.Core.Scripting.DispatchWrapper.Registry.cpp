/*
 * Checks registrations and passes them to the shared stores, and answers requests for automation
 * objects. A request tries in turn the object itself, a wrapper class registered for its class or
 * the nearest ancestor, and a generic wrapper over the class's cached member list. Wrapper classes
 * therefore have to be registered before the objects they serve are asked for.
 */
#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.DispatchWrapper.Registry.h"

#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.DispatchWrapper.Data.h"
#include "RTL/Reflection.h"

namespace Kestrix {

namespace {

void RegisterAMethod(TMemberType type, TClass cls, const String& methodName, const String& alias) {
  // A missing class is an error here, whereas the other registrations that take a class ignore it
  // silently.
  if (!cls) throw Exception(u"No RTTI for class ");
  TDispatchWrapperData::AddRegisteredMethod(cls, type, methodName, alias);
}

// The filter a hand-written wrapper class is made with.
const TMemberListFilter& WrapperClassFilter() {
  // Used in place of the caller's filter once a wrapper class is found: public methods, and public
  // and published properties.
  static const TMemberListFilter filter = TMemberListFilter::Of(cVisPublic, cVisPublic | cVisPublished);
  return filter;
}

Ref<IDispatch> WrapperFor(TObject* instance, bool checkInstance, bool ownsObject, const TMemberListFilter& filter) {
  if (!instance) return nullptr;
  // An object that is its own automation object is returned as it is, and ownsObject plays no
  // part.
  if (checkInstance)
    if (auto* d = dynamic_cast<IDispatch*>(instance)) return Ref<IDispatch>(d);
  TClass cls = ClassOf(instance);
  // A class without reflection still gets a wrapper, with no members.
  if (!cls) return Ref<IDispatch>(Make<TDispatchWrapper>(instance, nullptr, false).get());
  if (TDispatchWrapperClass w = TDispatchWrapperData::GetWrapperClass(cls))
    return w.CreateWrapper(instance, WrapperClassFilter(), ownsObject);
  Ref<TDispatchWrapper> result;
  // The wrapper is made inside the callback because the list may be read only under the stores'
  // lock. It keeps the list's numbering, not the list pointer.
  TDispatchWrapperData::UseMemberListForClass(cls, filter, [&](const TMemberList& list) {
    result = Make<TDispatchWrapper>(instance, &list, false);
  });
  // An uncounted object is never freed by its generic wrapper; a counted one is held while it is owned.
  if (ownsObject)
    if (auto* counted = dynamic_cast<IInterface*>(instance)) result->FKeepAlive = Ref<IInterface>(counted);
  return Ref<IDispatch>(result.get());
}

}  // namespace

void TDispatchWrapperRegistry::RegisterClass(TClass cls, const TMemberListFilter& filter) {
  if (!cls) return;
  // A hand-written wrapper shows the members of its own class, so that class is discovered in
  // place of cls. This works only if RegisterWrapper ran earlier. Constructors and class methods
  // still come from cls.
  const TDispatchWrapperClass w = TDispatchWrapperData::GetWrapperClass(cls);
  TDispatchWrapperData::RegisterClassInCache(w ? w.Class : cls, filter);
  TDispatchWrapperData::AddRegisteredClass(cls);
}

// Arguments of such a method are checked and converted to its parameter types before the call.
void TDispatchWrapperRegistry::RegisterMethod(TClass cls, const String& methodName, const String& alias) {
  RegisterAMethod(TMemberType::mtRttiMember, cls, methodName, alias);
}

// A script procedure gets its arguments unconverted, can write to by-reference ones, and answers
// Null.
void TDispatchWrapperRegistry::RegisterScriptProc(TClass cls, const String& methodName, const String& alias) {
  RegisterAMethod(TMemberType::mtScriptProc, cls, methodName, alias);
}

// Called like a script procedure, except that its result goes back to the script.
void TDispatchWrapperRegistry::RegisterScriptFunction(TClass cls, const String& methodName, const String& alias) {
  RegisterAMethod(TMemberType::mtScriptFunc, cls, methodName, alias);
}

void TDispatchWrapperRegistry::RegisterWrapper(TClass cls, const TDispatchWrapperClass& wrapperClass) {
  if (cls && wrapperClass) TDispatchWrapperData::AddWrapperClass(cls, wrapperClass);
}

void TDispatchWrapperRegistry::RegisterIndexedPropertyAccessor(TClass cls, const String& propName,
                                                               TIndexedPropertyAccessorClass accessor) {
  if (cls && accessor) TDispatchWrapperData::AddIndexedPropertyAccessor(cls, propName, accessor);
}

void TDispatchWrapperRegistry::RegisterGlobalWrapper(TClass cls) {
  if (!cls) return;
  const auto listed = TDispatchWrapperData::GlobalWrapperClasses();
  // A class listed before returns here without touching the cache. For a new one the list is
  // prepared with public and published methods and no properties, unless a list under its name
  // exists already.
  if (std::find(listed.begin(), listed.end(), cls) != listed.end()) return;
  TDispatchWrapperData::AddGlobalWrapperClass(cls);
  TDispatchWrapperData::RegisterClassInCache(cls, TMemberListFilter::Of(cVisPublic | cVisPublished, 0));
}

void TDispatchWrapperRegistry::RegisterGlobalObject(const String& name, const Ref<IDispatch>& object) {
  TDispatchWrapperData::AddGlobalObject(name, object);
}

void TDispatchWrapperRegistry::RegisterConstant(const String& name, const Variant& value) {
  TDispatchWrapperData::SetConstant(name, value);
}

Ref<IDispatch> TDispatchWrapperRegistry::GetDispatchWrapper(TObject* instance, bool ownsObject) {
  return GetDispatchWrapper2(instance, true, ownsObject);
}

Ref<IDispatch> TDispatchWrapperRegistry::GetDispatchWrapper2(TObject* instance, bool checkInstance, bool ownsObject) {
  return WrapperFor(instance, checkInstance, ownsObject, TMemberListFilter{});
}

Ref<IDispatch> TDispatchWrapperRegistry::GetDispatchWrapper3(TObject* instance, bool checkInstance, bool ownsObject) {
  // The filter shapes the list just when this request is the class's first; later requests share
  // the list as it was built, whichever of these methods they come through.
  static const TMemberListFilter generic = TMemberListFilter::Of(cVisPublic, cVisPublished);
  return WrapperFor(instance, checkInstance, ownsObject, generic);
}

Ref<IDispatch> TDispatchWrapperRegistry::GetClassDispatchWrapper(TClass cls) {
  Ref<TDispatchWrapper> result;
  TDispatchWrapperData::UseRegisteredClass(cls, [&](const TMemberList& list) {
    // There is no instance behind this wrapper; the last argument asks for the numbering that
    // includes constructors and class methods.
    result = Make<TDispatchWrapper>(nullptr, &list, true);
  });
  return Ref<IDispatch>(result.get());
}

TObject* TDispatchWrapperRegistry::ObjectFromVar(const Variant& value) {
  const TVarType t = VarType(value);
  if (t != varDispatch && t != varUnknown) return nullptr;
  // Goes by the IDispatchWrapper interface, so a plain automation object gives nil even if a
  // native object stands behind it.
  Ref<IDispatchWrapper> w = Supports<IDispatchWrapper>(value.AsInterface());
  return w ? w->GetObject() : nullptr;
}

}  // namespace Kestrix
