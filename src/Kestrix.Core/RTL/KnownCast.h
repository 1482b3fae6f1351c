// A dynamic_cast whose answer is remembered for the class of the object: the cast of an object whose class the
// thread met at that cast before is a look-up of the object's virtual table. For casts a hot path makes of the
// same few classes over and over (the runner, several times for every action it steps), where the search of a
// class tree of many interfaces costs more than a short action; elsewhere a plain dynamic_cast (or Supports for
// an interface) is the way.
#pragma once

#include <cstddef>
#include <type_traits>

namespace Kestrix {

// The answer of dynamic_cast<T*>(p). An object's virtual table tells its class and which of its parts p is (a
// table for each part; construction and destruction have tables of their own), so the distance from p to the
// answer is the same for every object with that table.
template <class T, class U>
T* KnownCast(U* p) {
  static_assert(std::is_polymorphic_v<U>, "KnownCast reads the virtual table of the object");
  if (!p) return nullptr;
  struct TKnown {
    const void* Table = nullptr;
    std::ptrdiff_t Offset = 0;
    bool Is = false;
  };
  constexpr unsigned cKnown = 4;
  thread_local TKnown known[cKnown];
  thread_local unsigned next = 0;
  const void* table = *reinterpret_cast<const void* const*>(p);
  for (const TKnown& k : known)
    if (k.Table == table) return k.Is ? reinterpret_cast<T*>(reinterpret_cast<char*>(p) + k.Offset) : nullptr;
  T* answer = dynamic_cast<T*>(p);
  TKnown& slot = known[next++ % cKnown];
  slot.Table = table;
  slot.Is = answer != nullptr;
  slot.Offset = answer ? reinterpret_cast<char*>(answer) - reinterpret_cast<char*>(p) : 0;
  return answer;
}

}  // namespace Kestrix
