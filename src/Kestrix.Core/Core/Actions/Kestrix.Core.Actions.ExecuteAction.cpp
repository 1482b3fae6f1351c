/*
 * Runs an external program for an action and turns its outcome into success or failure.
 * TZCMultiExecAction holds the run settings, builds a process from them and judges whether it
 * ended cleanly. TZCExecuteAbstractAction adds the run itself: Execute gathers the command line,
 * checks the paths and fills in the process, RunProcess starts it and deals with its output, and
 * InterpretProcessResult combines the clean-exit check, the exit code and the OnInterpretResult
 * script. Subclasses supply the executable and arguments through the virtual hooks. The base
 * Execute has to run first, because timeouts are counted from its start tick.
 */
#include "Core/Actions/Kestrix.Core.Actions.ExecuteAction.h"

#include <filesystem>

#include "Core/Actions/Kestrix.Core.Actions.RunSupport.h"
#include "Core/CommandLine/Kestrix.Core.CommandLine.Builder.h"
#include "Core/Serialization/Kestrix.Core.Serialization.Common.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "Core/Utils/Kestrix.Core.Utils.System.h"
#include "Core/Variables/Kestrix.Core.Variables.Exceptions.h"
#include "RTL/Classes.h"
#include "RTL/Clock.h"
#include "RTL/Encoding.h"
#include "RTL/Reflection.h"

