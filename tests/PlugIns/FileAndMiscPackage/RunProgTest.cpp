// Execute Program and Run DOS Command with short /bin/sh children: the exit-code rules and their texts, not
// waiting, output decoding by code page, the batch-file quoting and the shell command passed as one argument.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "Kestrix.Core/Core/Scripting/FakeScriptEngine.h"
#include "Kestrix.Core/Core/Scripting/FakeScriptingService.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Process/Kestrix.Core.Process.Impl.h"
#include "Core/Serialization/Kestrix.Core.Serialization.h"
#include "RTL/Classes.h"
#include "RTL/Reflection.h"
#include "ZCFileTestSupport.h"

namespace ZCFile::Testing {
namespace {

namespace fs = std::filesystem;

// Runs real children and judges each run by its result, its logged lines and, where it matters,
// the ReturnCode property. Has looks for one complete line, so a test can check what it cares
// about without fixing the whole log. Program and Command build the two actions; a run that
// executes a Command first needs AddDosCmd, which supplies the shell. Where a real child cannot
// give the wanted outcome, a fixed-code process or fake script engines take its place.
bool Has(const std::vector<String>& lines, const String& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Params is one command line, not a list. It is split into arguments later, so text that must stay
// together needs its own quotes.
Ref<IZCAction> Program(const String& program, const String& params) {
  Ref<IZCAction> a = NewAction(u"Execute Program");
  Set(a, u"ProgramName", program);
  Set(a, u"Params", params);
  return a;
}

// The stand-in project has no system namespace: its runs get the system's DOSCMD here.
void AddDosCmd(TActionRun& run) { run.AddVariable(u"DOSCMD", u"/bin/sh"); }

// Takes only the command text; the program to start comes from the DOSCMD variable of the run.
Ref<IZCAction> Command(const String& command) {
  Ref<IZCAction> a = NewAction(u"Run DOS Command / Batch File");
  Set(a, u"Command", command);
  return a;
}

TEST(RunProgram, ExitCodesAndTheirTexts) {
  struct Case {
    const char* name;
    const char16_t* exit;
    // Applied on top of a new action, so an empty list tests the defaults.
    std::vector<std::pair<const char16_t*, const char16_t*>> settings;
    bool result;
    std::vector<String> codeLines;  // the lines about the code, in order
  };
  // SuccessRC 1 acts as an upper bound: 1 passes and 2 does not. Signal 9 gives 128 + 9 = 137.
  // With the default settings a 0 is accepted without a line about it, while a switched-off check
  // still reports a nonzero code as information.
  const Case cases[] = {
      {"a new action succeeds on 0 and says nothing of it", u"exit 0", {}, true, {}},
      {"any other code fails", u"exit 3", {}, false, {u"Error: Program returned code  : 3"}},
      {"with the check off 5 succeeds", u"exit 5", {{u"EnableReturnCodeCheck", u"False"}}, true,
       {u"Information: Program returned code  : 5"}},
      {"success with output not logged says so", u"exit 0", {{u"LogOutput", u"False"}}, true,
       {u"Success: Program returned code  : 0"}},
      {"an old project's SuccessRC 1 lets 1 pass", u"exit 1", {{u"SuccessRC", u"1"}}, true, {}},
      {"and not 2", u"exit 2", {{u"SuccessRC", u"1"}}, false, {u"Error: Program returned code  : 2"}},
      {"greater than", u"exit 7", {{u"ReturnCodeComparator", u"rcGreaterThan"}, {u"ReturnCodeToCheck", u"6"}}, true, {}},
      {"a signal death is 128 + the signal", u"kill -9 $$", {{u"ReturnCodeToCheck", u"137"}}, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TActionRun run;
    // The quotes make the script a single argument of -c. Unquoted, "exit 3" would reach the shell
    // as the script "exit" with 3 as $0, and the code would be lost.
    Ref<IZCAction> a = Program(u"/bin/sh", u"-c \"" + String(c.exit) + u"\"");
    for (const auto& [property, value] : c.settings) Set(a, property, value);
    EXPECT_EQ(c.result, run.Run(a));
    std::vector<String> codeLines;
    for (const String& m : run.Messages()) {
      EXPECT_EQ(m.find(u"Action Failed"), String::npos) << StringToUTF8(m);
      // Other lines are left out, so an empty codeLines means that the code was not mentioned, not
      // that the log was empty.
      if (m.find(u"returned code") != String::npos) codeLines.push_back(m);
    }
    EXPECT_EQ(c.codeLines, codeLines);
  }
}

TEST(RunProgram, SuccessRCReadsAsTheCheckAndItsComparator) {
  Ref<IZCAction> a = NewAction(u"Execute Program");
  // Switched off first, to show that setting SuccessRC turns the check back on.
  Set(a, u"EnableReturnCodeCheck", u"False");
  Set(a, u"SuccessRC", u"1");
  EXPECT_EQ(u"True", Get(a, u"EnableReturnCodeCheck"));
  // The old single limit becomes "at most 1", not "equal to 1", and it still reads back through
  // its old name.
  EXPECT_EQ(u"rcLessThanEqualTo", Get(a, u"ReturnCodeComparator"));
  EXPECT_EQ(u"1", Get(a, u"ReturnCodeToCheck"));
  EXPECT_EQ(u"1", Get(a, u"SuccessRC"));
}

// A runner that starts nothing and reports a code no child here can give: exit statuses have 8 bits.
class TFixedCodeProcess : public TZCProcess {
 public:
  explicit TFixedCodeProcess(Cardinal code) : FCode(code) {}
  // Starts no child. Both methods give the same code, so the action sees one consistent answer
  // whichever it asks.
  Cardinal Execute() override { return FCode; }
  Cardinal GetLastReturn() override { return FCode; }

 private:
  Cardinal FCode;
};

TEST(RunProgram, CodesCompareUnsigned) {
  struct Case {
    const char16_t* comparator;
    const char16_t* value;
    Cardinal code;
    bool result;
  };
  // Each value sits where signed arithmetic would go wrong. Read as signed, 4294967295 is -1,
  // which is not above 0 and is below 5. Likewise 2147483648 would be negative and 2147483647
  // would count as greater or equal, but the expected result is false.
  const Case cases[] = {
      {u"rcGreaterThan", u"0", 4294967295u, true},
      {u"rcLessThan", u"5", 4294967295u, false},
      {u"rcLessThanEqualTo", u"4294967295", 4294967295u, true},
      {u"rcGreaterThanEqualTo", u"2147483648", 2147483647u, false},
      {u"rcNotEqual", u"0", 2147483648u, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(String(c.comparator) + u" " + c.value));
    // Lasts for one iteration, so every row gets a runner with its own code. The factory captures
    // the row by reference, which holds because the override ends before the row does.
    TCoreIoC::TScopedOverride<IProcess> fake(false, [&c] { return Ref<IProcess>(Make<TFixedCodeProcess>(c.code)); });
    TActionRun run;
    Ref<IZCAction> a = Program(u"/bin/true", u"");
    Set(a, u"ReturnCodeComparator", c.comparator);
    Set(a, u"ReturnCodeToCheck", c.value);
    // With output logging on, an accepted 0 or other code can pass without a line. Switching it
    // off makes success report the code too, so one check covers both outcomes.
    Set(a, u"LogOutput", u"False");
    EXPECT_EQ(c.result, run.Run(a));
    EXPECT_EQ(UIntToStr(c.code), Get(a, u"ReturnCode"));
    EXPECT_TRUE(Has(run.Messages(), String(c.result ? u"Success" : u"Error") + u": Program returned code  : " +
                                        UIntToStr(c.code)));
  }
}

TEST(RunProgram, NotWaitingReportsTheStartOnly) {
  TActionRun run;
  Ref<IZCAction> a = Program(u"/bin/sh", u"-c \"exit 0\"");
  Set(a, u"WaitForCompletion", u"False");
  // Success here means that the program was started, not that its exit code was accepted.
  EXPECT_TRUE(run.Run(a));
  const auto messages = run.Messages();
  EXPECT_TRUE(Has(messages, u"Warning: WARNING: To Capture Output you must enable Wait For Completion. No output will "
                            u"be captured."));
  EXPECT_TRUE(Has(messages, u"Information: Program started."));
  // The child exits with 0, so this value is not its exit code: the action did not wait for one.
  EXPECT_EQ(u"259", Get(a, u"ReturnCode"));
}

TEST(RunProgram, AQuotedProgramNameAndItsParametersByTheRunnersRules) {
  TActionRun run;
  // Two blanks in the middle reveal any splitting and rejoining, which would leave one.
  run.AddVariable(u"WORDS", u"a  b");
  // $0 is "x"; the quoted parameter stays one argument, blanks and all.
  Ref<IZCAction> a = Program(u"\"/bin/sh\"", u"  -c \"echo \\\"[$1]\\\"\" x \"%WORDS%\"  ");
  EXPECT_TRUE(run.Run(a));
  const auto messages = run.Messages();
  // The escaped quotes reach the shell as echo "[$1]", and because $1 is quoted there, both blanks
  // are printed.
  EXPECT_TRUE(Has(messages, u"Information: [a  b]"));
  // The logged parameters have lost their outer blanks and have the variable filled in, but keep
  // their quotes and backslashes as typed.
  EXPECT_TRUE(Has(messages, u"Information: Parameters: -c \"echo \\\"[$1]\\\"\" x \"a  b\""));
}

TEST(RunProgram, OutputCodePages) {
  struct Case {
    const char16_t* codePage;
    // Octal escapes, decoded by the printf program itself, so the source does not depend on its
    // own encoding. For example, \303\251 is the two bytes C3 A9.
    const char16_t* printf;  // the bytes the child writes
    const char16_t* line;
  };
  // A lone \351 is the byte E9, which is not valid UTF-8, and so it shows the fallback for page 1.
  // The other rows use bytes whose meaning depends on the page: 80 is the euro sign in
  // Windows-1252, and 82 is an e with acute in page 437.
  const Case cases[] = {
      {u"1", u"caf\\303\\251", u"caf\u00e9"},       // the runner's own: UTF-8 ...
      {u"1", u"caf\\351", u"caf\u00e9"},            // ... else Windows-1252
      {u"0", u"\\200", u"\u20ac"},                 // ANSI
      {u"65001", u"\\342\\202\\254", u"\u20ac"},   // UTF-8
      {u"1251", u"\\300\\377", u"\u0410\u044f"},   // Cyrillic, through ICU
      {u"437", u"\\202", u"\u00e9"},               // an OEM page
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.codePage));
    TActionRun run;
    Ref<IZCAction> a = Program(u"/usr/bin/printf", c.printf);
    Set(a, u"OutputCodePage", c.codePage);
    EXPECT_TRUE(run.Run(a));
    EXPECT_TRUE(Has(run.Messages(), String(u"Information: ") + c.line)) << StringToUTF8(c.line);
  }
  // An unknown code page fails before the child starts.
  TempDir tmp;
  // The child would create this file at once, so its absence shows that the page was rejected
  // before the start and not after the output came in.
  const fs::path marker = tmp.Path() / "ran";
  TActionRun run;
  Ref<IZCAction> a = Program(u"/bin/sh", u"-c \"touch '" + FromUTF8(marker.string()) + u"'\"");
  Set(a, u"OutputCodePage", u"4242");
  EXPECT_FALSE(run.Run(a));
  EXPECT_TRUE(Has(run.Messages(), u"Error: Unknown code page: 4242"));
  EXPECT_FALSE(fs::exists(marker));
}

TEST(RunProgram, TheOnInterpretResultScriptRunsOncePerRun) {
  TScopedFakeScripting scripting;
  TScopedFakeScriptEngines engines;
  TActionRun run;
  Ref<IZCAction> a = Program(u"/bin/sh", u"-c \"exit 3\"");
  // The engine is a fake and does not evaluate this text; what the script does is set by the
  // answer below. The text only gives the action a script to run.
  a->GetScriptByName(u"OnInterpretResult")->SetScript(u"ActionResult = !ActionResult;");
  // Exit code 3 fails by default, so the true written here is what turns the run into a success.
  engines.Engines().Answer(u"OnInterpretResult", TFakeScript::Returning(Variant()).Writing(u"ActionResult", true));
  EXPECT_TRUE(run.Run(a));
  Integer calls = 0;
  // The comparison adds 1 for each matching call. A second call would matter with a real toggling
  // script, as it would flip the result back.
  for (const auto& call : engines.Engines().Calls()) calls += call.ScriptName == u"OnInterpretResult";
  EXPECT_EQ(1, calls);
}

TEST(RunDosCommand, TheCommandReachesTheShellAsOneArgument) {
  struct Case {
    const char* name;
    const char16_t* command;
    std::vector<std::pair<const char16_t*, const char16_t*>> settings;
    bool result;
    std::vector<String> lines;  // expected among the messages
  };
  // In the plain row the log keeps three blanks but the shell prints one, since it splits unquoted
  // words itself. In the row with extras, -e stands before -c and so makes the shell stop at false
  // with code 1, before either echo.
  const Case cases[] = {
      {"plain", u"echo a   b", {}, true, {u"Information: Parameters: -c echo a   b", u"Information: a b"}},
      {"quotes and a variable's blanks stay the shell's", u"echo \"[%WORDS%]\" 'x  y'", {}, true,
       {u"Information: [a  b] x  y"}},
      {"a failing command", u"exit 4", {}, false, {u"Error: Program returned code  : 4"}},
      {"extras at start are the shell's own, extras at end part of the command",
       u"false; echo not here",
       {{u"ExtraCmdLineParamsAtStart", u"-e"}, {u"ExtraCmdLineParamsAtEnd", u"; echo end"}},
       false,
       {u"Information: Parameters: -e -c false; echo not here ; echo end", u"Error: Program returned code  : 1"}},
      {"extras at end run after the command", u"echo a", {{u"ExtraCmdLineParamsAtEnd", u"&& echo end"}}, true,
       {u"Information: a", u"Information: end"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TActionRun run;
    AddDosCmd(run);
    // Filled in before the shell sees the command. The blanks survive because the command puts the
    // reference inside double quotes.
    run.AddVariable(u"WORDS", u"a  b");
    Ref<IZCAction> a = Command(c.command);
    for (const auto& [property, value] : c.settings) Set(a, property, value);
    EXPECT_EQ(c.result, run.Run(a));
    const auto messages = run.Messages();
    for (const String& line : c.lines) EXPECT_TRUE(Has(messages, line)) << StringToUTF8(line);
    // Tested for every row, though only the command starting with false could print it.
    EXPECT_FALSE(Has(messages, u"Information: not here"));
  }
}

TEST(RunDosCommand, ABatchFileInAFolderWithABlankIsQuoted) {
  TempDir tmp;
  // The blank is the point: the shell would split this path in two unless it is quoted.
  const fs::path folder = tmp.Path() / "with blank";
  fs::create_directories(folder);
  // On a case-sensitive file system these are two files, so the row with the capital extension
  // names one that really exists.
  for (const char* name : {"x.bat", "X.BAT"}) {
    // The text has no interpreter line, so the calling shell runs it as its own script. With no
    // argument $1 is empty and the line is "batch ran".
    WriteFileBytes(folder / name, "echo batch ran $1\n");
    ::chmod((folder / name).c_str(), 0755);
  }
  const String path = FromUTF8((folder / "x.bat").string());
  struct Case {
    const char* name;
    String command;
    String startIn;
    bool result;
    String parameters;
  };
  // Quotes are added only when the whole command is an existing file ending in lower-case .bat.
  // The bare name is quoted too but still fails, because the shell looks up a name without a slash
  // in PATH, not in the starting folder. The last two rows stay unquoted, so the path breaks at
  // its blank.
  const Case cases[] = {
      {"the path of an existing batch file", path, u"", true, u"-c \"" + path + u"\""},
      {"named in the starting folder", u"x.bat", FromUTF8(folder.string()), false, u"-c \"x.bat\""},
      {"the extension in capitals", FromUTF8((folder / "X.BAT").string()), u"", false,
       u"-c " + FromUTF8((folder / "X.BAT").string())},
      {"followed by an argument", path + u" 1", u"", false, u"-c " + path + u" 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TActionRun run;
    AddDosCmd(run);
    Ref<IZCAction> a = Command(c.command);
    Set(a, u"StartInDir", c.startIn);
    EXPECT_EQ(c.result, run.Run(a));
    const auto messages = run.Messages();
    EXPECT_TRUE(Has(messages, u"Information: Parameters: " + c.parameters));
    // The script prints its line exactly when the run succeeds, so a failing row also shows that
    // the file did not run.
    EXPECT_EQ(c.result, Has(messages, u"Information: batch ran"));
  }
}

TEST(RunDosCommand, StoredFormAndTexts) {
  Ref<IZCAction> a = Command(u"dir");
  // Only Command was set, so Params is a second view of the same text.
  EXPECT_EQ(u"dir", Get(a, u"Params"));
  EXPECT_EQ(u"Run DOS Command / Batch File [ dir ]", a->GetDescription());
  TStringList hidden;
  a->GetHiddenProperties(&hidden);
  for (const char16_t* name : {u"ProgramName", u"Params", u"SuccessRC", u"ReturnCode", u"CaptureOutput"})
    EXPECT_GE(hidden.IndexOf(name), 0) << StringToUTF8(name);
  // Published in the class's order, after the bases' properties; ProgramName is not among them.
  TClass cls = TSerializationRegistry::FindClass(u"action.doscmd.execute");
  // Stops the test here if the class is not registered; the lines below use the pointer.
  ASSERT_NE(cls, nullptr);
  EXPECT_EQ(cls->FindProperty(u"ProgramName"), nullptr);
  ASSERT_NE(cls->FindProperty(u"Command"), nullptr);
  Ref<IZCAction> program = Program(u"/bin/true", u"");
  EXPECT_EQ(u"Execute Program [ /bin/true ]", program->GetDescription());
  EXPECT_EQ(u"True", Get(program, u"RedirectStdErr"));
  // This is the page that tries UTF-8 first, so a new action decodes UTF-8 output without being
  // configured.
  EXPECT_EQ(u"1", Get(program, u"OutputCodePage"));
}

}  // namespace
}  // namespace ZCFile::Testing
