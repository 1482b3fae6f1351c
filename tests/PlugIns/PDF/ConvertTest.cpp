/*
 * Runs the two conversion actions, PDF to other formats and RTF to PDF, on small files made in a
 * temporary directory, and checks the messages as well as the output. Text is compared directly or
 * through PdfText, while Python and command-line tools read the formats that need a parser. The
 * dialog model is tested without any action: a chosen file name sets the ticked button, and a
 * clicked button sets the extension. The RTF tests that reach the conversion put a fake clock in
 * place first, because the action waits on the clock.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "RTL/Clock.h"
#include "PDFTestSupport.h"
#include "ZCPDFConvertPDFToOtherFrame.h"

namespace ZCPDF::Testing {
namespace {

class ZCPDFConvert : public ::testing::Test {
 protected:
  void SetUp() override {
    in = (dir.Path() / "in.pdf").string();
    WriteTestPdf(in, {{"Page one text", "Page two text", "Page three text"}, "", "", "", ""});
  }
  // An empty source stands for the three-page in.pdf from SetUp. The action is only prepared here,
  // so a test can run it or just ask for its description.
  Ref<IZCAction> Convert(const String& type, const std::string& output, const std::string& source = {}) {
    Ref<IZCAction> action = NewAction(u"Convert PDF");
    Set(action, u"SourcePDFFile", UTF8ToString(source.empty() ? in : source));
    Set(action, u"OutputFile", UTF8ToString(output));
    Set(action, u"OutputType", type);
    return action;
  }
  std::string Path(const std::string& name) { return (dir.Path() / name).string(); }
  TempDir dir;
  TActionRun run;
  std::string in;
};

TEST_F(ZCPDFConvert, TextFormatsHoldEachPagesText) {
  struct Case {
    const char16_t* type;
    const char* file;
    const char* text;
  };
  const Case cases[] = {{u"otText", "out.txt", "Converting to Text"},
                        {u"otHTML", "out.html", "Converting to HTML"},
                        {u"otXHTML", "out.xhtml", "Converting to XHTML"},
                        {u"otRTF", "out.rtf", "Converting to RTF"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string out = Path(c.file);
    ASSERT_TRUE(run.Run(Convert(c.type, out))) << StringToUTF8(run.Messages().back());
    // The whole list is compared, so an extra or repeated message fails the test too.
    EXPECT_EQ((std::vector<String>{u"Information: " + UTF8ToString(c.text), u"Information: Output to " + UTF8ToString(out),
                                   u"Success: Processed 3 pages"}),
              run.Messages());
    const std::string bytes = ReadFileBytes(out);
    for (const char* page : {"Page one text", "Page two text", "Page three text"})
      EXPECT_NE(std::string::npos, bytes.find(page)) << page;
  }
  // A form feed follows the last page as well, so three pages give three of them.
  EXPECT_EQ("Page one text\n\fPage two text\n\fPage three text\n\f", ReadFileBytes(Path("out.txt")));
  int code = 0;
  // The parser exits with 0 only when the XHTML is well-formed XML, which the text search above
  // cannot show.
  RunTool({"/usr/bin/python3", "-c", "import xml.dom.minidom,sys; xml.dom.minidom.parse(sys.argv[1])", Path("out.xhtml")}, &code);
  EXPECT_EQ(0, code);
}

TEST_F(ZCPDFConvert, ExcelHasASheetPerPageAndARowPerLine) {
  const std::string out = Path("out.xls");
  ASSERT_TRUE(run.Run(Convert(u"otExcel", out))) << StringToUTF8(run.Messages().back());
  const std::string dump = RunTool(
      // Debian's interpreter, which has the python3-xlrd package.
      {"/usr/bin/python3", "-c",
       "import xlrd,sys\nb=xlrd.open_workbook(sys.argv[1])\n"
       "print('|'.join(s.name+':'+';'.join(s.cell_value(r,0) for r in range(s.nrows)) for s in b.sheets()))",
       out});
  // Sheets are joined by "|" and rows by ";". Each page has a single line, so each sheet has one
  // row and no ";" appears; a stray empty row would add one.
  EXPECT_EQ("Page 1:Page one text|Page 2:Page two text|Page 3:Page three text\n", dump);
}

TEST_F(ZCPDFConvert, ImagesAreAMultiPageTiffOrAFilePerPage) {
  ASSERT_TRUE(run.Run(Convert(u"otTIFF", Path("out.tiff"))));
  const std::string info = RunTool({"tiffinfo", Path("out.tiff")});
  size_t pages = 0, lzw = 0;
  // Stepping one past each match keeps find from returning the same place forever.
  for (size_t at = 0; (at = info.find("TIFF Directory", at)) != std::string::npos; ++at) ++pages;
  for (size_t at = 0; (at = info.find("Compression Scheme: LZW", at)) != std::string::npos; ++at) ++lzw;
  EXPECT_EQ(3u, pages);
  EXPECT_EQ(3u, lzw);
  // At 96 dpi, 816 x 1056 pixels is a page of 8.5 x 11 inches: 8.5 * 96 = 816 and 11 * 96 = 1056.
  EXPECT_NE(std::string::npos, info.find("Image Width: 816 Image Length: 1056"));

  struct Case {
    const char16_t* type;
    const char* ext;
    const char* magic;
  };
  for (const Case& c : {Case{u"otBMP", ".bmp", "PC bitmap"}, Case{u"otJPEG", ".jpg", "JPEG image data"},
                        Case{u"otEMF", ".emf", "Windows Enhanced Metafile"}}) {
    SCOPED_TRACE(c.ext);
    ASSERT_TRUE(run.Run(Convert(c.type, Path(std::string("pic") + c.ext)))) << StringToUTF8(run.Messages().back());
    // The first page takes the output name as given, and later pages get their number before the
    // extension: pic.bmp, pic_2.bmp, pic_3.bmp.
    for (const std::string& name : {std::string("pic"), std::string("pic_2"), std::string("pic_3")}) {
      const std::string file = Path(name + c.ext);
      EXPECT_NE(std::string::npos, RunTool({"file", "-b", file}).find(c.magic)) << file;
    }
    EXPECT_FALSE(std::filesystem::exists(Path(std::string("pic_4") + c.ext)));
  }
}

TEST_F(ZCPDFConvert, BadInputsAndTheUnknownTypeFailAndLeaveAnOutputAsItWas) {
  const std::string out = Path("out.txt");
  // The output exists beforehand, so a conversion that opened or emptied it before reading the
  // source would be noticed.
  WriteFileBytes(out, "existing output");
  const std::string junk = Path("junk.pdf"), locked = Path("locked.pdf");
  WriteFileBytes(junk, "not a PDF");
  // The document needs a password and Convert sets none, so it fails with the same message prefix
  // as the junk file.
  WriteTestPdf(locked, {{"Secret"}, "", "", "", "pass"});
  for (const std::string& bad : {junk, locked}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(run.Run(Convert(u"otText", out, bad)));
    const std::vector<String> errors = run.Texts(TStatusTag::Error);
    ASSERT_EQ(1u, errors.size());
    EXPECT_TRUE(errors[0].starts_with(u"Error converting: ")) << StringToUTF8(errors[0]);
    EXPECT_EQ("existing output", ReadFileBytes(out));
  }
  // A page past the render limit (64 Mi pixels at 96 dpi) fails with its size; its text still converts.
  const std::string huge = Path("huge.pdf");
  // The sides are in points, 72 to the inch: 14400 * 96 / 72 = 19200 pixels. 19200 * 19200 is
  // 368,640,000, well over the limit of 67,108,864.
  WriteTestPdf(huge, {{"Huge"}, "", "", "", "", 14400, 14400});
  EXPECT_FALSE(run.Run(Convert(u"otBMP", Path("huge.bmp"), huge)));
  EXPECT_EQ(std::vector<String>{u"Error converting: Page 1 is too large to render: 19200 x 19200 pixels, more than "
                                u"67108864"},
            run.Texts(TStatusTag::Error));
  EXPECT_FALSE(std::filesystem::exists(Path("huge.bmp")));
  EXPECT_TRUE(run.Run(Convert(u"otText", Path("huge.txt"), huge)));
  EXPECT_FALSE(run.Run(Convert(u"otUnknown", out)));
  EXPECT_EQ(std::vector<String>{u"Error: Unknown output type"}, run.Messages());
  // With a bad source as well as an unknown type, the source's error is the one reported, so the
  // source is read before the type is judged.
  EXPECT_FALSE(run.Run(Convert(u"otUnknown", out, junk)));
  EXPECT_TRUE(run.Texts(TStatusTag::Error).at(0).starts_with(u"Error converting: "));
  EXPECT_FALSE(run.Run(Convert(u"otText", out, Path("missing.pdf"))));
  EXPECT_EQ(std::vector<String>{u"Error: Source File not found: " + UTF8ToString(Path("missing.pdf"))}, run.Messages());
  // The description comes from the properties alone; this action is never run and x.tiff need not
  // exist.
  EXPECT_EQ(u"Convert PDF [ Converting " + UTF8ToString(in) + u" to TIFF => x.tiff ]",
            Describe(Convert(u"otTIFF", "x.tiff")));
}

TEST_F(ZCPDFConvert, AUtf8NamePassesWhole) {
  const std::string out = Path("Überschrift ñ.txt");
  ASSERT_TRUE(run.Run(Convert(u"otText", out)));
  EXPECT_TRUE(std::filesystem::exists(out));
}

TEST(ZCPDFConvertPage, ChoosingAFileTicksItsButtonAndAButtonChangesTheExtension) {
  TPDFConvertPDFToOtherFrameModel page;
  // Choosing the file ticks XHTML but leaves the name ending in .htm; only the click that follows
  // turns it into .xhtml.
  page.OutputFileChosen(u"/tmp/report.xhtml");
  EXPECT_EQ(u"/tmp/report.htm", page.OutputFile);
  EXPECT_EQ(u"XHTML", page.Checked);
  page.ButtonClicked(u"XHTML");
  EXPECT_EQ(u"/tmp/report.xhtml", page.OutputFile);
  struct Case {
    const char16_t *file, *checked, *after;
  };
  // Extensions match whatever their case, and most names keep their spelling: a.Xls ticks Excel
  // and stays a.Xls. The HTML entries are different, as both a.HTML and a.asp become a.htm.
  const Case cases[] = {{u"a.HTML", u"HTML", u"a.htm"}, {u"a.asp", u"HTML", u"a.htm"}, {u"a.bmp", u"Bitmap", u"a.bmp"},
                        {u"a.Xls", u"Excel", u"a.Xls"}, {u"a.tiff", u"TIFF", u"a.tiff"}, {u"a.txt", u"Text", u"a.txt"},
                        {u"a.JPG", u"Jpeg", u"a.JPG"}, {u"a.wmf", u"WMF", u"a.wmf"}};
  for (const Case& c : cases) {
    page.OutputFileChosen(c.file);
    EXPECT_EQ(c.checked, page.Checked) << StringToUTF8(c.file);
    EXPECT_EQ(c.after, page.OutputFile) << StringToUTF8(c.file);
  }
  // With no file name there is no extension to change, so the name stays empty while the button is
  // still ticked. The button is found whatever the case: "jpeg" ticks "Jpeg".
  page.OutputFile.clear();
  page.ButtonClicked(u"jpeg");
  EXPECT_EQ(u"", page.OutputFile);
  EXPECT_EQ(u"Jpeg", page.Checked);
  // Reading selects the type's button ("HTML" for none); writing leaves the type when a hidden one is ticked.
  page.ReadActionData(u"x.pdf", TPDFOutputType::otUnknown);
  EXPECT_EQ(u"HTML", page.Checked);
  page.ReadActionData(u"x.pdf", TPDFOutputType::otTIFF);
  EXPECT_EQ(u"TIFF", page.Checked);
  String file;
  // The type starts as otRTF, which differs from the otTIFF read before, so the check below can
  // tell an untouched value from one written back.
  TPDFOutputType type = TPDFOutputType::otRTF;
  page.ButtonClicked(u"SVG");
  page.WriteActionData(file, type);
  EXPECT_EQ(TPDFOutputType::otRTF, type);
  // The name still follows the hidden button: x.pdf came from ReadActionData, and the SVG click
  // changed its extension.
  EXPECT_EQ(u"x.svg", file);
}

class ZCPDFConvertToPDF : public ::testing::Test {
 protected:
  Ref<IZCAction> ToPdf(const std::string& source, const std::string& output) {
    Ref<IZCAction> action = NewAction(u"Convert to PDF");
    Set(action, u"SourceFile", UTF8ToString(source));
    Set(action, u"OutputPDFFile", UTF8ToString(output));
    return action;
  }
  std::string Path(const std::string& name) { return (dir.Path() / name).string(); }
  TempDir dir;
  TActionRun run;
};

TEST_F(ZCPDFConvertToPDF, AnRtfBecomesAPdfWithItsWordsAfterTheWaitOnTheClock) {
  const std::string rtf = Path("letter.rtf"), out = Path("letter.pdf");
  // The bold group splits the sentence into three pieces of text, and the search below for "Hello
  // bold world" needs them back on one line with their spaces.
  WriteFileBytes(rtf, "{\\rtf1\\ansi{\\fonttbl{\\f0 Times;}}\\f0 Hello {\\b bold} world\\par Second line\\par}");
  // The fake clock records waits instead of sleeping. It is declared before the scope that refers
  // to it, so it also outlives that scope.
  TFakeClock clock;
  TScopedClock scope(clock);
  ASSERT_TRUE(run.Run(ToPdf(rtf, out))) << StringToUTF8(run.Messages().back());
  EXPECT_EQ(std::vector<String>{u"Success: Converted RTF file to PDF"}, run.Messages());
  // Exactly one wait of 1000 is expected; a second wait or another length fails.
  EXPECT_EQ(std::vector<Cardinal>{1000}, clock.Waits());
  const std::string text = PdfText(out);
  EXPECT_NE(std::string::npos, text.find("Hello bold world"));
  EXPECT_NE(std::string::npos, text.find("Second line"));
  EXPECT_EQ(1, PdfPageCount(out));
  EXPECT_EQ(u"Convert to PDF [ Convert " + UTF8ToString(rtf) + u" to " + UTF8ToString(out) + u" ]",
            Describe(ToPdf(rtf, out)));
}

TEST_F(ZCPDFConvertToPDF, ALongDocumentFlowsOntoMorePagesAndLosesNothing) {
  std::string body;
  for (int i = 1; i <= 120; ++i) body += "Line number " + std::to_string(i) + "\\par ";
  // The upper-case extension shows that the source type is recognised whatever its case.
  const std::string rtf = Path("long.RTF"), out = Path("long.pdf");
  WriteFileBytes(rtf, "{\\rtf1\\ansi " + body + "}");
  TFakeClock clock;
  TScopedClock scope(clock);
  ASSERT_TRUE(run.Run(ToPdf(rtf, out))) << StringToUTF8(run.Messages().back());
  EXPECT_GT(PdfPageCount(out), 1);
  const std::string text = PdfText(out);
  // The line feed closes the number: without it, "Line number 1" would also be found in "Line
  // number 10" and the check for the first line would prove nothing.
  for (int i : {1, 60, 120}) EXPECT_NE(std::string::npos, text.find("Line number " + std::to_string(i) + "\n")) << i;
}

TEST_F(ZCPDFConvertToPDF, WrongSourcesFailWithTheirMessages) {
  const std::string doc = Path("a.doc"), out = Path("out.pdf");
  WriteFileBytes(doc, "x");
  EXPECT_FALSE(run.Run(ToPdf(doc, out)));
  // The message names the file without its directory, unlike the one for a missing source, which
  // gives the full path.
  EXPECT_EQ(std::vector<String>{u"Error: Source type unknown: a.doc"}, run.Messages());
  EXPECT_FALSE(run.Run(ToPdf(Path("none.rtf"), out)));
  EXPECT_EQ(std::vector<String>{u"Error: Source File not found: " + UTF8ToString(Path("none.rtf"))}, run.Messages());
  // The source is still the unsupported a.doc, but the empty output is what gets reported, so the
  // output name is checked before the source type.
  EXPECT_FALSE(run.Run(ToPdf(doc, "")));
  EXPECT_EQ(std::vector<String>{u"Error: PDF File is empty"}, run.Messages());
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
}  // namespace ZCPDF::Testing
