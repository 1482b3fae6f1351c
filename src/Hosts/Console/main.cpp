// The console host. Running projects arrives with the execution engine; until then it only says so.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf("usage: lumacron PROJECT-FILE\n");
    return 0;
  }
  std::fprintf(stderr, "lumacron: running projects is not available in this build\n");
  return 2;
}
