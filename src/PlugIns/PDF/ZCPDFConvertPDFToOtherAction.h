// Convert PDF: every page of a PDF file written in one of nine formats.
#pragma once

#include "ZCPDFBaseAction.h"

namespace ZCPDF {

KX_ENUM(TPDFOutputType, Byte, otUnknown, otHTML, otBMP, otEMF, otExcel, otJPEG, otRTF, otText, otTIFF, otXHTML)

String OutputTypeToText(TPDFOutputType type);

class TZCPDFConvertPDFToOtherAction : public TZCPDFBaseAction {
  KX_REFLECT(TZCPDFConvertPDFToOtherAction)

 public:
  String GetFormattedDescription() override;
  String GetQuickHelpFilename() override { return u"Plugins\\ConvertPDF.html"; }
  Integer GetHelpTopicID() override { return 7990; }

  // Published state (the class block describes it).
  String FOutputFile;
  String FSourcePDFFile;
  TPDFOutputType FOutputType = TPDFOutputType::otUnknown;

 protected:
  bool DoPDFOperation(TPDFDocument& document) override;
};

}  // namespace ZCPDF
