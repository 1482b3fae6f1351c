// Feeds arbitrary bytes (after no byte-order mark, a UTF-8 one or a UTF-16LE one, chosen by the first byte) to
// the INI reader, writes what it read to a new file and reads that back: no crash or hang, and the second read
// equals the first.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "Core/Kestrix.Core.Startup.h"
#include "RTL/Classes.h"
#include "RTL/IniFiles.h"
#include "FuzzTempFolder.h"

using namespace Kestrix;

namespace {

const std::string& Folder() { return FuzzTempFolder(); }

using TRead = std::vector<std::pair<String, std::vector<std::pair<String, String>>>>;

// What the reader answers: each section once, each of its keys once, with the value the reader gives. Names
// are told apart as the INI file tells them apart (Unicode case folding).
TRead ReadAll(TCustomIniFile& ini) {
  TRead result;
  TStringList sections;
  ini.ReadSections(sections);
  for (Integer s = 0; s < sections.Count(); ++s) {
    bool seen = false;
    for (const auto& entry : result) seen = seen || AnsiSameText(entry.first, sections[s]);
    if (seen) continue;
    TStringList keys;
    ini.ReadSection(sections[s], keys);
    std::vector<std::pair<String, String>> values;
    for (Integer k = 0; k < keys.Count(); ++k) {
      bool known = false;
      for (const auto& v : values) known = known || AnsiSameText(v.first, keys[k]);
      if (!known) values.emplace_back(keys[k], ini.ReadString(sections[s], keys[k], u"\x1F"));
    }
    result.emplace_back(sections[s], std::move(values));
  }
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitCore();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const std::string boms[] = {"", "\xEF\xBB\xBF", "\xFF\xFE"};
  const std::string input = Folder() + "/in.ini";
  const std::string output = Folder() + "/out.ini";
  std::remove(output.c_str());
  if (FILE* f = std::fopen(input.c_str(), "wb")) {
    const std::string& bom = boms[data[0] % 3];
    std::fwrite(bom.data(), 1, bom.size(), f);
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
  } else {
    std::abort();
  }
  TRead first;
  try {
    TMemIniFile ini(FromUTF8(input));
    first = ReadAll(ini);
  } catch (const Exception&) {
    return 0;  // a file the reader refuses is no finding
  }
  {
    TMemIniFile out(FromUTF8(output));
    for (const auto& [section, values] : first)
      for (const auto& [key, value] : values) out.WriteString(section, key, value);
    out.UpdateFile();
  }
  TMemIniFile back(FromUTF8(output));
  TRead second = ReadAll(back);
  // Sections without keys are not written back; compare the ones that hold keys.
  TRead kept;
  for (auto& entry : first)
    if (!entry.second.empty()) kept.push_back(std::move(entry));
  if (kept != second) std::abort();
  return 0;
}
