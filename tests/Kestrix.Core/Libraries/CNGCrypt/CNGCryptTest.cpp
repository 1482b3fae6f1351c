/*
 * Checks Base64 and the encryption of bytes, texts, streams and files against fixed results and
 * round trips. The forms share one scheme: the password gives the key, and the padded data is
 * encrypted block by block, 16 bytes at a time. An instance keeps its key between calls, so the
 * order of calls on one object matters.
 */
#include "Libraries/CNGCrypt/CNGCrypt.Core.h"

#include <fstream>

#include "RTL/Classes.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

TBytes Bytes(std::string_view s) { return TBytes(s.begin(), s.end()); }

TEST(CNGCrypt, Base64) {
  EXPECT_EQ(u"", TCNGCrypt::Base64Encode({}));
  EXPECT_EQ(u"AP8=", TCNGCrypt::Base64Encode({0x00, 0xFF}));
  EXPECT_EQ(u"Zm9vYmFy", TCNGCrypt::Base64Encode(Bytes("foobar")));
  // Decoding accepts missing padding, line breaks and outer spaces. In "Zm9vYmE" the first four
  // characters give three bytes and the last three give two.
  struct Case {
    String text;
    std::string bytes;
  } cases[] = {
      {u"Zm9vYmE=", "fooba"}, {u"Zm9vYmE", "fooba"}, {u"Zm9v\r\nYg==", "foob"}, {u" Zg== ", "f"}, {u"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Bytes(c.bytes), TCNGCrypt::Base64Decode(c.text)) << StringToUTF8(c.text);
  // Rejected are data after the padding, a lone character that holds too few bits for a byte, too
  // much padding, and characters outside the alphabet.
  for (StringView bad : {u"Zm9=v", u"Z", u"Zg===", u"Zm9v-A==", u"\u00E9AAA"})
    EXPECT_THROW(TCNGCrypt::Base64Decode(bad), EConvertError) << StringToUTF8(bad);
}

TEST(CNGCrypt, BytesAndKeyReuse) {
  // printf 'abc' | openssl enc -aes-256-ecb -K $(printf 'pw' | openssl dgst -sha256 -binary | xxd -p -c 64) | xxd -p
  const TBytes known = {0x91, 0x93, 0xe2, 0x42, 0xd9, 0x7f, 0xd0, 0x67, 0xbc, 0xe2, 0x33, 0x03, 0xfd, 0x5f, 0xea, 0xa1};
  TCNGCrypt c;
  EXPECT_EQ(known, c.Encrypt(Bytes("abc"), u"pw"));
  EXPECT_EQ(known, c.Encrypt(Bytes("abc"), u""));  // keeps the previous key
  EXPECT_EQ(Bytes("abc"), c.Decrypt(known, u""));
  EXPECT_EQ(16u, c.Encrypt(TBytes{}, u"").size());  // an empty input is one padding block

  // This instance has never been given a password, so there is no earlier key to reuse and the
  // call fails with the status in the message.
  TCNGCrypt fresh;
  try {
    fresh.Encrypt(Bytes("abc"), u"");
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(u"BCryptGenerateSymmetricKey error: -1073741811", e.Message());
  }
}

TEST(CNGCrypt, IVBlock) {
  TCNGCrypt plain, withIV;
  withIV.SetIVBlock(true);
  const TBytes data = Bytes("a value longer than one block of sixteen bytes");
  const TBytes bare = plain.Encrypt(data, u"pw");
  const TBytes framed = withIV.Encrypt(data, u"pw");
  // The 46 bytes of data are padded to 48, and the IV block in front makes 64.
  ASSERT_EQ(bare.size() + 16, framed.size());
  // Code book mode does not use the IV: the cipher bytes after the IV block are the same.
  EXPECT_EQ(bare, TBytes(framed.begin() + 16, framed.end()));
  // The IV bytes stay within 0 to 254; the value 255 does not occur.
  for (size_t i = 0; i < 16; ++i) EXPECT_LT(framed[i], 255);
  EXPECT_EQ(data, withIV.Decrypt(framed, u"pw"));
  try {
    // One byte less than the IV block that has to come first.
    withIV.Decrypt(TBytes(15), u"pw");
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(u"Block length is longer than the provided IV length", e.Message());
  }
}

TEST(CNGCrypt, TextForm) {
  // Six characters are 12 bytes in UTF-16LE, padded to 16, which Base64 writes as 24 characters.
  TCNGCrypt c;
  // As the AES text form: UTF-16LE bytes, Base64.
  EXPECT_EQ(u"asLkc8uYsIqfD5oOjtsYfL==", c.Encrypt(String(u"secret"), String(u"p\u00E4ssw\u00F6rd\u20AC")));
  EXPECT_EQ(u"secret", c.Decrypt(String(u"asLkc8uYsIqfD5oOjtsYfL=="), String(u"p\u00E4ssw\u00F6rd\u20AC")));
}

TEST(CNGCrypt, StreamAndFileForms) {
  const TBytes known = {0x91, 0x93, 0xe2, 0x42, 0xd9, 0x7f, 0xd0, 0x67,
                        0xbc, 0xe2, 0x33, 0x03, 0xfd, 0x5f, 0xea, 0xa1};  // "abc" under "pw", as above
  TBytesStream in(Bytes("abc"));
  in.SetPosition(2);  // read from the start whatever the position
  TMemoryStream out;
  out.WriteBuffer("xy", 2);
  TCNGCrypt c;
  c.Encrypt(&in, &out, u"pw");
  // The two bytes already in the output stay, and the 16 cipher bytes follow them.
  ASSERT_EQ(18, out.Size());
  EXPECT_EQ(known, TBytes(out.Memory() + 2, out.Memory() + 18));

  TBytesStream cipher(known);
  TMemoryStream plain;
  c.Decrypt(&cipher, &plain, u"pw");
  EXPECT_EQ(Bytes("abc"), TBytes(plain.Memory(), plain.Memory() + plain.Size()));

  Testing::TempDir dir;
  const String src = dir.Text() + u"/plain.bin", enc = dir.Text() + u"/cipher.bin", dec = dir.Text() + u"/back.bin";
  TBytes data(70000);
  // The period 251 shares no factor with 16 or a power of two, so blocks that were swapped or
  // repeated would show up in the comparison.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<Byte>(i % 251);
  {
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // it is encrypted.
    std::ofstream(StringToUTF8(src), std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
    // Without truncation 30000 of these characters would remain behind the 70000 decrypted bytes.
    std::ofstream(StringToUTF8(dec), std::ios::binary) << std::string(100000, 'z');  // truncated by the write
  }
  c.EncryptFile(src, enc, u"p\u00E4ss");
  c.DecryptFile(enc, dec, u"p\u00E4ss");
  TMemoryStream back;
  back.LoadFromFile(dec);
  EXPECT_EQ(data, TBytes(back.Memory(), back.Memory() + back.Size()));
  EXPECT_THROW(c.EncryptFile(dir.Text() + u"/missing", enc, u"pw"), EFOpenError);
}

}  // namespace
}  // namespace Kestrix
