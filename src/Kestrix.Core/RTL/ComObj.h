// COM error information without COM: objects handed to script hosts turn an exception that escapes one of
// their methods into a result code plus error information that the host reads back on the same thread.
// And the in-process class registry: classes built into the process, and server libraries registered on the
// machine, created by class id or ProgID. Registered classes are kept in the class root of the engine's
// registry store, reached through the registry backend (RTL/Registry.h), with COM's keys "<ProgID>\CLSID",
// "CLSID\{…}\ProgID", "CLSID\{…}\InprocServer32" and "CLSID\{…}\LocalServer32", each a key's default value.
// Without a backend nothing registered on the machine is found and registering fails.
#pragma once

#include <exception>

#include "RTL/KnownCast.h"
#include "RTL/SysUtils.h"

namespace Kestrix {

// The class of an object to create is not registered.
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
// A ProgID that names no class.
constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3u);
// The server library cannot be loaded, or lacks its entry point.
constexpr HRESULT CO_E_DLLNOTFOUND = static_cast<HRESULT>(0x800401F8u);
constexpr HRESULT CO_E_ERRORINDLL = static_cast<HRESULT>(0x800401F9u);
// A class served only by a program of its own.
constexpr HRESULT CO_E_SERVER_EXEC_FAILURE = static_cast<HRESULT>(0x80080005u);
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);

struct ISupportErrorInfo : virtual IInterface {
  KX_INTERFACE(ISupportErrorInfo, "{DF0B3D60-548F-101B-8E65-08002B2BD119}")
  // S_OK when the interface iid sets error information, else S_FALSE.
  virtual HRESULT InterfaceSupportsErrorInfo(const TGUID& iid) = 0;
};

struct TErrorInfo {
  TGUID GUID;
  String Source;
  String Description;
  String HelpFile;
  Integer HelpContext = 0;
};

// The calling thread's error information: set replaces it, get hands it over and clears it.
void SetErrorInfo(const TErrorInfo& info);
bool GetErrorInfo(TErrorInfo& info);
void ClearErrorInfo();

// An operating-system or COM failure that carries its result code.
class EOleSysError : public Exception {
 public:
  EOleSysError(String message, HRESULT errorCode, Integer helpContext = 0)
      : Exception(std::move(message)), ErrorCode(errorCode), HelpContext(helpContext) {}
  const char16_t* ClassName() const noexcept override { return u"EOleSysError"; }
  HRESULT ErrorCode;
  Integer HelpContext;
};

// Records the exception as the thread's error information (its message as the description, iid as the
// interface) and returns its result code: an EOleSysError's own code, E_UNEXPECTED for anything else.
HRESULT HandleSafeCallException(std::exception_ptr error, const TGUID& iid, StringView source = {},
                                StringView helpFile = {});

// ---- Classes -----------------------------------------------------------------------------------------------

// What makes the objects of one class. CreateInstance answers an object that serves iid, or raises (the
// safecall failure): EOleSysError E_NOINTERFACE for an interface the class does not serve.
struct IClassFactory : virtual IInterface {
  KX_INTERFACE(IClassFactory, "{00000001-0000-0000-C000-000000000046}")
  virtual Ref<IInterface> CreateInstance(const TGUID& iid) = 0;
};

[[noreturn]] KX_API void RaiseNoInterface(const TGUID& iid);

// The factory of a class whose objects are TImpl, serving IInterface and each of TIfaces.
template <class TImpl, class... TIfaces>
class TComClassFactory : public TInterfacedObject, public virtual IClassFactory {
 public:
  Ref<IInterface> CreateInstance(const TGUID& iid) override {
    if (!(iid == IInterface::IID || ((iid == TIfaces::IID) || ...))) RaiseNoInterface(iid);
    return Ref<IInterface>(Make<TImpl>());
  }
};

// One class a server library serves.
struct TComClassInfo {
  TGUID CLSID;
  const char16_t* ProgID;
};

// A server library's entry points (made by KX_COM_SERVER, Core/Kestrix.Core.PluginAPI.h). DllGetClassObject
// answers S_OK with a counted factory in *factory, or a failure code with *message set; DllGetClassList the
// classes to register, *count of them.
using TDllGetClassObjectProc = HRESULT (*)(const TGUID* clsid, IClassFactory** factory, String* message) noexcept;
using TDllGetClassListProc = const TComClassInfo* (*)(Integer* count) noexcept;

// A class built into the process, under its class id and ProgID (empty: none); it comes before a class of
// the same id registered on the machine. Registering again replaces; the start-up steps register them.
KX_API void RegisterComClass(const TGUID& clsid, const String& progID, const Ref<IClassFactory>& factory);
KX_API void UnregisterComClass(const TGUID& clsid);

// The class id of a ProgID (ignoring case): EOleSysError CO_E_CLASSSTRING "Invalid class string: " + ProgID.
KX_API TGUID ProgIDToClassID(const String& progID);
// A new object of the class, as iid. EOleSysError: "Class not registered: " + id (REGDB_E_CLASSNOTREG);
// "Local COM servers are not available here: " + id for a class with a LocalServer32 entry only; a server
// library that cannot be loaded or lacks DllGetClassObject, naming its path with the loader's reason; what the
// library's factory reports; E_NOINTERFACE.
KX_API Ref<IInterface> CreateComObject(const TGUID& clsid, const TGUID& iid);
template <class T>
Ref<T> CreateComObject(const TGUID& clsid) {
  // Remembered for the class: a context object is made for every run of a user action.
  return Ref<T>(KnownCast<T>(CreateComObject(clsid, T::IID).get()));
}
// By ProgID, as iid: ProgIDToClassID and CreateComObject in one, with their errors.
KX_API Ref<IInterface> CreateComObjectOfProgID(const String& progID, const TGUID& iid);
// By ProgID, as the object's automation interface (IDispatch).
KX_API Ref<IInterface> CreateOleObject(const String& progID);

// Registers the classes a server library lists (DllGetClassList) under its absolute path, or with unregister
// removes those whose InprocServer32 names that path. The path is made absolute first. EOleSysError naming the
// library or the store when it fails.
KX_API void RegisterComServer(const String& path, bool unregister);

}  // namespace Kestrix
