// Text layout: the HTML's markup laid out by Pango on cairo's PDF surface, either at a point of one page (to
// be stamped onto a document by qpdf) or flowing through a box over as many pages as it needs.
#include <cairo-pdf.h>
#include <pango/pangocairo.h>

#include <map>
#include <memory>
#include <set>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QUtil.hh>

#include "ZCPDFKitMarkup.h"
#include "ZCPDFKitQpdf.h"

namespace ZCPDF::Kit {

namespace {

cairo_status_t LayoutAppend(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// A PDF surface writing into memory; the bytes are complete once Finish returns.
class TLayoutSurface {
 public:
  TLayoutSurface(double width, double height)
      : FSurface(cairo_pdf_surface_create_for_stream(LayoutAppend, &FBytes, width, height)),
        FCairo(cairo_create(FSurface)) {}
  ~TLayoutSurface() {
    if (FCairo) cairo_destroy(FCairo);
    cairo_surface_destroy(FSurface);
  }
  TLayoutSurface(const TLayoutSurface&) = delete;
  TLayoutSurface& operator=(const TLayoutSurface&) = delete;
  cairo_t* Cairo() const { return FCairo; }

  std::string Finish() {
    cairo_destroy(FCairo);
    FCairo = nullptr;
    cairo_surface_finish(FSurface);
    if (cairo_surface_status(FSurface) != CAIRO_STATUS_SUCCESS)
      throw EKitError(std::string("Text layout failed: ") + cairo_status_to_string(cairo_surface_status(FSurface)));
    return std::move(FBytes);
  }

 private:
  std::string FBytes;
  cairo_surface_t* FSurface;
  cairo_t* FCairo;
};

struct TLayoutDeleter {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using TLayoutPtr = std::unique_ptr<PangoLayout, TLayoutDeleter>;
using TLayoutFontMapPtr = std::unique_ptr<PangoFontMap, TLayoutDeleter>;

// The layout of the markup in points, width points wide. Markup Pango refuses is laid as its plain text.
// Each layout has a font map of its own, released with it: runs share no font state, and nothing is left
// in a thread's default map.
TLayoutPtr LayoutMake(cairo_t* cr, const std::string& markup, double width, const TKitLog* log) {
  TLayoutFontMapPtr fonts(pango_cairo_font_map_new());
  PangoContext* context = pango_font_map_create_context(fonts.get());
  pango_cairo_update_context(cr, context);
  pango_cairo_context_set_resolution(context, 72);
  TLayoutPtr layout(pango_layout_new(context));
  g_object_unref(context);
  PangoFontDescription* font = pango_font_description_from_string("Sans 12");
  pango_layout_set_font_description(layout.get(), font);
  pango_font_description_free(font);
  pango_layout_set_width(layout.get(), width > 1 ? static_cast<int>(width * PANGO_SCALE) : PANGO_SCALE);
  pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
  PangoAttrList* attrs = nullptr;
  char* text = nullptr;
  GError* error = nullptr;
  if (pango_parse_markup(markup.c_str(), -1, 0, &attrs, &text, nullptr, &error)) {
    pango_layout_set_text(layout.get(), text, -1);
    pango_layout_set_attributes(layout.get(), attrs);
    pango_attr_list_unref(attrs);
    g_free(text);
  } else {
    if (log) log->Warning(std::string("The text's formatting was dropped: ") + (error ? error->message : "?"));
    if (error) g_error_free(error);
    pango_layout_set_text(layout.get(), markup.c_str(), -1);
  }
  return layout;
}

// One page of the size given with the text laid from (x, y) to the page's edges.
std::string LayoutStampPage(const std::string& markup, double width, double height, double x, double y,
                            const TKitLog& log) {
  TLayoutSurface surface(width, height);
  cairo_t* cr = surface.Cairo();
  TLayoutPtr layout = LayoutMake(cr, markup, width - x, &log);
  cairo_rectangle(cr, 0, 0, width, height);
  cairo_clip(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout.get());
  return surface.Finish();
}

}  // namespace

void KitTextOut(const std::string& input, const std::string& html, const std::string& range, double x, double y,
                TKitOutput& out, const TKitLog& log) {
  std::unique_ptr<QPDF> pdf = KitQpdfOpen(input);
  QPDFPageDocumentHelper helper(*pdf);
  helper.pushInheritedAttributesToPage();
  std::vector<QPDFPageObjectHelper> pages = helper.getAllPages();
  if (pages.empty()) throw EKitError("The document has no pages");
  std::vector<int> numbers;
  try {
    numbers = QUtil::parse_numrange(range.c_str(), static_cast<int>(pages.size()));
  } catch (const std::exception& e) {
    throw EKitError("Invalid page range \"" + range + "\": " + e.what());
  }
  if (numbers.empty()) throw EKitError("Page range \"" + range + "\" names no page");
  const std::set<int> unique(numbers.begin(), numbers.end());
  const std::string markup = HtmlToPangoMarkup(html);

  // One stamp per page size, laid once and shared as a form by the pages of that size.
  std::map<std::pair<double, double>, QPDFObjectHandle> stamps;
  std::vector<std::unique_ptr<QPDF>> stampDocs;
  std::vector<std::string> stampBytes;
  for (int number : unique) {
    QPDFPageObjectHelper& page = pages[static_cast<size_t>(number - 1)];
    const QPDFObjectHandle::Rectangle box = page.getMediaBox().getArrayAsRectangle();
    const double width = box.urx - box.llx, height = box.ury - box.lly;
    if (!(width > 0 && height > 0 && width < 20000 && height < 20000))
      throw EKitError("Page " + std::to_string(number) + " has no usable size");
    QPDFObjectHandle& form = stamps[{width, height}];
    if (!form.isInitialized()) {
      stampBytes.push_back(LayoutStampPage(markup, width, height, x, y, log));
      stampDocs.push_back(KitQpdfOpenMemory("text", stampBytes.back()));
      QPDFPageObjectHelper stampPage = QPDFPageDocumentHelper(*stampDocs.back()).getAllPages().at(0);
      form = pdf->copyForeignObject(stampPage.getFormXObjectForPage());
    }
    QPDFObjectHandle pageObject = page.getObjectHandle();
    QPDFObjectHandle resources = pageObject.getKey("/Resources");
    if (!resources.isDictionary()) {
      resources = QPDFObjectHandle::newDictionary();
      pageObject.replaceKey("/Resources", resources);
    }
    QPDFObjectHandle xobjects = resources.getKey("/XObject");
    if (!xobjects.isDictionary()) {
      xobjects = QPDFObjectHandle::newDictionary();
      resources.replaceKey("/XObject", xobjects);
    }
    int suffix = 1;
    const std::string name = resources.getUniqueResourceName("/ZCText", suffix);
    xobjects.replaceKey(name, form);
    // The page's own drawing is closed in q/Q first, so its state cannot move the text.
    page.addPageContents(QPDFObjectHandle::newStream(pdf.get(), "q\n"), true);
    page.addPageContents(QPDFObjectHandle::newStream(pdf.get(), "\nQ\nq 1 0 0 1 " + QUtil::double_to_string(box.llx) +
                                                                    " " + QUtil::double_to_string(box.lly) + " cm " +
                                                                    name + " Do Q\n"),
                         false);
  }
  KitQpdfWarnings(*pdf, log);
  KitQpdfWrite(*pdf, out);
  KitQpdfWarnings(*pdf, log);
}

int KitHtmlToPdf(const std::string& html, double left, double top, double width, double height, TKitOutput& out) {
  constexpr double kLetterWidth = 612, kLetterHeight = 792;
  TLayoutSurface surface(kLetterWidth, kLetterHeight);
  cairo_t* cr = surface.Cairo();
  TLayoutPtr layout = LayoutMake(cr, HtmlToPangoMarkup(html), width, nullptr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  // Line by line, starting a new page where the next line would leave the box: nothing is cut off.
  int pages = 1;
  double pageStart = 0;  // the layout's y, in points, at the top of the current page's box
  PangoLayoutIter* iter = pango_layout_get_iter(layout.get());
  do {
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(iter, nullptr, &logical);
    const double lineTop = static_cast<double>(logical.y) / PANGO_SCALE;
    const double lineBottom = lineTop + static_cast<double>(logical.height) / PANGO_SCALE;
    if (lineBottom - pageStart > height && lineTop > pageStart) {
      cairo_show_page(cr);
      ++pages;
      pageStart = lineTop;
    }
    const double baseline = static_cast<double>(pango_layout_iter_get_baseline(iter)) / PANGO_SCALE;
    cairo_move_to(cr, left, top + baseline - pageStart);
    pango_cairo_show_layout_line(cr, pango_layout_iter_get_line_readonly(iter));
  } while (pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);
  layout.reset();
  out.Write(0, surface.Finish());
  return pages;
}

}  // namespace ZCPDF::Kit
