/*
 * Converts small HTML snippets with HtmlToPangoMarkup and compares the whole result, each row
 * fixing one or more rules of the conversion.
 */
#include <gtest/gtest.h>

#include "Kit/ZCPDFKitMarkup.h"

namespace ZCPDF::Kit {
namespace {

TEST(ZCPDFMarkup, TheInlineSubsetBecomesPangoMarkup) {
  struct Case {
    const char* html;
    const char* markup;
  };
  // Numeric sizes come out in 1024ths of a point: size 5 gives 18 * 1024 = 18432, and +1 gives 14
  // * 1024 = 14336. Unusable attribute values are dropped but the span stays. Where tags overlap,
  // closing the outer one also closes the inner one, which is then reopened so that the output
  // nests properly. An unknown entity stays as text with its ampersand escaped.
  const Case cases[] = {
      {"<b>Stamp</b>", "<b>Stamp</b>"},
      {"<STRONG>a</STRONG> <em>b</em> <u>c</u>", "<b>a</b> <i>b</i> <u>c</u>"},
      {"H<sub>2</sub>O x<sup>2</sup>", "H<sub>2</sub>O x<sup>2</sup>"},
      {"one<br>two<br/>three", "one\ntwo\nthree"},
      {"<p>first</p><p>second</p>", "first\nsecond"},
      {"<font face=\"Serif\" size=\"5\" color=\"#FF0000\">big</font>",
       "<span font_family=\"Serif\" size=\"18432\" foreground=\"#ff0000\">big</span>"},
      {"<font size=\"+1\" color=\"navy\">n</font>", "<span size=\"14336\" foreground=\"#000080\">n</span>"},
      {"<font color=\"javascript:x\" size=\"huge\">t</font>", "<span>t</span>"},
      {"a &amp; b &lt;c&gt; &#65;&#x42; &nbsp;&euro; &bogus;", "a &amp; b &lt;c&gt; AB \xC2\xA0\xE2\x82\xAC &amp;bogus;"},
      {"<div class=x>kept <span>text</span></div><img src=a>", "kept text"},
      {"<html><head><title>T</title><style>p{}</style></head><body>Body</body></html>", "Body"},
      {"  spaced \n\t out  ", "spaced out "},
      {"<b>bold <i>both</b> italic</i>", "<b>bold <i>both</i></b><i> italic</i>"},
      {"<b>never closed", "<b>never closed</b>"},
      {"5 < 6 and </b> stray", "5 &lt; 6 and stray"},
      {"<!-- note -->after", "after"},
      {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
      {"<font face='a\"b&c'>f</font>", "<span font_family=\"a&quot;b&amp;c\">f</span>"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.markup, HtmlToPangoMarkup(c.html)) << c.html;
}

}  // namespace
}  // namespace ZCPDF::Kit
