/*
 * Opens shared libraries with dlopen on first use and looks up symbols in them, turning loader
 * failures into exceptions for TLazyLibrary and into an error string for the free functions.
 * Symbol goes through Handle, which publishes the opened handle in an atomic so that later calls
 * skip the open. One mutex serialises the dlopen, dlsym and dlerror calls made here; it is not
 * recursive, so Symbol takes it only after Handle has returned. Separately, the loaded objects'
 * segments are walked to tell which file an address belongs to.
 */
#include "RTL/LazyLibrary.h"

#include <dlfcn.h>
#include <link.h>

#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <string>

#include "RTL/SysUtils.h"

namespace Kestrix {

namespace {

String LastError() {
  // Reading dlerror also clears it, so it is called once per failure and its text kept.
  const char* text = dlerror();
  return text ? FromUTF8(text) : String(u"unknown error");
}

std::mutex& OpenLock() {
  // Built on first call, so the lock also works from static initialisers of other units.
  static std::mutex lock;
  return lock;
}

}  // namespace

void* TLazyLibrary::Handle() {
  void* handle = FHandle.load(std::memory_order_acquire);
  if (handle) return handle;
  // dlerror is per thread, but two first calls must not both open and report.
  std::lock_guard<std::mutex> guard(OpenLock());
  // Another thread may have opened the library while this one waited; the mutex already orders
  // this read, so relaxed is enough.
  handle = FHandle.load(std::memory_order_relaxed);
  if (!handle) {
    // Local unless asked otherwise: the library's symbols serve only the lookups made here, and nothing else in
    // the process binds to them by accident.
    handle = dlopen(FName, RTLD_NOW | (FGlobal ? RTLD_GLOBAL : RTLD_LOCAL));
    // FHandle stays null on failure, so the next call tries the open again.
    if (!handle) throw ELazyLibraryError(u"Library " + FromUTF8(FName) + u" could not be loaded: " + LastError());
    FHandle.store(handle, std::memory_order_release);
  }
  return handle;
}

void* TLazyLibrary::Symbol(const char* name) {
  void* handle = Handle();
  std::lock_guard<std::mutex> guard(OpenLock());
  // Drops any older error, so the text reported below belongs to this dlsym.
  dlerror();
  void* symbol = dlsym(handle, name);
  if (!symbol)
    throw ELazyLibraryError(u"Library " + FromUTF8(FName) + u" has no " + FromUTF8(name) + u": " + LastError());
  return symbol;
}

void* LoadLibraryForGood(const String& absolutePath, String& error) {
  std::lock_guard<std::mutex> guard(OpenLock());
  void* handle = dlopen(ToUTF8(absolutePath).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  // On success error is left untouched; callers must test the returned pointer.
  if (!handle) error = LastError();
  return handle;
}

void* LibrarySymbol(void* handle, const char* name, String& error) {
  std::lock_guard<std::mutex> guard(OpenLock());
  dlerror();
  void* symbol = dlsym(handle, name);
  if (!symbol) error = LastError();
  return symbol;
}

String LibraryFileOf(const void* address) {
  struct TSearch {
    uintptr_t Address;
    const char* File = nullptr;
    bool Found = false;
  } search{reinterpret_cast<uintptr_t>(address)};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto& s = *static_cast<TSearch*>(data);
        for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& segment = info->dlpi_phdr[i];
          if (segment.p_type != PT_LOAD) continue;
          // Segment addresses are relative to the load base: base 0x7000 with p_vaddr 0x1000 and
          // p_memsz 0x200 covers 0x8000 to 0x81FF.
          const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
          if (s.Address >= start && s.Address < start + segment.p_memsz) {
            s.File = info->dlpi_name;
            s.Found = true;
            // A non-zero result ends the walk.
            return 1;
          }
        }
        return 0;
      },
      &search);
  if (!search.Found) return String();
  // The program itself has no name here: the kernel's link to it says where it is.
  if (!search.File || !*search.File) {
    char path[4096];
    // readlink writes no terminator, so the string is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? FromUTF8(std::string(path, static_cast<size_t>(n))) : String();
  }
  return FromUTF8(search.File);
}

const String& EngineLibraryFile() {
  static const String file = LibraryFileOf(reinterpret_cast<const void*>(&EngineLibraryFile));
  return file;
}

bool TLazyLibrary::Available() noexcept {
  try {
    // A failed open is not remembered: each call for a missing library tries dlopen again.
    Handle();
    return true;
  } catch (const ELazyLibraryError&) {
    return false;
  }
}

#define KX_SONAME(NAME, SONAME)   \
  TLazyLibrary& NAME() {          \
    static TLazyLibrary library{SONAME}; \
    return library;               \
  }
KX_SONAME(LibXml2, LUMACRON_SONAME_XML2)
KX_SONAME(LibXslt, LUMACRON_SONAME_XSLT)
KX_SONAME(LibZip, LUMACRON_SONAME_ZIP)
KX_SONAME(LibGraphicsMagick, LUMACRON_SONAME_GRAPHICSMAGICK)
KX_SONAME(LibTurboJpeg, LUMACRON_SONAME_TURBOJPEG)
KX_SONAME(LibExif, LUMACRON_SONAME_EXIF)
KX_SONAME(LibCrypto, LUMACRON_SONAME_CRYPTO)
KX_SONAME(LibPcre2, LUMACRON_SONAME_PCRE2)
KX_SONAME(LibCurl, LUMACRON_SONAME_CURL)
KX_SONAME(LibSsl, LUMACRON_SONAME_SSL)
KX_SONAME(LibBurn, LUMACRON_SONAME_BURN)
KX_SONAME(LibIsofs, LUMACRON_SONAME_ISOFS)
KX_SONAME(LibIsoburn, LUMACRON_SONAME_ISOBURN)
KX_SONAME(LibHunspell, LUMACRON_SONAME_HUNSPELL)
#undef KX_SONAME

// Mono's own native helpers (libmono-native, loaded by the runtime) call back into the runtime by name.
TLazyLibrary& LibMono() {
  static TLazyLibrary library{LUMACRON_SONAME_MONO, true};
  return library;
}

}  // namespace Kestrix
