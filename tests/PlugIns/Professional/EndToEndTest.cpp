// The console host running projects of the three actions, as a user runs them: the dependency's last run
// outlives the process in the project's side file.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>

#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.PackageDef.h"
#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.Service.h"
#include "ZCProfessionalTestSupport.h"

namespace ZCProfessional::Testing {
namespace {

namespace fs = std::filesystem;

// Gives each test its own folders for user settings, common settings and runtime files, and points
// the environment at them. The host is a child process and inherits these variables, so it does
// not use the settings of whoever runs the tests. Since env is declared after dir, it is destroyed
// first, and the variables are restored before the folder object goes.
class ZCProfessionalEndToEnd : public ::testing::Test {
 protected:
  ZCProfessionalEndToEnd() {
    for (const char* sub : {"user", "common", "run", "src"}) fs::create_directories(dir.Path() / sub);
    env.Set("LUMACRON_APPDATA", (dir.Path() / "user").string())
        .Set("LUMACRON_COMMON_APPDATA", (dir.Path() / "common").string())
        .Set("XDG_RUNTIME_DIR", (dir.Path() / "run").string());
  }
  std::string Path(const std::string& name) const { return (dir.Path() / name).string(); }
  // Writes the project file anew, runs the console host on it and returns its exit code, or -1 if
  // it could not be started or did not exit normally. Out and Err are replaced only after a normal
  // exit; after -1 they still hold the texts of the run before. The extra arguments follow the
  // project path.
  int Host(const std::string& lists, const std::vector<std::string>& extra = {},
           const std::vector<std::string>& environment = {}) {
    const std::string project = Path("project.lmp5");
    WriteFileBytes(project, "project\nbegin\n  name = Pro\n" + lists + "end\n");
    // The env tool takes NAME=value entries before the program, so they reach this one host run
    // and leave the test process unchanged. It then becomes the host, which is why the exit status
    // waited for is the host's own.
    std::vector<std::string> argv{"/usr/bin/env"};
    argv.insert(argv.end(), environment.begin(), environment.end());
    argv.insert(argv.end(), {LUMACRON_CONSOLE_HOST, "run", project});
    argv.insert(argv.end(), extra.begin(), extra.end());
    const pid_t pid = SpawnProgram(argv, Path("out.txt"), Path("err.txt"));
    int raw = 0;
    if (pid <= 0 || waitpid(pid, &raw, 0) != pid || !WIFEXITED(raw)) return -1;
    Out = ReadFileBytes(Path("out.txt"));
    Err = ReadFileBytes(Path("err.txt"));
    return WEXITSTATUS(raw);
  }
  static std::string List(const std::string& name, const std::string& actions) {
    return "  target\n  begin\n    name = " + name + "\n    rootaction\n    begin\n" + actions + "    end\n  end\n";
  }
  // Writes one action in the project's text form, with its children nested before its closing end.
  // Values go between quotes without escaping, so a value that contains a quote ends the string
  // there.
  static std::string Action(const std::string& id, const std::vector<std::pair<std::string, std::string>>& props,
                            const std::string& children = "") {
    std::string text = "      " + id + "\n      begin\n";
    for (const auto& [name, value] : props) text += "        " + name + " = \"" + value + "\"\n";
    return text + children + "      end\n";
  }
  bool Has(const std::string& text) const { return Out.find(text) != std::string::npos; }
  std::string Fixture(const std::string& name) const { return std::string(LUMACRON_FIXTURES) + "/" + name; }
  TempDir dir;
  TScopedEnv env;
  std::string Out, Err;
};

TEST_F(ZCProfessionalEndToEnd, TheDependencyRunsItsChildrenOnlyAfterAChange) {
  WriteFileBytes(Path("src/input.txt"), "hello world\n");
  WriteFileBytes(Path("words.txt"), "lumacron\n");
  // The dictionaries value uses the missing escaping on purpose: it closes the quote, adds a plus
  // sign and opens a new string on the next line, giving one property made of two paths.
  const std::string children =
      Action("action.spellcheck", {{"source", "scText"}, {"sourcetext", "hello lumacron world"},
                                   {"dictionaries", Fixture("Professional/tiny.dic") + "\" +\n          \"" + Path("words.txt")}}) +
      Action("action.ostinel.package.encrypt", {{"actionpackagefile", Fixture("packages/handwritten.pkg")},
                                                {"outputencryptedfile", Path("out.pkgx")}, {"pwdcookie", "pw"}});
  // The id is fixed because the last run is stored under the action's ID; each host process must
  // find the same one to see the time left by the process before it.
  const std::string project = List(
      "Default", Action("action.file.dependency",
                        {{"id", "{00000000-0000-0000-0000-0000000000F1}"}, {"filenames", Path("src")}}, children));
  // No last run is stored yet, so the input file counts as newer and both children run.
  ASSERT_EQ(0, Host(project)) << Out << Err;
  for (const char* line : {"Some files are newer than dependency.", "Spell check complete - no unknown words found",
                           "ActionPackage encrypted to: "})
    EXPECT_TRUE(Has(line)) << line << "\n" << Out;
  Ref<IZCUserActionPackageDef> back = TCustomActionPackageDef::NewActionPackageDef(String());
  String error;
  EXPECT_TRUE(back->LoadFromFile(FromUTF8(Path("out.pkgx")), error)) << ToUTF8(error);
  EXPECT_EQ(u"Hand Made", back->GetName());

  // Removing the output makes it a witness: if it is still absent after the second run, the
  // encrypt child did not run.
  fs::remove(Path("out.pkgx"));
  ASSERT_EQ(0, Host(project)) << Out << Err;
  EXPECT_TRUE(Has("No files are newer than dependency")) << Out;
  EXPECT_FALSE(Has("Spell check complete")) << Out;
  EXPECT_FALSE(fs::exists(Path("out.pkgx")));

  // Writing the input again gives it a time later than the second run, which lets the children run
  // once more.
  WriteFileBytes(Path("src/input.txt"), "hello again\n");
  ASSERT_EQ(0, Host(project)) << Out << Err;
  EXPECT_TRUE(Has("Spell check complete - no unknown words found")) << Out;
  EXPECT_TRUE(fs::exists(Path("out.pkgx")));
}

TEST_F(ZCProfessionalEndToEnd, UnknownWordsOfTheSystemDictionaryFailTheRun) {
  const std::string lists =
      List("Default", "") + List("Spell", Action("action.spellcheck", {{"source", "scText"},
                                                                       {"sourcetext", "Helo world helo"},
                                                                       {"logunknownwords", "true"}}));
  // The Default list is empty, so the failure can come only from the list named on the command
  // line.
  EXPECT_EQ(1, Host(lists, {"--list", "Spell"})) << Out << Err;
  EXPECT_TRUE(Has("Unknown word found: \"Helo\"")) << Out;
  // The first and the last match are at the same place, so there is exactly one such line: "Helo"
  // and "helo" count as one word.
  EXPECT_EQ(Out.find("Unknown word found:"), Out.rfind("Unknown word found:")) << Out;
  EXPECT_TRUE(Has("Failing action because 1 unknown words found")) << Out;
}

TEST_F(ZCProfessionalEndToEnd, ARunWithoutASpellingCheckNeverMapsHunspell) {
  WriteFileBytes(Path("src/input.txt"), "x");
  // LD_DEBUG=files makes the dynamic loader write the libraries it handles to standard error,
  // which Host collects in Err.
  ASSERT_EQ(0, Host(List("Default", Action("action.file.dependency", {{"filenames", Path("src")}})), {}, {"LD_DEBUG=files"}))
      << Out << Err;
  // Finding the plug-in proves that the loader trace was written; without this, the absence of
  // hunspell below would prove nothing.
  EXPECT_NE(std::string::npos, Err.find("/libZCProfessional.so"));
  EXPECT_EQ(std::string::npos, Err.find("libhunspell"));
}

}  // namespace
}  // namespace ZCProfessional::Testing
