/*
 * Runs the log transformer over small files in a temporary folder and checks both what it writes
 * and how it fails. The fixture writes a one-line log and a style sheet that prints its
 * parameters, Run fills in these files for any path a test leaves out, and Output reads the result
 * back. Failures are caught through MessageOf and compared as text. The choice of style sheet is
 * tested apart, through a static function that gets all its input as arguments and needs no files.
 */
#include "Core/Logging/Kestrix.Core.Logging.Transformer.h"

#include <cerrno>

#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Variables/Kestrix.Core.Variables.Interfaces.h"
#include "RTL/Classes.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

using Testing::MessageOf;
using Testing::ReadFileBytes;
using Testing::TempDir;
using Testing::WriteFileBytes;
using enum Testing::TMessageForm;

// Expands "%X%" to "x1"; everything else stays.
class TPercentExpand : public TInterfacedObject, public virtual IStringExpand {
 public:
  // The search starts over after each replacement and still ends, because "x1" holds neither a
  // percent sign nor a capital X and so can't form a new match. "Name%X%" becomes "Namex1".
  String ExpandString(const String& text, bool) override {
    String s = text;
    for (size_t p = s.find(u"%X%"); p != String::npos; p = s.find(u"%X%")) s.replace(p, 3, u"x1");
    return s;
  }
  String ExpandStringWithDefaultValues(const String& text, bool raise) override { return ExpandString(text, raise); }
  void GetVariablesList(TStrings*, bool, TSet<TVariableType>, bool, TVariableScopes) override {}
  void GetVariablesNameDefaultValuePairs(TStrings*) override {}
};

// A tiny style sheet that prints the parameters it was given.
const char* cParamSheet =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:output method=\"text\"/>"
    "<xsl:param name=\"ErrorsOnly\" select=\"'unset'\"/><xsl:param name=\"IncludeSearch\" select=\"'unset'\"/>"
    "<xsl:param name=\"Theme\" select=\"'none'\"/><xsl:param name=\"Quote\" select=\"'unset'\"/>"
    "<xsl:param name=\"Namex1\" select=\"'unset'\"/>"
    "<xsl:template match=\"/\">E=<xsl:value-of select=\"$ErrorsOnly\"/>;S=<xsl:value-of select=\"$IncludeSearch\"/>"
    ";T=<xsl:value-of select=\"$Theme\"/>;Q=<xsl:value-of select=\"$Quote\"/>;N=<xsl:value-of select=\"$Namex1\"/>"
    ";R=<xsl:value-of select=\"/log/@title\"/></xsl:template></xsl:stylesheet>";

class LogTransformer : public ::testing::Test {
 protected:
  LogTransformer() {
    WriteFileBytes(dir.Path() / "log.xml", "<?xml version=\"1.0\"?><log title=\"run 1\"/>");
    WriteFileBytes(dir.Path() / "params.xsl", cParamSheet);
  }
  String File(const char* name) const { return FromUTF8((dir.Path() / name).string()); }
  // An empty path means the fixture's own file, so a test can't pass an empty path on to Transform
  // through here.
  bool Run(TLogExportHtmlTheme theme, TZCLogExportOptions options, const TStrings* parameters,
           IStringExpand* expander = nullptr, TExportFormat format = efHTML, const String& xml = String(),
           const String& sheet = String(), const String& out = String()) {
    return transformer->Transform(expander, out.empty() ? File("out.html") : out, xml.empty() ? File("log.xml") : xml,
                                  format, TLogExportHTMLStyle::Flat, theme, options, parameters,
                                  sheet.empty() ? File("params.xsl") : sheet);
  }
  std::string Output() const { return ReadFileBytes(dir.Path() / "out.html"); }

  TempDir dir;
  Ref<IZCLogTransformer> transformer{CreateLogTransformer(nullptr)};
};

TEST_F(LogTransformer, ParametersArriveAsTextAndOptionsWin) {
  TStringList parameters;
  // Each line tests one rule: ErrorsOnly is also set by an option, whose 1 replaces the 7; Quote
  // mixes both kinds of quote, which no single XPath 1.0 literal can hold; a line without a name
  // is dropped; and the last has both name and value expanded, so Namex1 gets "vx1".
  parameters.SetText(u"ErrorsOnly=7\r\nQuote=it's \"x\" ' or '1'='1\r\n=skipped\r\nName%X%=v%X%");
  TPercentExpand expand;
  ASSERT_TRUE(Run(TLogExportHtmlTheme::Unset, {TZCLogExportOption::eoErrorActionsOnly}, &parameters, &expand));
  // The option value replaces the caller's, no theme is passed for Unset, quotes stay text.
  EXPECT_EQ("E=1;S=0;T=none;Q=it's \"x\" ' or '1'='1;N=vx1;R=run 1", Output());

  // Without a list or an expander, Quote and Namex1 fall back to the sheet's own 'unset', while
  // both option parameters still arrive as 0 or 1 and the theme as its name.
  ASSERT_TRUE(Run(TLogExportHtmlTheme::Dark, {TZCLogExportOption::eoIncludeSearch}, nullptr));
  EXPECT_EQ("E=0;S=1;T=Dark;Q=unset;N=unset;R=run 1", Output());
  ASSERT_TRUE(Run(TLogExportHtmlTheme::Light, {}, nullptr));
  EXPECT_EQ("E=0;S=0;T=Light;Q=unset;N=unset;R=run 1", Output());
}

