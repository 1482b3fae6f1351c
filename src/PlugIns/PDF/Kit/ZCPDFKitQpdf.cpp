/*
 * Creates, reads and writes qpdf documents for the kit. The open functions and KitQpdfEmpty start
 * from KitQpdfNew, whose private logger discards console output, while collected warnings stay in
 * the document until KitQpdfWarnings fetches them.
 */
#include "ZCPDFKitQpdf.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFWriter.hh>

namespace ZCPDF::Kit {

namespace {

std::unique_ptr<QPDF> KitQpdfNew() {
  auto pdf = std::make_unique<QPDF>();
  auto logger = QPDFLogger::create();
  logger->setInfo(logger->discard());
  logger->setWarn(logger->discard());
  logger->setError(logger->discard());
  pdf->setLogger(logger);
  pdf->setSuppressWarnings(true);
  return pdf;
}

class TKitPipe : public Pipeline {
 public:
  explicit TKitPipe(TKitOutput& out) : Pipeline("kit output", nullptr), FOut(out) {}
  void write(unsigned char const* data, size_t len) override { FOut.Write(0, data, len); }
  void finish() override {}

 private:
  TKitOutput& FOut;
};

}  // namespace

std::unique_ptr<QPDF> KitQpdfOpen(const std::string& file) {
  auto pdf = KitQpdfNew();
  pdf->processFile(file.c_str());
  return pdf;
}

// qpdf reads the buffer in place, so bytes must outlive the returned document; name stands in for
// a file name in messages.
std::unique_ptr<QPDF> KitQpdfOpenMemory(const std::string& name, const std::string& bytes) {
  auto pdf = KitQpdfNew();
  pdf->processMemoryFile(name.c_str(), bytes.data(), bytes.size());
  return pdf;
}

std::unique_ptr<QPDF> KitQpdfEmpty() {
  auto pdf = KitQpdfNew();
  pdf->emptyPDF();
  return pdf;
}

void KitQpdfWarnings(QPDF& pdf, const TKitLog& log) {
  for (const QPDFExc& w : pdf.getWarnings()) log.Warning(w.what());
}

void KitQpdfWrite(QPDF& pdf, TKitOutput& out) {
  // Declared before the writer so that it outlives it; a failing sink raises EKitSinkFailed out of
  // write().
  TKitPipe pipe(out);
  QPDFWriter writer(pdf);
  writer.setOutputPipeline(&pipe);
  writer.write();
}

}  // namespace ZCPDF::Kit
