// The low-level Blowfish routines are deprecated in OpenSSL 3 but remain the only way to reach the cipher
// without loading the legacy provider into every library context of the process.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "Core/Utils/Kestrix.Core.Utils.Crypto.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "Core/Utils/Kestrix.Core.Utils.LibCrypto.h"
#include "Libraries/CNGCrypt/CNGCrypt.Core.h"
#include "RTL/Classes.h"
#include "RTL/Encoding.h"

namespace Kestrix {

namespace {

// ---- built-in keys ------------------------------------------------------------------------------------------

struct BuiltInKeys {
  std::mutex Lock;
  String Keys[2] = {u"Qm%7kLwp&Zx2N", u"Hy7!pWq2Lc#Rv8Nm@Tb4Xe6&Gd1Zs3Kf"};
};

BuiltInKeys& Keys() {
  static BuiltInKeys keys;
  return keys;
}

size_t AlgorithmIndex(TCryptoAlgorithm algorithm) {
  const auto i = static_cast<size_t>(algorithm);
  if (i > 1) throw EArgumentException(u"Unknown crypto algorithm " + IntToStr(static_cast<Integer>(i)));
  return i;
}

// ---- Blowfish -----------------------------------------------------------------------------------------------

// A Blowfish key schedule made from the SHA-1 digest of the key's Windows-1252 bytes, with the chaining value
// set to the encryption of eight zero bytes. Wiped when it goes.
class BlowfishCipher {
 public:
  explicit BlowfishCipher(const String& key) {
    std::string ansi = StringToAnsi(key);
    unsigned char digest[20];
    unsigned int n = 0;
    const bool ok = EVP_Digest(ansi.data(), ansi.size(), digest, &n, EVP_sha1(), nullptr) == 1 && n == 20;
    OPENSSL_cleanse(ansi.data(), ansi.size());
    if (!ok) throw Exception(u"SHA-1 digest failed");
    BF_set_key(&FKey, 20, digest);
    OPENSSL_cleanse(digest, sizeof digest);
    std::memset(FCV, 0, sizeof FCV);
    EncryptBlock(FCV, FCV);
  }
  ~BlowfishCipher() {
    OPENSSL_cleanse(&FKey, sizeof FKey);
    OPENSSL_cleanse(FCV, sizeof FCV);
  }
  BlowfishCipher(const BlowfishCipher&) = delete;
  BlowfishCipher& operator=(const BlowfishCipher&) = delete;

  // 8-bit cipher feedback: one output byte per input byte.
  void EncryptCFB8(Byte* data, size_t size) {
    unsigned char t[8];
    for (size_t i = 0; i < size; ++i) {
      EncryptBlock(FCV, t);
      data[i] ^= t[0];
      Shift(data[i]);
    }
    OPENSSL_cleanse(t, sizeof t);
  }
  void DecryptCFB8(Byte* data, size_t size) {
    unsigned char t[8];
    for (size_t i = 0; i < size; ++i) {
      EncryptBlock(FCV, t);
      const Byte c = data[i];
      data[i] ^= t[0];
      Shift(c);
    }
    OPENSSL_cleanse(t, sizeof t);
  }

  // Cipher block chaining; a final part shorter than a block is combined with the encrypted chaining value,
  // so the output is as long as the input.
  void EncryptCBC(Byte* data, size_t size) {
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
      for (int k = 0; k < 8; ++k) data[i + k] ^= FCV[k];
      EncryptBlock(data + i, data + i);
      std::memcpy(FCV, data + i, 8);
    }
    Tail(data + i, size - i);
  }
  void DecryptCBC(Byte* data, size_t size) {
    // The whole blocks four at a time, then one at a time, in place.
    const size_t blocks = size / 8;
    size_t i = 0;
    for (; i + 4 <= blocks; i += 4) DecryptBlocks<4>(data + 8 * i);
    for (; i < blocks; ++i) DecryptBlocks<1>(data + 8 * i);
    Tail(data + 8 * i, size - 8 * i);
  }