namespace Kestrix {

namespace {

// The error code overload returns false for a missing or unreachable file where the other one
// would raise.
bool IsFile(const String& name) {
  std::error_code ec;
  return std::filesystem::is_regular_file(std::filesystem::path(ToUTF8(name)), ec);
}

// The folder part of a path, delimiter included; either delimiter counts.
String FolderOf(const String& path) {
  // For example "bin/tools\x.exe" gives "bin/tools\", and a bare "x.exe" gives an empty string.
  const size_t at = path.find_last_of(u"/\\");
  return at == String::npos ? String() : path.substr(0, at + 1);
}

void AddLines(TStrings* list, std::initializer_list<const char16_t*> lines) {
  for (const char16_t* line : lines) list->Add(line);
}

}  // namespace

// ---- The run settings ---------------------------------------------------------------------------------------

void TZCMultiExecAction::Loaded() {
  TZCAction::Loaded();
  FLoading = false;
}

// While loading, the stored mask is kept whole, so opening a project on a machine with fewer
// processors does not lose bits. Afterwards it is cut to what the system has: 0xFF on a machine
// whose mask is 0x0F becomes 0x0F.
void TZCMultiExecAction::SetProcessorAffinity(Cardinal value) {
  FProcessorAffinity =
      FLoading ? value : static_cast<Cardinal>(value & TSystemUtils::GetSystemProcessorAffinity());
}

bool TZCMultiExecAction::Execute() {
  // The timeout covers the action as a whole: a process made later in the same run gets only what
  // is left counted from this tick.
  FStartTick = Clock().Ticks();
  FTimedOut.store(false);
  return true;
}

Ref<IProcess> TZCMultiExecAction::NewActionProcess() {
  Ref<IProcess> process = CreateProcess(&FExpandedUserName);
  // The monitor finds no dialogs here: no process of this system shows a modal error dialog to watch for.
  process->SetUseDialogMonitor(FUseErrorDialogMonitor);
  process->SetProcessorAffinity(FProcessorAffinity);
  process->SetThreadPriority(FProcessPriority);
  if (FEnableTimeout && FTimeoutLength > 0) {
    // Minutes to milliseconds in 64 bits, because 71583 minutes is 4294980000 ms and no longer
    // fits a Cardinal.
    const UInt64 limit = static_cast<UInt64>(FTimeoutLength) * 60000;
    const UInt64 spent = Clock().Ticks() - FStartTick;
    // With a limit of 10 minutes and 4 already spent, 600000 - 240000 leaves 360000 ms. Once the
    // time is used up the process gets 1 ms, which also avoids an unsigned difference that wraps
    // to a huge value. The upper bound keeps the cast to Cardinal from cutting off bits.
    process->SetTimeout(spent >= limit ? 1 : static_cast<Cardinal>(std::min<UInt64>(limit - spent, 0xFFFFFFFEu)));
  }
  process->SetTerminateOnTimeout(FTerminateOnTimeout);
  return process;
}

// Tests the kill first, then the timeout, then the dialog monitor, and the first two return at
// once. The message and the result are separate answers: a dialog that was closed gives a message
// together with true, so callers must not take a non-empty message for a failure.
bool TZCMultiExecAction::CheckProcessCleanExit(IProcess* process, String& message) {
  message.clear();
  if (process->GetLastReturn() == cProcessKilled) {
    message = u"Process was terminated.";
    return false;
  }
  if (FEnableTimeout && process->GetTimedOut()) {
    FTimedOut.store(true);
    message = u"Execution timed out after " + UIntToStr(FTimeoutLength) + u" minutes.";
    return false;
  }
  bool result = true;
  // The monitor may be absent even when the option is on, and that counts as no dialog.
  Ref<IZCDialogMonitor> monitor = FUseErrorDialogMonitor ? process->GetErrorDialogMonitor() : nullptr;
  const TZCDialogState state = monitor ? monitor->GetDialogState() : TZCDialogState::dsNoDialog;
  if (state != TZCDialogState::dsNoDialog) {
    if (state == TZCDialogState::dsDialogClosed) {
      message = u"Process displayed a modal dialog, which was then closed.";
    } else {
      message = u"Process displayed a modal dialog, and was terminated.";
      result = false;
    }
    const String text = monitor->GetDialogText();
    if (!text.empty())
      message += u"\r\nThe following text was read from the dialog (may be incomplete):\r\n" + text;
  }
  return result;
}

// For callers that want the message logged directly; it is sent as an error even when the result
// is true.
bool TZCMultiExecAction::CheckProcessCleanExit(IProcess* process) {
  String message;
  const bool result = CheckProcessCleanExit(process, message);
  if (!message.empty()) SendMessage(message, TStatusTag::Error);
  return result;
}

void TZCMultiExecAction::GetPropertyAlias(TStrings* list) {
  TZCAction::GetPropertyAlias(list);
  AddLines(list, {u"[Timeout]", u"EnableTimeout=Enable Timeout", u"TimeoutLength=Timeout Length", u"[Process]",
                  u"ProcessPriority=Priority", u"ProcessorAffinity=Processor Affinity",
                  u"UseErrorDialogMonitor=Monitor For Error Dialogs"});
}

void TZCMultiExecAction::GetPropertyHelp(TStrings* list) {
  TZCAction::GetPropertyHelp(list);
  AddLines(
      list,
      {u"EnableTimeout=Enables a timeout on the executable.",
       u"TimeoutLength=Timeout length in minutes. The process will be terminated if it has run for this many minutes "
       u"without exiting.",
       u"TerminateOnTimeout=If true, the executable will be terminated and the action will fail if it times out. If "
       u"false, Zelcor will leave the action to complete on its own.",
       u"ProcessorAffinity=This is a bit mask of the processors on which the process will be allowed to run.",
       u"ProcessPriority=This specifies the priority at which the child process will run.",
       u"ImpersonateUser=Enable this option to have the action run as a different user.",
       u"UseErrorDialogMonitor=Enable this option to automatically watch for an error dialog which has stalled the "
       u"target process. The dialog will be closed, and if this is not possible the process will be terminated. "
       u"This option will not work with all applications.",
       u"ExtraCmdLineParamsAtStart=Allows you to specify additional command line parameters - they are added before "
       u"any other command line parameters that are added by the action",
       u"ExtraCmdLineParamsAtEnd=Allows you to specify additional command line parameters - they are added after all "
       u"the other command line parameters that are added by the action",
       u"LogProcessParameters=Allows you to disable logging the process parameters in the action output."});
}

KX_REGISTER_CLASS(TZCMultiExecAction, TZCAction) {
  c.Property(u"EnableTimeout", &T::FEnableTimeout);
  c.Property(u"TimeoutLength", &T::FTimeoutLength);
  c.Property(u"TerminateOnTimeout", &T::FTerminateOnTimeout);
  c.Property(u"ProcessPriority", &T::FProcessPriority);
  // Goes through the setter, unlike the plain fields around it, so that edits are masked while the
  // loaded value is kept as stored.
  c.Property(u"ProcessorAffinity", &T::GetProcessorAffinity, &T::SetProcessorAffinity);
  c.Property(u"ImpersonateUser", &T::FImpersonateUser);
  c.Property(u"ImpersonateToken", &T::GetToken, &T::SetToken).Attribute<SerializeEncryptedAttribute>(u"");
  c.Property(u"ImpersonateUserName", &T::FImpersonateUserName);
  c.Property(u"ImpersonateUseNetCredOnly", &T::FImpersonateUseNetCredOnly);
  c.Property(u"ExpandImpersonationToken", &T::FExpandImpersonationToken);
  c.Property(u"UseErrorDialogMonitor", &T::FUseErrorDialogMonitor);
}
KX_ACTION_CLASS(TZCMultiExecAction, {});

// ---- One program's run --------------------------------------------------------------------------------------

TZCExecuteAbstractAction::TZCExecuteAbstractAction() = default;

// Setting null frees an encoding the action owns.
TZCExecuteAbstractAction::~TZCExecuteAbstractAction() { SetOutputEncoding(nullptr); }

// The action owns a non-standard encoding and frees it when another one replaces it. Standard
// encodings are shared and must not be freed, and setting the same pointer again leaves it alive.
void TZCExecuteAbstractAction::SetOutputEncoding(TEncoding* value) {
  if (FOutputEncoding && FOutputEncoding != value && !TEncoding::IsStandardEncoding(FOutputEncoding))
    FOutputEncoding->Free();
  FOutputEncoding = value;
}

// Created on first access, so an action without variables carries no list until someone asks for
// it.
TStrings* TZCExecuteAbstractAction::GetEnvironmentVariables() {
  if (!FEnvironmentVariables) FEnvironmentVariables = std::make_unique<TStringList>();
  return FEnvironmentVariables.get();
}

// Null or an empty list removes the variables altogether. The pointer test stops the list from
// being assigned to itself when a caller passes back what the getter returned.
void TZCExecuteAbstractAction::SetEnvironmentVariables(TStrings* value) {
  if (!value || value->Count() == 0) {
    FEnvironmentVariables.reset();
    return;
  }
  if (value != FEnvironmentVariables.get()) GetEnvironmentVariables()->Assign(*value);
}

// The count matters as well as the pointer, because merely reading the property creates an empty
// list.
bool TZCExecuteAbstractAction::IsEnvironmentStored() { return FEnvironmentVariables && FEnvironmentVariables->Count() > 0; }

void TZCExecuteAbstractAction::AddActionScripts() {
  TZCMultiExecAction::AddActionScripts();
  // A tool action's five events: no retry event of its own, and its result script between the before- and
  // after-action scripts, as the editor lists them.
  RemoveScript(u"OnRetry");
  // The position is looked up after OnRetry is removed, so the removal cannot shift it.
  InitialiseScriptParams(AddScript(u"OnInterpretResult", GetIndexOfScript(u"AfterAction")));
}

// Called for each script, so the others leave after the base class has done its part. ActionResult
// is a ptVar parameter because the script may change it and OnInterpretResultScript reads it back.
void TZCExecuteAbstractAction::InitialiseScriptParams(const Ref<IZCActionScript>& script) {
  TZCMultiExecAction::InitialiseScriptParams(script);
  if (!AnsiSameText(script->GetName(), u"OnInterpretResult")) return;
  script->GetParams()->Add(u"Action", TScriptParamType::ptConst);
  script->GetParams()->Add(u"ActionResult", TScriptParamType::ptVar);
}

void TZCExecuteAbstractAction::GetPropertyAlias(TStrings* list) {
  TZCMultiExecAction::GetPropertyAlias(list);
  AddLines(list, {u"[MSBuild]", u"BuildFile=Build File", u"Properties=Properties", u"LogLevel=Log Level",
                  u"OutputToLog=Output To Log", u"Targets=Targets", u"NoLogo=No Logo",
                  u"StructuredLogging=Structured Logging", u"MaxCPUCount=Max CPU Count",
                  u"DesignTimeShowAllTargets=Design Time Show All Targets",
                  u"DesignTimeShowAllProperties=Design Time Show All Properties",
                  u"DisableNodeReuse=Disable Node Reuse", u"MSBuildVersion=MSBuild Version",
                  u"WorkingDirectory=Working Directory"});
}

// The builder's form for the log, which is separate from the string given to the process in
// SetProcessParams. An override changes what is logged without touching what is run.
String TZCExecuteAbstractAction::GetParametersStrToLog(ICommandLineBuilder* builder) {
  return builder->GetAsLogString();
}

// Hook for the subclass's own arguments, called between the extra parameters for the start and
// those for the end. Returning false ends Execute with no message from it, so an override should
// send its own.
bool TZCExecuteAbstractAction::GetCommandLine(ICommandLineBuilder*) { return true; }

void TZCExecuteAbstractAction::SetProcessParams(IProcess* process, ICommandLineBuilder* builder) {
  process->SetParams(builder->GetAsString());
}

// A bare executable name has no folder and gives an empty string, for which Execute skips the
// directory check.
String TZCExecuteAbstractAction::GetStartingDir(const String& executable) { return FolderOf(executable); }

// Clears the process ID and timeout of an earlier run. An override should call this one, or the
// old values stay visible during the new run.
void TZCExecuteAbstractAction::BeforeExecute(ICommandLineBuilder*) {
  SetTimedOut(false);
  FProcessID = 0;
}

// A killed process gets no second message, since CheckProcessCleanExit has its own wording for it.
// Besides real exit codes this receives -998 when the preparation raised and -999 when the run
// did.
void TZCExecuteAbstractAction::OnFailure(Integer exitCode) {
  if (exitCode == static_cast<Integer>(cProcessKilled)) return;
  SendMessage(u"Action Failed\r\n" + GetExecutable() + u" returned : " + IntToStr(exitCode), TStatusTag::Error);
}

void TZCExecuteAbstractAction::OnExeNotFound(const String& executable) {
  SendMessage(u"Exe : " + executable + u" - does not exist!", TStatusTag::Error);
}

void TZCExecuteAbstractAction::OnStdOutData(IProcess*, const String& text) {
  SendMessage(text, TStatusTag::Information);
}

void TZCExecuteAbstractAction::OnStdErrData(IProcess*, const String& text) { SendMessage(text, TStatusTag::Error); }

// The expanded text is added without quotes, so "/a /b" stays two parameters and any quoting is up
// to the user. Text that expands to nothing adds no argument, and false means the expansion
// failed.
bool TZCExecuteAbstractAction::AddExtraParams(ICommandLineBuilder* builder, const char16_t* property,
                                              const String& text) {
  String expanded;
  if (!TryExpandExpression(property, text, expanded, false)) return false;
  if (!expanded.empty()) builder->AddArgument(expanded, String(), TQuoted::qtNone);
  return true;
}

bool TZCExecuteAbstractAction::Execute() {
  // Restarts the clock for the timeout, so it must come before NewActionProcess further down.
  TZCMultiExecAction::Execute();
  SetTimedOut(false);
  const bool groups = LogWithGroups();
  if (!BeforeGetCommandLine()) return false;
  Ref<ICommandLineBuilder> builder = Make<TCommandLine>();
  if (!AddExtraParams(builder.get(), u"ExtraCmdLineParamsAtStart", FExtraCmdLineParamsAtStart)) return false;
  try {
    if (!GetCommandLine(builder.get())) return false;
  } catch (const EVariableException& e) {
    SendMessage(u"Failed to get command line : " + e.Message(), TStatusTag::Error);
    return false;
  }
  if (!AddExtraParams(builder.get(), u"ExtraCmdLineParamsAtEnd", FExtraCmdLineParamsAtEnd)) return false;
  if (!AfterGetCommandLine()) return false;

  String executable;
  try {
    executable = ExpandExpression(GetExecutable(), true);
  } catch (const EVariableException& e) {
    SendMessage(u"Failed to get executable : " + e.Message(), TStatusTag::Error);
    return false;
  }
  if (executable.empty()) {
    SendMessage(u"Target executable not specified.", TStatusTag::Error);
    return false;
  }

  String startDir;
  try {
    startDir = Trim(GetStartingDir(executable));
  } catch (const std::exception& e) {
    SendMessage(u"Failed to get starting directory : " + ActionExceptionText(e), TStatusTag::Error);
    OnFailure(-998);
    return false;
  }
  // An empty directory is allowed and passed on as it is.
  if (!startDir.empty() && !TPathUtils::DirectoryExists(startDir)) {
    SendMessage(u"Error: The specified starting directory does not exist.", TStatusTag::Error);
    return false;
  }
  // There is no 32-bit file-system redirection to switch off here.
  const String absolute = TPathUtils::ExpandRelativePath(executable, startDir);
  // The path resolved against the starting directory is taken only if a file is there. Otherwise
  // the name stays as given, so that a bare one can still be found through the search path.
  if (IsFile(absolute)) executable = absolute;
  // A bare name is left to the search path.
  if (executable.find_first_of(u"/\\") != String::npos && !IsFile(executable)) {
    OnExeNotFound(executable);
    return false;
  }

  String inputFile;
  if (!FInputFile.empty()) {
    // Checked after expansion, as the name may hold variables. An expression that expands to
    // nothing means the program gets no input file.
    if (!TryExpandExpression(u"InputFile", FInputFile, inputFile, false)) return false;
    if (!inputFile.empty() && !IsFile(inputFile)) {
      SendMessage(u"Input file doesn't exist: " + inputFile, TStatusTag::Error);
      return false;
    }
  }

  Ref<IProcess> process;
  try {
    process = NewActionProcess();
    if (FEnvironmentVariables) {
      for (Integer i = 0; i < FEnvironmentVariables->Count(); ++i) {
        String line;
        try {
          line = ExpandExpression(FEnvironmentVariables->Strings(i), true);
        } catch (const std::exception& e) {
          SendMessage(u"Error expanding environment variables : " + ActionExceptionText(e), TStatusTag::Error);
          return false;
        }
        // The test is on the expanded line, so a line that has no "=" after expansion is left out.
        if (line.find(u'=') != String::npos) process->GetEnvironmentVariables()->Add(line);
      }
    }
    BeforeExecute(builder.get());
    process->SetExecutable(executable);
    process->SetStartDir(startDir);
    process->SetTerminateToken(GetTerminateToken());
    SetProcessParams(process.get(), builder.get());
    // Read back from the process and not from the builder, because an override of SetProcessParams
    // may pass something different.
    FLastCommandLine = process->GetParams();
    process->SetWaitForCompletion(FWaitForCompletion);
    // Programs here have no window to hide.
    process->SetHideWindow(FHideWindow);
    process->SetInputFile(inputFile);
    // The runner owns what it is given: a shared encoding, or a copy of the action's own.
    if (FOutputEncoding)
      process->SetEncoding(TEncoding::IsStandardEncoding(FOutputEncoding)
                               ? FOutputEncoding
                               : TEncoding::GetEncoding(FOutputEncoding->CodePage()));
  } catch (const std::exception& e) {
    SendMessage(ActionExceptionText(e), TStatusTag::Error);
    OnFailure(-998);
    return false;
  }

  // From here to EndMessageGroup there must be no early return, or the log would keep an open
  // group.
  if (groups)
    StartMessageGroup(u"Executing external process: " + executable, TMessageGroupType::gtMessages,
                      TStatusTag::Information);
  if (GetLogProcessParameters()) {
    if (!startDir.empty()) SendMessage(u"Starting Directory: " + startDir, TStatusTag::Information);
    const String parameters = GetParametersStrToLog(builder.get());
    if (!parameters.empty()) SendMessage(u"Parameters: " + parameters, TStatusTag::Information);
    if (FImpersonateUser) SendMessage(u"Impersonating User: " + ExpandedUserName(), TStatusTag::Information);
  }
  const bool success = RunProcess(process.get(), executable, groups);
  if (groups) EndMessageGroup(success ? TStatusTag::Information : TStatusTag::Error);
  return success;
}

// Runs the prepared process in one of three ways: live, with lines sent through the callback as
// they come; captured, with the output gathered and logged afterwards; or without capture. Each
// way fills errorText through InterpretProcessResult, and then OnSuccess or OnFailure gets the
// exit code. Standard exceptions are turned into a failed result, which lets Execute close its own
// group.
bool TZCExecuteAbstractAction::RunProcess(IProcess* process, const String& executable, bool groups) {
  bool success = false;
  String errorText;
  const bool capture = FCaptureOutput;
  bool consoleGroup = false;
  try {
    if (capture) {
      process->SetRedirectStdOut(true);
      process->SetRedirectStdErr(FRedirectStdErr);
    }
    if (capture && FLiveCapture) {
      // The callback points back at this action, so it is taken off again both when Execute raises
      // and when it returns.
      process->SetCallBack(Ref<IStdIOCallback>(this));
      if (groups) {
        StartMessageGroup(u"Output from " + executable, TMessageGroupType::gtConsole, TStatusTag::Information);
        consoleGroup = true;
      }
      try {
        process->Execute();
      } catch (...) {
        process->SetCallBack(nullptr);
        throw;
      }
      // The ID is kept only for a program that is left running; after a wait it would name a
      // process that has ended.
      if (!FWaitForCompletion) FProcessID = process->GetProcessID();
      process->SetCallBack(nullptr);
      success = InterpretProcessResult(process, errorText);
      if (consoleGroup) {
        // Cleared before the group is closed, so an exception raised later, for example by
        // OnSuccess, does not make the handler close the group a second time.
        consoleGroup = false;
        EndMessageGroup(success ? TStatusTag::Information : TStatusTag::Error);
      }
    } else if (capture) {
      TStringList lines;
      process->ExecuteWithOutput(&lines);
      if (!FWaitForCompletion) FProcessID = process->GetProcessID();
      // The hook gets the lines before the result is worked out and before they are logged, so an
      // override can base its InterpretResult on them, and any change it makes to the list shows
      // in the log.
      OnProcessOutput(&lines);
      success = InterpretProcessResult(process, errorText);
      if (groups) StartMessageGroup(u"Output from " + executable, TMessageGroupType::gtConsole, TStatusTag::Information);
      String all;
      // Joined into one message, with line breaks between lines and none at the end: "a" and "b"
      // become "a\r\nb".
      for (Integer i = 0; i < lines.Count(); ++i) all += (i ? u"\r\n" : u"") + lines.Strings(i);
      if (lines.Count() > 0) SendMessage(all, TStatusTag::Information);
      if (groups) EndMessageGroup(success ? TStatusTag::Information : TStatusTag::Error);
    } else {
      process->Execute();
      if (!FWaitForCompletion) FProcessID = process->GetProcessID();
      success = InterpretProcessResult(process, errorText);
      // Sent here so that it stands before the text of OnFailure, then emptied so that the last
      // lines of this function do not send it again. With capture on, it follows the output and
      // OnFailure.
      if (!errorText.empty()) SendMessage(errorText, TStatusTag::Error);
      errorText.clear();
    }
    const Integer code = static_cast<Integer>(process->GetLastReturn());
    if (success)
      OnSuccess(code);
    else
      OnFailure(code);
  } catch (const std::exception& e) {
    // Closes the console group only if the failure came while it was open.
    if (consoleGroup) EndMessageGroup(TStatusTag::Error);
    SendMessage(ActionExceptionText(e), TStatusTag::Error);
    OnFailure(-999);
    success = false;
  }
  if (!errorText.empty()) SendMessage(errorText, TStatusTag::Error);
  return success;
}

// Works out the result in up to three steps. A process that did not exit cleanly skips
// InterpretResult, because the check before it already gave false. When the action does not wait,
// timeout and clean exit are not looked at, as the program may still be running. The script comes
// last and can overturn the result either way.
bool TZCExecuteAbstractAction::InterpretProcessResult(IProcess* process, String& errorText) {
  errorText.clear();
  const Integer code = static_cast<Integer>(process->GetLastReturn());
  bool result;
  if (FWaitForCompletion) {
    SetTimedOut(GetEnableTimeout() && process->GetTimedOut());
    result = CheckProcessCleanExit(process, errorText) && InterpretResult(code);
  } else {
    result = InterpretResult(code);
  }
  return OnInterpretResultScript(result, code);
}

// Lets the user's script replace the result. A blank script leaves it as it was. Otherwise
// ActionResult is set to the current result, the script runs, and the parameter's value is the new
// result. If the script itself fails, the action fails too, even after a successful run, and the
// messages say which of the two happened.
bool TZCExecuteAbstractAction::OnInterpretResultScript(bool result, Integer) {
  Ref<IZCActionScript> script = GetScriptByName(u"OnInterpretResult");
  if (!script || Trim(script->GetScript()).empty()) return result;
  Ref<IZCActionScriptParams> params = script->GetParams();
  if (Ref<IZCActionScriptParameter> p = params->GetByName(u"Action")) p->SetValue(ActionScriptObject(this));
  if (Ref<IZCActionScriptParameter> p = params->GetByName(u"ActionResult")) p->SetValue(Variant(result));
  Variant scriptResult;
  if (ExecuteScript(u"OnInterpretResult", scriptResult)) {
    Ref<IZCActionScriptParameter> p = params->GetByName(u"ActionResult");
    // Looked up again after the run; a parameter that is no longer there counts as false.
    return p && p->GetValue().AsBoolean();
  }
  const char16_t* line = u"------------------------------------------------------";
  SendMessage(line, TStatusTag::Information);
  SendMessage(u"Error in OnInterpretResult : " + script->GetScriptLanguage(), TStatusTag::Error);
  SendMessage(result ? u"This Action did execute successfully however an error occurred in the OnInterpretResult "
                       u"script."
                     : u"This Action did execute but failed, and an error occurred in the OnInterpretResult Script.",
              TStatusTag::Information);
  SendMessage(line, TStatusTag::Information);
  return false;
}

KX_REGISTER_CLASS(TZCExecuteAbstractAction, TZCMultiExecAction) {
  c.Property(u"ExtraCmdLineParamsAtStart", &T::FExtraCmdLineParamsAtStart);
  c.Property(u"ExtraCmdLineParamsAtEnd", &T::FExtraCmdLineParamsAtEnd);
  c.Property(u"LogProcessParameters", &T::FLogProcessParameters);
  // With the Stored check, a list that was created just by reading the property is not saved.
  c.Property(u"EnvironmentVariables", &T::GetEnvironmentVariables, &T::SetEnvironmentVariables)
      .Stored(&T::IsEnvironmentStored);
}
KX_ACTION_CLASS(TZCExecuteAbstractAction, {});

}  // namespace Kestrix
