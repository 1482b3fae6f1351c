/*
 * Loads, transforms and saves images through GraphicsMagick, with libexif reading the orientation
 * and TurboJPEG turning JPEGs without re-encoding. A TKitImage owns one decoded image: the
 * constructor reads the file and picks the decoder from its content, the transforms build a new
 * image and swap it in through Replace, and Save encodes it and writes the bytes. Errors in
 * decoding, transforming and encoding become EImageKitError by way of TKitException. KitInitMagick
 * runs in the constructor before the first GraphicsMagick call, so the methods can rely on it.
 * KitJpegLosslessTransform stands apart and works on JPEG bytes alone.
 */
#include "ZCImageKit.h"

#include <sys/types.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <magick/api.h>
#include <libexif/exif-data.h>
#include <turbojpeg.h>

#include "RTL/LazyLibrary.h"
#include "ZCImageExif.h"

namespace ZCFile {

KX_LAZY_FUNCTION(LibGraphicsMagick, InitializeMagick)
KX_LAZY_FUNCTION(LibGraphicsMagick, SetMagickResourceLimit)
KX_LAZY_FUNCTION(LibGraphicsMagick, GetExceptionInfo)
KX_LAZY_FUNCTION(LibGraphicsMagick, DestroyExceptionInfo)
KX_LAZY_FUNCTION(LibGraphicsMagick, CloneImageInfo)
KX_LAZY_FUNCTION(LibGraphicsMagick, DestroyImageInfo)
KX_LAZY_FUNCTION(LibGraphicsMagick, BlobToImage)
KX_LAZY_FUNCTION(LibGraphicsMagick, ImageToBlob)
KX_LAZY_FUNCTION(LibGraphicsMagick, DestroyImage)
KX_LAZY_FUNCTION(LibGraphicsMagick, FlopImage)
KX_LAZY_FUNCTION(LibGraphicsMagick, FlipImage)
KX_LAZY_FUNCTION(LibGraphicsMagick, RotateImage)
KX_LAZY_FUNCTION(LibGraphicsMagick, ResizeImage)
KX_LAZY_FUNCTION(LibGraphicsMagick, MagickFree)
KX_LAZY_FUNCTION(LibGraphicsMagick, AcquireOnePixel)

KX_LAZY_FUNCTION(LibExif, exif_data_new_from_data)
KX_LAZY_FUNCTION(LibExif, exif_data_unref)
KX_LAZY_FUNCTION(LibExif, exif_data_get_byte_order)
KX_LAZY_FUNCTION(LibExif, exif_content_get_entry)
KX_LAZY_FUNCTION(LibExif, exif_get_short)

KX_LAZY_FUNCTION(LibTurboJpeg, tjInitTransform)
KX_LAZY_FUNCTION(LibTurboJpeg, tjTransform)
KX_LAZY_FUNCTION(LibTurboJpeg, tjDecompressHeader3)
KX_LAZY_FUNCTION(LibTurboJpeg, tjFree)
KX_LAZY_FUNCTION(LibTurboJpeg, tjDestroy)
KX_LAZY_FUNCTION(LibTurboJpeg, tjGetErrorStr2)
KX_LAZY_FUNCTION(LibTurboJpeg, tjGetErrorCode)

using namespace Kestrix;

namespace {

// What a hostile image may make the libraries take: 256 megapixels, 2 GiB of memory, 4 GiB of disk cache.
constexpr long long cKitPixelLimit = 256LL * 1024 * 1024;
// Used for both heap and memory-mapped pixels, each with its own allowance of this size.
constexpr long long cKitMemoryLimit = 2LL * 1024 * 1024 * 1024;
constexpr long long cKitDiskLimit = 4LL * 1024 * 1024 * 1024;

// call_once makes threads that load their first images together wait until the limits are in
// place.
void KitInitMagick() {
  static std::once_flag once;
  std::call_once(once, [] {
    InitializeMagick(nullptr);
    SetMagickResourceLimit(PixelsResource, cKitPixelLimit);
    SetMagickResourceLimit(MemoryResource, cKitMemoryLimit);
    SetMagickResourceLimit(MapResource, cKitMemoryLimit);
    SetMagickResourceLimit(DiskResource, cKitDiskLimit);
    // One thread per image: parallel branches are the parallelism here, and the library's own thread pool
    // survives neither a fork nor the thread checker.
    SetMagickResourceLimit(ThreadsResource, 1);
  });
}

// An ExceptionInfo for one call, raised as its text when it holds an error.
class TKitException {
 public:
  // GetExceptionInfo initialises the structure, despite its name; the destructor frees the texts
  // it may come to hold.
  TKitException() { GetExceptionInfo(&FInfo); }
  ~TKitException() { DestroyExceptionInfo(&FInfo); }
  TKitException(const TKitException&) = delete;
  TKitException& operator=(const TKitException&) = delete;
  ExceptionInfo* operator&() { return &FInfo; }
  bool Failed() const { return FInfo.severity >= ErrorException; }
  // Raises on an error, or on a missing result for any reason.
  void Check(const void* result, const char* what) {
    // A result with no more than a warning passes. A null result raises even when the library gave
    // no reason; the text then comes from what.
    if (result && FInfo.severity < ErrorException) return;
    String text = FInfo.reason ? FromUTF8(FInfo.reason) : FromUTF8(what);
    if (FInfo.description && *FInfo.description) text += u" (" + FromUTF8(FInfo.description) + u")";
    throw EImageKitError(text);
  }

