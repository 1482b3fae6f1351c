/*
 * Runs managed code in an embedded Mono runtime and lets that code call back into the engine.
 * MonoStart must succeed before other operations; each then attaches its thread through MonoEnter,
 * switches to the object's domain for the call, and turns a managed exception into a C++ one in
 * MonoRaise. Managed objects are held by wrappers whose runtime handles are registered, so that
 * unloading a domain can void them. In the other direction engine objects travel as integer
 * handles into a slot table, which MonoServerInvoke resolves when a proxy calls. Most such handles
 * live as long as the thread's outermost call; CLRHoldObject makes ones that last until released.
 */
#include "Core/CLRHost/Kestrix.Core.CLRHost.Mono.h"

#include <array>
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

// mono_array_get and mono_array_setref, used below, are macros over mono_array_addr_with_size and
// mono_gc_wbarrier_set_arrayref, so those two stand in this list although no code here names them.
KX_LAZY_FUNCTION(LibMono, mono_config_parse)
KX_LAZY_FUNCTION(LibMono, mono_jit_init_version)
KX_LAZY_FUNCTION(LibMono, mono_jit_cleanup)
KX_LAZY_FUNCTION(LibMono, mono_get_corlib)
KX_LAZY_FUNCTION(LibMono, mono_domain_get)
KX_LAZY_FUNCTION(LibMono, mono_domain_set)
KX_LAZY_FUNCTION(LibMono, mono_domain_set_config)
KX_LAZY_FUNCTION(LibMono, mono_domain_from_appdomain)
KX_LAZY_FUNCTION(LibMono, mono_domain_get_id)
KX_LAZY_FUNCTION(LibMono, mono_domain_get_by_id)
KX_LAZY_FUNCTION(LibMono, mono_domain_try_unload)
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
KX_LAZY_FUNCTION(LibMono, mono_add_internal_call)
KX_LAZY_FUNCTION(LibMono, mono_array_addr_with_size)
KX_LAZY_FUNCTION(LibMono, mono_array_length)
KX_LAZY_FUNCTION(LibMono, mono_array_new)
KX_LAZY_FUNCTION(LibMono, mono_gc_wbarrier_set_arrayref)
KX_LAZY_FUNCTION(LibMono, mono_value_box)
KX_LAZY_FUNCTION(LibMono, mono_object_unbox)
KX_LAZY_FUNCTION(LibMono, mono_get_int32_class)
KX_LAZY_FUNCTION(LibMono, mono_get_int64_class)
KX_LAZY_FUNCTION(LibMono, mono_get_boolean_class)
KX_LAZY_FUNCTION(LibMono, mono_get_double_class)
KX_LAZY_FUNCTION(LibMono, mono_get_object_class)
KX_LAZY_FUNCTION(LibMono, mono_runtime_invoke_array)
KX_LAZY_FUNCTION(LibMono, mono_class_get_interfaces)
KX_LAZY_FUNCTION(LibMono, mono_class_get_field_from_name)
KX_LAZY_FUNCTION(LibMono, mono_class_get_image)
KX_LAZY_FUNCTION(LibMono, mono_field_set_value)
KX_LAZY_FUNCTION(LibMono, mono_field_get_value)

TLockedValue<TLazyLibrary*> MonoLibrary;
// The engine's entry for calls from managed code. It is read afresh at each call, so it may be set
// after the runtime has started; while it is nil, MonoServerInvoke answers with an error text.
std::atomic<TCLRServerCall> CLRServerCall{nullptr};

namespace {

std::mutex gMonoStartLock;
// Stays true after MonoStop, so a stopped runtime is not started a second time in the process.
bool gMonoEverStarted = false;            // guarded by gMonoStartLock
// Tells whether runtime functions may be called at all: set last in MonoStart and cleared first in
// MonoStop.
std::atomic<bool> gMonoRunning{false};
std::atomic<MonoDomain*> gMonoRoot{nullptr};

// Every wrapper's handle with the id of its object's domain. Unloading a domain frees the runtime's handles of
// that domain's objects, and a freed handle is given out again: their wrappers let go of them at the unload,
// so that they never free or read a handle that is someone else's by then.
std::mutex gMonoHandlesLock;
// The key is the address of the wrapper's FHandle field, which lets MonoUnloadDomain zero the
// handle in place. The entry must go before the wrapper's memory does.
std::unordered_map<Cardinal*, int32_t> gMonoHandles;  // guarded by gMonoHandlesLock

// Attaches the thread on its first managed call and detaches it when the thread ends.
struct TMonoThreadGuard {
  bool Attached = false;
  MonoThread* Thread = nullptr;  // nil for the thread that started the runtime: it stays attached
  // After MonoStop there is no runtime left to detach from, so a thread that ends later makes no
  // call into it.
  ~TMonoThreadGuard() {
    if (Thread && gMonoRunning.load()) mono_thread_detach(Thread);
  }
};
thread_local TMonoThreadGuard tMonoThread;

// Must come before the first runtime call on any path from the engine. It is cheap to repeat: only
// a thread's first call attaches it, and it starts out in the root domain.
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
  // The thread must be attached already, since the current domain is read here. A nil domain, or
  // the one already current, leaves the thread where it is.
  explicit TMonoDomainScope(MonoDomain* domain) : FPrevious(mono_domain_get()) {
    if (domain && domain != FPrevious) mono_domain_set(domain, false);
  }
  // Runs on exceptions as well, so a throwing call doesn't leave the thread in a foreign domain.
  ~TMonoDomainScope() {
    if (FPrevious && mono_domain_get() != FPrevious) mono_domain_set(FPrevious, false);
  }
  TMonoDomainScope(const TMonoDomainScope&) = delete;
  TMonoDomainScope& operator=(const TMonoDomainScope&) = delete;

