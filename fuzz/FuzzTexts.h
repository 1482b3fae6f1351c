// Targets that read text take the bytes both ways: as UTF-8 and, pairwise, as raw UTF-16 units (lone
// surrogates and NULs included).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "RTL/SysUtils.h"

inline std::array<Kestrix::String, 2> FuzzInputTexts(const uint8_t* data, size_t size) {
  std::array<Kestrix::String, 2> texts{
      Kestrix::UTF8ToString(std::string_view(reinterpret_cast<const char*>(data), size)),
      Kestrix::String(size / 2, u'\0')};
  for (size_t i = 0; i + 1 < size; i += 2) texts[1][i / 2] = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
  return texts;
}
