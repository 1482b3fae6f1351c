// What the engine and its plug-ins share: the package load context a plug-in registers through, the page
// and editor class references that design hosts use, and the macros that make a plug-in's exported entries.
//
// A plug-in exports "Initialize", "ZCRegister" and "Finalize" as plain C names. No exception may cross them,
// so each entry wraps a C++ routine of the plug-in: it answers 0 when the routine returned, else 1 with the
// message of what it raised, which the loader raises again as EPackageError. In the plug-in's source file:
//
//   void InitPlugin() { ... }                                   // optional
//   void RegisterPlugin(const Ref<IPackageLoadContext>& ctx) {  // actions register here, never earlier
//     ActionService()->RegisterAction(u"Files", ActionClassOf<TZCMyAction>(), u"MYACTION");
//   }
//   KX_PLUGIN_INITIALIZE(InitPlugin)
//   KX_PLUGIN_REGISTER(RegisterPlugin)
//
// Static initialisers of a plug-in fill only the reflection registry (KX_REGISTER_CLASS, KX_ACTION_CLASS).
//
// A COM server library exports "DllGetClassObject" and "DllGetClassList" (RTL/ComObj.h), made from one table
// of its classes; `lumacron regsvr LIB.so` registers them:
//
//   const TComServerClass cClasses[] = {
//       {CLSID_Counter, u"Lumacron.TestCounter", [] { return ComClassFactory<TCounter, IDispatch>(); }},
//   };
//   KX_COM_SERVER(cClasses)
#pragma once

#include <array>
#include <exception>

#include "RTL/ComObj.h"
#include "RTL/SysUtils.h"

namespace Kestrix {

// A design host's frame class for a property page; the engine only stores and hands it back.
struct TPropertyPageClassRec;
using TPropertyPageClass = const TPropertyPageClassRec*;
struct IZCAction;
// What a design host asks of a property page: its name, and its action's data copied in and out.
struct IPropertyPage : virtual IInterface {
  KX_INTERFACE_NOGUID(IPropertyPage)
  virtual void ReadActionData(IZCAction* action) = 0;
  virtual void WriteActionData(IZCAction* action) = 0;
  virtual String PageName() = 0;
};
// A design host's property-inspector editor class, passed through unchanged. The engine names the editors of
// its own actions by their class names; a design host maps each name to its editor.
struct TPropertyEditorClassRec {
  const char16_t* ClassName;
};
using TPropertyEditorClass = const TPropertyEditorClassRec*;

// Raised by plug-in pages and actions for a failure the user is meant to read.
KX_DECLARE_EXCEPTION(EZCException)

// What a plug-in's registration entry receives.
struct IPackageLoadContext : virtual IInterface {
  KX_INTERFACE_NOGUID(IPackageLoadContext)
  // True when the host is the interactive editor: only then do plug-ins register pages and editors.
  virtual bool GetIsIDE() = 0;
  // Adds a variable to the process-wide Application namespace.
  virtual void AddSystemVariable(const String& name, const String& value, const String& description) = 0;
  virtual bool IsSystemVariableDefined(const String& name) = 0;
};

// The exported entries as the loader calls them: 0 for success, else 1 with *error set.
using TPluginInitializeProc = int (*)(String* error) noexcept;
using TPluginRegisterProc = int (*)(IPackageLoadContext* context, String* error) noexcept;
using TPluginFinalizeProc = int (*)(String* error) noexcept;
using TPluginBuildStampProc = const char* (*)() noexcept;

// One class of a COM server library: its id, its ProgID and what makes its factory.
struct TComServerClass {
  TGUID CLSID;
  const char16_t* ProgID;
  Ref<IClassFactory> (*Factory)();
};

template <class TImpl, class... TIfaces>
Ref<IClassFactory> ComClassFactory() {
  return Ref<IClassFactory>(Make<TComClassFactory<TImpl, TIfaces...>>());
}

constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);

