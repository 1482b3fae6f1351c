/*
 * Joins two PDF files into one output. The action checks that both inputs exist, expands the
 * output name, copies its three options onto the document and lets MergeDocs do the work and the
 * commit. Expansion and merge share one handler, so an exception from either is reported through
 * PDFFailed.
 */
#include "ZCPDFMergeAction.h"

#include "RTL/Reflection.h"
#include "ZCPDFKit.h"

namespace ZCPDF {

bool TZCPDFMergeAction::DoPDFOperation(TPDFDocument& document) {
  try {
    String file1, file2, output;
    if (!ExpandExistingFile(u"PDF File 1", FPDFFile1, u"PDF File not found: ", file1)) return false;
    if (!ExpandExistingFile(u"PDF File 2", FPDFFile2, u"PDF File not found: ", file2)) return false;
    if (!TryExpandExpression(u"Output PDF File", FOutputPDFFile, output, true)) return false;
    // MergeDocs takes the options from the document's fields, not as arguments, so they have to be
    // set before the call.
    document.IncludeOutlines = FIncludeOutlines;
    document.RenameLikeNameFields = FRenameLikeNameFields;
    document.IncludeFormFields = FIncludeFormFields;
    // The order of the list is the order handed to the kit: file 1, then file 2.
    document.MergeDocs({file1, file2}, output);
    SendPDFWarnings(document);
    SendMessage(u"Merged documents", TStatusTag::Success);
    return true;
  } catch (const std::exception& e) {
    return PDFFailed(document, u"Error merging PDF files: ", e);
  }
}

String TZCPDFMergeAction::GetFormattedDescription() {
  return GetActionName() + u" [ " + FPDFFile1 + u" + " + FPDFFile2 + u" => " + FOutputPDFFile + u" ]";
}

KX_REGISTER_CLASS(TZCPDFMergeAction, TZCPDFBaseAction) {
  c.Attribute<SerializeAsAttribute>(u"action.pdf.merge");
  c.Property(u"PDFFile1", &T::FPDFFile1);
  c.Property(u"PDFFile2", &T::FPDFFile2);
  c.Property(u"OutputPDFFile", &T::FOutputPDFFile);
  c.Property(u"IncludeOutlines", &T::FIncludeOutlines);
  c.Property(u"IncludeFormFields", &T::FIncludeFormFields);
  c.Property(u"RenameLikeNameFields", &T::FRenameLikeNameFields);
}
KX_ACTION_CLASS(TZCPDFMergeAction, {.ActionName = u"PDF Merge Files"});

}  // namespace ZCPDF
