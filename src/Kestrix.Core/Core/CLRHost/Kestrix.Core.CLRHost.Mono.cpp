#include "Core/CLRHost/Kestrix.Core.CLRHost.Mono.h"

#include <mono/jit/jit.h>
#include <mono/metadata/appdomain.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/class.h>
#include <mono/metadata/debug-helpers.h>
#include <mono/metadata/exception.h>
#include <mono/metadata/mono-config.h>
#include <mono/metadata/object.h>
#include <mono/metadata/threads.h>

#include <mutex>
#include <thread>
#include <unordered_map>

#include "Core/CLR/Kestrix.Core.CLR.AssemblyCache.h"
#include "Core/CLRHost/Kestrix.Core.CLRHost.CorError.h"
#include "Core/CLRHost/Kestrix.Core.CLRHost.Interfaces.h"
#include "Core/Process/Kestrix.Core.Process.Environment.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "RTL/LazyLibrary.h"

namespace Kestrix {

KX_LAZY_FUNCTION(LibMono, mono_config_parse)
KX_LAZY_FUNCTION(LibMono, mono_jit_init_version)
KX_LAZY_FUNCTION(LibMono, mono_jit_cleanup)
KX_LAZY_FUNCTION(LibMono, mono_get_corlib)
KX_LAZY_FUNCTION(LibMono, mono_domain_get)
KX_LAZY_FUNCTION(LibMono, mono_domain_set)
KX_LAZY_FUNCTION(LibMono, mono_domain_set_config)
KX_LAZY_FUNCTION(LibMono, mono_domain_from_appdomain)
KX_LAZY_FUNCTION(LibMono, mono_domain_get_id)
KX_LAZY_FUNCTION(LibMono, mono_class_from_name)
KX_LAZY_FUNCTION(LibMono, mono_class_get_name)
KX_LAZY_FUNCTION(LibMono, mono_class_get_namespace)
KX_LAZY_FUNCTION(LibMono, mono_class_get_parent)
KX_LAZY_FUNCTION(LibMono, mono_class_get_method_from_name)
KX_LAZY_FUNCTION(LibMono, mono_class_get_property_from_name)
KX_LAZY_FUNCTION(LibMono, mono_get_string_class)
KX_LAZY_FUNCTION(LibMono, mono_method_desc_new)
KX_LAZY_FUNCTION(LibMono, mono_method_desc_search_in_class)
KX_LAZY_FUNCTION(LibMono, mono_method_desc_free)
KX_LAZY_FUNCTION(LibMono, mono_object_get_virtual_method)
KX_LAZY_FUNCTION(LibMono, mono_runtime_invoke)
KX_LAZY_FUNCTION(LibMono, mono_property_get_value)
KX_LAZY_FUNCTION(LibMono, mono_object_new)
KX_LAZY_FUNCTION(LibMono, mono_object_get_class)
KX_LAZY_FUNCTION(LibMono, mono_object_get_domain)
KX_LAZY_FUNCTION(LibMono, mono_object_to_string)
KX_LAZY_FUNCTION(LibMono, mono_string_new_utf16)
KX_LAZY_FUNCTION(LibMono, mono_string_chars)
KX_LAZY_FUNCTION(LibMono, mono_string_length)
KX_LAZY_FUNCTION(LibMono, mono_gchandle_new)
KX_LAZY_FUNCTION(LibMono, mono_gchandle_get_target)
KX_LAZY_FUNCTION(LibMono, mono_gchandle_free)
KX_LAZY_FUNCTION(LibMono, mono_thread_attach)
KX_LAZY_FUNCTION(LibMono, mono_thread_detach)
KX_LAZY_FUNCTION(LibMono, mono_thread_current)
KX_LAZY_FUNCTION(LibMono, mono_get_exception_appdomain_unloaded)

TLockedValue<TLazyLibrary*> MonoLibrary;

namespace {

std::mutex gMonoStartLock;
bool gMonoEverStarted = false;            // guarded by gMonoStartLock
std::atomic<bool> gMonoRunning{false};
std::atomic<MonoDomain*> gMonoRoot{nullptr};

// Every wrapper's handle with the id of its object's domain. Unloading a domain frees the runtime's handles of
// that domain's objects, and a freed handle is given out again: their wrappers let go of them at the unload,
// so that they never free or read a handle that is someone else's by then.
std::mutex gMonoHandlesLock;
std::unordered_map<Cardinal*, int32_t> gMonoHandles;  // guarded by gMonoHandlesLock

// Attaches the thread on its first managed call and detaches it when the thread ends.
struct TMonoThreadGuard {
  bool Attached = false;
  MonoThread* Thread = nullptr;  // nil for the thread that started the runtime: it stays attached
  ~TMonoThreadGuard() {
    if (Thread && gMonoRunning.load()) mono_thread_detach(Thread);
  }
};
thread_local TMonoThreadGuard tMonoThread;

void MonoEnter() {
  if (!gMonoRunning.load()) throw Exception(u"CLR not loaded!");
  if (!tMonoThread.Attached) {
    tMonoThread.Thread = mono_thread_attach(gMonoRoot.load());
    tMonoThread.Attached = true;
  }
}

// Runs in an object's domain and goes back to the caller's afterwards.
class TMonoDomainScope {
 public:
  explicit TMonoDomainScope(MonoDomain* domain) : FPrevious(mono_domain_get()) {
    if (domain && domain != FPrevious) mono_domain_set(domain, false);
  }
  ~TMonoDomainScope() {
    if (FPrevious && mono_domain_get() != FPrevious) mono_domain_set(FPrevious, false);
  }
  TMonoDomainScope(const TMonoDomainScope&) = delete;
  TMonoDomainScope& operator=(const TMonoDomainScope&) = delete;

