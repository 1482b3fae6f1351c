/*
 * Runs command-line PDF tools as child processes and hands back what they print. The page count,
 * text and JSON helpers only choose arguments for RunTool.
 */
#include "PDFTestSupport.h"

#include <sys/wait.h>
#include <unistd.h>

namespace ZCPDF::Testing {

// Captures standard output only. If no pipe can be made, the result is empty and code is left
// unset.
std::string RunTool(const std::vector<std::string>& argv, int* code) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    ::close(fds[1]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  // The output is read to its end before the wait, since a child blocked on a full pipe would
  // never exit.
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A tool that cannot be started gives 127, and one killed by a signal gives -1.
  if (code) *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

int PdfPageCount(const std::string& path) {
  const std::string out = RunTool({"qpdf", "--show-npages", path});
  return out.empty() ? -1 : std::stoi(out);
}

std::string PdfText(const std::string& path, int page) {
  std::vector<std::string> argv{"pdftotext", "-q"};
  // Page 0 or less means the whole document.
  if (page > 0) argv.insert(argv.end(), {"-f", std::to_string(page), "-l", std::to_string(page)});
  argv.insert(argv.end(), {path, "-"});
  return RunTool(argv);
}

std::string PdfJson(const std::string& path) {
  return RunTool({"qpdf", "--json", "--json-key=outlines", "--json-key=acroform", path});
}

}  // namespace ZCPDF::Testing

namespace ZCPDF::Testing {
String Describe(const Ref<IZCAction>& action) {
  return dynamic_cast<TZCAction*>(action->GetObjectImplmentation())->GetFormattedDescription();
}
}  // namespace ZCPDF::Testing

// fontconfig keeps blocks of its configuration, read once per process, where the leak checker cannot see
// them.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
