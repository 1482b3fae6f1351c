// PDF Merge Files: joins two PDF files into a new one, optionally with their outlines and form fields.
#pragma once

#include "ZCPDFBaseAction.h"

namespace ZCPDF {

class TZCPDFMergeAction : public TZCPDFBaseAction {
  KX_REFLECT(TZCPDFMergeAction)

 public:
  String GetFormattedDescription() override;
  String GetQuickHelpFilename() override { return u"Plugins\\PDFMerge.html"; }
  Integer GetHelpTopicID() override { return 7960; }

  // Published state (the class block describes it).
  String FPDFFile1;
  String FPDFFile2;
  String FOutputPDFFile;
  bool FIncludeOutlines = false;
  bool FIncludeFormFields = false;
  bool FRenameLikeNameFields = false;

 protected:
  bool DoPDFOperation(TPDFDocument& document) override;
};

}  // namespace ZCPDF
