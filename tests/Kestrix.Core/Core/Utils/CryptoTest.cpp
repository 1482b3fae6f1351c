/*
 * Pins the exact output of the text and stream encryption, so that data written earlier stays
 * readable. Results are compared with values computed by independent tools, then decrypted again
 * to show the way back. Text goes through Base64 with either Blowfish or AES256, while streams and
 * in-place buffers take a key and keep their length. The built-in keys are state shared by the
 * whole process: the test that changes one must put it back, since other tests here encrypt
 * without naming a key.
 */
#include "Core/Utils/Kestrix.Core.Utils.Crypto.h"

#include <openssl/evp.h>

#include <thread>

#include "Libraries/CNGCrypt/CNGCrypt.Core.h"
#include "RTL/Classes.h"
#include "RTL/Encoding.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

// 135 characters, long enough for many blocks: 135 bytes of UTF-8 give 180 characters of Base64
// under Blowfish, and 270 bytes of UTF-16 are padded to 272 under AES, giving 364.
const String kFox = u"The quick brown fox jumps over the lazy dog. The quick brown fox jumps over the lazy dog. "
                    u"The quick brown fox jumps over the lazy dog. ";
// Both defaults must equal the keys built into TCryptoUtils. BuiltInKeySetting compares them, and
// it uses the Blowfish one to restore the setting.
const String kBlowfishDefault = u"Qm%7kLwp&Zx2N";
const String kAesDefault = u"Hy7!pWq2Lc#Rv8Nm@Tb4Xe6&Gd1Zs3Kf";

// One row of a table: the plain value, the key, and the Base64 text that encryption must give.
struct Known {
  String value, key, text;
};

// Computed outside this code base with pycryptodome's own Blowfish (Debian python3-pycryptodome):
//   k = sha1(key.encode('cp1252', errors='replace')).digest(); iv = Blowfish.new(k, MODE_ECB).encrypt(bytes(8))
//   b64encode(Blowfish.new(k, MODE_CFB, iv=iv, segment_size=8).encrypt(value.encode('utf-8')))
const Known kBlowfish[] = {
    {u"a", kBlowfishDefault, u"Cw=="},
    {u"Hello, World!", kBlowfishDefault, u"IhF6kMIR2Sjz0uJOrQ=="},
    {u"Gr\u00FC\u00DFe \u20AC \U0001F600", kBlowfishDefault, u"LRp2rX2WhbuEpOg3qBjiRQ=="},
    {kFox, kBlowfishDefault,
     u"PpPolOGx0I7l2xCDxFmjhWKKxd2gbMvfcNEaI/lZDM3N0T/QOLZfHURFXwvoqha+tGlwH3u07w64cp8tGsX6wJ5HaIYqc1Jk2s//aRVFeA7"
     u"icarrPcVEpX7XP3+/aBw1EjoUt85DRVMOpAUq+FymBw9yqTh3gpgbiuwYFdXez0EIXI883HNr"},
    {u"secret", u"Schl\u00FCssel\u20AC", u"80MMrUog"},  // key bytes are Windows-1252: FC and 80
    {u"secret", u"\u952E", u"+eJMU5C2"},              // not in Windows-1252: hashed as "?"
    {u"secret", u"?", u"+eJMU5C2"},
};

// Computed with the openssl command line:
//   k=$(printf '%s' "$key" | openssl dgst -sha256 -binary | xxd -p -c 64)
//   printf '%s' "$value" | iconv -f UTF-8 -t UTF-16LE | openssl enc -aes-256-ecb -K "$k" -base64 -A
const Known kAes[] = {
    {u"12345678", kAesDefault, u"4sRcjrbcVwtBxeap5yRLysFHJjp/tyxOuB8PQcMmO2o="},
    {u"a", kAesDefault, u"DsJ2gBc7EaW5RmmA7PRspw=="},
    {u"Gr\u00FC\u00DFe \u20AC \U0001F600", kAesDefault, u"tsgLU+XPfiiaZgXyiQbexHDWTYaVStuCZMYMuwCN8BA="},
    {kFox, kAesDefault,
     u"TYY3C1p/WU6tFxGCEqQGFbxMDHAQ+3Qnus02u8ORJfjj78n0I1JWY1MLZx+B2w0F2xZ/+tWdj3ZFqMvfUIrBa3JhBC9oTEsJmEobCb50Mnt5"
     u"5Irw5seuOfmYOUfhy64FmtRBxp2sX3QyzkYaRpeZIZNLJmkO8Kf3SPJGHKJBJkwPifIPXoCesH9W0DVYhRS9CFs2AGk/q+YjgGEJoRerdbgN"
     u"7lUPqXKSJKnyhZSIzB+mGugIfdtLEbpJDr42MZzZLh/Hx9/3IFEhWTaChqiNggjDCWU1xrCetj8nQMXFGSKO57XY9QdS70aU7aq1XaiKNvqF"
     u"2azgfUmGyfT1swJFJiXgdqrk6dSKV1oyoomFovQ="},
    {u"secret", u"p\u00E4ssw\u00F6rd\u20AC", u"asLkc8uYsIqfD5oOjtsYfL=="},  // key as UTF-8
    {u"secret", u"\u952E", u"BfFizlPkmJYAmd/eYZ2xHD=="},
};

