// Encryption of the values the engine stores in its files (encrypted properties, option values, password
// variables, encrypted packages). The stored forms are persistent: values written by any version must
// decrypt in any other, so key derivation, modes, padding and text forms are fixed.
#pragma once

#include "RTL/SysUtils.h"

namespace Kestrix {

class TStream;

enum class TCryptoAlgorithm : Byte { Blowfish = 0, AES256 = 1 };

KX_DECLARE_EXCEPTION(ECryptoError)

class KX_API TCryptoUtils {
 public:
  TCryptoUtils() = delete;

  // Empty value gives the empty text; otherwise encrypts with the algorithm's built-in key.
  static String EncryptString(TCryptoAlgorithm algorithm, const String& value);
  // Any failure becomes ECryptoError with the failure's message.
  static String DecryptString(TCryptoAlgorithm algorithm, const String& value);
  // Empty value gives the empty text without looking at the key; an empty key raises EArgumentException.
  static String EncryptStringWithKey(TCryptoAlgorithm algorithm, const String& value, const String& key);
  static String DecryptStringWithKey(TCryptoAlgorithm algorithm, const String& value, const String& key);

  // Blowfish in cipher block chaining from the current position of input, as many bytes as input holds; the
  // output is exactly as long. A string stream holding the text must use UTF-16 or UTF-8. An empty key is
  // accepted.
  static void EncryptStream(TStream* input, TStream* output, const String& key);
  static void DecryptStream(TStream* input, TStream* output, const String& key);
  // DecryptStream over bytes held in memory, in place: the same bytes come out, without a second buffer.
  static void DecryptInPlace(Byte* data, size_t size, const String& key);

  // The built-in key of each algorithm: one process-wide setting, the same in every installation by default
  // because data written with it must open everywhere. Never logged or shown.
  static String GetBuiltInKey(TCryptoAlgorithm algorithm);
  // An empty key raises EArgumentException.
  static void SetBuiltInKey(TCryptoAlgorithm algorithm, const String& key);
};

}  // namespace Kestrix
