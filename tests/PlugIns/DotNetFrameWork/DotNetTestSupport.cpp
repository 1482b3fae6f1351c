/*
 * Sets up what the .NET tool tests run against: a private framework table made from a generated
 * config file, a registry value and temporary folders, plus a way to run a project in the console
 * host and read its log back. The framework table is shared by the whole process, so building a
 * tree and dropping it both end in a refresh.
 */
#include "DotNetTestSupport.h"

#include <sys/wait.h>

#include <fstream>

#include "Core/DotNetFrameWork/Kestrix.Core.DotNetFrameWork.Interfaces.h"
#include "Core/Utils/Kestrix.Core.Utils.MiniReg.h"
#include "Core/Project/Kestrix.Core.Project.Utils.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "Core/Utils/Kestrix.Core.Utils.SQLite.h"
#include "RTL/Encoding.h"

namespace ZCDotNetFrameWork::Testing {

namespace fs = std::filesystem;

TFrameworkTree::TFrameworkTree() {
  FEnv.emplace();
  FEnv->Set("LUMACRON_APPDATA", (FHome.Path() / "user").string())
      .Set("LUMACRON_COMMON_APPDATA", (FHome.Path() / "common").string());
  FAppPath.emplace(AppPathOverride, FProgram.Text() + u"/");
  for (const fs::path& folder : {Framework11(), Framework20(), SDK20()}) fs::create_directories(folder);
  // The directories must match the folders created above. Only v2.0 names an SDK folder, so v1.1
  // has a framework but no SDK.
  std::ofstream(FProgram.Path() / "DotNetConfig.xml")
      << "<?xml version=\"1.0\"?><DotNetConfig>"
         "<Framework version=\"v1.1\" integer=\"11\"><Directory>v1.1.4322</Directory></Framework>"
         "<Framework version=\"v2.0\" integer=\"20\"><Directory>v2.0.50727</Directory>"
         "<SDKDirectory>sdk2.0</SDKDirectory></Framework></DotNetConfig>";
  RegSetString(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\.NETFramework\\InstallRoot", FRoot.Text() + u"/");
  // Comes last, because the table is read from the folders, config file and registry value set up
  // above.
  DotNetFrameWorkInfoService()->Refresh();
}

TFrameworkTree::~TFrameworkTree() {
  // Both overrides go before the refresh; left to the members' own destruction, they would still
  // be in force while the table is read again.
  FAppPath.reset();
  FEnv.reset();
  DotNetFrameWorkInfoService()->Refresh();
}

TToolStandIn TFrameworkTree::Tool(const fs::path& folder, const std::string& name) const {
  return TToolStandIn(folder / name, Records());
}

THostRunFolder::THostRunFolder() {
  for (const char* sub : {"user", "common", "run"}) fs::create_directories(FDir.Path() / sub);
  FEnv.Set("LUMACRON_APPDATA", (FDir.Path() / "user").string())
      .Set("LUMACRON_COMMON_APPDATA", (FDir.Path() / "common").string())
      .Set("XDG_RUNTIME_DIR", (FDir.Path() / "run").string());
}

bool RunInConsoleHost(const Ref<IZCProject>& project, const fs::path& file, const fs::path& out, const fs::path& err) {
  const String path = FromUTF8(file.string());
  if (!TProjectWriterFactory::CreateWriter(path)->WriteToFile(project, path, TEncoding::UTF8())) return false;
  const pid_t pid = SpawnProgram({LUMACRON_HOST_BINARY, "run", file.string()}, out.string(), err.string());
  int raw = 0;
  // The exit code is not looked at: a host that exits with 1 gives true, one killed by a signal
  // gives false.
  return waitpid(pid, &raw, 0) == pid && WIFEXITED(raw);
}

std::string RunLogMessages(const fs::path& log) {
  TSQLiteDatabase db(FromUTF8(log.string()), TSQLiteDatabase::TOptions{true, false, 1000});
  TSQLiteStatement st(db, "SELECT * FROM ZCMessages");
  std::string out;
  // A NULL column adds no line, so a line's position does not tell its column.
  while (st.Step())
    for (int c = 0; c < st.ColumnCount(); ++c)
      if (!st.IsNull(c)) out += st.UTF8(c) + "\n";
  return out;
}

}  // namespace ZCDotNetFrameWork::Testing
