// The console host as a user runs it on a project whose manifest actions hold a certificate password: the
// password reaches neither the host's output nor the run's log database.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include "Core/Kestrix.Core.IoC.h"
#include "Core/Project/Kestrix.Core.Project.Utils.h"
#include "Core/Utils/Kestrix.Core.Utils.SQLite.h"
#include "RTL/Encoding.h"
#include "DotNetTestSupport.h"

namespace ZCDotNetFrameWork::Testing {
namespace {

namespace fs = std::filesystem;

std::string MageLogMessages(const fs::path& log) {
  TSQLiteDatabase db(FromUTF8(log.string()), TSQLiteDatabase::TOptions{true, false, 1000});
  TSQLiteStatement st(db, "SELECT * FROM ZCMessages");
  std::string out;
  while (st.Step())
    for (int c = 0; c < st.ColumnCount(); ++c)
      if (!st.IsNull(c)) out += st.UTF8(c) + "\n";
  return out;
}

TEST(MageHostLog, TheCertificatePasswordIsInNoRecordOfTheRun) {
  TempDir dir;
  for (const char* sub : {"user", "common", "run"}) fs::create_directories(dir.Path() / sub);
  TScopedEnv env;
  env.Set("LUMACRON_APPDATA", (dir.Path() / "user").string())
      .Set("LUMACRON_COMMON_APPDATA", (dir.Path() / "common").string())
      .Set("XDG_RUNTIME_DIR", (dir.Path() / "run").string());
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
  const String path = FromUTF8(file.string());
  ASSERT_TRUE(TProjectWriterFactory::CreateWriter(path)->WriteToFile(project, path, TEncoding::UTF8()));
  const fs::path out = dir.Path() / "stdout.txt", err = dir.Path() / "stderr.txt";
  const pid_t pid = SpawnProgram({LUMACRON_HOST_BINARY, "run", file.string()}, out.string(), err.string());
  int raw = 0;
  ASSERT_EQ(waitpid(pid, &raw, 0), pid);
  ASSERT_TRUE(WIFEXITED(raw));

  const std::string messages = MageLogMessages(dir.Path() / "mage.log5");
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
