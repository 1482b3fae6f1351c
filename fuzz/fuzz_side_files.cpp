// Loads arbitrary bytes as an information or a breakpoints side file: the only failure allowed is the load
// error, and nothing may crash or hang.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Core/Kestrix.Core.Startup.h"
#include "Core/Project/Kestrix.Core.Project.DebuggingInfo.h"
#include "Core/Project/Kestrix.Core.Project.Info.h"
#include "RTL/Classes.h"
#include "FuzzTempFolder.h"

using namespace Kestrix;

namespace {

const std::string& Folder() { return FuzzTempFolder(); }

// compare clamps the count to the text's length, so a message shorter than the prefix is simply
// unequal and nothing is thrown.
bool StartsWith(const String& text, const String& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitCore();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Without a first byte there is no selector, and size - 1 below would wrap around.
  if (size == 0) return 0;
  // The low bit picks the loader and the matching file extension; the remaining bytes become the
  // file, which is empty for a one-byte input.
  const bool breakpoints = data[0] & 1;
  const std::string path = Folder() + (breakpoints ? "/p.lmpbrk" : "/p.lmpInf");
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
  } else {
    std::abort();
  }
  // Both loaders are given the project's path, not the side file's; the project file itself is not
  // created here.
  const String project = FromUTF8(Folder() + "/p.lmp5");
  try {
    if (breakpoints) {
      auto info = Make<TProjectDebuggingInfo>(project);
      info->Load();
    } else {
      TZCProjectInfo info(project);
      info.Load(false);
    }
  } catch (const Exception& e) {
    // Either message is accepted whichever loader ran.
    if (!StartsWith(e.Message(), u"Error loading project information file (") &&
        !StartsWith(e.Message(), u"Error loading project debugging information file ("))
      std::abort();
  }
  std::remove(path.c_str());
  return 0;
}
