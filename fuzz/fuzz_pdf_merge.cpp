// Feeds arbitrary bytes as the first input of PDF Merge Files, beside a small valid second input, with the
// three options from the first byte. Nothing may crash or hang, and a failed merge leaves no output file.
#include "FuzzPDFSupport.h"

namespace {
std::string gSecond;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzPDF::LoadPlugin();
  const std::string page = FuzzPDF::kFuzzPDFPage;
  gSecond = WriteFuzzInputFile("fuzz_pdf_merge_second", reinterpret_cast<const uint8_t*>(page.data()), page.size(), ".pdf");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string& first = WriteFuzzInputFile("fuzz_pdf_merge", data + 1, size - 1, ".pdf");
  const std::string& output = FuzzPDF::OutputName("fuzz_pdf_merge", ".pdf");
  using namespace Kestrix;
  Ref<IZCAction> action = FuzzPDF::NewAction(u"PDF Merge Files");
  FuzzPDF::Set(action, u"PDFFile1", FromUTF8(first));
  FuzzPDF::Set(action, u"PDFFile2", FromUTF8(gSecond));
  FuzzPDF::Set(action, u"OutputPDFFile", FromUTF8(output));
  FuzzPDF::Set(action, u"IncludeOutlines", (data[0] & 1) ? u"True" : u"False");
  FuzzPDF::Set(action, u"IncludeFormFields", (data[0] & 2) ? u"True" : u"False");
  FuzzPDF::Set(action, u"RenameLikeNameFields", (data[0] & 4) ? u"True" : u"False");
  FuzzPDF::CheckNothingLeft(FuzzPDF::Run(action), output);
  return 0;
}
