/*
 * Runs a PDF action: Execute gives the derived operation a fresh document and sends the warnings
 * left in it afterwards. The helpers report failures as messages and return false.
 */
#include "ZCPDFBaseAction.h"

#include "Core/Actions/Kestrix.Core.Actions.RunSupport.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "RTL/Reflection.h"
#include "ZCPDFKit.h"

namespace ZCPDF {

TZCPDFBaseAction::TZCPDFBaseAction() { SetCanTerminate(true); }

bool TZCPDFBaseAction::Execute() {
  TPDFDocument document;
  const bool result = DoPDFOperation(document);
  SendPDFWarnings(document);
  return result;
}

void TZCPDFBaseAction::SendPDFWarnings(TPDFDocument& document) {
  for (const String& w : document.TakeWarnings()) SendMessage(w, TStatusTag::Warning);
}

// Operations call this from their own catch block, since Execute catches nothing itself and an
// escaping exception would skip its warnings.
bool TZCPDFBaseAction::PDFFailed(TPDFDocument& document, const char16_t* prefix, const std::exception& failure) {
  SendPDFWarnings(document);
  SendMessage(prefix + ActionExceptionText(failure), TStatusTag::Error);
  return false;
}

// Checks that the file exists only after expansion has succeeded, so one failure gives one message
// here.
bool TZCPDFBaseAction::ExpandExistingFile(const char16_t* label, const String& text, const char16_t* missingPrefix,
                                          String& file) {
  if (!TryExpandExpression(label, text, file, true)) return false;
  if (TPathUtils::FileExists(file)) return true;
  SendMessage(missingPrefix + file, TStatusTag::Error);
  return false;
}

KX_REGISTER_CLASS(TZCPDFBaseAction, TZCAction) {}

}  // namespace ZCPDF
