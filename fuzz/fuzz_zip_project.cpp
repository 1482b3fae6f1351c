// Feeds arbitrary bytes as a compressed project file (".lmz5") through the reader the factory picks. Any
// crash, hang, leak or an error that is not the engine's own exception with a message is a finding.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Project/Kestrix.Core.Project.Utils.h"
#include "RTL/Classes.h"

using namespace Kestrix;

namespace {

std::string FileName() {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz_zip_project-" + std::to_string(getpid()) + ".lmz5";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitCore();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string file = FileName();
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const String name = UTF8ToString(file);
  try {
    Ref<IZCProject> project = TProjectReaderFactory::CreateReader(name)->LoadFromFile(name);
    if (!project) std::abort();
  } catch (const Exception& e) {
    if (e.Message().empty()) std::abort();
  }
  unlink(file.c_str());
  return 0;
}
