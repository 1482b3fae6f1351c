/*
 * Checks the text form, creation and ordering of GUIDs. Parsing and printing are tested against
 * each other and against malformed input, and new GUIDs are inspected through their printed
 * digits. One test forks, to show that parent and child do not go on to produce the same values
 * from shared state.
 */
#include <set>

#include <sys/wait.h>
#include <unistd.h>

#include "RTL/SysUtils.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

TEST(GUID, TextRoundTrip) {
  // constexpr makes the compiler run Parse, so a text it could not evaluate would stop the build.
  // Parsing accepts lower case, but printing gives upper case.
  constexpr TGUID known = TGUID::Parse("{3D7F9CB5-27F2-41BF-8C5F-F6195C578755}");
  EXPECT_EQ(u"{3D7F9CB5-27F2-41BF-8C5F-F6195C578755}", GUIDToString(known));
  EXPECT_EQ(known, StringToGUID(u"{3d7f9cb5-27f2-41bf-8c5f-f6195c578755}"));
  EXPECT_EQ(u"{00000000-0000-0000-0000-000000000000}", GUIDToString(TGUID{}));
  constexpr TGUID full = TGUID::Parse("{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}");  // every part at its widest
  EXPECT_EQ(u"{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}", GUIDToString(full));
  // Rows break one rule at a time: empty, no braces, a digit short, a digit extra, a dash shifted
  // at unchanged length, a non-hex digit, round brackets.
  const String bad[] = {
      u"",
      u"3D7F9CB5-27F2-41BF-8C5F-F6195C578755",
      u"{3D7F9CB5-27F2-41BF-8C5F-F6195C57875}",
      u"{3D7F9CB5-27F2-41BF-8C5F-F6195C5787550}",
      u"{3D7F9CB5-27F2-41BF-8C5FF-6195C578755}",
      u"{3D7F9CB5-27F2-41BF-8C5F-F6195C57875G}",
      u"(3D7F9CB5-27F2-41BF-8C5F-F6195C578755)",
  };
  for (const auto& s : bad) {
    TGUID g;
    EXPECT_FALSE(TryStringToGUID(s, g)) << StringToUTF8(s);
  }
  try {
    StringToGUID(u"{nope}");
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_EQ(u"'{nope}' is not a valid GUID value", e.Message());
  }
}

TEST(GUID, CreatedAreVersion4AndDistinct) {
  std::set<TGUID> seen;
  for (int i = 0; i < 200; ++i) {
    const TGUID g = CreateGUID();
    const String s = GUIDToString(g);
    // 32 digits, 4 dashes and 2 braces. This must hold before the indexing below: position 15 is
    // the version digit and position 20 the variant digit, which is 8, 9, A or B.
    ASSERT_EQ(38u, s.size());
    EXPECT_EQ(u'4', s[15]);
    EXPECT_NE(String::npos, String(u"89AB").find(s[20]));
    EXPECT_EQ(g, StringToGUID(s));
    EXPECT_TRUE(seen.insert(g).second);
  }
}

TEST(GUID, AForkedChildNeverRepeatsItsParentsNextGUIDs) {
  CreateGUID();  // the pool now holds bytes for the GUIDs to come
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TGUID g[4];
    for (TGUID& one : g) one = CreateGUID();
    const ssize_t n = write(fds[1], g, sizeof g);
    // _exit skips the exit handlers and stream buffers inherited from the parent, so the child
    // does not act as a second test runner.
    _exit(n == static_cast<ssize_t>(sizeof g) ? 0 : 1);
  }
  // With its own write end open the parent would never see end of file, and read would block for
  // ever if the child died before writing.
  close(fds[1]);
  TGUID theirs[4];
  ASSERT_EQ(read(fds[0], theirs, sizeof theirs), static_cast<ssize_t>(sizeof theirs));
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // Compares all 16 pairs, so a repeat is found even when the two processes are out of step.
  for (int i = 0; i < 4; ++i) {
    const TGUID ours = CreateGUID();
    for (const TGUID& t : theirs) EXPECT_FALSE(ours == t);
  }
}

TEST(GUID, Comparison) {
  const TGUID a = StringToGUID(u"{00000001-0000-0000-0000-000000000000}");
  const TGUID b = StringToGUID(u"{00000001-0000-0000-0000-000000000001}");
  const TGUID c = StringToGUID(u"{00000002-0000-0000-0000-000000000000}");
  EXPECT_EQ(0, CompareGUID(a, a));
  EXPECT_EQ(-1, CompareGUID(a, b));
  // Earlier parts outweigh later ones: c is greater because 2 > 1 in the first part, although its
  // last digit is the smaller.
  EXPECT_EQ(1, CompareGUID(c, b));
  EXPECT_TRUE(IsEqualGUID(b, b));
  EXPECT_FALSE(IsEqualGUID(a, b));
  EXPECT_TRUE(a < c);
}

}  // namespace
}  // namespace Kestrix