namespace PluginDetail {
inline int Failed(String* error, const char16_t* fallback, const String* message) noexcept {
  try {
    if (error) *error = message ? *message : String(fallback);
  } catch (...) {  // out of memory while copying the text: the status still tells
  }
  return 1;
}
template <class F>
int Guarded(String* error, F&& body) noexcept {
  try {
    body();
    return 0;
  } catch (const Exception& e) {
    return Failed(error, nullptr, &e.Message());
  } catch (const std::exception& e) {
    try {
      const String text = FromUTF8(e.what());
      return Failed(error, nullptr, &text);
    } catch (...) {
      return Failed(error, u"Unknown error", nullptr);
    }
  } catch (...) {
    return Failed(error, u"Unknown error", nullptr);
  }
}
template <size_t N>
const TComClassInfo* ComClassList(const TComServerClass (&classes)[N], Integer* count) noexcept {
  static const std::array<TComClassInfo, N> list = [&] {
    std::array<TComClassInfo, N> a{};
    for (size_t i = 0; i < N; ++i) a[i] = TComClassInfo{classes[i].CLSID, classes[i].ProgID};
    return a;
  }();
  if (count) *count = static_cast<Integer>(N);
  return list.data();
}

template <size_t N>
HRESULT ComClassObject(const TComServerClass (&classes)[N], const TGUID* clsid, IClassFactory** factory,
                       String* message) noexcept {
  if (factory) *factory = nullptr;
  if (!clsid || !factory) return E_POINTER;
  for (const TComServerClass& c : classes) {
    if (!(c.CLSID == *clsid)) continue;
    HRESULT code = E_FAIL;
    try {
      *factory = c.Factory().detach();
      return *factory ? S_OK : E_UNEXPECTED;
    } catch (const EOleSysError& e) {
      code = e.ErrorCode;
      Failed(message, nullptr, &e.Message());
    } catch (const Exception& e) {
      Failed(message, nullptr, &e.Message());
    } catch (...) {
      Failed(message, u"Unknown error", nullptr);
    }
    return code;
  }
  try {
    if (message) *message = u"Class not available: " + GUIDToString(*clsid);
  } catch (...) {
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

}  // namespace PluginDetail

}  // namespace Kestrix

// With the initialisation entry goes the build stamp of the engine headers the library was compiled against
// (KX_ENGINE_BUILD_STAMP, which the build's plug-in kit gives every plug-in unit); the loader refuses a
// library without a stamp or whose stamp is not the engine's own before any of its entries runs.
#define KX_PLUGIN_INITIALIZE(proc)                                                                     \
  extern "C" KX_API const char* KxEngineBuildStamp() noexcept {                                        \
    return KX_ENGINE_BUILD_STAMP;                                                                      \
  }                                                                                                    \
  extern "C" KX_API int Initialize(::Kestrix::String* error) noexcept {                                \
    return ::Kestrix::PluginDetail::Guarded(error, [] { proc(); });                                    \
  }
#define KX_PLUGIN_REGISTER(proc)                                                                       \
  extern "C" KX_API int ZCRegister(::Kestrix::IPackageLoadContext* context,                              \
                                                                   ::Kestrix::String* error) noexcept {  \
    return ::Kestrix::PluginDetail::Guarded(                                                           \
        error, [context] { proc(::Kestrix::Ref<::Kestrix::IPackageLoadContext>(context)); });          \
  }
#define KX_PLUGIN_FINALIZE(proc)                                                     \
  extern "C" KX_API int Finalize(::Kestrix::String* error) noexcept {                \
    return ::Kestrix::PluginDetail::Guarded(error, [] { proc(); });                  \
  }
// The two entries of a COM server library over its table of classes (TComServerClass).
#define KX_COM_SERVER(classes)                                                                               \
  extern "C" KX_API ::Kestrix::HRESULT DllGetClassObject(                                                       \
      const ::Kestrix::TGUID* clsid, ::Kestrix::IClassFactory** factory, ::Kestrix::String* message) noexcept { \
    return ::Kestrix::PluginDetail::ComClassObject(classes, clsid, factory, message);                       \
  }                                                                                                          \
  extern "C" KX_API const ::Kestrix::TComClassInfo* DllGetClassList(                                         \
      ::Kestrix::Integer* count) noexcept {                                                                  \
    return ::Kestrix::PluginDetail::ComClassList(classes, count);                                            \
  }
