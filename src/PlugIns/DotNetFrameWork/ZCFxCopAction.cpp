/*
 * Turns the action's settings into an FxCopCmd command line, runs it and reports the outcome.
 * Execute gets the program's path from the options, has BuildParameters make the arguments, then
 * starts the process and collects its output. BuildParameters also leaves the project file's
 * folder in FWorkingFolder, so it must run before the start folder is set. The exit code decides
 * the result and is translated into error lines, while the output is searched for message counts
 * that become a metric. Validate checks beforehand that the settings name something to analyse and
 * somewhere for the report to go.
 */
#include "ZCFxCopAction.h"

#include "Core/Actions/Kestrix.Core.Actions.RunSupport.h"
#include "Core/Process/Kestrix.Core.Process.Interfaces.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "Core/Utils/Kestrix.Core.Utils.Strings.h"
#include "RTL/Classes.h"
#include "RTL/Reflection.h"
#include "RTL/SysUtils.h"
#include "ZCFxCopOptions.h"
#include "ZCFxCopOutput.h"
#include "ZCDotNetToolSupport.h"

namespace ZCDotNetFrameWork {

namespace {

// Holds no "$(", so the expansion passes over it, and no comma or blank that would split an item.
constexpr const char16_t* cFxCopDirMask = u"\uE000FxCopDir\uE000";  // no separator of comma text

}  // namespace

// Needs a non-null options as soon as any path is set, because each path goes through
// ReplaceFxCopDir. On false, parameters is left untouched, but FWorkingFolder may already have
// changed.
bool TZCFxCopAction::BuildParameters(IZCFxCopOptions* options, String& parameters) {
  const auto quoted = [&](const String& path) {
    // The order matters: "$(FxCopDir)" is replaced first because the project expansion does not
    // know it, and quoting comes last so that blanks from either step stay inside one argument.
    return DoubleQuoteString(ExpandExpression(options->ReplaceFxCopDir(path), true), true);
  };
  String text;
  // Each piece ends in a blank, which separates it from the next one; the last blank is trimmed at
  // the end.
  const auto piece = [&](const String& item) { text += item + u" "; };
  // Writes one switch per item. With FxCopCmd.exe in C:\Fx Cop\, the targets
  // "$(FxCopDir)a.dll,b.dll" split into two items while masked, then become /f: with the quoted
  // C:\Fx Cop\a.dll and /f: with the quoted b.dll. Unmasked, the blank in the folder would have
  // made three.
  const auto list = [&](const String& value, const char16_t* option) {
    if (value.empty()) return;
    TStringList items;
    // "$(FxCopDir)" is no reference of the project, and its folder may hold blanks that would split an item:
    // it stays masked until each item is quoted.
    items.SetCommaText(ExpandExpression(FastReplace(value, u"$(FxCopDir)", cFxCopDirMask, false), true));
    for (Integer i = 0; i < items.Count(); ++i)
      piece(option + quoted(StringReplaceAll(items.Get(i), cFxCopDirMask, u"$(FxCopDir)")));
  };
  // Cleared first so that a second run without a project file does not start in the folder of the
  // previous one.
  FWorkingFolder.clear();
  if (!FProjectFile.empty()) {
    FWorkingFolder = TPathUtils::ExtractFileDir(ExpandExpression(options->ReplaceFxCopDir(FProjectFile), true));
    piece(u"/p:" + quoted(FProjectFile));
  }
  list(FTargets, u"/f:");
  list(FRules, u"/r:");
  list(FDirectories, u"/directory:");
  list(FImportReports, u"/i:");
  // A text that does not expand stops the run: FxCop would analyse without what was asked for.
  String expanded;
  if (!TryExpandExpression(u"Exclude Rules", FExludeRules, expanded, false)) return false;
  {
    TStringList rules;
    rules.SetCommaText(expanded);
    // Rule names are written without quotes, one switch each: "A,B" gives /rid:-A /rid:-B.
    for (Integer i = 0; i < rules.Count(); ++i) piece(u"/rid:-" + rules.Get(i));
  }
  if (!FOutputFilename.empty()) piece(u"/o:" + quoted(FOutputFilename));
  if (!FPlatformFolder.empty()) piece(u"/plat:" + quoted(FPlatformFolder));
  // Passed on as one switch, neither split into items nor quoted.
  if (!FAnalyzeTypes.empty()) piece(u"/t:" + ExpandExpression(FAnalyzeTypes, true));
  if (!TryExpandExpression(u"Transformation XSL", FTransformationXSL, expanded, false)) return false;
  // The expanded text only decides whether the switch is written; the path itself is built from
  // the raw setting by quoted, which also replaces the folder token. /aXsl depends on the
  // stylesheet and is left out without one, even if ApplyXSLToReport is set.
  if (!expanded.empty()) {
    piece(u"/cXsl:" + quoted(FTransformationXSL));
    if (FApplyXSLToReport) piece(u"/aXsl");
  }
  if (!TryExpandExpression(u"Out XSL", FOutXSL, expanded, false)) return false;
  if (!expanded.empty()) piece(u"/oXsl:" + quoted(FOutXSL));
  if (FCaptureOutput) piece(u"/c");
  if (FSummaryReport) piece(u"/s");
  if (FVerboseReport) piece(u"/v");
  if (FUpdateProjectFile) piece(u"/u");
  if (FSearchGac) piece(u"/searchgac");
  if (!FCulture.empty()) piece(u"/culture:" + FCulture);
  if (FIgnoreGenerated) piece(u"/igc");
  // Comes last and unquoted, so the text may hold several switches of its own.
  if (!TryExpandExpression(u"Additional Command Line Arguments", FAdditionalCommandLineArgs, expanded, false))
    return false;
  if (!expanded.empty()) piece(expanded);
  parameters = Trim(text);
  return true;
}

bool TZCFxCopAction::Execute() {
  const Ref<IZCFxCopOptions> options = FxCopOptions();
  String exe;
  // Without a registered option object the expansion is skipped and exe stays empty, which the
  // next test reports.
  if (options && !TryExpandExpression(u"FxCopExe", options->GetFxCopExe(), exe, false)) return false;
  // This return also guarantees BuildParameters a non-null options, since exe can only be filled
  // from one.
  if (exe.empty()) {
    SendMessage(u"The path to the FxCop executable has not been set under Tools->Options->.NET Tools",
                TStatusTag::Error);
    return false;
  }
  String parameters;
  if (!BuildParameters(options.get(), parameters)) return false;
  const Ref<IProcess> process = TProcess::NewProcess();
  process->SetExecutable(exe);
  // Set by BuildParameters just before; empty when the run has no project file.
  process->SetStartDir(FWorkingFolder);
  process->SetParams(parameters);
  SendMessage(u"Calling FxCop with command line: " + DoubleQuoteString(exe, true) + u" " + parameters,
              TStatusTag::Information);
  // Both streams are redirected so that the tool's own error text is collected as well.
  process->SetRedirectStdOut(true);
  process->SetRedirectStdErr(true);
  process->SetTerminateToken(GetTerminateToken());
  TStringList output;
  Integer exitCode = 0;
  try {
    exitCode = static_cast<Integer>(process->ExecuteWithOutput(&output));
  } catch (const std::exception& e) {
    // A process that cannot be started or followed ends here, with neither exit code lines nor
    // output reported.
    SendMessage(ActionExceptionText(e), TStatusTag::Error);
    return false;
  }
  const std::vector<String> flags = FxCopExitCodeLines(exitCode);
  // A nonzero code with no known flag gives no lines here, yet the run still fails below, where
  // the whole code is compared with 0.
  if (!flags.empty()) {
    SendMessage(u"FXCOP ERROR(S):", TStatusTag::Error);
    for (const String& line : flags) SendMessage(line, TStatusTag::Error);
  }
  const bool result = exitCode == 0;
  // A failed run shows its output even when capturing is off, so the cause can be seen. The metric
  // is sent from this loop, so a successful run without CaptureOutput sends none.
  if (!result || FCaptureOutput) {
    for (Integer i = 0; i < output.Count(); ++i) {
      const String line = output.Get(i);
      SendMessage(line, TStatusTag::Information);
      Int64 count = 0;
      // Sent once for each matching line, so output with two message lines sends two values.
      if (FxCopMessagesLine(line, count)) SendMetricInt(u"Static_Analysis", u"Messages", count, false);
    }
  }
  return result;
}

// Works with or without an error collector: with one, problems are added to it; without one, they
// are sent as messages. All checks run, so one pass reports every problem.
bool TZCFxCopAction::Validate(const Ref<IZCActionValidationError>& error) {
  bool result = TZCAction::Validate(error);
  const auto fail = [&](const char16_t* label, const String& message) {
    if (error)
      error->AddError(label, message, nullptr);
    else
      SendMessage(message + u"!", TStatusTag::Error);
    result = false;
  };
  // The program's path is tested only when a collector is given; Execute makes its own test.
  // GetFxCopExe may search the registry here and store what it finds.
  if (error) {
    const Ref<IZCFxCopOptions> options = FxCopOptions();
    if (!options || options->GetFxCopExe().empty()) {
      error->AddError(u"FxCop Options", u"The path to FxCopCmd.exe has not been set in the options",
                      Supports<IZCOptionsObject>(options.get()));
      result = false;
    }
  }
  if (FOutputFilename.empty() && !FCaptureOutput)
    fail(u"OutputFilename", u"Either OutputFilename or CaptureOutput must be set");
  // This test and the next exclude each other through FSearchGac, so ProjectFile is reported at
  // most once. With Targets set but neither Rules nor a project file, the settings pass when
  // SearchGac is on and fail when it is off.
  if (FSearchGac && FProjectFile.empty() && FTargets.empty())
    fail(u"ProjectFile", u"Either ProjectFile or Targets must be specified");
  if (!FSearchGac && FProjectFile.empty() && (FTargets.empty() || FRules.empty()))
    fail(u"ProjectFile", u"Either ProjectFile or both Targets and Rules must be specified");
  return result;
}

// Each entry pairs a property name registered below with its label, so renaming a property means
// changing its key here and in the help list.
void TZCFxCopAction::GetPropertyAlias(TStrings* list) {
  TZCAction::GetPropertyAlias(list);
  AddToolLines(list, {u"[FxCop]", u"ProjectFile=FxCop Project File", u"Targets=Target Assemblies",
                       u"Rules=Rule Assemblies", u"Directories=Target Dependency Folders",
                       u"OutputFilename=Output Filename", u"ImportReports=Imported Reports and Projects",
                       u"PlatformFolder=MsCorLib Folder", u"AnalyzeTypes=Types To Analyze",
                       u"TransformationXSL=Output XSL Transform FIle", u"CaptureOutput=Capture Output",
                       u"SummaryReport=Include Summary In Report", u"VerboseReport=Verbose Report",
                       u"UpdateProjectFile=Update Project File"});
}

void TZCFxCopAction::GetPropertyHelp(TStrings* list) {
  TZCAction::GetPropertyHelp(list);
  AddToolLines(
      list,
      {u"ProjectFile=The FxCop Project File to read settings from. Can be combined with Target Assemblies. If not "
       u"set, both Targets and Rules must be set.",
       u"Targets=Assemblies or folders containing assemblies to check with FxCop.",
       u"Rules=Assemblies or folders with assemblies containing FxCop rules.",
       u"Directories=Directories where assemblies required by the targets are located.",
       u"OutputFilename=The file to save the output to. If not specified, Capture Output must be set to true.",
       u"ImportReports=Reports and/or FxCop Projects to import in this run.",
       u"PlatformFolder=The location of the version of mscorlib.dll used to build the target assemblies. Not needed "
       u"if the target assemblies use the same mscorlib as FxCop.",
       u"AnalyzeTypes=List of types and members that should be analyzed. If empty, all types and members are "
       u"analyzed.",
       u"TransformationXSL=XSL or XSLT file used to transform the output to another format.",
       u"CaptureOutput=Indicates whether the output should be captured or not. If this property is false, Output "
       u"Filename must be set to a valid filename.",
       u"SummaryReport=Indicates whether a sumary report should be added to the output.",
       u"VerboseReport=Indicates whether the output is verbose or not.",
       u"UpdateProjectFile=Indicates whether the project file should be updated with the result of this run or not. "
       u"Only valid if Project Filename is set."});
}

// Shows the project file as typed, without expansion; the brackets stay empty for a run on target
// assemblies alone.
String TZCFxCopAction::GetFormattedDescription() { return GetActionName() + Format(u" [ %s ]", {FProjectFile}); }

// The defaults match the field initialisers in the header and have to be changed together with
// them; CaptureOutput is the only switch that starts as true.
KX_REGISTER_CLASS(TZCFxCopAction, TZCAction) {
  c.Attribute<SerializeAsAttribute>(u"action.fxcop");
  c.Property(u"ProjectFile", &T::FProjectFile);
  c.Property(u"Targets", &T::FTargets);
  c.Property(u"Rules", &T::FRules);
  c.Property(u"Directories", &T::FDirectories);
  c.Property(u"OutputFilename", &T::FOutputFilename);
  c.Property(u"ImportReports", &T::FImportReports);
  c.Property(u"PlatformFolder", &T::FPlatformFolder);
  c.Property(u"AnalyzeTypes", &T::FAnalyzeTypes);
  c.Property(u"TransformationXSL", &T::FTransformationXSL);
  c.Property(u"OutXSL", &T::FOutXSL);
  c.Property(u"IgnoreGenerated", &T::FIgnoreGenerated).Default(false);
  c.Property(u"Culture", &T::FCulture);
  c.Property(u"CaptureOutput", &T::FCaptureOutput).Default(true);
  c.Property(u"SummaryReport", &T::FSummaryReport).Default(false);
  c.Property(u"VerboseReport", &T::FVerboseReport).Default(false);
  c.Property(u"UpdateProjectFile", &T::FUpdateProjectFile).Default(false);
  c.Property(u"ApplyXSLToReport", &T::FApplyXSLToReport).Default(false);
  c.Property(u"AdditionalCommandLineArgs", &T::FAdditionalCommandLineArgs);
  c.Property(u"ExludeRules", &T::FExludeRules);
  c.Property(u"SearchGac", &T::FSearchGac).Default(false);
}
KX_ACTION_CLASS(TZCFxCopAction, {.ActionName = u"FxCop"});

}  // namespace ZCDotNetFrameWork