 private:
  // N blocks in cipher block chaining, in place. The sixteen rounds of one block each wait for the one before;
  // those of N blocks do not wait for each other, so the processor overlaps them. The rounds and the key
  // schedule are the library's (BF_decrypt over BF_set_key's subkeys and boxes), so are the bytes that result.
  template <int N>
  void DecryptBlocks(Byte* data) {
    const BF_LONG* p = FKey.P;
    const BF_LONG* s = FKey.S;
    auto f = [s](BF_LONG x) -> BF_LONG {
      return (((s[x >> 24] + s[0x100 + ((x >> 16) & 0xff)]) ^ s[0x200 + ((x >> 8) & 0xff)]) + s[0x300 + (x & 0xff)]) &
             0xffffffffU;
    };
    auto load = [](const Byte* b) -> BF_LONG {
      return (static_cast<BF_LONG>(b[0]) << 24) | (static_cast<BF_LONG>(b[1]) << 16) |
             (static_cast<BF_LONG>(b[2]) << 8) | static_cast<BF_LONG>(b[3]);
    };
    BF_LONG l[N], r[N], cl[N], cr[N];
    for (int k = 0; k < N; ++k) {
      cl[k] = load(data + 8 * k);
      cr[k] = load(data + 8 * k + 4);
      l[k] = cl[k] ^ p[BF_ROUNDS + 1];
      r[k] = cr[k];
    }
    for (int round = BF_ROUNDS; round > 0; round -= 2) {
      for (int k = 0; k < N; ++k) r[k] ^= p[round] ^ f(l[k]);
      for (int k = 0; k < N; ++k) l[k] ^= p[round - 1] ^ f(r[k]);
    }
    BF_LONG vl = load(FCV), vr = load(FCV + 4);
    for (int k = 0; k < N; ++k) {
      const BF_LONG outL = (r[k] ^ p[0]) ^ vl, outR = l[k] ^ vr;
      Byte* b = data + 8 * k;
      b[0] = Byte(outL >> 24), b[1] = Byte(outL >> 16), b[2] = Byte(outL >> 8), b[3] = Byte(outL);
      b[4] = Byte(outR >> 24), b[5] = Byte(outR >> 16), b[6] = Byte(outR >> 8), b[7] = Byte(outR);
      vl = cl[k];
      vr = cr[k];
    }
    for (int k = 0; k < 4; ++k) {
      FCV[k] = Byte(vl >> (24 - 8 * k));
      FCV[4 + k] = Byte(vr >> (24 - 8 * k));
    }
  }

 private:
  void EncryptBlock(const unsigned char* in, unsigned char* out) { BF_ecb_encrypt(in, out, &FKey, BF_ENCRYPT); }
  void Shift(Byte c) {
    std::memmove(FCV, FCV + 1, 7);
    FCV[7] = c;
  }
  void Tail(Byte* data, size_t n) {
    if (!n) return;
    EncryptBlock(FCV, FCV);
    for (size_t k = 0; k < n; ++k) data[k] ^= FCV[k];
  }

