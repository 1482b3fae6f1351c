/*
 * Runs four threads at once, two merging and two converting, for three rounds each, and looks at
 * the results only after all have joined. The merge and the conversion of the same number read the
 * same "b" file, but each output path belongs to one thread, so text from the other pair in a
 * merged file would mean that runs share state.
 */
#include <gtest/gtest.h>

#include <thread>

#include "PDFTestSupport.h"

namespace ZCPDF::Testing {
namespace {

// Two merges and two conversions at once: each run has its own document, so none sees another's pages.
TEST(ZCPDFConcurrency, MergesAndConversionsInParallelBranchesKeepToTheirOwnFiles) {
  TempDir dir;
  auto path = [&](const std::string& name) { return (dir.Path() / name).string(); };
  for (int k = 0; k < 2; ++k) {
    WriteTestPdf(path("a" + std::to_string(k) + ".pdf"), {{"A" + std::to_string(k)}, "Outline", "f", "v", ""});
    WriteTestPdf(path("b" + std::to_string(k) + ".pdf"), {{"B" + std::to_string(k), "C" + std::to_string(k)}, "", "", "", ""});
  }
  std::vector<std::thread> branches;
  for (int k = 0; k < 2; ++k) {
    // The loop variable k is copied, since it changes while the thread runs; path and dir may be
    // references because the threads are joined before they go.
    branches.emplace_back([&, k] {
      const std::string n = std::to_string(k);
      for (int round = 0; round < 3; ++round) {
        // The run is local to the round, so no context or project is shared between threads.
        TActionRun run;
        Ref<IZCAction> merge = NewAction(u"PDF Merge Files");
        Set(merge, u"PDFFile1", UTF8ToString(path("a" + n + ".pdf")));
        Set(merge, u"PDFFile2", UTF8ToString(path("b" + n + ".pdf")));
        Set(merge, u"OutputPDFFile", UTF8ToString(path("m" + n + ".pdf")));
        Set(merge, u"IncludeOutlines", u"True");
        Set(merge, u"IncludeFormFields", u"True");
        EXPECT_TRUE(run.Run(merge));
      }
    });
    branches.emplace_back([&, k] {
      const std::string n = std::to_string(k);
      for (int round = 0; round < 3; ++round) {
        TActionRun run;
        Ref<IZCAction> convert = NewAction(u"Convert PDF");
        Set(convert, u"SourcePDFFile", UTF8ToString(path("b" + n + ".pdf")));
        Set(convert, u"OutputFile", UTF8ToString(path("t" + n + ".txt")));
        Set(convert, u"OutputType", k == 0 ? u"otText" : u"otJPEG");
        EXPECT_TRUE(run.Run(convert));
      }
    });
  }
  for (auto& b : branches) b.join();
  for (int k = 0; k < 2; ++k) {
    const std::string n = std::to_string(k);
    // One page from the "a" file and two from the "b" file make 3.
    EXPECT_EQ(3, PdfPageCount(path("m" + n + ".pdf")));
    const std::string text = PdfText(path("m" + n + ".pdf"));
    EXPECT_NE(std::string::npos, text.find("A" + n));
    EXPECT_EQ(std::string::npos, text.find("A" + std::to_string(1 - k)));
  }
  // Text output ends each page with a line feed and a form feed, so the two pages of b0.pdf give
  // two such endings.
  EXPECT_EQ("B0\n\fC0\n\f", ReadFileBytes(path("t0.txt")));
  // JPEG output makes a file per page and keeps the given extension, so page 2 of t1.txt is
  // t1_2.txt although it holds an image.
  EXPECT_NE(std::string::npos, RunTool({"file", "-b", path("t1_2.txt")}).find("JPEG"));
}

}  // namespace
}  // namespace ZCPDF::Testing
