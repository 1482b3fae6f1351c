// The console host as a user runs it on a project whose manifest actions hold a certificate password: the
// password reaches neither the host's output nor the run's log database.
#include <gtest/gtest.h>

#include "Core/Kestrix.Core.IoC.h"
#include "DotNetTestSupport.h"

namespace ZCDotNetFrameWork::Testing {
namespace {

namespace fs = std::filesystem;

TEST(MageHostLog, TheCertificatePasswordIsInNoRecordOfTheRun) {
  THostRunFolder dir;
  Ref<IZCProject> project = TCoreIoC::Resolve<IZCProject>();
  // One that runs (the tool is missing: it fails after logging its line), one whose password does not expand.
  for (const char16_t* password : {u"Pa55word", u"Pa55%UNCLOSED"}) {
    Ref<IZCAction> action = NewAction(u"Manifest Generation and Editing Tool [MAGE]");
    Set(action, u"ProjectPath", dir.Text());
    Set(action, u"ProjectName", u"App");
    Set(action, u"ApplicationFilesPath", dir.Text());
    Set(action, u"Certificate", u"c.pfx");
    Set(action, u"CertPassword", password);
    Set(action, u"LogActionProperties", u"True");
    Set(action, u"IgnoreFailure", u"True");
    action->SetParent(project->GetActionLists()->GetListByIndex(0)->GetRootAction());
  }
  const fs::path file = dir.Path() / "mage.lmp5";
  const fs::path out = dir.Path() / "stdout.txt", err = dir.Path() / "stderr.txt";
  ASSERT_TRUE(RunInConsoleHost(project, file, out, err));

  const std::string messages = RunLogMessages(dir.Path() / "mage.log5");
  EXPECT_NE(std::string::npos, messages.find("-Password \"****\"")) << messages;
  EXPECT_NE(std::string::npos, messages.find("Error expanding CertPassword : ")) << messages;
  for (const fs::path& record : {file, out, err, dir.Path() / "mage.log5"}) {
    const std::string bytes = ReadFileBytes(record);
    EXPECT_EQ(std::string::npos, bytes.find("Pa55")) << record;
    EXPECT_EQ(std::string::npos, bytes.find("UNCLOSED")) << record;
  }
  EXPECT_EQ(std::string::npos, messages.find("Pa55")) << messages;
}

}  // namespace
}  // namespace ZCDotNetFrameWork::Testing
