/*
 * Splits command-line text into arguments and quotes a single argument so that the splitter reads
 * it back unchanged. Both split functions share ParseArgs; SplitCommandLine first takes the
 * program name under a simpler rule, then hands over the position where it ended.
 */
#include "Core/Process/Kestrix.Core.Process.CommandLine.h"

namespace Kestrix {

namespace {

bool IsBlank(Char c) { return c == u' ' || c == u'\t'; }

// Parses arguments from position i to the end.
void ParseArgs(StringView s, size_t i, TStringDynArray& out) {
  const size_t n = s.size();
  for (;;) {
    while (i < n && IsBlank(s[i])) ++i;
    if (i >= n) return;
    String arg;
    bool inQuote = false;
    while (i < n) {
      size_t slashes = 0;
      while (i < n && s[i] == u'\\') {
        ++slashes;
        ++i;
      }
      if (i < n && s[i] == u'"') {
        // Three backslashes and a quote give one backslash and a literal quote; two give one
        // backslash, and the quote is then handled as a bare one.
        arg.append(slashes / 2, u'\\');
        if (slashes % 2 == 1) {
          arg += u'"';
          ++i;
        } else if (inQuote && i + 1 < n && s[i + 1] == u'"') {
          arg += u'"';  // "" inside a quoted part
          i += 2;
        } else {
          inQuote = !inQuote;
          ++i;
        }
        continue;
      }
      arg.append(slashes, u'\\');
      // Backslashes that end the text are already added, so s[i] must not be read.
      if (i >= n) break;
      if (!inQuote && IsBlank(s[i])) break;
      arg += s[i++];
    }
    out.push_back(std::move(arg));
  }
}

}  // namespace

TStringDynArray SplitCommandLineArgs(StringView params) {
  TStringDynArray out;
  ParseArgs(params, 0, out);
  return out;
}

TStringDynArray SplitCommandLine(StringView commandLine) {
  TStringDynArray out;
  const size_t n = commandLine.size();
  size_t i = 0;
  while (i < n && IsBlank(commandLine[i])) ++i;
  if (i >= n) return out;
  String program;
  if (commandLine[i] == u'"') {
    ++i;
    while (i < n && commandLine[i] != u'"') program += commandLine[i++];
    if (i < n) ++i;
  } else {
    while (i < n && !IsBlank(commandLine[i])) program += commandLine[i++];
  }
  out.push_back(std::move(program));
  ParseArgs(commandLine, i, out);
  return out;
}

String QuoteCommandLineArg(StringView arg) {
  if (!arg.empty() && arg.find_first_of(u" \t\"") == StringView::npos) return String(arg);
  String r = u"\"";
  size_t slashes = 0;
  for (Char c : arg) {
    if (c == u'\\') {
      ++slashes;
      continue;
    }
    if (c == u'"') {
      r.append(slashes * 2 + 1, u'\\');
    } else {
      r.append(slashes, u'\\');
    }
    slashes = 0;
    r += c;
  }
  r.append(slashes * 2, u'\\');
  r += u'"';
  return r;
}

}  // namespace Kestrix
