/*
 * Keeps an output file name and a ticked format button in step, in both directions. Picking a file
 * ticks the button that belongs to its extension, and clicking a button rewrites the extension of
 * the file already named. Two tables drive this: one lists the buttons with their type and
 * extension, the other maps typed extensions to button captions. Values are copied in from the
 * action and back out to it, so nothing reaches the action until WriteActionData runs.
 */
#include "ZCPDFConvertPDFToOtherFrame.h"

#include "Core/Utils/Kestrix.Core.Utils.Files.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"

namespace ZCPDF {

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

// Several extensions may lead to one caption, which is why this is a separate table from the
// buttons.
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

void TPDFConvertPDFToOtherFrameModel::ReadActionData(const String& outputFile, TPDFOutputType outputType) {
  OutputFile = outputFile;
  // The tick for otUnknown, which the loop below skips because the hidden buttons also carry that
  // type.
  Checked = u"HTML";
  for (const TConvertButton& b : kConvertButtons)
    if (b.Type == outputType && b.Type != TPDFOutputType::otUnknown) Checked = b.Caption;
}

void TPDFConvertPDFToOtherFrameModel::WriteActionData(String& outputFile, TPDFOutputType& outputType) const {
  outputFile = OutputFile;
  // A ticked hidden button matches by caption but is passed over, so the caller's outputType keeps
  // the value it came in with.
  for (const TConvertButton& b : kConvertButtons)
    if (Checked == b.Caption && b.Type != TPDFOutputType::otUnknown) outputType = b.Type;
}

void TPDFConvertPDFToOtherFrameModel::OutputFileChosen(const String& file) {
  OutputFile = file;
  const String ext = TPathUtils::ExtractFileExt(file);
  for (const TConvertExtension& e : kConvertExtensions) {
    // The comparison ignores case, so the mixed spelling in the table has no effect. "report.aspx"
    // meets ".ASPX", becomes "report.htm" and ticks HTML. An extension in no row leaves the tick
    // as it was.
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
    // An empty name stays empty, as it would otherwise turn into a bare extension. With
    // "report.htm" named, a click on Excel gives "report.xls".
    if (!OutputFile.empty()) OutputFile = ChangeFileExt(OutputFile, b.Extension);
    return;
  }
}

}  // namespace ZCPDF