 private:
  MonoDomain* FPrevious;
};

String MonoText(MonoString* s) {
  if (!s) return String();
  const auto* chars = reinterpret_cast<const char16_t*>(mono_string_chars(s));
  return String(chars, static_cast<size_t>(mono_string_length(s)));
}

MonoString* MonoNewString(MonoDomain* domain, const String& text) {
  return mono_string_new_utf16(domain, reinterpret_cast<const mono_unichar2*>(text.data()),
                               static_cast<int32_t>(text.size()));
}

String MonoTypeNameOf(MonoClass* klass) {
  const std::string ns = mono_class_get_namespace(klass);
  const std::string name = mono_class_get_name(klass);
  return FromUTF8(ns.empty() ? name : ns + "." + name);
}

[[noreturn]] void MonoRaise(MonoObject* exception) {
  Ref<TCLRExceptionObject> error = TCLRObject::Wrap<TCLRExceptionObject>(exception);
  // The domain the cache holds is gone: it forgets it, so the next use starts over in a new one.
  if (error->IsType(u"System.AppDomainUnloadedException")) {
    try {
      if (Ref<IAssemblyCache> cache = ExistingCoreAssemblyCache()) cache->Reset();
    } catch (...) {
    }
  }
  throw ECLRException::CreateEx(error);
}

MonoObject* MonoCall(MonoMethod* method, void* self, void** args) {
  MonoObject* exception = nullptr;
  MonoObject* result = mono_runtime_invoke(method, self, args, &exception);
  if (exception) MonoRaise(exception);
  return result;
}

MonoClass* MonoCorlibClass(const char* ns, const char* name) {
  MonoClass* klass = mono_class_from_name(mono_get_corlib(), ns, name);
  if (!klass) throw Exception(u"The .NET runtime has no class " + FromUTF8(ns) + u"." + FromUTF8(name));
  return klass;
}

// A method by its full description ("System.AppDomain:Load(string)").
MonoMethod* MonoMethodOf(MonoClass* klass, const char* description) {
  MonoMethodDesc* desc = mono_method_desc_new(description, true);
  MonoMethod* method = desc ? mono_method_desc_search_in_class(desc, klass) : nullptr;
  if (desc) mono_method_desc_free(desc);
  if (!method) throw Exception(u"The .NET runtime has no method " + FromUTF8(description));
  return method;
}

// A method of the object with one text argument, called in the object's domain.
MonoObject* MonoCallWithText(MonoObject* object, MonoClass* klass, const char* description, const String& text) {
  MonoDomain* domain = mono_object_get_domain(object);
  TMonoDomainScope scope(domain);
  void* args[] = {MonoNewString(domain, text)};
  return MonoCall(MonoMethodOf(klass, description), object, args);
}

MonoObject* MonoCurrentAppDomain() {
  return MonoCall(MonoMethodOf(MonoCorlibClass("System", "AppDomain"), "System.AppDomain:get_CurrentDomain()"),
                  nullptr, nullptr);
}

MonoObject* MonoNew(const char* ns, const char* name) {
  MonoEnter();
  MonoDomain* root = gMonoRoot.load();
  TMonoDomainScope scope(root);
  MonoObject* object = mono_object_new(root, MonoCorlibClass(ns, name));
  if (!object) return nullptr;
  // The default constructor, called so that its exception comes back here.
  MonoMethod* constructor = mono_class_get_method_from_name(mono_object_get_class(object), ".ctor", 0);
  if (constructor) MonoCall(constructor, object, nullptr);
  return object;
}

}  // namespace

bool MonoBind() {
  TLazyLibrary* library = MonoLibrary.Get();
  return (library ? *library : LibMono()).Available();
}

bool MonoStart(const String& version) {
  std::lock_guard<std::mutex> g(gMonoStartLock);
  if (gMonoEverStarted) return false;
  const std::string clrVersion = ToUTF8(version);
  mono_config_parse(nullptr);
  // The runtime's default thread states abort the process now and then after a domain unload in a host that
  // calls it from native code; the older signal-based suspension has no such states. The runtime reads the
  // choice once, at its start; a choice of the user's stands, and child processes get the environment back.
  const char16_t* const suspendName = u"MONO_THREADS_SUSPEND";
  String userSuspend;
  const bool userChose = TProcessEnvironment::TryGet(suspendName, userSuspend);
  if (!userChose) TProcessEnvironment::Set(suspendName, u"preemptive");
  MonoDomain* root = mono_jit_init_version("Lumacron", clrVersion.c_str());
  if (!userChose) TProcessEnvironment::Remove(suspendName);
  if (!root) return false;
  gMonoEverStarted = true;
  gMonoRoot.store(root);
  gMonoRunning.store(true);
  tMonoThread.Attached = true;
  // The root domain looks for assemblies from the program folder, as the engine's own domain does.
  const std::string base = ToUTF8(TPathUtils::GetAppPath());
  mono_domain_set_config(root, base.c_str(), (base + "Lumacron.config").c_str());
  return true;
}

void MonoStop() {
  std::lock_guard<std::mutex> g(gMonoStartLock);
  if (!gMonoRunning.exchange(false)) return;
  mono_jit_cleanup(gMonoRoot.load());
}

bool MonoRunning() { return gMonoRunning.load(); }

void* MonoRootDomain() { return gMonoRunning.load() ? gMonoRoot.load() : nullptr; }

// ---- objects

TCLRObject::TCLRObject(void* object) {
  MonoEnter();
  auto* managed = static_cast<MonoObject*>(object);
  const int32_t domain = mono_domain_get_id(mono_object_get_domain(managed));
  std::lock_guard<std::mutex> g(gMonoHandlesLock);
  FHandle = mono_gchandle_new(managed, true);
  gMonoHandles.emplace(&FHandle, domain);
}

TCLRObject::~TCLRObject() {
  std::lock_guard<std::mutex> g(gMonoHandlesLock);
  gMonoHandles.erase(&FHandle);
  // After the runtime's end its handles are gone with it.
  if (FHandle && gMonoRunning.load()) mono_gchandle_free(FHandle);
}

void* TCLRObject::Target() const {
  MonoEnter();
  MonoObject* object = nullptr;
  {
    std::lock_guard<std::mutex> g(gMonoHandlesLock);
    if (FHandle) object = mono_gchandle_get_target(FHandle);
  }
  // An unloaded domain took the object with it.
  if (!object) MonoRaise(reinterpret_cast<MonoObject*>(mono_get_exception_appdomain_unloaded()));
  return object;
}

String TCLRObject::ToString() {
  auto* object = static_cast<MonoObject*>(Target());
  TMonoDomainScope scope(mono_object_get_domain(object));
  MonoObject* exception = nullptr;
  MonoString* text = mono_object_to_string(object, &exception);
  if (exception) MonoRaise(exception);
  return MonoText(text);
}

String TCLRObject::TypeName() { return MonoTypeNameOf(mono_object_get_class(static_cast<MonoObject*>(Target()))); }

bool TCLRObject::IsType(StringView fullName) {
  for (MonoClass* klass = mono_object_get_class(static_cast<MonoObject*>(Target())); klass;
       klass = mono_class_get_parent(klass))
    if (MonoTypeNameOf(klass) == fullName) return true;
  return false;
}

String TCLRObject::AsString() {
  auto* object = static_cast<MonoObject*>(Target());
  return mono_object_get_class(object) == mono_get_string_class() ? MonoText(reinterpret_cast<MonoString*>(object))
                                                                  : String();
}

Ref<TCLRObject> TCLRObject::Invoke(const String& method, const std::vector<String>& args) {
  auto* object = static_cast<MonoObject*>(Target());
  MonoDomain* domain = mono_object_get_domain(object);
  TMonoDomainScope scope(domain);
  const std::string name = ToUTF8(method);
  MonoMethod* found = nullptr;
  for (MonoClass* klass = mono_object_get_class(object); klass && !found; klass = mono_class_get_parent(klass))
    found = mono_class_get_method_from_name(klass, name.c_str(), static_cast<int>(args.size()));
  if (!found) throw Exception(u"Method " + TypeName() + u"." + method + u" not found");
  std::vector<void*> values;
  for (const String& a : args) values.push_back(MonoNewString(domain, a));
  MonoMethod* target = mono_object_get_virtual_method(object, found);
  return Wrap(MonoCall(target ? target : found, object, values.empty() ? nullptr : values.data()));
}

void* TCLRObject::PropertyValue(const char* name) {
  auto* object = static_cast<MonoObject*>(Target());
  TMonoDomainScope scope(mono_object_get_domain(object));
  MonoProperty* property = mono_class_get_property_from_name(mono_object_get_class(object), name);
  if (!property) return nullptr;
  MonoObject* exception = nullptr;
  MonoObject* value = mono_property_get_value(property, object, nullptr, &exception);
  if (exception) MonoRaise(exception);
  return value;
}

String TCLRObject::PropertyText(const char* name) { return MonoText(static_cast<MonoString*>(PropertyValue(name))); }

String TCLRExceptionObject::StackTrace() { return PropertyText("StackTrace"); }

String TCLRExceptionObject::Source() { return PropertyText("Source"); }

Ref<TCLRExceptionObject> TCLRExceptionObject::InnerException() {
  return Wrap<TCLRExceptionObject>(PropertyValue("InnerException"));
}

Ref<TCLRObject> TCLRAssembly::CreateInstance(const String& typeName) {
  auto* object = static_cast<MonoObject*>(Target());
  MonoDomain* domain = mono_object_get_domain(object);
  TMonoDomainScope scope(domain);
  mono_bool ignoreCase = 1;
  void* args[] = {MonoNewString(domain, typeName), &ignoreCase};
  return Wrap(MonoCall(MonoMethodOf(MonoCorlibClass("System.Reflection", "Assembly"),
                                    "System.Reflection.Assembly:CreateInstance(string,bool)"),
                       object, args));
}

void TCLRAppDomainSetup::SetApplicationBase(const String& folder) {
  auto* object = static_cast<MonoObject*>(Target());
  MonoCallWithText(object, mono_object_get_class(object), "System.AppDomainSetup:set_ApplicationBase(string)", folder);
}

TCLRAppDomain::TCLRAppDomain(void* object, void* proxy)
    : TCLRObject(object), FDomainId(mono_domain_get_id(mono_object_get_domain(static_cast<MonoObject*>(object)))) {
  // The root domain's handle on the domain: it outlives the domain's unload.
  if (proxy) FProxy = mono_gchandle_new(static_cast<MonoObject*>(proxy), true);
}

TCLRAppDomain::~TCLRAppDomain() {
  if (FProxy && gMonoRunning.load()) mono_gchandle_free(FProxy);
}

Ref<TCLRAssembly> TCLRAppDomain::Load(const String& name) {
  return Wrap<TCLRAssembly>(MonoCallWithText(static_cast<MonoObject*>(Target()), MonoCorlibClass("System", "AppDomain"),
                                             "System.AppDomain:Load(string)", name));
}

void TCLRAppDomain::AppendPrivatePath(const String& path) {
  MonoCallWithText(static_cast<MonoObject*>(Target()), MonoCorlibClass("System", "AppDomain"),
                   "System.AppDomain:AppendPrivatePath(string)", path);
}

String TCLRAppDomain::FriendlyName() { return PropertyText("FriendlyName"); }

// ---- the host's operations

Ref<TCLRAppDomain> MonoDefaultDomain() {
  MonoEnter();
  TMonoDomainScope scope(gMonoRoot.load());
  MonoObject* domain = MonoCurrentAppDomain();
  return domain ? Make<TCLRAppDomain>(domain, nullptr) : nullptr;
}

Ref<TCLRObject> MonoNewDomainSetup() {
  MonoObject* setup = MonoNew("System", "AppDomainSetup");
  if (!setup) return nullptr;
  if (MonoTypeNameOf(mono_object_get_class(setup)) == u"System.AppDomainSetup")
    return TCLRObject::Wrap<TCLRAppDomainSetup>(setup);
  return TCLRObject::Wrap(setup);
}

Ref<TCLRObject> MonoNewEvidence() { return TCLRObject::Wrap(MonoNew("System.Security.Policy", "Evidence")); }

Ref<TCLRAppDomain> MonoCreateDomain(const String& friendlyName, TCLRObject* setup, TCLRObject* evidence) {
  MonoEnter();
  MonoDomain* root = gMonoRoot.load();
  TMonoDomainScope scope(root);
  void* args[] = {MonoNewString(root, friendlyName), evidence ? evidence->Target() : nullptr,
                  setup ? setup->Target() : nullptr};
  MonoObject* proxy = MonoCall(
      MonoMethodOf(MonoCorlibClass("System", "AppDomain"),
                   "System.AppDomain:CreateDomain(string,System.Security.Policy.Evidence,System.AppDomainSetup)"),
      nullptr, args);
  MonoDomain* domain = proxy ? mono_domain_from_appdomain(reinterpret_cast<MonoAppDomain*>(proxy)) : nullptr;
  if (!domain) return nullptr;
  TMonoDomainScope inside(domain);
  MonoObject* own = MonoCurrentAppDomain();
  return own ? Make<TCLRAppDomain>(own, proxy) : nullptr;
}

HRESULT MonoUnloadDomain(TCLRAppDomain& domain) {
  if (!domain.FProxy) return COR_E_CANNOTUNLOADAPPDOMAIN;
  MonoEnter();
  MonoObject* proxy = mono_gchandle_get_target(domain.FProxy);
  if (!proxy) return COR_E_APPDOMAINUNLOADED;
  TMonoDomainScope scope(gMonoRoot.load());
  MonoMethod* unload =
      MonoMethodOf(MonoCorlibClass("System", "AppDomain"), "System.AppDomain:Unload(System.AppDomain)");
  void* args[] = {proxy};
  MonoObject* exception = nullptr;
  // No wrapper is made, freed or read while the runtime frees the domain's handles. The unload runs on a
  // thread of its own: the runtime can leave the thread that unloads in a state in which its next managed
  // exception aborts the process.
  std::lock_guard<std::mutex> g(gMonoHandlesLock);
  std::thread([&] {
    mono_thread_attach(gMonoRoot.load());
    mono_runtime_invoke(unload, nullptr, args, &exception);
    mono_thread_detach(mono_thread_current());
  }).join();
  if (exception) return COR_E_CANNOTUNLOADAPPDOMAIN;
  for (auto& [handle, domainId] : gMonoHandles)
    if (domainId == domain.FDomainId) *handle = 0;
  return S_OK;
}

}  // namespace Kestrix