 private:
  MonoDomain* FPrevious;
};

// A nil string gives an empty one, so callers can't tell the two apart. The length counts UTF-16
// units, as String takes them, so embedded zero characters survive.
String MonoText(MonoString* s) {
  if (!s) return String();
  const auto* chars = reinterpret_cast<const char16_t*>(mono_string_chars(s));
  return String(chars, static_cast<size_t>(mono_string_length(s)));
}

// A managed string belongs to one domain, so the caller passes the domain of the object that will
// receive it. The length goes along explicitly; no terminator is relied on.
MonoString* MonoNewString(MonoDomain* domain, const String& text) {
  return mono_string_new_utf16(domain, reinterpret_cast<const mono_unichar2*>(text.data()),
                               static_cast<int32_t>(text.size()));
}

// Gives "System.String" for namespace "System" and name "String", and the bare name for a class
// without a namespace, with no leading dot.
String MonoTypeNameOf(MonoClass* klass) {
  const std::string ns = mono_class_get_namespace(klass);
  const std::string name = mono_class_get_name(klass);
  return FromUTF8(ns.empty() ? name : ns + "." + name);
}

[[noreturn]] void MonoRaise(MonoObject* exception) {
  // The wrapper's handle keeps the managed exception alive while the C++ exception carries it up
  // the stack. Making it takes gMonoHandlesLock, so MonoRaise must not be called with that lock
  // held.
  Ref<TCLRExceptionObject> error = TCLRObject::Wrap<TCLRExceptionObject>(exception);
  // The domain the cache holds is gone: it forgets it, so the next use starts over in a new one.
  if (error->IsType(u"System.AppDomainUnloadedException")) {
    // A failure while resetting the cache is dropped, so that the caller still gets the managed
    // exception that started this.
    try {
      if (Ref<IAssemblyCache> cache = ExistingCoreAssemblyCache()) cache->Reset();
    } catch (...) {
    }
  }
  throw ECLRException::CreateEx(error);
}

// Passing &exception makes the runtime hand a managed exception back instead of unwinding through
// native frames. The result is a raw pointer that nothing here keeps alive: wrap it or use it at
// once. A void method gives nil.
MonoObject* MonoCall(MonoMethod* method, void* self, void** args) {
  MonoObject* exception = nullptr;
  MonoObject* result = mono_runtime_invoke(method, self, args, &exception);
  if (exception) MonoRaise(exception);
  return result;
}

// Throws rather than returning nil, so callers can use the class unchecked.
MonoClass* MonoCorlibClass(const char* ns, const char* name) {
  MonoClass* klass = mono_class_from_name(mono_get_corlib(), ns, name);
  if (!klass) throw Exception(u"The .NET runtime has no class " + FromUTF8(ns) + u"." + FromUTF8(name));
  return klass;
}

// A method by its full description ("System.AppDomain:Load(string)").
MonoMethod* MonoMethodOf(MonoClass* klass, const char* description) {
  // The true says that the description includes the namespace. The search covers only the methods
  // of the given class itself, so callers must pass the class that declares the method, not a
  // derived one.
  MonoMethodDesc* desc = mono_method_desc_new(description, true);
  MonoMethod* method = desc ? mono_method_desc_search_in_class(desc, klass) : nullptr;
  // Freed before the check below, so a missing method doesn't leak the description.
  if (desc) mono_method_desc_free(desc);
  if (!method) throw Exception(u"The .NET runtime has no method " + FromUTF8(description));
  return method;
}

// A method of the object with one text argument, called in the object's domain.
MonoObject* MonoCallWithText(MonoObject* object, MonoClass* klass, const char* description, const String& text) {
  // The text is created in the object's own domain and the call runs there too, because objects of
  // one domain must not be handed to another directly.
  MonoDomain* domain = mono_object_get_domain(object);
  TMonoDomainScope scope(domain);
  void* args[] = {MonoNewString(domain, text)};
  return MonoCall(MonoMethodOf(klass, description), object, args);
}

// The answer depends on the thread's current domain, so callers enter the root domain first. The
// getter is static, hence no object.
MonoObject* MonoCurrentAppDomain() {
  return MonoCall(MonoMethodOf(MonoCorlibClass("System", "AppDomain"), "System.AppDomain:get_CurrentDomain()"),
                  nullptr, nullptr);
}

