/*
 * Turns lines of page text or rendered pixels into complete files held in strings. HTML, RTF,
 * Excel, BMP and EMF are assembled by hand, the binary ones from little-endian fields whose sizes
 * and offsets must agree with the bytes appended later. JPEG and TIFF go through libjpeg and
 * libtiff with memory as the destination, and their failures come back as EKitError. TIFF alone is
 * built in steps: construct a TKitTiffWriter, call AddPage for each page, then Finish once.
 */
#include "ZCPDFKitWriters.h"

#include "ZCPDFKitMarkup.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <tiffio.h>

namespace ZCPDF::Kit {

namespace {

// Appends the lowest bytes of value, least significant first, whatever the host's byte order:
// 0x0600 in 2 bytes becomes 00 06. Higher bytes are dropped silently, so the caller must pick a
// width that fits.
void WriterLE(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// UTF-8 to UTF-16 code units; the text comes from our own extraction and is valid.
std::u16string WriterUtf16(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    uint32_t c = b;
    int len = 1;
    // The lead byte gives the sequence length and its own payload bits; each following byte adds
    // six more.
    if (b >= 0xF0) c = b & 0x07, len = 4;
    else if (b >= 0xE0) c = b & 0x0F, len = 3;
    else if (b >= 0xC0) c = b & 0x1F, len = 2;
    for (int k = 1; k < len && i + k < s.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += len;
    // Code points above 0xFFFF need a surrogate pair: U+1F600 leaves 0xF600 after the subtraction,
    // giving 0xD83D and 0xDE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

// Converts points to whole CSS pixels at 96 per inch, rounding by adding a half before the cut: 12
// points give 16px, 595 give 793px.
std::string WriterPx(double points) { return std::to_string(static_cast<long>(points * 96.0 / 72.0 + 0.5)) + "px"; }

void WriterRect(std::string& out, uint64_t left, uint64_t top, uint64_t right, uint64_t bottom) {
  for (uint64_t v : {left, top, right, bottom}) WriterLE(out, v, 4);
}

// Rows bottom up, 4 bytes a pixel: the layout of a 32-bit device-independent bitmap.
void WriterDibBits(std::string& out, const TKitPixels& p) {
  // Copies Width * 4 bytes of a row and not Stride, so padding at the end of source rows stays out
  // and the size matches the one in the header.
  for (int y = p.Height - 1; y >= 0; --y)
    out.append(reinterpret_cast<const char*>(p.Data + static_cast<size_t>(y) * static_cast<size_t>(p.Stride)),
               static_cast<size_t>(p.Width) * 4);
}

// Writes exactly 40 bytes, the size the BMP and EMF offsets count on. A positive height declares
// the rows bottom up, which is the order WriterDibBits appends them in.
void WriterBitmapInfoHeader(std::string& out, const TKitPixels& p) {
  WriterLE(out, 40, 4);
  WriterLE(out, static_cast<uint32_t>(p.Width), 4);
  WriterLE(out, static_cast<uint32_t>(p.Height), 4);
  WriterLE(out, 1, 2);
  WriterLE(out, 32, 2);
  WriterLE(out, 0, 4);  // uncompressed
  WriterLE(out, static_cast<uint64_t>(p.Width) * static_cast<uint64_t>(p.Height) * 4, 4);
  WriterLE(out, 3780, 4);  // 96 dpi in pixels per metre
  WriterLE(out, 3780, 4);
  WriterLE(out, 0, 4);
  WriterLE(out, 0, 4);
}

// The length field counts the body without these four leading bytes and has 16 bits, so a body
// must stay below 65536 bytes. The longest label from KitWriteExcel takes 6 + 3 + 510 = 519.
void WriterRecord(std::string& out, uint16_t type, const std::string& body) {
  WriterLE(out, type, 2);
  WriterLE(out, body.size(), 2);
  out += body;
}

// The length counts UTF-16 units, not bytes, and lengthBytes is the width of that count.
std::string WriterBiffString16(const std::u16string& s, int lengthBytes) {
  std::string out;
  WriterLE(out, s.size(), lengthBytes);
  out += '\x01';  // UTF-16 characters
  for (char16_t c : s) WriterLE(out, c, 2);
  return out;
}

std::string WriterBof(uint16_t kind) {
  std::string b;
  WriterLE(b, 0x0600, 2);
  WriterLE(b, kind, 2);
  WriterLE(b, 0x0DBB, 2);
  WriterLE(b, 0x07CC, 2);
  WriterLE(b, 0, 4);
  WriterLE(b, 6, 4);
  return b;
}

// The compound file holding one stream, "Workbook", at least 4096 bytes long so that it lives in ordinary
// sectors rather than the mini stream.
std::string WriterCompoundFile(std::string workbook) {
  constexpr uint32_t kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF, kFatSector = 0xFFFFFFFD;
  // Kept from before the padding, since the directory entry needs the stream's own length.
  const size_t streamSize = workbook.size();
  if (workbook.size() < 4096) workbook.resize(4096, '\0');
  // Rounds up to whole 512-byte sectors: 5000 bytes become 5120, or 10 sectors.
  workbook.resize((workbook.size() + 511) / 512 * 512, '\0');
  const uint32_t dataSectors = static_cast<uint32_t>(workbook.size() / 512);
  // The allocation table has one 4-byte entry per sector, 128 to a sector, and must also cover the
  // directory and itself, so its size is grown until it fits. With 126 data sectors one is enough
  // (126 + 1 + 1 = 128); with 127 a second is needed.
  uint32_t fatSectors = 1;
  while ((dataSectors + 1 + fatSectors + 127) / 128 > fatSectors) ++fatSectors;
  // The header has room for 109 table sectors and no extension is written, which limits the
  // workbook to 13842 data sectors, about 7 MB.
  if (fatSectors > 109) throw EKitError("The document is too large for an Excel file");
  // Sector numbers start after the 512-byte header: the workbook from 0, then one directory
  // sector, then the allocation table. The appends below must keep this order.
  const uint32_t dirSector = dataSectors;

  std::string out;
  out.append("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  out.append(16, '\0');
  WriterLE(out, 0x003E, 2);
  WriterLE(out, 0x0003, 2);
  WriterLE(out, 0xFFFE, 2);
  WriterLE(out, 9, 2);
  WriterLE(out, 6, 2);
  out.append(6, '\0');
  WriterLE(out, 0, 4);
  WriterLE(out, fatSectors, 4);
  WriterLE(out, dirSector, 4);
  WriterLE(out, 0, 4);
  WriterLE(out, 4096, 4);
  WriterLE(out, kEnd, 4);
  WriterLE(out, 0, 4);
  WriterLE(out, kEnd, 4);
  WriterLE(out, 0, 4);
  // Lists where the allocation table's sectors are; these 109 slots also complete the header to
  // 512 bytes.
  for (uint32_t i = 0; i < 109; ++i) WriterLE(out, i < fatSectors ? dirSector + 1 + i : kFree, 4);
  out += workbook;

  std::string dir;
  // Builds one directory entry of exactly 128 bytes, so the four entries below fill one sector.
  // The name's length is in bytes and includes the terminator: "Root Entry" gives (10 + 1) * 2 =
  // 22.
  auto entry = [&dir](const std::u16string& name, uint8_t type, uint32_t child, uint32_t start, uint32_t size) {
    std::string e;
    for (char16_t c : name) WriterLE(e, c, 2);
    e.resize(64, '\0');
    WriterLE(e, name.empty() ? 0 : (name.size() + 1) * 2, 2);
    e += static_cast<char>(type);
    e += '\x01';
    WriterLE(e, 0xFFFFFFFF, 4);
    WriterLE(e, 0xFFFFFFFF, 4);
    WriterLE(e, child, 4);
    e.append(16 + 4 + 16, '\0');
    WriterLE(e, start, 4);
    WriterLE(e, size, 8);
    dir += e;
  };
  entry(u"Root Entry", 5, 1, kEnd, 0);
  // A short stream is declared as 4096 bytes, padding included, because a smaller size would make
  // readers look for it in the mini stream.
  entry(u"Workbook", 2, 0xFFFFFFFF, 0, static_cast<uint32_t>(std::max<size_t>(streamSize, 4096)));
  entry(u"", 0, 0xFFFFFFFF, 0, 0);
  entry(u"", 0, 0xFFFFFFFF, 0, 0);
  out += dir;

  std::string fat;
  // Each entry names the next sector of its chain. Eight data sectors give 1, 2, 3, 4, 5, 6, 7 and
  // then the end mark; the directory is a chain of one.
  for (uint32_t i = 0; i < dataSectors; ++i) WriterLE(fat, i + 1 < dataSectors ? i + 1 : kEnd, 4);
  WriterLE(fat, kEnd, 4);
  for (uint32_t i = 0; i < fatSectors; ++i) WriterLE(fat, kFatSector, 4);
  while (fat.size() < fatSectors * 512u) WriterLE(fat, kFree, 4);
  out += fat;
  return out;
}

// libtiff's messages go to the running conversion, never to the console.
thread_local std::string* tKitTiffError = nullptr;
// Keeps the first message, as later ones tend to be consequences of it. With no conversion
// registered on this thread the message is dropped.
void WriterTiffError(const char* module, const char* format, va_list args) {
  if (!tKitTiffError) return;
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  if (tKitTiffError->empty()) *tKitTiffError = std::string(module ? module : "TIFF") + ": " + text;
}
void WriterTiffWarning(const char*, const char*, va_list) {}

// The file libtiff believes it is working on: the bytes and the current offset, moved by the
// callbacks below.
struct TWriterMemory {
  std::string Data;
  toff_t Position = 0;
};

tsize_t WriterTiffRead(thandle_t h, tdata_t buf, tsize_t size) {
  auto* m = static_cast<TWriterMemory*>(h);
  if (m->Position >= m->Data.size()) return 0;
  const size_t n = std::min<size_t>(static_cast<size_t>(size), m->Data.size() - m->Position);
  std::memcpy(buf, m->Data.data() + m->Position, n);
  m->Position += n;
  return static_cast<tsize_t>(n);
}
tsize_t WriterTiffWrite(thandle_t h, tdata_t buf, tsize_t size) {
  auto* m = static_cast<TWriterMemory*>(h);
  // Grows the data only when the write ends past it, because libtiff also goes back to patch
  // offsets already written. A gap left by a seek past the end is filled with zeros.
  if (m->Position + static_cast<size_t>(size) > m->Data.size()) m->Data.resize(m->Position + static_cast<size_t>(size));
  std::memcpy(m->Data.data() + m->Position, buf, static_cast<size_t>(size));
  m->Position += static_cast<size_t>(size);
  return size;
}
toff_t WriterTiffSeek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<TWriterMemory*>(h);
  if (whence == SEEK_SET) m->Position = off;
  else if (whence == SEEK_CUR) m->Position += off;
  else m->Position = m->Data.size() + off;
  return m->Position;
}
// Nothing to release: the bytes belong to the writer's state and must survive TIFFClose so that
// Finish can hand them out.
int WriterTiffClose(thandle_t) { return 0; }
toff_t WriterTiffSize(thandle_t h) { return static_cast<TWriterMemory*>(h)->Data.size(); }
// Zero says that mapping is unavailable, so libtiff uses the read callback.
int WriterTiffMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void WriterTiffUnmap(thandle_t, tdata_t, toff_t) {}

// Manager must stay the first member: libjpeg hands back a pointer to it, which WriterJpegExit
// casts to the whole structure.
struct TWriterJpegError {
  jpeg_error_mgr Manager;
  std::jmp_buf Jump;
  char Message[JMSG_LENGTH_MAX];
};
// libjpeg expects error_exit not to return, so the text is saved and control jumps back to the
// setjmp in WriterJpegEncode.
void WriterJpegExit(j_common_ptr info) {
  auto* e = reinterpret_cast<TWriterJpegError*>(info->err);
  (*info->err->format_message)(info, e->Message);
  std::longjmp(e->Jump, 1);
}
void WriterJpegQuiet(j_common_ptr) {}

// Only plain data lives here, as the error path jumps out of it.
bool WriterJpegEncode(const TKitPixels& p, unsigned char* row, unsigned char** buffer, unsigned long* size,
                      char* message) {
  jpeg_compress_struct info;
  TWriterJpegError error;
  info.err = jpeg_std_error(&error.Manager);
  error.Manager.error_exit = WriterJpegExit;
  error.Manager.output_message = WriterJpegQuiet;
  // Reached a second time through longjmp when libjpeg fails. The text is copied to the caller
  // because error ends with this function.
  if (setjmp(error.Jump)) {
    jpeg_destroy_compress(&info);
    std::memcpy(message, error.Message, JMSG_LENGTH_MAX);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, buffer, size);
  info.image_width = static_cast<JDIMENSION>(p.Width);
  info.image_height = static_cast<JDIMENSION>(p.Height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 90, TRUE);
  info.density_unit = 1;
  info.X_density = info.Y_density = 96;
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    const unsigned char* src = p.Data + static_cast<size_t>(info.next_scanline) * static_cast<size_t>(p.Stride);
    for (int x = 0; x < p.Width; ++x) {
      // Reorders blue, green, red, alpha into the red, green, blue that libjpeg was told to
      // expect; alpha is dropped.
      row[3 * x] = src[4 * x + 2];
      row[3 * x + 1] = src[4 * x + 1];
      row[3 * x + 2] = src[4 * x];
    }
    JSAMPROW rows[1] = {row};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

}  // namespace

// Each page becomes a relatively positioned box, so the absolute left and top of its lines count
// from that page's corner. The XHTML variant differs only in the prologue.
std::string KitWriteHtml(const std::vector<TKitPageText>& pages, bool xhtml) {
  std::string out;
  if (xhtml)
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
           "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\n"
           "<html xmlns=\"http://www.w3.org/1999/xhtml\">\n<head>\n"
           "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\" />\n<title>PDF</title>\n";
  else
    out += "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"UTF-8\">\n<title>PDF</title>\n";
  out += "</head>\n<body>\n";
  int number = 0;
  for (const TKitPageText& page : pages) {
    out += "<div id=\"page" + std::to_string(++number) + "\" style=\"position:relative;width:" + WriterPx(page.Width) +
           ";height:" + WriterPx(page.Height) + ";border:1px solid #ccc;margin-bottom:8px\">\n";
    for (const TKitLine& line : page.Lines) {
      // The font is set a little smaller than the line: a height of 12 points gives 10.2 points,
      // or 14px.
      out += "<div style=\"position:absolute;white-space:nowrap;left:" + WriterPx(line.X) + ";top:" + WriterPx(line.Y) +
             ";font-size:" + WriterPx(line.Height * 0.85) + "\">";
      KitXmlEscape(out, line.Text);
      out += "</div>\n";
    }
    out += "</div>\n";
  }
  out += "</body>\n</html>\n";
  return out;
}

// Puts every line in its own paragraph, with a page break between pages and none before the first.
std::string KitWriteRtf(const std::vector<TKitPageText>& pages) {
  std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\uc1\\f0\\fs22\n";
  for (size_t p = 0; p < pages.size(); ++p) {
    if (p > 0) out += "\\page\n";
    for (const TKitLine& line : pages[p].Lines) {
      for (char16_t c : WriterUtf16(line.Text)) {
        if (c == '\\' || c == '{' || c == '}') out += '\\', out += static_cast<char>(c);
        else if (c >= 0x20 && c < 0x80) out += static_cast<char>(c);
        else out += "\\u" + std::to_string(static_cast<int16_t>(c)) + "?";
      }
      out += "\\par\n";
    }
  }
  out += "}\n";
  return out;
}

// Makes one sheet per page with each line of text in its own row of the first column, then puts
// the workbook-wide records in front and wraps it all in a compound file.
std::string KitWriteExcel(const std::vector<TKitPageText>& pages) {
  std::vector<std::string> sheets;
  for (const TKitPageText& page : pages) {
    std::string s;
    WriterRecord(s, 0x0809, WriterBof(0x0010));
    // Row numbers are stored in 16 bits, so lines beyond this limit are left out.
    const size_t rows = std::min<size_t>(page.Lines.size(), 65535);
    std::string dim;
    WriterLE(dim, 0, 4);
    // The end of the used range is exclusive: it is one past the last row, and one past the last
    // column just below.
    WriterLE(dim, rows, 4);
    WriterLE(dim, 0, 2);
    WriterLE(dim, rows ? 1 : 0, 2);
    WriterLE(dim, 0, 2);
    WriterRecord(s, 0x0200, dim);
    for (size_t r = 0; r < rows; ++r) {
      std::u16string text = WriterUtf16(page.Lines[r].Text);
      if (text.size() > 255) text.resize(255);  // a cell's text in a label record
      std::string label;
      WriterLE(label, r, 2);
      WriterLE(label, 0, 2);
      WriterLE(label, 0, 2);
      label += WriterBiffString16(text, 2);
      WriterRecord(s, 0x0204, label);
    }
    WriterRecord(s, 0x000A, {});
    sheets.push_back(std::move(s));
  }
  // Builds the records that precede the sheets, among them each sheet's name and its start within
  // the stream.
  auto globals = [&](const std::vector<uint32_t>& offsets) {
    std::string g;
    WriterRecord(g, 0x0809, WriterBof(0x0005));
    std::string cp;
    WriterLE(cp, 1200, 2);
    WriterRecord(g, 0x0042, cp);
    for (size_t i = 0; i < sheets.size(); ++i) {
      std::string b;
      WriterLE(b, offsets.empty() ? 0 : offsets[i], 4);
      b += '\0';
      b += '\0';
      const std::string name = "Page " + std::to_string(i + 1);
      b += static_cast<char>(name.size());
      b += '\0';
      b += name;
      WriterRecord(g, 0x0085, b);
    }
    WriterRecord(g, 0x000A, {});
    return g;
  };
  // The offsets depend on the size of the part that contains them, so it is built once with zeros
  // to measure it. Offsets take 4 bytes whatever their value, so the second build has the same
  // size. With one page that is 20 + 6 + 18 + 4 = 48, and the first sheet starts at 48.
  const size_t globalSize = globals({}).size();
  std::vector<uint32_t> offsets;
  size_t at = globalSize;
  for (const std::string& s : sheets) {
    offsets.push_back(static_cast<uint32_t>(at));
    at += s.size();
  }
  std::string workbook = globals(offsets);
  for (const std::string& s : sheets) workbook += s;
  return WriterCompoundFile(std::move(workbook));
}

std::string KitWriteBmp(const TKitPixels& p) {
  const uint64_t bits = static_cast<uint64_t>(p.Width) * static_cast<uint64_t>(p.Height) * 4;
  std::string out = "BM";
  // File size and pixel offset count a 14-byte file header and the 40-byte bitmap header: a 10 by
  // 10 picture gives 54 + 400 = 454 bytes.
  WriterLE(out, 14 + 40 + bits, 4);
  WriterLE(out, 0, 4);
  WriterLE(out, 14 + 40, 4);
  WriterBitmapInfoHeader(out, p);
  WriterDibBits(out, p);
  return out;
}

std::string KitWriteEmf(const TKitPixels& p) {
  const uint64_t bits = static_cast<uint64_t>(p.Width) * static_cast<uint64_t>(p.Height) * 4;
  // The header must state the whole file's size, so the records are summed up first. For 10 by 10
  // pixels the bitmap record takes 80 + 40 + 400 = 520 bytes and the file 88 + 520 + 20 = 628.
  const uint64_t stretchSize = 80 + 40 + bits, total = 88 + stretchSize + 20;
  std::string out;
  // Header record.
  WriterLE(out, 1, 4);
  WriterLE(out, 88, 4);
  WriterRect(out, 0, 0, static_cast<uint64_t>(p.Width - 1), static_cast<uint64_t>(p.Height - 1));
  // The frame is in hundredths of a millimetre at 96 dpi: 96 pixels give 2540. The bounds above
  // are inclusive pixels, hence the minus one.
  const auto hundredthsMm = [](int px) { return static_cast<uint64_t>(px * 2540.0 / 96.0); };
  WriterRect(out, 0, 0, hundredthsMm(p.Width), hundredthsMm(p.Height));
  WriterLE(out, 0x464D4520, 4);  // " EMF"
  WriterLE(out, 0x00010000, 4);
  WriterLE(out, total, 4);
  WriterLE(out, 3, 4);  // records
  WriterLE(out, 1, 2);  // handles
  WriterLE(out, 0, 2);
  WriterLE(out, 0, 4);
  WriterLE(out, 0, 4);
  WriterLE(out, 0, 4);
  WriterLE(out, static_cast<uint32_t>(p.Width), 4);
  WriterLE(out, static_cast<uint32_t>(p.Height), 4);
  WriterLE(out, static_cast<uint32_t>(p.Width * 25.4 / 96.0), 4);
  WriterLE(out, static_cast<uint32_t>(p.Height * 25.4 / 96.0), 4);
  // The page as one bitmap.
  WriterLE(out, 81, 4);
  WriterLE(out, stretchSize, 4);
  WriterRect(out, 0, 0, static_cast<uint64_t>(p.Width - 1), static_cast<uint64_t>(p.Height - 1));
  WriterLE(out, 0, 4);
  WriterLE(out, 0, 4);
  WriterLE(out, 0, 4);
  WriterLE(out, 0, 4);
  WriterLE(out, static_cast<uint32_t>(p.Width), 4);
  WriterLE(out, static_cast<uint32_t>(p.Height), 4);
  // Offsets from the start of this record, each followed by its size: the bitmap header at 80 with
  // 40 bytes, the pixels right after it at 120.
  WriterLE(out, 80, 4);
  WriterLE(out, 40, 4);
  WriterLE(out, 120, 4);
  WriterLE(out, bits, 4);
  WriterLE(out, 0, 4);           // DIB_RGB_COLORS
  WriterLE(out, 0x00CC0020, 4);  // SRCCOPY
  WriterLE(out, static_cast<uint32_t>(p.Width), 4);
  WriterLE(out, static_cast<uint32_t>(p.Height), 4);
  WriterBitmapInfoHeader(out, p);
  WriterDibBits(out, p);
  // End record.
  WriterLE(out, 14, 4);
  WriterLE(out, 20, 4);
  WriterLE(out, 0, 4);
  WriterLE(out, 16, 4);
  WriterLE(out, 20, 4);
  return out;
}

std::string KitWriteJpeg(const TKitPixels& p) {
  std::vector<unsigned char> row(static_cast<size_t>(p.Width) * 3);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  char message[JMSG_LENGTH_MAX] = {};
  const bool ok = WriterJpegEncode(p, row.data(), &buffer, &size, message);
  std::string out = ok ? std::string(reinterpret_cast<const char*>(buffer), size) : std::string();
  // libjpeg allocated the buffer with malloc, so it is freed here before the possible throw; free
  // accepts null if nothing was allocated.
  std::free(buffer);
  if (!ok) throw EKitError(std::string("JPEG: ") + message);
  return out;
}

struct TKitTiffWriter::TState {
  TWriterMemory Memory;
  TIFF* Tiff = nullptr;
  std::string Error;
};

TKitTiffWriter::TKitTiffWriter() : F(new TState) {
  // libtiff's handlers are global to the process, so they are installed once; tKitTiffError then
  // leads each message to the conversion running on its thread.
  static const bool handlers = [] {
    TIFFSetErrorHandler(WriterTiffError);
    TIFFSetWarningHandler(WriterTiffWarning);
    return true;
  }();
  (void)handlers;
  tKitTiffError = &F->Error;
  F->Tiff = TIFFClientOpen("output", "w", &F->Memory, WriterTiffRead, WriterTiffWrite, WriterTiffSeek, WriterTiffClose,
                           WriterTiffSize, WriterTiffMap, WriterTiffUnmap);
  tKitTiffError = nullptr;
  if (!F->Tiff) {
    // Copied before F is deleted. The destructor does not run when a constructor throws, so the
    // state is released here.
    const std::string error = F->Error;
    delete F;
    throw EKitError("TIFF: " + error);
  }
}

// Closes the file if Finish was not reached, for example after a failed page.
TKitTiffWriter::~TKitTiffWriter() {
  if (F->Tiff) TIFFClose(F->Tiff);
  delete F;
}

// Writes one page as its own TIFF directory. number counts from 1 while the tag counts from 0:
// page 1 of 3 is stored as 0 and 3. Must not be called after Finish, which leaves no open file.
void TKitTiffWriter::AddPage(const TKitPixels& p, int number, int count) {
  TIFF* t = F->Tiff;
  tKitTiffError = &F->Error;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(p.Width));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(p.Height));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // Compression comes before the predictor, because libtiff knows the predictor tag only once the
  // LZW codec is chosen.
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
  TIFFSetField(t, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(number - 1), static_cast<uint16_t>(count));
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(t, TIFFTAG_XRESOLUTION, 96.0f);
  TIFFSetField(t, TIFFTAG_YRESOLUTION, 96.0f);
  // The default strip size is computed from the width and sample layout, so those tags must be set
  // by now.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
  std::vector<unsigned char> row(static_cast<size_t>(p.Width) * 3);
  bool ok = true;
  for (int y = 0; y < p.Height && ok; ++y) {
    const unsigned char* src = p.Data + static_cast<size_t>(y) * static_cast<size_t>(p.Stride);
    for (int x = 0; x < p.Width; ++x) {
      row[3 * x] = src[4 * x + 2];
      row[3 * x + 1] = src[4 * x + 1];
      row[3 * x + 2] = src[4 * x];
    }
    ok = TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), 0) >= 0;
  }
  ok = ok && TIFFWriteDirectory(t);
  tKitTiffError = nullptr;
  if (!ok) throw EKitError("TIFF: " + (F->Error.empty() ? std::string("write failed") : F->Error));
}

// Closing writes out what libtiff still holds, so it must come before the data is moved away.
// Clearing Tiff keeps the destructor from closing it again.
std::string TKitTiffWriter::Finish() {
  tKitTiffError = &F->Error;
  TIFFClose(F->Tiff);
  F->Tiff = nullptr;
  tKitTiffError = nullptr;
  return std::move(F->Memory.Data);
}

}  // namespace ZCPDF::Kit
