// The run's PDF document: what the actions ask of the PDF kit. The kit library is opened on the first call of
// any run (a run without PDF actions never maps it); each document keeps its own state, so parallel runs
// share nothing. Every output goes through the atomic writer: a failure leaves no file half-written and an
// existing output as it was; outputs of many files are committed together at the end.
#pragma once

#include <vector>

#include "RTL/SysUtils.h"

namespace ZCPDF {

using namespace Kestrix;

KX_DECLARE_EXCEPTION(EPDFKitError)

// The output formats of a conversion, by the kit's numbers.
enum class TPDFKitFormat { HTML = 1, BMP, EMF, Excel, JPEG, RTF, Text, TIFF, XHTML };

class TPDFDocument {
 public:
  TPDFDocument();
  ~TPDFDocument();
  TPDFDocument(const TPDFDocument&) = delete;
  TPDFDocument& operator=(const TPDFDocument&) = delete;

  bool IncludeOutlines = false;
  bool IncludeFormFields = false;
  bool RenameLikeNameFields = false;

  // Merges the files into output (which may be one of them).
  void MergeDocs(const std::vector<String>& files, const String& output);
  // Creates the output's temporary file first: EFCreateError when its folder does not take it.
  void BeginOutput(const String& output);
  // Lays the HTML at (x, y) on the range's pages of input into the output begun.
  void TextOut(const String& input, const String& html, const String& range, double x, double y);
  // The HTML flowed onto Letter pages in the box (points); written to output. The page count.
  int HtmlToPdf(const String& html, double left, double top, double width, double height, const String& output);
  // Loads the PDF; its page count.
  int Load(const String& input);
  // Every page in the format; single-image formats write page k >= 2 to name + "_k" + extension.
  int Convert(const String& input, TPDFKitFormat format, const String& output);
  // Warnings of the libraries since the last call (damage they repaired and the like).
  std::vector<String> TakeWarnings();

  struct TOutput;

 private:
  std::vector<String> FWarnings;
  TOutput* FOutput = nullptr;
};

// The file a single-image format writes page number to.
String PDFPageFileName(const String& output, int page);

}  // namespace ZCPDF