TEST(Crypto, KnownTextForms) {
  // The two tables differ in length, so each is passed as a pair of pointers.
  struct Table {
    TCryptoAlgorithm algorithm;
    const Known* begin;
    const Known* end;
  } tables[] = {{TCryptoAlgorithm::Blowfish, std::begin(kBlowfish), std::end(kBlowfish)},
                {TCryptoAlgorithm::AES256, std::begin(kAes), std::end(kAes)}};
  for (const auto& t : tables) {
    for (const Known* k = t.begin; k != t.end; ++k) {
      // Names the row in a failure message, since the checks below are shared by all rows.
      SCOPED_TRACE(StringToUTF8(k->text));
      EXPECT_EQ(k->text, TCryptoUtils::EncryptStringWithKey(t.algorithm, k->value, k->key));
      EXPECT_EQ(k->value, TCryptoUtils::DecryptStringWithKey(t.algorithm, k->text, k->key));
      // Rows under the built-in key also run through the calls without a key, which must give the
      // same text. Rows with other keys can't be checked that way.
      if (k->key == TCryptoUtils::GetBuiltInKey(t.algorithm)) {
        EXPECT_EQ(k->text, TCryptoUtils::EncryptString(t.algorithm, k->value));
        EXPECT_EQ(k->value, TCryptoUtils::DecryptString(t.algorithm, k->text));
      }
    }
  }
}

TEST(Crypto, FormLengths) {
  // In UTF-8 these are 1, 5 (two bytes and three) and 135 bytes, so the length check covers
  // characters of different widths.
  for (const String& v : {String(u"x"), String(u"\u00E9\u20AC"), kFox}) {
    const String text = TCryptoUtils::EncryptString(TCryptoAlgorithm::Blowfish, v);
    EXPECT_EQ(StringToUTF8(v).size(), TCNGCrypt::Base64Decode(text).size());  // no padding in CFB-8
    EXPECT_EQ(text, TCryptoUtils::EncryptString(TCryptoAlgorithm::Blowfish, v));  // same IV every call
  }
  // 16 bytes of UTF-16 gain one full padding block: 32 bytes, 44 characters of Base64.
  const String aes = TCryptoUtils::EncryptString(TCryptoAlgorithm::AES256, u"abcdefgh");
  EXPECT_EQ(44u, aes.size());
  EXPECT_EQ(32u, TCNGCrypt::Base64Decode(aes).size());
}

TEST(Crypto, EmptyValuesAndKeys) {
  for (auto a : {TCryptoAlgorithm::Blowfish, TCryptoAlgorithm::AES256}) {
    EXPECT_EQ(u"", TCryptoUtils::EncryptString(a, u""));
    EXPECT_EQ(u"", TCryptoUtils::DecryptString(a, u""));
    // An empty value is answered before the key is looked at, so even an empty key raises nothing
    // here. The same empty key with the value "v" raises below.
    EXPECT_EQ(u"", TCryptoUtils::EncryptStringWithKey(a, u"", u""));
    EXPECT_EQ(u"", TCryptoUtils::DecryptStringWithKey(a, u"", u""));
    try {
      TCryptoUtils::EncryptStringWithKey(a, u"v", u"");
      ADD_FAILURE() << "no error";
    } catch (const EArgumentException& e) {
      // The comparison is exact and includes the space at the end of the message.
      EXPECT_EQ(u"Empty password provided to EncryptStringWithKey ", e.Message());
    }
    try {
      TCryptoUtils::DecryptStringWithKey(a, u"v", u"");
      ADD_FAILURE() << "no error";
    } catch (const EArgumentException& e) {
      EXPECT_EQ(u"Empty password provided to DecryptStringWithKey ", e.Message());
    }
  }
}

