/*
 * Creates COM objects from classes registered in the process or from server libraries named in the
 * registry store, and carries error details per thread. A ProgID is turned into a class id, the
 * class id into a factory, and the factory makes the object; at both lookups the built-in classes
 * are asked before the store. Results from the store are cached under a shared lock and dropped
 * when the store or its data version changes. Failures are thrown as exceptions, which a safecall
 * boundary can turn back into a result code plus error info. Registering a server library writes
 * the same keys that the lookups read.
 */
#include "RTL/ComObj.h"

#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>

#include "RTL/LazyLibrary.h"
#include "RTL/Registry.h"

namespace Kestrix {

namespace {
struct TThreadErrorInfo {
  bool Set = false;
  TErrorInfo Info;
};
thread_local TThreadErrorInfo gErrorInfo;
}  // namespace

void SetErrorInfo(const TErrorInfo& info) {
  gErrorInfo.Info = info;
  gErrorInfo.Set = true;
}

// Reading consumes the info: a second call on the same thread returns false until SetErrorInfo
// runs again. On false, info is left as it was.
bool GetErrorInfo(TErrorInfo& info) {
  if (!gErrorInfo.Set) return false;
  info = std::move(gErrorInfo.Info);
  ClearErrorInfo();
  return true;
}

void ClearErrorInfo() {
  gErrorInfo.Set = false;
  gErrorInfo.Info = TErrorInfo{};
}

// Turns a caught exception into a result code and leaves its details for GetErrorInfo on this
// thread. An EOleSysError keeps its own code, so one raised by RaiseNoInterface returns
// E_NOINTERFACE; everything else, a null error included, returns E_UNEXPECTED.
HRESULT HandleSafeCallException(std::exception_ptr error, const TGUID& iid, StringView source, StringView helpFile) {
  TErrorInfo info;
  info.GUID = iid;
  info.Source = String(source);
  info.HelpFile = String(helpFile);
  HRESULT result = E_UNEXPECTED;
  try {
    // Rethrowing is the way to get at the type inside an exception_ptr. Handlers are tried in
    // order, so the one that keeps the code and help context stands first.
    if (error) std::rethrow_exception(error);
  } catch (const EOleSysError& e) {
    info.Description = e.Message();
    info.HelpContext = e.HelpContext;
    result = e.ErrorCode;
  } catch (const Exception& e) {
    info.Description = e.Message();
  } catch (const std::exception& e) {
    info.Description = UTF8ToString(e.what());
  } catch (...) {
  }
  SetErrorInfo(info);
  return result;
}

// ---- The class registry ------------------------------------------------------------------------------------

void RaiseNoInterface(const TGUID& iid) {
  throw EOleSysError(u"Interface not supported: " + GUIDToString(iid), E_NOINTERFACE);
}

namespace {

constexpr TRegistryBackend::TRoot cClassesRoot = 0x80000000u;  // HKEY_CLASSES_ROOT
constexpr Cardinal cEntryType = 1;  // REG_SZ
constexpr size_t cBuiltInAnswersKept = 256;

// A COM entry is its key's default value (the empty name), a plain text value: what is not one is no entry.
bool ReadDefault(const TRegistryBackend* store, const String& key, String& value) {
  Cardinal type = 0;
  TBytes data;
  // On failure value keeps its old content, so callers test the result or start from an empty
  // string.
  if (!store->ReadValue(cClassesRoot, key, String(), type, data) || type != cEntryType) return false;
  value = RegistryBytesText(data);
  return true;
}

bool WriteDefault(const TRegistryBackend* store, const String& key, const String& value) {
  return store->WriteValue(cClassesRoot, key, String(), cEntryType, RegistryTextBytes(value));
}

// Orders ids field by field, which gives the maps the strict ordering they need. Two ids count as
// the same key only when all four parts are equal.
struct TGUIDLess {
  bool operator()(const TGUID& a, const TGUID& b) const {
    if (a.D1 != b.D1) return a.D1 < b.D1;
    if (a.D2 != b.D2) return a.D2 < b.D2;
    if (a.D3 != b.D3) return a.D3 < b.D3;
    for (int i = 0; i < 8; ++i)
      if (a.D4[i] != b.D4[i]) return a.D4[i] < b.D4[i];
    return false;
  }
};

struct TBuiltInClass {
  String ProgID;
  Ref<IClassFactory> Factory;
};

// A server library once loaded, with its entry point; libraries stay loaded, so the pointer stays good.
struct TServerEntry {
  String Path;
  TDllGetClassObjectProc GetClassObject = nullptr;
};

// Creations come from runner, branch and reader threads. The built-in classes are kept apart from the caches
// of the store's keys, which are dropped whenever the store's data changes.
struct TClassRegistry {
  std::shared_mutex Lock;
  std::map<TGUID, TBuiltInClass, TGUIDLess> BuiltIn;
  // What the walk of the built-in classes answered for a ProgID as written (none: no built-in class has it); a
  // walk compares every ProgID ignoring case, which cost more than the rest of a creation.
  std::map<String, std::optional<TGUID>, std::less<>> BuiltInAnswers;
  UInt64 StoreVersion = 0;
  const TRegistryBackend* Store = nullptr;
  std::map<String, TGUID> ProgIDs;  // folded ProgID
  std::map<TGUID, TServerEntry, TGUIDLess> Servers;
};

// Allocated once and never deleted, so it can still be used while other static objects are being
// destroyed at exit.
TClassRegistry& Registry() {
  static auto* registry = new TClassRegistry;
  return *registry;
}

String ClassKey(const TGUID& clsid) { return u"CLSID\\" + GUIDToString(clsid); }

// The store the caches were filled from, emptying them when its data has changed since.
const TRegistryBackend* CheckedStore(TClassRegistry& r) {
  const TRegistryBackend* store = GetRegistryBackend();
  // The version is read before any lock is taken. Without a store it counts as 0, and the null
  // pointer is returned for the caller to handle.
  const UInt64 version = store ? store->DataVersion(cClassesRoot) : 0;
  {
    // The usual case, nothing changed, needs only the shared lock. Two threads that both see a
    // change may both clear the caches, which costs a refill and nothing more.
    std::shared_lock read(r.Lock);
    if (r.Store == store && r.StoreVersion == version) return store;
  }
  std::unique_lock write(r.Lock);
  r.ProgIDs.clear();
  r.Servers.clear();
  r.Store = store;
  r.StoreVersion = version;
  return store;
}

void DropStoreCaches(TClassRegistry& r) {
  std::unique_lock write(r.Lock);
  r.ProgIDs.clear();
  r.Servers.clear();
  // With no store recorded, a lookup still under way finds that r.Store differs from its own store
  // and does not put its old result into the emptied cache.
  r.Store = nullptr;
}

[[noreturn]] void RaiseNotRegistered(const TGUID& clsid) {
  throw EOleSysError(u"Class not registered: " + GUIDToString(clsid), REGDB_E_CLASSNOTREG);
}

void* LoadServerLibrary(const String& path) {
  if (path.empty() || path[0] != u'/')
    throw EOleSysError(u"The server library " + path + u" is not named by an absolute path", CO_E_DLLNOTFOUND);
  String error;
  void* handle = LoadLibraryForGood(path, error);
  if (!handle) throw EOleSysError(u"Cannot load the server library " + path + u": " + error, CO_E_DLLNOTFOUND);
  return handle;
}

void* ServerSymbol(void* handle, const String& path, const char* name) {
  String error;
  void* symbol = LibrarySymbol(handle, name, error);
  if (!symbol)
    throw EOleSysError(u"The server library " + path + u" has no " + FromUTF8(name) + u": " + error, CO_E_ERRORINDLL);
  return symbol;
}

// The entry point serving a class registered on the machine.
TServerEntry ResolveServer(TClassRegistry& r, const TRegistryBackend* store, const TGUID& clsid) {
  {
    std::shared_lock read(r.Lock);
    const auto it = r.Servers.find(clsid);
    if (it != r.Servers.end()) return it->second;
  }
  if (!store) RaiseNotRegistered(clsid);
  const String key = ClassKey(clsid);
  TServerEntry entry;
  // A missing and an empty InprocServer32 are treated alike. LocalServer32 is then looked at only
  // to choose the error: a class served by a separate process is reported differently from one
  // that is not registered at all.
  if (!ReadDefault(store, key + u"\\InprocServer32", entry.Path) || entry.Path.empty()) {
    if (store->KeyExists(cClassesRoot, key + u"\\LocalServer32"))
      throw EOleSysError(u"Local COM servers are not available here: " + GUIDToString(clsid), CO_E_SERVER_EXEC_FAILURE);
    RaiseNotRegistered(clsid);
  }
  // No lock is held while the library loads, since its initialisers may register classes, which
  // takes the write lock. Two threads may therefore resolve the same class at once; both store an
  // entry for it.
  void* handle = LoadServerLibrary(entry.Path);
  entry.GetClassObject = reinterpret_cast<TDllGetClassObjectProc>(ServerSymbol(handle, entry.Path, "DllGetClassObject"));
  std::unique_lock write(r.Lock);
  // Another thread may have switched or dropped the store meanwhile. The entry is then still
  // returned to this caller but not cached.
  if (r.Store == store) r.Servers[clsid] = entry;
  return entry;
}

Ref<IClassFactory> ServerFactory(const TServerEntry& entry, const TGUID& clsid) {
  IClassFactory* raw = nullptr;
  String message;
  const HRESULT hr = entry.GetClassObject(&clsid, &raw, &message);
  // Wrapped before the result is checked, so that a pointer handed out along with a failure has an
  // owner when the throw unwinds.
  Ref<IClassFactory> factory = Ref<IClassFactory>::Adopt(raw);
  if (Failed(hr) || !factory) {
    if (message.empty()) message = u"The server library " + entry.Path + u" gives no factory for " + GUIDToString(clsid);
    // A success code without a factory must not travel inside an exception, so it becomes
    // E_UNEXPECTED.
    throw EOleSysError(message, Failed(hr) ? hr : E_UNEXPECTED);
  }
  return factory;
}

// ProgIDs become key names by appending to them, so a separator inside one would address a
// different key. The last test rejects the space and all control characters below it.
bool ValidProgID(const String& progID) {
  if (progID.empty()) return false;
  for (Char c : progID)
    if (c == u'\\' || c == u'/' || c <= u' ') return false;
  return true;
}

}  // namespace

void RegisterComClass(const TGUID& clsid, const String& progID, const Ref<IClassFactory>& factory) {
  TClassRegistry& r = Registry();
  std::unique_lock write(r.Lock);
  r.BuiltIn[clsid] = TBuiltInClass{progID, factory};
  // Remembered answers include "no built-in class has it", which this registration may have just
  // made untrue.
  r.BuiltInAnswers.clear();
  r.ProgIDs.clear();
}

void UnregisterComClass(const TGUID& clsid) {
  TClassRegistry& r = Registry();
  // Locals are destroyed in reverse order, so this one, declared before the lock, outlives it. A
  // factory whose destructor calls back into the registry then meets no held lock.
  Ref<IClassFactory> dropped;  // released outside the lock
  std::unique_lock write(r.Lock);
  const auto it = r.BuiltIn.find(clsid);
  if (it == r.BuiltIn.end()) return;
  dropped = std::move(it->second.Factory);
  r.BuiltIn.erase(it);
  r.BuiltInAnswers.clear();
  r.ProgIDs.clear();
}

namespace {

// The store's data version is read once for a lookup of several steps (a ProgID, then its class): each
// reading takes a read transaction on the store.
struct TStoreCheck {
  TClassRegistry& R;
  bool Done = false;
  const TRegistryBackend* Store = nullptr;
  const TRegistryBackend* Get() {
    // Done is kept apart from Store because null is a valid answer that must not be asked for
    // again.
    if (!Done) Store = CheckedStore(R);
    Done = true;
    return Store;
  }
};

// Looks in three places in turn: the built-in classes, the cached ProgIDs, the store itself. A
// built-in class thus hides a store entry of the same name, and finding one never touches the
// store.
TGUID ClassIDOf(TStoreCheck& check, const String& progID) {
  TClassRegistry& r = check.R;
  {
    std::optional<TGUID> builtIn;
    bool known = false;
    {
      std::shared_lock read(r.Lock);
      // The key is the name as written, so "App.Doc" and "app.doc" take two entries with the same
      // answer. An entry holding an empty optional means known to be absent, which is why known is
      // a separate flag.
      const auto it = r.BuiltInAnswers.find(progID);
      known = it != r.BuiltInAnswers.end();
      if (known) builtIn = it->second;
    }
    if (!known) {
      // Walked under the write lock, so that no registration meanwhile leaves a stale answer behind.
      std::unique_lock write(r.Lock);
      for (const auto& [clsid, c] : r.BuiltIn)
        if (!c.ProgID.empty() && AnsiSameText(c.ProgID, progID)) {
          builtIn = clsid;
          break;
        }
      // Bounded: a caller trying many names must not grow it without end.
      if (r.BuiltInAnswers.size() >= cBuiltInAnswersKept) r.BuiltInAnswers.clear();
      r.BuiltInAnswers.emplace(progID, builtIn);
    }
    if (builtIn) return *builtIn;
  }
  // Must come before the cached ProgIDs are read, because this call is what empties them when the
  // store has changed.
  const TRegistryBackend* store = check.Get();
  const String folded = AnsiLowerCase(progID);
  {
    std::shared_lock read(r.Lock);
    const auto it = r.ProgIDs.find(folded);
    if (it != r.ProgIDs.end()) return it->second;
  }
  String text;
  TGUID clsid;
  // The tests run left to right: the name is checked before it becomes part of a key, and the
  // store before it is used.
  if (!ValidProgID(progID) || !store || !ReadDefault(store, progID + u"\\CLSID", text) || !TryStringToGUID(text, clsid))
    throw EOleSysError(u"Invalid class string: " + progID, CO_E_CLASSSTRING);
  std::unique_lock write(r.Lock);
  if (r.Store == store) r.ProgIDs[folded] = clsid;
  return clsid;
}

Ref<IInterface> CreateOf(TStoreCheck& check, const TGUID& clsid, const TGUID& iid) {
  TClassRegistry& r = check.R;
  Ref<IClassFactory> factory;
  {
    // The factory reference is copied under the lock and used after it. An unregistration
    // meanwhile cannot destroy it, and CreateInstance may itself create or register classes
    // without deadlock.
    std::shared_lock read(r.Lock);
    const auto it = r.BuiltIn.find(clsid);
    if (it != r.BuiltIn.end()) factory = it->second.Factory;
  }
  // Built-in classes never ask the store.
  if (!factory) factory = ServerFactory(ResolveServer(r, check.Get(), clsid), clsid);
  Ref<IInterface> object = factory->CreateInstance(iid);
  if (!object) RaiseNoInterface(iid);
  return object;
}

}  // namespace

TGUID ProgIDToClassID(const String& progID) {
  TStoreCheck check{Registry()};
  return ClassIDOf(check, progID);
}

Ref<IInterface> CreateComObject(const TGUID& clsid, const TGUID& iid) {
  TStoreCheck check{Registry()};
  return CreateOf(check, clsid, iid);
}

Ref<IInterface> CreateComObjectOfProgID(const String& progID, const TGUID& iid) {
  TStoreCheck check{Registry()};
  // Both steps share one check, so the store's version is read at most once, and not at all when
  // the class is built in.
  return CreateOf(check, ClassIDOf(check, progID), iid);
}

Ref<IInterface> CreateOleObject(const String& progID) {
  // IDispatch's own id: every class a ProgID names serves automation.
  static constexpr TGUID cIDispatch = TGUID::Parse("{00020400-0000-0000-C000-000000000046}");
  return CreateComObjectOfProgID(progID, cIDispatch);
}

// Writes or removes the keys of every class the library lists. The library is loaded in both
// directions, because only its own list tells which classes it serves; unregistering therefore
// needs a library that still loads.
void RegisterComServer(const String& path, bool unregister) {
  const String library = ExpandFileName(path);
  void* handle = LoadServerLibrary(library);
  auto list = reinterpret_cast<TDllGetClassListProc>(ServerSymbol(handle, library, "DllGetClassList"));
  Integer count = 0;
  const TComClassInfo* classes = list(&count);
  const TRegistryBackend* store = GetRegistryBackend();
  if (!store) throw EOleSysError(u"No class registry is available to register " + library, E_UNEXPECTED);
  auto fail = [&] {
    throw EOleSysError(u"Cannot write the class registry " + store->StoreFile(cClassesRoot) + u" for " + library,
                       E_ACCESSDENIED);
  };
  // All names are checked before the first write, so a bad third entry does not leave the first
  // two registered.
  for (Integer i = 0; classes && i < count; ++i) {
    const String progID = classes[i].ProgID ? String(classes[i].ProgID) : String();
    if (!progID.empty() && !ValidProgID(progID))
      throw EOleSysError(u"The server library " + library + u" lists an invalid ProgID: " + progID, CO_E_CLASSSTRING);
  }
  for (Integer i = 0; classes && i < count; ++i) {
    const String key = ClassKey(classes[i].CLSID);
    const String id = GUIDToString(classes[i].CLSID);
    const String progID = classes[i].ProgID ? String(classes[i].ProgID) : String();
    if (!unregister) {
      if (!WriteDefault(store, key + u"\\InprocServer32", library)) fail();
      if (!progID.empty() && (!WriteDefault(store, key + u"\\ProgID", progID) ||
                              !WriteDefault(store, progID + u"\\CLSID", id)))
        fail();
      continue;
    }
    String server;
    // Only keys that still name this library are removed. If the class was since registered from
    // /opt/b.so, unregistering /opt/a.so leaves it alone.
    if (!ReadDefault(store, key + u"\\InprocServer32", server) || server != library) continue;
    String registeredProgID;
    // Read before the keys go, since the ProgID stored at registration may differ from the one the
    // library lists now. It stays empty when there is none, and ValidProgID then skips it below.
    ReadDefault(store, key + u"\\ProgID", registeredProgID);
    // Subkeys go first, so that the class key is left without them when its own turn comes.
    store->DeleteKey(cClassesRoot, key + u"\\InprocServer32");
    store->DeleteKey(cClassesRoot, key + u"\\ProgID");
    store->DeleteKey(cClassesRoot, key);  // stays when it holds other entries
    for (const String& name : {progID, registeredProgID}) {
      String owner;
      // A ProgID that now points to another class is kept. When both names are equal, the second
      // round finds the CLSID entry already deleted and does nothing.
      if (ValidProgID(name) && ReadDefault(store, name + u"\\CLSID", owner) && owner == id) {
        store->DeleteKey(cClassesRoot, name + u"\\CLSID");
        store->DeleteKey(cClassesRoot, name);
      }
    }
  }
  // Makes the next lookup read the store afresh instead of relying on what was cached before these
  // writes.
  DropStoreCaches(Registry());
}

}  // namespace Kestrix
