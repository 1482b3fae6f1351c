// Feeds arbitrary bytes as a .csproj, .vbproj, .vjsproj or .bdsproj through the project reading of the
// compiler actions, with resgen, lc, tlbimp and aximp behind a seam that runs nothing. Nothing may crash or
// hang; a failed reading says why. The output folders are the project folder's: the reading would create
// the folders a project names, so their attributes are renamed in the input.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Core/Kestrix.Core.Startup.h"
#include "Kestrix.Core/Core/Actions/DroppingActionContext.h"
#include "ZCBorlandCSBuilderProjCompilerAction.h"
#include "ZCCSProjCompilerAction.h"
#include "ZCJSharpProjCompilerAction.h"
#include "ZCVBProjCompilerAction.h"
#include "FuzzTempFolder.h"

using namespace Kestrix;
using namespace ZCDotNetFrameWork;

namespace {

template <class T>
class TFuzzProjectAction : public T {
 protected:
  Cardinal RunProjectTool(IProcess*) override { return 0; }
};

std::string gFolder;

void FuzzRename(std::string& text, const std::string& from) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += from.size()) text[at] = 'X';
}

template <class T>
void FuzzRead(const std::string& bytes, const char* extension) {
  const std::string file = gFolder + "/project" + extension;
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  Ref<TFuzzProjectAction<T>> action = Make<TFuzzProjectAction<T>>();
  action->FConfigName = u"Debug";
  auto context = Make<Testing::TDroppingActionContext>();
  action->StartAction(Ref<IZCActionContext>(context.get()));
  try {
    action->LoadProjectFile(FromUTF8(file));
  } catch (const Exception&) {
    // The primary interop look-up raises by design; the action reports it.
  }
  action->EndAction(true);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitCore();
  gFolder = FuzzTempFolder();
  return 0;
}

// Byte 0 picks the project kind; the rest is the file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  FuzzRename(bytes, "OutputPath");
  FuzzRename(bytes, "OutputDirectory");
  switch (data[0] % 4) {
    case 0:
      FuzzRead<TZCCSProjCompilerAction>(bytes, ".csproj");
      break;
    case 1:
      FuzzRead<TZCVBProjCompilerAction>(bytes, ".vbproj");
      break;
    case 2:
      FuzzRead<TZCJSProjCompilerAction>(bytes, ".vjsproj");
      break;
    default:
      FuzzRead<TZCBorlandCSBuilderProjCompilerAction>(bytes, ".bdsproj");
      break;
  }
  return 0;
}
