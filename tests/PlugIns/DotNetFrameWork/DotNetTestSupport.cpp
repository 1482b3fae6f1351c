#include "DotNetTestSupport.h"

#include <fstream>

#include "Core/DotNetFrameWork/Kestrix.Core.DotNetFrameWork.Interfaces.h"
#include "Core/Utils/Kestrix.Core.Utils.MiniReg.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"

namespace ZCDotNetFrameWork::Testing {

namespace fs = std::filesystem;

TFrameworkTree::TFrameworkTree() {
  FEnv.emplace();
  FEnv->Set("LUMACRON_APPDATA", (FHome.Path() / "user").string())
      .Set("LUMACRON_COMMON_APPDATA", (FHome.Path() / "common").string());
  FAppPath.emplace(AppPathOverride, FProgram.Text() + u"/");
  for (const fs::path& folder : {Framework11(), Framework20(), SDK20()}) fs::create_directories(folder);
  std::ofstream(FProgram.Path() / "DotNetConfig.xml")
      << "<?xml version=\"1.0\"?><DotNetConfig>"
         "<Framework version=\"v1.1\" integer=\"11\"><Directory>v1.1.4322</Directory></Framework>"
         "<Framework version=\"v2.0\" integer=\"20\"><Directory>v2.0.50727</Directory>"
         "<SDKDirectory>sdk2.0</SDKDirectory></Framework></DotNetConfig>";
  RegSetString(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\.NETFramework\\InstallRoot", FRoot.Text() + u"/");
  DotNetFrameWorkInfoService()->Refresh();
}

TFrameworkTree::~TFrameworkTree() {
  FAppPath.reset();
  FEnv.reset();
  DotNetFrameWorkInfoService()->Refresh();
}

TToolStandIn TFrameworkTree::Tool(const fs::path& folder, const std::string& name) const {
  return TToolStandIn(folder / name, Records());
}

}  // namespace ZCDotNetFrameWork::Testing
