#include "TestSupport.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace Kestrix::Testing {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "lumacron-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  FPath = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(FPath, ec);
}

std::string ReadFileBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

pid_t SpawnChild(const std::function<bool()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    int code = 2;
    try {
      code = body() ? 0 : 1;
    } catch (...) {
    }
    _exit(code);
  }
  return child;
}

int WaitChild(pid_t child) {
  int status = 0;
  if (child <= 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TPipeSignal::TPipeSignal() {
  if (pipe(FFd) != 0) std::abort();
}

TPipeSignal::~TPipeSignal() {
  close(FFd[0]);
  close(FFd[1]);
}

void TPipeSignal::Post() const {
  if (write(FFd[1], "x", 1) != 1) std::abort();
}

bool TPipeSignal::WaitFor() const {
  char c;
  return read(FFd[0], &c, 1) == 1;
}

}  // namespace Kestrix::Testing