MonoObject* MonoNew(const char* ns, const char* name) {
  MonoEnter();
  MonoDomain* root = gMonoRoot.load();
  TMonoDomainScope scope(root);
  // mono_object_new only allocates: the fields are zero until a constructor has run.
  MonoObject* object = mono_object_new(root, MonoCorlibClass(ns, name));
  if (!object) return nullptr;
  // The default constructor, called so that its exception comes back here.
  MonoMethod* constructor = mono_class_get_method_from_name(mono_object_get_class(object), ".ctor", 0);
  // A class without a parameterless constructor is returned as allocated, with no error.
  if (constructor) MonoCall(constructor, object, nullptr);
  return object;
}


// ---- The interop assembly's proxies and their handles

constexpr const char* cInteropNamespace = "ZC80CustomActionInterfaces";

// The engine objects handed to managed code, by handle: the slot's index + 1 in the low 20 bits and the
// slot's generation above them, so a handle kept after its call never reaches the slot's next object.
struct TMonoServerSlot {
  // Nil while the slot is free, which is how MonoServerGet tells a released slot from a live one.
  Ref<IInterface> Object;
  // Goes up by one at each release, which makes the handles given out before it stale.
  int32_t Generation = 0;
};
std::mutex gMonoServerLock;
std::vector<TMonoServerSlot> gMonoServers;  // guarded by gMonoServerLock
// Zero-based indexes of released slots. The last one released is reused first, so a slot can get a
// new object very soon, and only the generation tells its handles apart.
std::vector<size_t> gMonoFreeServers;       // guarded by gMonoServerLock
constexpr int32_t cMonoSlotBits = 20;
constexpr int32_t cMonoSlotMask = (1 << cMonoSlotBits) - 1;

// The calls into the interop assembly that the thread is in; the handles made for the outermost one die
// with it.
struct TMonoCallState {
  // Nested calls occur when managed code calls the engine and the engine calls managed code again
  // on the same thread.
  int Depth = 0;
  std::vector<int32_t> Handles;
  // The interop assembly's image for the innermost call; MonoFromVariant looks up the ObjectHandle
  // class in it.
  MonoImage* Interop = nullptr;
};
thread_local TMonoCallState tMonoCall;

// Returns a handle that lasts until it is released. Callers that want it to end with the running
// call use MonoServerAdd instead.
int32_t MonoServerSlotAdd(const Ref<IInterface>& object) {
  std::lock_guard<std::mutex> g(gMonoServerLock);
  size_t index;
  if (!gMonoFreeServers.empty()) {
    index = gMonoFreeServers.back();
    gMonoFreeServers.pop_back();
  } else {
    // Keeps index + 1 within the 20 low bits: the mask is 1048575, so a new slot is refused once
    // 1048574 exist.
    if (gMonoServers.size() >= static_cast<size_t>(cMonoSlotMask - 1)) throw Exception(u"Too many engine objects");
    index = gMonoServers.size();
    gMonoServers.emplace_back();
  }
  TMonoServerSlot& slot = gMonoServers[index];
  slot.Object = object;
  // Slot index 4 in generation 3 gives (3 << 20) | 5 = 3145733. The index is stored plus one so
  // that 0 is never a valid handle. The generation keeps 11 bits, which with the 20 below leaves
  // the sign bit clear; a slot's handle values therefore repeat after 2048 releases.
  return ((slot.Generation & 0x7FF) << cMonoSlotBits) | static_cast<int32_t>(index + 1);
}

// A handle that dies with the outermost call of the thread.
int32_t MonoServerAdd(const Ref<IInterface>& object) {
  // Without a running call no TMonoCallScope would ever release the handle, so it is refused.
  if (tMonoCall.Depth == 0) throw Exception(u"No call of the engine is running");
  const int32_t handle = MonoServerSlotAdd(object);
  tMonoCall.Handles.push_back(handle);
  return handle;
}

// For 3145733 the low bits give 5, so slot 4 is read, and the upper bits give 3, which must equal
// the slot's generation. After one release the slot is at 4 and the old handle throws, even if a
// new object sits there. Zero, negative and out-of-range handles throw as well.
Ref<IInterface> MonoServerGet(int32_t handle) {
  std::lock_guard<std::mutex> g(gMonoServerLock);
  const size_t index = static_cast<size_t>(handle & cMonoSlotMask);
  if (index == 0 || index > gMonoServers.size() || !gMonoServers[index - 1].Object ||
      (gMonoServers[index - 1].Generation & 0x7FF) != (handle >> cMonoSlotBits))
    throw Exception(u"The engine object is no longer available");
  // The returned reference is taken under the lock, so the object outlives a release by another
  // thread during the caller's use of it.
  return gMonoServers[index - 1].Object;
}

// Each handle must be live: the index isn't checked, and a slot released twice would enter the
// free list twice and be given to two objects.
void MonoServerRelease(const std::vector<int32_t>& handles) noexcept {
  std::vector<Ref<IInterface>> released;  // let go of outside the lock
  // Declared after the vector above and so destroyed before it: the mutex is unlocked first, and
  // an engine object whose destructor comes back to the handle table doesn't deadlock on it.
  std::lock_guard<std::mutex> g(gMonoServerLock);
  for (int32_t handle : handles) {
    const size_t index = static_cast<size_t>(handle & cMonoSlotMask);
    TMonoServerSlot& slot = gMonoServers[index - 1];
    released.push_back(std::move(slot.Object));
    ++slot.Generation;
    gMonoFreeServers.push_back(index - 1);
  }
}

