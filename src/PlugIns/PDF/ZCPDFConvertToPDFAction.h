// Convert to PDF: an RTF document laid out onto Letter pages of a new PDF file.
#pragma once

#include "ZCPDFBaseAction.h"

namespace ZCPDF {

class TZCPDFConvertToPDFAction : public TZCPDFBaseAction {
  KX_REFLECT(TZCPDFConvertToPDFAction)

 public:
  String GetFormattedDescription() override;
  String GetQuickHelpFilename() override { return u"Plugins\\ConvertToPDF.html"; }
  Integer GetHelpTopicID() override { return 7970; }

  // Published state (the class block describes it).
  String FOutputPDFFile;
  String FSourceFile;

 protected:
  bool DoPDFOperation(TPDFDocument& document) override;
};

// The RTF document as HTML, by unrtf run in a private folder that is removed afterwards; lines unrtf writes
// to its error stream go to warnings.
String RtfToHtml(const String& rtfFile, std::vector<String>& warnings);

}  // namespace ZCPDF