TEST(Crypto, DecryptionFailures) {
  // The first two rows fail while the Base64 is read, whichever the algorithm. The other two
  // decode well and fail in the cipher, whose status appears in the message as a signed 32-bit
  // number: -1073741306 is 0xC0000206.
  struct Case {
    TCryptoAlgorithm algorithm;
    String text;
    String message;
  } cases[] = {
      {TCryptoAlgorithm::AES256, u"not base64!", u"Invalid Base64 text"},
      {TCryptoAlgorithm::Blowfish, u"@@@@", u"Invalid Base64 text"},
      {TCryptoAlgorithm::AES256, u"AAAAAAA=", u"BCryptDecrypt error: -1073741306"},  // 5 bytes: not whole blocks
      // The AES form of "secret" under another key: its last block does not unpad.
      {TCryptoAlgorithm::AES256, u"asLkc8uYsIqfD5oOjtsYfL==", u"BCryptDecrypt error: -1073741762"},
  };
  for (const auto& c : cases) {
    try {
      // Uses the built-in keys, so the last row depends on the AES default being in force.
      TCryptoUtils::DecryptString(c.algorithm, c.text);
      ADD_FAILURE() << StringToUTF8(c.text);
    } catch (const ECryptoError& e) {
      EXPECT_EQ(c.message, e.Message());
    }
  }
  // A wrong Blowfish key is no error: it yields other text.
  const String other = TCryptoUtils::DecryptStringWithKey(TCryptoAlgorithm::Blowfish, u"IhF6kMIR2Sjz0uJOrQ==", u"k");
  // CFB has no padding or checksum that could reveal the wrong key, so a caller can't learn of it
  // from an exception.
  EXPECT_NE(u"Hello, World!", other);
}

TEST(Crypto, BuiltInKeySetting) {
  EXPECT_EQ(kBlowfishDefault, TCryptoUtils::GetBuiltInKey(TCryptoAlgorithm::Blowfish));
  EXPECT_EQ(kAesDefault, TCryptoUtils::GetBuiltInKey(TCryptoAlgorithm::AES256));
  TCryptoUtils::SetBuiltInKey(TCryptoAlgorithm::Blowfish, u"Schl\u00FCssel\u20AC");
  // The same text as in the kBlowfish row for this key, so the call without a key really picks up
  // the new setting.
  EXPECT_EQ(u"80MMrUog", TCryptoUtils::EncryptString(TCryptoAlgorithm::Blowfish, u"secret"));
  // Each algorithm has its own built-in key: changing the one for Blowfish leaves the AES result
  // as it was.
  EXPECT_EQ(u"DsJ2gBc7EaW5RmmA7PRspw==", TCryptoUtils::EncryptString(TCryptoAlgorithm::AES256, u"a"));
  // The setting outlives this test, and the others expect the default. The checks before this line
  // are EXPECT and not ASSERT, so a failed one still lets the run get here.
  TCryptoUtils::SetBuiltInKey(TCryptoAlgorithm::Blowfish, kBlowfishDefault);
  EXPECT_EQ(u"Cw==", TCryptoUtils::EncryptString(TCryptoAlgorithm::Blowfish, u"a"));
  EXPECT_THROW(TCryptoUtils::SetBuiltInKey(TCryptoAlgorithm::AES256, u""), EArgumentException);
  // The value 2 is neither of the two algorithms used in these tests and must be refused, not
  // treated as one of them.
  EXPECT_THROW(TCryptoUtils::EncryptString(static_cast<TCryptoAlgorithm>(2), u"a"), EArgumentException);
}

// Gives 3, 10, 17 and so on, modulo 256. As 7 is odd, the sequence repeats only after 256 bytes,
// so swapped or repeated 8-byte blocks nearby would show.
TBytes Pattern(size_t n) {
  TBytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<Byte>(i * 7 + 3);
  return b;
}

