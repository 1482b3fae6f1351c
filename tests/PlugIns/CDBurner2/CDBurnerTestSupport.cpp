#include "CDBurnerTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sys/wait.h>

namespace ZCCDBurner::Testing {

void WriteBytes(const std::filesystem::path& path, size_t size, char fill) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  std::string block(65536, fill);
  for (size_t i = 0; i < size; i += block.size()) {
    // Every block starts with its offset, so a misplaced block shows.
    char offset[32];
    std::snprintf(offset, sizeof offset, "%019zu", i);
    std::memcpy(block.data(), offset, 19);
    out.write(block.data(), std::streamsize(std::min(block.size(), size - i)));
  }
}

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

String FileLine(const std::filesystem::path& file, const String& destination) {
  ZCForms::TFileSelection s;
  s.FPath = FromUTF8(file.string());
  s.FDestination = destination;
  return s.AsString();
}

String FolderLine(const std::filesystem::path& folder, const String& mask, bool recurse, const String& destination) {
  ZCForms::TFileSelection s;
  s.FPath = FromUTF8(folder.string());
  s.FIsFolder = true;
  s.FRecurse = recurse;
  s.FRegExprPattern = mask;
  s.FDestination = destination;
  return s.AsString();
}

std::string Shell(const std::string& command, int* status) {
  std::string out;
  FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  const int rc = ::pclose(p);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

Ref<IZCAction> NewCreateISO(const std::vector<String>& lines, const std::filesystem::path& iso) {
  Ref<IZCAction> action = NewAction(u"Create ISO Image");
  String text;
  for (const String& line : lines) text += line + u"\r\n";
  Set(action, u"FileListStr", text);
  Set(action, u"ISOFile", FromUTF8(iso.string()));
  return action;
}

bool HasTemporaryCopies(const std::filesystem::path& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().filename().string().find(".lmtmp-") != std::string::npos) return true;
  return false;
}

}  // namespace ZCCDBurner::Testing
