// Feeds arbitrary bytes to the XML project reader with every class the start-up registers; a project that
// loads is written again and must read back. Any crash, hang, leak or an error that is not the engine's own
// exception with a message is a finding.
#include <cstdint>
#include <cstdlib>

#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Project/Kestrix.Core.Project.Utils.h"
#include "RTL/Classes.h"

using namespace Kestrix;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitCore();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Ref<IZCProject> project;
  try {
    TMemoryStream stream;
    if (size) stream.WriteBuffer(data, static_cast<Integer>(size));
    project = Make<TXMLProjectReader>(TProjectFileVersion::lm5)->LoadFromStream(&stream);
  } catch (const Exception& e) {
    Check(!e.Message().empty());
    return 0;
  }
  Check(static_cast<bool>(project));
  TMemoryStream written;
  if (!Make<TXMLProjectWriter>()->WriteToStream(project, &written, nullptr, true)) return 0;
  try {
    Check(static_cast<bool>(Make<TXMLProjectReader>(TProjectFileVersion::lm5)->LoadFromStream(&written)));
  } catch (const Exception&) {
    std::abort();  // what the writer made must read again
  }
  return 0;
}
