// The console host. Running projects arrives with the execution engine; until then it starts and stops the
// engine and says so.
#include <cstdio>
#include <cstring>
#include <exception>

#include "Core/Kestrix.Core.Startup.h"

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf("usage: lumacron PROJECT-FILE\n");
    return 0;
  }
  try {
    Kestrix::InitCore();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lumacron: the engine did not start: %s\n", e.what());
    return 10;  // INITERROR
  }
  std::fprintf(stderr, "lumacron: running projects is not available in this build\n");
  Kestrix::ShutDownCore();
  return 2;
}