 private:
  ExceptionInfo FInfo;
};

struct TKitImageInfo {
  TKitImageInfo() : Info(CloneImageInfo(nullptr)) {}
  ~TKitImageInfo() { DestroyImageInfo(Info); }
  TKitImageInfo(const TKitImageInfo&) = delete;
  TKitImageInfo& operator=(const TKitImageInfo&) = delete;
  ImageInfo* Info;
};

// The null for any other format is how Save recognises one it cannot write.
const char* KitMagickName(TKitImageFormat format) {
  switch (format) {
    case TKitImageFormat::GIF: return "GIF";
    case TKitImageFormat::JPEG: return "JPEG";
    case TKitImageFormat::BMP: return "BMP";
    case TKitImageFormat::PNG: return "PNG";
    case TKitImageFormat::PDF: return "PDF";
    case TKitImageFormat::TIFF: return "TIFF";
    default: return nullptr;
  }
}

// The decoders are chosen from the file's first bytes, never from its name, and only among these.
TKitImageFormat KitFormatOfContent(const std::string& b) {
  // Lengths are passed explicitly because the TIFF signatures contain a zero byte, and the size is
  // checked first, as the file may be shorter.
  auto starts = [&](const char* sig, size_t n) { return b.size() >= n && std::memcmp(b.data(), sig, n) == 0; };
  if (starts("\xFF\xD8\xFF", 3)) return TKitImageFormat::JPEG;
  if (starts("\x89PNG\r\n\x1A\n", 8)) return TKitImageFormat::PNG;
  if (starts("GIF87a", 6) || starts("GIF89a", 6)) return TKitImageFormat::GIF;
  if (starts("BM", 2)) return TKitImageFormat::BMP;
  if (starts("II*\0", 4) || starts("MM\0*", 4)) return TKitImageFormat::TIFF;
  // PDF also ends here: it can be written but not loaded.
  return TKitImageFormat::Unknown;
}

// One filter of the library for each of the kit's, in the kit's order.
constexpr FilterTypes cKitFilters[] = {
    PointFilter,      // None
    TriangleFilter,   // Triangle
    HermiteFilter,    // Hermite
    QuadraticFilter,  // Bell
    CubicFilter,      // BSpline
    LanczosFilter,    // Lanczos3
    MitchellFilter,   // Mitchell
    PointFilter,      // Nearest
    TriangleFilter,   // Linear
    BoxFilter,        // FastLinear
    TriangleFilter,   // Bilinear
    CatromFilter,     // Bicubic
    BoxFilter,        // ProjectBW
    BoxFilter,        // ProjectWB
};
// The enum value is the index, so a filter added at the end without a row stops the build; rows in
// the wrong order are not noticed.
static_assert(std::size(cKitFilters) == size_t(TKitFilter::ProjectWB) + 1);

}  // namespace

TKitImageFormat KitFormatOfExtension(StringView fileName) {
  const size_t dot = fileName.find_last_of(u'.');
  const size_t slash = fileName.find_last_of(u"/\\");
  // A dot before the last delimiter belongs to a folder: "/pics.old/scan" has no extension, while
  // "/pics.old/scan.JPG" is a JPEG.
  if (dot == StringView::npos || (slash != StringView::npos && dot < slash)) return TKitImageFormat::Unknown;
  const String ext = LowerCase(fileName.substr(dot));
  if (ext == u".gif") return TKitImageFormat::GIF;
  if (ext == u".jpg" || ext == u".jpeg" || ext == u".jpe") return TKitImageFormat::JPEG;
  if (ext == u".bmp") return TKitImageFormat::BMP;
  if (ext == u".png") return TKitImageFormat::PNG;
  if (ext == u".pdf") return TKitImageFormat::PDF;
  if (ext == u".tif" || ext == u".tiff") return TKitImageFormat::TIFF;
  return TKitImageFormat::Unknown;
}

TKitImage::TKitImage(const String& fileName) {
  const std::string bytes = ReadImageFileBytes(fileName);
  const TKitImageFormat format = KitFormatOfContent(bytes);
  if (format == TKitImageFormat::Unknown) throw EImageKitError(u"Unsupported image file format: " + fileName);
  // Taken from the file's bytes, apart from the decoding; for the other formats the field is left
  // alone.
  if (format == TKitImageFormat::JPEG || format == TKitImageFormat::TIFF) FExifOrientation = KitExifOrientation(bytes);
  KitInitMagick();
  TKitImageInfo info;
  std::strcpy(info.Info->magick, KitMagickName(format));
  TKitException ex;
  Image* image = BlobToImage(info.Info, bytes.data(), bytes.size(), &ex);
  // An error may come with a partly decoded image, which is dropped. Check with a null result is
  // certain to raise, so FImage is not set on failure.
  if (!image || ex.Failed()) {
    if (image) DestroyImage(image);
    ex.Check(nullptr, "Image could not be read");
  }
  FImage = image;
}

TKitImage::~TKitImage() {
  if (FImage) DestroyImage(static_cast<Image*>(FImage));
}

// Takes ownership of the new image. The transforms run Check first, so a failed one leaves the old
// image in place.
void TKitImage::Replace(void* image) {
  DestroyImage(static_cast<Image*>(FImage));
  FImage = image;
}

long TKitImage::Width() const { return static_cast<long>(static_cast<Image*>(FImage)->columns); }
long TKitImage::Height() const { return static_cast<long>(static_cast<Image*>(FImage)->rows); }

// Flop in the library swaps left and right, Flip swaps top and bottom.
void TKitImage::Mirror() {
  TKitException ex;
  Image* out = FlopImage(static_cast<Image*>(FImage), &ex);
  ex.Check(out, "Mirror failed");
  Replace(out);
}

void TKitImage::Flip() {
  TKitException ex;
  Image* out = FlipImage(static_cast<Image*>(FImage), &ex);
  ex.Check(out, "Flip failed");
  Replace(out);
}

// Positive angles turn counter-clockwise, so 90 is passed on as -90.
void TKitImage::Rotate(double angle) {
  TKitException ex;
  // The library turns clockwise.
  Image* out = RotateImage(static_cast<Image*>(FImage), -angle, &ex);
  ex.Check(out, "Rotate failed");
  Replace(out);
}

// A side of -1 is worked out from the other to keep the proportions: an 800x600 image asked for
// 400x-1 becomes 400x300. The computed side is at least 1, even for very flat images. With -1 for
// both, neither branch applies and the size check raises.
void TKitImage::Resample(long width, long height, TKitFilter filter) {
  const double w = double(Width()), h = double(Height());
  if (height == -1 && width > 0) height = std::max(1L, std::lround(double(width) * h / w));
  else if (width == -1 && height > 0) width = std::max(1L, std::lround(double(height) * w / h));
  if (width <= 0 || height <= 0)
    throw EImageKitError(u"Invalid image size: " + IntToStr(Int64(width)) + u"x" + IntToStr(Int64(height)));
  TKitException ex;
  Image* out = ResizeImage(static_cast<Image*>(FImage), static_cast<unsigned long>(width),
                           static_cast<unsigned long>(height), cKitFilters[static_cast<size_t>(filter)], 1.0, &ex);
  ex.Check(out, "Resize failed");
  Replace(out);
}

void TKitImage::Save(const String& fileName, TKitImageFormat format, bool resetOrientation, bool durable) {
  const char* magick = KitMagickName(format);
  if (!magick) throw EImageKitError(u"Unsupported output image format: " + fileName);
  Image* image = static_cast<Image*>(FImage);
  TKitImageInfo info;
  std::strcpy(info.Info->magick, magick);
  std::strcpy(image->magick, magick);
  TKitException ex;
  size_t length = 0;
  void* blob = ImageToBlob(info.Info, image, &length, &ex);
  if (!blob || ex.Failed()) {
    if (blob) MagickFree(blob);
    ex.Check(nullptr, "Image could not be written");
  }
  // Copied so that the library's buffer is freed before the file is written, where an exception
  // may leave the method.
  std::string bytes(static_cast<const char*>(blob), length);
  MagickFree(blob);
  // Done on the encoded bytes, and for JPEG alone; the held image and FExifOrientation keep their
  // values.
  if (resetOrientation && format == TKitImageFormat::JPEG) ResetExifOrientation(bytes);
  WriteImageFileBytes(fileName, bytes, durable);
}

unsigned TKitImage::PixelColor(long x, long y) const {
  TKitException ex;
  const PixelPacket p = AcquireOnePixel(static_cast<Image*>(FImage), x, y, &ex);
  // Brings the library's samples to 8 bits: with a depth of 16 the shift is 8, and 0xFFFF becomes
  // 0xFF. The result is laid out as 0xRRGGBB.
  constexpr unsigned shift = QuantumDepth - 8;
  return (unsigned(p.red >> shift) << 16) | (unsigned(p.green >> shift) << 8) | unsigned(p.blue >> shift);
}

int KitExifOrientation(const std::string& bytes) {
  ExifData* data = exif_data_new_from_data(reinterpret_cast<const unsigned char*>(bytes.data()),
                                           static_cast<unsigned int>(bytes.size()));
  if (!data) return 0;
  int orientation = 0;
  ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
  // Type and size are checked because exif_get_short reads two bytes without being told a length.
  if (entry && entry->format == EXIF_FORMAT_SHORT && entry->components >= 1 && entry->size >= 2)
    orientation = exif_get_short(entry->data, exif_data_get_byte_order(data));
  // The entry belongs to data, so its value has to be read before this.
  exif_data_unref(data);
  return orientation;
}

std::string KitJpegLosslessTransform(const std::string& jpeg, TKitJpegTransform transform) {
  // Indexed by the value of TKitJpegTransform, so the order must follow that enum.
  static constexpr int ops[] = {TJXOP_HFLIP, TJXOP_VFLIP, TJXOP_TRANSPOSE, TJXOP_TRANSVERSE,
                                TJXOP_ROT90, TJXOP_ROT180, TJXOP_ROT270};
  tjhandle handle = tjInitTransform();
  if (!handle) throw EImageKitError(FromUTF8(tjGetErrorStr2(nullptr)));
  // Destroys the handle on every way out from here, the throws below included.
  struct TKitTjHandle {
    tjhandle Handle;
    ~TKitTjHandle() { tjDestroy(Handle); }
  } owner{handle};
  auto* src = reinterpret_cast<unsigned char*>(const_cast<char*>(jpeg.data()));
  const auto srcSize = static_cast<unsigned long>(jpeg.size());
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (tjDecompressHeader3(handle, src, srcSize, &width, &height, &subsampling, &colorspace) != 0)
    throw EImageKitError(FromUTF8(tjGetErrorStr2(handle)));
  // The GraphicsMagick limits do not reach TurboJPEG, so the pixel count is checked here, from the
  // header and before the transform. The product is taken in 64 bits: 50000 x 50000 is
  // 2,500,000,000, more than a 32-bit int holds.
  if (static_cast<long long>(width) * height > cKitPixelLimit)
    throw EImageKitError(u"Image is larger than " + IntToStr(Int64(cKitPixelLimit)) + u" pixels");
  tjtransform t{};
  t.op = ops[static_cast<size_t>(transform)];
  // A lossless turn moves whole blocks, so partial ones at an edge that would end up on the
  // opposite side are cut off: with 16-pixel blocks a 1000-pixel-wide image mirrors to 992.
  t.options = TJXOPT_TRIM;
  // A null buffer makes the library allocate one, which must go back through tjFree.
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  const int rc = tjTransform(handle, src, srcSize, 1, &out, &outSize, &t, 0);
  // A warning (a damaged but readable file) still gives the whole result.
  if (rc != 0 && (tjGetErrorCode(handle) != TJERR_WARNING || !out)) {
    const String message = FromUTF8(tjGetErrorStr2(handle));
    if (out) tjFree(out);
    throw EImageKitError(message);
  }
  std::string result(reinterpret_cast<const char*>(out), outSize);
  tjFree(out);
  return result;
}

}  // namespace ZCFile
