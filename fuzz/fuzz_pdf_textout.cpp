// Splits arbitrary bytes at the first zero byte into HTML text and a PDF, and runs PDF Insert Text with the
// text on page 1 (or on a range from the HTML's first line, when it starts with "#"). Nothing may crash or
// hang, and a failed run leaves no output file.
#include "FuzzPDFSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzPDF::LoadPlugin();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const size_t zero = bytes.find('\0');
  std::string html = bytes.substr(0, zero);
  std::string pdf = zero == std::string::npos ? std::string(FuzzPDF::kFuzzPDFPage) : bytes.substr(zero + 1);
  std::string range = "1";
  if (!html.empty() && html[0] == '#') {
    const size_t end = html.find('\n');
    range = html.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    html = end == std::string::npos ? std::string() : html.substr(end + 1);
  }
  const std::string& input =
      WriteFuzzInputFile("fuzz_pdf_textout", reinterpret_cast<const uint8_t*>(pdf.data()), pdf.size(), ".pdf");
  const std::string& output = FuzzPDF::OutputName("fuzz_pdf_textout", ".pdf");
  using namespace Kestrix;
  Ref<IZCAction> action = FuzzPDF::NewAction(u"PDF Insert Text");
  FuzzPDF::Set(action, u"InputPDFFile", FromUTF8(input));
  FuzzPDF::Set(action, u"OutputPDFFile", FromUTF8(output));
  // Property texts are expanded: a '%' would only test the expander, so the text goes in without them.
  for (char& c : html)
    if (c == '%') c = ' ';
  for (char& c : range)
    if (c == '%') c = ' ';
  FuzzPDF::Set(action, u"HTMLTextOut", UTF8ToString(html));
  FuzzPDF::Set(action, u"TextOutX", u"20");
  FuzzPDF::Set(action, u"TextOutY", u"30.5");
  FuzzPDF::Set(action, u"PageRange", UTF8ToString(range));
  FuzzPDF::CheckNothingLeft(FuzzPDF::Run(action), output);
  return 0;
}
