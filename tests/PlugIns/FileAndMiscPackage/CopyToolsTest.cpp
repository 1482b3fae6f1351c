// XCopy and Robocopy against stand-ins in the system folder: /bin/sh scripts that print their arguments one a
// line (and keep a copy of an exclude list), exiting with the code the test chose. What the tools receive is
// what a program started without a shell sees.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Core/Options/Kestrix.Core.Options.Interfaces.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "Core/Validation/Kestrix.Core.Validation.ErrorList.h"
#include "ZCFileTestSupport.h"

namespace ZCFile::Testing {
namespace {

namespace fs = std::filesystem;

Ref<IZCOptionsObject> RobocopyOptionsObject() { return OptionsService()->LookupOptionsObject(u"Archivers", u"Robocopy"); }

class CopyTools : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Sys());
    fs::create_directories(Tmp());
    for (const char* tool : {"xcopy", "robocopy"}) {
      // The quoted "$@" keeps an argument with blanks in one piece, so a wrongly split path shows
      // up as two lines. The exclude list is copied during the run because the action deletes it
      // afterwards. Both the copy and the code file are found through the script's own folder.
      std::ofstream(Sys() / tool) << "#!/bin/sh\n"
                                     "for a in \"$@\"; do\n"
                                     "  printf 'arg:%s\\n' \"$a\"\n"
                                     "  case \"$a\" in /EXCLUDE:*) cp \"${a#/EXCLUDE:}\" \"$(dirname \"$0\")/excluded\";; esac\n"
                                     "done\n"
                                     "exit $(cat \"$(dirname \"$0\")/code\")\n";
      ::chmod((Sys() / tool).c_str(), 0755);
    }
    ExitWith(0);
    // A temporary folder with a blank: the exclude list's path must reach xcopy whole.
    FEnv.Set("LUMACRON_SYSTEM_FOLDER", Sys().string()).Set("TMPDIR", Tmp().string());
    // Must be read before the next line replaces it, as TearDown restores this value.
    FOldRobocopy = GetPropAsString(RobocopyOptionsObject()->GetImplementation(), u"RobocopyPath");
    SetRobocopyPath(FromUTF8((Sys() / "robocopy").string()));
  }
  void TearDown() override { SetRobocopyPath(FOldRobocopy); }

  fs::path Sys() const { return FRoot.Path() / "sys"; }
  fs::path Tmp() const { return FRoot.Path() / "tmp dir"; }
  // Opening the stream empties the file, so a test can change the code between runs without
  // writing the scripts again.
  void ExitWith(int code) const { std::ofstream(Sys() / "code") << code; }
  static void SetRobocopyPath(const String& path) {
    SetPropAsString(RobocopyOptionsObject()->GetImplementation(), u"RobocopyPath", path);
  }
  // The stand-in's arguments in order (output may come several lines to a message).
  static std::vector<String> Args(const TActionRun& run) {
    std::vector<String> args;
    for (const String& text : run.Texts(TStatusTag::Information)) {
      TStringList lines;
      lines.SetText(text);
      for (Integer i = 0; i < lines.Count(); ++i)
        if (lines.Strings(i).starts_with(u"arg:")) args.push_back(lines.Strings(i).substr(4));
    }
    return args;
  }
  // Takes head by value, so the shared base list stays unchanged from row to row.
  static std::vector<String> With(std::vector<String> head, const std::vector<String>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  }

  TempDir FRoot;
  TScopedEnv FEnv;
  String FOldRobocopy;
};

Ref<IZCAction> NewXCopy(const String& source, const String& destination) {
  Ref<IZCAction> a = NewAction(u"XCopy");
  Set(a, u"Source", source);
  Set(a, u"Destination", destination);
  return a;
}

// The name chooses among the four Robocopy actions used below, which all take the same two folder
// properties.
Ref<IZCAction> NewRobocopy(const String& name, const String& source, const String& destination) {
  Ref<IZCAction> a = NewAction(name);
  Set(a, u"SourceDir", source);
  Set(a, u"DestDir", destination);
  return a;
}

