// The table the PDF kit library exports. The kit holds the large PDF, text-layout and image libraries, so it
// is a library of its own, opened on the first PDF action of a run. Nothing but plain C crosses this table:
// every entry catches what its libraries raise and returns a code with a message.
#pragma once

#include <cstddef>

extern "C" {

// Where an entry writes its output: file 0 is the output's own name, file k the name with "_k+1" (a format of
// one image per file). Write returns 0, or non-zero to stop the entry with the failure the sink recorded.
struct ZCPDFKitSink {
  void* Context;
  int (*Write)(void* context, int file, const void* data, size_t size);
};

// Damage a library repaired and its other warnings, one line each.
struct ZCPDFKitLog {
  void* Context;
  void (*Warning)(void* context, const char* text);
};

struct ZCPDFKitResult {
  int Code;  // 0: done; otherwise Message says why
  char Message[2048];
  int Pages;  // pages written or loaded
};

enum : unsigned { ZCPDFKitMergeOutlines = 1, ZCPDFKitMergeFormFields = 2, ZCPDFKitMergeRenameFields = 4 };

// The conversion formats, by the number of the action's output type.
enum : int {
  ZCPDFKitHTML = 1, ZCPDFKitBMP, ZCPDFKitEMF, ZCPDFKitExcel, ZCPDFKitJPEG, ZCPDFKitRTF, ZCPDFKitText,
  ZCPDFKitTIFF, ZCPDFKitXHTML
};

struct ZCPDFKitTable {
  int Version;
  // Joins the files' pages in order into one PDF.
  void (*Merge)(const char* const* files, int count, unsigned options, const ZCPDFKitSink* sink,
                const ZCPDFKitLog* log, ZCPDFKitResult* result);
  // Lays the HTML text from (x, y), points from the top left, onto each page of the range; writes the PDF.
  void (*TextOut)(const char* input, const char* html, const char* range, double x, double y,
                  const ZCPDFKitSink* sink, const ZCPDFKitLog* log, ZCPDFKitResult* result);
  // Flows the HTML text onto Letter pages inside a box at (left, top) of the size given, in points.
  void (*HtmlToPdf)(const char* html, double left, double top, double width, double height,
                    const ZCPDFKitSink* sink, const ZCPDFKitLog* log, ZCPDFKitResult* result);
  // Loads the PDF; result->Pages is its page count.
  void (*Load)(const char* input, const ZCPDFKitLog* log, ZCPDFKitResult* result);
  // Writes every page of the PDF in the format.
  void (*Convert)(const char* input, int format, const ZCPDFKitSink* sink, const ZCPDFKitLog* log,
                  ZCPDFKitResult* result);
};

// The one symbol of the kit library.
const ZCPDFKitTable* ZCPDFKitGetTable();
}

// The pixels a single page may render to at 96 dpi; a larger page fails with a message naming the limit.
constexpr long long ZCPDFKitMaxPixels = 64LL * 1024 * 1024;
constexpr int ZCPDFKitVersion = 1;
