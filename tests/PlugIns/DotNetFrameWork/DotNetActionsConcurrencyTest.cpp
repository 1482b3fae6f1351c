#include <gtest/gtest.h>

#include <thread>

#include "Core/Actions/Kestrix.Core.Actions.ExecuteAction.h"
#include "DotNetTestSupport.h"

namespace ZCDotNetFrameWork::Testing {
namespace {

// Branches of a parallel group run tool actions side by side: each keeps its own version choice, command
// line and verdict.
TEST(DotNetActionsConcurrency, ActionsOnTwoThreadsShareNoState) {
  TFrameworkTree tree;
  TToolStandIn regasm = tree.Tool(tree.Framework20(), "Regasm.exe");
  TToolStandIn regiis = tree.Tool(tree.Framework20(), "Aspnet_regiis.exe");
  regiis.Stdout("ASP.NET REGISTRATION OPTIONS\n");
  bool results[2] = {false, true};
  String lines[2];
  const auto branch = [&](int index) {
    for (int round = 0; round < 3; ++round) {
      TActionRun run;
      Ref<IZCAction> action;
      if (index == 0) {
        action = NewAction(u"Register Assembly in COM [REGASM]");
        Set(action, u"AssemblyPath", u"a.dll");
      } else {
        action = NewAction(u"ASP.Net IIS Registration");
        Set(action, u"Options", u"a.dll");
        Set(action, u"StartDir", FromUTF8(tree.Work().string()));
      }
      Set(action, u"SDKVersion", u"v2.0");
      results[index] = run.Run(action);
      lines[index] = dynamic_cast<TZCExecuteAbstractAction*>(action->GetObjectImplmentation())->LastCommandLine();
    }
  };
  std::thread other(branch, 1);
  branch(0);
  other.join();
  EXPECT_TRUE(results[0]);
  EXPECT_FALSE(results[1]);  // the usage text fails only its own action
  EXPECT_EQ(u"\"a.dll\"", lines[0]);
  EXPECT_EQ(u"a.dll", lines[1]);
}

}  // namespace
}  // namespace ZCDotNetFrameWork::Testing
