// Small PDFs made with qpdf for the PDF tests: text per page, an outline, a text field, a password. Only the
// standard library and qpdf: it compiles in the language version qpdf's headers take.
#pragma once

#include <string>
#include <vector>

namespace ZCPDF::Testing {

struct TTestPdf {
  std::vector<std::string> Pages;  // each page's text (ASCII), drawn near the top
  std::string OutlinePrefix;       // non-empty: an outline item per page, "<prefix> <n>"
  std::string FieldName;           // non-empty: a text field on page 1
  std::string FieldValue;
  std::string UserPassword;        // non-empty: encrypted
  int Width = 612, Height = 792;   // every page's size in points
};

void WriteTestPdf(const std::string& path, const TTestPdf& pdf);

}  // namespace ZCPDF::Testing
