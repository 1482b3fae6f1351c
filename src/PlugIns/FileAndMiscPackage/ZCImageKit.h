// The image work of the image actions over the system's libraries, each opened on first use: decoding,
// flips, turns, resampling and encoding (GraphicsMagick), lossless JPEG transforms (TurboJPEG) and reading
// the EXIF orientation (libexif). Limits on pixels, memory and disk make a hostile image fail with the
// library's message; every file written replaces its name whole.
#pragma once

#include <string>

#include "RTL/SysUtils.h"

namespace ZCFile {

using Kestrix::String;
using Kestrix::StringView;

KX_DECLARE_EXCEPTION(EImageKitError)

// The kit's resampling filters, in the order of the action's filter property.
enum class TKitFilter { None, Triangle, Hermite, Bell, BSpline, Lanczos3, Mitchell, Nearest, Linear, FastLinear,
                        Bilinear, Bicubic, ProjectBW, ProjectWB };

enum class TKitImageFormat { Unknown, GIF, JPEG, BMP, PNG, PDF, TIFF };

// The format a file name's extension asks for (Unknown for any other).
TKitImageFormat KitFormatOfExtension(StringView fileName);

// One decoded image.
class TKitImage {
 public:
  // Decodes a GIF, JPEG, BMP, PNG or TIFF file; EImageKitError with the library's message, EFOpenError for
  // a file that cannot be read.
  explicit TKitImage(const String& fileName);
  ~TKitImage();
  TKitImage(const TKitImage&) = delete;
  TKitImage& operator=(const TKitImage&) = delete;

  long Width() const;
  long Height() const;
  // The EXIF orientation the file carried (0 without one).
  int ExifOrientation() const { return FExifOrientation; }

  void Mirror();  // left to right
  void Flip();    // top to bottom
  // Turns by angle degrees counter-clockwise.
  void Rotate(double angle);
  // A side of -1 follows the other in the image's aspect ratio.
  void Resample(long width, long height, TKitFilter filter);
  // Writes the image in that format; a JPEG keeps an EXIF orientation of 1 when resetOrientation is set.
  // Durable: the file replaces the only copy of the image, so it reaches the disk before its name does.
  void Save(const String& fileName, TKitImageFormat format, bool resetOrientation, bool durable = true);
  // The colour at a point as 0xRRGGBB.
  unsigned PixelColor(long x, long y) const;

 private:
  void Replace(void* image);
  void* FImage = nullptr;
  int FExifOrientation = 0;
};

// The EXIF orientation of a file's bytes as libexif reads it (0 without one).
int KitExifOrientation(const std::string& bytes);

// TurboJPEG's lossless transforms, edges trimmed to whole blocks, every marker copied.
enum class TKitJpegTransform { HorizFlip, VertFlip, Transpose, Transverse, Rotate90, Rotate180, Rotate270 };
std::string KitJpegLosslessTransform(const std::string& jpeg, TKitJpegTransform transform);

}  // namespace ZCFile
