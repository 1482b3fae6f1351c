/*
 * Runs a program or a shell command through the tool-running base and turns its exit code into
 * success or failure. GetCommandLine expands the properties into arguments, BeforeExecute resets
 * the state of the run, and InterpretResult judges the code, with the script hook able to change
 * the verdict. The shell variant keeps its command in FParams and marks its "-c" argument in
 * FShellSwitch, which SetProcessParams later uses to cut the command line in two. The class blocks
 * at the end publish the properties of both actions.
 */
#include "ZCRunProg.h"

#include "Core/Actions/Kestrix.Core.Actions.RunSupport.h"
#include "Core/CommandLine/Kestrix.Core.CommandLine.Builder.h"
#include "RTL/Classes.h"
#include "RTL/Encoding.h"
#include "RTL/Reflection.h"
#include "ZCFileUtils.h"

namespace ZCFile {

namespace {

void AddLines(TStrings* list, std::initializer_list<const char16_t*> lines) {
  for (const char16_t* line : lines) list->Add(line);
}

// Both sides are unsigned, so an exit code of -1 arrives as 4294967295 and fails "less than 4". A
// comparator outside the enum matches no case and counts as a failed check.
bool Compare(Cardinal code, TZCRunReturnCodeComparator comparator, Cardinal value) {
  switch (comparator) {
    case TZCRunReturnCodeComparator::rcLessThan: return code < value;
    case TZCRunReturnCodeComparator::rcLessThanEqualTo: return code <= value;
    case TZCRunReturnCodeComparator::rcEqualTo: return code == value;
    case TZCRunReturnCodeComparator::rcNotEqual: return code != value;
    case TZCRunReturnCodeComparator::rcGreaterThanEqualTo: return code >= value;
    case TZCRunReturnCodeComparator::rcGreaterThan: return code > value;
  }
  return false;
}

// The arguments from..to of a command line, each as the builder renders it, one blank between them.
String JoinArguments(ICommandLineBuilder* builder, Integer from, Integer to) {
  // The argument at index to is left out, so equal bounds give an empty text. Arguments that
  // render as empty are skipped and leave no double blank.
  String out;
  for (Integer i = from; i < to; ++i) {
    const String text = builder->GetArgument(i)->GetAsString();
    if (text.empty()) continue;
    if (!out.empty()) out += u' ';
    out += text;
  }
  return out;
}

}  // namespace

// ---- Both actions -------------------------------------------------------------------------------------------

TCustomRunProgramAction::TCustomRunProgramAction() { FRedirectStdErr = true; }

// Turns the single old value into a full check: 3 becomes "code <= 3", so 0 to 3 succeed. It
// overwrites the comparator and switches the check on, even if both were set otherwise before.
void TCustomRunProgramAction::SetSuccessRC(Cardinal value) {
  FReturnCodeToCheck = value;
  FReturnCodeComparator = TZCRunReturnCodeComparator::rcLessThanEqualTo;
  FEnableReturnCodeCheck = true;
}

void TCustomRunProgramAction::GetHiddenProperties(TStrings* list) {
  TZCExecuteAbstractAction::GetHiddenProperties(list);
  // CaptureOutput and SuccessRC are second names for the fields behind LogOutput and
  // ReturnCodeToCheck; shown, they would offer the same setting twice.
  AddLines(list, {u"ReturnCode", u"CaptureOutput", u"SuccessRC"});
}

void TCustomRunProgramAction::GetPropertyAlias(TStrings* list) {
  TZCExecuteAbstractAction::GetPropertyAlias(list);
  AddLines(list, {u"[Program]", u"ProgramName=Program File", u"Params=Parameters", u"StartInDir=Start In Directory",
                  u"WaitForCompletion=Wait For Completion", u"LogOutput=Log Output",
                  u"EnableLiveCapture=Live Output Capture", u"HideWindow=Hide Window", u"[Return Code]",
                  u"EnableReturnCodeCheck=Check Return Code", u"ReturnCodeToCheck=Value",
                  u"ReturnCodeComparator=Comparator"});
}

void TCustomRunProgramAction::GetPropertyHelp(TStrings* list) {
  TZCExecuteAbstractAction::GetPropertyHelp(list);
  AddLines(list,
           {u"ProgramName=Fully qualified path to the Program File",
            u"Params=Command line Parameters to pass to the program", u"StartInDir=Start In Directory",
            u"LogOutput=Capture Output and send to action log. (Wait For Completion must be enabled for this option to "
            u"work.)",
            u"HideWindow=Hide program's Window while running",
            u"WaitForCompletion=Wait For program to terminate before continuing build.",
            u"EnableReturnCodeCheck=Enable this option to check the return code from the program (Wait For Completion "
            u"must be enabled.)",
            u"EnableLiveCapture=Enable this option to capture output \"Live\" from the program. (Both Wait For "
            u"Completion and Capture Output must be enabled for this option to work.)"});
}

// A failed expansion ends as an empty directory here; GetCommandLine is where a throwing
// expression stops the run.
String TCustomRunProgramAction::GetStartingDir(const String&) {
  String dir;
  return TryExpandExpression(u"Start In Directory", FStartInDir, dir, false) ? dir : String();
}

String TCustomRunProgramAction::GetCommandLineParams() { return Trim(ExpandExpression(FParams, true)); }

bool TCustomRunProgramAction::GetCommandLine(ICommandLineBuilder* builder) {
  // Must come before the parameters are added, since the shell expects its switch ahead of the
  // command. For a plain program the hook adds nothing.
  AddShellSwitch(builder);
  // This is a warning and no more: the run goes on without captured output.
  if (!FWaitForCompletion && FCaptureOutput)
    SendMessage(u"WARNING: To Capture Output you must enable Wait For Completion. No output will be captured.",
                TStatusTag::Warning);
  // ReturnCode reports this value until InterpretResult stores the real code, so a result from an
  // earlier run does not linger when the expansion below fails.
  FReturnCode = 2147483647;
  String params;
  try {
    // Both expansions belong inside the try. The start directory's result is thrown away: it is
    // expanded so that an exception from it fails the run here.
    params = GetCommandLineParams();
    (void)Trim(ExpandExpression(FStartInDir, true));
  } catch (const std::exception& e) {
    SendMessage(u"Unable to Execute Program  : ", TStatusTag::Error);
    SendMessage(u"--> " + ActionExceptionText(e), TStatusTag::Error);
    return false;
  }
  // The text as typed: the runner splits it as a command line.
  builder->AddArgument(params, String(), TQuoted::qtNone);
  return true;
}

void TCustomRunProgramAction::BeforeExecute(ICommandLineBuilder* builder) {
  TZCExecuteAbstractAction::BeforeExecute(builder);
  // InterpretResult can be called without the base's hook call following it; a flag left set that
  // way would suppress the script hook of the next run.
  FHookRan = false;
  FLiveCapture = FEnableLiveCapture;
  // 1 is the runner's own decoding (UTF-8, else Windows-1252 per line); an unknown code page raises here,
  // which fails the run before anything starts.
  SetOutputEncoding(FOutputCodePage == 1 ? nullptr : TEncoding::GetEncoding(FOutputCodePage));
}

bool TCustomRunProgramAction::OnInterpretResultScript(bool result, Integer exitCode) {
  // InterpretResult has already called the hook and its result includes the script's verdict. The
  // flag is used up by this one skip. For a run that is not waited for it was never set, so the
  // base's call goes through.
  if (FHookRan) {
    FHookRan = false;
    return result;
  }
  return TZCExecuteAbstractAction::OnInterpretResultScript(result, exitCode);
}

bool TCustomRunProgramAction::InterpretResult(Integer exitCode) {
  // Exit codes are compared unsigned, as the system gives them.
  const auto code = static_cast<Cardinal>(exitCode);
  FReturnCode = code;
  // With no wait there is no final exit code to compare: a process still active means the start
  // worked, and another code is reported as a failed start. The return code check and the early
  // hook call are both passed over.
  if (!FWaitForCompletion) {
    const bool started = code == cProcessStillActive;
    if (started)
      SendMessage(u"Program started.", TStatusTag::Information);
    else
      SendMessage(u"Program execution failed with error code " + UIntToStr(code), TStatusTag::Error);
    return started;
  }
  // With the check off, the verdict starts as true for any code. With the defaults, equal to 0, a
  // code of 1 gives false. Either way the script hook below has the last word.
  const bool verdict = !FEnableReturnCodeCheck || Compare(code, FReturnCodeComparator, FReturnCodeToCheck);
  // Named with the base class on purpose: the override in this class belongs to the base's later
  // call. Running the hook now lets the messages below reflect the script's verdict.
  const bool result = TZCExecuteAbstractAction::OnInterpretResultScript(verdict, exitCode);
  FHookRan = true;
  // A checked success with captured output ends without a message; failures and unchecked runs
  // still report their code.
  if (result && FCaptureOutput && FEnableReturnCodeCheck) return result;
  // An unchecked success is tagged as information, because no comparison confirmed it.
  const TStatusTag tag = !result ? TStatusTag::Error : FEnableReturnCodeCheck ? TStatusTag::Success
                                                                              : TStatusTag::Information;
  SendMessage(u"Program returned code  : " + UIntToStr(code), tag);
  // The user is named only if the timeout is off or did not strike, so a run ended by the timeout
  // is not blamed on them. The result stays as judged above.
  if (code == cProcessCancelled && (!GetEnableTimeout() || !GetTimedOut()))
    SendMessage(u"Terminated by user", TStatusTag::Error);
  return result;
}

// ---- Execute Program ----------------------------------------------------------------------------------------

String TRunProgramAction::GetExecutable() {
  String exe;
  if (!TryExpandExpression(u"Program Name", FProgramName, exe, true)) return String();
  // Removes one surrounding pair of quotes, so "/opt/my tools/run" typed with quotes becomes a
  // plain path. The size test comes first because in a lone quote character front and back are the
  // same one, and size - 2 would wrap around.
  if (exe.size() >= 2 && exe.front() == u'"' && exe.back() == u'"') exe = exe.substr(1, exe.size() - 2);
  return exe;
}

bool TRunProgramAction::Validate(const Ref<IZCActionValidationError>& error) {
  // Tests the text as typed; a name that expands to nothing passes here and shows up in
  // GetExecutable.
  if (!FProgramName.empty()) return true;
  error->AddError(u"Program", u"The program to execute has not been set", nullptr);
  return false;
}

// ---- Run DOS Command ----------------------------------------------------------------------------------------

void TCustomRunDosCMDAction::GetHiddenProperties(TStrings* list) {
  TCustomRunProgramAction::GetHiddenProperties(list);
  // The executable is fixed to the shell and the parameters are published as Command, so the
  // inherited names would be misleading in the editor.
  AddLines(list, {u"ProgramName", u"Params", u"SuccessRC"});
}

void TCustomRunDosCMDAction::GetPropertyAlias(TStrings* list) {
  TCustomRunProgramAction::GetPropertyAlias(list);
  AddLines(list, {u"[Dos Command]", u"StartInDir=Start In Directory", u"LogOutput=Capture Output",
                  u"HideWindow=Hide Window", u"Command=DOS Command or batch file to run (including parameters)",
                  u"WaitForCompletion=Wait For Completion", u"EnableLiveCapture=Live Output Capture"});
}

void TCustomRunDosCMDAction::GetPropertyHelp(TStrings* list) {
  TCustomRunProgramAction::GetPropertyHelp(list);
  list->Add(u"Command=DOS Command to execute");
}

bool TCustomRunDosCMDAction::Validate(const Ref<IZCActionValidationError>& error) {
  if (!FParams.empty()) return true;
  error->AddError(u"DOS Command", u"The DOS command has not been set", nullptr);
  return false;
}

String TCustomRunDosCMDAction::GetCommandLineParams() {
  const String text = TCustomRunProgramAction::GetCommandLineParams();
  const size_t dot = text.rfind(u'.');
  // The text must end in exactly ".bat", in lower case, and hold no quotes. "build.bat release" is
  // returned as typed, since what follows its last dot is ".bat release".
  if (dot == String::npos || text.substr(dot) != u".bat" || text.find_first_of(u"\"'") != String::npos) return text;
  // A batch file in a folder whose name holds a blank must reach the shell as one word.
  String folder = FStartInDir;
  if (folder.empty() || (folder.back() != u'/' && folder.back() != u'\\')) folder += u'/';
  // Quoting depends on the whole text naming an existing file: "deploy all.bat" is quoted if that
  // file exists, while a command that merely ends in a batch file name stays unquoted.
  if (TPathUtils::FileExists(text) || TPathUtils::FileExists(folder + text)) return u"\"" + text + u"\"";
  return text;
}

// Keeps a reference to the argument itself, so that SetProcessParams can find it wherever it ends
// up standing.
void TCustomRunDosCMDAction::AddShellSwitch(ICommandLineBuilder* builder) {
  // The shell here is /bin/sh, whose switch for a command is "-c".
  FShellSwitch = builder->AddArgument(u"-c", String(), TQuoted::qtNone);
}

void TCustomRunDosCMDAction::SetProcessParams(IProcess* process, ICommandLineBuilder* builder) {
  // The search compares object identity, not text, so another argument that also reads "-c" is not
  // mistaken for the switch. With "-c" and "make all", at is 0, the command is "make all" and
  // there are no shell arguments before it.
  Integer at = 0;
  const Integer count = builder->GetCount();
  while (at < count && static_cast<IInterface*>(builder->GetArgument(at).get()) != FShellSwitch.get()) ++at;
  // Without the switch there is nothing to split, and the base passes the arguments on in its
  // usual way.
  if (at == count) {
    TCustomRunProgramAction::SetProcessParams(process, builder);
    return;
  }
  // What stands before the switch are arguments of the shell; everything after it is the command, passed as
  // one argument so that no quote or blank in it is taken apart on the way.
  SetShellCommand(process, JoinArguments(builder, at + 1, count), JoinArguments(builder, 0, at),
                  process->GetExecutable());
  // The reference belongs to this command line; the next one built stores its own switch.
  FShellSwitch = nullptr;
}

// ---- Classes ------------------------------------------------------------------------------------------------

namespace {
// The properties both actions publish in the same order: the parameters and how the program runs ...
template <class T>
void DescribeRun(TClassBuilder<T>& c) {
  c.Property(u"Params", &T::GetParams, &T::SetParams);
  c.Property(u"StartInDir", &T::FStartInDir);
  c.Property(u"LogOutput", &T::GetLogOutput, &T::SetLogOutput);
  c.Property(u"WaitForCompletion", &T::FWaitForCompletion);
  c.Property(u"HideWindow", &T::FHideWindow);
  // Still has a setter, so a project that holds the old property loads into the new check, but it
  // is no longer written out.
  c.Property(u"SuccessRC", &T::GetSuccessRC, &T::SetSuccessRC).Stored(false);
  c.ReadOnly(u"ReturnCode", &T::GetReturnCode).Stored(false);
  c.Property(u"RedirectStdErr", &T::FRedirectStdErr);
  c.Property(u"EnableLiveCapture", &T::FEnableLiveCapture);
  // Uses the same accessors as LogOutput, so both names read and write FCaptureOutput.
  c.Property(u"CaptureOutput", &T::GetLogOutput, &T::SetLogOutput);
  c.Property(u"InputFile", &T::FInputFile);
}
// ... and the exit-code check.
template <class T>
void DescribeReturnCodeCheck(TClassBuilder<T>& c) {
  c.Property(u"EnableReturnCodeCheck", &T::FEnableReturnCodeCheck);
  c.Property(u"ReturnCodeToCheck", &T::FReturnCodeToCheck);
  c.Property(u"ReturnCodeComparator", &T::FReturnCodeComparator);
}
}  // namespace

// Left empty because the two concrete actions publish the properties themselves, each placing the
// shared groups in its own order.
KX_REGISTER_CLASS(TCustomRunProgramAction, TZCExecuteAbstractAction) {}
KX_ACTION_CLASS(TCustomRunProgramAction, {});

KX_REGISTER_CLASS(TRunProgramAction, TCustomRunProgramAction) {
  c.Attribute<SerializeAsAttribute>(u"action.process.execute");
  c.Property(u"ProgramName", &T::FProgramName);
  DescribeRun(c);
  c.Property(u"OutputCodePage", &T::FOutputCodePage);
  DescribeReturnCodeCheck(c);
  // A value of the current run, so it has no setter and is not saved with the project.
  c.ReadOnly(u"ProcessID", &T::GetProcessIDValue).Stored(false);
}
KX_ACTION_CLASS(TRunProgramAction, {.ActionName = u"Execute Program", .Keywords = u"Run Launch Application Executable"});

KX_REGISTER_CLASS(TCustomRunDosCMDAction, TCustomRunProgramAction) {}
KX_ACTION_CLASS(TCustomRunDosCMDAction, {.ActionName = u"Run DOS Command / Batch File"});

KX_REGISTER_CLASS(TRunDosCMDAction, TCustomRunDosCMDAction) {
  c.Attribute<SerializeAsAttribute>(u"action.doscmd.execute");
  DescribeRun(c);
  c.ReadOnly(u"ProcessID", &T::GetProcessIDValue).Stored(false);
  DescribeReturnCodeCheck(c);
  c.Property(u"OutputCodePage", &T::FOutputCodePage);
  // Shares FParams with the Params property that DescribeRun publishes, so setting one changes the
  // other.
  c.Property(u"Command", &T::GetCommand, &T::SetCommand);
}
KX_ACTION_CLASS(TRunDosCMDAction, {.ActionName = u"Run DOS Command / Batch File"});

}  // namespace ZCFile
