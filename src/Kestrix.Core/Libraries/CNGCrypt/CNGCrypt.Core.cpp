/*
 * Derives a 256-bit key from a password, runs AES over whole buffers in memory and offers this for
 * byte arrays, streams, files and text. The outer forms convert their input and end in the
 * byte-array Encrypt or Decrypt, which call GenerateKeys first and AesEcb after it. The key stays
 * in the object between calls, so the order of calls matters when a password is empty. Several
 * buffers holding plain text or key material are overwritten after use.
 */
#include "Libraries/CNGCrypt/CNGCrypt.Core.h"

#include <memory>

#include "RTL/AtomicFile.h"
#include "Core/Utils/Kestrix.Core.Utils.LibCrypto.h"
#include "RTL/Classes.h"
#include "RTL/Sha256.h"

namespace Kestrix {

namespace {

constexpr size_t kBlockLength = 16;

// Failures carry the status codes the stored form's original provider gives for the same fault, so that a
// message reads the same wherever the value was written.
constexpr Cardinal kStatusInvalidParameter = 0xC000000Du;
constexpr Cardinal kStatusDataError = 0xC000003Eu;
constexpr Cardinal kStatusInvalidBufferSize = 0xC0000206u;

// The status is printed as a signed number, so 0xC000000D appears as -1073741811.
[[noreturn]] void Fail(const char16_t* call, Cardinal status) {
  throw Exception(String(call) + u" error: " + IntToStr(static_cast<Integer>(status)));
}

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

TBytes Sha256(const std::string& bytes) {
  TBytes digest(32);
  Kestrix::Sha256(bytes.data(), bytes.size(), digest.data());
  return digest;
}

// The cipher context pads by default, so encryption adds 1 to 16 bytes: 5 bytes become 16, 16
// become 32, and an empty input becomes one block.
TBytes AesEcb(bool encrypt, const TBytes& key, const Byte* data, size_t size) {
  const char16_t* call = encrypt ? u"BCryptEncrypt" : u"BCryptDecrypt";
  // The key is still empty here when the first call on an object has an empty password.
  if (key.size() != 32) Fail(u"BCryptGenerateSymmetricKey", kStatusInvalidParameter);
  // Padded output is whole blocks and at least one of them, so other sizes are refused before the
  // cipher runs.
  if (!encrypt && (size == 0 || size % kBlockLength)) Fail(call, kStatusInvalidBufferSize);
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx) throw Exception(u"Memory allocation failed");
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr, key.data(), nullptr, encrypt ? 1 : 0) != 1)
    Fail(u"BCryptGenerateSymmetricKey", kStatusInvalidParameter);
  // The extra block leaves room for the padding that the final call writes after the first n1
  // bytes.
  TBytes out(size + kBlockLength);
  int n1 = 0, n2 = 0;
  if (EVP_CipherUpdate(ctx.get(), out.data(), &n1, data, static_cast<int>(size)) != 1)
    Fail(call, kStatusInvalidParameter);
  if (EVP_CipherFinal_ex(ctx.get(), out.data() + n1, &n2) != 1) {
    // Blocks decrypted before the padding check may already be in the buffer, so it is wiped
    // before the throw.
    OPENSSL_cleanse(out.data(), out.size());
    Fail(call, kStatusDataError);  // bad padding
  }
  out.resize(static_cast<size_t>(n1 + n2));
  return out;
}

bool IsBase64Blank(Char c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

int Base64Value(Char c) {
  if (c >= u'A' && c <= u'Z') return c - u'A';
  if (c >= u'a' && c <= u'z') return c - u'a' + 26;
  if (c >= u'0' && c <= u'9') return c - u'0' + 52;
  if (c == u'+') return 62;
  if (c == u'/') return 63;
  return -1;
}

}  // namespace

TCNGCrypt::~TCNGCrypt() {
  if (!FKey.empty()) OPENSSL_cleanse(FKey.data(), FKey.size());
  if (!FIV.empty()) OPENSSL_cleanse(FIV.data(), FIV.size());
}

void TCNGCrypt::GenerateKeys(const String& password, bool freshIV) {
  if (!password.empty()) {
    // The old key is wiped before the assignment below, which may release its buffer.
    if (!FKey.empty()) OPENSSL_cleanse(FKey.data(), FKey.size());
    std::string utf8 = StringToUTF8(password);
    FKey = Sha256(utf8);
    OPENSSL_cleanse(utf8.data(), utf8.size());
  }
  if (freshIV) {
    FIV.assign(kBlockLength, 0);
    if (RAND_bytes(FIV.data(), static_cast<int>(FIV.size())) != 1) throw Exception(u"Random bytes unavailable");
    for (Byte& b : FIV) b = static_cast<Byte>(b % 255);  // each 0 to 254
  }
}

// With the IV block on, 5 bytes of input give 32 of output: the 16 random bytes, then one cipher
// block.
TBytes TCNGCrypt::Encrypt(const TBytes& data, const String& password) {
  GenerateKeys(password, FIVBlock);
  TBytes cipher = AesEcb(true, FKey, data.data(), data.size());
  if (!FIVBlock) return cipher;
  TBytes out = FIV;
  out.insert(out.end(), cipher.begin(), cipher.end());
  return out;
}

