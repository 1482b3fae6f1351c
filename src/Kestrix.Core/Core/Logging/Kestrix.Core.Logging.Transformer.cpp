/*
 * Exports a run's log and turns its XML form into an HTML page by way of an XSLT style sheet.
 * ExportRunLog passes XML and text requests straight to the export function it is given. For HTML
 * it has that function write an XML file first and hands the file to Transform, which picks the
 * style sheet, checks both inputs, collects the parameters and writes the page. A refused export
 * comes back as false, while a failed transformation raises.
 */
#include "Core/Logging/Kestrix.Core.Logging.Transformer.h"

#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Utils/Kestrix.Core.Utils.Files.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "Core/Utils/Kestrix.Core.Utils.XML.h"
#include "Core/Variables/Kestrix.Core.Variables.Interfaces.h"
#include "RTL/Classes.h"

namespace Kestrix {

namespace {

constexpr const char16_t* cFlatSheet = u"ConvertLogToHTML.xsl";
constexpr const char16_t* cTreeSheet = u"ConvertLogToHTMLTree.xsl";

// Expanding never raises here: a text that does not expand stays as it is.
String Expanded(IStringExpand* expander, const String& text) {
  return expander ? expander->ExpandString(text, false) : text;
}

// Needs a text that is not empty, since back() has no meaning on an empty one; the constructor
// sends an empty folder to the default instead. "a/b" becomes "a/b/", and "a/b/" stays as it is.
String WithTrailingDelimiter(String folder) {
  if (folder.back() != u'/') folder += u'/';
  return folder;
}

}  // namespace

TZCLogTransformer::TZCLogTransformer(const Ref<IZCApplicationInstance>& applicationInstance,
                                     const String& stylesheetFolder)
    : FApplicationInstance(applicationInstance),
      FStylesheetFolder(stylesheetFolder.empty() ? TPathUtils::GetAppPath() + u"Stylesheets/"
                                                 : WithTrailingDelimiter(stylesheetFolder)) {}

TZCLogTransformer::~TZCLogTransformer() = default;

String TZCLogTransformer::StylesheetFor(TLogExportHTMLStyle style, const String& stylesheetFile,
                                        const String& templateOption, const String& stylesheetFolder) {
  // A style sheet named by the caller wins over the style and is used as given, without the folder
  // in front.
  if (!stylesheetFile.empty()) return stylesheetFile;
  switch (style) {
    case TLogExportHTMLStyle::Flat:
      return stylesheetFolder + cFlatSheet;
    case TLogExportHTMLStyle::Tree:
      return stylesheetFolder + cTreeSheet;
    case TLogExportHTMLStyle::Custom:
      // The flat sheet's bare name, in any case, is looked up in the style sheet folder, and an
      // empty option means the tree sheet. Another text is taken as a path of its own: "/x/my.xsl"
      // comes back unchanged.
      if (SameText(templateOption, cFlatSheet)) return stylesheetFolder + cFlatSheet;
      if (templateOption.empty()) return stylesheetFolder + cTreeSheet;
      return templateOption;
  }
  return stylesheetFolder + cFlatSheet;
}

bool TZCLogTransformer::Transform(IStringExpand* expander, const String& outputFile, const String& xmlFile,
                                  TExportFormat format, TLogExportHTMLStyle style, TLogExportHtmlTheme theme,
                                  TZCLogExportOptions options, const TStrings* parameters,
                                  const String& stylesheetFile) {
  switch (format) {
    case efHTML:
      break;
    case efXML:
      throw Exception(u"XML is no longer transformed!");
    case efText:
      throw Exception(u"Text is no longer transformed!");
    default:
      throw Exception(u"Invalid Export format in TZCLogTransformer.Transform : " +
                      IntToStr(static_cast<Integer>(format)));
  }
  String templateOption;
  // The option is read only when it can matter. Without log options it stays empty, which
  // StylesheetFor answers with the tree sheet.
  if (stylesheetFile.empty() && style == TLogExportHTMLStyle::Custom)
    if (Ref<IZCLogOptions> logOptions = LogOptions()) templateOption = logOptions->GetDefaultHTMLExportTemplate();
  const String sheet = StylesheetFor(style, stylesheetFile, templateOption, FStylesheetFolder);

  if (!TPathUtils::RegularFileExists(xmlFile)) throw ExportIOException(u"XML file not found: " + xmlFile);
  Ref<TXMLDocument> log = NewXMLDocument();
  if (!log->Load(xmlFile))
    throw ExportIOException(u"Failed to load XML file  : " + log->ParseError().Reason + u"\r\n File : " + xmlFile);
  if (!TPathUtils::RegularFileExists(sheet)) throw ExportIOException(u"Stylesheet not found: " + sheet);

  TXSLTParameters xsltParameters;
  // A nil list ends the loop before Count is asked. Names are expanded as well as values, and an
  // entry whose name is empty after that is skipped.
  for (Integer i = 0; parameters && i < parameters->Count(); ++i) {
    const String name = Expanded(expander, parameters->Names(i));
    if (name.empty()) continue;
    xsltParameters.emplace_back(name, Expanded(expander, parameters->ValueFromIndex(i)));
  }
  using enum TZCLogExportOption;
  const std::pair<const char16_t*, TZCLogExportOption> optionParameters[] = {
      {u"ErrorsOnly", eoErrorActionsOnly},
      {u"IncludeOutput", eoIncludeActionOutput},
      {u"IncludeActionRunTime", eoIncludeActionRunTime},
      {u"IncludeActionStartTime", eoIncludeActionStartTime},
      {u"IncludeActionEndTime", eoIncludeActionEndTime},
      {u"IncludeActionType", eoIncludeActionType},
      {u"IncludeHeading", eoIncludeHeading},
      {u"IncludeSummary", eoIncludeSummary},
      {u"LineNumbers", eoIncludeLineNumbers},
      {u"IncludeSearch", eoIncludeSearch},
  };
  // Options that are off are sent too, as "0", so the style sheet is told about both states.
  for (const auto& [name, option] : optionParameters)
    xsltParameters.emplace_back(name, options.Contains(option) ? u"1" : u"0");
  // With a theme other than these two no Theme parameter is sent, and the choice stays with the
  // style sheet.
  if (theme == TLogExportHtmlTheme::Dark) xsltParameters.emplace_back(u"Theme", u"Dark");
  if (theme == TLogExportHtmlTheme::Light) xsltParameters.emplace_back(u"Theme", u"Light");

  String error;
  TXSLTFailure failure = TXSLTFailure::None;
  if (TransformXMLtoHTML(outputFile, sheet, log.get(), error, xsltParameters, &failure)) return true;
  // A style sheet that does not compile is the XML library's error; a failure while transforming or
  // writing is a file problem of the export.
  if (failure == TXSLTFailure::Stylesheet) throw Exception(error);
  throw ExportIOException(u"Error createing output file : " + error);
}

Ref<IZCLogTransformer> CreateLogTransformer(const Ref<IZCApplicationInstance>& applicationInstance) {
  return Ref<IZCLogTransformer>(New<TZCLogTransformer>(applicationInstance));
}

bool ExportRunLog(IZCLogArchive& archive, const String& buildID, const String& fileName, TExportFormat format,
                  const TLogExportCall& call, const Ref<IZCApplicationInstance>& applicationInstance,
                  IStringExpand* expander, TLogExportHTMLStyle style, TLogExportHtmlTheme theme,
                  TZCLogExportOptions options, const TStrings* parameters, const String& stylesheetFile) {
  switch (format) {
    case efXML:
    case efText: {
      // The call takes the name as a variable it may change, so it gets a copy and the caller's
      // fileName stays as it was.
      String name = fileName;
      return call(archive, format, buildID, name);
    }
    case efHTML: {
      String xmlFile;
      // Holds xmlFile by reference and is declared before the call fills it in, so it sees the
      // final name. The intermediate file is deleted on success, on a refused export and on an
      // exception; an empty name means there is nothing to delete.
      struct TDeleteXML {
        String& Name;
        ~TDeleteXML() {
          if (!Name.empty()) TFileInfo::DeleteFileIfThere(Name);
        }
      } deleteXML{xmlFile};
      if (!call(archive, efXML, buildID, xmlFile)) return false;
      return CreateLogTransformer(applicationInstance)
          ->Transform(expander, fileName, xmlFile, efHTML, style, theme, options, parameters, stylesheetFile);
    }
  }
  // An unknown format is answered with false here, whereas Transform raises for it.
  return false;
}

}  // namespace Kestrix
