/*
 * Runs an NUnit console runner and turns its result file into metrics and a verdict.
 * GetCommandLine builds the 2.6 or 3.0 arguments and, through ResultFile, settles which file the
 * runner writes; BeforeExecute notes the start time. InterpretResult depends on both: it loads
 * that file, announces it to the build server or deletes it if temporary, sends the totals and
 * decides success. Execute wraps all this, clearing the result-file state first and removing a
 * temporary file last.
 */
#include "ZCNUnitAction.h"

#include <cmath>

#include "Core/Actions/Kestrix.Core.Actions.RunSupport.h"
#include "Core/CommandLine/Kestrix.Core.CommandLine.Builder.h"
#include "Core/Kestrix.Core.AmbrelContext.h"
#include "Core/Utils/Kestrix.Core.Utils.Files.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "Core/Utils/Kestrix.Core.Utils.Strings.h"
#include "RTL/Clock.h"
#include "RTL/Classes.h"
#include "RTL/Reflection.h"
#include "ZCNUnitOptions.h"

namespace ZCDotNetFrameWork {

namespace {

const char16_t* NUnitBoolText(bool value) { return value ? u"true" : u"false"; }

}  // namespace

// The list exists from construction on, so the other methods use it without a null check. The two
// flags are inherited from the base.
TZCNUnitAction::TZCNUnitAction() : FAssemblies(std::make_unique<TStringList>()) {
  FLiveCapture = true;
  FRedirectStdErr = true;
}

TZCNUnitAction::~TZCNUnitAction() = default;

// The action keeps ownership. The pointer stays valid for the action's life, since SetAssemblies
// changes the contents and not the list object.
TStrings* TZCNUnitAction::GetAssemblies() { return FAssemblies.get(); }

// Copies the lines, so the caller keeps its own list; null leaves the list empty.
void TZCNUnitAction::SetAssemblies(TStrings* value) {
  FAssemblies->Clear();
  if (value) FAssemblies->AddStrings(*value);
}

bool TZCNUnitAction::Execute() {
  // An action object can run more than once, and a name or flag from the last run must not decide
  // what this one deletes.
  FResultFile.clear();
  FResultFileIsTemporary = false;
  bool result = false;
  try {
    result = TZCExecuteAbstractAction::Execute();
  } catch (...) {
    DeleteTemporaryResultFile();
    throw;
  }
  // Does nothing when InterpretResult has already deleted the file, because that cleared the flag.
  DeleteTemporaryResultFile();
  return result;
}

void TZCNUnitAction::DeleteTemporaryResultFile() {
  if (!FResultFileIsTemporary) return;
  // Cleared before the delete, so a second call does not try again.
  FResultFileIsTemporary = false;
  TFileInfo::DeleteFileIfThere(FResultFile);
}

// The project file must expand to something, while an assembly line may be empty. False on the
// first failure abandons the command line, whatever was added before it.
bool TZCNUnitAction::AddTestFiles(ICommandLineBuilder* builder) {
  String value;
  if (FUseProjectFile) {
    if (!TryExpandExpression(u"Project File", FProjectFile, value, true)) return false;
    builder->AddArgument(String(), value, TQuoted::qtDouble);
    return true;
  }
  for (Integer i = 0; i < FAssemblies->Count(); ++i) {
    if (!TryExpandExpression(u"Assembly", FAssemblies->Get(i), value, false)) return false;
    // The builder drops an empty value: an empty line still reaches the runner, as an empty argument.
    if (value.empty())
      builder->AddArgument(u"\"\"", String(), TQuoted::qtNone);
    else
      builder->AddArgument(String(), value, TQuoted::qtDouble);
  }
  return true;
}

// The option text ends in "net-", so the leading v has to go: v4.0 with -framework:net- gives
// -framework:net-4.0. An empty version leaves the option out and still succeeds.
bool TZCNUnitAction::AddFrameworkVersion(ICommandLineBuilder* builder, const char16_t* option) {
  if (!FSetFrameworkVer) return true;
  String version;
  if (!TryExpandExpression(u"FrameworkVer", FastReplace(FFrameworkVer, u"v", u"", false), version, false)) return false;
  if (!version.empty()) builder->AddArgument(option, version, TQuoted::qtNone);
  return true;
}

// Settles the result file for the whole run: the caller gets the name for the command line, and
// FResultFile keeps it for InterpretResult. An empty setting means a temporary file.
bool TZCNUnitAction::ResultFile(String& file) {
  if (!TryExpandExpression(u"XMLOutputFile", FXMLOutputFile, file, false)) return false;
  if (file.empty()) {
    file = TFileInfo::GetTemporaryFileName(u"ZCN");
    // Only a file named here is marked for deletion, never one the user chose. An empty name is
    // not marked either.
    FResultFileIsTemporary = !file.empty();
  }
  FResultFile = file;
  return true;
}

bool TZCNUnitAction::GetCommandLine(ICommandLineBuilder* builder) {
  // Checked first, because the choice below treats anything other than 2.6 as 3.0.
  if (FNUnitVersion != TNUnitVersion::Version26 && FNUnitVersion != TNUnitVersion::Version30)
    throw Exception(u"Unknown NUnit version selected in action. Unable to generate command line.");
  // The option texts already end in their own "=", ":" or "net-", so nothing may be put between
  // option and value.
  builder->SetDefValueSep(String());
  if (!(FNUnitVersion == TNUnitVersion::Version26 ? GetCommandLine26(builder) : GetCommandLine30(builder)))
    return false;
  SendMessage(u"Command Line: " + builder->GetAsLogString(), TStatusTag::Information);
  return true;
}

// Empty text counts as success, so callers stop only when an expansion fails.
bool TZCNUnitAction::AddOptional(ICommandLineBuilder* builder, const char16_t* option, const char16_t* label,
                                 const String& text) {
  String value;
  if (!TryExpandExpression(label, text, value, false)) return false;
  if (!value.empty()) builder->AddArgument(option, value, TQuoted::qtDouble);
  return true;
}

// The Debian 2.6 runner takes its options with "-".
bool TZCNUnitAction::GetCommandLine26(ICommandLineBuilder* builder) {
  const auto bare = [&](bool on, const char16_t* option) {
    if (on) builder->AddArgument(option, String(), TQuoted::qtNone);
  };
  if (!AddTestFiles(builder) || !AddFrameworkVersion(builder, u"-framework:net-")) return false;
  if (!AddOptional(builder, u"-fixture=", u"Fixture", FFixture)) return false;
  String file;
  if (!ResultFile(file)) return false;
  // Passed on every run, even with no file set, because InterpretResult reads its results from
  // there.
  builder->AddArgument(u"-xml=", file, TQuoted::qtDouble);
  if (!AddOptional(builder, u"-transform=", u"TransformFile", FTransformFile)) return false;
  if (!AddOptional(builder, u"-config=", u"ProjectConfig", FProjectConfig)) return false;
  bare(FNoLogo, u"-nologo");
  bare(FXMLToConsole, u"-xmlConsole");
  bare(FNoThread, u"-nothread");
  bare(FNoShadow, u"-noshadow");
  // The type picks the switch: Exclude with the mask Slow gives -Exclude:"Slow". With None the
  // mask is not even expanded.
  if (FCategoryMaskType != TNUnitCategoryMaskType::None) {
    String mask;
    if (!TryExpandExpression(u"CategoryMask", FCategoryMask, mask, false)) return false;
    builder->AddArgument(FCategoryMaskType == TNUnitCategoryMaskType::Include ? u"-Include:" : u"-Exclude:", mask,
                         TQuoted::qtDouble);
  }
  return true;
}

// The 3.0 form reads FWhereExpression in place of the category mask, and does not use
// FXMLToConsole or FNoThread.
bool TZCNUnitAction::GetCommandLine30(ICommandLineBuilder* builder) {
  if (!AddTestFiles(builder) || !AddFrameworkVersion(builder, u"--framework:net-")) return false;
  if (!AddOptional(builder, u"--test=", u"Fixture", FFixture)) return false;
  String transform, file;
  if (!TryExpandExpression(u"TransformFile", FTransformFile, transform, false) || !ResultFile(file)) return false;
  // The transform is part of the result option here, not a switch of its own: out.xml with t.xslt
  // gives --result="out.xml;transform=t.xslt".
  builder->AddArgument(u"--result=", transform.empty() ? file : file + u";transform=" + transform, TQuoted::qtDouble);
  if (!AddOptional(builder, u"--config=", u"ProjectConfig", FProjectConfig)) return false;
  if (FNoLogo) builder->AddArgument(u"--noheader", String(), TQuoted::qtNone);
  // The sense is reversed from 2.6: that runner is told not to shadow copy, this one has to be
  // asked to.
  if (!FNoShadow) builder->AddArgument(u"--shadowcopy", String(), TQuoted::qtNone);
  if (!AddOptional(builder, u"--where=", u"WhereExpression", FWhereExpression)) return false;
  builder->AddArgument(u"--trace=Verbose", String(), TQuoted::qtNone);
  return true;
}

// The 2.6 getter may search the registry when no path is set; the 3.0 path is only what was
// stored.
String TZCNUnitAction::GetExecutable() {
  if (FNUnitVersion != TNUnitVersion::Version26 && FNUnitVersion != TNUnitVersion::Version30)
    throw Exception(u"Unknown NUnit version selected in action. Unable to get NUnit console runners location.");
  // Without the option object there is no runner to name: the base reports the empty executable.
  const Ref<IZCNUnitOptions> options = NUnitOptions();
  if (!options) return String();
  return FNUnitVersion == TNUnitVersion::Version26 ? options->GetNUnitLocation() : options->GetNUnit30Location();
}

// Uses the folder of the project file or of the first assembly; later assemblies have no say.
// C:\tests\a.dll gives C:\tests, while a bare a.dll has no folder and falls back to the runner's.
String TZCNUnitAction::GetStartingDir(const String& executable) {
  String first;
  if (FUseProjectFile)
    TryExpandExpression(u"Project File", FProjectFile, first, false);
  else if (FAssemblies->Count() > 0)
    TryExpandExpression(u"Assembly", FAssemblies->Get(0), first, false);
  const String folder = TPathUtils::ExtractFileDir(first);
  return folder.empty() ? TPathUtils::ExtractFileDir(executable) : folder;
}

void TZCNUnitAction::BeforeExecute(ICommandLineBuilder* builder) {
  TZCExecuteAbstractAction::BeforeExecute(builder);
  // The loader times the first test case from here and each later one from the end of the one
  // before. Being nonzero, it also keeps the reader from using the time written in the file.
  FStartTime = Clock().Now();
}

// Exit code 0 is needed for success but is not enough: results that raise while loading, or a run
// without tests under FFailIfNoTests, still fail.
bool TZCNUnitAction::InterpretResult(Integer exitCode) {
  const bool result = exitCode == 0;
  TZCArrayOfNUnitTestResult results;
  try {
    // A missing or unloadable file does not raise but gives no results, so all totals are then
    // zero.
    results = TNUnitUtils::LoadNUnitResultsFile(FNUnitVersion, FResultFile, FStartTime);
  } catch (const std::exception& e) {
    SendMessage(u"Could not interpret NUnit results: " + ActionExceptionText(e), TStatusTag::Error);
    SendMessage(u"NUnit test results file: " + FResultFile, TStatusTag::Error);
    return false;
  }
  const bool underServer = FAmbrelRegisterResults && AmbrelContext()->GetIsRunningUnderAmbrel();
  // The results are in memory by now, so the temporary file can go. The server is given a path to
  // import from, which is no use for a file about to be deleted, hence only a warning.
  if (FResultFileIsTemporary) {
    if (underServer)
      SendLogMessage(u"Action using temporary file for results, cannot register with Ambrel CI", TStatusTag::Warning);
    DeleteTemporaryResultFile();
  } else if (underServer) {
    SendLogMessage(u"@@ambrel[importUnitTestResults type='nunit' filePatterns='" + FResultFile + u"' failIfTestFails='" +
                       NUnitBoolText(FAmbrelFailIfTestsFail) + u"' failIfTestErrors='" +
                       NUnitBoolText(FAmbrelFailIfTestsError) + u"' quiet='" + NUnitBoolText(FAmbrelQuiet) +
                       u"' verbose='" + NUnitBoolText(FAmbrelVerbose) + u"']",
                   TStatusTag::Information);
  }
  // The unique_ptr takes over the object GetResultsTotal returns. The run is named after the
  // expanded description.
  std::unique_ptr<TZCUnitTestRun> run(GetResultsTotal(results, ExpandExpression(GetFormattedDescription(), false)));
  // Tests that did not run are counted too: 8 passed, 1 failed and 1 not run give 10. Set before
  // the run is written as XML below.
  run->TotalRun = run->TotalPassed + run->TotalFailed + run->TotalNotRun;
  SendMetricString(u"Unit_Tests", u"Test_Results", run->AsXmlString(), false);
  SendMetricString(u"Unit_Tests", u"Test_Run_Name", run->Name, false);
  SendMetricInt(u"Unit_Tests", u"Tests_Successful", run->TotalPassed, false);
  SendMetricInt(u"Unit_Tests", u"Tests_Failed", run->TotalFailed, false);
  SendMetricInt(u"Unit_Tests", u"Tests_Not_Run", run->TotalNotRun, false);
  SendMetricInt(u"Unit_Tests", u"Tests_Run_Time", std::llround(run->TotalDuration), false);
  // Tests that did not run do not count as tests here: 0 passed, 0 failed and 5 not run still
  // fails. The metrics have been sent by then.
  if (FFailIfNoTests && run->TotalPassed == 0 && run->TotalFailed == 0) return false;
  return result;
}

// Goes through every check without stopping at the first, so the user sees all problems at once.
bool TZCNUnitAction::Validate(const Ref<IZCActionValidationError>& error) {
  bool result = TZCExecuteAbstractAction::Validate(error);
  // Empty when the path is not set or the option object is not registered; an unknown version
  // raises instead.
  if (GetExecutable().empty()) {
    const Ref<IZCNUnitOptions> options = NUnitOptions();
    error->AddError(u"NUnit Options", Format(u"Path to nunit-console.exe not defined for [%s]", {NUnitVersionName(FNUnitVersion)}),
                    Supports<IZCOptionsObject>(options.get()));
    result = false;
  }
  // Looks only at the text as typed; whether it expands is found out in AddTestFiles.
  if (FUseProjectFile && FProjectFile.empty()) {
    error->AddError(u"Project File", u"Project file has not been set", nullptr);
    result = false;
  }
  if (!FUseProjectFile && FAssemblies->Count() == 0) {
    error->AddError(u"Assemblies", u"No assemblies have been specified", nullptr);
    result = false;
  }
  return result;
}

String TZCNUnitAction::GetFormattedDescription() {
  String files;
  if (FUseProjectFile) {
    files = FProjectFile;
  } else {
    for (Integer i = 0; i < FAssemblies->Count(); ++i)
      files += (i ? u", " : u"") + TPathUtils::ExtractFileName(FAssemblies->Get(i));
  }
  return GetActionName() + Format(u" [ %s ]", {files});
}

// The defaults repeat the initialisers in the header and must change with them.
KX_REGISTER_CLASS(TZCNUnitAction, TZCExecuteAbstractAction) {
  c.Attribute<SerializeAsAttribute>(u"action.nunit.execute");
  c.Property(u"UseProjectFile", &T::FUseProjectFile).Default(true);
  c.Property(u"ProjectFile", &T::FProjectFile);
  // Goes through the accessors because the list is owned: the setter copies lines into it.
  c.Property(u"Assemblies", &T::GetAssemblies, &T::SetAssemblies);
  c.Property(u"Fixture", &T::FFixture);
  c.Property(u"XMLOutputFile", &T::FXMLOutputFile);
  c.Property(u"TransformFile", &T::FTransformFile);
  c.Property(u"NoLogo", &T::FNoLogo).Default(false);
  c.Property(u"XMLToConsole", &T::FXMLToConsole).Default(false);
  c.Property(u"ProjectConfig", &T::FProjectConfig);
  c.Property(u"FailIfNoTests", &T::FFailIfNoTests).Default(false);
  c.Property(u"NoThread", &T::FNoThread).Default(false);
  c.Property(u"SetFrameworkVer", &T::FSetFrameworkVer).Default(false);
  c.Property(u"FrameworkVer", &T::FFrameworkVer);
  c.Property(u"NoShadow", &T::FNoShadow).Default(false);
  c.Property(u"NUnitVersion", &T::FNUnitVersion).Default(TNUnitVersion::Version26);
  c.Property(u"WhereExpression", &T::FWhereExpression);
  c.Property(u"CategoryMask", &T::FCategoryMask);
  c.Property(u"CategoryMaskType", &T::FCategoryMaskType).Default(TNUnitCategoryMaskType::None);
  c.Property(u"AmbrelRegisterResults", &T::FAmbrelRegisterResults).Default(false);
  c.Property(u"AmbrelFailIfTestsFail", &T::FAmbrelFailIfTestsFail).Default(true);
  c.Property(u"AmbrelFailIfTestsError", &T::FAmbrelFailIfTestsError).Default(true);
  c.Property(u"AmbrelQuiet", &T::FAmbrelQuiet).Default(false);
  c.Property(u"AmbrelVerbose", &T::FAmbrelVerbose).Default(false);
}
KX_ACTION_CLASS(TZCNUnitAction, {.ActionName = u"NUnit"});

}  // namespace ZCDotNetFrameWork