// Surrounds each call into managed code that may pass engine objects. It must exist before the
// arguments are converted, since MonoServerAdd needs a depth above zero.
class TMonoCallScope {
 public:
  explicit TMonoCallScope(MonoImage* interop) : FPrevious(tMonoCall.Interop) {
    ++tMonoCall.Depth;
    tMonoCall.Interop = interop;
  }
  ~TMonoCallScope() {
    tMonoCall.Interop = FPrevious;
    // A nested call leaves its handles to the outermost one, because managed code further up the
    // stack may still hold proxies made from them.
    if (--tMonoCall.Depth > 0) return;
    std::vector<int32_t> handles;
    // The list is emptied before the release, because destroying an engine object may start a new
    // managed call on this thread, which must find a clean state.
    handles.swap(tMonoCall.Handles);
    MonoServerRelease(handles);
  }
  TMonoCallScope(const TMonoCallScope&) = delete;
  TMonoCallScope& operator=(const TMonoCallScope&) = delete;

 private:
  MonoImage* FPrevious;
};

bool MonoIsInteropClass(MonoClass* klass) { return std::string(mono_class_get_namespace(klass)) == cInteropNamespace; }

// The object is allocated without running a constructor, and the handle is written straight into
// the named field, which must be a 32-bit integer. A nil image is reported as a missing class.
MonoObject* MonoNewInteropObject(MonoDomain* domain, MonoImage* image, const char* className, const char* field,
                                 int32_t handle) {
  MonoClass* klass = image ? mono_class_from_name(image, cInteropNamespace, className) : nullptr;
  if (!klass) throw Exception(u"The interop assembly has no class " + FromUTF8(className));
  MonoObject* object = mono_object_new(domain, klass);
  mono_field_set_value(object, mono_class_get_field_from_name(klass, field), &handle);
  return object;
}

// A managed value as the engine takes it: a proxy becomes its engine object.
Variant MonoToVariant(MonoObject* value) {
  // Managed null becomes an empty Variant. The classes below are compared exactly, and whatever
  // matches none of them ends up as its ToString text.
  if (!value) return Variant();
  MonoClass* klass = mono_object_get_class(value);
  if (klass == mono_get_string_class()) return Variant(MonoText(reinterpret_cast<MonoString*>(value)));
  if (klass == mono_get_boolean_class()) return Variant(*static_cast<MonoBoolean*>(mono_object_unbox(value)) != 0);
  if (klass == mono_get_int32_class()) return Variant(*static_cast<int32_t*>(mono_object_unbox(value)));
  if (klass == mono_get_int64_class()) return Variant(static_cast<Int64>(*static_cast<int64_t*>(mono_object_unbox(value))));
  if (klass == mono_get_double_class()) return Variant(*static_cast<double*>(mono_object_unbox(value)));
  if (MonoIsInteropClass(klass)) {
    // Proxies keep their handle in "handle", ObjectHandle keeps it in "Value". An interop object
    // with neither field falls through to text. A stale handle makes MonoServerGet throw.
    MonoClassField* field = mono_class_get_field_from_name(klass, "handle");
    if (!field) field = mono_class_get_field_from_name(klass, "Value");
    if (field) {
      int32_t handle = 0;
      mono_field_get_value(value, field, &handle);
      return Variant(MonoServerGet(handle));
    }
  }
  // ToString is managed code and can throw, so its exception is collected and raised here.
  MonoObject* exception = nullptr;
  MonoString* text = mono_object_to_string(value, &exception);
  if (exception) MonoRaise(exception);
  return Variant(MonoText(text));
}

// An engine value for managed code; an object becomes a handle of the running call.
MonoObject* MonoFromVariant(MonoDomain* domain, const Variant& value) {
  // Small integers are widened to a boxed Int32, and singles and currency become a boxed Double. A
  // kind without a case of its own travels as text.
  switch (VarType(value)) {
    case varEmpty:
    case varNull:
      return nullptr;
    case varBoolean: {
      MonoBoolean b = value.AsBoolean() ? 1 : 0;
      return mono_value_box(domain, mono_get_boolean_class(), &b);
    }
    case varShortInt:
    case varByte:
    case varSmallint:
    case varWord:
    case varInteger: {
      int32_t i = value.AsInteger();
      return mono_value_box(domain, mono_get_int32_class(), &i);
    }
    case varSingle:
    case varDouble:
    case varCurrency: {
      double d = value.AsDouble();
      return mono_value_box(domain, mono_get_double_class(), &d);
    }
    case varUnknown:
    case varDispatch: {
      Ref<IInterface> object = value.AsInterface();
      if (!object) return nullptr;
      // Works only inside a TMonoCallScope whose interop image is set: otherwise MonoServerAdd or
      // MonoNewInteropObject throws. The receiver gets an ObjectHandle, not a typed proxy.
      return MonoNewInteropObject(domain, tMonoCall.Interop, "ObjectHandle", "Value", MonoServerAdd(object));
    }
    default:
      return reinterpret_cast<MonoObject*>(MonoNewString(domain, value.AsString()));
  }
}

