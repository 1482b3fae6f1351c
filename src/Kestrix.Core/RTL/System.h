// The root of the class-library layer: basic types, GUIDs, the IInterface contract, the root object and the
// counted pointer. Every header of the engine includes this one, so it stays small.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "RTL/Export.h"

namespace Kestrix {

using Char = char16_t;
using String = std::u16string;        // UTF-16; positions are 1-based where the system's rules say so
using StringView = std::u16string_view;
using Byte = std::uint8_t;
using Word = std::uint16_t;
using Integer = std::int32_t;
using Cardinal = std::uint32_t;
using Int64 = std::int64_t;
using UInt64 = std::uint64_t;
using TBytes = std::vector<Byte>;
using TStringDynArray = std::vector<String>;
using HRESULT = std::int32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);

inline constexpr bool Succeeded(HRESULT hr) { return hr >= 0; }
inline constexpr bool Failed(HRESULT hr) { return hr < 0; }

// A GUID; constexpr so that interfaces can carry their identifier as a constant.
struct TGUID {
  std::uint32_t D1 = 0;
  std::uint16_t D2 = 0;
  std::uint16_t D3 = 0;
  std::uint8_t D4[8] = {0, 0, 0, 0, 0, 0, 0, 0};

  constexpr bool operator==(const TGUID& o) const {
    if (D1 != o.D1 || D2 != o.D2 || D3 != o.D3) return false;
    for (int i = 0; i < 8; ++i)
      if (D4[i] != o.D4[i]) return false;
    return true;
  }
  constexpr bool IsEmpty() const { return *this == TGUID{}; }

  // Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" at compile time; a malformed text is a compile error
  // when used in a constant expression.
  static constexpr TGUID Parse(const char* s) {
    auto hex = [](char c) -> std::uint32_t {
      if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0');
      if (c >= 'a' && c <= 'f') return static_cast<std::uint32_t>(c - 'a' + 10);
      if (c >= 'A' && c <= 'F') return static_cast<std::uint32_t>(c - 'A' + 10);
      throw "bad GUID digit";
    };
    auto read = [&](int& i, int digits) -> std::uint32_t {
      std::uint32_t v = 0;
      for (int k = 0; k < digits; ++k) v = (v << 4) | hex(s[i++]);
      return v;
    };
    auto expect = [&](int& i, char c) {
      if (s[i] != c) throw "bad GUID separator";
      ++i;
    };
    TGUID g;
    int i = 0;
    expect(i, '{');
    g.D1 = read(i, 8);
    expect(i, '-');
    g.D2 = static_cast<std::uint16_t>(read(i, 4));
    expect(i, '-');
    g.D3 = static_cast<std::uint16_t>(read(i, 4));
    expect(i, '-');
    g.D4[0] = static_cast<std::uint8_t>(read(i, 2));
    g.D4[1] = static_cast<std::uint8_t>(read(i, 2));
    expect(i, '-');
    for (int k = 2; k < 8; ++k) g.D4[k] = static_cast<std::uint8_t>(read(i, 2));
    expect(i, '}');
    if (s[i] != 0) throw "bad GUID length";
    return g;
  }
};

// Declares an interface's identity inside its struct: the GUID the system gives it (or an empty one) and its
// short name, which the service registry uses as its key.
#define KX_INTERFACE(Name, Guid)                                                   \
  static constexpr ::Kestrix::TGUID IID = ::Kestrix::TGUID::Parse(Guid);           \
  static constexpr const char16_t* InterfaceName = u"" #Name;
#define KX_INTERFACE_NOGUID(Name)                                                  \
  static constexpr ::Kestrix::TGUID IID = ::Kestrix::TGUID{};                      \
  static constexpr const char16_t* InterfaceName = u"" #Name;

// Every interface derives virtually from IInterface, so one object has one count whatever interfaces it shows.
struct IInterface {
  KX_INTERFACE(IInterface, "{00000000-0000-0000-C000-000000000046}")
  virtual Integer _AddRef() noexcept = 0;
  virtual Integer _Release() noexcept = 0;

 protected:
  virtual ~IInterface() = default;
};

// The root object. Objects are created with New<T>() (which runs AfterConstruction) and freed by their owner
// with Free() unless an interface reference owns them.
class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;

  virtual void AfterConstruction() {}
  // May raise to refuse destruction; Free() then leaves the object alive.
  virtual void BeforeDestruction() {}
  void Free() {
    BeforeDestruction();
    delete this;
  }

  // Message dispatch: a message record begins with its 16-bit id. A class handles the ids it knows by
  // overriding Dispatch and hands every other id to its parent's Dispatch; what nobody handles reaches
  // DefaultHandler, which ignores it.
  virtual void Dispatch(void* message) { DefaultHandler(message); }
  virtual void DefaultHandler(void* /*message*/) {}
};

