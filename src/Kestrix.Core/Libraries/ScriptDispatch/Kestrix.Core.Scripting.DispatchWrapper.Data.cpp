/*
 * Process-wide stores behind the script wrappers, with the walk over a class's reflection that
 * decides which members a script sees. A registration takes the exclusive lock, changes its store
 * and, where built lists or wrappers depend on it, moves a generation counter. A request for a
 * class's list finds it merged under the shared lock, or has it built by WalkType and completed by
 * MergeLocked, then looks again. Member records are handed out as plain pointers that hold until
 * Cleanup, so no list may be freed on its own.
 */
#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.DispatchWrapper.Data.h"

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "Libraries/ScriptDispatch/Kestrix.Core.Attributes.h"
#include "RTL/Reflection.h"

namespace Kestrix {

namespace {

// A member list with the records it holds.
struct TOwnedMemberList {
  // List holds plain pointers to the records in Owned. Each record sits behind its own unique_ptr,
  // so its address stays the same when the vector grows.
  TMemberList List;
  std::vector<std::unique_ptr<TMemberData>> Owned;
  // Starts at 0 while the stores' Generation starts at 1, so a freshly discovered list counts as
  // stale until MergeLocked has run on it.
  UInt64 MergedGeneration = 0;  // the registrations merged in so far

