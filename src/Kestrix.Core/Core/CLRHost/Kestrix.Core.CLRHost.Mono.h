// The embedded Mono runtime, the only unit that calls it. Managed objects reach the rest of the engine as
// the wrappers below, each holding its object by a pinned GC handle that is freed with the wrapper. Every
// call attaches the calling thread first (it is detached when the thread ends), runs in the object's own
// application domain and turns a managed exception into ECLRException; no C++ exception crosses the runtime.
#pragma once

#include <atomic>
#include <span>
#include <vector>

#include "RTL/SyncObjs.h"
#include "RTL/System.h"
#include "RTL/Variants.h"

namespace Kestrix {

class TLazyLibrary;

// One argument of a call into the user-action interop assembly (ZC80CustomActionInterfaces.dll): a Boolean,
// an Integer or a text, or an engine object handed over as a proxy of the named interop class.
struct TCLRArgument {
  Variant Value;
  const char* ProxyClass = nullptr;
  // A Boolean passed by reference: what the method leaves in it is written back to Value.
  bool ByRef = false;
  // A handle of CLRHoldObject to hand over as ProxyClass instead of Value.
  int32_t Handle = 0;
};

// A handle of an engine object that managed code may keep past the call: valid until CLRReleaseObject.
int32_t CLRHoldObject(const Ref<IInterface>& object);
void CLRReleaseObject(int32_t handle) noexcept;

// What a proxy's member runs: the engine object of the proxy's handle, the member's name and its arguments.
// Empty for no result; an interface result becomes a proxy handle that lives as long as the call does.
using TCLRServerCall = Variant (*)(IInterface& object, const String& member, std::span<Variant> args);
extern std::atomic<TCLRServerCall> CLRServerCall;

// The library the runtime is bound from; nil means LibMono(). Tests point it at one that does not exist.
extern TLockedValue<TLazyLibrary*> MonoLibrary;

// Whether the runtime library can be opened.
bool MonoBind();
// Starts the runtime for the process with the CLR version; false when it ran before or refuses to start.
bool MonoStart(const String& version);
void MonoStop();
bool MonoRunning();
void* MonoRootDomain();

class TCLRObject : public TInterfacedObject {
 public:
  ~TCLRObject() override;
  String ToString();
  // The full name of the object's type ("System.IO.FileNotFoundException").
  String TypeName();
  // Whether the object is of that type or one derived from it.
  bool IsType(StringView fullName);
  // The text of a string object; "" for other objects.
  String AsString();
  // Calls the public instance method of that name taking as many arguments, each given as text; the result
  // (nil when there is none).
  Ref<TCLRObject> Invoke(const String& method, const std::vector<String>& args = {});
  // Calls the public instance method of that name taking as many arguments, converted as the runtime's
  // reflection converts them; the result as a Boolean, Integer, double or text (other objects as their text,
  // Empty for none).
  Variant InvokeMethod(const String& method, const std::vector<Variant>& args);
  // Whether the object's class implements the interop interface of that name ("ICustomAction").
  bool Implements(const char* interfaceName);
  // Calls a method of that interop interface. Every engine object handed over gets a handle, an index into
  // the process's table, freed when the outermost such call of the thread ends. The result as InvokeMethod's.
  Variant CallInterface(const char* interfaceName, const char* method, std::vector<TCLRArgument>& args);

  // Wraps a managed object (a MonoObject*); nil for nil. T is this class or one derived from it.
  template <class T = TCLRObject>
  static Ref<T> Wrap(void* object) {
    return object ? Make<T>(object) : nullptr;
  }
  explicit TCLRObject(void* object);

  // The managed object (a MonoObject*); raises the runtime's "domain unloaded" error when its domain is gone.
  void* Target() const;

 protected:
  void* PropertyValue(const char* name);
  String PropertyText(const char* name);

 private:
  Cardinal FHandle = 0;
};

class TCLRExceptionObject : public TCLRObject {
 public:
  using TCLRObject::TCLRObject;
  String StackTrace();
  String Source();
  Ref<TCLRExceptionObject> InnerException();
};

class TCLRAssembly : public TCLRObject {
 public:
  using TCLRObject::TCLRObject;
  // A new instance of the type named, found ignoring case; nil when the assembly has no such type.
  Ref<TCLRObject> CreateInstance(const String& typeName);
};

class TCLRAppDomainSetup : public TCLRObject {
 public:
  using TCLRObject::TCLRObject;
  void SetApplicationBase(const String& folder);
};

class TCLRAppDomain : public TCLRObject {
 public:
  // The domain's own AppDomain object; a domain made by the host can be unloaded, the root domain cannot.
  TCLRAppDomain(void* object, bool madeByHost);
  // The assembly of that display name, loaded into this domain.
  Ref<TCLRAssembly> Load(const String& name);
  void AppendPrivatePath(const String& path);
  String FriendlyName();
  bool IsDefault() const { return !FMadeByHost; }

 private:
  friend HRESULT MonoUnloadDomain(TCLRAppDomain& domain);
  int32_t FDomainId;
  bool FMadeByHost;
  bool FUnloaded = false;
};

Ref<TCLRAppDomain> MonoDefaultDomain();
// A new setup object; a plain object when the runtime made something else.
Ref<TCLRObject> MonoNewDomainSetup();
Ref<TCLRObject> MonoNewEvidence();
Ref<TCLRAppDomain> MonoCreateDomain(const String& friendlyName, TCLRObject* setup, TCLRObject* evidence);
HRESULT MonoUnloadDomain(TCLRAppDomain& domain);

}  // namespace Kestrix