template <class T, class... A>
T* New(A&&... args) {
  T* p = new T(std::forward<A>(args)...);
  try {
    p->AfterConstruction();
  } catch (...) {
    delete p;
    throw;
  }
  return p;
}

template <class T>
void FreeAndNil(T*& p) {
  T* q = p;
  p = nullptr;
  if (q) q->Free();
}

// Delphi's counted base: the count is 1 while constructors run, so a constructor can hand itself out as an
// interface and take it back without dying; AfterConstruction lowers it to 0. The last release ends the object
// the way Free does (BeforeDestruction, then the destructor), and once it is dying a reference taken and
// dropped again (by a destructor) never destroys it a second time.
class KX_API TInterfacedObject : public TObject, public virtual IInterface {
 public:
  static constexpr Integer cDestroyingFlag = static_cast<Integer>(0x80000000u);

  TInterfacedObject() = default;
  void AfterConstruction() override { FRefCount.fetch_sub(1, std::memory_order_release); }
  // Raises EInvalidPointer while interface references are outstanding, so Free never frees a held object.
  void BeforeDestruction() override;
  Integer _AddRef() noexcept override {
    return (FRefCount.fetch_add(1, std::memory_order_relaxed) + 1) & 0x7FFFFFFF;
  }
  Integer _Release() noexcept override;
  Integer RefCount() const noexcept { return FRefCount.load(std::memory_order_acquire) & 0x7FFFFFFF; }

 protected:
  // Drops one reference into remaining; true when it was the last, the object is marked dying and
  // BeforeDestruction has run, so the caller alone ends it.
  bool ReleaseLast(Integer& remaining) noexcept;

  std::atomic<Integer> FRefCount{1};
};

// Counted interface pointer: adds a reference when it takes a pointer and releases it when it lets go.
template <class T>
class Ref {
 public:
  Ref() noexcept = default;
  Ref(std::nullptr_t) noexcept {}
  Ref(T* p) noexcept : p_(p) {
    if (p_) Add(p_);
  }
  Ref(const Ref& o) noexcept : p_(o.p_) {
    if (p_) Add(p_);
  }
  Ref(Ref&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(const Ref<U>& o) noexcept : Ref(static_cast<T*>(o.get())) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(Ref<U>&& o) noexcept : p_(o.detach()) {}
  ~Ref() { reset(); }

  Ref& operator=(const Ref& o) noexcept {
    Ref(o).swap(*this);
    return *this;
  }
  Ref& operator=(Ref&& o) noexcept {
    Ref(std::move(o)).swap(*this);
    return *this;
  }
  Ref& operator=(std::nullptr_t) noexcept {
    reset();
    return *this;
  }
  Ref& operator=(T* p) noexcept {
    Ref(p).swap(*this);
    return *this;
  }

  void reset() noexcept {
    T* p = p_;
    p_ = nullptr;
    if (p) Rel(p);
  }
  // Hands the reference over to the caller without releasing it.
  T* detach() noexcept {
    T* p = p_;
    p_ = nullptr;
    return p;
  }
  void swap(Ref& o) noexcept { std::swap(p_, o.p_); }

  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

  // Takes over a pointer that already carries one reference.
  static Ref Adopt(T* p) noexcept {
    Ref r;
    r.p_ = p;
    return r;
  }

  template <class U>
  bool operator==(const Ref<U>& o) const noexcept {
    return Identity(p_) == Identity(o.get());
  }
  bool operator==(std::nullptr_t) const noexcept { return p_ == nullptr; }

 private:
  static void Add(T* p) noexcept { static_cast<IInterface*>(p)->_AddRef(); }
  static void Rel(T* p) noexcept { static_cast<IInterface*>(p)->_Release(); }
  template <class U>
  static const void* Identity(U* p) noexcept {
    return p ? dynamic_cast<const void*>(static_cast<const IInterface*>(p)) : nullptr;
  }
  T* p_ = nullptr;
};

// Creates an object and hands it out counted.
template <class T, class... A>
Ref<T> Make(A&&... args) {
  return Ref<T>(New<T>(std::forward<A>(args)...));
}

// Interface queries: a dynamic_cast underneath, so an object supports whatever it derives from.
template <class T, class U>
Ref<T> Supports(U* p) {
  if (!p) return nullptr;
  return Ref<T>(dynamic_cast<T*>(p));
}
template <class T, class U>
Ref<T> Supports(const Ref<U>& p) {
  return Supports<T>(p.get());
}
template <class T, class U>
bool Supports(U* p, Ref<T>& out) {
  out = Supports<T>(p);
  return static_cast<bool>(out);
}
template <class T, class U>
bool Supports(const Ref<U>& p, Ref<T>& out) {
  return Supports<T>(p.get(), out);
}

}  // namespace Kestrix