TEST_F(LogTransformer, Failures) {
  // Both files exist but are cut short, so the failure comes from parsing and not from the check
  // for a missing file.
  WriteFileBytes(dir.Path() / "bad.xml", "<log>");
  WriteFileBytes(dir.Path() / "bad.xsl", "<xsl:stylesheet");
  const String missingXml = File("none.xml");
  const String missingSheet = File("none.xsl");
  struct Case {
    const char* name;
    std::function<void()> run;
    String expected;  // class and message; the start of it where the library's own text follows
    bool exact;
  } cases[] = {
      {"xml format", [&] { Run(TLogExportHtmlTheme::Unset, {}, nullptr, nullptr, efXML); },
       u"Exception: XML is no longer transformed!", true},
      {"text format", [&] { Run(TLogExportHtmlTheme::Unset, {}, nullptr, nullptr, efText); },
       u"Exception: Text is no longer transformed!", true},
      {"unknown format",
       [&] { Run(TLogExportHtmlTheme::Unset, {}, nullptr, nullptr, static_cast<TExportFormat>(7)); },
       u"Exception: Invalid Export format in TZCLogTransformer.Transform : 7", true},
      {"missing log", [&] { Run(TLogExportHtmlTheme::Unset, {}, nullptr, nullptr, efHTML, missingXml); },
       u"ExportIOException: XML file not found: " + missingXml, true},
      {"bad log", [&] { Run(TLogExportHtmlTheme::Unset, {}, nullptr, nullptr, efHTML, File("bad.xml")); },
       u"ExportIOException: Failed to load XML file  : ", false},
      {"missing sheet",
       [&] { Run(TLogExportHtmlTheme::Unset, {}, nullptr, nullptr, efHTML, String(), missingSheet); },
       u"ExportIOException: Stylesheet not found: " + missingSheet, true},
      {"bad sheet", [&] { Run(TLogExportHtmlTheme::Unset, {}, nullptr, nullptr, efHTML, String(), File("bad.xsl")); },
       u"Exception: Error parsing xslt file - reason: ", false},
      {"unwritable output",
       [&] {
         // The folder doesn't exist, so creating the file fails with ENOENT; the expected text
         // takes the system's wording from SysErrorMessage instead of spelling it out.
         Run(TLogExportHtmlTheme::Unset, {}, nullptr, nullptr, efHTML, String(), String(), File("no/such/out.html"));
       },
       u"ExportIOException: Error createing output file : Cannot create file \"" + File("no/such/out.html") +
           u"\". " + SysErrorMessage(ENOENT),
       true},
  };
  // Where only the start is known, rfind from position 0 can match nowhere but at the beginning,
  // so the expected text found further in still fails the case.
  for (const auto& c : cases) {
    const String got = MessageOf(c.run, ClassAndMessage);
    if (c.exact)
      EXPECT_EQ(c.expected, got) << c.name;
    else
      EXPECT_EQ(0u, got.rfind(c.expected, 0)) << c.name << ": " << ToUTF8(got);
  }
  // The log's file name follows the parser's reason.
  const String bad = MessageOf([&] { Run(TLogExportHtmlTheme::Unset, {}, nullptr, nullptr, efHTML, File("bad.xml")); });
  EXPECT_NE(String::npos, bad.find(u"\r\n File : " + File("bad.xml"))) << ToUTF8(bad);
}

// Walks the order of precedence: a given sheet wins; without one, Flat and Tree take their own
// sheet from the folder and ignore the option, and Custom takes the option. An option that names
// the flat sheet in other case, "convertlogtohtml.XSL", resolves to the one in the folder, and an
// empty option falls back to the tree sheet.
TEST(LogTransformerStylesheet, StyleSheetChoice) {
  const String folder = u"/app/Stylesheets/";
  struct Case {
    TLogExportHTMLStyle style;
    String given;
    String option;
    String expected;
  } cases[] = {
      {TLogExportHTMLStyle::Flat, u"", u"x.xsl", folder + u"ConvertLogToHTML.xsl"},
      {TLogExportHTMLStyle::Tree, u"", u"x.xsl", folder + u"ConvertLogToHTMLTree.xsl"},
      {TLogExportHTMLStyle::Custom, u"", u"convertlogtohtml.XSL", folder + u"ConvertLogToHTML.xsl"},
      {TLogExportHTMLStyle::Custom, u"", u"", folder + u"ConvertLogToHTMLTree.xsl"},
      {TLogExportHTMLStyle::Custom, u"", u"/mine/log.xsl", u"/mine/log.xsl"},
      {TLogExportHTMLStyle::Tree, u"/given.xsl", u"", u"/given.xsl"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, TZCLogTransformer::StylesheetFor(c.style, c.given, c.option, folder)) << ToUTF8(c.option);
}

}  // namespace
}  // namespace Kestrix
