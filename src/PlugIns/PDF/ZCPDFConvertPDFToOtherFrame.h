// The "Convert to Options" page of Convert PDF, as a model: the output file and the ticked format button.
#pragma once

#include "ZCPDFConvertPDFToOtherAction.h"

namespace ZCPDF {

// The model of the "Convert to Options" page's output choice: the visible radio buttons by caption.
class TPDFConvertPDFToOtherFrameModel {
 public:
  String OutputFile;
  String Checked;  // the caption of the ticked button ("HTML", "Bitmap", … or a hidden "PNG", "SVG", "WMF")

  // From and to the action's OutputFile and OutputType.
  void ReadActionData(const String& outputFile, TPDFOutputType outputType);
  void WriteActionData(String& outputFile, TPDFOutputType& outputType) const;
  // A file chosen with the browse button: taken, then the button of its extension ticked.
  void OutputFileChosen(const String& file);
  // The mouse released on a button: ticks it and gives a named output file the button's extension.
  void ButtonClicked(const String& caption);
};

}  // namespace ZCPDF
