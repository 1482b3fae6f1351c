#include <gtest/gtest.h>

#include <thread>

#include "DotNetTestSupport.h"
#include "ToolOptionsSupport.h"

namespace ZCDotNetFrameWork::Testing {
namespace {

namespace fs = std::filesystem;

// NUnit actions on parallel branches: each gets a temporary result file of its own, reads only its own
// results and removes only its own file.
TEST(NUnitActionsConcurrency, BranchesKeepTheirOwnTemporaryResultFiles) {
  TFrameworkTree tree;
  TempDir temp;
  TScopedEnv env;
  env.Set("TMPDIR", temp.Path().string());
  TToolStandIn runner = tree.Tool(tree.Work() / "nunit3", "nunit3-console.exe");
  // Each run writes as many passed tests as its project's name says, into the file it was given.
  runner.Script(
      "n=$1; f=; for a in \"$@\"; do case \"$a\" in --result=*) f=\"${a#--result=}\";; esac; done\n"
      "{ printf '<test-run>'; i=0; while [ $i -lt $n ]; do printf '<test-case runstate=\"Runnable\" "
      "result=\"Passed\" duration=\"0.001\"/>'; i=$((i+1)); done; printf '</test-run>'; } > \"$f\"");
  TScopedToolOption path(u"Unit Testing", u"NUnit", u"NUnit30Location", FromUTF8(runner.Path().string()));
  constexpr int kBranches = 4, kRounds = 3;
  Integer passed[kBranches][kRounds] = {};
  const auto branch = [&](int index) {
    for (int round = 0; round < kRounds; ++round) {
      TActionRun run;
      Ref<IZCAction> action = NewAction(u"NUnit");
      Set(action, u"NUnitVersion", u"Version30");
      Set(action, u"ProjectFile", IntToStr(index + 1));
      if (!run.Run(action)) continue;
      for (const TContextCall& call : run.Context->Calls())
        if (call.Text == u"Unit_Tests.Tests_Successful") passed[index][round] = call.Number;
    }
  };
  std::vector<std::thread> others;
  for (int i = 1; i < kBranches; ++i) others.emplace_back(branch, i);
  branch(0);
  for (std::thread& t : others) t.join();
  for (int i = 0; i < kBranches; ++i)
    for (int round = 0; round < kRounds; ++round) EXPECT_EQ(i + 1, passed[i][round]) << i << " " << round;
  // The engine keeps a folder of its own there; no result file is left beside it.
  for (const auto& e : fs::directory_iterator(temp.Path()))
    EXPECT_NE(0u, e.path().filename().string().rfind("ZCN", 0)) << e.path();
}

}  // namespace
}  // namespace ZCDotNetFrameWork::Testing
