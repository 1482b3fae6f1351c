/*
 * Holds the process-wide registry that maps classes to their stored names and back, the base
 * behaviour of serializable objects, and the cached property lists taken from their class
 * information. Registration fills the registry under an exclusive lock, and lookups share that
 * lock. GetSerializeName turns an object into its stored name, FindClass turns a stored name into
 * a class, and CreateEx makes the instance. Fields that few objects need sit in a block made on
 * first use, so several threads may race to create it.
 */
#include "Core/Serialization/Kestrix.Core.Serialization.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "Core/Kestrix.Core.Startup.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "RTL/KnownCast.h"
#include "RTL/Reflection.h"

namespace Kestrix {

namespace {

String NewGUIDString() { return GUIDToString(CreateGUID()); }

// Kept apart from the lock because a mutex can be neither copied nor moved, while
// TScopedRegistrations has to copy and move the rest as one value.
struct TRegistryContent {
  std::unordered_map<TClass, String> SerializeNames;        // class -> lower-case serialize name
  std::map<String, TClass> RegisteredClasses;               // lower-case class name -> class
  std::map<String, TSerializationInfo> RegisteredTypes;     // lower-case serialize name -> class and id
  std::map<String, String> ClassAliases;                    // lower-case old class name -> class name
  std::unordered_map<const TTypeInfo*, std::vector<std::pair<String, String>>> EnumAliases;
  std::map<String, TTypeConversionFunc> TypeConversions;    // lower(old + "_" + new)
  TClassNotFoundProc ClassNotFound;
};

struct TRegistryState : TRegistryContent {
  std::shared_mutex Lock;
};

// Allocated once and never deleted, so code that runs while static objects are being destroyed can
// still look things up.
TRegistryState& Registry() {
  static auto* state = new TRegistryState;
  return *state;
}

struct TCacheKey {
  String Name;
  TClass Class;
  bool operator<(const TCacheKey& o) const { return Name != o.Name ? Name < o.Name : Class < o.Class; }
};

struct TTypeCache {
  std::mutex Lock;
  std::map<TCacheKey, std::unique_ptr<TRttiCacheItem>> Items;
};

TTypeCache& TypeCache() {
  static auto* cache = new TTypeCache;
  return *cache;
}

// The caller must hold r.Lock exclusively. RegisterClass calls this instead of RegisterClassAlias
// because the lock is not recursive and a second acquisition on the same thread could hang.
void RegisterClassAliasLocked(TRegistryState& r, TClass cls, const String& oldName) {
  r.ClassAliases[LowerCase(oldName)] = cls->ClassName();
}

}  // namespace

TLockedValue<TClassNotFoundProc> ClassNotFoundProc;

// Asks the hook in ClassNotFoundProc, not the one kept in the registry by SetClassNotFoundProc.
// Without a hook, or when the hook leaves raise alone, the answer is false.
bool ClassNotFoundAsksForError(const String& className) {
  const TClassNotFoundProc proc = ClassNotFoundProc.Get();  // called outside the slot's lock
  if (!proc) return false;
  bool raise = false;
  proc(className, raise);
  return raise;
}

// ---- TSerializableObject ------------------------------------------------------------------------------------

TSerializableObject::TSerializableObject() = default;
TSerializableObject::~TSerializableObject() { delete FStored.load(std::memory_order_acquire); }

// Makes the block on first use without a lock. Each racing thread builds its own, but the exchange
// lets one in; the losers get the winner's pointer in fields, and their unique_ptr deletes the
// spare. The pointer is released from made only after the exchange has succeeded.
TSerializableObject::TStoredFields& TSerializableObject::Stored() {
  TStoredFields* fields = FStored.load(std::memory_order_acquire);
  if (fields) return *fields;
  auto made = std::make_unique<TStoredFields>();
  if (FStored.compare_exchange_strong(fields, made.get(), std::memory_order_acq_rel, std::memory_order_acquire))
    return *made.release();
  return *fields;  // another thread made them first
}

// Does not create the block: an object without one answers with a shared empty string.
const String& TSerializableObject::OriginalClass() const {
  static const String kNone;
  const TStoredFields* fields = FStored.load(std::memory_order_acquire);
  return fields ? fields->OriginalClass : kNone;
}

namespace {
// Two first readers on two threads make one ID, and an ID being set is never replaced by a made one.
std::mutex& ObjectIDLock() {
  static std::mutex lock;
  return lock;
}
}  // namespace

// Checks the flag again under the lock, since another thread may have made or set an ID after
// GetObjectID looked. It writes the field itself because SetObjectID would take the same
// non-recursive lock.
void TSerializableObject::MakeObjectID() {
  std::lock_guard<std::mutex> hold(ObjectIDLock());
  if (FIdMade.load(std::memory_order_relaxed)) return;
  Stored().Id = NewGUIDString();
  // Set after the text is written, with release order, so a thread that sees the flag through the
  // acquire load in GetObjectID also sees the complete ID.
  FIdMade.store(true, std::memory_order_release);
}

Ref<ISerializable> TSerializableObject::CreateEx(TClass cls, const Ref<ISerializable>& parentObject,
                                                 const String& originalClass) {
  if (!cls || !cls->CanCreate()) throw EInvalidOperation(u"Cannot create an object of class " + (cls ? cls->ClassName() : String()));
  TObject* obj = cls->Create();
  auto* so = KnownCast<TSerializableObject>(obj);
  if (!so) {
    obj->Free();
    throw EInvalidCast(u"Class " + cls->ClassName() + u" is not serializable");
  }
  // Owned from here on, so the object is released if InitCreateEx raises. The failed cast above
  // has no owner yet and needs the explicit Free.
  Ref<ISerializable> result(so);
  so->InitCreateEx(parentObject, originalClass);
  return result;
}

// An empty name does not create the block, which spares that allocation for ordinary objects. If
// the block already exists, the empty name is still written so that an older one does not remain.
void TSerializableObject::InitCreateEx(const Ref<ISerializable>&, const String& originalClass) {
  if (!originalClass.empty() || FStored.load(std::memory_order_acquire)) Stored().OriginalClass = originalClass;
}

void TSerializableObject::GetChildren(const TSerializeChildProc&) {}
void TSerializableObject::AddChildObject(const Ref<ISerializable>&) {}
TObject* TSerializableObject::GetImplementation() { return this; }

Ref<ISerializable> TSerializableObject::GetRootObject() { return FRootObject ? FRootObject->Data() : nullptr; }

// Held weakly, so objects that point to their root do not keep it alive through a reference cycle.
void TSerializableObject::SetRootObject(const Ref<ISerializable>& value) {
  FRootObject = value ? MakeWeak<ISerializable>(value) : nullptr;
}

String TSerializableObject::GetObjectID() {
  if (!FIdMade.load(std::memory_order_acquire)) MakeObjectID();
  return Stored().Id;
}
void TSerializableObject::SetObjectID(const String& value) {
  std::lock_guard<std::mutex> hold(ObjectIDLock());
  Stored().Id = value;
  FIdMade.store(true, std::memory_order_release);
}
void TSerializableObject::SetObjectStates(TObjectStates value) { FObjectStates = value; }
TObjectStates TSerializableObject::GetObjectStates() { return FObjectStates; }
void TSerializableObject::Loaded() {}

// The recursion depends on GetChildren, which is empty in this class: a class that owns children
// must override it, or their IDs stay as they were.
void TSerializableObject::ResetID() {
  SetObjectID(NewGUIDString());
  GetChildren([](const Ref<ISerializable>& child) { child->ResetID(); });
}

void TSerializableObject::ResetAllIDs() {
  SetObjectID(NewGUIDString());
  GetChildren([](const Ref<ISerializable>& child) { child->ResetAllIDs(); });
}

// Changes no ID at this level; it only passes the call down to the children.
void TSerializableObject::RestoreID() {
  GetChildren([](const Ref<ISerializable>& child) { child->RestoreID(); });
}

String TSerializableObject::GetRenamedProperty(const String& name) { return name; }

// Keeps one entry per property, matched without regard to case. Keeping Width as 10 and then WIDTH
// as 12 leaves a single entry, still named Width, with the text 12.
void TSerializableObject::KeepStoredValue(const String& propName, const String& storedText) {
  std::vector<std::pair<String, String>>& kept = Stored().KeptValues;
  for (auto& [name, text] : kept)
    if (SameText(name, propName)) {
      text = storedText;
      return;
    }
  kept.emplace_back(propName, storedText);
}

// On false, storedText is left untouched, so the caller must test the result before using it.
bool TSerializableObject::KeptStoredValue(const String& propName, String& storedText) const {
  const TStoredFields* fields = FStored.load(std::memory_order_acquire);
  if (!fields) return false;
  for (const auto& [name, text] : fields->KeptValues)
    if (SameText(name, propName)) {
      storedText = text;
      return true;
    }
  return false;
}

KX_REGISTER_CLASS(TWeakReferencedObject, TObject) {}

KX_REGISTER_CLASS(TSerializableObject, TWeakReferencedObject) {
  // RegisterClass looks for this attribute when it is given no name; without it the base class
  // would be left out of the name tables.
  c.Attribute<SerializeAsClassNameAttribute>();
  c.Property(u"RootObject", &T::GetRootObject, &T::SetRootObject).Public();
  c.Property(u"ID", &T::GetObjectID, &T::SetObjectID).Public();
}

// The base class is stored under its class name.
namespace {
void RegisterSerializableBase() { TSerializationRegistry::RegisterClass<TSerializableObject>(); }
KX_STARTUP_STEP(TStartupStep::UnitRegistrations, RegisterSerializableBase);
// Properties read from text (Utils.Rtti, below this unit) take the old value names registered here.
void InstallEnumValueAliases() { EnumValueAliasMethod.store(&TSerializationRegistry::GetEnumValueAlias); }
KX_STARTUP_STEP(TStartupStep::UnitRegistrations, InstallEnumValueAliases);
}  // namespace

// ---- Registry -----------------------------------------------------------------------------------------------

TClass TSerializationRegistry::RequireClass(TClass cls, const std::type_info& type) {
  if (!cls) throw EInvalidOperation(u"Class " + CppClassName(type) + u" has no class information");
  return cls;
}

// The name comes from the argument, else from SerializeAsAttribute, else from the class name when
// the class has SerializeAsClassNameAttribute or implements ISerializeAs. A class with none of
// these is not registered, though its class alias, handled first, is kept.
void TSerializationRegistry::RegisterClass(TClass cls, const String& serializeName) {
  if (!cls) return;
  TRegistryState& r = Registry();
  std::unique_lock guard(r.Lock);
  if (auto* alias = cls->GetAttribute<SerializeClassAliasAttribute>()) RegisterClassAliasLocked(r, cls, alias->Name());

  String name = serializeName;
  if (name.empty()) {
    if (auto* as = cls->GetAttribute<SerializeAsAttribute>())
      name = as->Name();
    else if (cls->HasAttribute<SerializeAsClassNameAttribute>() || cls->Implements<ISerializeAs>())
      name = cls->ClassName();
    else
      return;
  }
  name = LowerCase(name);
  // Both entries are written even when the name is already taken. If A and then B register as
  // shape, FindSerializeName gives shape for both, while FindClass on shape still gives A.
  r.SerializeNames[cls] = name;
  r.RegisteredClasses[LowerCase(cls->ClassName())] = cls;
  if (r.RegisteredTypes.count(name)) return;  // the first class keeps a taken name
  r.RegisteredTypes[name] = TSerializationInfo{cls, String()};
  // Aliases serve reading only: they lead to the class, but SerializeNames keeps the main name for
  // writing. Unlike the main name, an alias replaces an entry that is already there.
  for (const SerializeAsAliasAttribute* a : cls->GetAttributes<SerializeAsAliasAttribute>())
    r.RegisteredTypes[LowerCase(a->Name())] = TSerializationInfo{cls, String()};
}

void TSerializationRegistry::RegisterClasses(std::initializer_list<TClass> classes) {
  for (TClass c : classes) RegisterClass(c);
}

void TSerializationRegistry::RegisterClassAlias(TClass cls, const String& AOldClassName) {
  if (!cls) return;
  TRegistryState& r = Registry();
  std::unique_lock guard(r.Lock);
  RegisterClassAliasLocked(r, cls, AOldClassName);
}

// An empty newName removes the alias, and a repeated oldName, compared without case, replaces its
// earlier target instead of adding a second pair.
void TSerializationRegistry::RegisterEnumValueAlias(const TTypeInfo* enumType, const String& oldName,
                                                    const String& newName) {
  TRegistryState& r = Registry();
  std::unique_lock guard(r.Lock);
  auto& pairs = r.EnumAliases[enumType];
  auto it = std::find_if(pairs.begin(), pairs.end(), [&](const auto& p) { return SameText(p.first, oldName); });
  if (newName.empty()) {
    if (it != pairs.end()) pairs.erase(it);
  } else if (it != pairs.end()) {
    it->second = newName;
  } else {
    pairs.emplace_back(oldName, newName);
  }
}

void TSerializationRegistry::RegisterTypeConversion(const String& oldTypeName, const String& newTypeName,
                                                    TTypeConversionFunc fn) {
  TRegistryState& r = Registry();
  std::unique_lock guard(r.Lock);
  r.TypeConversions[LowerCase(oldTypeName + u"_" + newTypeName)] = std::move(fn);
}

// Several stored names can share one proxyClass and are told apart by id, which FindClass hands
// back. A taken name raises here, whereas RegisterClass quietly keeps the first owner.
void TSerializationRegistry::RegisterProxy(TClass proxyClass, const String& serializeName, const String& id) {
  TRegistryState& r = Registry();
  std::unique_lock guard(r.Lock);
  const String key = LowerCase(serializeName);
  if (r.RegisteredTypes.count(key))
    throw Exception(u"Serialization type name : " + serializeName + u" is already registered!");
  r.RegisteredTypes[key] = TSerializationInfo{proxyClass, id};
}

// The id is empty for classes entered by RegisterClass and is cleared when nothing is found, so no
// value from an earlier call survives.
TClass TSerializationRegistry::FindClass(const String& serializeName, String& id) {
  TRegistryState& r = Registry();
  std::shared_lock guard(r.Lock);
  auto it = r.RegisteredTypes.find(LowerCase(serializeName));
  if (it == r.RegisteredTypes.end()) {
    id.clear();
    return nullptr;
  }
  id = it->second.ID;
  return it->second.ClassType;
}

TClass TSerializationRegistry::FindClass(const String& serializeName) {
  String id;
  return FindClass(serializeName, id);
}

TClass TSerializationRegistry::FindClassByClassName(const String& className) {
  // Resolved before the lock below is taken, because GetClassAlias takes the same lock and a
  // thread must not hold it twice. If TOldBox is an alias of TBox, the search key becomes tbox; a
  // name without an alias is searched as it is.
  const String name = LowerCase(GetClassAlias(className));
  TRegistryState& r = Registry();
  std::shared_lock guard(r.Lock);
  auto it = r.RegisteredClasses.find(name);
  return it == r.RegisteredClasses.end() ? nullptr : it->second;
}

String TSerializationRegistry::GetClassAlias(const String& name) {
  TRegistryState& r = Registry();
  std::shared_lock guard(r.Lock);
  auto it = r.ClassAliases.find(LowerCase(name));
  return it == r.ClassAliases.end() ? name : it->second;
}

String TSerializationRegistry::FindSerializeName(TClass cls) {
  TRegistryState& r = Registry();
  std::shared_lock guard(r.Lock);
  auto it = r.SerializeNames.find(cls);
  return it == r.SerializeNames.end() ? String() : it->second;
}

// Falls back to oldName itself, so callers can pass any value name through without first checking
// for an alias.
String TSerializationRegistry::GetEnumValueAlias(const TTypeInfo* enumType, const String& oldName) {
  TRegistryState& r = Registry();
  std::shared_lock guard(r.Lock);
  auto list = r.EnumAliases.find(enumType);
  if (list != r.EnumAliases.end())
    for (const auto& [oldN, newN] : list->second)
      if (SameText(oldN, oldName) && !newN.empty()) return newN;
  return oldName;
}

// Both names form one key in this order, so a conversion from TColor to Integer is found as
// tcolor_integer and does not serve the opposite direction. An empty function means that none is
// registered.
TTypeConversionFunc TSerializationRegistry::GetTypeConvertor(const String& oldTypeName, const String& newTypeName) {
  TRegistryState& r = Registry();
  std::shared_lock guard(r.Lock);
  auto it = r.TypeConversions.find(LowerCase(oldTypeName + u"_" + newTypeName));
  return it == r.TypeConversions.end() ? nullptr : it->second;
}

// Returns a copy, so the hook can be called after the lock is gone and may itself use the
// registry.
TClassNotFoundProc TSerializationRegistry::GetClassNotFoundProc() {
  TRegistryState& r = Registry();
  std::shared_lock guard(r.Lock);
  return r.ClassNotFound;
}

void TSerializationRegistry::SetClassNotFoundProc(TClassNotFoundProc proc) {
  TRegistryState& r = Registry();
  std::unique_lock guard(r.Lock);
  r.ClassNotFound = std::move(proc);
}

struct TSerializationRegistry::TScopedRegistrations::TSnapshot {
  TRegistryContent Content;
};

// Reading is enough for the snapshot, so a shared lock will do. The assignment takes only the
// TRegistryContent part of the state.
TSerializationRegistry::TScopedRegistrations::TScopedRegistrations() : FSaved(std::make_unique<TSnapshot>()) {
  TRegistryState& r = Registry();
  std::shared_lock guard(r.Lock);
  FSaved->Content = r;
}

// Puts the whole snapshot back, so every registration made since the constructor is dropped,
// whichever thread made it. Nested scopes must therefore end in reverse order.
TSerializationRegistry::TScopedRegistrations::~TScopedRegistrations() {
  TRegistryContent replaced;
  {
    TRegistryState& r = Registry();
    std::unique_lock guard(r.Lock);
    replaced = std::move(static_cast<TRegistryContent&>(r));
    static_cast<TRegistryContent&>(r) = std::move(FSaved->Content);
  }
  // The replaced conversions and hook are released outside the lock.
}

// ---- Names and property lists -------------------------------------------------------------------------------

String GetSerializeName(TObject* object) {
  if (!object) return String();
  if (auto* as = KnownCast<ISerializeAs>(object)) return as->GetSerializeAs();
  return TSerializationRegistry::FindSerializeName(ClassOf(object));
}

// The result stays owned by the cache, which is never cleared or deleted here, so callers may keep
// the pointer but must not free it.
const TRttiCacheItem* GetObjectTypeInfo(TObject* object) {
  TClass cls = ClassOf(object);
  if (!cls) return nullptr;
  // Asked before the cache is locked, because GetSerializeName can run the object's own code or
  // take the registry lock.
  const String key = GetSerializeName(object);
  TTypeCache& cache = TypeCache();
  std::lock_guard guard(cache.Lock);
  // Keyed by class as well as by name: two classes stored under one name must not share a property list.
  auto& slot = cache.Items[TCacheKey{key, cls}];
  if (!slot) {
    // Built aside and stored only when complete. If something raises on the way, the slot stays
    // null and the next call builds the list again.
    auto item = std::make_unique<TRttiCacheItem>();
    item->rType = cls;
    item->typeName = key;
    for (const TPropInfo* p : cls->GetProperties()) {
      // Relies on the order of TMemberVisibility: values below mvPublic are left out, while
      // mvPublic and those above it are kept.
      if (p->Visibility() < TMemberVisibility::mvPublic) continue;
      const bool seen = std::any_of(item->props.begin(), item->props.end(),
                                    [&](const TPropInfo* q) { return SameText(q->Name(), p->Name()); });
      if (!seen) item->props.push_back(p);
    }
    // Orders by name without regard to case, so the list does not depend on the order in which
    // properties were declared.
    std::stable_sort(item->props.begin(), item->props.end(),
                     [](const TPropInfo* a, const TPropInfo* b) { return CompareText(a->Name(), b->Name()) < 0; });
    slot = std::move(item);
  }
  return slot.get();
}

}  // namespace Kestrix
