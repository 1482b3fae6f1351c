// The console host running a project of the four actions, as a user runs it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>

#include "PDFTestSupport.h"

namespace ZCPDF::Testing {
namespace {

namespace fs = std::filesystem;

// Writes a project file, starts the console host on it as a separate process and keeps the output
// for the tests to search. Results are judged from the exit status, the two captured streams and
// the files that the actions leave in the folder.
class ZCPDFEndToEnd : public ::testing::Test {
 protected:
  ZCPDFEndToEnd() {
    for (const char* sub : {"user", "common", "run"}) fs::create_directories(dir.Path() / sub);
    WriteFileBytes(dir.Path() / "lsan.supp", "leak:libfontconfig.so\n");
    // The host is another process, so its folders and leak suppressions can reach it only through
    // the environment. The suppressions built into the test program do not apply there.
    env.Set("LUMACRON_APPDATA", (dir.Path() / "user").string())
        .Set("LUMACRON_COMMON_APPDATA", (dir.Path() / "common").string())
        .Set("XDG_RUNTIME_DIR", (dir.Path() / "run").string())
        .Set("LSAN_OPTIONS", "suppressions=" + (dir.Path() / "lsan.supp").string());
  }
  std::string Path(const std::string& name) const { return (dir.Path() / name).string(); }
  // Runs the host on a project of these actions; its exit status.
  int Host(const std::string& actions, const std::vector<std::string>& environment = {}) {
    // The project and both capture files are overwritten by each call, so Out and Err describe the
    // latest run that exited normally.
    const std::string project = Path("project.lmp5");
    WriteFileBytes(project, "project\nbegin\n  name = PDF\n  target\n  begin\n    name = Default\n    rootaction\n"
                            "    begin\n" + actions + "    end\n  end\nend\n");
    // The env program takes NAME=value arguments before the command, sets them and then becomes
    // the host. The extra variables therefore stay out of the test process, and the status waited
    // for is the host's own.
    std::vector<std::string> argv{"/usr/bin/env"};
    argv.insert(argv.end(), environment.begin(), environment.end());
    argv.insert(argv.end(), {LUMACRON_CONSOLE_HOST, "run", project});
    const pid_t pid = SpawnProgram(argv, Path("out.txt"), Path("err.txt"));
    int raw = 0;
    // A failed start, a failed wait and death by signal all give -1, which no real exit status can
    // equal. Out and Err then keep their earlier contents.
    if (pid <= 0 || waitpid(pid, &raw, 0) != pid || !WIFEXITED(raw)) return -1;
    Out = ReadFileBytes(Path("out.txt"));
    Err = ReadFileBytes(Path("err.txt"));
    return WEXITSTATUS(raw);
  }
  // Produces one block at the indentation of the project's root action. Values go between the
  // quotes without escaping, so they must not contain a double quote.
  static std::string Action(const std::string& id, const std::vector<std::pair<std::string, std::string>>& props) {
    std::string text = "      " + id + "\n      begin\n";
    for (const auto& [name, value] : props) text += "        " + name + " = \"" + value + "\"\n";
    return text + "      end\n";
  }
  TempDir dir;
  TScopedEnv env;
  std::string Out, Err;
};

TEST_F(ZCPDFEndToEnd, AProjectMergesStampsAndConvertsWithTheHost) {
  WriteTestPdf(Path("a.pdf"), {{"Alpha one"}, "First", "field", "one", ""});
  WriteTestPdf(Path("b.pdf"), {{"Beta one", "Beta two"}, "Second", "field", "two", ""});
  // The order matters: the merge writes the file that the stamp reads, and both conversions from
  // PDF read the stamped file. Only the RTF conversion stands apart.
  const std::string actions =
      Action("action.pdf.merge", {{"pdffile1", Path("a.pdf")}, {"pdffile2", Path("b.pdf")},
                                  {"outputpdffile", Path("merged.pdf")}, {"includeoutlines", "True"},
                                  {"includeformfields", "True"}, {"renamelikenamefields", "True"}}) +
      Action("action.pdf.edit", {{"inputpdffile", Path("merged.pdf")}, {"outputpdffile", Path("stamped.pdf")},
                                 {"htmltextout", "<b>Stamp</b>"}, {"textoutx", "72"}, {"textouty", "72"},
                                 {"pagerange", "1"}}) +
      Action("action.pdf.convert.from",
             {{"sourcepdffile", Path("stamped.pdf")}, {"outputfile", Path("stamped.txt")}, {"outputtype", "otText"}}) +
      Action("action.pdf.convert.from",
             {{"sourcepdffile", Path("stamped.pdf")}, {"outputfile", Path("stamped.tiff")}, {"outputtype", "otTIFF"}}) +
      Action("action.pdf.convert.to",
             {{"sourcefile", std::string(LUMACRON_FIXTURES) + "/PDF/Sample.rtf"}, {"outputpdffile", Path("rtf.pdf")}});
  ASSERT_EQ(0, Host(actions)) << Out << Err;
  for (const char* line : {"Merged documents", "Added text to ", "Processed 3 pages", "Converted RTF file to PDF"})
    EXPECT_NE(std::string::npos, Out.find(line)) << line << "\n" << Out;
  // The run of blanks is the padding pdfinfo puts after its label, so it is part of the match. One
  // page from the first file and two from the second make 3.
  EXPECT_NE(std::string::npos, RunTool({"pdfinfo", Path("stamped.pdf")}).find("Pages:           3"));
  for (const char* pdf : {"merged.pdf", "stamped.pdf", "rtf.pdf"}) {
    int code = 0;
    RunTool({"qpdf", "--check", Path(pdf)}, &code);
    EXPECT_EQ(0, code) << pdf;
  }
  EXPECT_NE(std::string::npos, PdfText(Path("stamped.pdf"), 1).find("Stamp"));
  for (int page : {2, 3}) EXPECT_EQ(std::string::npos, PdfText(Path("stamped.pdf"), page).find("Stamp")) << page;
  const std::string text = ReadFileBytes(Path("stamped.txt"));
  // One phrase comes from the first page and the other from the last, so the text must cover the
  // whole document.
  EXPECT_NE(std::string::npos, text.find("Stamp"));
  EXPECT_NE(std::string::npos, text.find("Beta two"));
  const std::string tiff = RunTool({"tiffinfo", Path("stamped.tiff")});
  // The page index in the TIFF counts from zero, so 2-3 is the last of three pages.
  EXPECT_NE(std::string::npos, tiff.find("Page Number: 2-3"));
  const std::string rtf = PdfText(Path("rtf.pdf"));
  // The sentence is looked for in two parts, so a line break between them does not matter.
  EXPECT_NE(std::string::npos, rtf.find("The quick brown fox")) << rtf;
  EXPECT_NE(std::string::npos, rtf.find("jumps over the lazy dog")) << rtf;
}

TEST_F(ZCPDFEndToEnd, ARunWithoutPDFActionsNeverMapsTheKit) {
  // LD_DEBUG=files makes the dynamic loader report the libraries it handles on the error stream.
  ASSERT_EQ(0, Host(Action("action.comment", {{"description", "nothing of PDF"}}), {"LD_DEBUG=files"})) << Out << Err;
  // This must be found first: it proves that the trace works and the plug-in was loaded, without
  // which the two absences below would mean nothing.
  EXPECT_NE(std::string::npos, Err.find("/libZCPDF.so"));
  EXPECT_EQ(std::string::npos, Err.find("libZCPDFKit.so"));
  EXPECT_EQ(std::string::npos, Err.find("libqpdf"));
}

}  // namespace
}  // namespace ZCPDF::Testing
