// The console host: `lumacron run PROJECT [--list NAME]... [--var NAME=VALUE]...`. It loads the project, runs
// the chosen lists through the project runner, prints the run to stdout and maps the outcome to an exit status.
// `lumacron regsvr [-u] LIB.so` registers (or unregisters) the classes of a COM server library.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace Lumacron {

// Linux keeps 8 bits of an exit status: the engine's codes stay as they are, except TERMINATED (9999).
constexpr int cExitTerminated = 130;

struct THostArguments {
  bool Help = false;
  std::string Project;
  std::vector<std::string> Lists;
  std::vector<std::pair<std::string, std::string>> Vars;
};

// Fills args from the command line; false with the reason in error for a usage error.
bool ParseArguments(int argc, char** argv, THostArguments& args, std::string& error);
const char* UsageText();

// Runs the project; the exit status.
int RunHost(const THostArguments& args);

// `regsvr [-u] LIB.so` (argv[1] is "regsvr"), loading no plug-in or project: 0 when done, 2 for a usage
// error, 1 when it fails ("lumacron: " + reason on stderr).
int RunRegsvr(int argc, char** argv);

// The engine's return code as an exit status, and its name.
int ExitStatusOf(int returnCode);
std::string ExitStatusName(int status);

// Host errors: "lumacron: " + text on stderr.
void HostError(const std::string& text);

}  // namespace Lumacron