TBytes TCNGCrypt::Decrypt(const TBytes& data, const String& password) {
  GenerateKeys(password, false);  // decryption takes its IV from the input
  if (!FIVBlock) return AesEcb(false, FKey, data.data(), data.size());
  // An input of exactly 16 bytes passes this check but leaves nothing after the first block, which
  // AesEcb then refuses.
  if (data.size() < kBlockLength) throw Exception(u"Block length is longer than the provided IV length");
  FIV.assign(data.begin(), data.begin() + kBlockLength);
  return AesEcb(false, FKey, data.data() + kBlockLength, data.size() - kBlockLength);
}

namespace {

// The buffer is sized for the whole stream, so the position must go back to 0 or the read would
// run short.
TBytes ReadAll(TStream* input) {
  input->SetPosition(0);
  TBytes data(static_cast<size_t>(input->Size()));
  input->ReadBuffer(data.data(), static_cast<Int64>(data.size()));
  return data;
}

}  // namespace

void TCNGCrypt::Encrypt(TStream* input, TStream* output, const String& password) {
  TBytes data = ReadAll(input);
  output->WriteBuffer(Encrypt(data, password));
  OPENSSL_cleanse(data.data(), data.size());
}

void TCNGCrypt::Decrypt(TStream* input, TStream* output, const String& password) {
  TBytes data = Decrypt(ReadAll(input), password);
  output->WriteBuffer(data);
  OPENSSL_cleanse(data.data(), data.size());
}

// The output replaces its file whole, so a file encrypted onto itself is read before it is replaced.
void TCNGCrypt::EncryptFile(const String& inputFileName, const String& outputFileName, const String& password) {
  TFileStream input(inputFileName, fmOpenRead);
  TAtomicFileWriter output(outputFileName);
  Encrypt(&input, &output.Stream(), password);
  // Commit comes last, so an exception while reading or encrypting leaves before it is reached.
  output.Commit();
}

void TCNGCrypt::DecryptFile(const String& inputFileName, const String& outputFileName, const String& password) {
  TFileStream input(inputFileName, fmOpenRead);
  TAtomicFileWriter output(outputFileName);
  Decrypt(&input, &output.Stream(), password);
  output.Commit();
}

String TCNGCrypt::Encrypt(const String& text, const String& password) {
  // Each character takes two bytes, low byte first whatever the machine's byte order: 0x0041
  // becomes 41 00.
  TBytes plain(text.size() * 2);
  for (size_t i = 0; i < text.size(); ++i) {
    plain[2 * i] = static_cast<Byte>(text[i] & 0xFF);
    plain[2 * i + 1] = static_cast<Byte>(text[i] >> 8);
  }
  const TBytes cipher = Encrypt(plain, password);
  OPENSSL_cleanse(plain.data(), plain.size());
  return Base64Encode(cipher);
}

String TCNGCrypt::Decrypt(const String& text, const String& password) {
  TBytes plain = Decrypt(Base64Decode(text), password);
  // The division drops an odd last byte: 5 bytes give 2 characters.
  String r(plain.size() / 2, u'\0');
  for (size_t i = 0; i < r.size(); ++i)
    r[i] = static_cast<Char>(plain[2 * i] | (static_cast<Char>(plain[2 * i + 1]) << 8));
  OPENSSL_cleanse(plain.data(), plain.size());
  return r;
}

String TCNGCrypt::Base64Encode(const TBytes& data) {
  // Each started group of 3 bytes gives 4 characters, and EVP_EncodeBlock also writes a
  // terminating zero: 16 bytes need 24 + 1. The resize below removes the zero.
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data.data(), static_cast<int>(data.size()));
  out.resize(static_cast<size_t>(n));
  return String(out.begin(), out.end());
}

TBytes TCNGCrypt::Base64Decode(StringView text) {
  std::string clean;
  clean.reserve(text.size());
  size_t padding = 0;
  for (Char c : text) {
    if (IsBase64Blank(c)) continue;
    // Padding can only end the text: once one sign has been counted, a following alphabet
    // character is refused.
    if (c == u'=') {
      ++padding;
    } else if (Base64Value(c) < 0 || padding) {
      throw EConvertError(u"Invalid Base64 text");
    }
    clean.push_back(static_cast<char>(c));
  }
  if (padding > 2) throw EConvertError(u"Invalid Base64 text");
  // Texts written without padding are accepted.
  if (!padding) {
    // A single leftover character carries 6 bits, too few for a byte, so no padding could complete
    // it. Two leftover characters, as in QQ, get two signs and become QQ==.
    if (clean.size() % 4 == 1) throw EConvertError(u"Invalid Base64 text");
    padding = (4 - clean.size() % 4) % 4;
    clean.append(padding, '=');
  }
  if (clean.size() % 4) throw EConvertError(u"Invalid Base64 text");
  TBytes out(clean.size() / 4 * 3);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(clean.data()),
                                static_cast<int>(clean.size()));
  if (n < 0) throw EConvertError(u"Invalid Base64 text");
  // EVP_DecodeBlock returns 3 bytes for each group of 4 and counts padding as zero bytes: QQ==
  // gives 3, less 2, leaving the one byte 0x41.
  out.resize(static_cast<size_t>(n) - padding);
  return out;
}

}  // namespace Kestrix
