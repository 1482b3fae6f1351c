// Conversion: poppler reads each page's positioned words and renders its pixels at 96 dpi; our writers turn
// them into the output format.
#include <cmath>
#include <memory>
#include <mutex>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include "ZCPDFKitWriters.h"

namespace ZCPDF::Kit {

namespace {

// Poppler reports through one process-wide function; each thread collects its own run's messages.
thread_local std::vector<std::string>* tKitPopplerMessages = nullptr;

// Messages on a thread with no run in progress are dropped, and a run keeps at most 100, so a
// badly damaged file can't grow the list without limit.
void ConvertPopplerMessage(const std::string& message, void*) {
  if (tKitPopplerMessages && tKitPopplerMessages->size() < 100) tKitPopplerMessages->push_back(message);
}

// Collects poppler's messages for one run on the current thread and passes them to the log when it
// goes out of scope. Only one may be alive per thread: a second would take over the slot, and its
// destructor would clear it for the first.
class TConvertMessages {
 public:
  explicit TConvertMessages(const TKitLog& log) : FLog(log) {
    static std::once_flag once;
    std::call_once(once, [] { poppler::set_debug_error_function(ConvertPopplerMessage, nullptr); });
    tKitPopplerMessages = &FMessages;
  }
  ~TConvertMessages() {
    // The slot is cleared first, so that nothing can be added to FMessages while the loop walks it
    // or after it is gone.
    tKitPopplerMessages = nullptr;
    for (const std::string& m : FMessages) FLog.Warning(m);
  }
  TConvertMessages(const TConvertMessages&) = delete;
  TConvertMessages& operator=(const TConvertMessages&) = delete;
  // Joins the messages as "a; b" and empties the list, so text that went into an error isn't
  // logged again as warnings by the destructor.
  std::string Joined() {
    std::string out;
    for (const std::string& m : FMessages) out += (out.empty() ? "" : "; ") + m;
    FMessages.clear();
    return out;
  }

 private:
  // Held by reference, so the log must outlive this object.
  const TKitLog& FLog;
  std::vector<std::string> FMessages;
};

std::unique_ptr<poppler::document> ConvertOpen(const std::string& input, TConvertMessages& messages) {
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(input));
  if (!doc) {
    const std::string why = messages.Joined();
    // Poppler gives only a null pointer on failure; the reason, if there is one, comes from the
    // messages collected during the load.
    throw EKitError("Could not read the PDF file" + (why.empty() ? std::string() : ": " + why));
  }
  if (doc->is_locked()) throw EKitError("The PDF file is encrypted");
  return doc;
}

std::string ConvertUtf8(const poppler::ustring& s) {
  const poppler::byte_array bytes = s.to_utf8();
  // The byte array carries no terminating zero, so its size has to be passed.
  return std::string(bytes.data(), bytes.size());
}

// Sizes and word boxes stay in points, unlike the rendered pixels. Words are handed to
// KitGroupLines in the order poppler lists them.
TKitPageText ConvertPageText(const poppler::page& page) {
  TKitPageText text;
  const poppler::rectf box = page.page_rect();
  text.Width = box.width();
  text.Height = box.height();
  std::vector<TKitWord> words;
  for (const poppler::text_box& t : page.text_list()) {
    const poppler::rectf r = t.bbox();
    words.push_back({ConvertUtf8(t.text()), r.x(), r.y(), r.width(), r.height(), t.has_space_after()});
  }
  text.Lines = KitGroupLines(words);
  return text;
}

// Pixels points into the memory of Image, so the two travel together and the pointer must not be
// used once the image is gone.
struct TConvertImage {
  poppler::image Image;
  TKitPixels Pixels;
};

TConvertImage ConvertRender(const poppler::page& page, int number) {
  const poppler::rectf box = page.page_rect();
  // Points are converted at 96 per 72 and rounded up: a Letter page of 612 x 792 points needs 816
  // x 1056 pixels. The check comes before rendering, so an oversized page fails before its bitmap
  // is allocated.
  const double w = std::ceil(box.width() * 96.0 / 72.0), h = std::ceil(box.height() * 96.0 / 72.0);
  if (!(w >= 1 && h >= 1) || w * h > static_cast<double>(ZCPDFKitMaxPixels))
    throw EKitError("Page " + std::to_string(number) + " is too large to render: " + std::to_string(static_cast<long long>(w)) +
                    " x " + std::to_string(static_cast<long long>(h)) + " pixels, more than " +
                    std::to_string(ZCPDFKitMaxPixels));
  poppler::page_renderer renderer;
  renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
  renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
  renderer.set_image_format(poppler::image::format_argb32);
  TConvertImage out{renderer.render_page(&page, 96, 96), {}};
  // The format is checked again on the result because the writers get raw bytes and a row length,
  // and would misread any other layout.
  if (!out.Image.is_valid() || out.Image.format() != poppler::image::format_argb32)
    throw EKitError("Page " + std::to_string(number) + " could not be rendered");
  out.Pixels = {out.Image.width(), out.Image.height(), out.Image.bytes_per_row(),
                reinterpret_cast<const unsigned char*>(out.Image.const_data())};
  return out;
}

}  // namespace

