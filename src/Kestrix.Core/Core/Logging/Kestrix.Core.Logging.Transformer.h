// Turns an XML export of a run log into an HTML page through an XSL style sheet.
#pragma once

#include <functional>

#include "Core/Kestrix.Core.Types.h"
#include "Core/Options/Kestrix.Core.Options.Logging.h"

namespace Kestrix {

class TStrings;
struct IStringExpand;
struct IZCApplicationInstance;
struct IZCLogArchive;

// Every file problem of an HTML export.
KX_DECLARE_EXCEPTION(ExportIOException)

struct IZCLogTransformer : virtual IInterface {
  KX_INTERFACE(IZCLogTransformer, "{CF1E6360-E480-4AB8-98CD-ABD63BD2203D}")
  // Only efHTML is transformed. parameters holds Name=Value lines (expanded through expander when one is
  // given); the option and theme parameters follow and win over a caller's of the same name. An empty
  // stylesheetFile picks the style's own sheet.
  virtual bool Transform(IStringExpand* expander, const String& outputFile, const String& xmlFile,
                         TExportFormat format, TLogExportHTMLStyle style, TLogExportHtmlTheme theme,
                         TZCLogExportOptions options, const TStrings* parameters, const String& stylesheetFile) = 0;
};

class TZCLogTransformer : public TInterfacedObject, public virtual IZCLogTransformer {
 public:
  // stylesheetFolder holds the style sheets of the built-in styles: "Stylesheets/" below the program folder
  // unless a caller (a test) names another.
  explicit TZCLogTransformer(const Ref<IZCApplicationInstance>& applicationInstance,
                             const String& stylesheetFolder = String());
  ~TZCLogTransformer() override;

  bool Transform(IStringExpand* expander, const String& outputFile, const String& xmlFile, TExportFormat format,
                 TLogExportHTMLStyle style, TLogExportHtmlTheme theme, TZCLogExportOptions options,
                 const TStrings* parameters, const String& stylesheetFile) override;

  // The style sheet a transformation uses: stylesheetFile when given, else the style's own; templateOption
  // is the logging option DefaultHTMLExportTemplate, read for Custom only.
  static String StylesheetFor(TLogExportHTMLStyle style, const String& stylesheetFile, const String& templateOption,
                              const String& stylesheetFolder);

 private:
  Ref<IZCApplicationInstance> FApplicationInstance;
  String FStylesheetFolder;
};

Ref<IZCLogTransformer> CreateLogTransformer(const Ref<IZCApplicationInstance>& applicationInstance);

// One of the archive's exports of a run (the whole run, a list or an action) into fileName, in XML or text.
using TLogExportCall =
    std::function<bool(IZCLogArchive& archive, TExportFormat format, const String& buildID, String& fileName)>;
// A run's export in any format: XML and text as the call writes them, HTML from the call's XML (in a temporary
// file, deleted after) through the style sheet, as IZCLogTransformer::Transform takes it.
KX_API bool ExportRunLog(IZCLogArchive& archive, const String& buildID, const String& fileName, TExportFormat format,
                  const TLogExportCall& call, const Ref<IZCApplicationInstance>& applicationInstance,
                  IStringExpand* expander, TLogExportHTMLStyle style, TLogExportHtmlTheme theme,
                  TZCLogExportOptions options, const TStrings* parameters, const String& stylesheetFile);

}  // namespace Kestrix
