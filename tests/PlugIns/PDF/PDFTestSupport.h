// What the PDF tests share: small PDFs made with qpdf (text per page, an outline, a text field), the run
// support of the file plug-in's tests, and the checks made with the command-line tools.
#pragma once

#include <string>
#include <vector>

#include "PDFTestFixture.h"
#include "ZCFileTestSupport.h"

namespace ZCPDF::Testing {

using namespace ZCFile::Testing;

// Standard output of a tool run without a shell; exit code in code.
std::string RunTool(const std::vector<std::string>& argv, int* code = nullptr);
int PdfPageCount(const std::string& path);
// pdftotext of one page (1-based) or of all (0).
std::string PdfText(const std::string& path, int page = 0);
// The outline titles and field names and values, by qpdf's JSON dump.
std::string PdfJson(const std::string& path);

}  // namespace ZCPDF::Testing

namespace ZCPDF::Testing {
// The action's formatted description.
String Describe(const Ref<IZCAction>& action);
}  // namespace ZCPDF::Testing
