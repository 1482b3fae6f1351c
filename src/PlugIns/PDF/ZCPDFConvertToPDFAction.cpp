/*
 * Turns an RTF file into a PDF in two stages: the external unrtf program produces HTML, and the
 * PDF kit lays that HTML out on pages. The action first expands and checks its two paths, then
 * calls RtfToHtml, which works on a copy inside a temporary folder and collects the program's
 * output through a callback object. Failures in either stage arrive as exceptions and end in one
 * handler that reports them through PDFFailed.
 */
#include "ZCPDFConvertToPDFAction.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>

#include "Core/Process/Kestrix.Core.Process.Interfaces.h"
#include "Core/Utils/Kestrix.Core.Utils.Files.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "RTL/Reflection.h"
#include "ZCPDFKit.h"

namespace ZCPDF {

namespace {

// Time unrtf may take before it and its children are ended.
constexpr Cardinal kRtfTimeoutMs = 120000;

// Gathers what the child process writes. Standard output arrives in pieces that are joined again
// with line feeds; error output is kept piece by piece, so that each becomes a warning of its own.
class TRtfOutput : public TInterfacedObject, public virtual IStdIOCallback {
 public:
  String Html;
  std::vector<String> Errors;
  bool RequiresSync() override { return false; }
  void OnStdOutData(IProcess*, const String& text) override {
    if (!Html.empty()) Html += u"\n";
    Html += text;
  }
  void OnStdErrData(IProcess*, const String& text) override { Errors.push_back(text); }
};

// Owns a uniquely named folder for one conversion. Copying is disabled because two owners would
// both remove the same folder.
class TRtfTempFolder {
 public:
  TRtfTempFolder() {
    // mkdtemp replaces the six X characters in place, so the pattern has to be a writable string,
    // and after the call it holds the real folder name.
    std::string pattern = StringToUTF8(TPathUtils::IncludeTrailingDelimiter(TPathUtils::GetUserTempFolder())) + "lmrtf-XXXXXX";
    if (!mkdtemp(pattern.data())) throw EPDFKitError(u"Cannot create a temporary folder for the RTF conversion");
    FPath = pattern;
  }
  ~TRtfTempFolder() {
    // The error code overload keeps remove_all from reporting a failure by exception, which
    // matters while another exception is already unwinding the stack.
    std::error_code ignored;
    std::filesystem::remove_all(FPath, ignored);
  }
  TRtfTempFolder(const TRtfTempFolder&) = delete;
  TRtfTempFolder& operator=(const TRtfTempFolder&) = delete;
  String Path() const { return UTF8ToString(FPath); }

 private:
  std::string FPath;
};

}  // namespace

String RtfToHtml(const String& rtfFile, std::vector<String>& warnings) {
  String unrtf;
  if (!TPathUtils::SearchPath(String(), u"unrtf", unrtf)) throw EPDFKitError(u"unrtf was not found");
  // Declared before the process, so it is destroyed after the process reference has been released.
  TRtfTempFolder folder;
  // The document goes in under a fixed name, so no part of its own name reaches the command line.
  std::error_code error;
  std::filesystem::copy_file(StringToUTF8(rtfFile), StringToUTF8(folder.Path()) + "/source.rtf", error);
  if (error) throw EPDFKitError(u"Cannot read " + rtfFile + u": " + UTF8ToString(error.message()));
  Ref<IProcess> process = TProcess::NewProcess();
  auto output = Make<TRtfOutput>();
  process->SetExecutable(unrtf);
  // The parameters name the copy without a folder, so the start folder is what makes "source.rtf"
  // resolve.
  process->SetStartDir(folder.Path());
  process->SetParams(u"--html source.rtf");
  process->SetRedirectStdOut(true);
  process->SetRedirectStdErr(true);
  process->SetWaitForCompletion(true);
  process->SetTimeout(kRtfTimeoutMs);
  process->SetTerminateOnTimeout(true);
  process->SetCallBack(Ref<IStdIOCallback>(output.get()));
  const Cardinal code = process->Execute();
  process->SetCallBack(nullptr);
  for (const String& e : output->Errors) warnings.push_back(u"unrtf: " + e);
  // Tested before the exit code, so that a run ended by the timeout is reported as such and not as
  // a failure with some code.
  if (process->GetTimedOut()) throw EPDFKitError(u"unrtf did not finish in time");
  if (code != 0) throw EPDFKitError(u"unrtf failed with exit code " + IntToStr(static_cast<Int64>(code)));
  return output->Html;
}

bool TZCPDFConvertToPDFAction::DoPDFOperation(TPDFDocument& document) {
  String output, source;
  if (!TryExpandExpression(u"PDF File", FOutputPDFFile, output, true)) return false;
  if (!TryExpandExpression(u"Source File", FSourceFile, source, true)) return false;
  if (!TPathUtils::FileExists(source)) {
    SendMessage(u"Source File not found: " + source, TStatusTag::Error);
    return false;
  }
  // The type is judged by the extension alone, in any case: "a.rtf" passes, "a.doc" is refused
  // before unrtf is looked for.
  if (!SameText(TPathUtils::ExtractFileExt(source), u".RTF")) {
    SendMessage(u"Source type unknown: " + TPathUtils::ExtractFileName(source), TStatusTag::Error);
    return false;
  }
  // Positions and sizes for the layout are in points, 72 to the inch, so the box is 504 wide and
  // 576 high.
  try {
    std::vector<String> warnings;
    const String html = RtfToHtml(source, warnings);
    // Sent before the layout starts, so they are in the log even when HtmlToPdf then throws.
    for (const String& w : warnings) SendMessage(w, TStatusTag::Warning);
    // Letter pages, the text in a box 1 in from the left and top, 7 in wide and 8 in high, flowing on to
    // further pages rather than being cut off.
    document.HtmlToPdf(html, 72.0, 72.0, 7.0 * 72, 8.0 * 72, output);
    SendPDFWarnings(document);
    SendMessage(u"Converted RTF file to PDF", TStatusTag::Success);
  } catch (const std::exception& e) {
    return PDFFailed(document, u"Error converting to PDF: ", e);
  }
  Sleep(1000);
  return true;
}

String TZCPDFConvertToPDFAction::GetFormattedDescription() {
  return GetActionName() + u" [ Convert " + FSourceFile + u" to " + FOutputPDFFile + u" ]";
}

KX_REGISTER_CLASS(TZCPDFConvertToPDFAction, TZCPDFBaseAction) {
  c.Attribute<SerializeAsAttribute>(u"action.pdf.convert.to");
  c.Property(u"OutputPDFFile", &T::FOutputPDFFile);
  c.Property(u"SourceFile", &T::FSourceFile);
}
KX_ACTION_CLASS(TZCPDFConvertToPDFAction, {.ActionName = u"Convert to PDF"});

}  // namespace ZCPDF
