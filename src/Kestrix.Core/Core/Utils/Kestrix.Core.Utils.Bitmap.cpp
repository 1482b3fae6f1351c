/*
 * Checks a Windows bitmap file image, takes its size from the header, and converts the image to
 * and from hexadecimal text. Decoded text passes through LoadFromBytes too, so a loaded TBitmap
 * holds bytes that met the header checks.
 */
#include "Core/Utils/Kestrix.Core.Utils.Bitmap.h"

namespace Kestrix {

namespace {

// Lowest byte first: 36 00 00 00 gives 54. The caller ensures that at + 3 is inside the array.
Cardinal Le32(const TBytes& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<Cardinal>(b[at + 3]) << 24);
}

int HexDigit(Char c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

}  // namespace

void TBitmap::LoadFromBytes(const TBytes& bytes) {
  // File header (14 bytes) and at least the core information header (12 bytes).
  bool valid = bytes.size() >= 26 && bytes[0] == 'B' && bytes[1] == 'M';
  Integer width = 0, height = 0;
  if (valid) {
    const Cardinal offBits = Le32(bytes, 10);
    const Cardinal infoSize = Le32(bytes, 14);
    // Added as size_t, so with 64 bits a huge infoSize cannot wrap round to a small sum.
    valid = infoSize >= 12 && size_t{14} + infoSize <= bytes.size() && offBits <= bytes.size();
    if (valid && infoSize == 12) {
      width = bytes[18] | (bytes[19] << 8);
      height = bytes[20] | (bytes[21] << 8);
    } else if (valid) {
      // With 40 bytes or more, the fields at 18 and 22 lie inside the header.
      valid = infoSize >= 40;
      if (valid) {
        width = static_cast<Integer>(Le32(bytes, 18));
        height = static_cast<Integer>(Le32(bytes, 22));
        // A negative height marks rows stored top-down; Height reports the magnitude.
        if (height < 0) height = -height;
      }
    }
  }
  // Thrown before any field is assigned, so a refused image leaves the previous one in place.
  if (!valid) throw EInvalidGraphic(u"Bitmap image is not valid");
  FImage = bytes;
  FWidth = width;
  FHeight = height;
}

String TBitmapUtils::GetBitmapAsString(const TBitmap& bitmap) {
  static const char16_t digits[] = u"0123456789ABCDEF";
  String r;
  r.reserve(bitmap.SaveToBytes().size() * 2);
  for (Byte b : bitmap.SaveToBytes()) {
    r += digits[b >> 4];
    r += digits[b & 15];
  }
  return Trim(r);
}

void TBitmapUtils::SetBitmapFromString(const String& text, TBitmap& bitmap) {
  TBytes bytes;
  bytes.reserve(text.size() / 2);
  // An odd last character is ignored: "424D3" decodes to two bytes, which LoadFromBytes then
  // refuses as too short.
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    const int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) break;
    bytes.push_back(static_cast<Byte>(hi * 16 + lo));
  }
  bitmap.LoadFromBytes(bytes);
}

}  // namespace Kestrix
