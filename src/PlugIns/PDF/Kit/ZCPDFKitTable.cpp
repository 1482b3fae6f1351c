// The kit's exported table: each entry runs its work and turns whatever was raised into a code and a message.
#include <cstring>
#include <exception>

#include <qpdf/QPDFExc.hh>

#include "ZCPDFKitInternal.h"

namespace ZCPDF::Kit {

// The sink reports failure by a nonzero return; raising it as an exception unwinds the running
// work up to TableRun, which reports code 2.
void TKitOutput::Write(int file, const void* data, size_t size) {
  if (FSink->Write(FSink->Context, file, data, size) != 0) throw EKitSinkFailed{};
}

void TKitLog::Warning(const std::string& text) const {
  if (FLog && FLog->Warning) FLog->Warning(FLog->Context, text.c_str());
}

namespace {

// strncpy leaves no terminator when the message fills the array, so the last byte is set by hand
// and long messages are cut.
void TableFail(ZCPDFKitResult* result, int code, const char* message) {
  result->Code = code;
  std::strncpy(result->Message, message, sizeof result->Message - 1);
  result->Message[sizeof result->Message - 1] = '\0';
}

// The entries are called through plain function pointers, so no exception may leave here. The
// result is reset first, and QPDFExc and bad_alloc must be caught before their base std::exception
// to be told apart.
template <class F>
void TableRun(ZCPDFKitResult* result, F&& work) noexcept {
  result->Code = 0;
  result->Message[0] = '\0';
  result->Pages = 0;
  try {
    work();
  } catch (const EKitSinkFailed&) {
    TableFail(result, 2, "");  // the sink holds the reason
  } catch (const QPDFExc& e) {
    TableFail(result, 1, e.what());
  } catch (const std::bad_alloc&) {
    TableFail(result, 1, "Out of memory");
  } catch (const std::exception& e) {
    TableFail(result, 1, e.what());
  } catch (...) {
    TableFail(result, 1, "Unknown failure in the PDF kit");
  }
}

void TableMerge(const char* const* files, int count, unsigned options, const ZCPDFKitSink* sink,
                const ZCPDFKitLog* log, ZCPDFKitResult* result) {
  TableRun(result, [&] {
    // Argument conversions also happen inside the lambda, so running out of memory while copying
    // the file names becomes a result too.
    TKitOutput out(sink);
    KitMerge(std::vector<std::string>(files, files + count), options, out, TKitLog(log));
  });
}

void TableTextOut(const char* input, const char* html, const char* range, double x, double y,
                  const ZCPDFKitSink* sink, const ZCPDFKitLog* log, ZCPDFKitResult* result) {
  TableRun(result, [&] {
    TKitOutput out(sink);
    KitTextOut(input, html, range, x, y, out, TKitLog(log));
  });
}

void TableHtmlToPdf(const char* html, double left, double top, double width, double height,
                    const ZCPDFKitSink* sink, const ZCPDFKitLog*, ZCPDFKitResult* result) {
  TableRun(result, [&] {
    TKitOutput out(sink);
    // Assigned after the work returns, so Pages stays 0 on failure.
    result->Pages = KitHtmlToPdf(html, left, top, width, height, out);
  });
}

void TableLoad(const char* input, const ZCPDFKitLog* log, ZCPDFKitResult* result) {
  TableRun(result, [&] { result->Pages = KitLoad(input, TKitLog(log)); });
}

void TableConvert(const char* input, int format, const ZCPDFKitSink* sink, const ZCPDFKitLog* log,
                  ZCPDFKitResult* result) {
  TableRun(result, [&] {
    TKitOutput out(sink);
    result->Pages = KitConvert(input, format, out, TKitLog(log));
  });
}

// Filled by position: the order must match the fields of ZCPDFKitTable.
constexpr ZCPDFKitTable kTable{ZCPDFKitVersion, TableMerge, TableTextOut, TableHtmlToPdf, TableLoad, TableConvert};

}  // namespace
}  // namespace ZCPDF::Kit

// C linkage keeps the exported name unmangled; the table is static, so the caller must not free
// it.
extern "C" __attribute__((visibility("default"))) const ZCPDFKitTable* ZCPDFKitGetTable() {
  return &ZCPDF::Kit::kTable;
}
