// Feeds arbitrary bytes as a JPEG file to the image actions' EXIF orientation reader and its rewrite. Nothing
// may crash; a rewrite that happened leaves a file of the same length whose orientation reads back as 1, and
// one that did not leaves the file's bytes as they were.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzInputFile.h"
#include "RTL/SysUtils.h"
#include "ZCImageExif.h"

using namespace Kestrix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const int before = ZCFile::FindExifOrientation(bytes);
  const String file = FromUTF8(WriteFuzzInputFile("fuzz_jpeg_exif", data, size, ".jpg"));
  // As the lossless transform writes its result: rewritten in memory, then replaced whole.
  std::string changed = bytes;
  const bool rewritten = ZCFile::ResetExifOrientation(changed);
  if (rewritten) ZCFile::WriteImageFileBytes(file, changed, false);
  const std::string after = ZCFile::ReadImageFileBytes(file);
  if (rewritten != (before != 0 && before != 1)) std::abort();
  if (!rewritten && after != bytes) std::abort();
  if (rewritten && (after.size() != bytes.size() || ZCFile::FindExifOrientation(after) != 1)) std::abort();
  return 0;
}
