// Stand-ins for the .NET tools that have no Linux build: a /bin/sh script under the tool's name that records
// how it was started (arguments, folder, environment), prints scripted output and ends with a scripted code.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace ZCDotNetFrameWork::Testing {

class TToolStandIn {
 public:
  // The script at tool; what it records goes into records (a folder of the test's).
  TToolStandIn(std::filesystem::path tool, std::filesystem::path records);

  TToolStandIn& Stdout(std::string text);
  TToolStandIn& Stderr(std::string text);
  TToolStandIn& ExitCode(int code);
  // Shell lines the tool runs before it prints, with its arguments in "$@" (to write a file it was asked for).
  TToolStandIn& Script(std::string lines);
  // Without the execute bit the tool cannot start.
  TToolStandIn& Executable(bool on);

  const std::filesystem::path& Path() const { return FTool; }
  bool Ran() const;
  std::vector<std::string> Argv() const;
  std::string Folder() const;
  // The value of a variable of the tool's environment; "<unset>" when it had none.
  std::string Env(const std::string& name) const;

 private:
  void Write() const;
  std::filesystem::path Record(const char* what) const;

  std::filesystem::path FTool, FRecords;
  std::string FStdout, FStderr, FScript;
  int FExitCode = 0;
  bool FExecutable = true;
};

}  // namespace ZCDotNetFrameWork::Testing