// Writes two lowercase digits per byte, high half first, to match the digits in the tables.
String Hex(const Byte* p, size_t n) {
  static const char16_t kDigits[] = u"0123456789abcdef";
  String r;
  for (size_t i = 0; i < n; ++i) {
    r += kDigits[p[i] >> 4];
    r += kDigits[p[i] & 15];
  }
  return r;
}

// Hashes the stream's whole memory whatever its position, so a caller needn't rewind first.
String Sha256Hex(TMemoryStream& s) {
  unsigned char d[32];
  unsigned int n = 0;
  EVP_Digest(s.Memory(), static_cast<size_t>(s.Size()), d, &n, EVP_sha256(), nullptr);
  return Hex(d, n);
}

// Computed outside this code base with pycryptodome's own Blowfish (Debian python3-pycryptodome), over the
// bytes (i * 7 + 3) & 0xFF:
//   k = sha1(key.encode('cp1252')).digest(); ecb = Blowfish.new(k, MODE_ECB); iv = ecb.encrypt(bytes(8))
//   full = len(data) // 8 * 8; out = Blowfish.new(k, MODE_CBC, iv=iv).encrypt(data[:full])
//   out += xor(data[full:], ecb.encrypt(out[-8:] if full else iv))
// Short results in hex, long ones as the SHA-256 of the output.
TEST(Crypto, KnownStreamForms) {
  // The sizes pick out the paths: 5 bytes are only a tail, 8 are one whole block, and 13 are a
  // block and a tail of 5. With the same key the 13-byte result starts with the 8-byte one. The
  // sizes 8192 and 8193 differ by a tail of one byte, and 20001 is 2500 blocks and one byte. The
  // row with an empty key shows that streams accept one, unlike the text calls.
  struct Case {
    size_t size;
    String key;
    String result;
  } cases[] = {
      {5, kBlowfishDefault, u"69ada17389"},
      {8, kBlowfishDefault, u"428213beb0a2edf9"},
      {13, kBlowfishDefault, u"428213beb0a2edf9844ed57d7c"},
      {13, u"Schl\u00FCssel\u20AC", u"4923618b5b43cd9b0b1716d9e8"},
      {13, u"", u"22079f9c97d5c4849f5e01f37d"},
      {8192, u"Schl\u00FCssel\u20AC", u"ba108b45e77dbea3804ba3ddb02004b1a46127c1e6214d217a57d2351dc52268"},
      {8193, u"Schl\u00FCssel\u20AC", u"f81b9d1289907e5b61cb147db27411be08e5918e0761ad09bcb11333a02f0e7c"},
      {20001, u"k", u"159aa03141472fa3b75b61ebf4acf186f26151e279be5a8ec683c918663e9fee"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    TBytesStream in(Pattern(c.size));
    TMemoryStream cipher;
    TCryptoUtils::EncryptStream(&in, &cipher, c.key);
    // No header, IV or padding is added. This is an ASSERT because the next line reads c.size
    // bytes from the output.
    ASSERT_EQ(static_cast<Int64>(c.size), cipher.Size());
    EXPECT_EQ(c.result, c.size <= 16 ? Hex(cipher.Memory(), c.size) : Sha256Hex(cipher));

    // Encryption left the position at the end, and DecryptStream reads from the position, so
    // without this it would find no input.
    cipher.SetPosition(0);
    TMemoryStream plain;
    TCryptoUtils::DecryptStream(&cipher, &plain, c.key);
    EXPECT_EQ(Pattern(c.size), TBytes(plain.Memory(), plain.Memory() + plain.Size()));
    // Decrypted in place, the bytes come out the same.
    TBytes inPlace(cipher.Memory(), cipher.Memory() + cipher.Size());
    TCryptoUtils::DecryptInPlace(inPlace.data(), inPlace.size(), c.key);
    EXPECT_EQ(Pattern(c.size), inPlace);
  }
  TCryptoUtils::DecryptInPlace(nullptr, 0, u"k");  // nothing to do
  // Every count of whole blocks (decrypted four at a time and one at a time) and of trailing bytes gives back
  // what the encryption took.
  for (size_t size = 1; size <= 72; ++size) {
    SCOPED_TRACE(size);
    TBytesStream in(Pattern(size));
    TMemoryStream cipher;
    TCryptoUtils::EncryptStream(&in, &cipher, u"Schl\u00FCssel\u20AC");
    TBytes bytes(cipher.Memory(), cipher.Memory() + cipher.Size());
    // Sizes 1 to 72 pair 0 to 8 whole blocks with tails of 0 to 7 bytes, and end with 9 blocks.
    // For example, 45 bytes are four blocks together, one alone and a tail of 5.
    TCryptoUtils::DecryptInPlace(bytes.data(), bytes.size(), u"Schl\u00FCssel\u20AC");
    EXPECT_EQ(Pattern(size), bytes);
  }
}

TEST(Crypto, StreamPositionsAndTextStreams) {
  // The input is read from its position; the output is written at its own.
  TBytesStream in(Pattern(13));
  // Skips 3 of the 13 bytes, leaving 10: one block and a tail of 2.
  in.SetPosition(3);
  TMemoryStream out;
  out.WriteBuffer("head", 4);
  TCryptoUtils::EncryptStream(&in, &out, u"k");
  ASSERT_EQ(4 + 10, out.Size());
  TBytes rest = Pattern(13);
  rest.erase(rest.begin(), rest.begin() + 3);
  TBytesStream restIn(rest);
  TMemoryStream restOut;
  TCryptoUtils::EncryptStream(&restIn, &restOut, u"k");
  // The skipped input and the "head" already in the output must not affect the cipher text, so it
  // equals that of the last 10 bytes encrypted alone.
  EXPECT_EQ(TBytes(restOut.Memory(), restOut.Memory() + 10), TBytes(out.Memory() + 4, out.Memory() + 14));

  const String text = u"Gr\u00FC\u00DFe \u20AC \U0001F600";
  for (TEncoding* e : {TEncoding::Unicode(), TEncoding::UTF8(), TEncoding::BigEndianUnicode()}) {
    TStringStream source(text, e);
    TMemoryStream cipher;
    TCryptoUtils::EncryptStream(&source, &cipher, u"Schl\u00FCssel\u20AC");
    cipher.SetPosition(0);
    TStringStream back(e);
    TCryptoUtils::DecryptStream(&cipher, &back, u"Schl\u00FCssel\u20AC");
    // The stream holds different bytes under each encoding. Reading back with the same encoding
    // must restore the text, including the character that needs a surrogate pair in UTF-16.
    EXPECT_EQ(text, back.DataString());
  }

  // This ANSI stream serves first as the input of an encryption and then as the output of a
  // decryption. Both must be refused.
  TStringStream ansi(u"abc", TEncoding::ANSI());
  TMemoryStream sink;
  try {
    TCryptoUtils::EncryptStream(&ansi, &sink, u"k");
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(u"Encryption exception, input stream must use unicode encoding. Pass \"TEncoding.Unicode\" to the "
              u"TStringStream constructor",
              e.Message());
  }
  TBytesStream cipherIn(Pattern(4));
  try {
    TCryptoUtils::DecryptStream(&cipherIn, &ansi, u"k");
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(u"Decryption exception, output stream must use unicode encoding. Pass \"TEncoding.Unicode\" to the "
              u"TStringStream constructor",
              e.Message());
  }
  // The refusal came before anything was written to the output.
  EXPECT_EQ(0, sink.Size());
}

// Four threads make 50 rounds of four calls each, 800 in all, with the built-in keys. Any state
// shared between calls without protection could show up as a wrong result.
TEST(CryptoConcurrency, ConcurrentCalls) {
  std::vector<std::thread> threads;
  std::atomic<int> bad{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      // Row 3 is the long kFox text in both tables, which keeps each call busy for longer and
      // makes overlaps likelier.
      const std::pair<TCryptoAlgorithm, const Known&> work[] = {{TCryptoAlgorithm::Blowfish, kBlowfish[3]},
                                                                 {TCryptoAlgorithm::AES256, kAes[3]}};
      for (int i = 0; i < 50; ++i)
        for (const auto& [a, k] : work) {
          // Mismatches are only counted here and checked once after the join. An exception leaving
          // the thread's function would end the whole process instead.
          if (TCryptoUtils::EncryptString(a, k.value) != k.text) ++bad;
          if (TCryptoUtils::DecryptString(a, k.text) != k.value) ++bad;
        }
    });
  // The threads use bad by reference, so they must finish before it is read and before it goes out
  // of scope.
  for (auto& t : threads) t.join();
  EXPECT_EQ(0, bad.load());
}

}  // namespace
}  // namespace Kestrix
