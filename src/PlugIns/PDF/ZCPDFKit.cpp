/*
 * Connects the PDF actions to a separately loaded kit library with a plain function table. Each
 * operation converts its strings to UTF-8, then goes through PDFKitRun, which hands the kit a sink
 * for output bytes and a log for warnings and turns a failing result code into an exception. The
 * bytes land in the atomic writers of a TOutput, and only a call that returned normally reaches
 * Commit. The function table is the one thing documents share; warnings and a begun output belong
 * to the document.
 */
#include "ZCPDFKit.h"

#include <dlfcn.h>

#include <memory>
#include <mutex>

#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "Kit/ZCPDFKitApi.h"
#include "RTL/AtomicFile.h"
#include "RTL/LazyLibrary.h"

namespace ZCPDF {

namespace {

// The kit lies in the "ZCPDF" folder beside this plug-in, where the package loader does not look.
const ZCPDFKitTable& PDFKitTable() {
  // The load is tried once per process. A failure is remembered as text instead of thrown inside
  // call_once, which would let the next caller try again; so every later call raises the same
  // message.
  static std::once_flag once;
  static const ZCPDFKitTable* table = nullptr;
  static String failure;
  std::call_once(once, [] {
    Dl_info info{};
    // Asks the loader which file this very function came from. From "/opt/app/pdf.so" the path
    // below becomes "/opt/app/ZCPDF/libZCPDFKit.so".
    if (!dladdr(reinterpret_cast<void*>(&PDFKitTable), &info) || !info.dli_fname) {
      failure = u"The PDF kit could not be located";
      return;
    }
    const String path = TPathUtils::ExtractFilePath(UTF8ToString(info.dli_fname)) + u"ZCPDF/libZCPDFKit.so";
    String error;
    void* handle = LoadLibraryForGood(path, error);
    void* symbol = handle ? LibrarySymbol(handle, "ZCPDFKitGetTable", error) : nullptr;
    if (!symbol) {
      failure = u"The PDF kit could not be loaded: " + error;
      return;
    }
    const ZCPDFKitTable* t = reinterpret_cast<const ZCPDFKitTable* (*)()>(symbol)();
    // Checked before any other entry is used, since a table of another version could have its
    // functions in other places.
    if (!t || t->Version != ZCPDFKitVersion) {
      failure = u"The PDF kit at " + path + u" is of another version";
      return;
    }
    table = t;
  });
  if (!table) throw EPDFKitError(failure);
  return *table;
}

// The kit hands back the context pointer from ZCPDFKitLog, which PDFKitRun sets to the document's
// warning list; the cast relies on that pairing.
void PDFKitWarning(void* context, const char* text) {
  static_cast<std::vector<String>*>(context)->push_back(UTF8ToString(text));
}

}  // namespace

// Page 1 keeps the plain name. For "scan.jpg" and page 3 the extension ".jpg" is cut off, "_3" is
// added and the extension put back: "scan_3.jpg".
String PDFPageFileName(const String& output, int page) {
  if (page <= 1) return output;
  const String ext = TPathUtils::ExtractFileExt(output);
  return output.substr(0, output.size() - ext.size()) + u"_" + IntToStr(page) + ext;
}

// The files of one output: created when first written, committed together, removed unless committed.
struct TPDFDocument::TOutput {
  explicit TOutput(String name) : Name(std::move(name)) {}
  String Name;
  std::vector<std::unique_ptr<TAtomicFileWriter>> Files;
  String Failure;

  // Indexes count from 0 and pages from 1, so index 2 is page 3. Growing the list leaves skipped
  // indexes as null slots, and a writer is created at the first use of its index. The upper bound
  // keeps a wild index from the kit from allocating a huge list.
  TAtomicFileWriter& File(int index) {
    if (index < 0 || index > 100000) throw EPDFKitError(u"Too many output files");
    if (static_cast<size_t>(index) >= Files.size()) Files.resize(static_cast<size_t>(index) + 1);
    auto& file = Files[static_cast<size_t>(index)];
    if (!file) file = std::make_unique<TAtomicFileWriter>(PDFPageFileName(Name, index + 1));
    return *file;
  }

  // Called by the kit through a function pointer. Exceptions are caught here so that they do not
  // travel through the kit's code; the text is kept in Failure, and the 1 returned tells the kit
  // to stop.
  static int Write(void* context, int index, const void* data, size_t size) {
    auto* self = static_cast<TOutput*>(context);
    try {
      self->File(index).Write(data, size);
      return 0;
    } catch (const std::exception& e) {
      self->Failure = UTF8ToString(e.what());
      return 1;
    }
  }

