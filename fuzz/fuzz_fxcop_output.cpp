// Feeds arbitrary exit codes and output lines to the FxCop action's scans: the flag lines of an exit code and
// the count of a "Messages  : " line. A crash, an exception, a flag line for a code without that bit or a
// count read from any other line is a finding.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "RTL/SysUtils.h"
#include "ZCFxCopOutput.h"

using namespace Kestrix;
using namespace ZCDotNetFrameWork;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    int32_t code = 0;
    if (size >= sizeof code) std::memcpy(&code, data, sizeof code);
    const std::vector<String> flags = FxCopExitCodeLines(code);
    if (code == 0 ? !flags.empty() : flags.size() > 11) std::abort();
    const size_t skip = size >= sizeof code ? sizeof code : size;
    const String text = FromUTF8(std::string(reinterpret_cast<const char*>(data) + skip, size - skip));
    size_t start = 0;
    while (start <= text.size()) {
      const size_t end = std::min(text.find(u'\n', start), text.size());
      const String line = text.substr(start, end - start);
      Int64 count = -1;
      const bool messages = FxCopMessagesLine(line, count);
      if (messages != line.starts_with(u"Messages  : ") || (!messages && count != -1)) std::abort();
      start = end + 1;
    }
  } catch (...) {
    std::abort();
  }
  return 0;
}
