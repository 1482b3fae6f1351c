// Bitmaps as text: action and option images are stored as the hexadecimal form of a Windows bitmap file.
#pragma once

#include "RTL/SysUtils.h"

namespace Kestrix {

KX_DECLARE_EXCEPTION(EInvalidGraphic)

// A bitmap held in its file form (a Windows bitmap file image): enough to store, compare and hand it on.
class TBitmap : public TObject {
 public:
  // Raises EInvalidGraphic "Bitmap image is not valid" when the bytes are not a bitmap file.
  void LoadFromBytes(const TBytes& bytes);
  const TBytes& SaveToBytes() const { return FImage; }
  bool Empty() const { return FImage.empty(); }
  Integer Width() const { return FWidth; }
  Integer Height() const { return FHeight; }

 private:
  TBytes FImage;
  Integer FWidth = 0;
  Integer FHeight = 0;
};

struct TBitmapUtils {
  // The file image as upper-case hexadecimal, two digits per byte.
  static String GetBitmapAsString(const TBitmap& bitmap);
  // Decodes half as many bytes as the text has characters (up to the first pair that is not hexadecimal)
  // and loads the bitmap from them.
  static void SetBitmapFromString(const String& text, TBitmap& bitmap);
};

}  // namespace Kestrix