// The engine's own exceptions carry their text as a String; what() of any other is taken as UTF-8.
String MonoErrorText(const std::exception& e) {
  if (const auto* error = dynamic_cast<const Exception*>(&e)) return error->Message();
  return FromUTF8(e.what());
}

// ZC80CustomActionInterfaces.Native::Invoke: a proxy's member. Nothing raised here crosses into the
// runtime: the error goes back as text, which the proxy raises as a managed exception.
MonoObject* MonoServerInvoke(int32_t handle, MonoString* member, int32_t, MonoArray* args, MonoString** error) {
  *error = nullptr;
  // Taken before the try block, so that the handlers can still build the error string in the
  // calling domain.
  MonoDomain* domain = mono_domain_get();
  try {
    // Resolved first, so a stale proxy fails before any argument is converted. The reference also
    // keeps the engine object alive through the call.
    Ref<IInterface> object = MonoServerGet(handle);
    std::vector<Variant> values;
    const uintptr_t count = args ? mono_array_length(args) : 0;
    for (uintptr_t i = 0; i < count; ++i) values.push_back(MonoToVariant(mono_array_get(args, MonoObject*, i)));
    TCLRServerCall call = CLRServerCall.load();
    if (!call) throw Exception(u"The engine serves no calls");
    // An object in the result gets a handle of this thread's running call. On a thread that is in
    // no such call MonoServerAdd throws, and the proxy receives that as error text.
    return MonoFromVariant(domain, call(*object, MonoText(member), values));
  } catch (const std::exception& e) {
    *error = MonoNewString(domain, MonoErrorText(e));
  } catch (...) {
    *error = MonoNewString(domain, u"Unknown error in the engine");
  }
  return nullptr;
}

// Climbs the base classes because the runtime lists for a class the interfaces it declares itself,
// not its parents'. Only interfaces in the interop namespace count, so a namesake elsewhere isn't
// taken for the contract.
MonoClass* MonoFindInterface(MonoObject* object, const char* name) {
  for (MonoClass* klass = mono_object_get_class(object); klass; klass = mono_class_get_parent(klass)) {
    // Reset for each class: the runtime keeps its place in the list here, and nil starts it anew.
    void* iter = nullptr;
    while (MonoClass* candidate = mono_class_get_interfaces(klass, &iter))
      if (MonoIsInteropClass(candidate) && std::string(mono_class_get_name(candidate)) == name) return candidate;
  }
  return nullptr;
}

// Goes from the object's own class towards its bases and matches name and parameter count only, so
// overloads with equally many parameters aren't told apart. Nil when nothing fits.
MonoMethod* MonoFindMethod(MonoObject* object, const std::string& name, int count) {
  MonoMethod* found = nullptr;
  for (MonoClass* klass = mono_object_get_class(object); klass && !found; klass = mono_class_get_parent(klass))
    found = mono_class_get_method_from_name(klass, name.c_str(), count);
  return found;
}

}  // namespace

// Unlike the handles made during a call, this one keeps the engine object alive until
// CLRReleaseObject gets it, and it can be made when no call is running.
int32_t CLRHoldObject(const Ref<IInterface>& object) { return MonoServerSlotAdd(object); }

void CLRReleaseObject(int32_t handle) noexcept {
  try {
    // Throws for a stale handle, which turns a second release into a no-op instead of freeing the
    // slot again.
    MonoServerGet(handle);
  } catch (const Exception&) {
    return;  // released before
  }
  MonoServerRelease({handle});
}

// A library set in MonoLibrary takes precedence over the default one.
bool MonoBind() {
  TLazyLibrary* library = MonoLibrary.Get();
  return (library ? *library : LibMono()).Available();
}

bool MonoStart(const String& version) {
  std::lock_guard<std::mutex> g(gMonoStartLock);
  // Mono cannot be initialised again in a process after its cleanup. The flag is set only after
  // success, so a failed start may be retried.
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
  // Comes before the check of root, so that a failed start restores the environment too.
  if (!userChose) TProcessEnvironment::Remove(suspendName);
  if (!root) return false;
  gMonoEverStarted = true;
  // Registered before the runtime is announced as running, so no managed code started through
  // MonoEnter can reach the proxy's method while it is unbound.
  mono_add_internal_call("ZC80CustomActionInterfaces.Native::Invoke", reinterpret_cast<const void*>(&MonoServerInvoke));
  // Stored before gMonoRunning: a thread that sees the runtime running must also find the root
  // domain to attach to.
  gMonoRoot.store(root);
  gMonoRunning.store(true);
  // The initialising thread is attached by the runtime itself. Thread stays nil, so the guard
  // never detaches it.
  tMonoThread.Attached = true;
  // The root domain looks for assemblies from the program folder, as the engine's own domain does.
  const std::string base = ToUTF8(TPathUtils::GetAppPath());
  mono_domain_set_config(root, base.c_str(), (base + "Lumacron.config").c_str());
  return true;
}

