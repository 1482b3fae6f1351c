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
#pragma once

#include <exception>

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
}  // namespace PluginDetail

}  // namespace Kestrix

#define KX_PLUGIN_INITIALIZE(proc)                                                   \
  extern "C" __attribute__((visibility("default"))) int Initialize(::Kestrix::String* error) noexcept { \
    return ::Kestrix::PluginDetail::Guarded(error, [] { proc(); });                  \
  }
// With the registration entry goes the build stamp of the engine headers the plug-in was compiled against
// (KX_ENGINE_BUILD_STAMP, which the build's plug-in kit gives every plug-in unit); the loader refuses a
// plug-in whose stamp is not the engine's own.
#define KX_PLUGIN_REGISTER(proc)                                                                       \
  extern "C" __attribute__((visibility("default"))) const char* KxEngineBuildStamp() noexcept {      \
    return KX_ENGINE_BUILD_STAMP;                                                                      \
  }                                                                                                    \
  extern "C" __attribute__((visibility("default"))) int ZCRegister(::Kestrix::IPackageLoadContext* context, \
                                                                   ::Kestrix::String* error) noexcept {  \
    return ::Kestrix::PluginDetail::Guarded(                                                           \
        error, [context] { proc(::Kestrix::Ref<::Kestrix::IPackageLoadContext>(context)); });          \
  }
#define KX_PLUGIN_FINALIZE(proc)                                                     \
  extern "C" __attribute__((visibility("default"))) int Finalize(::Kestrix::String* error) noexcept { \
    return ::Kestrix::PluginDetail::Guarded(error, [] { proc(); });                  \
  }