  // Every writer gets the shared sweep before the first one is committed, and null slots are
  // passed over in both loops.
  void Commit() {
    TAtomicLeftoverSweep sweep;
    for (auto& file : Files)
      if (file) file->SetLeftoverSweep(&sweep);
    for (auto& file : Files)
      if (file) file->Commit();
    Files.clear();
  }
};

namespace {

// Runs one kit entry with the output's sink and the document's warnings; a failure raises its message.
template <class F>
ZCPDFKitResult PDFKitRun(std::vector<String>& warnings, TPDFDocument::TOutput* output, F&& entry) {
  ZCPDFKitSink sink{output, &TPDFDocument::TOutput::Write};
  ZCPDFKitLog log{&warnings, &PDFKitWarning};
  auto result = std::make_unique<ZCPDFKitResult>();
  entry(PDFKitTable(), &sink, &log, result.get());
  // Code 2 stands for a sink that failed, and the real reason is then what Write stored in
  // Failure, not the kit's message. Without an output there is no such text, so the general case
  // below applies.
  if (result->Code == 2 && output) throw EPDFKitError(output->Failure);
  if (result->Code != 0) throw EPDFKitError(UTF8ToString(result->Message));
  return *result;
}

}  // namespace

TPDFDocument::TPDFDocument() = default;
// An output that was begun but not committed still holds its writers here, and deleting it removes
// their temporary files.
TPDFDocument::~TPDFDocument() { delete FOutput; }

// Moving the list out leaves FWarnings empty, so a warning is handed over once.
std::vector<String> TPDFDocument::TakeWarnings() { return std::move(FWarnings); }

void TPDFDocument::BeginOutput(const String& output) {
  // An earlier output is dropped first, and the pointer is cleared so that a throw further down
  // does not leave it dangling for the destructor. The new output is held by a unique_ptr until
  // its first file exists.
  delete FOutput;
  FOutput = nullptr;
  auto o = std::make_unique<TOutput>(output);
  o->File(0);
  FOutput = o.release();
}

void TPDFDocument::MergeDocs(const std::vector<String>& files, const String& output) {
  std::vector<std::string> names;
  for (const String& f : files) names.push_back(StringToUTF8(f));
  std::vector<const char*> pointers;
  // A second loop on purpose: the pointers refer to bytes owned by names, and adding to names
  // could move its strings. Names must also outlive the kit call.
  for (const std::string& n : names) pointers.push_back(n.c_str());
  const unsigned options = (IncludeOutlines ? ZCPDFKitMergeOutlines : 0u) |
                           (IncludeFormFields ? ZCPDFKitMergeFormFields : 0u) |
                           (RenameLikeNameFields ? ZCPDFKitMergeRenameFields : 0u);
  TOutput out(output);
  PDFKitRun(FWarnings, &out, [&](const ZCPDFKitTable& kit, auto sink, auto log, auto result) {
    kit.Merge(pointers.data(), static_cast<int>(pointers.size()), options, sink, log, result);
  });
  // Reached only if the kit succeeded; on an exception, out is destroyed uncommitted. Because the
  // target is replaced here and not earlier, it may also be one of the inputs.
  out.Commit();
}

void TPDFDocument::TextOut(const String& input, const String& html, const String& range, double x, double y) {
  // The output comes from BeginOutput, unlike in the other operations, which make a local one for
  // themselves.
  if (!FOutput) throw EPDFKitError(u"No output file");
  const std::string in = StringToUTF8(input), text = StringToUTF8(html), pages = StringToUTF8(range);
  PDFKitRun(FWarnings, FOutput, [&](const ZCPDFKitTable& kit, auto sink, auto log, auto result) {
    kit.TextOut(in.c_str(), text.c_str(), pages.c_str(), x, y, sink, log, result);
  });
  FOutput->Commit();
}

int TPDFDocument::HtmlToPdf(const String& html, double left, double top, double width, double height,
                            const String& output) {
  const std::string text = StringToUTF8(html);
  TOutput out(output);
  const ZCPDFKitResult r = PDFKitRun(FWarnings, &out, [&](const ZCPDFKitTable& kit, auto sink, auto log, auto result) {
    kit.HtmlToPdf(text.c_str(), left, top, width, height, sink, log, result);
  });
  out.Commit();
  return r.Pages;
}

int TPDFDocument::Load(const String& input) {
  const std::string in = StringToUTF8(input);
  // Loading writes nothing, so there is no output behind the sink, and the lambda does not pass
  // the sink on.
  return PDFKitRun(FWarnings, nullptr, [&](const ZCPDFKitTable& kit, auto, auto log, auto result) {
           kit.Load(in.c_str(), log, result);
         }).Pages;
}

int TPDFDocument::Convert(const String& input, TPDFKitFormat format, const String& output) {
  const std::string in = StringToUTF8(input);
  TOutput out(output);
  const ZCPDFKitResult r = PDFKitRun(FWarnings, &out, [&](const ZCPDFKitTable& kit, auto sink, auto log, auto result) {
    // The enum value goes to the kit as a bare number, so the order of TPDFKitFormat matters: HTML
    // is 1, BMP 2, and so on to XHTML at 9.
    kit.Convert(in.c_str(), static_cast<int>(format), sink, log, result);
  });
  out.Commit();
  return r.Pages;
}

}  // namespace ZCPDF