TEST_F(CopyTools, XCopySwitchesFromTheProperties) {
  // What a new action sends. The destination gains a trailing slash, so the tests set dst and
  // expect dst/.
  const std::vector<String> base = {u"src", u"dst/", u"/Y", u"/I"};
  // The settings are applied in the order given, and args is the complete list expected, so an
  // extra switch fails a row just as a missing one does.
  struct Case {
    const char* name;
    std::vector<std::pair<const char16_t*, const char16_t*>> settings;
    std::vector<String> args;
  };
  // Day number 45296 is 5 January 2024, counted from 30 December 1899, and comes out as
  // month-day-year without zeros: 1-5-2024. The "in order" row sets its properties in a different
  // order from the switches it expects, which shows that the action fixes the order. Property
  // names must be spelled exactly as published, CopyFilesChnagedAfter included.
  const Case cases[] = {
      {"a new action", {}, base},
      {"a date without leading zeros", {{u"CopyFilesChnagedAfter", u"True"}, {u"ChangedAfterDate", u"45296"}},
       With(base, {u"/D:1-5-2024"})},
      {"archive bit turned off", {{u"OnlyArchiveFiles", u"True"}, {u"TurnOffArchiveBit", u"True"}}, With(base, {u"/M"})},
      {"archive bit kept", {{u"OnlyArchiveFiles", u"True"}}, With(base, {u"/A"})},
      {"turning it off alone adds nothing", {{u"TurnOffArchiveBit", u"True"}}, base},
      {"empty folders need a recursive mode", {{u"CopyEmptyDirectories", u"True"}}, base},
      {"recursive", {{u"CopyEmptyDirectories", u"True"}, {u"XCopyMode", u"mdRecursive"}}, With(base, {u"/S", u"/E"})},
      {"in order", {{u"CopyOwnershipAndACL", u"True"}, {u"XCopyLogMode", u"logQuiet"}, {u"Verify", u"True"},
                    {u"CopyHiddenAndSys", u"True"}, {u"CopyUsingShortNames", u"True"}},
       With(base, {u"/Q", u"/H", u"/V", u"/N", u"/O"})},
      // A destination written with a backslash would swallow its quote and the switches after it.
      {"a backslash at the end", {{u"Destination", u"dst\\"}}, base},
      {"extra parameters stay arguments", {{u"ExtraCmdLineParamsAtEnd", u"/Z \"a b\""}}, With(base, {u"/Z", u"a b"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<IZCAction> a = NewXCopy(u"src", u"dst");
    for (const auto& [property, value] : c.settings) Set(a, property, value);
    TActionRun run;
    EXPECT_TRUE(run.Run(a));
    EXPECT_EQ(c.args, Args(run));
  }
  TActionRun run;
  EXPECT_TRUE(run.Run(NewXCopy(u"src", u"dst")));
  const auto messages = run.Messages();
  EXPECT_NE(std::find(messages.begin(), messages.end(), u"Information: Using command line: xcopy \"src\" \"dst/\" /Y /I"),
            messages.end());
}

TEST_F(CopyTools, XCopyExcludeListIsAFileOfItsOwnGoneAfterTheRun) {
  // The list has to vanish after a successful run and after a failed one, so both codes are tried.
  for (int code : {0, 4}) {
    SCOPED_TRACE(code);
    ExitWith(code);
    Ref<IZCAction> a = NewXCopy(u"src", u"dst");
    // The blank line at the end must not reach the list; the file is expected to hold just ".obj"
    // and one line end.
    Set(a, u"ExcludeFiles", u".obj\r\n\r\n");
    TActionRun run;
    EXPECT_EQ(code == 0, run.Run(a));
    const auto args = Args(run);
    // The four standard arguments come first, so the exclude switch is the fifth, at index 4. The
    // check stops the test here because the lines below index into the list.
    ASSERT_EQ(5u, args.size());
    EXPECT_TRUE(args[4].starts_with(u"/EXCLUDE:" + FromUTF8(Tmp().string()) + u"/xcp")) << StringToUTF8(args[4]);
    std::ifstream copy(Sys() / "excluded", std::ios::binary);
    std::stringstream bytes;
    bytes << copy.rdbuf();
    EXPECT_EQ(".obj\r\n", bytes.str());
    // The prefix "/EXCLUDE:" has nine characters, so the rest is the path of the list.
    EXPECT_FALSE(fs::exists(ToUTF8(args[4].substr(9))));
    EXPECT_TRUE(run.Texts(TStatusTag::Warning).empty());
  }

  // A wildcard warns; a run that fails before xcopy starts leaves no list behind either.
  fs::remove(Sys() / "xcopy");
  Ref<IZCAction> a = NewXCopy(u"src", u"dst");
  Set(a, u"ExcludeFiles", u"*.obj");
  TActionRun run;
  EXPECT_FALSE(run.Run(a));
  EXPECT_EQ(1u, run.Texts(TStatusTag::Warning).size());
  const auto errors = run.Texts(TStatusTag::Error);
  EXPECT_NE(std::find(errors.begin(), errors.end(),
                      u"Exe : " + FromUTF8((Sys() / "xcopy").string()) + u" - does not exist!"),
            errors.end());
  // Covers the two runs above as well, as their lists were made in this same folder.
  EXPECT_TRUE(fs::is_empty(Tmp()));
}

TEST_F(CopyTools, RobocopySwitchesFromTheProperties) {
  // Here the destination gets no slash, and the retry and wait values are those of a new action.
  const std::vector<String> base = {u"src", u"dst", u"/NP", u"/R:10", u"/W:30"};
  struct Case {
    const char* name;
    // Display name of the action, as the Mirror, Move and Job rows build other actions than the
    // plain copy.
    const char16_t* action;
    std::vector<std::pair<const char16_t*, const char16_t*>> settings;
    std::vector<String> args;
  };
  // "/a b/" and "x" share one /XD, and the folder loses its trailing slash. The same happens to
  // "/s p/" because of its blank, while "/d/" has none and keeps its slash. Extra lines are split
  // into arguments, blank ones are skipped, and they come before /S. Each attribute has a switch
  // of its own. The Mirror, Move and Job rows expect no /COPY.
  const Case cases[] = {
      {"a new copy", u"Robocopy", {}, With(base, {u"/S", u"/COPY:DAT"})},
      {"every copy flag", u"Robocopy",
       {{u"CopyFlags", u"[cfData,cfAttrib,cfTimestamps,cfSecurity,cfOwnership,cfAuditing]"}},
       With(base, {u"/S", u"/COPY:DATSOU"})},
      {"no copy flag", u"Robocopy", {{u"CopyFlags", u"[]"}}, With(base, {u"/S", u"/COPY:"})},
      {"excluded folders", u"Robocopy", {{u"ExcludeDirs", u"/a b/\r\nx"}},
       With(base, {u"/S", u"/XD", u"/a b", u"x", u"/COPY:DAT"})},
      {"a blank drops the trailing delimiter", u"Robocopy", {{u"SourceDir", u"/s p/"}, {u"DestDir", u"/d/"}},
       {u"/s p", u"/d/", u"/NP", u"/R:10", u"/W:30", u"/S", u"/COPY:DAT"}},
      {"extra lines and a log file", u"Robocopy",
       {{u"ExtraCmdLine", u"/ZB \"q r\"\r\n\r\n/MT:4"}, {u"LogFile", u"my log.txt"}, {u"AppendToLogFile", u"True"}},
       With(base, {u"/ZB", u"q r", u"/MT:4", u"/LOG+:my log.txt", u"/TEE", u"/S", u"/COPY:DAT"})},
      {"attributes set and cleared", u"Robocopy",
       {{u"SetAttribInCopiedFiles", u"[aReadOnly,aHidden]"}, {u"TurnOffAttribInCopiedFiles", u"[aArchive]"}},
       With(base, {u"/S", u"/COPY:DAT", u"/A+:R", u"/A+:H", u"/A-:A"})},
      {"mirror", u"Robocopy Mirror", {{u"IncludeSubDirs", u"True"}, {u"IncludeEmptyDirs", u"True"}},
       With(base, {u"/S", u"/E", u"/MIR"})},
      {"move keeping the tree", u"Robocopy Move", {{u"PreserveSourceDirTree", u"True"}}, With(base, {u"/MOV"})},
      {"a job", u"Run Robocopy Job", {{u"JobFiles", u"a b.rcj\r\n\r\nc.rcj"}},
       With(base, {u"/JOB:a b.rcj", u"/JOB:c.rcj"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<IZCAction> a = NewRobocopy(c.action, u"src", u"dst");
    for (const auto& [property, value] : c.settings) Set(a, property, value);
    TActionRun run;
    EXPECT_TRUE(run.Run(a));
    EXPECT_EQ(c.args, Args(run));
    EXPECT_TRUE(run.Texts(TStatusTag::Information)[0].starts_with(u"Calling Robocopy with command line: "));
  }
}

TEST_F(CopyTools, RobocopyExitCodes) {
  // A row with no lines still has a result: 3 succeeds and 5 fails, both without a closing
  // message, so the result and the lines are checked separately.
  struct Case {
    int code;
    bool result;
    std::vector<String> lines;  // Success and Error lines
  };
  const Case cases[] = {
      {0, true, {u"Success: Done - No changes"}},
      {1, true, {u"Success: Done - Copy successful"}},
      {3, true, {}},
      {8, false, {u"Error: Done - Failed Copies"}},
      {16, false, {u"Error: Done - Fatal Error"}},
      {5, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ExitWith(c.code);
    TActionRun run;
    EXPECT_EQ(c.result, run.Run(NewRobocopy(u"Robocopy", u"src", u"dst")));
    std::vector<String> lines;
    // Keeps only the closing Success and Error lines; the general "Action Failed" line is left out
    // because it does not tell one exit code from another.
    for (const String& m : run.Messages())
      if ((m.starts_with(u"Success: ") || m.starts_with(u"Error: ")) && m.find(u"Action Failed") == String::npos)
        lines.push_back(m);
    EXPECT_EQ(c.lines, lines);
  }
}

TEST_F(CopyTools, RobocopyNeedsItsPathAndAProgramThere) {
  SetRobocopyPath(u"");
  // The empty source gives validation a second complaint, which shows that it goes on after the
  // missing path and reports both, the path first.
  Ref<IZCAction> a = NewRobocopy(u"Robocopy", u"", u"dst");
  Ref<IZCActionValidationError> errors = Make<TZCActionValidationError>(u"a", u"robocopy", u"l", u"Default", 0);
  EXPECT_FALSE(dynamic_cast<TZCAction*>(a->GetObjectImplmentation())->Validate(errors));
  ASSERT_EQ(2, errors->GetErrors()->Count());
  EXPECT_EQ(u"Robocopy Options=The Robocopy.exe file path has not been specified", errors->GetErrors()->Strings(0));
  EXPECT_EQ(u"Robocopy", errors->GetErrorOptions(0));  // the page to open
  EXPECT_EQ(u"Source Directory=The source directory must be specified", errors->GetErrors()->Strings(1));
  TActionRun run;
  // With the source filled in, the missing path is the only thing left to complain about. The run
  // reports it itself, in words of its own.
  Set(a, u"SourceDir", u"src");
  EXPECT_FALSE(run.Run(a));
  EXPECT_EQ(std::vector<String>{u"Target executable not specified."}, run.Texts(TStatusTag::Error));

  SetRobocopyPath(FromUTF8((FRoot.Path() / "nowhere" / "robocopy").string()));
  EXPECT_FALSE(run.Run(a));
  EXPECT_EQ(std::vector<String>{u"Exe : " + FromUTF8((FRoot.Path() / "nowhere" / "robocopy").string()) +
                                u" - does not exist!"},
            run.Texts(TStatusTag::Error));

  // An empty stored location falls back to robocopy in the system folder.
  TempDir options;
  TScopedEnv env;
  // Points the machine-wide options at an empty folder before the reader is made, so the reader
  // finds no stored location.
  env.Set("LUMACRON_COMMON_APPDATA", options.Str());
  Ref<IZCOptionsReader> reader = NewOptionsReader(ktMachine);
  reader->SetKey(u"Robocopy", false);
  // Loading writes the fallback into the shared options object, replacing the path set above;
  // TearDown later restores the one from before the test.
  RobocopyOptionsObject()->LoadOptions(reader);
  EXPECT_EQ(FromUTF8((Sys() / "robocopy").string()),
            GetPropAsString(RobocopyOptionsObject()->GetImplementation(), u"RobocopyPath"));
}

}  // namespace
}  // namespace ZCFile::Testing
