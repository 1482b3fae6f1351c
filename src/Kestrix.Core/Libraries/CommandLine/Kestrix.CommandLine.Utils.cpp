/*
 * Splits text at a separator and finds the wrapping width for output, with a fallback for output
 * that is no terminal.
 */
#include "Libraries/CommandLine/Kestrix.CommandLine.Utils.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <limits>

namespace Kestrix::CommandLine {

TStringDynArray TStringUtils::Split(StringView text, StringView separator) {
  TStringDynArray pieces;
  // An empty separator is found at every position, so the loop below would never advance; the
  // whole text becomes the one piece.
  if (separator.empty()) {
    if (!text.empty()) pieces.emplace_back(text);
    return pieces;
  }
  size_t start = 0;
  for (size_t at = text.find(separator); at != StringView::npos; at = text.find(separator, start)) {
    if (at > start) pieces.emplace_back(text.substr(start, at - start));
    start = at + separator.size();
  }
  if (start < text.size()) pieces.emplace_back(text.substr(start));
  return pieces;
}

Integer GetConsoleWidth() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return std::numeric_limits<Integer>::max();
}

}  // namespace Kestrix::CommandLine
