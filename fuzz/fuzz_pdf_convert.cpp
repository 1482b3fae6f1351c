// Feeds arbitrary bytes as the source of Convert PDF: loading, the text of every page, or a render (the first
// byte picks Text, HTML or a bitmap, whose size the kit limits). Nothing may crash or hang, and a failed
// conversion leaves no output file.
#include "FuzzPDFSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzPDF::LoadPlugin();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const char16_t* const types[] = {u"otText", u"otHTML", u"otBMP", u"otUnknown"};
  const std::string& source = WriteFuzzInputFile("fuzz_pdf_convert", data + 1, size - 1, ".pdf");
  const std::string& output = FuzzPDF::OutputName("fuzz_pdf_convert", ".out");
  using namespace Kestrix;
  Ref<IZCAction> action = FuzzPDF::NewAction(u"Convert PDF");
  FuzzPDF::Set(action, u"SourcePDFFile", FromUTF8(source));
  FuzzPDF::Set(action, u"OutputFile", FromUTF8(output));
  FuzzPDF::Set(action, u"OutputType", types[data[0] % 4]);
  FuzzPDF::CheckNothingLeft(FuzzPDF::Run(action), output);
  for (int page = 2; page < 64; ++page) ::unlink((output.substr(0, output.size() - 4) + "_" + std::to_string(page) + ".out").c_str());
  return 0;
}
