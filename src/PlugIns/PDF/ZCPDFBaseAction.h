// The base of the PDF actions: one PDF document per run, handed to the action's own operation.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.Base.h"

namespace ZCPDF {

using namespace Kestrix;

class TPDFDocument;

class TZCPDFBaseAction : public TZCAction {
  KX_REFLECT(TZCPDFBaseAction)

 public:
  TZCPDFBaseAction();
  bool Execute() override;

 protected:
  virtual bool DoPDFOperation(TPDFDocument& document) = 0;
  // The libraries' warnings of the document so far, as Warning messages.
  void SendPDFWarnings(TPDFDocument& document);
  // The document's warnings, then prefix + the failure's text as an Error; false.
  bool PDFFailed(TPDFDocument& document, const char16_t* prefix, const std::exception& failure);
  // The expanded name of an existing file; false after the Error line (missing: prefix + name).
  bool ExpandExistingFile(const char16_t* label, const String& text, const char16_t* missingPrefix, String& file);
};

}  // namespace ZCPDF