  // The name decides first: a record whose folded alias is already taken is freed on return, and
  // the caller gets nullptr.
  TMemberData* Add(std::unique_ptr<TMemberData> m) {
    if (!List.Add(m.get())) return nullptr;
    Owned.push_back(std::move(m));
    return Owned.back().get();
  }
};

struct TStores {
  std::shared_mutex Lock;
  // Keyed by the exact class of the registration; readers walk the ancestors themselves.
  std::unordered_map<TClass, std::unique_ptr<TOwnedMemberList>> RegisteredMethods;
  std::unordered_map<TClass, TDispatchWrapperClass> WrapperClasses;
  std::vector<std::pair<String, Variant>> Constants;  // in registration order
  std::unordered_map<String, size_t> ConstantIndex;   // folded name -> position
  std::shared_ptr<const TScriptConstantTable> ConstantTable;  // made on demand, dropped by every change
  std::vector<TClass> GlobalWrapperClasses;
  std::unordered_map<String, std::unique_ptr<TOwnedMemberList>> RTTICache;  // folded class name
  // These pointers lead into RTTICache, so both maps have to be emptied together. Two classes with
  // the same folded name share one list.
  std::unordered_map<TClass, TOwnedMemberList*> RTTIByClass;                // the same lists by class
  std::unordered_map<TClass, std::vector<std::pair<String, TIndexedPropertyAccessorClass>>> IndexedAccessors;
  std::unordered_map<TClass, std::unique_ptr<TOwnedMemberList>> RegisteredClasses;
  std::vector<TClass> RegisteredClassOrder;
  std::vector<std::pair<String, Ref<IDispatch>>> GlobalObjects;
  // Bumped by every registration that reaches cached lists (methods, accessors).
  UInt64 Generation = 1;
  // Bumped by every change of what a script site's open makes its own items of, and of the wrapper a script
  // gets for an object: global wrapper classes and objects, constants, wrapper classes and the registrations
  // that number a wrapper's members.
  std::atomic<UInt64> GlobalsGeneration{1};
};

TStores& Stores() {
  static TStores* const stores = new TStores;  // outlives every wrapper of the process
  return *stores;
}

// Atomic because AddRegisteredMethod reads it after it has released the stores' lock.
std::atomic<void (*)(TClass)> gClassChangedHook{nullptr};

String CacheKey(TClass cls) { return AnsiFoldCase(cls->ClassName()); }

template <class A>
const A* LastAttribute(const TAttributeHolder& holder) {
  // Where a holder carries several attributes of one kind, the last one listed wins.
  const auto all = holder.GetAttributes<A>();
  return all.empty() ? nullptr : all.back();
}

// The name is searched for anywhere in the exclusion text, so one text can carry several names
// with any separator.
bool Excludes(const String& excluded, const String& name) { return !name.empty() && excluded.find(name) != String::npos; }

// Parameters whose type has no automation code are dropped, so the result can be shorter than the
// declared parameter list. GetOrCall compares a call's argument count with this shorter list.
TParamTypeList UsableParams(const TMethodInfo& m) {
  TParamTypeList out;
  for (const TParamInfo& p : m.Params()) {
    const TVarType vt = FindVarType(p.ParamType);
    if (vt != varEmpty) out.push_back({p.Name, p.ParamType, vt});
  }
  return out;
}

// An alias attribute with an empty text gives an empty name, which the callers take as a member
// not to be listed.
String AliasOf(const TAttributeHolder& holder, const String& name) {
  if (const auto* a = LastAttribute<MemberAliasAttribute>(holder)) return a->Alias;
  return name;
}

// Works from the class towards its root, so a member of a nearer class claims its name before an
// ancestor's. Within one class methods come before properties, and the first of several overloads
// keeps the name. Visibilities and exclusions are worked out anew at each level.
void WalkType(TClass type, TOwnedMemberList& list, const TMemberListFilter& filter, bool wantMethods, bool wantProps) {
  // Without an active filter a class shows its published properties and no methods. An attribute
  // on the class replaces either choice below, even that of an active filter.
  TVisibilities methodVis = 0;
  TVisibilities propVis = cVisPublished;
  if (filter.Active) {
    methodVis = filter.Methods;
    propVis = filter.Properties;
  }
  bool inheritMethods = true;
  bool inheritProps = true;
  String methodExcluded;
  String propExcluded;
  for (const auto& attr : type->Attributes()) {
    if (auto* m = dynamic_cast<const ExposeMethodsAttribute*>(attr.get())) {
      methodVis = static_cast<TVisibilities>((m->ExposePublic ? cVisPublic : 0) | (m->ExposePublished ? cVisPublished : 0));
      inheritMethods = m->IncludeInherited;
      methodExcluded = m->Excluded;
    } else if (auto* p = dynamic_cast<const ExposePropertiesAttribute*>(attr.get())) {
      propVis = static_cast<TVisibilities>((p->ExposePublic ? cVisPublic : 0) | (p->ExposePublished ? cVisPublished : 0));
      inheritProps = p->IncludeInherited;
      propExcluded = p->Excluded;
    }
  }
  if (wantMethods && methodVis != 0)
    for (const auto& m : type->DeclaredMethods()) {
      const String name = AliasOf(*m, m->Name());
      if (name.empty() || list.List.Contains(name) || m->HasAttribute<MemberHideAttribute>()) continue;
      if (!(methodVis & VisibilityBit(m->Visibility()))) continue;
      // Constructors and class methods stay out of this list; AddRegisteredClass collects them for
      // the class's own wrapper.
      if (m->Kind() != TMethodKind::mkProcedure && m->Kind() != TMethodKind::mkFunction) continue;
      // Exclusion goes by the declared name, not by the alias the script would see.
      if (Excludes(methodExcluded, m->Name())) continue;
      auto data = std::make_unique<TMemberData>();
      data->Method = m.get();
      data->Alias = name;
      data->ParamList = UsableParams(*m);
      list.Add(std::move(data));
    }
  if (wantProps && propVis != 0)
    for (const auto& p : type->DeclaredProperties()) {
      String name;
      // An expose attribute brings in a property that visibility or exclusion has ruled out. Its
      // own alias counts just in that case; a property selected anyway takes its name from the
      // member alias attribute.
      const bool selected = (propVis & VisibilityBit(p->Visibility())) && !Excludes(propExcluded, p->Name());
      const auto* expose = p->GetAttribute<ExposePropertyAttribute>();
      if (selected) {
        name = AliasOf(*p, p->Name());
      } else if (expose) {
        name = !expose->Alias.empty() ? expose->Alias : AliasOf(*p, p->Name());
      } else {
        continue;
      }
      if (name.empty() || list.List.Contains(name)) continue;
      auto data = std::make_unique<TMemberData>();
      data->Property = p.get();
      data->Alias = name;
      list.Add(std::move(data));
    }
  // The parent is visited when either kind is still inherited; the flag of the other kind then
  // keeps those members out at that level.
  if ((inheritProps || inheritMethods) && type->ClassParent())
    WalkType(type->ClassParent(), list, filter, inheritMethods, inheritProps);
}

// Under the exclusive lock.
TOwnedMemberList& DiscoverLocked(TStores& s, TClass cls, const TMemberListFilter& filter) {
  auto& slot = s.RTTICache[CacheKey(cls)];
  if (!slot) {
    // The list goes into the slot after the walk has finished, so an exception on the way leaves
    // the slot empty and the next request starts over.
    auto list = std::make_unique<TOwnedMemberList>();
    WalkType(cls, *list, filter, true, true);
    slot = std::move(list);
  }
  s.RTTIByClass[cls] = slot.get();
  return *slot;
}

// Under the exclusive lock: registered methods of the chain and the class's own accessors.
void MergeLocked(TStores& s, TClass cls, TOwnedMemberList& list) {
  // The loop ends before the class that has no parent, so registrations on the root itself are not
  // looked up.
  for (TClass c = cls; c && c->ClassParent(); c = c->ClassParent()) {
    auto it = s.RegisteredMethods.find(c);
    if (it == s.RegisteredMethods.end()) continue;
    // Registered methods fill gaps and never replace a discovered member. The list takes clones
    // because it owns its records. Names merged earlier are skipped, so running this again after a
    // new registration appends just the new ones.
    for (TMemberData* m : it->second->List.Items())
      if (!list.List.Contains(m->Alias)) list.Add(m->Clone());
  }
  auto acc = s.IndexedAccessors.find(cls);
  if (acc != s.IndexedAccessors.end())
    for (const auto& [name, accessorClass] : acc->second) {
      if (list.List.Contains(name)) continue;
      auto data = std::make_unique<TMemberData>();
      data->Alias = name;
      data->AccessorClass = accessorClass;
      // The list gets an accessor instance of its own, shared by the wrappers that use this list.
      data->Accessor = accessorClass();
      list.Add(std::move(data));
    }
  // Set last, so a merge broken off by an exception is repeated at the next request.
  list.MergedGeneration = s.Generation;
}

}  // namespace

// A quick look under the shared lock avoids blocking readers; DiscoverLocked checks the slot
// again, since another thread may have filled it in between. Registered methods are not merged
// here but at the first use.
void TDispatchWrapperData::RegisterClassInCache(TClass cls, const TMemberListFilter& filter) {
  if (!cls) return;
  TStores& s = Stores();
  {
    std::shared_lock g(s.Lock);
    if (s.RTTICache.count(CacheKey(cls))) return;
  }
  std::unique_lock g(s.Lock);
  DiscoverLocked(s, cls, filter);
}

void TDispatchWrapperData::UseMemberListForClass(TClass cls, const TMemberListFilter& filter,
                                                 const std::function<void(const TMemberList&)>& use) {
  TStores& s = Stores();
  // A shared_mutex cannot pass from exclusive to shared, so after a merge the lock is released and
  // the check repeated; a registration slipping in between costs one more round. The callback runs
  // under the shared lock and therefore must not call back into these stores, or it can deadlock.
  for (;;) {
    {
      std::shared_lock g(s.Lock);
      auto it = s.RTTIByClass.find(cls);
      if (it != s.RTTIByClass.end() && it->second->MergedGeneration == s.Generation) {
        use(it->second->List);
        return;
      }
    }
    std::unique_lock g(s.Lock);
    MergeLocked(s, cls, DiscoverLocked(s, cls, filter));
  }
}

void TDispatchWrapperData::GetPropertiesForClass(TClass cls, std::vector<std::pair<String, const TPropInfo*>>& props) {
  // The filter matters just when this request is the first to build the list. Entries the caller
  // already has in props win over those found here.
  UseMemberListForClass(cls, TMemberListFilter::Of(0, cVisPublished), [&](const TMemberList& list) {
    for (const TMemberData* m : list.Items())
      if (m->Property &&
          std::none_of(props.begin(), props.end(), [&](const auto& p) { return AnsiSameText(p.first, m->Alias); }))
        props.emplace_back(m->Alias, m->Property);
  });
}

// The pointers added to members belong to the registration store and dangle after Cleanup. Names
// already in members are kept, which is how a nearer class hides an ancestor's method.
void TDispatchWrapperData::GetRegisteredMethodsForClass(TClass cls, std::vector<const TMemberData*>& members) {
  TStores& s = Stores();
  std::shared_lock g(s.Lock);
  for (TClass c = cls; c && c->ClassParent(); c = c->ClassParent()) {
    auto it = s.RegisteredMethods.find(c);
    if (it == s.RegisteredMethods.end()) continue;
    for (const TMemberData* m : it->second->List.Items())
      if (std::none_of(members.begin(), members.end(), [&](const TMemberData* o) { return AnsiSameText(o->Alias, m->Alias); }))
        members.push_back(m);
  }
}

TDispatchWrapperClass TDispatchWrapperData::GetWrapperClass(TClass cls) {
  TStores& s = Stores();
  std::shared_lock g(s.Lock);
  // Spares the walk up the ancestors while no wrapper class is registered.
  if (s.WrapperClasses.empty()) return {};
  for (TClass c = cls; c && c->ClassParent(); c = c->ClassParent()) {
    auto it = s.WrapperClasses.find(c);
    if (it != s.WrapperClasses.end()) return it->second;
  }
  return {};
}

void TDispatchWrapperData::Cleanup() {
  TStores& s = Stores();
  std::unique_lock g(s.Lock);
  s.RegisteredMethods.clear();
  s.WrapperClasses.clear();
  s.Constants.clear();
  s.ConstantIndex.clear();
  s.ConstantTable = nullptr;
  s.GlobalWrapperClasses.clear();
  s.RTTICache.clear();
  s.RTTIByClass.clear();
  s.IndexedAccessors.clear();
  s.RegisteredClasses.clear();
  s.RegisteredClassOrder.clear();
  s.GlobalObjects.clear();
  // The counters move on instead of starting again, so a value remembered from before the cleanup
  // does not match afterwards.
  ++s.Generation;
  ++s.GlobalsGeneration;
}

void TDispatchWrapperData::AddRegisteredMethod(TClass cls, TMemberType type, const String& methodName,
                                               const String& alias) {
  const String scriptName = alias.empty() ? methodName : alias;
  TStores& s = Stores();
  {
    std::unique_lock g(s.Lock);
    auto& slot = s.RegisteredMethods[cls];
    if (!slot) slot = std::make_unique<TOwnedMemberList>();
    // The first registration of a script name stays. A repeat returns before the method lookup, so
    // it neither throws nor moves a counter.
    if (slot->List.Contains(scriptName)) return;
    const TMethodInfo* method = cls->FindMethod(methodName);
    if (!method) throw Exception(u"No RTTI for method : " + methodName);
    auto data = std::make_unique<TMemberData>();
    data->Method = method;
    data->Alias = scriptName;
    data->MemberType = type;
    data->ParamList = UsableParams(*method);
    // With methodName ScriptAdd and alias Add, calls go to ScriptAdd, while ccParamList takes the
    // parameters of a method Add if the class has one, and otherwise stays empty.
    if (methodName != alias && !alias.empty())
      if (const TMethodInfo* shown = cls->FindMethod(alias)) data->ccParamList = UsableParams(*shown);
    slot->Add(std::move(data));
    ++s.Generation;
    ++s.GlobalsGeneration;
  }
  // Called after the lock is released, so the hook may query these stores itself.
  if (auto hook = gClassChangedHook.load()) hook(cls);
}

void TDispatchWrapperData::AddWrapperClass(TClass cls, const TDispatchWrapperClass& wrapperClass) {
  TStores& s = Stores();
  std::unique_lock g(s.Lock);
  // emplace keeps a wrapper class registered earlier for the same class.
  s.WrapperClasses.emplace(cls, wrapperClass);
  ++s.GlobalsGeneration;
}

void TDispatchWrapperData::AddIndexedPropertyAccessor(TClass cls, const String& propName,
                                                      TIndexedPropertyAccessorClass accessor) {
  TStores& s = Stores();
  std::unique_lock g(s.Lock);
  // Names are compared exactly here, whereas MergeLocked compares them folded when it adds the
  // accessors to a list.
  auto& list = s.IndexedAccessors[cls];
  for (const auto& [name, _] : list)
    if (name == propName) return;
  list.emplace_back(propName, accessor);
  ++s.Generation;
  ++s.GlobalsGeneration;
}

void TDispatchWrapperData::AddGlobalWrapperClass(TClass cls) {
  TStores& s = Stores();
  std::unique_lock g(s.Lock);
  // The check and the insertion share one lock, so two threads registering the same class list it
  // once.
  if (std::find(s.GlobalWrapperClasses.begin(), s.GlobalWrapperClasses.end(), cls) != s.GlobalWrapperClasses.end())
    return;
  s.GlobalWrapperClasses.push_back(cls);
  ++s.GlobalsGeneration;
}

void TDispatchWrapperData::AddGlobalObject(const String& name, const Ref<IDispatch>& object) {
  TStores& s = Stores();
  std::unique_lock g(s.Lock);
  for (const auto& [n, _] : s.GlobalObjects)
    if (n == name) return;
  s.GlobalObjects.emplace_back(name, object);
  ++s.GlobalsGeneration;
}

void TDispatchWrapperData::SetConstant(const String& name, const Variant& value) {
  TStores& s = Stores();
  std::unique_lock g(s.Lock);
  // The position is stored only for a new name. With three constants present, MaxRows gets
  // position 3; a later MAXROWS folds to the same key and overwrites the value there, keeping the
  // first spelling.
  auto [it, added] = s.ConstantIndex.emplace(AnsiFoldCase(name), s.Constants.size());
  if (added)
    s.Constants.emplace_back(name, value);
  else
    s.Constants[it->second].second = value;
  // Holders of the former table keep it, with its values, through their own shared pointer.
  s.ConstantTable = nullptr;
  ++s.GlobalsGeneration;
}

void TDispatchWrapperData::AddRegisteredClass(TClass cls) {
  TStores& s = Stores();
  std::unique_lock g(s.Lock);
  auto& slot = s.RegisteredClasses[cls];
  // A filled slot marks the class as done, so its methods are not collected again.
  if (slot) return;
  slot = std::make_unique<TOwnedMemberList>();
  s.RegisteredClassOrder.push_back(cls);
  for (const TMethodInfo* m : cls->GetMethods()) {
    if (!m->IsConstructor() && m->Kind() != TMethodKind::mkClassProcedure && m->Kind() != TMethodKind::mkClassFunction)
      continue;
    const String name = AliasOf(*m, m->Name());
    if (name.empty() || slot->List.Contains(name)) continue;
    auto data = std::make_unique<TMemberData>();
    data->Method = m;
    data->Alias = name;
    data->ParamList = UsableParams(*m);
    slot->Add(std::move(data));
  }
}

bool TDispatchWrapperData::UseRegisteredClass(TClass cls, const std::function<void(const TMemberList&)>& use) {
  TStores& s = Stores();
  std::shared_lock g(s.Lock);
  // Looks for this very class; a registered ancestor does not count. The callback is bound by the
  // same lock rule as in UseMemberListForClass.
  auto it = s.RegisteredClasses.find(cls);
  if (it == s.RegisteredClasses.end()) return false;
  use(it->second->List);
  return true;
}

std::vector<std::pair<String, Variant>> TDispatchWrapperData::Constants() {
  TStores& s = Stores();
  std::shared_lock g(s.Lock);
  return s.Constants;
}

std::shared_ptr<const TScriptConstantTable> TDispatchWrapperData::ConstantTable() {
  TStores& s = Stores();
  {
    std::shared_lock g(s.Lock);
    if (s.ConstantTable) return s.ConstantTable;
  }
  std::unique_lock g(s.Lock);
  // Checked again because another thread may have built the table between the two locks. Index and
  // Values are copied under one lock, so each position in Index fits Values.
  if (!s.ConstantTable) {
    auto table = std::make_shared<TScriptConstantTable>();
    table->Index = s.ConstantIndex;
    table->Values.reserve(s.Constants.size());
    for (const auto& constant : s.Constants) table->Values.push_back(constant.second);
    s.ConstantTable = std::move(table);
  }
  return s.ConstantTable;
}

// Read without the lock, which is why this counter is atomic and Generation is not.
UInt64 TDispatchWrapperData::GlobalsGeneration() { return Stores().GlobalsGeneration.load(); }

std::vector<TClass> TDispatchWrapperData::GlobalWrapperClasses() {
  TStores& s = Stores();
  std::shared_lock g(s.Lock);
  return s.GlobalWrapperClasses;
}

std::vector<std::pair<String, Ref<IDispatch>>> TDispatchWrapperData::GlobalObjects() {
  TStores& s = Stores();
  std::shared_lock g(s.Lock);
  return s.GlobalObjects;
}

std::vector<TClass> TDispatchWrapperData::RegisteredClasses() {
  TStores& s = Stores();
  std::shared_lock g(s.Lock);
  return s.RegisteredClassOrder;
}

// There is one hook at a time: a new one replaces the last, and nullptr switches it off.
void TDispatchWrapperData::SetClassChangedHook(void (*hook)(TClass cls)) { gClassChangedHook.store(hook); }

}  // namespace Kestrix
