// `lumacron log export LOG.log5 --format html|xml|text [--run N] [--errors-only] [-o OUT]`: one run of a log
// written as a file, through the same exports as the Export Log action, with the parts the logging options give.
#include <filesystem>

#include "ConsoleHost.h"
#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.ReturnCodes.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Logging/Kestrix.Core.Logging.Archive.h"
#include "Core/Logging/Kestrix.Core.Logging.HistoryItem.h"
#include "Core/Logging/Kestrix.Core.Logging.Transformer.h"
#include "Core/Options/Kestrix.Core.Options.Logging.h"
#include "RTL/Classes.h"

namespace Lumacron {

using namespace Kestrix;

namespace {

namespace fs = std::filesystem;

// Case does not matter, and a name that is neither html nor xml gives text. RunLogExport refuses
// names outside the three before this runs, so the fallback only ever stands for "text".
TExportFormat FormatOf(const std::string& name) {
  const String lower = LowerCase(FromUTF8(name));
  return lower == u"html" ? efHTML : lower == u"xml" ? efXML : efText;
}
const char* ExtensionOf(TExportFormat format) { return format == efHTML ? ".html" : format == efXML ? ".xml" : ".txt"; }

// What an Export Log action that sets only its output file exports: the logging options' parts.
TZCLogExportOptions DefaultExportOptions(bool errorsOnly) {
  using enum TZCLogExportOption;
  // The XML root is in the set from the start because no logging option below governs it.
  TZCLogExportOptions options{eoIncludeXMLRoot};
  Ref<IZCLogOptions> logging = LogOptions();
  if (!logging) return options;
  // Each pair joins a condition to the part it switches on. The errorsOnly argument is or-ed with
  // the stored option, so the command line can narrow an export to errors but cannot widen one
  // that the options already narrow.
  const std::pair<bool, TZCLogExportOption> named[] = {
      {logging->GetIncludeActionOutput(), eoIncludeActionOutput},
      {logging->GetOnlyIncludeErrorAction() || errorsOnly, eoErrorActionsOnly},
      {logging->GetIncludeActionType(), eoIncludeActionType},
      {logging->GetIncludeActionStartTime(), eoIncludeActionStartTime},
      {logging->GetIncludeActionEndTime(), eoIncludeActionEndTime},
      {logging->GetIncludeActionRunTime(), eoIncludeActionRunTime},
      {logging->GetIncludeSummary(), eoIncludeSummary},
      {logging->GetIncludeHeading(), eoIncludeHeading},
      {logging->GetIncludeLineNumbers(), eoIncludeLineNumbers},
      {logging->GetIncludeSearch(), eoIncludeSearch},
  };
  for (const auto& [on, option] : named)
    if (on) options.Include(option);
  return options;
}

// The project the log was written beside: the one of the log's name that exists, else the text project's name.
String ProjectOf(const fs::path& log) {
  // The order decides when several projects share the log's name: with build.lmx5 and build.lmz5
  // beside build.log5, build.lmx5 is taken. Each try works on a fresh copy of the path, since
  // replace_extension changes the path it is called on.
  for (const char* ext : {".lmp5", ".lmx5", ".lmz5"}) {
    std::error_code ec;
    if (fs::is_regular_file(fs::path(log).replace_extension(ext), ec))
      return FromUTF8(fs::path(log).replace_extension(ext).string());
  }
  // Nothing matched, so the name returned here belongs to a file that was not found; callers get a
  // path, not proof of a project.
  return FromUTF8(fs::path(log).replace_extension(".lmp5").string());
}

int Export(const THostArguments& args) {
  const fs::path log = ToUTF8(ExpandFileName(FromUTF8(args.LogFile)));
  std::error_code ec;
  // Tested ahead of Open so that a missing log has its own exit status, apart from a log that
  // exists but cannot be read. The error_code overload reports a failed lookup as false instead of
  // throwing.
  if (!fs::is_regular_file(log, ec)) {
    HostError("the log " + log.string() + " does not exist");
    return ReturnCodes::FILENOTFOUND;
  }
  Ref<IZCLogArchive> archive = TCoreIoC::Resolve<IZCLogArchive>();
  if (!archive->Open(FromUTF8(log.string()), true, nullptr)) {
    LogError("Unable to read log file: " + ToUTF8(archive->GetErrorMessage()), log.string());
    return ReturnCodes::LOGFILEPROBLEM;
  }
  // Closes the archive on every way out from here on, early returns and exceptions included. Being
  // declared after the archive reference, it is destroyed before that reference lets go.
  struct TClose {
    IZCLogArchive& Archive;
    ~TClose() { Archive.Close(); }
  } close{*archive};
  TStringList runs;
  archive->GetBuildHistoryIDs(false, runs, false);
  const Integer count = runs.Count();
  if (count == 0) {
    HostError("the log " + log.string() + " has no runs");
    return ReturnCodes::INVALIDARGS;
  }
  // Without --run the last entry of the history list is exported.
  Integer run = count;
  // With 5 runs, "0", "6" and "x" are refused and "5" passes. TryStrToInt writes into run, but a
  // failed parse returns here, so the default is not needed again.
  if (!args.Run.empty() && (!TryStrToInt(FromUTF8(args.Run), run) || run < 1 || run > count)) {
    HostError("the log has no run " + args.Run + "; it keeps runs 1 to " + std::to_string(count));
    return ReturnCodes::INVALIDARGS;
  }
  // Runs are numbered from 1 for the user, while the list counts from 0.
  const String buildID = runs[run - 1];
  const TExportFormat format = FormatOf(args.Format);
  // Without -o the file lands beside the log: /logs/build.log5 as html becomes /logs/build.html.
  const fs::path out =
      args.Output.empty() ? fs::path(log).replace_extension(ExtensionOf(format)) : fs::path(ToUTF8(ExpandFileName(FromUTF8(args.Output))));
  const String project = ProjectOf(log);
  const String title = FromUTF8(fs::path(ToUTF8(project)).filename().string());
  const TZCLogExportOptions options = DefaultExportOptions(args.ErrorsOnly);
  Ref<IZCLogOptions> logging = LogOptions();
  const TLogExportHTMLStyle style = logging ? logging->GetDefLogExportHtmlStyle() : TLogExportHTMLStyle::Flat;
  const TLogExportHtmlTheme theme = logging ? logging->GetDefLogExportHtmlTheme() : TLogExportHtmlTheme::Light;
  const bool written = ExportRunLog(
      *archive, buildID, FromUTF8(out.string()), format,
      [&](IZCLogArchive& a, TExportFormat f, const String& id, String& fileName) {
        return a.ExportBuildLog(f, id, title, project, fileName, options);
      },
      nullptr, nullptr, style, theme, options, nullptr, String());
  if (!written) {
    HostError("the export to " + out.string() + " failed");
    return 1;
  }
  std::printf("run %d of %s exported to %s\n", static_cast<int>(run), log.string().c_str(), out.string().c_str());
  return ReturnCodes::OK;
}

}  // namespace

int RunLogExport(const THostArguments& args) {
  if (!SameText(FromUTF8(args.LogCommand), u"export")) {
    HostError("unknown log command " + args.LogCommand + "; the log command is export");
    return ReturnCodes::INVALIDARGS;
  }
  const String format = LowerCase(FromUTF8(args.Format));
  if (format != u"html" && format != u"xml" && format != u"text") {
    HostError("unknown format " + args.Format + "; html, xml or text is needed");
    return ReturnCodes::INVALIDARGS;
  }
  try {
    InitCore();
  } catch (const std::exception& e) {
    HostError(std::string("the engine did not start: ") + e.what());
    return ReturnCodes::INITERROR;
  }
  // Exceptions from Export end here, so ShutDownCore runs on success and failure alike. By then
  // Export's locals are gone, and the archive has been closed while the engine was still up.
  int status = 1;
  try {
    status = Export(args);
  } catch (const Exception& e) {
    HostError(ToUTF8(e.Message()));
    status = 1;
  } catch (const std::exception& e) {
    HostError(e.what());
    status = 1;
  }
  ShutDownCore();
  std::fflush(stdout);
  return status;
}

}  // namespace Lumacron
