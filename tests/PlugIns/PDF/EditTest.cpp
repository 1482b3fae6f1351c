/*
 * Runs the text-stamping action on a freshly written three-page PDF and checks the result with
 * pdftotext and qpdf, which read the file independently of the action. SetUp gives each test its
 * own folder and source, Edit builds a configured action, and run executes it and keeps its
 * messages. The failure tests take or plant known bytes first, so that a file left alone can be
 * proved by comparing bytes.
 */
#include <gtest/gtest.h>

#include "PDFTestSupport.h"

namespace ZCPDF::Testing {
namespace {

class ZCPDFEdit : public ::testing::Test {
 protected:
  void SetUp() override {
    in = (dir.Path() / "in.pdf").string();
    out = (dir.Path() / "out.pdf").string();
    WriteTestPdf(in, {{"Page one", "Page two", "Page three"}, "", "", "", ""});
  }
  // Reads in at the moment of the call, so a test can redirect the action by changing that field
  // first. The coordinates and range stay text, which lets malformed values reach the action
  // unchanged.
  Ref<IZCAction> Edit(const String& x, const String& y, const String& range, const std::string& output,
                      const String& html = u"<b>Stamp</b>") {
    Ref<IZCAction> action = NewAction(u"PDF Insert Text");
    Set(action, u"InputPDFFile", UTF8ToString(in));
    Set(action, u"OutputPDFFile", UTF8ToString(output));
    Set(action, u"HTMLTextOut", html);
    Set(action, u"TextOutX", x);
    Set(action, u"TextOutY", y);
    Set(action, u"PageRange", range);
    return action;
  }
  // A file that qpdf cannot count gives -1 pages, so the loop does not run and the result is
  // empty.
  std::vector<int> StampedPages(const std::string& file) {
    std::vector<int> pages;
    for (int p = 1; p <= PdfPageCount(file); ++p)
      if (PdfText(file, p).find("Stamp") != std::string::npos) pages.push_back(p);
    return pages;
  }
  TempDir dir;
  TActionRun run;
  std::string in, out;
};

TEST_F(ZCPDFEdit, StampsTheRangeIntoANewFileAndLeavesTheSource) {
  struct Case {
    const char16_t* range;
    std::vector<int> pages;
  };
  // An empty range stamps page 1 only. The z stands for the last page, so "1,z" on three pages
  // gives 1 and 3.
  const Case cases[] = {{u"", {1}}, {u"1", {1}}, {u"2-3", {2, 3}}, {u"1,z", {1, 3}}};
  const std::string source = ReadFileBytes(in);
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.range));
    // The cases share one output path, so from the second case on the action must also replace an
    // existing file.
    Ref<IZCAction> action = Edit(u"72", u"72.5", c.range, out);
    ASSERT_TRUE(run.Run(action)) << StringToUTF8(run.Messages().back());
    EXPECT_EQ(std::vector<String>{u"Success: Added text to " + UTF8ToString(out)}, run.Messages());
    EXPECT_EQ(c.pages, StampedPages(out));
    EXPECT_EQ(source, ReadFileBytes(in));
    int code = 0;
    RunTool({"qpdf", "--check", out}, &code);
    EXPECT_EQ(0, code);
  }
  EXPECT_EQ(u"PDF Insert Text [ Add text at 72,72.5 to " + UTF8ToString(in) + u" => " + UTF8ToString(out) + u" ]",
            Describe(Edit(u"72", u"72.5", u"", out)));
}

TEST_F(ZCPDFEdit, TheTextStandsWhereItWasPut) {
  ASSERT_TRUE(run.Run(Edit(u"300", u"400", u"1", out, u"Stamp")));
  // pdftotext's bounding boxes: y from the top, in points.
  const std::string html = RunTool({"pdftotext", "-bbox", "-f", "1", "-l", "1", out, "-"});
  // The angle brackets tie the match to a whole word element; its coordinates are attributes of
  // the tag just before it.
  const size_t word = html.find(">Stamp<");
  ASSERT_NE(std::string::npos, word);
  // Searching backwards finds the nearest attributes, which belong to this word and not to an
  // earlier one.
  const size_t xMin = html.rfind("xMin=\"", word), yMin = html.rfind("yMin=\"", word);
  EXPECT_NEAR(300.0, std::stod(html.substr(xMin + 6)), 3.0);
  // If y were counted from the bottom of the 792-point page, the word would stand near 392,
  // outside the accepted 394 to 406.
  EXPECT_NEAR(400.0, std::stod(html.substr(yMin + 6)), 6.0);
}