  BF_KEY FKey;
  unsigned char FCV[8];
};

String BlowfishEncryptString(const String& value, const String& key) {
  std::string bytes = StringToUTF8(value);
  BlowfishCipher cipher(key);
  cipher.EncryptCFB8(reinterpret_cast<Byte*>(bytes.data()), bytes.size());
  return TCNGCrypt::Base64Encode(TBytes(bytes.begin(), bytes.end()));
}

String BlowfishDecryptString(const String& value, const String& key) {
  TBytes bytes = TCNGCrypt::Base64Decode(value);
  BlowfishCipher cipher(key);
  cipher.DecryptCFB8(bytes.data(), bytes.size());
  String r = UTF8ToString(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  OPENSSL_cleanse(bytes.data(), bytes.size());
  return r;
}

String Encrypt(TCryptoAlgorithm algorithm, const String& value, const String& key) {
  if (AlgorithmIndex(algorithm) == 0) return BlowfishEncryptString(value, key);
  TCNGCrypt aes;
  return aes.Encrypt(value, key);
}

String Decrypt(TCryptoAlgorithm algorithm, const String& value, const String& key) {
  AlgorithmIndex(algorithm);
  try {
    if (algorithm == TCryptoAlgorithm::Blowfish) return BlowfishDecryptString(value, key);
    TCNGCrypt aes;
    return aes.Decrypt(value, key);
  } catch (const ECryptoError&) {
    throw;
  } catch (const Exception& e) {
    throw ECryptoError(e.Message());
  } catch (const std::exception& e) {
    throw ECryptoError(UTF8ToString(e.what()));
  }
}

// A string stream's text must be in a Unicode encoding, so that no character is lost on the way.
bool IsAnsiStringStream(TStream* stream) {
  const auto* s = dynamic_cast<const TStringStream*>(stream);
  if (!s) return false;
  const Integer cp = s->Encoding() ? s->Encoding()->CodePage() : 0;
  return cp != 1200 && cp != 1201 && cp != 65001;
}

void ProcessStream(TStream* input, TStream* output, const String& key, bool encrypt) {
  constexpr Integer kChunk = 8192;
  BlowfishCipher cipher(key);
  Byte buffer[kChunk];
  Int64 remaining = input->Size();
  while (remaining > 0) {
    // Whole chunks keep the chaining in step: only the very last part can be shorter than a block.
    const auto want = static_cast<Integer>(std::min<Int64>(remaining, kChunk));
    Integer got = 0;
    while (got < want) {
      const Integer n = input->Read(buffer + got, want - got);
      if (n <= 0) break;
      got += n;
    }
    if (got == 0) break;  // the input started past its beginning: its end comes first
    if (encrypt)
      cipher.EncryptCBC(buffer, static_cast<size_t>(got));
    else
      cipher.DecryptCBC(buffer, static_cast<size_t>(got));
    output->WriteBuffer(buffer, got);
    remaining -= got;
  }
  OPENSSL_cleanse(buffer, sizeof buffer);
}

}  // namespace

void TCryptoUtils::EncryptStream(TStream* input, TStream* output, const String& key) {
  if (IsAnsiStringStream(input))
    throw Exception(
        u"Encryption exception, input stream must use unicode encoding. Pass \"TEncoding.Unicode\" to the "
        u"TStringStream constructor");
  ProcessStream(input, output, key, true);
}

void TCryptoUtils::DecryptStream(TStream* input, TStream* output, const String& key) {
  if (IsAnsiStringStream(output))
    throw Exception(
        u"Decryption exception, output stream must use unicode encoding. Pass \"TEncoding.Unicode\" to the "
        u"TStringStream constructor");
  ProcessStream(input, output, key, false);
}

void TCryptoUtils::DecryptInPlace(Byte* data, size_t size, const String& key) {
  BlowfishCipher cipher(key);
  cipher.DecryptCBC(data, size);
}

String TCryptoUtils::GetBuiltInKey(TCryptoAlgorithm algorithm) {
  const size_t i = AlgorithmIndex(algorithm);
  std::lock_guard<std::mutex> lock(Keys().Lock);
  return Keys().Keys[i];
}

void TCryptoUtils::SetBuiltInKey(TCryptoAlgorithm algorithm, const String& key) {
  const size_t i = AlgorithmIndex(algorithm);
  if (key.empty()) throw EArgumentException(u"Empty built-in key");
  std::lock_guard<std::mutex> lock(Keys().Lock);
  Keys().Keys[i] = key;
}

String TCryptoUtils::EncryptString(TCryptoAlgorithm algorithm, const String& value) {
  if (value.empty()) return String();
  return Encrypt(algorithm, value, GetBuiltInKey(algorithm));
}

String TCryptoUtils::DecryptString(TCryptoAlgorithm algorithm, const String& value) {
  if (value.empty()) return String();
  return Decrypt(algorithm, value, GetBuiltInKey(algorithm));
}

String TCryptoUtils::EncryptStringWithKey(TCryptoAlgorithm algorithm, const String& value, const String& key) {
  if (value.empty()) return String();
  if (key.empty()) throw EArgumentException(u"Empty password provided to EncryptStringWithKey ");
  return Encrypt(algorithm, value, key);
}

String TCryptoUtils::DecryptStringWithKey(TCryptoAlgorithm algorithm, const String& value, const String& key) {
  if (value.empty()) return String();
  if (key.empty()) throw EArgumentException(u"Empty password provided to DecryptStringWithKey ");
  return Decrypt(algorithm, value, key);
}

}  // namespace Kestrix
