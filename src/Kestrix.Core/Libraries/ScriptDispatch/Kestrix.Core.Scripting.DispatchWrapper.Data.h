// The exposure registry's stores and member discovery: which methods and properties of a native class a
// script reaches and under which names, worked out once per class from its reflection and attributes.
#pragma once

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.DispatchWrapper.h"

namespace Kestrix {

// The registered constants at one moment: folded name -> position, and the values by position.
struct TScriptConstantTable {
  std::unordered_map<String, size_t> Index;
  std::vector<Variant> Values;
};

// Class-level state only; plug-ins and package reloads may register while runs build wrappers, so one
// reader-writer lock guards every store.
class KX_API TDispatchWrapperData {
 public:
  TDispatchWrapperData() = delete;

  // Builds the class's member list once; the filter of the first request decides it for good.
  static void RegisterClassInCache(TClass cls, const TMemberListFilter& filter);
  // Runs use with the class's shared member list (registered methods and indexed accessors merged in),
  // under the stores' shared lock; the list belongs to the cache.
  static void UseMemberListForClass(TClass cls, const TMemberListFilter& filter,
                                    const std::function<void(const TMemberList&)>& use);
  // Adds every property member of the class's list (script name and property) whose name props lacks.
  static void GetPropertiesForClass(TClass cls, std::vector<std::pair<String, const TPropInfo*>>& props);
  // The registered methods of the class and its ancestors, nearer classes first, one per name.
  static void GetRegisteredMethodsForClass(TClass cls, std::vector<const TMemberData*>& members);
  // The wrapper class of the nearest class on the chain that has one.
  static TDispatchWrapperClass GetWrapperClass(TClass cls);
  // Frees every member list and empties all stores; afterwards no script object may be asked for.
  static void Cleanup();

  // Stores written through the registry.
  static void AddRegisteredMethod(TClass cls, TMemberType type, const String& methodName, const String& alias);
  static void AddWrapperClass(TClass cls, const TDispatchWrapperClass& wrapperClass);
  static void AddIndexedPropertyAccessor(TClass cls, const String& propName, TIndexedPropertyAccessorClass accessor);
  static void AddGlobalWrapperClass(TClass cls);
  static void AddGlobalObject(const String& name, const Ref<IDispatch>& object);
  static void SetConstant(const String& name, const Variant& value);
  // The class's constructors and class methods (filled once); false when the class is there already.
  static void AddRegisteredClass(TClass cls);
  // Runs use with the class's constructors and class methods; false when the class is not registered.
  static bool UseRegisteredClass(TClass cls, const std::function<void(const TMemberList&)>& use);

  // Snapshots for the script objects and hosts.
  static std::vector<std::pair<String, Variant>> Constants();
  // The same table until a constant changes, so every script site opened meanwhile shares it.
  static std::shared_ptr<const TScriptConstantTable> ConstantTable();
  static std::vector<TClass> GlobalWrapperClasses();
  static std::vector<std::pair<String, Ref<IDispatch>>> GlobalObjects();
  // Moves with every global wrapper class and global object added or dropped, every constant set, every wrapper
  // class and every registration that numbers a wrapper's members anew: a script site opened at one value made
  // its own items, and a wrapper made at one value is the one an object gets, while it stays.
  static UInt64 GlobalsGeneration();
  static std::vector<TClass> RegisteredClasses();

  // Run after a method registration so that the managed bridge describes the class afresh.
  static void SetClassChangedHook(void (*hook)(TClass cls));
};

}  // namespace Kestrix
