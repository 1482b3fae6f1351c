// The console host: `lumacron run PROJECT [--list NAME]... [--var NAME=VALUE]...`. It loads the project, runs
// the chosen lists through the project runner, prints the run to stdout and maps the outcome to an exit status.
// `lumacron log export LOG.log5 --format F` writes one run of a log as a file; `lumacron regsvr [-u] LIB.so`
// registers (or unregisters) the classes of a COM server library.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace Lumacron {

// Linux keeps 8 bits of an exit status: the engine's codes stay as they are, except TERMINATED (9999).
constexpr int cExitTerminated = 130;

struct THostArguments {
  bool Help = false;
  bool Version = false;
  std::string Command;  // "run", "log" or "regsvr", as registered
  std::string Project;
  std::vector<std::string> Lists;
  std::vector<std::pair<std::string, std::string>> Vars;
  bool Strict = false;
  bool Verbose = false;
  bool Quiet = false;
  bool Unregister = false;
  std::string Library;
  // log export
  std::string LogCommand;
  std::string LogFile;
  std::string Format;
  std::string Run;
  bool ErrorsOnly = false;
  std::string Output;
};

// Registers the host's commands and options with the command-line registry, their setters filling args.
void RegisterCommandLine(THostArguments& args);
// The usage of the command (of the whole host for an empty name), line by line, on out.
void PrintUsage(const std::string& command, std::FILE* out);

// Runs the project; the exit status.
int RunHost(const THostArguments& args);

// `log export`: the exit status (LogExport.cpp).
int RunLogExport(const THostArguments& args);

// The one line of --version.
std::string VersionLine();

// `regsvr [-u] LIB.so`, loading no plug-in or project: 0 when done, 1 when it fails ("lumacron: " + reason on
// stderr).
int RunRegsvr(const THostArguments& args);

// The engine's return code as an exit status, and its name.
int ExitStatusOf(int returnCode);
std::string ExitStatusName(int status);

// Host errors: "lumacron: " + text on stderr.
void HostError(const std::string& text);
// A problem of the log logFile as one host error line: the engine's line breaks become ": ", and where it names
// the log by its table ("Unable to open log file NAME"), the log's full path stands instead.
void LogError(const std::string& text, const std::string& logFile);

}  // namespace Lumacron
