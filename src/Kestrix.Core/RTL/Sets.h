// Delphi's "set of TEnum": a small bit set over an enumeration whose values are numbered from 0 (bit n holds
// the value with ordinal n). Up to 64 elements, which covers every set the engine stores.
#pragma once

#include <initializer_list>
#include <type_traits>

#include "RTL/System.h"

namespace Kestrix {

template <class E>
class TSet {
  static_assert(std::is_enum_v<E>, "TSet takes an enumeration");

 public:
  using Element = E;

  constexpr TSet() noexcept = default;
  constexpr TSet(std::initializer_list<E> items) noexcept {
    for (E e : items) FBits |= Bit(e);
  }
  static constexpr TSet FromBits(UInt64 bits) noexcept {
    TSet s;
    s.FBits = bits;
    return s;
  }

  constexpr UInt64 Bits() const noexcept { return FBits; }
  constexpr bool Contains(E e) const noexcept { return (FBits & Bit(e)) != 0; }
  constexpr bool IsEmpty() const noexcept { return FBits == 0; }
  constexpr TSet& Include(E e) noexcept {
    FBits |= Bit(e);
    return *this;
  }
  constexpr TSet& Exclude(E e) noexcept {
    FBits &= ~Bit(e);
    return *this;
  }

  constexpr TSet operator+(TSet o) const noexcept { return FromBits(FBits | o.FBits); }
  constexpr TSet operator-(TSet o) const noexcept { return FromBits(FBits & ~o.FBits); }
  constexpr TSet operator*(TSet o) const noexcept { return FromBits(FBits & o.FBits); }
  constexpr TSet& operator+=(TSet o) noexcept {
    FBits |= o.FBits;
    return *this;
  }
  constexpr TSet& operator-=(TSet o) noexcept {
    FBits &= ~o.FBits;
    return *this;
  }
  constexpr bool operator==(const TSet&) const noexcept = default;
  // Subset test, Delphi's "<=" on sets.
  constexpr bool operator<=(TSet o) const noexcept { return (FBits & ~o.FBits) == 0; }

 private:
  static constexpr UInt64 Bit(E e) noexcept { return UInt64{1} << static_cast<unsigned>(e); }
  UInt64 FBits = 0;
};

}  // namespace Kestrix