void MonoStop() {
  std::lock_guard<std::mutex> g(gMonoStartLock);
  // The flag falls before the cleanup, so wrappers and threads that end later skip their runtime
  // calls. A repeated stop, or one without a start, does nothing.
  if (!gMonoRunning.exchange(false)) return;
  mono_jit_cleanup(gMonoRoot.load());
}

bool MonoRunning() { return gMonoRunning.load(); }

// Nil before the start and again after the stop, though gMonoRoot keeps its old value.
void* MonoRootDomain() { return gMonoRunning.load() ? gMonoRoot.load() : nullptr; }

// ---- objects

TCLRObject::TCLRObject(void* object) {
  // The object must not be nil, since its domain is read from it. Registration happens under the
  // same lock as the handle's creation, so an unload sees both or neither.
  MonoEnter();
  auto* managed = static_cast<MonoObject*>(object);
  const int32_t domain = mono_domain_get_id(mono_object_get_domain(managed));
  std::lock_guard<std::mutex> g(gMonoHandlesLock);
  // The true asks for a pinned handle: the object is kept alive and is not moved.
  FHandle = mono_gchandle_new(managed, true);
  gMonoHandles.emplace(&FHandle, domain);
}

TCLRObject::~TCLRObject() {
  // Waits for an unload in progress, which may be voiding this very handle. A handle zeroed by it
  // is not freed again.
  std::lock_guard<std::mutex> g(gMonoHandlesLock);
  gMonoHandles.erase(&FHandle);
  // After the runtime's end its handles are gone with it.
  if (FHandle && gMonoRunning.load()) mono_gchandle_free(FHandle);
}

// Attaches the thread and returns the raw object, so the methods below need no MonoEnter of their
// own. It doesn't switch domains; a caller that runs managed code does that itself.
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

// True for the class itself and for each of its bases, so an IOException is also a
// "System.Exception". Names are compared in full, and interfaces aren't considered.
bool TCLRObject::IsType(StringView fullName) {
  for (MonoClass* klass = mono_object_get_class(static_cast<MonoObject*>(Target())); klass;
       klass = mono_class_get_parent(klass))
    if (MonoTypeNameOf(klass) == fullName) return true;
  return false;
}

// Only a managed string gives its text; other objects give an empty one, whereas ToString would
// convert them.
String TCLRObject::AsString() {
  auto* object = static_cast<MonoObject*>(Target());
  return mono_object_get_class(object) == mono_get_string_class() ? MonoText(reinterpret_cast<MonoString*>(object))
                                                                  : String();
}

// Passes text arguments only and picks the method by name and argument count, nearest class first.
// InvokeMethod is the counterpart for other kinds of values.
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
  // Finds the override for the object's actual class, since the method found may be declared
  // virtual in a base.
  MonoMethod* target = mono_object_get_virtual_method(object, found);
  return Wrap(MonoCall(target ? target : found, object, values.empty() ? nullptr : values.data()));
}

Variant TCLRObject::InvokeMethod(const String& method, const std::vector<Variant>& args) {
  auto* object = static_cast<MonoObject*>(Target());
  MonoDomain* domain = mono_object_get_domain(object);
  TMonoDomainScope scope(domain);
  // Keeps the interop image of the call around it. In an outermost call that image is nil, so
  // engine objects are then refused as arguments, while plain values work.
  TMonoCallScope call(tMonoCall.Interop);
  MonoMethod* found = MonoFindMethod(object, ToUTF8(method), static_cast<int>(args.size()));
  if (!found) throw Exception(u"Method " + TypeName() + u"." + method + u" not found");
  MonoArray* values = mono_array_new(domain, mono_get_object_class(), args.size());
  for (size_t i = 0; i < args.size(); ++i) mono_array_setref(values, i, MonoFromVariant(domain, args[i]));
  MonoMethod* target = mono_object_get_virtual_method(object, found);
  MonoObject* exception = nullptr;
  // The array form takes boxed arguments and unboxes them for value-type parameters, which is why
  // MonoFromVariant's results can be passed as they are.
  MonoObject* result = mono_runtime_invoke_array(target ? target : found, object, values, &exception);
  if (exception) MonoRaise(exception);
  return MonoToVariant(result);
}

bool TCLRObject::Implements(const char* interfaceName) {
  auto* object = static_cast<MonoObject*>(Target());
  TMonoDomainScope scope(mono_object_get_domain(object));
  return MonoFindInterface(object, interfaceName) != nullptr;
}

