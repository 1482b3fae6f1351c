// The command-line registry, its usage text and the parser, against small registries made in each test.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <limits>

#include "Libraries/CommandLine/Kestrix.CommandLine.OptionDef.h"
#include "Libraries/CommandLine/Kestrix.CommandLine.Options.h"
#include "Libraries/CommandLine/Kestrix.CommandLine.Parser.h"
#include "Libraries/CommandLine/Kestrix.CommandLine.Utils.h"
#include "RTL/SysUtils.h"
#include "TestSupport.h"

namespace Kestrix::Testing {
namespace {

using CommandLine::GetConsoleWidth;
using CommandLine::ICommandLineParseResult;
using CommandLine::IOptionDefinition;
using CommandLine::TCommandDefinition;
using CommandLine::TOptionsRegistry;
using CommandLine::TStringUtils;

TEST(WrapText, BreaksAfterTheLastBreakCharacterThatFits) {
  // The break character stays at the end of its line. With a limit of 3, "aa " fills the line
  // exactly, while "aaa " comes out four characters wide because the break can only follow the
  // space.
  struct TCase {
    const char16_t* Line;
    Integer MaxCol;
    const char16_t* Wrapped;
  } cases[] = {
      {u"aa bb", 3, u"aa \nbb"},
      {u"aaa bb", 3, u"aaa \nbb"},             // a word longer than the line stays whole
      {u"abcdefgh", 3, u"abcdefgh"},           // no break character at all
      {u"one-two three", 5, u"one-\ntwo \nthree"},
      {u"say \"a b c d\" ok", 4, u"say \n\"a b c d\" \nok"},  // quoted text is not broken
      {u"aa\nbb cc", 4, u"aa\nbb \ncc"},       // a line break in the text starts a new line
      {u"short", 80, u"short"},
      {u"", 10, u""},
  };
  for (const TCase& c : cases) EXPECT_EQ(WrapText(c.Line, c.MaxCol), c.Wrapped) << ToUTF8(c.Line);
  // This form takes the line break text and the set of break characters from the caller. With a
  // limit of 2 the pieces are "a,", "b " and "c".
  EXPECT_EQ(WrapText(u"a,b c", u"\n", u" ,", 2), u"a,\nb \nc");
}

// Case does not matter, and the empty text counts as true. Numbers are matched as words, not
// tested for being nonzero: 1 and -1 are true, 0 is false, and 2 is an error.
TEST(CommandLineStringToBoolean, WordListsAndTheEmptyText) {
  for (const char16_t* yes : {u"yes", u"True", u"t", u"+", u"Y", u"on", u"ENABLE", u"enabled", u"1", u"-1", u""})
    EXPECT_TRUE(CommandLine::StringToBoolean(yes)) << ToUTF8(yes);
  for (const char16_t* no : {u"OFF", u"false", u"F", u"-", u"no", u"n", u"Disable", u"disabled", u"0"})
    EXPECT_FALSE(CommandLine::StringToBoolean(no)) << ToUTF8(no);
  EXPECT_EQ(MessageOf([] { CommandLine::StringToBoolean(u"maybe"); }), u"Invalid value, not boolean");
  EXPECT_EQ(MessageOf([] { CommandLine::StringToBoolean(u"2"); }), u"Invalid value, not boolean");
}

TEST(CommandLineUtils, SplitDropsEmptyPieces) {
  // Cutting at each line break would give five pieces, three of them empty; just "a" and "b"
  // remain. A caller therefore cannot learn from the result where empty pieces stood.
  EXPECT_EQ(TStringUtils::Split(u"\r\na\r\n\r\nb\r\n", u"\r\n"), (TStringDynArray{u"a", u"b"}));
  EXPECT_EQ(TStringUtils::Split(u"a--b", u"-"), (TStringDynArray{u"a", u"b"}));
  EXPECT_TRUE(TStringUtils::Split(u"", u",").empty());
}

TEST(CommandLineUtils, WithoutATerminalNothingIsWrapped) {
  // Text still in the buffer has to go out before the descriptor is redirected, or it would end up
  // in /dev/null.
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  const int null = ::open("/dev/null", O_WRONLY);
  ASSERT_GE(saved, 0);
  ASSERT_GE(null, 0);
  ::dup2(null, STDOUT_FILENO);
  // The width is read while standard output is not a terminal, and checked after the old
  // descriptor is back, so a failure message stays visible.
  const Integer width = GetConsoleWidth();
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ::close(null);
  // The largest Integer stands for no limit, which makes any real help text fit on one line.
  EXPECT_EQ(width, std::numeric_limits<Integer>::max());
}

// The registry is process-wide: each test starts from an empty one and leaves it empty, with the settings it
// found.
class CommandLineRegistry : public ::testing::Test {
 protected:
  // The member initialisers run before the body, so the settings are saved before the executable
  // name is replaced. The fixed name "tool" keeps the expected usage texts independent of the test
  // program.
  CommandLineRegistry()
      : FSeparator(TOptionsRegistry::GetNameValueSeparator()),
        FPrefixes(TOptionsRegistry::GetOptionPrefixes()),
        FTab(TOptionsRegistry::GetDescriptionTab()),
        FWidth(TOptionsRegistry::GetConsoleWidth()),
        FExe(TOptionsRegistry::GetExeName()) {
    TOptionsRegistry::Clear();
    TOptionsRegistry::SetExeName(u"tool");
  }
  // GoogleTest destroys the fixture after a failed assertion as well, so the settings are restored
  // in that case too. Clearing the registry also drops option callbacks that point into a derived
  // fixture.
  ~CommandLineRegistry() override {
    TOptionsRegistry::Clear();
    TOptionsRegistry::SetNameValueSeparator(FSeparator);
    TOptionsRegistry::SetOptionPrefixes(FPrefixes);
    TOptionsRegistry::SetDescriptionTab(FTab);
    TOptionsRegistry::SetConsoleWidth(FWidth);
    TOptionsRegistry::SetExeName(FExe);
  }

