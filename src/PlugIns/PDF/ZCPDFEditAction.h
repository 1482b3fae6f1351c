// PDF Insert Text: HTML-formatted text written onto a page range of a PDF at a position measured in points
// from the page's top left-hand corner, into a new file or back into the source.
#pragma once

#include "ZCPDFBaseAction.h"

namespace ZCPDF {

class TZCPDFEditAction : public TZCPDFBaseAction {
  KX_REFLECT(TZCPDFEditAction)

 public:
  String GetFormattedDescription() override;
  String GetQuickHelpFilename() override { return u"Plugins\\PDFInsertText.html"; }
  Integer GetHelpTopicID() override { return 7980; }

  // Published state (the class block describes it).
  String FInputPDFFile;
  String FOutputPDFFile;
  String FHTMLTextOut;
  String FTextOutX;
  String FTextOutY;
  String FPageRange;
  bool FEditInputFile = false;

 protected:
  bool DoPDFOperation(TPDFDocument& document) override;

 private:
  bool ExpandPosition(const char16_t* label, const String& text, const char16_t* invalid, double& value);
};

}  // namespace ZCPDF
