#include "ZCPDFConvertPDFToOtherAction.h"

#include "Core/Actions/Kestrix.Core.Actions.RunSupport.h"
#include "Core/Utils/Kestrix.Core.Utils.Files.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "RTL/Reflection.h"
#include "ZCPDFKit.h"

namespace ZCPDF {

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
    if (FOutputType == TPDFOutputType::otUnknown) {
      SendPDFWarnings(document);
      SendMessage(u"Unknown output type", TStatusTag::Error);
      return false;
    }
    SendMessage(u"Converting to " + OutputTypeToText(FOutputType), TStatusTag::Information);
    SendMessage(u"Output to " + output, TStatusTag::Information);
    // The action's output types and the kit's formats share their numbers.
    const int pages = document.Convert(source, static_cast<TPDFKitFormat>(FOutputType), output);
    SendPDFWarnings(document);
    SendMessage(u"Processed " + IntToStr(pages) + u" pages", TStatusTag::Success);
    return true;
  } catch (const std::exception& e) {
    SendPDFWarnings(document);
    SendMessage(u"Error converting: " + ActionExceptionText(e), TStatusTag::Error);
    return false;
  }
}

String TZCPDFConvertPDFToOtherAction::GetFormattedDescription() {
  return GetActionName() + u" [ Converting " + FSourcePDFFile + u" to " + OutputTypeToText(FOutputType) + u" => " +
         FOutputFile + u" ]";
}

namespace {

struct TConvertButton {
  const char16_t* Caption;
  TPDFOutputType Type;  // otUnknown: a hidden button without an output type
  const char16_t* Extension;
};

const TConvertButton kConvertButtons[] = {
    {u"HTML", TPDFOutputType::otHTML, u".html"},    {u"Excel", TPDFOutputType::otExcel, u".xls"},
    {u"Bitmap", TPDFOutputType::otBMP, u".bmp"},    {u"XHTML", TPDFOutputType::otXHTML, u".xhtml"},
    {u"Jpeg", TPDFOutputType::otJPEG, u".jpg"},     {u"EMF", TPDFOutputType::otEMF, u".emf"},
    {u"RTF", TPDFOutputType::otRTF, u".rtf"},       {u"Text", TPDFOutputType::otText, u".txt"},
    {u"TIFF", TPDFOutputType::otTIFF, u".tiff"},    {u"PNG", TPDFOutputType::otUnknown, u".png"},
    {u"SVG", TPDFOutputType::otUnknown, u".svg"},   {u"WMF", TPDFOutputType::otUnknown, u".wmf"},
};

struct TConvertExtension {
  const char16_t* Extension;
  const char16_t* Caption;
  bool ToHtm;  // the file's extension becomes ".htm"
};

const TConvertExtension kConvertExtensions[] = {
    {u".HTM", u"HTML", true},   {u".HTML", u"HTML", true}, {u".ASPX", u"HTML", true},  {u".ASP", u"HTML", true},
    {u".BMP", u"Bitmap", false}, {u".PNG", u"PNG", false},  {u".xls", u"Excel", false}, {u".EMF", u"EMF", false},
    {u".wmf", u"WMF", false},   {u".TIFF", u"TIFF", false}, {u".xhtml", u"XHTML", true}, {u".xhtm", u"XHTML", true},
    {u".SVG", u"SVG", false},   {u".RTF", u"RTF", false},  {u".Txt", u"Text", false},  {u".jpg", u"Jpeg", false},
};

}  // namespace

void TPDFConvertPDFToOtherFrameModel::ReadActionData(const TZCPDFConvertPDFToOtherAction& action) {
  OutputFile = action.FOutputFile;
  Checked = u"HTML";
  for (const TConvertButton& b : kConvertButtons)
    if (b.Type == action.FOutputType && b.Type != TPDFOutputType::otUnknown) Checked = b.Caption;
}

void TPDFConvertPDFToOtherFrameModel::WriteActionData(TZCPDFConvertPDFToOtherAction& action) const {
  action.FOutputFile = OutputFile;
  for (const TConvertButton& b : kConvertButtons)
    if (Checked == b.Caption && b.Type != TPDFOutputType::otUnknown) action.FOutputType = b.Type;
}

void TPDFConvertPDFToOtherFrameModel::OutputFileChosen(const String& file) {
  OutputFile = file;
  const String ext = TPathUtils::ExtractFileExt(file);
  for (const TConvertExtension& e : kConvertExtensions) {
    if (!AnsiSameText(ext, e.Extension)) continue;
    if (e.ToHtm) OutputFile = ChangeFileExt(file, u".htm");
    Checked = e.Caption;
    return;
  }
}

void TPDFConvertPDFToOtherFrameModel::ButtonClicked(const String& caption) {
  for (const TConvertButton& b : kConvertButtons) {
    if (!AnsiSameText(caption, b.Caption)) continue;
    Checked = b.Caption;
    if (!OutputFile.empty()) OutputFile = ChangeFileExt(OutputFile, b.Extension);
    return;
  }
}

KX_REGISTER_CLASS(TZCPDFConvertPDFToOtherAction, TZCPDFBaseAction) {
  c.Attribute<SerializeAsAttribute>(u"action.pdf.convert.from");
  c.Property(u"OutputFile", &T::FOutputFile);
  c.Property(u"SourcePDFFile", &T::FSourcePDFFile);
  c.Property(u"OutputType", &T::FOutputType).Default(TPDFOutputType::otUnknown);
}
KX_ACTION_CLASS(TZCPDFConvertPDFToOtherAction, {.ActionName = u"Convert PDF"});

}  // namespace ZCPDF
