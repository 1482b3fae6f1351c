/*
 * Translates what FxCopCmd returns into something the action can report: exit code bits become
 * texts and a message line becomes a number. Both functions work on their arguments alone and keep
 * no state between calls.
 */
#include "ZCFxCopOutput.h"

#include "RTL/SysUtils.h"

namespace ZCDotNetFrameWork {

using namespace Kestrix;

namespace {

constexpr const char16_t* cFxCopMessagesPrefix = u"Messages  : ";

}  // namespace

// The code is a set of bits, so several lines can come back: 9 is 1 + 8 and gives "No analysis
// performed" and "Could not load an assembly". Bits outside the table add nothing.
std::vector<String> FxCopExitCodeLines(Integer exitCode) {
  static const struct {
    unsigned Flag;
    const char16_t* Text;
  } flags[] = {{1, u"No analysis performed"},         {2, u"An exception occurred"},
               {4, u"Could not load the project file"}, {8, u"Could not load an assembly"},
               {16, u"Could not load a rules library"}, {32, u"Could not import a report"},
               {64, u"Could not create the output"},    {128, u"Invalid command-line"},
               {256, u"Initialization error"},          {512, u"Assembly reference error"},
               {16777216, u"Unknown error"}};
  std::vector<String> lines;
  for (const auto& f : flags)
    if (static_cast<unsigned>(exitCode) & f.Flag) lines.emplace_back(f.Text);
  return lines;
}

// On false, count keeps the caller's value.
bool FxCopMessagesLine(const String& line, Int64& count) {
  if (!line.starts_with(cFxCopMessagesPrefix)) return false;
  const String rest = line.substr(String(cFxCopMessagesPrefix).size());
  const size_t blank = rest.find(u' ');
  // "Messages  : 12 (3 new)" leaves "12 (3 new)", whose first blank is at 2, so count is 12. A
  // line ending right after the number has no blank and counts as 0.
  if (blank == String::npos || !TryStrToInt64(rest.substr(0, blank), count)) count = 0;
  return true;
}

}  // namespace ZCDotNetFrameWork