// A word stays on the current line while its vertical centre is within half the taller height of
// the centre of that line's first word. With a first word 10 high centred at 100, a word 12 high
// centred at 105 joins (5 against 6), and one at 107 starts a new line. The reference doesn't move
// along the line, so small shifts can't add up. Nothing is sorted, so the result depends on the
// order of the words.
std::vector<TKitLine> KitGroupLines(const std::vector<TKitWord>& words) {
  std::vector<TKitLine> lines;
  double center = 0, height = 0;
  bool space = false;
  for (const TKitWord& w : words) {
    const double c = w.Y + w.Height / 2;
    if (lines.empty() || std::fabs(c - center) > std::max(w.Height, height) / 2) {
      lines.push_back({w.X, w.Y, w.Height, std::string()});
      center = c;
      height = w.Height;
    } else if (space) {
      // The blank is added only once the next word has joined the same line, so a space at a
      // line's end is never carried to the next one.
      lines.back().Text += ' ';
    }
    lines.back().Text += w.Text;
    // X follows the leftmost word, while Y and Height stay those of the first.
    if (w.X < lines.back().X) lines.back().X = w.X;
    space = w.SpaceAfter;
  }
  return lines;
}

int KitLoad(const std::string& input, const TKitLog& log) {
  TConvertMessages messages(log);
  return ConvertOpen(input, messages)->pages();
}

int KitConvert(const std::string& input, int format, TKitOutput& out, const TKitLog& log) {
  // Declared before the document, so it is destroyed after it and still collects messages raised
  // while the document closes.
  TConvertMessages messages(log);
  std::unique_ptr<poppler::document> doc = ConvertOpen(input, messages);
  const int count = doc->pages();
  // Textual formats gather all pages before writing; the others render page by page. An unknown
  // format counts as non-textual and fails in the switch on the first page.
  const bool textual = format == ZCPDFKitHTML || format == ZCPDFKitXHTML || format == ZCPDFKitText ||
                       format == ZCPDFKitRTF || format == ZCPDFKitExcel;
  std::vector<TKitPageText> texts;
  std::unique_ptr<TKitTiffWriter> tiff;
  if (format == ZCPDFKitTIFF) tiff = std::make_unique<TKitTiffWriter>();
  std::string plain;
  for (int i = 0; i < count; ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    if (!page) throw EKitError("Page " + std::to_string(i + 1) + " could not be read");
    if (format == ZCPDFKitText) {
      // Plain text needs no positions: the page's text in reading order, a form feed after each page.
      std::string text = ConvertUtf8(page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout));
      // Poppler ends a page with its own blank line and form feed: one line break and one form feed stay.
      while (!text.empty() && (text.back() == '\f' || text.back() == '\n' || text.back() == '\r')) text.pop_back();
      // An empty page adds only its form feed, which keeps later pages in step: "A", an empty page
      // and "B" give "A\n\f\fB\n\f".
      if (!text.empty()) text += '\n';
      plain += text;
      plain += '\f';
      continue;
    }
    if (textual) {
      texts.push_back(ConvertPageText(*page));
      continue;
    }
    // The image lives for this pass only, so a writer must be done with the pixels when its call
    // returns.
    const TConvertImage image = ConvertRender(*page, i + 1);
    switch (format) {
      case ZCPDFKitTIFF: tiff->AddPage(image.Pixels, i + 1, count); break;
      // The page index is the sink's file number: the first page goes to the output's own name,
      // the second to the name with "_2".
      case ZCPDFKitBMP: out.Write(i, KitWriteBmp(image.Pixels)); break;
      case ZCPDFKitJPEG: out.Write(i, KitWriteJpeg(image.Pixels)); break;
      case ZCPDFKitEMF: out.Write(i, KitWriteEmf(image.Pixels)); break;
      default: throw EKitError("Unknown output type");
    }
  }
  // Formats with one file for the whole document are written here as file 0; BMP, JPEG and EMF
  // were written in the loop and fall to the default.
  switch (format) {
    case ZCPDFKitHTML: out.Write(0, KitWriteHtml(texts, false)); break;
    case ZCPDFKitXHTML: out.Write(0, KitWriteHtml(texts, true)); break;
    case ZCPDFKitText: out.Write(0, plain); break;
    case ZCPDFKitRTF: out.Write(0, KitWriteRtf(texts)); break;
    case ZCPDFKitExcel: out.Write(0, KitWriteExcel(texts)); break;
    case ZCPDFKitTIFF: out.Write(0, tiff->Finish()); break;
    default: break;
  }
  return count;
}

}  // namespace ZCPDF::Kit
