/*
 * Checks how a command line is split into arguments and how single arguments are quoted so that
 * splitting gives them back. A table covers plain arguments, and separate cases cover the program
 * name, which follows simpler rules.
 */
#include "Core/Process/Kestrix.Core.Process.CommandLine.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

struct SplitCase {
  const char16_t* Text;
  TStringDynArray Expected;
};

// Backslashes are special only in front of a quote: each pair gives one backslash, and an odd one
// left over makes the quote literal. Three backslashes and a quote thus give one backslash and a
// quote, while the two in a\\b both stay.
TEST(CommandLine, SplitsArgumentsByWindowsRules) {
  const SplitCase cases[] = {
      {u"", {}},
      {u"   ", {}},
      {u"a b\tc", {u"a", u"b", u"c"}},
      {u"  a   b  ", {u"a", u"b"}},
      {u"\"a b\" c", {u"a b", u"c"}},
      {u"x\"a b\"y", {u"xa by"}},
      {u"\"\"", {u""}},
      {u"a \"\" b", {u"a", u"", u"b"}},
      {u"\"\" \"\"", {u"", u""}},
      {u"a\\b", {u"a\\b"}},
      {u"a\\\\b", {u"a\\\\b"}},
      {u"a\\\"b", {u"a\"b"}},
      {u"a\\\\\"b c\"", {u"a\\b c"}},
      {u"a\\\\\\\"b", {u"a\\\"b"}},
      {u"\"C:\\Program Files\\\\\"", {u"C:\\Program Files\\"}},
      {u"\"a\"\"b\"", {u"a\"b"}},
      {u"\"unterminated quote", {u"unterminated quote"}},
      {u"trailing\\", {u"trailing\\"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.Expected, SplitCommandLineArgs(c.Text)) << StringToUTF8(c.Text);
  }
}

TEST(CommandLine, ProgramNameHasNoEscapes) {
  EXPECT_EQ((TStringDynArray{u"C:\\Program Files\\x.exe", u"a b"}),
            SplitCommandLine(u"\"C:\\Program Files\\x.exe\" \"a b\""));
  // The backslash before the closing quote stays an ordinary character here. Under the argument
  // rules it would escape the quote and pull " x" into the name.
  EXPECT_EQ((TStringDynArray{u"C:\\dir\\", u"x"}), SplitCommandLine(u"\"C:\\dir\\\" x"));
  EXPECT_EQ((TStringDynArray{u"prog"}), SplitCommandLine(u"prog"));
}

TEST(CommandLine, QuotingRoundTrips) {
  const TStringDynArray args = {u"plain", u"", u"two words", u"q\"uote", u"back\\slash", u"end\\",
                                u"\\\"", u"tab\there", u"\\\\server\\share dir\\"};
  String line;
  for (const String& a : args) line += (line.empty() ? u"" : u" ") + QuoteCommandLineArg(a);
  EXPECT_EQ(args, SplitCommandLineArgs(line));
  EXPECT_EQ(u"plain", QuoteCommandLineArg(u"plain"));
}

}  // namespace
}  // namespace Kestrix