Variant TCLRObject::CallInterface(const char* interfaceName, const char* method, std::vector<TCLRArgument>& args) {
  auto* object = static_cast<MonoObject*>(Target());
  MonoDomain* domain = mono_object_get_domain(object);
  TMonoDomainScope scope(domain);
  MonoClass* contract = MonoFindInterface(object, interfaceName);
  if (!contract) throw Exception(u"The object does not implement " + FromUTF8(interfaceName));
  // Looked up on the contract, not on the object's class, so explicitly implemented methods are
  // found as well.
  MonoMethod* declared = mono_class_get_method_from_name(contract, method, static_cast<int>(args.size()));
  if (!declared) throw Exception(u"The interop assembly has no method " + FromUTF8(interfaceName) + u"." + FromUTF8(method));
  MonoImage* interop = mono_class_get_image(contract);
  TMonoCallScope call(interop);
  // These hold the arguments as mono_runtime_invoke wants them: a pointer to the value for value
  // types, the object itself for references. All three have their full size from the start,
  // because the addresses of their elements are handed out. MonoBoolean is a byte, so its elements
  // have addresses, unlike those of std::vector<bool>.
  std::vector<void*> values(args.size());
  std::vector<MonoBoolean> flags(args.size());
  std::vector<int32_t> numbers(args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    TCLRArgument& a = args[i];
    // The caller owns this handle, usually for longer than the call, so it isn't added to the
    // call's list and stays valid afterwards.
    if (a.ProxyClass && a.Handle) {
      MonoServerGet(a.Handle);  // a released handle is refused here, not in managed code
      values[i] = MonoNewInteropObject(domain, interop, a.ProxyClass, "handle", a.Handle);
    } else if (a.ProxyClass) {
      // An empty value or a nil object is passed as null. Any other object gets a handle that ends
      // with the outermost call.
      Ref<IInterface> engineObject = a.Value.IsEmpty() ? nullptr : a.Value.AsInterface();
      values[i] = engineObject ? MonoNewInteropObject(domain, interop, a.ProxyClass, "handle", MonoServerAdd(engineObject))
                               : nullptr;
    } else if (VarType(a.Value) == varBoolean) {
      flags[i] = a.Value.AsBoolean() ? 1 : 0;
      values[i] = &flags[i];
    } else if (VarType(a.Value) == varInteger) {
      numbers[i] = a.Value.AsInteger();
      values[i] = &numbers[i];
    } else {
      values[i] = MonoNewString(domain, a.Value.AsString());
    }
  }
  // Maps the interface's declaration to the method of the object's class that implements it.
  MonoMethod* target = mono_object_get_virtual_method(object, declared);
  MonoObject* result = MonoCall(target ? target : declared, object, values.empty() ? nullptr : values.data());
  // A by-reference Boolean was passed as the address of flags[i], so the callee's assignment is
  // already there. Nothing is copied back when the call throws.
  for (size_t i = 0; i < args.size(); ++i)
    if (args[i].ByRef) args[i].Value = Variant(flags[i] != 0);
  return MonoToVariant(result);
}

// Nil means either that there is no such property or that its value is null. The result is a raw
// managed pointer, to be wrapped or read at once.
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

// For string properties only: the value is cast without a check. A missing property reads as empty
// text.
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
  // A value-type argument goes by address, while the string beside it goes as the object. With
  // ignoreCase set, the type is found whatever the case of its name.
  mono_bool ignoreCase = 1;
  void* args[] = {MonoNewString(domain, typeName), &ignoreCase};
  // Assembly is named as the class because it declares the method; the object itself may be of a
  // derived class, whose own methods would not include it.
  return Wrap(MonoCall(MonoMethodOf(MonoCorlibClass("System.Reflection", "Assembly"),
                                    "System.Reflection.Assembly:CreateInstance(string,bool)"),
                       object, args));
}

void TCLRAppDomainSetup::SetApplicationBase(const String& folder) {
  auto* object = static_cast<MonoObject*>(Target());
  MonoCallWithText(object, mono_object_get_class(object), "System.AppDomainSetup:set_ApplicationBase(string)", folder);
}

TCLRAppDomain::TCLRAppDomain(void* object, bool madeByHost)
    : TCLRObject(object),
      FDomainId(mono_domain_get_id(mono_object_get_domain(static_cast<MonoObject*>(object)))),
      FMadeByHost(madeByHost) {}

Ref<TCLRAssembly> TCLRAppDomain::Load(const String& name) {
  // The call runs in this wrapper's domain, so the assembly is loaded there whatever domain the
  // caller is in.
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
  // The current domain's object is fetched below, so the thread must be in the root domain first.
  TMonoDomainScope scope(gMonoRoot.load());
  MonoObject* domain = MonoCurrentAppDomain();
  // Marked as not made by the host, which makes MonoUnloadDomain refuse it.
  return domain ? Make<TCLRAppDomain>(domain, false) : nullptr;
}

Ref<TCLRObject> MonoNewDomainSetup() {
  MonoObject* setup = MonoNew("System", "AppDomainSetup");
  if (!setup) return nullptr;
  if (MonoTypeNameOf(mono_object_get_class(setup)) == u"System.AppDomainSetup")
    return TCLRObject::Wrap<TCLRAppDomainSetup>(setup);
  return TCLRObject::Wrap(setup);
}

Ref<TCLRObject> MonoNewEvidence() { return TCLRObject::Wrap(MonoNew("System.Security.Policy", "Evidence")); }

