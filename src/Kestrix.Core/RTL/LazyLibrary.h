// System libraries that only some actions need (XML and HTML export, zip containers, cryptography, regular
// expressions) are opened when first called rather than at start, so a run that never uses them does not pay
// for loading and relocating them. A unit declares, in its own namespace, one TLazyFunction per library
// function it calls, with the library function's own name; unqualified calls then find the declaration
// instead of the library's, and the engine holds no link-time reference to the library.
#pragma once

#include <atomic>

#include "RTL/SysUtils.h"

namespace Kestrix {

KX_DECLARE_EXCEPTION(ELazyLibraryError)

// An optional library by its run-time name (its soname). Opened once, on the first symbol asked of it, and
// never closed. A library or symbol that cannot be found raises ELazyLibraryError naming the library.
class KX_API TLazyLibrary {
 public:
  // A global library lends its symbols to the libraries opened after it (a runtime whose own plug-ins call
  // back into it); the others keep them to the lookups made here.
  constexpr explicit TLazyLibrary(const char* soname, bool global = false) noexcept : FName(soname), FGlobal(global) {}
  TLazyLibrary(const TLazyLibrary&) = delete;
  TLazyLibrary& operator=(const TLazyLibrary&) = delete;

  const char* Name() const noexcept { return FName; }
  void* Symbol(const char* name);
  // Whether the library can be opened (opening it if it is not yet).
  bool Available() noexcept;

 private:
  void* Handle();
  const char* FName;
  bool FGlobal;
  std::atomic<void*> FHandle{nullptr};
};

// A library of ours (a plug-in, a server library) by absolute path: every symbol bound now, its own symbols
// kept to itself, its code never unmapped, so a library loads once and stays. Nil with error set to the
// loader's text when it cannot be loaded.
KX_API void* LoadLibraryForGood(const String& absolutePath, String& error);
// A symbol of such a library; nil with error set to the loader's text.
KX_API void* LibrarySymbol(void* handle, const char* name, String& error);

// The file of the loaded object (program or library) whose image holds address, as the loader opened it;
// empty when none does. It looks only at the objects' segments, not at their symbol tables (dladdr's search
// through the engine's tens of thousands of symbols costs a millisecond a call).
String LibraryFileOf(const void* address);
// The engine library's file, found once.
const String& EngineLibraryFile();

// The libraries, by soname; the build settles the names it linked against.
TLazyLibrary& LibXml2();
TLazyLibrary& LibXslt();
TLazyLibrary& LibZip();
KX_API TLazyLibrary& LibGraphicsMagick();
KX_API TLazyLibrary& LibTurboJpeg();
KX_API TLazyLibrary& LibExif();
KX_API TLazyLibrary& LibCrypto();
TLazyLibrary& LibPcre2();
TLazyLibrary& LibCurl();
TLazyLibrary& LibSsl();
TLazyLibrary& LibMono();
KX_API TLazyLibrary& LibBurn();
KX_API TLazyLibrary& LibIsofs();
KX_API TLazyLibrary& LibIsoburn();
KX_API TLazyLibrary& LibHunspell();

// The resolved address of a library function, looked up on first use.
template <class P>
class TLazyPointer {
 public:
  constexpr TLazyPointer(TLazyLibrary& (*library)(), const char* name) noexcept : FLibrary(library), FName(name) {}
  TLazyPointer(const TLazyPointer&) = delete;
  TLazyPointer& operator=(const TLazyPointer&) = delete;

  P Get() const {
    P f = FPointer.load(std::memory_order_acquire);
    if (!f) {
      f = reinterpret_cast<P>(FLibrary().Symbol(FName));
      FPointer.store(f, std::memory_order_release);
    }
    return f;
  }

 private:
  TLazyLibrary& (*FLibrary)();
  const char* FName;
  mutable std::atomic<P> FPointer{nullptr};
};

template <class F>
class TLazyFunction;

// A function of a lazy library, resolved on its first call. The object is constant-initialised, so it is
// usable from static initialisers of any unit.
template <class R, class... A>
class TLazyFunction<R(A...)> : public TLazyPointer<R (*)(A...)> {
 public:
  using Pointer = R (*)(A...);
  using TLazyPointer<Pointer>::TLazyPointer;
  R operator()(A... args) const { return this->Get()(args...); }
};

// noexcept C functions (as some headers declare them) are called the same way.
template <class R, class... A>
class TLazyFunction<R(A...) noexcept> : public TLazyFunction<R(A...)> {
 public:
  using TLazyFunction<R(A...)>::TLazyFunction;
};

// Variadic C functions (curl_easy_setopt): the fixed arguments as declared, the rest passed on as given.
template <class R, class... A>
class TLazyFunction<R(A..., ...)> : public TLazyPointer<R (*)(A..., ...)> {
 public:
  using Pointer = R (*)(A..., ...);
  using TLazyPointer<Pointer>::TLazyPointer;
  template <class... V>
  R operator()(A... args, V... rest) const {
    return this->Get()(args..., rest...);
  }
};

// A data symbol of a lazy library (a variable such as a function-pointer hook), by address.
template <class T>
class TLazyVariable {
 public:
  constexpr TLazyVariable(TLazyLibrary& (*library)(), const char* name) noexcept : FLibrary(library), FName(name) {}
  T& operator*() const { return *static_cast<T*>(FLibrary().Symbol(FName)); }

 private:
  TLazyLibrary& (*FLibrary)();
  const char* FName;
};

}  // namespace Kestrix

// Declares NAME, a library function called through LIBRARY, in the enclosing namespace. The name is expanded
// first, so library macros that rename functions (pcre2's code-unit suffix) resolve to the real symbol.
#define KX_LAZY_STRINGIZE_(x) #x
#define KX_LAZY_STRINGIZE(x) KX_LAZY_STRINGIZE_(x)
// Format-checking attributes on callback parameter types do not survive as template arguments; they only
// serve warnings.
#define KX_LAZY_FUNCTION(LIBRARY, NAME)                                                                \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wignored-attributes\"")             \
  inline constinit const ::Kestrix::TLazyFunction<decltype(::NAME)> NAME{&::Kestrix::LIBRARY,           \
                                                                         KX_LAZY_STRINGIZE(NAME)};      \
  _Pragma("GCC diagnostic pop")
