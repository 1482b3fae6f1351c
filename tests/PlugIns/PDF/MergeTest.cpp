/*
 * Merges two small PDFs through the action and inspects the joined file with qpdf and pdftotext.
 * SetUp writes a one-page and a two-page source, Merge turns paths and options into an action, and
 * run executes it and collects the messages. The tests cover page order, the outline and field
 * options, merging over an input, and the messages and untouched files after a failure.
 */
#include <gtest/gtest.h>

#include "PDFTestSupport.h"

namespace ZCPDF::Testing {
namespace {

class ZCPDFMerge : public ::testing::Test {
 protected:
  void SetUp() override {
    a = (dir.Path() / "a.pdf").string();
    b = (dir.Path() / "b.pdf").string();
    out = (dir.Path() / "out.pdf").string();
    // Both sources call their field "name", so a merge that keeps fields has a collision to
    // settle. The values and outline prefixes differ, which shows where each surviving item came
    // from.
    WriteTestPdf(a, {{"Alpha one"}, "First", "name", "from a", ""});
    WriteTestPdf(b, {{"Beta one", "Beta two"}, "Second", "name", "from b", ""});
  }
  Ref<IZCAction> Merge(const std::string& first, const std::string& second, const std::string& output,
                       bool outlines = false, bool fields = false, bool rename = false) {
    Ref<IZCAction> action = NewAction(u"PDF Merge Files");
    Set(action, u"PDFFile1", UTF8ToString(first));
    Set(action, u"PDFFile2", UTF8ToString(second));
    Set(action, u"OutputPDFFile", UTF8ToString(output));
    Set(action, u"IncludeOutlines", outlines ? u"True" : u"False");
    Set(action, u"IncludeFormFields", fields ? u"True" : u"False");
    Set(action, u"RenameLikeNameFields", rename ? u"True" : u"False");
    return action;
  }
  TempDir dir;
  TActionRun run;
  std::string a, b, out;
};

TEST_F(ZCPDFMerge, JoinsThePagesInOrderAndDescribesItself) {
  Ref<IZCAction> action = Merge(a, b, out);
  // The list is checked for being empty because back() on an empty vector is undefined.
  ASSERT_TRUE(run.Run(action)) << StringToUTF8(run.Messages().empty() ? String() : run.Messages().back());
  EXPECT_EQ(std::vector<String>{u"Success: Merged documents"}, run.Messages());
  EXPECT_EQ(3, PdfPageCount(out));
  EXPECT_NE(std::string::npos, PdfText(out, 1).find("Alpha one"));
  EXPECT_NE(std::string::npos, PdfText(out, 3).find("Beta two"));
  int code = 0;
  RunTool({"qpdf", "--check", out}, &code);
  EXPECT_EQ(0, code);
  EXPECT_EQ(u"PDF Merge Files [ " + UTF8ToString(a) + u" + " + UTF8ToString(b) + u" => " + UTF8ToString(out) + u" ]",
            Describe(action));
}

TEST_F(ZCPDFMerge, OptionsDecideOutlinesAndFields) {
  struct Case {
    bool outlines, fields, rename;
    std::vector<std::string> present, absent;
  };
  // Without renaming, the first file's field keeps the name and no name_2 appears. With renaming,
  // the second file's field becomes name_2 and both values survive. The quotes in the searched
  // text make "name" match a whole string and not the start of name_2.
  const Case cases[] = {
      {false, false, false, {}, {"First 1", "Second 1", "\"name\"", "/Widget"}},
      {true, false, false, {"First 1", "Second 1", "Second 2"}, {"\"name\"", "name_2"}},
      {false, true, false, {"\"name\"", "from a"}, {"name_2", "First 1"}},
      {false, true, true, {"\"name\"", "\"name_2\"", "from a", "from b"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.outlines) + std::to_string(c.fields) + std::to_string(c.rename));
    ASSERT_TRUE(run.Run(Merge(a, b, out, c.outlines, c.fields, c.rename))) << StringToUTF8(run.Messages().back());
    const std::string json = PdfJson(out);
    for (const std::string& s : c.present) EXPECT_NE(std::string::npos, json.find(s)) << s;
    for (const std::string& s : c.absent) EXPECT_EQ(std::string::npos, json.find(s)) << s;
    int code = 0;
    RunTool({"qpdf", "--check", out}, &code);
    EXPECT_EQ(0, code);
  }
}

TEST_F(ZCPDFMerge, OutlinesPointAtTheCopiedPagesInOrder) {
  ASSERT_TRUE(run.Run(Merge(a, b, out, true)));
  const std::string json = PdfJson(out);
  // Offsets in the JSON stand in for outline order. "Second 2" points at page 2 of the second
  // file, which follows one page of the first and so becomes page 3.
  const size_t first = json.find("First 1"), second = json.find("Second 2");
  ASSERT_NE(std::string::npos, first);
  ASSERT_NE(std::string::npos, second);
  EXPECT_LT(first, second);
  // qpdf resolves each item's destination to a page number of the output.
  EXPECT_NE(std::string::npos, json.find("\"destpageposfrom1\": 3"));
}

TEST_F(ZCPDFMerge, MergingIntoAnInputReplacesItWhole) {
  // The output path is also the first input, so three pages can result only if that input was read
  // before it was replaced.
  ASSERT_TRUE(run.Run(Merge(a, b, a)));
  EXPECT_EQ(3, PdfPageCount(a));
}

TEST_F(ZCPDFMerge, BadInputsFailWithTheirMessagesAndChangeNothing) {
  const std::string junk = (dir.Path() / "junk.pdf").string(), cut = (dir.Path() / "cut.pdf").string(),
                    locked = (dir.Path() / "locked.pdf").string();
  WriteFileBytes(junk, "this is not a PDF at all\n");
  const std::string whole = ReadFileBytes(a);
  // The first third keeps the header but loses the cross-reference table and trailer at the end.
  WriteFileBytes(cut, whole.substr(0, whole.size() / 3));
  // The last value is the password for opening the file, and the action is given none.
  WriteTestPdf(locked, {{"Secret"}, "", "", "", "pass"});
  WriteFileBytes(out, "existing output");
  const std::string missing = (dir.Path() / "missing.pdf").string();

  // A missing file has its own message, without the prefix that the unreadable files below share.
  ASSERT_FALSE(run.Run(Merge(a, missing, out)));
  EXPECT_EQ(std::vector<String>{u"Error: PDF File not found: " + UTF8ToString(missing)}, run.Messages());

  for (const std::string& bad : {junk, cut, locked}) {
    SCOPED_TRACE(bad);
    const std::string before = ReadFileBytes(bad);
    EXPECT_FALSE(run.Run(Merge(a, bad, out)));
    const std::vector<String> errors = run.Texts(TStatusTag::Error);
    ASSERT_EQ(1u, errors.size());
    EXPECT_TRUE(errors[0].starts_with(u"Error merging PDF files: ")) << StringToUTF8(errors[0]);
    // Something must follow the prefix, so an error without a reason fails here.
    EXPECT_GT(errors[0].size(), String(u"Error merging PDF files: ").size());
    EXPECT_EQ(before, ReadFileBytes(bad));
    EXPECT_EQ("existing output", ReadFileBytes(out));
  }
}

TEST_F(ZCPDFMerge, DamageTheLibraryRepairsIsReportedAsWarnings) {
  std::string bytes = ReadFileBytes(b);
  // Searches from the end because the last startxref is the one a reader uses.
  const size_t at = bytes.rfind("startxref");
  ASSERT_NE(std::string::npos, at);
  // The offset lies far beyond the end of this small file, so qpdf has to rebuild the table by
  // scanning for objects. The pages themselves are intact.
  bytes = bytes.substr(0, at) + "startxref\n999999\n%%EOF\n";
  WriteFileBytes(b, bytes);
  ASSERT_TRUE(run.Run(Merge(a, b, out))) << StringToUTF8(run.Messages().back());
  const std::vector<String> warnings = run.Texts(TStatusTag::Warning);
  ASSERT_FALSE(warnings.empty());
  // With two inputs, the warning is useful only if it names the damaged one.
  EXPECT_NE(String::npos, warnings[0].find(UTF8ToString(b))) << StringToUTF8(warnings[0]);
  // Texts returns the bare message, without the "Success: " that Messages puts in front.
  EXPECT_EQ(std::vector<String>{u"Merged documents"}, run.Texts(TStatusTag::Success));
  EXPECT_EQ(3, PdfPageCount(out));
}

TEST_F(ZCPDFMerge, BlankNamesStopBeforeAnyWork) {
  // Both inputs exist, so the blank output name is the only possible cause.
  ASSERT_FALSE(run.Run(Merge(a, b, "")));
  EXPECT_EQ(std::vector<String>{u"Error: Output PDF File is empty"}, run.Messages());
}

}  // namespace
}  // namespace ZCPDF::Testing
