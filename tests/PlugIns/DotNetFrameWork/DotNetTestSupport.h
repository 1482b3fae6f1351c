// What the .NET tool tests share: a framework table of their own with stand-in tools, and runs of actions
// (the file plug-in's test support: actions by display name, properties as text, a recording context).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "TestSupport.h"
#include "ToolStandIn.h"
#include "ZCFileTestSupport.h"

namespace ZCDotNetFrameWork::Testing {

using namespace Kestrix;
using namespace Kestrix::Testing;
using ZCFile::Testing::ExpectFoundByIDAndName;
using ZCFile::Testing::Get;
using ZCFile::Testing::NewAction;
using ZCFile::Testing::RegisteredActions;
using ZCFile::Testing::Set;
using ZCFile::Testing::TActionRun;

// The table "v1.1" (framework folder only) and "v2.0" (framework and SDK folders) below a root of the test's
// own, which the registry names. The process-wide framework table is read from it while the object lives
// and from the real one again afterwards.
class TFrameworkTree {
 public:
  TFrameworkTree();
  ~TFrameworkTree();

  std::filesystem::path Framework11() const { return FRoot.Path() / "v1.1.4322"; }
  std::filesystem::path Framework20() const { return FRoot.Path() / "v2.0.50727"; }
  std::filesystem::path SDK20() const { return FRoot.Path() / "sdk2.0"; }
  std::filesystem::path Records() const { return FWork.Path() / "records"; }
  std::filesystem::path Work() const { return FWork.Path(); }
  // A stand-in tool in a folder of the tree.
  TToolStandIn Tool(const std::filesystem::path& folder, const std::string& name) const;

 private:
  TempDir FHome, FProgram, FRoot, FWork;
  std::optional<TScopedEnv> FEnv;
  std::optional<TScopedHook<String>> FAppPath;
};

// A folder for console-host runs, holding the user, machine and runtime folders the host is pointed at.
class THostRunFolder {
 public:
  THostRunFolder();
  const std::filesystem::path& Path() const { return FDir.Path(); }
  String Text() const { return FDir.Text(); }

 private:
  TempDir FDir;
  TScopedEnv FEnv;
};

// Writes the project to file and runs it in the console host, its output going to out and err; false when
// the host did not end normally.
bool RunInConsoleHost(const Ref<IZCProject>& project, const std::filesystem::path& file,
                      const std::filesystem::path& out, const std::filesystem::path& err);
// Every column of every message row of a run log, one a line.
std::string RunLogMessages(const std::filesystem::path& log);

}  // namespace ZCDotNetFrameWork::Testing
