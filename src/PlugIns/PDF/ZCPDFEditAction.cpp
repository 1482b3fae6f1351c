/*
 * Writes HTML text onto chosen pages of a PDF at a given position. The settings are expanded and
 * checked first, then BeginOutput creates the temporary output file, and TextOut fills and commits
 * it. BeginOutput must come before TextOut, which refuses to run without it. Both work on the
 * document passed in, which also collects the warnings sent at the end.
 */
#include "ZCPDFEditAction.h"

#include "RTL/Reflection.h"
#include "ZCPDFKit.h"

namespace ZCPDF {

// Expands the expression, trims it and reads it as a number: " 72.5 " gives 72.5. False means that
// either step failed, and the caller then stops; for text that is no number, the message is the
// given prefix plus the expanded text.
bool TZCPDFEditAction::ExpandPosition(const char16_t* label, const String& text, const char16_t* invalid,
                                      double& value) {
  String expanded;
  if (!TryExpandExpression(label, text, expanded, true)) return false;
  // The fixed settings: "72.5" reads the same on every machine.
  if (TryStrToFloat(Trim(expanded), value)) return true;
  SendMessage(invalid + expanded, TStatusTag::Error);
  return false;
}

bool TZCPDFEditAction::DoPDFOperation(TPDFDocument& document) {
  String input, output, range, html;
  if (!ExpandExistingFile(u"Input PDF File", FInputPDFFile, u"Input File not found: ", input)) return false;
  // Input and output may be the same path, because the old file is replaced only at the commit,
  // after the kit has finished with it.
  if (FEditInputFile) output = input;
  else if (!TryExpandExpression(u"Output PDF File", FOutputPDFFile, output, true)) return false;
  double x = 0, y = 0;
  if (!ExpandPosition(u"X Location", FTextOutX, u"X location is not a valid integer: ", x)) return false;
  if (!ExpandPosition(u"Y Location", FTextOutY, u"Y location is not a valid integer: ", y)) return false;
  if (!TryExpandExpression(u"Page Range", FPageRange, range, false)) return false;
  // A blank range means the first page only, not the whole document.
  if (Trim(range).empty()) range = u"1";
  // The output is written whole beside its final name and replaces it only when complete: a failed edit
  // leaves the old file (or none), never a half-changed copy.
  try {
    // Has its own handler so that a target that cannot be created is told apart from a failure
    // while the text is inserted.
    document.BeginOutput(output);
  } catch (const std::exception&) {
    SendMessage(u"Error creating output file: " + output, TStatusTag::Error);
    return false;
  }
  if (!TryExpandExpression(u"HTML Text", FHTMLTextOut, html, false)) return false;
  try {
    document.TextOut(input, html, range, x, y);
    SendPDFWarnings(document);
    SendMessage(u"Added text to " + output, TStatusTag::Success);
    return true;
  } catch (const std::exception& e) {
    return PDFFailed(document, u"Error inserting text: ", e);
  }
}

String TZCPDFEditAction::GetFormattedDescription() {
  String d = GetActionName() + u" [ Add text at " + FTextOutX + u"," + FTextOutY + u" to " + FInputPDFFile;
  // When the input is edited in place there is no second file to show, so the arrow part is left
  // out.
  if (!FEditInputFile) d += u" => " + FOutputPDFFile;
  return d + u" ]";
}

KX_REGISTER_CLASS(TZCPDFEditAction, TZCPDFBaseAction) {
  c.Attribute<SerializeAsAttribute>(u"action.pdf.edit");
  c.Property(u"InputPDFFile", &T::FInputPDFFile);
  c.Property(u"OutputPDFFile", &T::FOutputPDFFile);
  c.Property(u"HTMLTextOut", &T::FHTMLTextOut);
  c.Property(u"TextOutX", &T::FTextOutX);
  c.Property(u"TextOutY", &T::FTextOutY);
  c.Property(u"PageRange", &T::FPageRange);
  c.Property(u"EditInputFile", &T::FEditInputFile);
}
KX_ACTION_CLASS(TZCPDFEditAction, {.ActionName = u"PDF Insert Text"});

}  // namespace ZCPDF
