/*
 * Writes a shell script that takes a tool's place and reads back what the script recorded. The
 * constructor and each setter rewrite the whole script from the stored fields and delete earlier
 * records, so setters can be chained in any order but must come before the run that is examined.
 * The readers then parse files in the records folder, named after the tool with argv, dir or env
 * added.
 */
#include "ToolStandIn.h"

#include <fstream>
#include <sstream>

namespace ZCDotNetFrameWork::Testing {

namespace fs = std::filesystem;

namespace {

std::string StandInRead(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A part ends at its NUL, so empty arguments survive and text after the last NUL is dropped.
std::vector<std::string> StandInSplit(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
    parts.push_back(text.substr(start, end - start));
  return parts;
}

// The text as one single-quoted word of the shell.
std::string StandInQuote(const std::string& text) {
  std::string quoted = "'";
  // A quote closes the word, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

TToolStandIn::TToolStandIn(fs::path tool, fs::path records) : FTool(std::move(tool)), FRecords(std::move(records)) {
  fs::create_directories(FTool.parent_path());
  fs::create_directories(FRecords);
  Write();
}

TToolStandIn& TToolStandIn::Stdout(std::string text) {
  FStdout = std::move(text);
  Write();
  return *this;
}

TToolStandIn& TToolStandIn::Stderr(std::string text) {
  FStderr = std::move(text);
  Write();
  return *this;
}

TToolStandIn& TToolStandIn::ExitCode(int code) {
  FExitCode = code;
  Write();
  return *this;
}

TToolStandIn& TToolStandIn::Script(std::string lines) {
  FScript = std::move(lines);
  Write();
  return *this;
}

TToolStandIn& TToolStandIn::Executable(bool on) {
  FExecutable = on;
  Write();
  return *this;
}

fs::path TToolStandIn::Record(const char* what) const {
  return FRecords / (FTool.filename().string() + "." + what);
}

void TToolStandIn::Write() const {
  {
    // The inner block closes the stream, so the script is complete before its mode is set.
    std::ofstream out(FTool, std::ios::binary | std::ios::trunc);
    out << "#!/bin/sh\n"
        << ": > " << StandInQuote(Record("argv").string()) << "\n"
        << "for a in \"$@\"; do printf '%s\\0' \"$a\" >> " << StandInQuote(Record("argv").string()) << "; done\n"
        << "pwd > " << StandInQuote(Record("dir").string()) << "\n"
        << "env -0 > " << StandInQuote(Record("env").string()) << "\n"
        << FScript << "\n"
        << "printf '%s' " << StandInQuote(FStdout) << "\n"
        << "printf '%s' " << StandInQuote(FStderr) << " >&2\n"
        << "exit " << FExitCode << "\n";
  }
  fs::permissions(FTool, FExecutable ? fs::perms(0755) : fs::perms(0644), fs::perm_options::replace);
  // Ran() looks for the dir record, so a leftover would report a run that did not happen.
  for (const char* what : {"argv", "dir", "env"}) fs::remove(Record(what));
}

bool TToolStandIn::Ran() const { return fs::exists(Record("dir")); }

std::vector<std::string> TToolStandIn::Argv() const { return StandInSplit(StandInRead(Record("argv"))); }

std::string TToolStandIn::Folder() const {
  std::string dir = StandInRead(Record("dir"));
  while (!dir.empty() && dir.back() == '\n') dir.pop_back();
  return dir;
}

// The "=" in the prefix keeps PATH from matching PATHEXT.
std::string TToolStandIn::Env(const std::string& name) const {
  for (const std::string& entry : StandInSplit(StandInRead(Record("env"))))
    if (entry.rfind(name + "=", 0) == 0) return entry.substr(name.size() + 1);
  return "<unset>";
}

}  // namespace ZCDotNetFrameWork::Testing
