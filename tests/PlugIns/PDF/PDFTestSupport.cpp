#include "PDFTestSupport.h"

#include <sys/wait.h>
#include <unistd.h>


#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

namespace ZCPDF::Testing {

void WriteTestPdf(const std::string& path, const TTestPdf& wanted) {
  QPDF pdf;
  pdf.emptyPDF();
  QPDFObjectHandle font = pdf.makeIndirectObject(QPDFObjectHandle::parse(
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
  std::vector<QPDFObjectHandle> pages;
  for (const std::string& text : wanted.Pages) {
    QPDFObjectHandle page = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 " + std::to_string(wanted.Width) + " " +
                                std::to_string(wanted.Height) + "] /Resources << /Font << >> >> >>"));
    page.getKey("/Resources").getKey("/Font").replaceKey("/F1", font);
    page.replaceKey("/Contents",
                    QPDFObjectHandle::newStream(&pdf, "BT /F1 24 Tf 72 700 Td (" + text + ") Tj ET\n"));
    pdf.addPage(page, false);
    pages.push_back(page);
  }
  if (!wanted.OutlinePrefix.empty()) {
    QPDFObjectHandle root = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Outlines >>"));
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
      root.replaceKey("/Last", item);
      previous = item;
    }
    root.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(pages.size())));
    pdf.getRoot().replaceKey("/Outlines", root);
  }
  if (!wanted.FieldName.empty() && !pages.empty()) {
    QPDFObjectHandle field = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /FT /Tx /Type /Annot /Subtype /Widget /Rect [72 600 300 620] /F 4 /DA (/Helv 12 Tf 0 g) >>"));
    field.replaceKey("/T", QPDFObjectHandle::newUnicodeString(wanted.FieldName));
    field.replaceKey("/V", QPDFObjectHandle::newUnicodeString(wanted.FieldValue));
    field.replaceKey("/P", pages[0]);
    pages[0].replaceKey("/Annots", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{field}));
    QPDFObjectHandle acro = QPDFObjectHandle::parse("<< /DA (/Helv 12 Tf 0 g) /DR << /Font << >> >> >>");
    acro.getKey("/DR").getKey("/Font").replaceKey("/Helv", font);
    acro.replaceKey("/Fields", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{field}));
    pdf.getRoot().replaceKey("/AcroForm", pdf.makeIndirectObject(acro));
  }
  QPDFWriter writer(pdf, path.c_str());
  if (!wanted.UserPassword.empty())
    writer.setR6EncryptionParameters(wanted.UserPassword.c_str(), "owner", true, true, true, true, true, true,
                                     qpdf_r3p_full, true);
  writer.write();
}

std::string RunTool(const std::vector<std::string>& argv, int* code) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    ::close(fds[1]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (code) *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

int PdfPageCount(const std::string& path) {
  const std::string out = RunTool({"qpdf", "--show-npages", path});
  return out.empty() ? -1 : std::stoi(out);
}

std::string PdfText(const std::string& path, int page) {
  std::vector<std::string> argv{"pdftotext", "-q"};
  if (page > 0) argv.insert(argv.end(), {"-f", std::to_string(page), "-l", std::to_string(page)});
  argv.insert(argv.end(), {path, "-"});
  return RunTool(argv);
}

std::string PdfJson(const std::string& path) {
  return RunTool({"qpdf", "--json", "--json-key=outlines", "--json-key=acroform", path});
}

}  // namespace ZCPDF::Testing

namespace ZCPDF::Testing {
String Describe(const Ref<IZCAction>& action) {
  return dynamic_cast<TZCAction*>(action->GetObjectImplmentation())->GetFormattedDescription();
}
}  // namespace ZCPDF::Testing

// fontconfig keeps blocks of its configuration, read once per process, where the leak checker cannot see
// them.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
