// Feeds arbitrary bytes to the reader of projects of format versions 1 to 4 (the first byte picks the
// version), with every class the start-up registers: the repairs, the read and the upgrade of the action
// lists. Any crash, hang, leak or an error that is not the engine's own exception with a message is a finding.
#include <cstdint>
#include <cstdlib>

#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Project/Kestrix.Core.Project.Utils.h"
#include "RTL/Classes.h"

using namespace Kestrix;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitCore();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const TProjectFileVersion version = static_cast<TProjectFileVersion>(1 + data[0] % 4);
  try {
    TMemoryStream stream;
    if (size > 1) stream.WriteBuffer(data + 1, static_cast<Integer>(size - 1));
    Ref<IZCProject> project = Make<TKXXMLProjectReader>(version)->LoadFromStream(&stream);
    if (!project || !project->GetActionLists()->GetListByName(u"Default")) std::abort();
  } catch (const Exception& e) {
    if (e.Message().empty()) std::abort();
  }
  return 0;
}
