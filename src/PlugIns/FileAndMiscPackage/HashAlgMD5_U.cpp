/*
 * Computes MD5 digests of strings and files through libcrypto and formats them as text.
 * THashAlgMD5 drives its single engine in the order MD5Init, MD5Update, MD5Final, and the engine
 * holds the running state, so one object cannot work on two digests at once. Engine failures are
 * exceptions: HashString lets them through, while HashFile turns them into false.
 */
#include "HashAlgMD5_U.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "Core/Utils/Kestrix.Core.Utils.LibCrypto.h"

namespace ZCFile {

String THashAlg::HashToDisplay(const TDigestBuffer& digest) const {
  static const char16_t hex[] = u"0123456789ABCDEF";
  String out;
  // FDigestSize is in bits: 128 gives 16 bytes and so 32 digits. The high half of a byte comes
  // first, 0xAF becoming "AF".
  for (Integer i = 0; i < FDigestSize / 8; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 0x0F];
  }
  return out;
}

// Yields one character per digest byte with values 0 to 255, so the result is raw data and may
// contain zero characters.
String THashAlg::HashToDataString(const TDigestBuffer& digest) const {
  String out;
  for (Integer i = 0; i < FDigestSize / 8; ++i) out += static_cast<Char>(digest[i]);
  return out;
}

// ---- The engine -----------------------------------------------------------------------------------------------

THashAlgMD5Engine::~THashAlgMD5Engine() {
  if (FContext) Kestrix::EVP_MD_CTX_free(FContext);
}

void THashAlgMD5Engine::MD5Init() {
  // A context left over from a digest that was broken off is reused; the init call below starts it
  // afresh.
  if (!FContext) FContext = Kestrix::EVP_MD_CTX_new();
  if (!FContext || Kestrix::EVP_DigestInit_ex(FContext, Kestrix::EVP_md5(), nullptr) != 1)
    throw Exception(u"The MD5 digest could not be started");
}

void THashAlgMD5Engine::MD5Update(const Byte* input, size_t length) {
  if (!FContext || Kestrix::EVP_DigestUpdate(FContext, input, length) != 1) throw Exception(u"The MD5 digest failed");
}

void THashAlgMD5Engine::MD5Final(Byte digest[16]) {
  unsigned int size = 0;
  const bool ok = FContext && Kestrix::EVP_DigestFinal_ex(FContext, digest, &size) == 1 && size == 16;
  // Nothing of the context outlives the digest.
  if (FContext) Kestrix::EVP_MD_CTX_free(FContext);
  // Cleared so that the destructor does not free it again and an MD5Update without a new MD5Init
  // throws. The error is raised only after this clean-up.
  FContext = nullptr;
  if (!ok) throw Exception(u"The MD5 digest failed");
}

// ---- MD5 ------------------------------------------------------------------------------------------------------

THashAlgMD5::THashAlgMD5(void* owner) : THashAlg(owner) {
  FTitle = u"MD5";
  FDigestSize = 128;
}

TDigestBuffer THashAlgMD5::HashString(const String& text) {
  std::vector<Byte> bytes(text.size());
  // Hashes the low byte of each character, not UTF-8: U+00E9 is the single byte E9, and U+0141
  // counts the same as "A" (41).
  for (size_t i = 0; i < text.size(); ++i) bytes[i] = static_cast<Byte>(text[i] & 0xFF);
  TDigestBuffer digest{};
  FEngine.MD5Init();
  FEngine.MD5Update(bytes.data(), bytes.size());
  FEngine.MD5Final(digest.data());
  return digest;
}

// Fills digest only on success and leaves it untouched otherwise. An empty file succeeds, since
// the first read returns 0 and the digest of no data is finished.
bool THashAlgMD5::HashFile(const String& fileName, TDigestBuffer& digest) {
  const int fd = ::open(ToUTF8(fileName).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = false;
  try {
    FEngine.MD5Init();
    // Large reads: the digest is the same whatever the block size.
    std::vector<Byte> block(1 << 20);
    for (;;) {
      const ssize_t n = ::read(fd, block.data(), block.size());
      // A read interrupted by a signal has failed to deliver data but is no error, so it is
      // repeated; other failures end the loop with ok still false.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      if (n == 0) {
        TDigestBuffer result{};
        FEngine.MD5Final(result.data());
        digest = result;
        ok = true;
        break;
      }
      FEngine.MD5Update(block.data(), static_cast<size_t>(n));
    }
  } catch (...) {
    // Swallowing the exception here lets control reach the close below, so the descriptor is
    // released on this path as well.
    ok = false;
  }
  ::close(fd);
  return ok;
}

}  // namespace ZCFile
