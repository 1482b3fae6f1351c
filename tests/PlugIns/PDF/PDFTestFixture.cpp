/*
 * Builds a PDF in memory from raw qpdf objects and writes it to disk. The pages come first because
 * outline items and the form field refer to them. The outline, field and encryption are each added
 * only when their string is not empty.
 */
#include "PDFTestFixture.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

namespace ZCPDF::Testing {

void WriteTestPdf(const std::string& path, const TTestPdf& wanted) {
  QPDF pdf;
  pdf.emptyPDF();
  // An indirect object, so all pages and the form's resources share one font.
  QPDFObjectHandle font = pdf.makeIndirectObject(QPDFObjectHandle::parse(
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
  std::vector<QPDFObjectHandle> pages;
  for (const std::string& text : wanted.Pages) {
    QPDFObjectHandle page = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 " + std::to_string(wanted.Width) + " " +
                                std::to_string(wanted.Height) + "] /Resources << /Font << >> >> >>"));
    page.getKey("/Resources").getKey("/Font").replaceKey("/F1", font);
    // The text goes into a PDF string unescaped, so it must hold no unbalanced parenthesis or
    // backslash. The baseline is at 700, which is 92 points below the top of a 792-point page.
    page.replaceKey("/Contents",
                    QPDFObjectHandle::newStream(&pdf, "BT /F1 24 Tf 72 700 Td (" + text + ") Tj ET\n"));
    pdf.addPage(page, false);
    pages.push_back(page);
  }
  if (!wanted.OutlinePrefix.empty()) {
    QPDFObjectHandle root = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Outlines >>"));
    // Stays uninitialized until the first item is made, which is how the loop recognises that
    // item.
    QPDFObjectHandle previous;
    for (size_t i = 0; i < pages.size(); ++i) {
      QPDFObjectHandle item = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
      item.replaceKey("/Title", QPDFObjectHandle::newString(wanted.OutlinePrefix + " " + std::to_string(i + 1)));
      item.replaceKey("/Parent", root);
      QPDFObjectHandle dest = QPDFObjectHandle::newArray();
      dest.appendItem(pages[i]);
      dest.appendItem(QPDFObjectHandle::newName("/Fit"));
      item.replaceKey("/Dest", dest);
      if (previous.isInitialized()) {
        previous.replaceKey("/Next", item);
        item.replaceKey("/Prev", previous);
      } else {
        root.replaceKey("/First", item);
      }
      // Overwritten on every pass, so it ends at the final item.
      root.replaceKey("/Last", item);
      previous = item;
    }
    root.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(pages.size())));
    pdf.getRoot().replaceKey("/Outlines", root);
  }
  // The field's widget needs a page to sit on, so without pages it is skipped.
  if (!wanted.FieldName.empty() && !pages.empty()) {
    // Field and widget are one dictionary, so the same indirect object goes into both the page's
    // annotations and the form's field list.
    QPDFObjectHandle field = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /FT /Tx /Type /Annot /Subtype /Widget /Rect [72 600 300 620] /F 4 /DA (/Helv 12 Tf 0 g) >>"));
    field.replaceKey("/T", QPDFObjectHandle::newUnicodeString(wanted.FieldName));
    field.replaceKey("/V", QPDFObjectHandle::newUnicodeString(wanted.FieldValue));
    field.replaceKey("/P", pages[0]);
    pages[0].replaceKey("/Annots", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{field}));
    QPDFObjectHandle acro = QPDFObjectHandle::parse("<< /DA (/Helv 12 Tf 0 g) /DR << /Font << >> >> >>");
    // The appearance string names /Helv, so the form's resources must define it.
    acro.getKey("/DR").getKey("/Font").replaceKey("/Helv", font);
    acro.replaceKey("/Fields", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{field}));
    pdf.getRoot().replaceKey("/AcroForm", pdf.makeIndirectObject(acro));
  }
  QPDFWriter writer(pdf, path.c_str());
  // Encryption has to be set before write.
  if (!wanted.UserPassword.empty())
    writer.setR6EncryptionParameters(wanted.UserPassword.c_str(), "owner", true, true, true, true, true, true,
                                     qpdf_r3p_full, true);
  writer.write();
}

}  // namespace ZCPDF::Testing
