// AES-256 in electronic code book mode with block padding, keyed by the SHA-256 digest of a password's UTF-8
// bytes; the text form is Base64. Values stored in this form elsewhere must decrypt here, so the form is
// fixed: key derivation, mode, padding and text encoding never change.
#pragma once

#include "RTL/SysUtils.h"

namespace Kestrix {

class TStream;

class TCNGCrypt : public TObject {
 public:
  TCNGCrypt() = default;
  ~TCNGCrypt() override;

  // An empty password keeps the key of the previous call on this object.
  TBytes Encrypt(const TBytes& data, const String& password);
  TBytes Decrypt(const TBytes& data, const String& password);
  // Reads the whole input from position 0 and writes the result at the output's position.
  void Encrypt(TStream* input, TStream* output, const String& password);
  void Decrypt(TStream* input, TStream* output, const String& password);
  // The input opened for reading, the output created or truncated, then the stream form.
  void EncryptFile(const String& inputFileName, const String& outputFileName, const String& password);
  void DecryptFile(const String& inputFileName, const String& outputFileName, const String& password);
  // The text as UTF-16LE bytes, encrypted, in Base64 without line breaks; and back.
  String Encrypt(const String& text, const String& password);
  String Decrypt(const String& text, const String& password);

  // With the IV block on, the output starts with a random block and decryption skips the first block.
  bool GetIVBlock() const { return FIVBlock; }
  void SetIVBlock(bool value) { FIVBlock = value; }

  static String Base64Encode(const TBytes& data);
  // Blanks and line breaks are skipped; anything else outside the alphabet raises EConvertError.
  static TBytes Base64Decode(StringView text);

 private:
  void GenerateKeys(const String& password, bool freshIV);

  TBytes FIV;
  TBytes FKey;
  bool FIVBlock = false;
};

}  // namespace Kestrix
