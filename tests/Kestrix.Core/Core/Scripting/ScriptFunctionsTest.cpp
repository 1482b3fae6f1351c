/*
 * Drives the functions that action scripts can call, by running small JavaScript and VBScript
 * programs through the real script engine. The fixture owns an action whose variables are a test
 * namespace; a script reads its inputs from there and leaves its answer in the variable R, which
 * the test reads back as text. Expressions pass from table rows through Check, Evaluate and
 * RunStatements to an engine that Bind takes from the provider and Release gives back. Functions
 * that need a host run once with no hooks and once with fakes that write into a shared log. The
 * last tests run a script on a second thread and check that an interrupt or a terminated action
 * ends its wait early.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.DispatchWrapper.Data.h"
#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.Functions.h"
#include "Core/Scripting/Kestrix.Core.Scripting.Interfaces.h"
#include "Kestrix.Core/Core/Actions/ContextLines.h"
#include "Kestrix.Core/Core/Scripting/FakeScriptingService.h"
#include "Kestrix.Core/Core/Scripting/ScopedHostHook.h"
#include "Kestrix.Core/Core/Variables/VariablesTestSupport.h"
#include "RTL/Clock.h"
#include "RTL/Variants.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

using Testing::TScopedHostHook;

// Evaluate compares a row's language with these by text, so the same strings choose both the
// engine and the way an expression is wrapped.
constexpr const char16_t* cJS = u"JavaScript";
constexpr const char16_t* cVB = u"VBScript";
// The failure text of SaveProject, GetClipBoardText, CopyToClipBoard and MessageBox while no host
// hook is assigned.
const String cCommandLine = u"This function is not available when running from the command line.";

// What the fake hooks saw.
struct THookLog {
  String Text, Title, Clipboard, Caption;
  Cardinal Style = 0;
  Integer Saves = 0;
};
// Global because the hooks are plain functions with no object to write to. A test that checks it
// must reset it first, or it sees values from an earlier run.
THookLog gHooks;

Integer FakeMessageBox(const String& text, const String& title, Cardinal style) {
  gHooks.Text = text;
  gHooks.Title = title;
  gHooks.Style = style;
  // The fixed answer lets a script compare the result of MessageBox with mrYES, which shows that
  // the hook's return value reaches the script.
  return 6;  // mrYES
}
void FakeCopy(const String& value) { gHooks.Clipboard = value; }
// Gives back what FakeCopy stored, so copy followed by paste in one script is a round trip through
// both hooks.
String FakePaste() { return gHooks.Clipboard; }
void FakeCaption(const String& value) { gHooks.Caption = value; }
// Counts instead of setting a flag, so a second call for a single SaveProject would show.
void FakeSave() { ++gHooks.Saves; }

// An action whose variables are a namespace of the test and whose messages the test reads.
class TFunctionsAction : public TZCAction {
 public:
  // Null until the fixture assigns its project namespace, which must happen before a script uses a
  // variable.
  Ref<IVariableNameSpace> NS;
  std::vector<std::pair<String, TStatusTag>> Messages;
  Ref<IVariableNameSpace> GetVariableNameSpace() override { return NS; }
  // Keeps the messages in arrival order and does not pass them on to the base class. RunStatements
  // and InterruptDuring empty the list, so a test sees just the messages of its last run.
  void SendMessage(const String& text, TStatusTag tag) override { Messages.emplace_back(text, tag); }
};
KX_REGISTER_CLASS(TFunctionsAction, TZCAction) {}
KX_ACTION_CLASS(TFunctionsAction, {.ActionName = u"Script Functions Probe"});

// Holds one action and at most one engine at a time. A test normally goes through Check or
// Evaluate; those rebind the engine on each run, so script globals are not meant to carry over
// from row to row, while the namespace and the temporary folder do.
class ScriptFunctions : public Testing::VariablesTest {
 protected:
  // Scripts use these three variables as bare names: R takes the answer, X is there to be changed,
  // and Dir is the temporary folder, so a row can write Dir + '/there.txt'.
  ScriptFunctions() {
    Project = MakeNamespace(u"Project", TVariableScope::vtProject);
    Add(Project, u"R", u"");
    Add(Project, u"X", u"seven");
    Add(Project, u"Dir", Dir.Text());
    Action = Make<TFunctionsAction>();
    Action->NS = Project;
  }
  // Runs before the members are destroyed, so the engine is detached and handed back while the
  // action and the namespace still exist.
  ~ScriptFunctions() override { Release(); }

  // May be called repeatedly: without an engine it does nothing. The action is detached before the
  // engine goes back to the provider, and the pointer is cleared last so that a second call cannot
  // release the same engine again.
  void Release() {
    if (!Engine) return;
    Engine->SetAction(nullptr);
    TCoreScripting::Provider()->ReleaseEngine(Engine, true);
    Engine = nullptr;
  }
  // Gives back the previous engine first, then takes one for the language and ties it to the
  // action. The returned reference is to the engine held in Engine, so it must not be used after
  // the next Bind or Release.
  IZCActionScriptEngine& Bind(const String& language = u"JavaScript") {
    Release();
    Engine = TCoreScripting::Provider()->GetEngine(language, false);
    Engine->SetAction(Ref<IZCAction>(Action.get()));
    Engine->SetDisableDebugger(true);
    return *Engine;
  }

  // Result is the text of R whether or not the run succeeded; a caller should look at Ok first.
  struct TOutcome {
    bool Ok;
    String Result;
    String Error;
  };
  // Runs the statements as the action's BeforeAction script; R is what they left in the variable R.
  TOutcome RunStatements(const String& statements, const String& language = u"JavaScript") {
    // Without this, messages of an earlier run would be counted in the checks that expect an exact
    // list.
    Action->Messages.clear();
    // Clears the answer of the previous run; otherwise a script that never sets R could pass with
    // a stale value.
    Project->SetVariableValue(u"R", Variant(String()));
    // The source and language are stored in the action's script before the engine runs it, because
    // ExecuteScript is given only the script's name.
    Ref<IZCActionScript> script = Action->GetScriptByName(u"BeforeAction");
    script->SetScript(statements);
    script->SetScriptLanguage(language);
    Variant result;
    String error;
    // The script's own result is received but not used; the answer travels through R, which works
    // the same way for both languages and for scripts of several statements.
    const bool ok = Bind(language).ExecuteScript(u"BeforeAction", result, String(), error);
    return {ok, VarToStr(Project->GetVariableValue(u"R")), error};
  }
  // The expression's value into R. A VBScript expression may go on with statements after a colon that set R
  // again: "Empty : f.Load x : R = f.Count".
  TOutcome Evaluate(const String& expression, const String& language = cJS) {
    // VBScript has no wrapper here, so a Boolean arrives as True or False with a capital, while
    // the JavaScript form below gives true or false. The paired rows therefore expect different
    // spellings. Leaving the text open at the end is what allows further statements after a colon.
    if (language == cVB) return RunStatements(u"R = " + expression, cVB);
    // String() turns numbers and Booleans into text inside the script. The parentheses take a
    // single argument, so a row with several calls must join them with the comma operator inside
    // its own parentheses, as in (alert(42), 1), which yields 1.
    return RunStatements(u"R = String(" + expression + u");");
  }

  // A row: the expression's text, or (Error set) the text the script fails with.
  struct TCase {
    const char16_t* Language;
    String Expression;
    String Expected;
    // When set, Expected need only occur somewhere in the error text, so what the engine adds
    // around the message does not matter. Otherwise the result must match exactly.
    bool Error = false;
  };
  // Runs the rows in the given order against the same folder and variables, so a row may rely on
  // files that an earlier row wrote. A failing row does not stop the ones after it.
  void Check(const std::vector<TCase>& cases) {
    for (const TCase& c : cases) {
      // Adds the language and the expression to a failure message, since the assertions below sit
      // on the same lines for all rows.
      SCOPED_TRACE(StringToUTF8(String(c.Language) + u": " + c.Expression));
      const TOutcome got = Evaluate(c.Expression, c.Language);
      if (c.Error) {
        EXPECT_FALSE(got.Ok);
        EXPECT_NE(String::npos, got.Error.find(c.Expected)) << StringToUTF8(got.Error);
      } else {
        EXPECT_TRUE(got.Ok) << StringToUTF8(got.Error);
        EXPECT_EQ(c.Expected, got.Result);
      }
    }
  }

  // Declared before the objects that may use the folder, so it is destroyed after them.
  Testing::TempDir Dir;
  Ref<IVariableNameSpace> Project;
  Ref<TFunctionsAction> Action;
  Ref<IZCActionScriptEngine> Engine;
};



// Pairs nearly each call in both languages, with VBScript quotes doubled where they stand inside a
// string. The rows also fix the edges: ExtractMajorVer('17') is empty, '5.5' gives only its major
// part, FileExists is false for a folder, and an empty password or algorithm 7 is an error. With
// the wrong key, algorithm 1 may either fail or return other text, so those rows catch errors;
// algorithm 0 must return something other than the plain text without failing.
TEST_F(ScriptFunctions, TextsPathsDatesAndCrypto) {
  // Two lines, each closed by a newline. The rows below expect a count of 2, so the final newline
  // must not be taken as the start of a third line.
  Testing::WriteFileBytes(Dir.Path() / "there.txt", "one\ntwo\n");
  // This is script source, not a path: the rows splice it into calls and the script joins Dir to
  // the file name. The result reads GetValueFromIniFile(Dir + '/settings.ini', 'S', 'K', 'none').
  const String ini = u"Dir + '/settings.ini'";
  const String vbIni = u"Dir & \"/settings.ini\"";
  // The order of the ini rows matters. The first two read the default none because nothing has
  // been written yet; then JavaScript sets K to a=b, VBScript replaces it with c=d, JavaScript
  // adds K2 and still reads c=d, and VBScript adds K3 and still reads two. The dates are read
  // month first: 3/4/2025 is 4 March, which is day 45720 counted from 30 December 1899.
  Check({
      {cJS, u"ExtractMajorVer('5.5.0.1737')", u"5"},
      {cVB, u"ExtractMajorVer(\"5.5.0.1737\")", u"5"},
      {cJS, u"ExtractMinorVer('5.5.0.1737')", u"5"},
      {cVB, u"ExtractMinorVer(\"5.5.0.1737\")", u"5"},
      {cJS, u"ExtractReleaseVer('5.5.0.1737')", u"0"},
      {cVB, u"ExtractReleaseVer(\"5.5.0.1737\")", u"0"},
      {cJS, u"ExtractBuildVer('5.5.0.1737')", u"1737"},
      {cVB, u"ExtractBuildVer(\"5.5.0.1737\")", u"1737"},
      {cJS, u"[ExtractMajorVer('5.5'), ExtractMinorVer('5.5'), ExtractReleaseVer('5.5'), ExtractBuildVer('5.5')].join('|')",
       u"5|||"},
      {cVB, u"ExtractMajorVer(\"5.5\") & \"|\" & ExtractMinorVer(\"5.5\") & \"|\" & ExtractReleaseVer(\"5.5\") & \"|\" & "
            u"ExtractBuildVer(\"5.5\")",
       u"5|||"},
      {cJS, u"ExtractReleaseVer('1.2.3')", u"3"},
      {cVB, u"ExtractReleaseVer(\"1.2.3\")", u"3"},
      {cJS, u"ExtractMajorVer('17')", u""},
      {cVB, u"ExtractMajorVer(\"17\")", u""},
      {cJS, u"ExtractFileName('/a/b/c.txt')", u"c.txt"},
      {cVB, u"ExtractFileName(\"/a/b/c.txt\")", u"c.txt"},
      {cJS, u"ExtractFileName('C:\\\\a\\\\c.txt')", u"c.txt"},
      {cVB, u"ExtractFileName(\"C:\\a\\c.txt\")", u"c.txt"},
      {cJS, u"ExtractFilePath('/a/b/c.txt')", u"/a/b/"},
      {cVB, u"ExtractFilePath(\"/a/b/c.txt\")", u"/a/b/"},
      {cJS, u"ExtractFileExt('/a/b/c.txt')", u".txt"},
      {cVB, u"ExtractFileExt(\"/a/b/c.txt\")", u".txt"},
      {cJS, u"ExtractFileDrive('C:\\\\a')", u"C:"},
      {cVB, u"ExtractFileDrive(\"C:\\a\")", u"C:"},
      {cJS, u"ExtractFileDrive('/a')", u""},
      {cVB, u"ExtractFileDrive(\"/a\")", u""},
      {cJS, u"ChangeFileExt('/a/c.txt', '.log')", u"/a/c.log"},
      {cVB, u"ChangeFileExt(\"/a/c.txt\", \".log\")", u"/a/c.log"},
      {cJS, u"IncludeTrailingPathDelimiter('/a')", u"/a/"},
      {cVB, u"IncludeTrailingPathDelimiter(\"/a\")", u"/a/"},
      {cJS, u"ExcludeTrailingPathDelimiter('/a/')", u"/a"},
      {cVB, u"ExcludeTrailingPathDelimiter(\"/a/\")", u"/a"},
      {cJS, u"ExcludeTrailingPathDelimiter('/')", u"/"},
      {cVB, u"ExcludeTrailingPathDelimiter(\"/\")", u"/"},
      {cJS, u"ExpandRelativePath('b/../c.txt', Dir)", Dir.Text() + u"/c.txt"},
      {cVB, u"ExpandRelativePath(\"b/../c.txt\", Dir)", Dir.Text() + u"/c.txt"},
      {cJS, u"ExtractRelativePath('/a/b/c.txt', '/a/')", u"b/c.txt"},
      {cVB, u"ExtractRelativePath(\"/a/b/c.txt\", \"/a/\")", u"b/c.txt"},
      {cJS, u"CanonicalizePath('/a/./b/../c')", u"/a/c"},
      {cVB, u"CanonicalizePath(\"/a/./b/../c\")", u"/a/c"},
      {cJS, u"CanonicalizePathWithBase('/a', 'b/../c')", u"/a/c"},
      {cVB, u"CanonicalizePathWithBase(\"/a\", \"b/../c\")", u"/a/c"},
      {cJS, u"ExpandFileName('/a/b/../c')", u"/a/c"},
      {cVB, u"ExpandFileName(\"/a/b/../c\")", u"/a/c"},
      {cJS, u"ExpandUNCFileName('/a/./c')", u"/a/c"},
      {cVB, u"ExpandUNCFileName(\"/a/./c\")", u"/a/c"},
      {cJS, u"FileExists(Dir + '/there.txt')", u"true"},
      {cVB, u"FileExists(Dir & \"/there.txt\")", u"True"},
      {cJS, u"FileExists(Dir + '/missing.txt')", u"false"},
      {cVB, u"FileExists(Dir & \"/missing.txt\")", u"False"},
      {cJS, u"FileExists(Dir)", u"false"},
      {cVB, u"FileExists(Dir)", u"False"},
      {cJS, u"GetErrorMessage(2)", u"No such file or directory"},
      {cVB, u"GetErrorMessage(2)", u"No such file or directory"},
      {cJS, u"ZCFormatDateTime('yyyy-mm-dd', StrToDate('3/4/2025'))", u"2025-03-04"},
      {cVB, u"ZCFormatDateTime(\"yyyy-mm-dd\", StrToDate(\"3/4/2025\"))", u"2025-03-04"},
      {cJS, u"ZCFormatDateTime('yyyy-mm-dd hh:nn', StrToDateTime('3/4/2025 10:30'))", u"2025-03-04 10:30"},
      {cVB, u"ZCFormatDateTime(\"yyyy-mm-dd hh:nn\", StrToDateTime(\"3/4/2025 10:30\"))", u"2025-03-04 10:30"},
      {cJS, u"StrToDate('3/4/2025')", u"45720"},
      {cVB, u"StrToDate(\"3/4/2025\")", u"45720"},
      {cJS, u"StrToDate('no date')", u"'no date' is not a valid date", true},
      {cVB, u"StrToDate(\"no date\")", u"'no date' is not a valid date", true},
      {cJS, u"/^\\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\}$/.test(NewGUIDString())", u"true"},
      {cVB, u"Empty : Set re = New RegExp : re.Pattern = \"^\\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\}$\" : "
            u"R = re.Test(NewGUIDString())",
       u"True"},
      {cJS, u"NewGUIDString() != NewGUIDString()", u"true"},
      {cVB, u"NewGUIDString() <> NewGUIDString()", u"True"},
      {cJS, u"DecryptString(EncryptString('secret'))", u"secret"},
      {cVB, u"DecryptString(EncryptString(\"secret\"))", u"secret"},
      {cJS, u"EncryptString('secret') != 'secret'", u"true"},
      {cVB, u"EncryptString(\"secret\") <> \"secret\"", u"True"},
      {cJS, u"EncryptString('')", u""},
      {cVB, u"EncryptString(\"\")", u""},
      {cJS, u"DecryptStringWithKey(0, EncryptStringWithKey(0, 'secret', 'k1'), 'k1')", u"secret"},
      {cVB, u"DecryptStringWithKey(0, EncryptStringWithKey(0, \"secret\", \"k1\"), \"k1\")", u"secret"},
      {cJS, u"DecryptStringWithKey(1, EncryptStringWithKey(1, 'secret', 'k1'), 'k1')", u"secret"},
      {cVB, u"DecryptStringWithKey(1, EncryptStringWithKey(1, \"secret\", \"k1\"), \"k1\")", u"secret"},
      {cJS, u"(function () { try { return DecryptStringWithKey(1, EncryptStringWithKey(1, 'secret', 'k1'), 'k2'); }"
            u" catch (e) { return 'refused'; } })() != 'secret'",
       u"true"},
      {cVB, u"Empty : On Error Resume Next : x = \"refused\" : "
            u"x = DecryptStringWithKey(1, EncryptStringWithKey(1, \"secret\", \"k1\"), \"k2\") : R = (x <> \"secret\")",
       u"True"},
      {cJS, u"DecryptStringWithKey(0, EncryptStringWithKey(0, 'secret', 'k1'), 'k2') != 'secret'", u"true"},
      {cVB, u"DecryptStringWithKey(0, EncryptStringWithKey(0, \"secret\", \"k1\"), \"k2\") <> \"secret\"", u"True"},
      {cJS, u"EncryptStringWithKey(0, 'secret', '')", u"Empty password provided to EncryptStringWithKey ", true},
      {cVB, u"EncryptStringWithKey(0, \"secret\", \"\")", u"Empty password provided to EncryptStringWithKey ", true},
      {cJS, u"DecryptStringWithKey(1, 'abc', '')", u"Empty password provided to DecryptStringWithKey ", true},
      {cVB, u"DecryptStringWithKey(1, \"abc\", \"\")", u"Empty password provided to DecryptStringWithKey ", true},
      {cJS, u"EncryptStringWithKey(7, 'secret', 'k')", u"Unknown crypto algorithm 7", true},
      {cVB, u"EncryptStringWithKey(7, \"secret\", \"k\")", u"Unknown crypto algorithm 7", true},
      {cJS, u"GetValueFromIniFile(" + ini + u", 'S', 'K', 'none')", u"none"},
      {cVB, u"GetValueFromIniFile(" + vbIni + u", \"S\", \"K\", \"none\")", u"none"},
      {cJS, u"(SetValueInIniFile(" + ini + u", 'S', 'K', 'a=b'), GetValueFromIniFile(" + ini + u", 'S', 'K', 'none'))",
       u"a=b"},
      {cVB, u"Empty : SetValueInIniFile " + vbIni + u", \"S\", \"K\", \"c=d\" : R = GetValueFromIniFile(" + vbIni +
                u", \"S\", \"K\", \"none\")",
       u"c=d"},
      {cJS, u"(SetValueInIniFile(" + ini + u", 'S', 'K2', 'two'), GetValueFromIniFile(" + ini + u", 'S', 'K', ''))",
       u"c=d"},
      {cVB, u"Empty : SetValueInIniFile " + vbIni + u", \"S\", \"K3\", \"three\" : R = GetValueFromIniFile(" + vbIni +
                u", \"S\", \"K2\", \"\")",
       u"two"},
      {cJS, u"FileToStringsObject(Dir + '/there.txt').Get_Count", u"2"},
      {cVB, u"FileToStringsObject(Dir & \"/there.txt\").Get_Count", u"2"},
      {cJS, u"FileToStringsObject(Dir + '/nothing.txt')", u"File [" + Dir.Text() + u"/nothing.txt] not found", true},
      {cVB, u"FileToStringsObject(Dir & \"/nothing.txt\").Get_Count", u"File [" + Dir.Text() + u"/nothing.txt] not found",
       true},
      {cJS, u"(function () { var r = CreateFileReader(); r.LoadFromFile(Dir + '/there.txt'); return r.Get_LineCount; })()",
       u"2"},
      {cVB, u"Empty : Set f = CreateFileReader() : f.LoadFromFile Dir & \"/there.txt\" : R = f.Get_LineCount", u"2"},
  });
  // Written whole: every key is in the file.
  const std::string text = Testing::ReadFileBytes(Dir.Path() / "settings.ini");
  // Finds the last value given to K. The value itself contains an equals sign, so only the first
  // one on the line separates the key from its value.
  EXPECT_NE(std::string::npos, text.find("K=c=d")) << text;
  EXPECT_NE(std::string::npos, text.find("K2=two")) << text;
  EXPECT_NE(std::string::npos, text.find("K3=three")) << text;
}

// Shows three kinds of behaviour when no hook is assigned. Saving, the clipboard and MessageBox
// raise the command line error; the caption, progress and build status calls do nothing and let
// the script go on to 'done'; the browse dialogs and SetImpersonationLevel fail with messages of
// their own.
TEST_F(ScriptFunctions, HostFunctionsWithoutAHost) {
  Check({
      {cJS, u"SaveProject()", cCommandLine, true},
      {cVB, u"SaveProject()", cCommandLine, true},
      {cJS, u"GetClipBoardText()", cCommandLine, true},
      {cVB, u"GetClipBoardText()", cCommandLine, true},
      {cJS, u"CopyToClipBoard('x')", cCommandLine, true},
      {cVB, u"Empty : CopyToClipBoard \"x\"", cCommandLine, true},
      {cJS, u"MessageBox('q', 't', mbOK)", cCommandLine, true},
      {cVB, u"MessageBox(\"q\", \"t\", mbOK)", cCommandLine, true},
      {cJS, u"(ZCSetCaption('x'), SetEstimatedProgressTotal(5), SetBuildStatusMethod('s'),"
            u" SetBuildStatusMethodEx('s', true, 255, false, false), 'done')",
       u"done"},
      {cVB, u"Empty : ZCSetCaption \"x\" : SetEstimatedProgressTotal 5 : SetBuildStatusMethod \"s\" : "
            u"SetBuildStatusMethodEx \"s\", True, 255, False, False : R = \"done\"",
       u"done"},
      {cJS, u"BrowseForFile('a.txt', '*.txt', 'Pick', 'txt')",
       u"BrowseForFile: file and folder dialogs need an IDE host", true},
      {cVB, u"BrowseForFile(\"a.txt\", \"*.txt\", \"Pick\", \"txt\")",
       u"BrowseForFile: file and folder dialogs need an IDE host", true},
      {cJS, u"BrowseForDirectory('/tmp', 'Pick')", u"BrowseForDirectory: file and folder dialogs need an IDE host",
       true},
      {cVB, u"BrowseForDirectory(\"/tmp\", \"Pick\")",
       u"BrowseForDirectory: file and folder dialogs need an IDE host", true},
      {cJS, u"SetImpersonationLevel(null)", u"SetImpersonationLevel: there is no COM runtime here", true},
      {cVB, u"Empty : SetImpersonationLevel Nothing", u"SetImpersonationLevel: there is no COM runtime here", true},
  });
  // alert has no window: its text goes to the run log of the action.
  struct TAlert {
    const char16_t* Language;
    const char16_t* Text;
    // Passes the WScript object, which has no text form. The run still succeeds, and the
    // conversion error is logged in place of the text.
    const char16_t* Object;
  };
  for (const TAlert& a : {TAlert{cJS, u"(alert('hello'), 1)", u"(alert(WScript), 1)"},
                          TAlert{cVB, u"Empty : alert \"hello\"", u"Empty : alert WScript"}}) {
    SCOPED_TRACE(StringToUTF8(a.Language));
    EXPECT_TRUE(Evaluate(a.Text, a.Language).Ok);
    // Stops the test here when the list is empty, because the next lines index its first entry.
    ASSERT_EQ(1u, Action->Messages.size());
    EXPECT_EQ(u"hello", Action->Messages[0].first);
    EXPECT_EQ(TStatusTag::Information, Action->Messages[0].second);
    EXPECT_TRUE(Evaluate(a.Object, a.Language).Ok);
    // Still one message, not two: Evaluate emptied the list before this second run.
    ASSERT_EQ(1u, Action->Messages.size());
    EXPECT_EQ(u"Error converting Variant value to string", Action->Messages[0].first);
  }
}

TEST_F(ScriptFunctions, HostFunctionsThroughTheHooks) {
  // The five hooks are locals of the test, so they stay in place for both languages, including the
  // alert runs.
  TScopedHostHook<TMessageBoxMethod> box(MessageBoxMethod, &FakeMessageBox);
  TScopedHostHook<TZCCopyToClipBoard> copy(ZCCopyToClipBoardMethod, &FakeCopy);
  TScopedHostHook<TZCGetClipBoardText> paste(ZCGetClipBoardTextMethod, &FakePaste);
  TScopedHostHook<TSetMainFormCaptionMethod> caption(SetCaptionMethod, &FakeCaption);
  TScopedHostHook<TSaveProjectMethod> save(SaveProjectFromScriptMethod, &FakeSave);
  struct TRun {
    std::vector<TCase> Cases;
    // Kept apart from Cases because it uses the same message box hook and would overwrite the
    // text, title and style that are checked first.
    TCase Alert;  // alert(42)
  };
  const TRun runs[] = {
      {{{cJS, u"MessageBox('q', 't', mbYESNOCANCEL + mbICONQUESTION) == mrYES", u"true"},
        {cJS, u"(CopyToClipBoard('abc'), GetClipBoardText())", u"abc"},
        {cJS, u"(ZCSetCaption('Build 5'), SaveProject(), 'done')", u"done"}},
       {cJS, u"(alert(42), 1)", u"1"}},
      {{{cVB, u"MessageBox(\"q\", \"t\", mbYESNOCANCEL + mbICONQUESTION) = mrYES", u"True"},
        {cVB, u"Empty : CopyToClipBoard \"abc\" : R = GetClipBoardText()", u"abc"},
        {cVB, u"Empty : ZCSetCaption \"Build 5\" : SaveProject : R = \"done\"", u"done"}},
       {cVB, u"Empty : alert 42", u""}},
  };
  for (const TRun& run : runs) {
    SCOPED_TRACE(StringToUTF8(run.Alert.Language));
    // Clears what the JavaScript run left behind, so the VBScript run cannot pass on its values.
    gHooks = {};
    Check(run.Cases);
    EXPECT_EQ(u"q", gHooks.Text);
    EXPECT_EQ(u"t", gHooks.Title);
    // mbYESNOCANCEL is 3 and mbICONQUESTION is 32, so the script's sum must arrive as 35.
    EXPECT_EQ(35u, gHooks.Style);
    EXPECT_EQ(u"Build 5", gHooks.Caption);
    EXPECT_EQ(1, gHooks.Saves);
    // alert shows its text in a message box titled with the product.
    Check({run.Alert});
    EXPECT_EQ(u"42", gHooks.Text);
    EXPECT_EQ(u"Lumacron", gHooks.Title);
    EXPECT_EQ(0u, gHooks.Style);
    // With a message box hook, alert must not write to the run log as well; without one, the log
    // is where its text goes.
    EXPECT_TRUE(Action->Messages.empty());
  }
}

// A non-zero exit code becomes a script error that carries the code, and a run that ends with 0
// returns what the process printed. The two echo commands give one|two| because the last newline
// also turns into a bar; carriage returns are dropped first, so either line ending passes. The
// last argument is the folder the process starts in, which the pwd rows check.
TEST_F(ScriptFunctions, ProcessesAndTheCurrentFolder) {
  Check({
      {cJS, u"RunProcess('/bin/sh', '-c \"exit 3\"', true, true, '')", u"Error running process, exit code: 3", true},
      {cVB, u"RunProcess(\"/bin/sh\", \"-c \"\"exit 3\"\"\", True, True, \"\")", u"Error running process, exit code: 3",
       true},
      {cJS, u"ScriptRunProcess('/bin/sh', '-c \"exit 4\"', true, true, '')", u"Error running process, exit code: 4",
       true},
      {cVB, u"ScriptRunProcess(\"/bin/sh\", \"-c \"\"exit 4\"\"\", True, True, \"\")",
       u"Error running process, exit code: 4", true},
      {cJS, u"RunProcess('/bin/sh', '-c \"echo one; echo two\"', true, true, '').split(/\\r?\\n/).join('|')",
       u"one|two|"},
      {cVB, u"Replace(Replace(RunProcess(\"/bin/sh\", \"-c \"\"echo one; echo two\"\"\", True, True, \"\"), vbCr, \"\"),"
            u" vbLf, \"|\")",
       u"one|two|"},
      {cJS, u"RunProcess('/bin/sh', '-c pwd', true, true, Dir).replace(/\\s+$/, '')", Dir.Text()},
      {cVB, u"Replace(Replace(RunProcess(\"/bin/sh\", \"-c pwd\", True, True, Dir), vbCr, \"\"), vbLf, \"\")",
       Dir.Text()},
  });
  const String before = FromUTF8(std::filesystem::current_path().string());
  // The system reports the current folder with symbolic links resolved, so the expected text has
  // to be resolved too. Otherwise the test would fail where the temporary folder lies behind a
  // link.
  const String moved = FromUTF8(std::filesystem::canonical(Dir.Path()).string());
  // The parts are evaluated from left to right: the first call moves into Dir, the second reads
  // the folder back, and the third fails with false, not with an error, because the folder none
  // does not exist.
  for (const auto& [language, expression, expected] :
       {std::tuple{cJS, u"[SetCurrentDir(Dir), GetCurrentDir(), SetCurrentDir(Dir + '/none')].join('|')",
                   u"true|" + moved + u"|false"},
        std::tuple{cVB, u"SetCurrentDir(Dir) & \"|\" & GetCurrentDir() & \"|\" & SetCurrentDir(Dir & \"/none\")",
                   u"True|" + moved + u"|False"}}) {
    const TOutcome got = Evaluate(expression, language);
    // The current folder belongs to the whole process. It is put back before the checks, so
    // neither the second row nor a later test starts in the temporary folder.
    std::filesystem::current_path(StringToUTF8(before));
    EXPECT_TRUE(got.Ok) << StringToUTF8(got.Error);
    EXPECT_EQ(expected, got.Result);
  }
}

// Builds a chain of three actions with the fixture's action in the middle, so the script can look
// both up to a parent and down to ChildActions(0).
TEST_F(ScriptFunctions, TheActionMethodsOfWScript) {
  Ref<TZCAction> top = Make<TZCAction>();
  top->SetDescription(u"Top");
  Ref<TZCAction> child = Make<TZCAction>();
  child->SetDescription(u"Child");
  Action->SetDescription(u"Middle");
  Action->SetParent(Ref<IZCAction>(top.get()));
  // Linking the child to its parent is enough for the script to find it through ChildActions;
  // nothing here adds it to a list.
  child->SetParent(Ref<IZCAction>(Action.get()));

  struct TRun {
    const char16_t* Language;
    const char16_t* Statements;
    const char16_t* Expected;
  };
  // The parent read bare, through a variable and as a call; the top has no parent.
  const TRun runs[] = {
      {cJS,
       u"WScript.SendLogMessage('x', stWarning);"
       u"WScript.SendLogMessage('plain');"
       u"WScript.Echo('echoed');"
       u"WScript.SetVariable('X', 'eight');"
       u"WScript.Sleep(1);"
       u"var p = WScript.Parent; p.Description = 'Top!';"
       u"R = [ExtractMajorVer('3.1'), WScript.ChildActions(0).Description, WScript.Parent().Description,"
       u" WScript.Parent.Description, p.Parent, typeof WScript.Echo,"
       u" WScript.ExpandExpression('%X%'), WScript.DecryptString(WScript.EncryptString('s'))].join('|');",
       u"3|Child|Top!|Top!|null|function|eight|s"},
      {cVB,
       u"WScript.SendLogMessage \"x\", stWarning\r\n"
       u"WScript.SendLogMessage \"plain\"\r\n"
       u"WScript.Echo \"echoed\"\r\n"
       u"WScript.SetVariable \"X\", \"eight\"\r\n"
       u"WScript.Sleep 1\r\n"
       u"Set p = WScript.Parent : p.Description = \"Top!\"\r\n"
       u"R = ExtractMajorVer(\"3.1\") & \"|\" & WScript.ChildActions(0).Description & \"|\" & "
       u"WScript.Parent().Description & \"|\" & WScript.Parent.Description & \"|\" & TypeName(p.Parent) & \"|\" & "
       u"WScript.ExpandExpression(\"%X%\") & \"|\" & WScript.DecryptString(WScript.EncryptString(\"s\"))",
       u"3|Child|Top!|Top!|Null|eight|s"},
  };
  for (const TRun& run : runs) {
    SCOPED_TRACE(StringToUTF8(run.Language));
    // The script renames the parent to Top! and sets X to eight. Both are put back so the second
    // language has to make the same changes itself.
    top->SetDescription(u"Top");
    Project->SetVariableValue(u"X", Variant(u"seven"));
    const TOutcome got = RunStatements(run.Statements, run.Language);
    EXPECT_TRUE(got.Ok) << StringToUTF8(got.Error);
    EXPECT_EQ(run.Expected, got.Result);
    // Exactly three messages, in call order. SendLogMessage without a tag and Echo both arrive as
    // Information, and SetVariable and Sleep add nothing.
    const std::vector<std::pair<String, TStatusTag>> expected = {
        {u"x", TStatusTag::Warning}, {u"plain", TStatusTag::Information}, {u"echoed", TStatusTag::Information}};
    EXPECT_EQ(expected, Action->Messages);
  }
  // Takes the chain apart before the two local actions go, since the middle one is a fixture
  // member and outlives them.
  child->SetParent(nullptr);
  Action->SetParent(nullptr);
}

// Checks the registrations from three sides: what a scripting service is handed when it appears,
// what the engine's own registry lists, and what a script can read.
TEST_F(ScriptFunctions, RegisteredInOrderAndOnce) {
  struct TConstant {
    const char16_t* Name;
    Integer Value;
  };
  // The order of this table is part of the test: the service must receive the constants in the
  // same sequence, starting at lfXML.
  const TConstant table[] = {
      {u"lfXML", 0},          {u"lfHTML", 1},           {u"lfText", 2},
      {u"mbOK", 0},           {u"mbOKCANCEL", 1},       {u"mbABORTRETRYIGNORE", 2},
      {u"mbYESNOCANCEL", 3},  {u"mbRETRYCANCEL", 5},    {u"mbICONHAND", 16},
      {u"mbICONQUESTION", 32}, {u"mbICONEXCLAMATION", 48}, {u"mbICONASTERISK", 64},
      {u"mbDEFBUTTON1", 0},   {u"mbDEFBUTTON2", 256},   {u"mbDEFBUTTON3", 512},
      {u"mbDEFBUTTON4", 768}, {u"mrOK", 1},             {u"mrCANCEL", 2},
      {u"mrABORT", 3},        {u"mrRETRY", 4},          {u"mrIGNORE", 5},
      {u"mrYES", 6},          {u"mrNO", 7},             {u"mrCLOSE", 8},
      {u"mrHELP", 9},         {u"btFull", 0},           {u"btFromCurrent", 1},
      {u"btSelected", 2},     {u"btSelectedAndChilren", 3}, {u"ForReading", 1},
      {u"ForWriting", 2},     {u"ForAppending", 8},     {u"TristateTrue", -1},
      {u"TristateFalse", 0},  {u"TristateUseDefault", 2}, {u"stInformation", 0},
      {u"stSuccess", 1},      {u"stWarning", 2},        {u"stError", 3},
      {u"stDebug", 4},
  };
  // A scripting service that turns up later gets everything once more, in order.
  {
    Testing::TScopedFakeScripting fake;
    const auto& constants = fake.Service().Constants;
    // Other constants may come before this block, so the comparison starts where lfXML is found
    // instead of at the beginning.
    auto first = std::find_if(constants.begin(), constants.end(), [](const auto& c) { return c.first == u"lfXML"; });
    ASSERT_NE(constants.end(), first);
    // Makes sure enough entries follow, so that stepping through the table cannot run past the end
    // of the list.
    ASSERT_GE(constants.end() - first, static_cast<std::ptrdiff_t>(std::size(table)));
    for (const TConstant& c : table) {
      // The iterator moves on by one for each table row, so a foreign constant in between or a
      // swapped pair fails here.
      EXPECT_EQ(c.Name, first->first);
      EXPECT_EQ(Variant(c.Value), first->second) << StringToUTF8(c.Name);
      ++first;
    }
    // Keeps only the methods of TZCAction, in the order received; methods registered by other
    // classes do not disturb the comparison.
    std::vector<std::pair<String, String>> actionMethods;
    for (const auto& m : fake.Service().Methods)
      if (StartsStr(u"TZCAction.", m.first)) actionMethods.push_back(m);
    // The second text is the name scripts use where it differs from the method: GetParent is
    // reached as WScript.Parent and GetChildAction as WScript.ChildActions.
    const std::vector<std::pair<String, String>> expected = {
        {u"TZCAction.SetLogTitle", u""},
        {u"TZCAction.SetVariable", u""},
        {u"TZCAction.GetChildAction", u"ChildActions"},
        {u"TZCAction.GetParent", u"Parent"},
        {u"TZCAction.SendProgress", u""},
        {u"TZCAction.Echo", u""},
        {u"TZCAction.SendMetricInt", u"SendIntegerMetric"},
        {u"TZCAction.SendMetricString", u"SendStringMetric"},
        {u"TZCAction.EncryptString", u""},
        {u"TZCAction.DecryptString", u""},
    };
    EXPECT_EQ(expected, actionMethods);
    const auto& wrappers = fake.Service().GlobalWrappers;
    EXPECT_EQ(1, std::count_if(wrappers.begin(), wrappers.end(), [](const TClassInfo* c) {
                return c->ClassName() == u"TGlobalScriptFunctionsWrapper";
              }));
  }
  // The engine's own registry holds each constant once, with the table's value.
  const auto registered = TDispatchWrapperData::Constants();
  for (const TConstant& c : table) {
    const auto n = std::count_if(registered.begin(), registered.end(),
                                 [&](const auto& r) { return r.first == c.Name; });
    // Counted by name, so a missing constant gives 0 and a repeated entry gives 2.
    EXPECT_EQ(1, n) << StringToUTF8(c.Name);
  }
  const auto wrappers = TDispatchWrapperData::GlobalWrapperClasses();
  EXPECT_EQ(1, std::count_if(wrappers.begin(), wrappers.end(),
                             [](TClass c) { return c->ClassName() == u"TGlobalScriptFunctionsWrapper"; }));
  // Reads constants as bare names and also through the LMConstants object. The first sum is 3 + 32
  // = 35.
  Check({
      {cJS, u"[mbYESNOCANCEL + mbICONQUESTION, TristateTrue, stWarning, LMConstants.btSelectedAndChilren].join('|')",
       u"35|-1|2|3"},
      {cVB, u"(mbYESNOCANCEL + mbICONQUESTION) & \"|\" & TristateTrue & \"|\" & stWarning & \"|\" & "
            u"LMConstants.btSelectedAndChilren",
       u"35|-1|2|3"},
  });
}

// ---- Stopping a script that waits --------------------------------------------------------------------------

class ScriptFunctionsConcurrency : public ScriptFunctions {
 protected:
  // Runs the statements on a thread, interrupts them once they run, and answers how long the run took.
  uint64_t InterruptDuring(const String& statements, const String& language = u"JavaScript") {
    // R is not reset here as RunStatements does. It stays empty from the constructor as long as no
    // interrupted script reaches its assignment.
    Action->Messages.clear();
    Ref<IZCActionScript> script = Action->GetScriptByName(u"BeforeAction");
    script->SetScript(statements);
    script->SetScriptLanguage(language);
    // The engine is bound on the test's thread and used by reference on the other, so nothing may
    // rebind or release it before the join.
    IZCActionScriptEngine& engine = Bind(language);
    const uint64_t start = SystemClock().Ticks();
    std::thread runner([&] {
      Variant result;
      String error;
      engine.ExecuteScript(u"BeforeAction", result, String(), error);
    });
    // Waits until the engine reports that it runs, since an interrupt sent earlier could come
    // before the script has started. The loop gives up after 2000 pauses of 5, so a script that
    // never starts cannot hang the test here.
    for (int i = 0; i < 2000 && !engine.IsRunning(); ++i) SystemClock().Sleep(5);
    SystemClock().Sleep(200);  // well inside the wait
    engine.InterruptScript();
    // The messages and R are written by the runner's script, so they may be read only after this
    // join.
    runner.join();
    return SystemClock().Ticks() - start;
  }
  // Drops the tags and keeps the order. Call it only when no script is running, since the list has
  // no lock.
  std::vector<String> Texts() const {
    std::vector<String> texts;
    for (const auto& m : Action->Messages) texts.push_back(m.first);
    return texts;
  }
};

// Statements that wait, in a language.
struct TWaitRow {
  const char16_t* Language;
  const char16_t* Statements;
};

// Covers both kinds of wait, a sleep in the engine and a child process, and the statement after
// the wait tells whether the script went on.
TEST_F(ScriptFunctionsConcurrency, AnInterruptEndsASleepOrAChildProcess) {
  const TWaitRow rows[] = {
      {cJS, u"Sleep(600000); R = 'slept';"},
      {cJS, u"RunProcess('/bin/sleep', '600', true, true, ''); R = 'ran';"},
      {cVB, u"Sleep 600000\r\nR = \"slept\""},
      {cVB, u"RunProcess \"/bin/sleep\", \"600\", True, True, \"\"\r\nR = \"ran\""},
      // Resume Next cannot take the interrupt.
      {cVB, u"On Error Resume Next\r\nSleep 600000\r\nR = \"slept\""},
  };
  for (const TWaitRow& row : rows) {
    SCOPED_TRACE(StringToUTF8(String(row.Language) + u": " + row.Statements));
    // The limit is a tenth of the 600000 given to Sleep, so a run that waits to the end fails,
    // while a slow machine still has plenty of room.
    EXPECT_LT(InterruptDuring(row.Statements, row.Language), 60000u);
    const auto texts = Texts();
    // Guards the index below. The interruption is expected as the middle one of three messages.
    ASSERT_EQ(3u, texts.size());
    EXPECT_EQ(u"Script execution interrupted.", texts[1]);
    // R would hold slept or ran if the script had continued after its wait, even under On Error
    // Resume Next.
    EXPECT_EQ(Variant(String()), Project->GetVariableValue(u"R"));
  }
}

// An action whose work is a script, as a scripted action runs it.
class TScriptWorkAction : public TZCAction {
 public:
  // Carries the engine from the thread inside Execute to the test's thread, which polls it. It
  // owns nothing and is non-null only while Execute has the engine.
  std::atomic<IZCActionScriptEngine*> Running{nullptr};
  String Statements;
  String Language;
  // Takes its own engine from the provider, binds it to this action, runs the script and hands the
  // engine back whether the script succeeded or not. The return value is the script's success, so
  // an interrupted script makes the action fail.
  bool Execute() override {
    Ref<IZCActionScript> script = GetScriptByName(u"BeforeAction");
    script->SetScript(Statements);
    script->SetScriptLanguage(Language);
    Ref<IZCScriptEngineProvider> pool = TCoreScripting::Provider();
    Ref<IZCActionScriptEngine> engine = pool->GetEngine(Language, false);
    engine->SetAction(Ref<IZCAction>(this));
    engine->SetDisableDebugger(true);
    // Published only when the engine is fully set up, so the polling thread never sees one without
    // its action.
    Running.store(engine.get());
    Variant result;
    String error;
    const bool ok = engine->ExecuteScript(u"BeforeAction", result, String(), error);
    // Cleared before the engine is detached and released, so the other thread no longer picks it
    // up from here.
    Running.store(nullptr);
    engine->SetAction(nullptr);
    pool->ReleaseEngine(engine, true);
    return ok;
  }
};
KX_REGISTER_CLASS(TScriptWorkAction, TZCAction) {}
KX_ACTION_CLASS(TScriptWorkAction, {.ActionName = u"Script Work Probe"});

// The wait must also end when only the action is told to stop. Unlike the interrupt test, this one
// never calls InterruptScript, and it checks that the run reports failure and logs the
// interruption.
TEST_F(ScriptFunctionsConcurrency, TerminatingTheActionEndsItsScriptsWait) {
  const TWaitRow rows[] = {
      {cJS, u"WScript.Sleep(600000);"},
      {cJS, u"Sleep(600000);"},
      {cJS, u"ScriptRunProcess('/bin/sleep', '600', true, true, '');"},
      {cVB, u"WScript.Sleep 600000"},
      {cVB, u"Sleep 600000"},
      {cVB, u"ScriptRunProcess \"/bin/sleep\", \"600\", True, True, \"\""},
  };
  for (const TWaitRow& row : rows) {
    const String statements = String(row.Language) + u": " + row.Statements;
    // A new action and context for each row, so neither the termination nor the logged lines of
    // one row reach the next.
    auto action = Make<TScriptWorkAction>();
    action->Statements = row.Statements;
    action->Language = row.Language;
    auto context = Make<Testing::TRecordingActionContext>();
    const uint64_t start = SystemClock().Ticks();
    // Starts as true, so the false expected below can only come from RunAction.
    bool finished = true;
    std::thread runner([&] { finished = Testing::RunAction(*action, *context); });
    for (int i = 0; i < 2000; ++i) {
      IZCActionScriptEngine* engine = action->Running.load();
      // The pointer is null until Execute publishes its engine, and the engine is not running
      // until the script starts, so both are needed before the wait can be cut short.
      if (engine && engine->IsRunning()) break;
      SystemClock().Sleep(5);
    }
    // Gives the script time to get from its start into the wait itself.
    SystemClock().Sleep(200);
    action->TerminateAction();  // the run event only: no interrupt of the engine
    // finished and the context are filled by the runner, so they are read only after it has ended.
    runner.join();
    EXPECT_LT(SystemClock().Ticks() - start, 60000u) << StringToUTF8(statements);
    EXPECT_FALSE(finished);
    const auto lines = Testing::ContextLines(*context);
    // The same interruption text as after InterruptScript, here as an error line in the context's
    // log.
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), u"Error: Script execution interrupted."))
        << StringToUTF8(statements);
  }
}

}  // namespace
}  // namespace Kestrix