  // Collects the usage output line by line. An empty command name asks for the general usage, a
  // name for the usage of that command.
  static std::vector<String> Usage(const String& command) {
    std::vector<String> lines;
    TOptionsRegistry::PrintUsage(command, [&](const String& line) { lines.push_back(line); });
    return lines;
  }
  // Joins the lines into one text, so a mismatch is reported as a difference between whole pages
  // and not between two vectors.
  static String Joined(const std::vector<String>& lines) {
    String text;
    for (const String& line : lines) text += line + u"\n";
    return text;
  }

 private:
  // The settings as they were before the test, kept for the destructor to put back.
  String FSeparator;
  std::vector<String> FPrefixes;
  Integer FTab;
  Integer FWidth;
  String FExe;
};

TEST_F(CommandLineRegistry, OptionHelpWrapsAtTheConsoleWidthAndContinuesAtItsColumn) {
  // A fixed width makes the expected line breaks the same on any terminal.
  TOptionsRegistry::SetConsoleWidth(80);
  const String help = u"Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut "
                      u"labore et dolore magna aliqua.";
  TOptionsRegistry::RegisterOption<String>(u"output", u"o", help, [](const String&) {});
  // 35 characters of option text and more: the help follows directly.
  TOptionsRegistry::RegisterOption<bool>(u"abcdefghijklmnopqrstuvwxyz01234", String(), u"Long.", [](bool) {});
  TOptionsRegistry::RegisterOption<bool>(u"abcdefghijklmnopqrstuvwxyz0123456789", String(), u"Longer.", [](bool) {});
  // Without a help text nothing is padded to the help column: the line ends after the two spaces
  // that follow the option.
  TOptionsRegistry::RegisterOption<bool>(u"quiet", String(), String(), [](bool) {});
  const std::vector<String> lines = Usage(String());
  // The options come out by name and not in the order of registration: output was registered first
  // and is listed third. The help column starts after 35 characters. The first long name takes 33
  // with its leading space and dash, and two more spaces reach the column exactly; the second one
  // pushes its help further right.
  const std::vector<String> expected = {
      u"",
      u"",
      u"Usage : tool [options]",
      u"",
      u"Options:",
      u" -abcdefghijklmnopqrstuvwxyz01234  Long.",
      u" -abcdefghijklmnopqrstuvwxyz0123456789  Longer.",
      u" -output|-o:<output>               Lorem ipsum dolor sit amet, consectetur",
      u"                                   adipiscing elit, sed do eiusmod tempor",
      u"                                   incididunt ut labore et dolore magna aliqua.",
      u"",
      u" -quiet  ",
  };
  EXPECT_EQ(Joined(lines), Joined(expected));
  for (size_t i = 7; i <= 9; ++i) EXPECT_LE(lines[i].size(), 35u + 44u) << ToUTF8(lines[i]);
  // Without a terminal the help stays on one line.
  TOptionsRegistry::SetConsoleWidth(std::numeric_limits<Integer>::max());
  EXPECT_EQ(Usage(String())[7], u" -output|-o:<output>               " + help);
}

TEST_F(CommandLineRegistry, GoldenUsageOfTwoCommands) {
  TOptionsRegistry::SetConsoleWidth(80);
  TOptionsRegistry::RegisterOption<bool>(u"verbose", u"v", u"Says more", [](bool) {});
  // The arguments are the name, the alias, the description, the help text and the usage line. The
  // general usage shows the description, and the usage of the command adds the help text.
  TCommandDefinition build = TOptionsRegistry::RegisterCommand(
      u"build", u"b", u"Builds the project, every target of it in the order the project file gives them", u"Help.",
      u"build PROJECT [options]");
  // An unnamed option is given by its place on the command line, and the usage shows it in angle
  // brackets without a prefix.
  build.RegisterUnNamedOption(u"project", u"The project file", [](const String&) {})->SetRequired(true);
  build.RegisterOption<String>(u"config", u"c", u"The configuration", [](const String&) {})->SetRequired(true);
  // The usage plus appears as " +" after the value in the usage text.
  build.RegisterOption<TStringDynArray>(u"define", String(), u"A symbol", [](const TStringDynArray&) {})
      ->SetUsagePlus(true);
  // A hidden option is registered like the others but must be absent from the page expected below.
  build.RegisterOption<bool>(u"secret", String(), u"Not shown", [](bool) {})->SetHidden(true);
  build.AddExample(u"build a.proj -c:Release");
  TOptionsRegistry::RegisterCommand(u"Clean", String(), String(), String(), u"clean");
  // The last argument makes the command invisible, so the list of commands leaves it out.
  TOptionsRegistry::RegisterCommand(u"internal", String(), u"Hidden", String(), u"internal", false);
  EXPECT_EQ(Joined(Usage(String())), Joined({
                                         u"",
                                         u"Usage : tool [command] [options]",
                                         u"",
                                         u"Commands :",
                                         u" build                             Builds the project, every target of it in ",
                                         u"                                   the order the project file gives them",
                                         u"",
                                         u" Clean",
                                         u"",
                                         u"",
                                         u"Options:",
                                         u" -verbose|-v                       Says more",
                                     }));
  // The name is found whatever its case. The global option verbose is listed together with the
  // command's own options. The description has 79 characters and stands on one line here, while
  // the command list above wraps it beside the name.
  EXPECT_EQ(Joined(Usage(u"BUILD")), Joined({
                                         u"Usage: tool build PROJECT [options]",
                                         u"",
                                         u"Builds the project, every target of it in the order the project file gives them",
                                         u"",
                                         u"Help.",
                                         u"",
                                         u"Options:",
                                         u" <project>                         The project file",
                                         u" -config|-c:<config>               The configuration",
                                         u" -define:<define> +                A symbol",
                                         u" -verbose|-v                       Says more",
                                         u"",
                                         u"Examples :",
                                         u"",
                                         u"  tool build a.proj -c:Release",
                                     }));
  // Asking for the usage of an unknown command prints one line and raises nothing, whereas
  // enumerating its options raises an exception.
  EXPECT_EQ(Usage(u"nothing"), std::vector<String>{u"Unknown command : nothing"});
}

TEST_F(CommandLineRegistry, CommandsAndTheirOptionsAreFoundIgnoringCase) {
  TCommandDefinition build = TOptionsRegistry::RegisterCommand(u"Build", u"b", u"Builds", String(), u"build");
  build.RegisterOption<bool>(u"zeta", String(), u"z", [](bool) {});
  // Two long names that differ only in case are both kept, and both appear in the enumeration
  // below.
  build.RegisterOption<bool>(u"Alpha", u"a", u"first", [](bool) {});
  build.RegisterOption<bool>(u"alpha", String(), u"second", [](bool) {});
  build.RegisterUnNamedOption(u"file", u"f", [](const String&) {});
  TOptionsRegistry::RegisterCommand(u"apply", String(), u"Applies", String(), u"apply");
  TOptionsRegistry::RegisterCommand(u"secret", String(), u"Hidden", String(), u"secret", false);

  String seen;
  TOptionsRegistry::EmumerateCommandOptions(u"bUILD", [&](const String& longName, const String& shortName,
                                                          const String& help) {
    seen += longName + u"/" + shortName + u"/" + help + u";";
  });
  // The unnamed option comes first. Its long name is empty, and its name "file" arrives in the
  // place of the short name. The others follow by name without regard to case, so Alpha stands
  // before zeta although it was registered later.
  EXPECT_EQ(seen, u"/file/f;Alpha/a/first;alpha//second;zeta//z;");
  EXPECT_EQ(MessageOf([] { TOptionsRegistry::EmumerateCommandOptions(u"deploy", [](const Ref<IOptionDefinition>&) {}); }),
            u"Unknown command : deploy");

  String commands;
  TOptionsRegistry::EnumerateCommands([&](const String& name, const String&) { commands += name + u";"; });
  // Sorting ignores case, or the capital B would put Build before apply. The invisible command is
  // not enumerated.
  EXPECT_EQ(commands, u"apply;Build;");
  // The search also covers short names and ignores case: "A" matches the short name "a".
  EXPECT_TRUE(build.HasOption(u"A"));
  EXPECT_EQ(TOptionsRegistry::GetCommandByName(u"B"), nullptr);  // the alias is no key
  // The check for duplicates ignores case too, so BUILD collides with Build.
  EXPECT_EQ(MessageOf([] { TOptionsRegistry::RegisterCommand(u"BUILD", String(), String(), String(), String()); }),
            u"Duplicates not allowed");
  // A hidden command still parses.
  EXPECT_EQ(TOptionsRegistry::Parse({u"secret"})->GetCommandName(), u"secret");
}

// What one parse set, as text.
struct TCommandLineParsed {
  // The callbacks append to these texts, a value as [value] and a flag as T or F. An option set
  // twice therefore shows up twice, and an empty text means that the callback did not run.
  String Verbose, Output, Force, Name, X, Config, First, Second, Args;
};

class CommandLineParser : public CommandLineRegistry {
 protected:
  // Registers one set of options for the parser tests: two global ones, the command build, whose
  // options are all optional, and the command pack, whose options are all required.
  CommandLineParser() {
    // The inner function keeps a reference to a member of F. Tests reset F by assignment, which
    // leaves the object in place, so these references stay valid for the life of the fixture.
    const auto record = [](String& slot) { return [&slot](const String& v) { slot += u"[" + v + u"]"; }; };
    TOptionsRegistry::RegisterOption<bool>(u"verbose", u"v", String(), [this](bool v) { F.Verbose += v ? u"T" : u"F"; });
    TOptionsRegistry::RegisterOption<String>(u"config", String(), String(), record(F.Config));
    TCommandDefinition build = TOptionsRegistry::RegisterCommand(u"build", String(), String(), String(), String());
    build.RegisterOption<String>(u"o", String(), String(), record(F.Output));
    build.RegisterOption<bool>(u"force", String(), String(), [this](bool v) { F.Force += v ? u"T" : u"F"; });
    build.RegisterOption<String>(u"name", String(), String(), record(F.Name));
    build.RegisterOption<bool>(u"x", String(), String(), [this](bool v) { F.X += v ? u"T" : u"F"; });
    build.RegisterUnNamedOption(u"first", String(), record(F.First));
    build.RegisterUnNamedOption(u"second", String(), record(F.Second));
    TCommandDefinition pack = TOptionsRegistry::RegisterCommand(u"pack", String(), String(), String(), String());
    // The commands share fields: source and first both write to First, target and second to
    // Second, and level writes to Output like the option o.
    pack.RegisterUnNamedOption(u"source", String(), record(F.First))->SetRequired(true);
    pack.RegisterUnNamedOption(u"target", String(), record(F.Second))->SetRequired(true);
    pack.RegisterOption<String>(u"level", String(), String(), record(F.Output))->SetRequired(true);
  }
  TCommandLineParsed F;
};

TEST_F(CommandLineParser, TheArgumentAndValidationPasses) {
  // The separator and the arguments go in, and the remaining texts are what must come out. Opening
  // and closing quotes need not match, so 'x" gives x, but a single quote character alone is kept.
  // The command build has two unnamed options, so of four bare words the last two are unknown. For
  // pack just the first missing parameter is reported, while the missing option level still gets
  // its own message.
  struct TCase {
    const char* Title;
    String Separator;
    std::vector<String> Args;
    String Command;
    String Errors;
    String Verbose, Output, Force, Name, First, Second;
  } cases[] = {
      {"command, flag, valued option and the slash prefix", u":", {u"build", u"--verbose", u"-o:out.txt", u"/force"},
       u"build", u"", u"T", u"[out.txt]", u"T", u"", u"", u""},
      {"quoted values lose their quotes", u":", {u"build", u"--config:\"C:\\My Files\\a.cfg\"", u"-o:'x\"", u"-name:\""},
       u"build", u"", u"", u"[x]", u"", u"[\"]", u"", u""},
      {"a flag takes a value after the separator", u":", {u"build", u"-v:no", u"-force:maybe"}, u"build",
       u"Error setting option : force to maybe : Invalid value, not boolean\r\n", u"F", u"", u"", u"", u"", u""},
      {"blank separator: the next argument is the value", u" ", {u"build", u"--name", u"value"}, u"build", u"", u"",
       u"", u"", u"[value]", u"", u""},
      {"blank separator: an option is no value", u" ", {u"build", u"--name", u"-x"}, u"build",
       u"Option [name] expected a following  <value> but none was found\r\n", u"", u"", u"", u"", u"", u""},
      {"bare words after a command, even a command's name", u":", {u"build", u"pack", u"two", u"three", u"four"},
       u"build", u"Unknown option : three\r\nUnknown option : four\r\n", u"", u"", u"", u"", u"[pack]", u"[two]"},
      {"a bare word that is no command, before one", u":", {u"stray"}, u"", u"Unknown option : stray\r\n", u"", u"", u"", u"", u"", u""},
      {"@ names an option; without one it is unknown", u":", {u"@args.txt"}, u"",
       u"Unknown command line option : @args.txt\r\n", u"", u"", u"", u"", u"", u""},
      {"-- alone", u":", {u"--"}, u"", u"Unknown command line option : --\r\n", u"", u"", u"", u"", u"", u""},
      {"unknown option with its prefix", u":", {u"build", u"/nothing:1"}, u"build",
       u"Unknown command line option : /nothing:1\r\n", u"", u"", u"", u"", u"", u""},
      {"a value missing", u":", {u"build", u"-o"}, u"build",
       u"Option [o] expected a following :<value> but none was found\r\n", u"", u"", u"", u"", u"", u""},
      {"two missing required parameters give one error", u":", {u"pack"}, u"pack",
       u"Required parameter <source> was not specified\r\nRequired option [level] was not specified\r\n", u"", u"", u"", u"", u"", u""},
      {"empty texts are skipped", u":", {u"", u"build", u""}, u"build", u"", u"", u"", u"", u"", u"", u""},
  };
  for (const TCase& c : cases) {
    // The callbacks append, so without this reset the values of the previous case would still be
    // there.
    F = TCommandLineParsed();
    // The separator belongs to the registry and not to a single parse, so it is set for each case
    // and put back to a colon after the loop.
    TOptionsRegistry::SetNameValueSeparator(c.Separator);
    Ref<ICommandLineParseResult> result = TOptionsRegistry::Parse(c.Args);
    SCOPED_TRACE(c.Title);
    EXPECT_EQ(result->GetCommandName(), c.Command);
    // The messages are joined into one text, each ended by CR LF, in the order in which they
    // arose. A faulty argument does not stop the parse.
    EXPECT_EQ(result->GetErrorText(), c.Errors);
    EXPECT_EQ(result->GetHasErrors(), !c.Errors.empty());
    EXPECT_EQ(F.Verbose, c.Verbose);
    EXPECT_EQ(F.Output, c.Output);
    EXPECT_EQ(F.Force, c.Force);
    EXPECT_EQ(F.Name, c.Name);
    EXPECT_EQ(F.First, c.First);
    EXPECT_EQ(F.Second, c.Second);
  }
  TOptionsRegistry::SetNameValueSeparator(u":");
  // The table has no column for config, so the quoted path is checked on its own here. The last
  // case sets no config, and the field starts out empty.
  EXPECT_EQ(F.Config, u"");
  (void)TOptionsRegistry::Parse({u"build", u"--config:\"C:\\My Files\\a.cfg\""});
  // The quotes are gone and the space is kept. The value begins after the first colon, so the
  // colon of the drive letter stays in it.
  EXPECT_EQ(F.Config, u"[C:\\My Files\\a.cfg]");
}

TEST_F(CommandLineParser, ParameterFilesAreReadThroughTheirOption) {
  TempDir tmp;
  const String args = FromUTF8((tmp.Path() / "args.txt").string());
  // The blank line in the file is skipped without an error.
  WriteFileBytes(tmp.Path() / "args.txt", "build\n\n-o:from-file\nextra\n");
  // Marking the option as an option file makes its value the path of a file whose lines are parsed
  // as further arguments.
  TOptionsRegistry::RegisterOption<String>(u"file", String(), String(), [](const String&) {})->SetIsOptionFile(true);
  // The file's lines continue the unnamed count and may select the command.
  Ref<ICommandLineParseResult> result = TOptionsRegistry::Parse({u"-file:" + args});
  EXPECT_EQ(result->GetErrorText(), u"");
  // The first line of the file chose the command, which is why -o and the bare word extra after it
  // are known.
  EXPECT_EQ(result->GetCommandName(), u"build");
  EXPECT_EQ(F.Output, u"[from-file]");
  EXPECT_EQ(F.First, u"[extra]");
  // A missing file.
  const String missing = FromUTF8((tmp.Path() / "missing.txt").string());
  // A missing file becomes an error in the result and does not raise an exception.
  EXPECT_EQ(TOptionsRegistry::Parse({u"-file:" + missing})->GetErrorText(),
            u"Parameter File [" + missing + u"] does not exist\r\n");
  // An option without value whose name is the file: "@" and the file's name.
  TOptionsRegistry::RegisterOption<bool>(args, String(), String(), [](bool) {})->SetIsOptionFile(true);
  // Without this reset the second reading would append to the first and give
  // [from-file][from-file].
  F = TCommandLineParsed();
  result = TOptionsRegistry::Parse({u"@" + args});
  EXPECT_EQ(result->GetErrorText(), u"");
  EXPECT_EQ(F.Output, u"[from-file]");
}

TEST_F(CommandLineParser, AParameterFileIsNeverReadInsideItself) {
  TempDir tmp;
  Ref<IOptionDefinition> fileOption = TOptionsRegistry::RegisterOption<String>(u"file", String(), String(), [](const String&) {});
  fileOption->SetIsOptionFile(true);
  const String self = FromUTF8((tmp.Path() / "self.txt").string());
  const String a = FromUTF8((tmp.Path() / "a.txt").string());
  const String b = FromUTF8((tmp.Path() / "b.txt").string());
  // The flag stands before the reference to the file itself, so the number of T letters shows how
  // often the file was read.
  WriteFileBytes(tmp.Path() / "self.txt", "-v\n-file:" + ToUTF8(self) + "\n");
  // Here the circle goes through two files, a to b and back to a, with the flag after the
  // reference.
  WriteFileBytes(tmp.Path() / "a.txt", "-file:" + ToUTF8(b) + "\n-v\n");
  // b names a through another spelling of the same path.
  WriteFileBytes(tmp.Path() / "b.txt", "-file:" + tmp.Str() + "/./a.txt\n");
  // The inner message says why the file was refused, and the outer one adds which file was being
  // parsed. Both give the refused file as the option spelled it.
  EXPECT_EQ(TOptionsRegistry::Parse({u"-file:" + self})->GetErrorText(),
            u"Error parsing Parameter File [" + self + u"] : Parameter File [" + self + u"] is already being read\r\n");
  // A single T: the file was read once, and the second attempt was refused before its first line
  // took effect.
  EXPECT_EQ(F.Verbose, u"T");
  F = TCommandLineParsed();
  const String again = FromUTF8(tmp.Str() + "/./a.txt");
  // The file was opened as a.txt and is refused as ./a.txt, so files are told apart by where the
  // path leads and not by its spelling.
  EXPECT_EQ(TOptionsRegistry::Parse({u"-file:" + a})->GetErrorText(),
            u"Error parsing Parameter File [" + again + u"] : Parameter File [" + again + u"] is already being read\r\n");
  EXPECT_EQ(F.Verbose, u"T");  // the rest of a.txt is still read
}

TEST_F(CommandLineParser, EachParseChecksTheRequiredOptionsAgain) {
  const String missing = u"Required parameter <source> was not specified\r\nRequired option [level] was not specified\r\n";
  // The first parse supplies both parameters and the option. If the registry remembered them as
  // given, the second parse would report nothing.
  EXPECT_EQ(TOptionsRegistry::Parse({u"pack", u"a", u"b", u"-level:9"})->GetErrorText(), u"");
  EXPECT_EQ(TOptionsRegistry::Parse({u"pack"})->GetErrorText(), missing);
}

TEST_F(CommandLineParser, UnderABlankSeparatorAFlagLeavesTheNextArgumentAlone) {
  TOptionsRegistry::SetNameValueSeparator(u" ");
  // The slash is left out of the prefixes, so an absolute path counts as a bare word and not as an
  // option.
  TOptionsRegistry::SetOptionPrefixes({u"--", u"-", u"@"});
  Ref<ICommandLineParseResult> result = TOptionsRegistry::Parse({u"build", u"--verbose", u"/abs/Project.lmp5"});
  EXPECT_EQ(result->GetErrorText(), u"");
  EXPECT_EQ(F.Verbose, u"T");
  // The path went to the first unnamed option. Had the flag taken it as its value, this field
  // would be empty.
  EXPECT_EQ(F.First, u"[/abs/Project.lmp5]");
  // An unknown option still takes the word after it, as a valued one does.
  F = TCommandLineParsed();
  result = TOptionsRegistry::Parse({u"build", u"--bogus", u"word", u"--name", u"n", u"last"});
  // The word after the unknown option causes no second error and does not count as an unnamed
  // value, so last becomes the first one.
  EXPECT_EQ(result->GetErrorText(), u"Unknown command line option : --bogus\r\n");
  EXPECT_EQ(F.Name, u"[n]");
  EXPECT_EQ(F.First, u"[last]");
}

TEST_F(CommandLineParser, SetterFailuresAndIntegers) {
  Integer count = 0;
  TOptionsRegistry::RegisterOption<Integer>(u"count", String(), String(), [&](Integer v) { count = v; });
  // The dollar sign marks a hexadecimal number, so $10 is 16. The second value cannot be
  // converted, so the callback is not called again and count keeps 16, while the error names both
  // the option and the text.
  Ref<ICommandLineParseResult> result = TOptionsRegistry::Parse({u"-count:$10", u"-count:ten"});
  EXPECT_EQ(count, 16);
  EXPECT_EQ(result->GetErrorText(), u"Error setting option : count to ten : 'ten' is not a valid integer value\r\n");
}

}  // namespace
}  // namespace Kestrix::Testing