TEST_F(ZCPDFEdit, EditingTheSourceReplacesItWithTheStampedFile) {
  Ref<IZCAction> action = Edit(u"72", u"72", u"", "");
  Set(action, u"EditInputFile", u"True");
  ASSERT_TRUE(run.Run(action));
  EXPECT_EQ(std::vector<int>{1}, StampedPages(in));
  EXPECT_EQ(u"PDF Insert Text [ Add text at 72,72 to " + UTF8ToString(in) + u" ]", Describe(action));
  // A failed edit leaves the source as it was.
  const std::string stamped = ReadFileBytes(in);
  Set(action, u"PageRange", u"9");
  EXPECT_FALSE(run.Run(action));
  EXPECT_EQ(stamped, ReadFileBytes(in));
}

TEST_F(ZCPDFEdit, BadSettingsFailWithTheirMessages) {
  // Most of the cases in the first loop name this same path, so a stray write by one of them would
  // show in the second loop's comparison.
  WriteFileBytes(out, "existing output");
  struct Case {
    const char16_t *x, *y, *range;
    std::string output;
    String message;
  };
  const std::string noFolder = (dir.Path() / "none" / "out.pdf").string();
  const Case cases[] = {
      {u"abc", u"1", u"", out, u"Error: X location is not a valid integer: abc"},
      {u"1", u"1y", u"", out, u"Error: Y location is not a valid integer: 1y"},
      {u"", u"1", u"", out, u"Error: X Location is empty"},
      {u"1", u"1", u"", noFolder, u"Error: Error creating output file: " + UTF8ToString(noFolder)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.message));
    EXPECT_FALSE(run.Run(Edit(c.x, c.y, c.range, c.output)));
    EXPECT_EQ(std::vector<String>{c.message}, run.Messages());
  }
  // A page past the end, letters, and a trailing comma. The message is checked only for its prefix
  // and the quoted range.
  for (const char16_t* range : {u"5", u"x-y", u"3-1,"}) {
    SCOPED_TRACE(StringToUTF8(range));
    EXPECT_FALSE(run.Run(Edit(u"1", u"1", range, out)));
    const std::vector<String> errors = run.Texts(TStatusTag::Error);
    ASSERT_EQ(1u, errors.size());
    EXPECT_TRUE(errors[0].starts_with(u"Error inserting text: ")) << StringToUTF8(errors[0]);
    EXPECT_NE(String::npos, errors[0].find(range)) << StringToUTF8(errors[0]);
    EXPECT_EQ("existing output", ReadFileBytes(out));
  }
  const std::string missing = (dir.Path() / "missing.pdf").string();
  in = missing;
  EXPECT_FALSE(run.Run(Edit(u"1", u"1", u"", out)));
  EXPECT_EQ(std::vector<String>{u"Error: Input File not found: " + UTF8ToString(missing)}, run.Messages());
}

TEST_F(ZCPDFEdit, ADamagedSourceFailsAndLeavesTheOutputAsItWas) {
  WriteFileBytes(out, "existing output");
  const std::string whole = ReadFileBytes(in);
  // Forty bytes drop the cross-reference table and trailer at the end of the file.
  WriteFileBytes(in, whole.substr(0, 40));
  EXPECT_FALSE(run.Run(Edit(u"1", u"1", u"", out)));
  const std::vector<String> errors = run.Texts(TStatusTag::Error);
  ASSERT_EQ(1u, errors.size());
  EXPECT_TRUE(errors[0].starts_with(u"Error inserting text: ")) << StringToUTF8(errors[0]);
  EXPECT_EQ("existing output", ReadFileBytes(out));
  // The damaged source must not be repaired or rewritten in place either.
  EXPECT_EQ(whole.substr(0, 40), ReadFileBytes(in));
}

}  // namespace
}  // namespace ZCPDF::Testing
