// Feeds arbitrary bytes as a compressed project file (".lmz5") through the reader the factory picks: with the
// first byte even, the rest is the file as it stands (the container's own reading); odd, the rest is the project
// text in a container the engine writes, encrypted with the container password when bit 1 is set, so that the
// reading gets past the container. Any crash, hang, leak or an error that is not the engine's own exception
// with a message is a finding.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Kestrix.Core.ZipStreams.h"
#include "Core/Project/Kestrix.Core.Project.Utils.h"
#include "FuzzInputFile.h"
#include "RTL/Classes.h"

using namespace Kestrix;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitCore();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool wrapped = data[0] & 1;
  const std::string file = wrapped ? FuzzTempFolder() + "/project.lmz5"
                                   : WriteFuzzInputFile("project", data + 1, size - 1, ".lmz5");
  const String name = UTF8ToString(file);
  if (wrapped) {
    TMemoryStream text;
    text.WriteBuffer(data + 1, static_cast<Int64>(size - 1));
    if (!NewProjectZipStream()->SaveToZipFile(name, &text, (data[0] & 2) != 0)) std::abort();
  }
  try {
    Ref<IZCProject> project = TProjectReaderFactory::CreateReader(name)->LoadFromFile(name);
    if (!project) std::abort();
  } catch (const Exception& e) {
    if (e.Message().empty()) std::abort();
  }
  return 0;
}
