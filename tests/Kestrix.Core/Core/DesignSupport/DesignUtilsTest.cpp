/*
 * Pins down the text helpers behind the file and folder dialogs: choosing a pattern and an
 * extension from a filter, completing a typed name, splitting a start path and joining a multiple
 * selection. The filter tests run through tables of rows, with the row's text in the trace. The
 * last test checks that the dialog calls throw and leave the caller's output text alone.
 */
#include "Core/Kestrix.Core.DesignUtils.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace Kestrix::Testing {
namespace {

using namespace DesignUtils;

const String cTextFilter = u"Text files|*.txt;*.log|All files|*.*";

TEST(DesignUtils, FilterGivesTheFirstPatternAndTheDefaultExtension) {
  struct Row {
    const char16_t* Filter;
    const char16_t* DefaultExt;
    const char16_t* Pattern;
    const char16_t* Extension;
  };
  const Row rows[] = {
      {u"Text files|*.txt;*.log|All files|*.*", u"", u"*.txt", u".txt"},
      {u"All|*.*", u"", u"*.*", u".*"},
      {u"no bar at all", u"", u"*.*", u".*"},
      {u"Logs|*.log", u".lmp5", u"*.log", u".lmp5"},  // a given extension wins
      {u"Any|*", u"", u"*", u""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(StringToUTF8(r.Filter));
    EXPECT_EQ(FirstFilterPattern(r.Filter), r.Pattern);
    // Without a given extension, the first pattern loses its "*": "*.txt" yields ".txt", and a
    // lone "*" yields nothing.
    EXPECT_EQ(DefaultExtension(r.DefaultExt, r.Filter), r.Extension);
  }
}

TEST(DesignUtils, ATypedNameIsCompletedFromTheChosenFilterEntry) {
  struct Row {
    const char16_t* Name;
    // Counts from one in a filter of two entries, so 0 and 3 both miss and leave the name as
    // typed.
    Integer Index;
    const char16_t* Result;
  };
  const Row rows[] = {
      {u"report.", 1, u"report.txt"},  // the pattern part is "*.txt;*.log" with "*" removed
      {u"report", 2, u"report."},  // "*.*" leaves a bare dot
      {u"report.doc", 1, u"report.doc"},  // has an extension
      {u"report", 3, u"report"},          // no such entry
      {u"report", 0, u"report"},
      {u"/tmp/x.y/report", 1, u"/tmp/x.y/report.txt"},  // a dot in the folder is no extension
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(StringToUTF8(r.Name));
    EXPECT_EQ(CompleteFileName(r.Name, u"Text|*.txt|All files|*.*", r.Index), r.Result);
  }
  // Only the asterisks go; the second pattern stays in the result, and the typed trailing dot is
  // not doubled.
  EXPECT_EQ(CompleteFileName(u"report.", cTextFilter, 1), u"report.txt;.log");
  EXPECT_EQ(CompleteFileName(u"report", u"", 1), u"report");
}

TEST(DesignUtils, TheStartPathOpensAnExistingFolderOrSplits) {
  TempDir dir;
  String folder, name;
  SplitStartPath(dir.Text(), folder, name);
  EXPECT_EQ(folder, dir.Text());
  EXPECT_EQ(name, u"");
  // No such folder exists, so the text is cut at its last separator, which goes to neither half.
  SplitStartPath(dir.Text() + u"/missing.txt", folder, name);
  EXPECT_EQ(folder, dir.Text());
  EXPECT_EQ(name, u"missing.txt");
  SplitStartPath(u"C:\\work\\a.lmp5", folder, name);
  EXPECT_EQ(folder, u"C:\\work");
  EXPECT_EQ(name, u"a.lmp5");
  SplitStartPath(u"plain", folder, name);
  EXPECT_EQ(folder, u"");
  EXPECT_EQ(name, u"plain");
  EXPECT_EQ(ExpandStartPath(nullptr, u"%DIR%/a"), u"%DIR%/a");
}

TEST(DesignUtils, AMultiSelectGivesOneNamePerLine) {
  // The last name gets a line end too, so an empty selection gives an empty text.
  EXPECT_EQ(JoinSelectedFiles({u"/a/one.txt", u"/a/two.txt"}), u"/a/one.txt\r\n/a/two.txt\r\n");
  EXPECT_EQ(JoinSelectedFiles({}), u"");
}

TEST(DesignUtils, TheDialogsRaiseAndNoHookIsInstalled) {
  String out = u"unchanged";
  EXPECT_THROW(TUIFunctions::BrowseForFile(nullptr, u"a", out, u"", u"", u"", 0, 0, 0), Exception);
  EXPECT_THROW(TUIFunctions::BrowseForDirectory(nullptr, u"a", out, u""), Exception);
  EXPECT_EQ(out, u"unchanged");
  EXPECT_FALSE(ZCShowActionPropertiesMethod);
}

}  // namespace
}  // namespace Kestrix::Testing
