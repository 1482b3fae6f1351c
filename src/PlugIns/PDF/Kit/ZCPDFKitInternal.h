// What the kit's units share: the failure they raise, the sink and log they write through.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "ZCPDFKitApi.h"

namespace ZCPDF::Kit {

// A failure whose text the entry returns as it stands.
struct EKitError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The entry's output: a failed write stops the entry with the sink's own failure.
class TKitOutput {
 public:
  explicit TKitOutput(const ZCPDFKitSink* sink) : FSink(sink) {}
  void Write(int file, const void* data, size_t size);
  void Write(int file, const std::string& bytes) { Write(file, bytes.data(), bytes.size()); }

 private:
  const ZCPDFKitSink* FSink;
};

// Raised when the sink refused a write: its context holds the reason.
struct EKitSinkFailed {};

class TKitLog {
 public:
  explicit TKitLog(const ZCPDFKitLog* log) : FLog(log) {}
  void Warning(const std::string& text) const;

 private:
  const ZCPDFKitLog* FLog;
};

// A positioned word of a page: points from the top left.
struct TKitWord {
  std::string Text;  // UTF-8
  double X, Y, Width, Height;
  bool SpaceAfter;
};

// The words of a page grouped into lines, top to bottom.
struct TKitLine {
  double X, Y, Height;
  std::string Text;
};
std::vector<TKitLine> KitGroupLines(const std::vector<TKitWord>& words);

void KitMerge(const std::vector<std::string>& files, unsigned options, TKitOutput& out, const TKitLog& log);
void KitTextOut(const std::string& input, const std::string& html, const std::string& range, double x, double y,
                TKitOutput& out, const TKitLog& log);
int KitHtmlToPdf(const std::string& html, double left, double top, double width, double height, TKitOutput& out);
int KitLoad(const std::string& input, const TKitLog& log);
int KitConvert(const std::string& input, int format, TKitOutput& out, const TKitLog& log);

}  // namespace ZCPDF::Kit
