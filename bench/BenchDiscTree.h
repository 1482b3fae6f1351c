// The disc benchmarks' tree: folders x files of 100 KB each (or of the size given), with long names, and one
// recursive selection of it.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "FileSelections.h"
#include "RTL/SysUtils.h"

namespace Kestrix::Bench {

inline void MakeDiscTree(const std::filesystem::path& root, int folders, int files, size_t fileSize = 100 * 1024) {
  const std::string data(fileSize, 'd');
  for (int d = 0; d < folders; ++d) {
    const std::filesystem::path folder = root / ("folder " + std::to_string(d));
    std::filesystem::create_directories(folder);
    for (int f = 0; f < files; ++f)
      std::ofstream(folder / ("a file with a longer name " + std::to_string(f) + ".dat"), std::ios::binary) << data;
  }
}

inline String DiscTreeSelection(const std::filesystem::path& tree) {
  ZCForms::TFileSelection selection;
  selection.FPath = FromUTF8(tree.string());
  selection.FIsFolder = true;
  selection.FRecurse = true;
  selection.FRegExprPattern = u"*.*";
  return selection.AsString();
}

}  // namespace Kestrix::Bench
