// The EXIF orientation of a JPEG file, found and reset to 1 by walking its markers: the APP1 "Exif" segment's
// first directory is changed in place, so nothing is decoded or re-encoded.
#pragma once

#include <string>

#include "RTL/SysUtils.h"

namespace ZCFile {

// The orientation value of the first directory of the first EXIF segment before the image data, or 0 when
// the bytes hold none (not a JPEG, no EXIF, a damaged segment). offset receives the value's position.
int FindExifOrientation(const std::string& jpeg, size_t* offset = nullptr);

// Sets an orientation other than 1 to 1; false (bytes untouched) when there is none to change.
bool ResetExifOrientation(std::string& jpeg);

// The whole file; EFOpenError naming it when it cannot be read.
std::string ReadImageFileBytes(const Kestrix::String& fileName);
// Replaces the file with the bytes, never leaving a part of them under its name. Durable flushes them to disk
// before the rename (for a file that replaces the only copy); without replace an existing file is kept and
// the write fails.
void WriteImageFileBytes(const Kestrix::String& fileName, const std::string& bytes, bool durable = true,
                         bool replace = true);

}  // namespace ZCFile