// Returns nil when the runtime hands back no usable domain; a managed exception on the way is
// thrown. The new domain is marked as made by the host and can be unloaded.
Ref<TCLRAppDomain> MonoCreateDomain(const String& friendlyName, TCLRObject* setup, TCLRObject* evidence) {
  MonoEnter();
  MonoDomain* root = gMonoRoot.load();
  TMonoDomainScope scope(root);
  MonoClass* appDomain = MonoCorlibClass("System", "AppDomain");
  MonoClass* setupClass = MonoCorlibClass("System", "AppDomainSetup");
  // The runtime's own domain creation, without the remoting proxy that AppDomain.CreateDomain builds around
  // the result (most of a first start's time goes on compiling the remoting code; the engine calls into a
  // domain through the domain's own objects, and unloading needs only its AppDomain object). The setup is
  // completed as CreateDomain completes it: the root domain's folder and configuration file where unset.
  MonoObject* info = setup ? static_cast<MonoObject*>(setup->Target()) : nullptr;
  MonoObject* rootSetup = MonoCall(MonoMethodOf(appDomain, "System.AppDomain:get_SetupInformation()"),
                                   MonoCurrentAppDomain(), nullptr);
  // Without a setup the new domain takes the root's settings whole; with one, only its unset
  // folder and configuration file are filled in, so the caller's setup object is changed here.
  if (!info) {
    info = rootSetup;
  } else if (rootSetup) {
    // Gives nil for an unset property, which is what the tests below rely on.
    auto text = [&](MonoObject* object, const char* getter) {
      return MonoCall(MonoMethodOf(setupClass, getter), object, nullptr);
    };
    if (!text(info, "System.AppDomainSetup:get_ApplicationBase()")) {
      void* args[] = {text(rootSetup, "System.AppDomainSetup:get_ApplicationBase()")};
      MonoCall(MonoMethodOf(setupClass, "System.AppDomainSetup:set_ApplicationBase(string)"), info, args);
    }
    if (!text(info, "System.AppDomainSetup:get_ConfigurationFile()")) {
      // Only the file's name is taken over, not its folder: a root path ending in
      // "/app/Lumacron.config" gives "Lumacron.config". An unset root file stays unset. The
      // temporary argument array lives until the whole initialiser is evaluated, so it outlasts
      // the call.
      MonoObject* file = text(rootSetup, "System.AppDomainSetup:get_ConfigurationFile()");
      void* args[] = {file ? MonoCall(MonoMethodOf(MonoCorlibClass("System.IO", "Path"),
                                                   "System.IO.Path:GetFileName(string)"),
                                      nullptr, std::array<void*, 1>{file}.data())
                           : nullptr};
      MonoCall(MonoMethodOf(setupClass, "System.AppDomainSetup:set_ConfigurationFile(string)"), info, args);
    }
  }
  (void)evidence;  // the runtime has no code access security: evidence changes nothing in a domain it makes
  void* args[] = {MonoNewString(root, friendlyName), info};
  MonoObject* own = MonoCall(MonoMethodOf(appDomain, "System.AppDomain:createDomain(string,System.AppDomainSetup)"),
                             nullptr, args);
  if (!own || !mono_domain_from_appdomain(reinterpret_cast<MonoAppDomain*>(own))) return nullptr;
  return Make<TCLRAppDomain>(own, true);
}

HRESULT MonoUnloadDomain(TCLRAppDomain& domain) {
  if (!domain.FMadeByHost) return COR_E_CANNOTUNLOADAPPDOMAIN;
  MonoEnter();
  // A domain's number is given again to a later domain once it is unloaded: the first unload ends this
  // object's claim on it.
  if (domain.FUnloaded) return COR_E_APPDOMAINUNLOADED;
  // Looked up again by number instead of keeping a pointer, which would dangle if the domain had
  // gone in another way.
  MonoDomain* target = mono_domain_get_by_id(domain.FDomainId);
  if (!target) return COR_E_APPDOMAINUNLOADED;
  MonoObject* exception = nullptr;
  // No wrapper is made, freed or read while the runtime frees the domain's handles. The unload runs on a
  // thread of its own: the runtime can leave the thread that unloads in a state in which its next managed
  // exception aborts the process.
  std::lock_guard<std::mutex> g(gMonoHandlesLock);
  // This thread attaches and detaches itself and must not touch wrappers, since the lock is held
  // by the thread waiting in join. The wait also keeps the captured locals valid.
  std::thread([&] {
    mono_thread_attach(gMonoRoot.load());
    mono_domain_try_unload(target, &exception);
    mono_thread_detach(mono_thread_current());
  }).join();
  // The domain lives on, so its wrappers keep their handles. The exception is reported as a code
  // and not raised: MonoRaise would wrap it and block on the lock held here.
  if (exception) return COR_E_CANNOTUNLOADAPPDOMAIN;
  domain.FUnloaded = true;
  // Zeroes the handles of this domain's wrappers, including the one of the domain object. Their
  // entries stay until each wrapper is destroyed; until then Target raises
  // AppDomainUnloadedException for them.
  for (auto& [handle, domainId] : gMonoHandles)
    if (domainId == domain.FDomainId) *handle = 0;
  return S_OK;
}

}  // namespace Kestrix
