// SHA-256 (FIPS 180-4) without the cryptography library: the file mutex names its lock files by it on every
// start, and loading OpenSSL for one digest would cost more than the run of an empty project.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Kestrix {

void Sha256(const void* data, std::size_t size, std::uint8_t digest[32]);

}  // namespace Kestrix
