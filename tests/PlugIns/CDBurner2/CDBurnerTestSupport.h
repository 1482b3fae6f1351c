// What the disc tests share: a small file tree, selection lines, runs of Create ISO Image, and the image read
// back with isoinfo and xorriso.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "FileSelections.h"
#include "ZCFileTestSupport.h"

namespace ZCCDBurner::Testing {

using namespace ZCFile::Testing;

void WriteBytes(const std::filesystem::path& path, size_t size, char fill = 'x');
std::string ReadBytes(const std::filesystem::path& path);
// A single-file selection line, or a folder one with its mask.
String FileLine(const std::filesystem::path& file, const String& destination = u"\\");
String FolderLine(const std::filesystem::path& folder, const String& mask, bool recurse,
                  const String& destination = u"\\");
// The standard output of a shell command; the exit status in status.
std::string Shell(const std::string& command, int* status = nullptr);
// A Create ISO Image action with these selection lines, writing iso.
Ref<IZCAction> NewCreateISO(const std::vector<String>& lines, const std::filesystem::path& iso);
// Whether any entry of the folder is a temporary copy of a rewritten file.
bool HasTemporaryCopies(const std::filesystem::path& folder);

}  // namespace ZCCDBurner::Testing
