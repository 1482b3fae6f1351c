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

// The model of the "Convert to Options" page's output choice: the visible radio buttons by caption.
class TPDFConvertPDFToOtherFrameModel {
 public:
  String OutputFile;
  String Checked;  // the caption of the ticked button ("HTML", "Bitmap", … or a hidden "PNG", "SVG", "WMF")

  void ReadActionData(const TZCPDFConvertPDFToOtherAction& action);
  void WriteActionData(TZCPDFConvertPDFToOtherAction& action) const;
  // A file chosen with the browse button: taken, then the button of its extension ticked.
  void OutputFileChosen(const String& file);
  // The mouse released on a button: ticks it and gives a named output file the button's extension.
  void ButtonClicked(const String& caption);
};

}  // namespace ZCPDF
