// A dynamic_cast whose answer is remembered for the class of the object: the cast of an object whose class was
// met at that cast before is a look-up of the object's virtual table. For casts a hot path makes of the same few
// classes over and over (the runner, several times for every action it steps), where the search of a class tree
// of many interfaces costs more than a short action; elsewhere a plain dynamic_cast (or Supports for an
// interface) is the way.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace Kestrix {

namespace KnownCastDetail {

// A remembered answer is one word, so that threads share a cast's answers without a lock and without storage of
// their own (a plug-in's thread-local storage is a block the C library makes for each thread that touches it):
// the table's address in the low 48 bits, above it the distance to the answer in 8-byte units, or cNoAnswer when
// the object is not of the class. 0 is no answer remembered (no object has a table at address 0).
constexpr unsigned cTableBits = 48;
constexpr std::uint64_t cTableMask = (std::uint64_t{1} << cTableBits) - 1;
constexpr std::int16_t cNoAnswer = INT16_MIN;

// The word of an answer, or 0 when it does not fit one (a table above 48 bits, a distance out of reach).
inline std::uint64_t Pack(const void* table, const void* p, const void* answer) {
  const auto t = reinterpret_cast<std::uintptr_t>(table);
  if (t > cTableMask) return 0;
  std::int16_t units = cNoAnswer;
  if (answer) {
    const std::ptrdiff_t offset = static_cast<const char*>(answer) - static_cast<const char*>(p);
    if (offset % 8 != 0 || offset / 8 <= cNoAnswer || offset / 8 > INT16_MAX) return 0;
    units = static_cast<std::int16_t>(offset / 8);
  }
  return t | (static_cast<std::uint64_t>(static_cast<std::uint16_t>(units)) << cTableBits);
}

}  // namespace KnownCastDetail

// The answer of dynamic_cast<T*>(p). An object's virtual table tells its class and which of its parts p is (a
// table for each part; construction and destruction have tables of their own), so the distance from p to the
// answer is the same for every object with that table.
template <class T, class U>
T* KnownCast(U* p) {
  static_assert(std::is_polymorphic_v<U>, "KnownCast reads the virtual table of the object");
  using namespace KnownCastDetail;
  if (!p) return nullptr;
  constexpr unsigned cKnown = 4;
  static std::atomic<std::uint64_t> known[cKnown] = {};
  static std::atomic<unsigned> next{0};
  const void* table = *reinterpret_cast<const void* const*>(p);
  const auto t = reinterpret_cast<std::uintptr_t>(table);
  for (const auto& k : known) {
    const std::uint64_t word = k.load(std::memory_order_relaxed);
    if (word == 0 || (word & cTableMask) != t) continue;
    const auto units = static_cast<std::int16_t>(static_cast<std::uint16_t>(word >> cTableBits));
    if (units == cNoAnswer) return nullptr;
    return reinterpret_cast<T*>(reinterpret_cast<char*>(p) + std::ptrdiff_t{units} * 8);
  }
  T* answer = dynamic_cast<T*>(p);
  if (const std::uint64_t word = Pack(table, p, answer))
    known[next.fetch_add(1, std::memory_order_relaxed) % cKnown].store(word, std::memory_order_relaxed);
  return answer;
}

}  // namespace Kestrix
