/*
 * Finds the orientation value of a JPEG by byte position, so it can be overwritten without
 * touching the rest. FindExifOrientationSpot walks the marker segments and gives APP1 payloads to
 * ExifSegmentOrientation, which follows the TIFF header to the first directory. The position found
 * there is relative to the payload, and the walker turns it into a file offset; the public
 * functions either report it or patch the two bytes at it. The helpers at the end load and store
 * whole files.
 */
#include "ZCImageExif.h"

#include <string_view>

#include "RTL/AtomicFile.h"
#include "RTL/Classes.h"

namespace ZCFile {

using namespace Kestrix;

namespace {

constexpr unsigned cExifOrientationTag = 0x0112;
constexpr unsigned cExifShortType = 3;

// Neither read checks its offset against Size, so the caller must. The bytes 2A 00 read as 42 when
// Little is set and as 10752 otherwise.
struct TExifReader {
  const unsigned char* Data;
  size_t Size;
  bool Little;
  unsigned U16(size_t at) const {
    return Little ? Data[at] | (Data[at + 1] << 8) : (Data[at] << 8) | Data[at + 1];
  }
  unsigned long U32(size_t at) const {
    return Little ? (unsigned long)Data[at] | ((unsigned long)Data[at + 1] << 8) | ((unsigned long)Data[at + 2] << 16) |
                        ((unsigned long)Data[at + 3] << 24)
                  : ((unsigned long)Data[at] << 24) | ((unsigned long)Data[at + 1] << 16) |
                        ((unsigned long)Data[at + 2] << 8) | (unsigned long)Data[at + 3];
  }
};

struct TExifOrientationSpot {
  int Value = 0;
  size_t Offset = 0;  // of the value in the file
  bool Little = false;
};

// The orientation inside one APP1 payload (from "Exif\0\0" on); 0 without one.
int ExifSegmentOrientation(const unsigned char* payload, size_t size, size_t& valueAt, bool& little) {
  static const unsigned char header[] = {'E', 'x', 'i', 'f', 0, 0};
  // Six bytes of signature and the eight of the TIFF header, so the fixed reads below stay inside.
  if (size < sizeof header + 8 || std::string_view(reinterpret_cast<const char*>(payload), 6) !=
                                      std::string_view(reinterpret_cast<const char*>(header), 6))
    return 0;
  const unsigned char* tiff = payload + 6;
  const size_t tiffSize = size - 6;
  TExifReader r{tiff, tiffSize, false};
  if (tiff[0] == 'I' && tiff[1] == 'I') r.Little = true;
  else if (!(tiff[0] == 'M' && tiff[1] == 'M')) return 0;
  if (r.U16(2) != 42) return 0;
  const unsigned long ifd = r.U32(4);
  // The directory must lie past the header and leave room for its two-byte count.
  if (ifd < 8 || ifd > tiffSize - 2) return 0;
  const unsigned count = r.U16(ifd);
  for (unsigned i = 0; i < count; ++i) {
    const size_t entry = ifd + 2 + size_t(i) * 12;
    if (entry + 12 > tiffSize) return 0;
    if (r.U16(entry) != cExifOrientationTag) continue;
    // A single short sits in the entry itself, at byte 8; any other form is refused.
    if (r.U16(entry + 2) != cExifShortType || r.U32(entry + 4) != 1) return 0;
    // With the directory at 8 the first entry is at 10, which gives 6 + 10 + 8 = 24.
    valueAt = size_t(tiff - payload) + entry + 8;
    little = r.Little;
    return static_cast<int>(r.U16(entry + 8));
  }
  return 0;
}

TExifOrientationSpot FindExifOrientationSpot(const std::string& jpeg) {
  TExifOrientationSpot spot;
  const auto* d = reinterpret_cast<const unsigned char*>(jpeg.data());
  const size_t n = jpeg.size();
  if (n < 4 || d[0] != 0xFF || d[1] != 0xD8) return spot;
  size_t at = 2;
  while (at + 4 <= n) {
    if (d[at] != 0xFF) return spot;
    const unsigned marker = d[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return spot;  // the image data starts: no EXIF before it
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;
      continue;
    }
    // The length counts its own two bytes but not the marker: 16 means 14 bytes of payload, and
    // the next marker 18 bytes on.
    const size_t length = (size_t(d[at + 2]) << 8) | d[at + 3];
    if (length < 2 || at + 2 + length > n) return spot;
    if (marker == 0xE1) {
      size_t valueAt = 0;
      spot.Value = ExifSegmentOrientation(d + at + 4, length - 2, valueAt, spot.Little);
      if (spot.Value) {
        spot.Offset = at + 4 + valueAt;
        return spot;
      }
    }
    at += 2 + length;
  }
  return spot;
}

}  // namespace

int FindExifOrientation(const std::string& jpeg, size_t* offset) {
  const TExifOrientationSpot spot = FindExifOrientationSpot(jpeg);
  if (offset) *offset = spot.Offset;
  return spot.Value;
}

bool ResetExifOrientation(std::string& jpeg) {
  const TExifOrientationSpot spot = FindExifOrientationSpot(jpeg);
  if (spot.Value == 0 || spot.Value == 1) return false;
  // Two bytes are overwritten in the file's own byte order, so the length and all offsets stay as
  // they were.
  jpeg[spot.Offset] = spot.Little ? '\x01' : '\x00';
  jpeg[spot.Offset + 1] = spot.Little ? '\x00' : '\x01';
  return true;
}

std::string ReadImageFileBytes(const String& fileName) {
  TFileStream in(fileName, fmOpenRead);
  std::string bytes;
  char buffer[65536];
  for (Integer got; (got = in.Read(buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<size_t>(got));
  return bytes;
}

void WriteImageFileBytes(const String& fileName, const std::string& bytes, bool durable, bool replace) {
  TAtomicFileWriter writer(fileName);
  writer.SetDurable(durable);
  writer.Write(bytes);
  writer.Commit(replace);
}

}  // namespace ZCFile
