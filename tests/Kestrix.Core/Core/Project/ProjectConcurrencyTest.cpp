/*
 * Runs two threads against one root project, each through its own proxy, and then checks the
 * root's state from the main thread. The threads share the root and two result arrays, so what
 * they found and wrote is examined only after both have joined. Equal entries in the arrays mean
 * that both branches got the same script and the same debugging object from the root.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Project/Kestrix.Core.Project.Proxy.h"
#include "RTL/Classes.h"
#include "TestSupport.h"

namespace Kestrix::Testing {
namespace {

// Two parallel branches, each with its own proxy, persist values, mark the project modified, ask for the
// breakpoints side file and find the one project-wide script of their language.
TEST(ProjectConcurrency, TwoBranchesPersistValuesAndFindOneGlobalScript) {
  Ref<IZCProject> project = TCoreIoC::Resolve<IZCProject>();
  constexpr Integer cValues = 200;
  // Each branch writes only the slot of its own index, so these arrays need no lock.
  Ref<IZCProjectGlobalScript> found[2];
  Ref<IProjectDebuggingInfo> debugging[2];
  std::vector<std::thread> branches;
  for (int b = 0; b < 2; ++b)
    branches.emplace_back([&, b] {
      Ref<IZCProject> proxy(Make<TProjectProxy>(project).get());
      found[b] = proxy->GetProjectGlobalScript(u"JScript");
      debugging[b] = proxy->ProjectDebuggingInfo();
      for (Integer i = 0; i < cValues; ++i) {
        proxy->ProjectInfoActionPersistValue(u"{Branch" + IntToStr(b) + u"}", u"V" + IntToStr(i), IntToStr(i));
        // Both branches write this one key, so its last value depends on scheduling and is not
        // checked below.
        proxy->ProjectInfoPropertySetPersistValue(u"Shared", u"Last", IntToStr(b));
        proxy->SetModified(true);
        (void)proxy->ProjectInfoActionRetrieveValue(u"{Branch" + IntToStr(1 - b) + u"}", u"V0");
        (void)proxy->GetModified();
      }
    });
  // The joins must come before the checks, which read what the threads wrote.
  for (auto& t : branches) t.join();
  EXPECT_EQ(found[0], found[1]);
  EXPECT_EQ(debugging[0], debugging[1]);
  EXPECT_EQ(project->GetProjectGlobalScriptCount(), 1);
  for (int b = 0; b < 2; ++b)
    for (Integer i = 0; i < cValues; ++i)
      ASSERT_EQ(project->ProjectInfoActionRetrieveValue(u"{Branch" + IntToStr(b) + u"}", u"V" + IntToStr(i)),
                IntToStr(i));
  EXPECT_TRUE(project->GetModified());
}

}  // namespace
}  // namespace Kestrix::Testing
