// The file formats the conversion writes, each from a page's lines of text or its rendered pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ZCPDFKitInternal.h"

namespace ZCPDF::Kit {

struct TKitPageText {
  double Width, Height;  // points
  std::vector<TKitLine> Lines;
};

// Rendered pixels: rows top down, 4 bytes a pixel in memory order blue, green, red, alpha.
struct TKitPixels {
  int Width = 0, Height = 0, Stride = 0;
  const unsigned char* Data = nullptr;
};

std::string KitWriteHtml(const std::vector<TKitPageText>& pages, bool xhtml);
std::string KitWriteRtf(const std::vector<TKitPageText>& pages);
std::string KitWriteExcel(const std::vector<TKitPageText>& pages);
std::string KitWriteBmp(const TKitPixels& pixels);
std::string KitWriteEmf(const TKitPixels& pixels);
std::string KitWriteJpeg(const TKitPixels& pixels);

// A multi-page LZW TIFF built in memory, a page at a time.
class TKitTiffWriter {
 public:
  TKitTiffWriter();
  ~TKitTiffWriter();
  TKitTiffWriter(const TKitTiffWriter&) = delete;
  TKitTiffWriter& operator=(const TKitTiffWriter&) = delete;
  void AddPage(const TKitPixels& pixels, int number, int count);
  std::string Finish();

 private:
  struct TState;
  TState* F;
};

}  // namespace ZCPDF::Kit
