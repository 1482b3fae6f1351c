// The PDF kit against the command-line tools of the libraries it is built on, in the same run: merging 100
// ten-page PDFs (the merge's list of files) against "qpdf --empty --pages … --", and the conversion of a
// 300-page PDF to text against "pdftotext". The kit library is opened as the plug-in opens it.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include "BenchSupport.h"
#include "Kit/ZCPDFKitApi.h"

using namespace Kestrix::Bench;
namespace fs = std::filesystem;

namespace {

// Pages of a few lines of text each, as a report would have.
void MakePdf(const std::string& path, int pages, int first) {
  QPDF pdf;
  // Creates the catalog and empty page tree, which must exist before objects and pages are added.
  pdf.emptyPDF();
  // Being indirect, the font is stored once and every page refers to it.
  QPDFObjectHandle font = pdf.makeIndirectObject(
      QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
  for (int p = 0; p < pages; ++p) {
    // The quote operator moves down by the 14-point leading before it shows a line, so the 40
    // lines run from y = 726 to y = 180 and stay on the 792-point page.
    std::string content = "BT /F1 11 Tf 72 740 Td 14 TL\n";
    for (int line = 0; line < 40; ++line)
      content += "(Page " + std::to_string(first + p) + " line " + std::to_string(line) +
                 " of the quarterly report with figures 12345 67890) '\n";
    content += "ET\n";
    QPDFObjectHandle page = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] /Resources << /Font << >> >> >>"));
    // The handles share the page's own dictionaries, so this fills in the empty Font entry made
    // above. The name must match the /F1 in the content.
    page.getKey("/Resources").getKey("/Font").replaceKey("/F1", font);
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
    // False appends the page at the end, which keeps the page numbers in order.
    pdf.addPage(page, false);
  }
  QPDFWriter writer(pdf, path.c_str());
  writer.write();
}

// The kit's output callback: the context is the FILE pointer placed in the sink, and a short write
// returns 1.
int BenchWrite(void* context, int, const void* data, size_t size) {
  return std::fwrite(data, 1, size, static_cast<FILE*>(context)) == size ? 0 : 1;
}

// Any non-zero status ends the run, so a tool that failed is never timed. That includes qpdf
// finishing with warnings only.
void Shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

// With rounds at 5 each side runs six times and the medians cover the last five. The sides
// alternate, so a slow spell of the machine tends to touch both.
template <class Ours, class Reference>
void Rounds(const char* what, const char* reference, double target, int rounds, Ours ours, Reference ref) {
  if (!Wanted(what)) return;
  std::vector<double> a, b;
  for (int i = 0; i <= rounds; ++i) {  // the first round warms both sides
    const double x = Seconds(ours);
    const double y = Seconds(ref);
    if (i == 0) continue;
    a.push_back(x);
    b.push_back(y);
  }
  PrintRow(what, reference, target, Median(a), Median(b));
}

}  // namespace

int main(int argc, char** argv) {
  SetFilter(argc, argv);
  // RTLD_NOW makes an unresolved function fail here and not in a timed round; RTLD_LOCAL keeps the
  // kit's symbols from serving libraries loaded later.
  void* kit = dlopen(LUMACRON_PDF_KIT, RTLD_NOW | RTLD_LOCAL);
  auto get = kit ? reinterpret_cast<const ZCPDFKitTable* (*)()>(dlsym(kit, "ZCPDFKitGetTable")) : nullptr;
  if (!get) {
    std::fprintf(stderr, "cannot load %s\n", LUMACRON_PDF_KIT);
    return 1;
  }
  const ZCPDFKitTable* table = get();
  const fs::path root = fs::temp_directory_path() / ("bench_pdf_" + std::to_string(::getpid()));
  fs::create_directories(root);
  PrintHeader();

  std::vector<std::string> files;
  for (int i = 0; i < 100; ++i) {
    files.push_back((root / ("in" + std::to_string(i) + ".pdf")).string());
    // File i starts at page i × 10, so the hundred inputs carry the numbers 0 to 999 without
    // repeats.
    MakePdf(files.back(), 10, i * 10);
  }
  // These pointers borrow from the strings in files, which must stay unchanged until the merge
  // rounds are over.
  std::vector<const char*> names;
  for (const std::string& f : files) names.push_back(f.c_str());
  const std::string merged = (root / "merged.pdf").string(), reference = (root / "reference.pdf").string();
  std::string pages;
  for (const std::string& f : files) pages += " '" + f + "'";
  Rounds(
      "Merge: 100 PDFs of 10 pages", "qpdf --empty --pages", 1.3, 5,
      [&] {
        // Opening and closing the output is timed too, as the command-line tool also writes its
        // own file.
        FILE* out = std::fopen(merged.c_str(), "wb");
        ZCPDFKitSink sink{out, BenchWrite};
        ZCPDFKitResult result{};
        table->Merge(names.data(), static_cast<int>(names.size()), 0, &sink, nullptr, &result);
        std::fclose(out);
        if (result.Code != 0) std::exit(1);
      },
      [&] { Shell("qpdf --empty --pages" + pages + " -- '" + reference + "'"); });

  const std::string big = (root / "big.pdf").string(), text = (root / "big.txt").string(),
                    referenceText = (root / "reference.txt").string();
  MakePdf(big, 300, 1);
  Rounds(
      "Convert PDF to Text: 300 pages", "pdftotext", 1.5, 5,
      [&] {
        FILE* out = std::fopen(text.c_str(), "wb");
        ZCPDFKitSink sink{out, BenchWrite};
        ZCPDFKitResult result{};
        table->Convert(big.c_str(), ZCPDFKitText, &sink, nullptr, &result);
        std::fclose(out);
        if (result.Code != 0) std::exit(1);
      },
      [&] { Shell("pdftotext -q '" + big + "' '" + referenceText + "'"); });
  fs::remove_all(root);
  return 0;
}
