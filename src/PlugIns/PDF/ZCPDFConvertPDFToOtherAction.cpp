/*
 * Converts a PDF file to the chosen output type. The operation expands both names, loads the
 * source, converts it and reports the page count; anything thrown on the way ends in PDFFailed.
 */
#include "ZCPDFConvertPDFToOtherAction.h"

#include "Core/Utils/Kestrix.Core.Utils.Files.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "RTL/Reflection.h"
#include "ZCPDFKit.h"

namespace ZCPDF {

// The texts are in the order of the enum's values. A negative value turns into a huge index
// through the cast, so it also falls back to "Unknown".
String OutputTypeToText(TPDFOutputType type) {
  static const char16_t* const texts[] = {u"Unknown", u"HTML", u"BMP",  u"EMF",  u"Excel",
                                          u"JPEG",    u"RTF",  u"Text", u"TIFF", u"XHTML"};
  const auto i = static_cast<size_t>(type);
  return i < std::size(texts) ? texts[i] : texts[0];
}

bool TZCPDFConvertPDFToOtherAction::DoPDFOperation(TPDFDocument& document) {
  String source, output;
  if (!ExpandExistingFile(u"Source PDF File", FSourcePDFFile, u"Source File not found: ", source)) return false;
  if (!TryExpandExpression(u"Output File", FOutputFile, output, true)) return false;
  try {
    document.Load(source);
    // Tested after loading, so a source that cannot be read is reported first; the load's warnings
    // go out before the error.
    if (FOutputType == TPDFOutputType::otUnknown) {
      SendPDFWarnings(document);
      SendMessage(u"Unknown output type", TStatusTag::Error);
      return false;
    }
    SendMessage(u"Converting to " + OutputTypeToText(FOutputType), TStatusTag::Information);
    SendMessage(u"Output to " + output, TStatusTag::Information);
    // The action's output types and the kit's formats share their numbers.
    const int pages = document.Convert(source, static_cast<TPDFKitFormat>(FOutputType), output);
    // Sent here so that the warnings come before the closing success line; Execute then sends only
    // what is still left.
    SendPDFWarnings(document);
    SendMessage(u"Processed " + IntToStr(pages) + u" pages", TStatusTag::Success);
    return true;
  } catch (const std::exception& e) {
    return PDFFailed(document, u"Error converting: ", e);
  }
}

String TZCPDFConvertPDFToOtherAction::GetFormattedDescription() {
  return GetActionName() + u" [ Converting " + FSourcePDFFile + u" to " + OutputTypeToText(FOutputType) + u" => " +
         FOutputFile + u" ]";
}

KX_REGISTER_CLASS(TZCPDFConvertPDFToOtherAction, TZCPDFBaseAction) {
  c.Attribute<SerializeAsAttribute>(u"action.pdf.convert.from");
  c.Property(u"OutputFile", &T::FOutputFile);
  c.Property(u"SourcePDFFile", &T::FSourcePDFFile);
  c.Property(u"OutputType", &T::FOutputType).Default(TPDFOutputType::otUnknown);
}
KX_ACTION_CLASS(TZCPDFConvertPDFToOtherAction, {.ActionName = u"Convert PDF"});

}  // namespace ZCPDF
