#include "Core/Utils/Kestrix.Core.Utils.Crypto.h"

#include <thread>

#include "Libraries/CNGCrypt/CNGCrypt.Core.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

const String kFox = u"The quick brown fox jumps over the lazy dog. The quick brown fox jumps over the lazy dog. "
                    u"The quick brown fox jumps over the lazy dog. ";
const String kBlowfishDefault = u"Qm%7kLwp&Zx2N";
const String kAesDefault = u"Hy7!pWq2Lc#Rv8Nm@Tb4Xe6&Gd1Zs3Kf";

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
    {u"secret", u"p\u00E4ssw\u00F6rd\u20AC", u"asAsd1xEeXoxR0rGtdfDtA=="},  // key as UTF-8
    {u"secret", u"\u952E", u"BfFjllFnhBCOsz/oKM6cFQ=="},
};

TEST(Crypto, KnownTextForms) {
  struct Table {
    TCryptoAlgorithm algorithm;
    const Known* begin;
    const Known* end;
  } tables[] = {{TCryptoAlgorithm::Blowfish, std::begin(kBlowfish), std::end(kBlowfish)},
                {TCryptoAlgorithm::AES256, std::begin(kAes), std::end(kAes)}};
  for (const auto& t : tables) {
    for (const Known* k = t.begin; k != t.end; ++k) {
      SCOPED_TRACE(StringToUTF8(k->text));
      EXPECT_EQ(k->text, TCryptoUtils::EncryptStringWithKey(t.algorithm, k->value, k->key));
      EXPECT_EQ(k->value, TCryptoUtils::DecryptStringWithKey(t.algorithm, k->text, k->key));
      if (k->key == TCryptoUtils::GetBuiltInKey(t.algorithm)) {
        EXPECT_EQ(k->text, TCryptoUtils::EncryptString(t.algorithm, k->value));
        EXPECT_EQ(k->value, TCryptoUtils::DecryptString(t.algorithm, k->text));
      }
    }
  }
}

TEST(Crypto, FormLengths) {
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
    EXPECT_EQ(u"", TCryptoUtils::EncryptStringWithKey(a, u"", u""));
    EXPECT_EQ(u"", TCryptoUtils::DecryptStringWithKey(a, u"", u""));
    try {
      TCryptoUtils::EncryptStringWithKey(a, u"v", u"");
      ADD_FAILURE() << "no error";
    } catch (const EArgumentException& e) {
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
  struct Case {
    TCryptoAlgorithm algorithm;
    String text;
    String message;
  } cases[] = {
      {TCryptoAlgorithm::AES256, u"not base64!", u"Invalid Base64 text"},
      {TCryptoAlgorithm::Blowfish, u"@@@@", u"Invalid Base64 text"},
      {TCryptoAlgorithm::AES256, u"AAAAAAA=", u"BCryptDecrypt error: -1073741306"},  // 5 bytes: not whole blocks
      // The AES form of "secret" under another key: its last block does not unpad.
      {TCryptoAlgorithm::AES256, u"asAsd1xEeXoxR0rGtdfDtA==", u"BCryptDecrypt error: -1073741762"},
  };
  for (const auto& c : cases) {
    try {
      TCryptoUtils::DecryptString(c.algorithm, c.text);
      ADD_FAILURE() << StringToUTF8(c.text);
    } catch (const ECryptoError& e) {
      EXPECT_EQ(c.message, e.Message());
    }
  }
  // A wrong Blowfish key is no error: it yields other text.
  const String other = TCryptoUtils::DecryptStringWithKey(TCryptoAlgorithm::Blowfish, u"IhF6kMIR2Sjz0uJOrQ==", u"k");
  EXPECT_NE(u"Hello, World!", other);
}

TEST(Crypto, BuiltInKeySetting) {
  EXPECT_EQ(kBlowfishDefault, TCryptoUtils::GetBuiltInKey(TCryptoAlgorithm::Blowfish));
  EXPECT_EQ(kAesDefault, TCryptoUtils::GetBuiltInKey(TCryptoAlgorithm::AES256));
  TCryptoUtils::SetBuiltInKey(TCryptoAlgorithm::Blowfish, u"Schl\u00FCssel\u20AC");
  EXPECT_EQ(u"80MMrUog", TCryptoUtils::EncryptString(TCryptoAlgorithm::Blowfish, u"secret"));
  EXPECT_EQ(u"DsJ2gBc7EaW5RmmA7PRspw==", TCryptoUtils::EncryptString(TCryptoAlgorithm::AES256, u"a"));
  TCryptoUtils::SetBuiltInKey(TCryptoAlgorithm::Blowfish, kBlowfishDefault);
  EXPECT_EQ(u"Cw==", TCryptoUtils::EncryptString(TCryptoAlgorithm::Blowfish, u"a"));
  EXPECT_THROW(TCryptoUtils::SetBuiltInKey(TCryptoAlgorithm::AES256, u""), EArgumentException);
  EXPECT_THROW(TCryptoUtils::EncryptString(static_cast<TCryptoAlgorithm>(2), u"a"), EArgumentException);
}

TEST(Crypto, ConcurrentCalls) {
  std::vector<std::thread> threads;
  std::atomic<int> bad{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      const std::pair<TCryptoAlgorithm, const Known&> work[] = {{TCryptoAlgorithm::Blowfish, kBlowfish[3]},
                                                                 {TCryptoAlgorithm::AES256, kAes[3]}};
      for (int i = 0; i < 50; ++i)
        for (const auto& [a, k] : work) {
          if (TCryptoUtils::EncryptString(a, k.value) != k.text) ++bad;
          if (TCryptoUtils::DecryptString(a, k.text) != k.value) ++bad;
        }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(0, bad.load());
}

}  // namespace
}  // namespace Kestrix
