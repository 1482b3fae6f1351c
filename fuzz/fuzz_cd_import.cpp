// Burns a file with ImportSession onto a pseudo-drive whose file holds what the bytes make of it: either
// the raw bytes, or a real two-file image with the bytes patched into it (its descriptors, path tables and
// directories lie in the first blocks). The disc plug-in is loaded through the package loader. Nothing may
// crash or hang; a run either succeeds (content that is no file system counts as blank) or fails with the
// image's exception, and then the file is as it was.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Core/Actions/Kestrix.Core.Actions.Service.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Options/Kestrix.Core.Options.Interfaces.h"
#include "Core/Packages/Kestrix.Core.Packages.LoaderService.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "FileSelections.h"
#include "FuzzErrorsContext.h"
#include "FuzzTempFolder.h"

using namespace Kestrix;
namespace fs = std::filesystem;

namespace {

fs::path gImportRoot;
std::string gImportSeed;

std::string ReadImportDisc() {
  std::ifstream in(gImportRoot / "disc.img", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteImportDisc(const std::string& bytes) {
  std::ofstream(gImportRoot / "disc.img", std::ios::binary | std::ios::trunc) << bytes;
}

// One Burn CD/DVD of the file; its errors in errors.
bool BurnImportFile(const char* file, std::vector<String>& errors) {
  static TZCActionClass cls = ActionService()->FindActionClass(u"Burn CD/DVD");
  if (!cls) std::abort();
  Ref<IZCAction> action = cls->Create();
  TObject* object = action->GetObjectImplmentation();
  SetPropAsString(object, u"CDBurner", u"Fuzz");
  SetPropAsString(object, u"ImportSession", u"True");
  ZCForms::TFileSelection selection;
  selection.FPath = FromUTF8((gImportRoot / "tree" / file).string());
  selection.FDestination = u"\\more";
  SetPropAsString(object, u"FileListStr", selection.AsString() + u"\r\n");
  auto context = Make<TFuzzErrorsContext>();
  action->StartAction(Ref<IZCActionContext>(context.get()));
  const bool ok = action->DoExecute();
  action->EndAction(ok);
  errors = context->Errors;
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gImportRoot = FuzzTempFolder();
  for (const char* sub : {"user", "common", "run", "tree"}) fs::create_directories(gImportRoot / sub);
  ::setenv("LUMACRON_APPDATA", (gImportRoot / "user").c_str(), 1);
  ::setenv("LUMACRON_COMMON_APPDATA", (gImportRoot / "common").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (gImportRoot / "run").c_str(), 1);
  for (const char* file : {"a.txt", "b.txt", "c.txt"}) std::ofstream(gImportRoot / "tree" / file) << file;
  InitCore();
  {
    Ref<IZCOptionsWriter> writer = NewOptionsWriter(ktMachine);
    writer->SetKey(u"CDBurning", true);
    writer->WriteString(u"BurnerAlias0", u"Fuzz");
    writer->WriteString(u"Burner0", u"stdio:" + FromUTF8((gImportRoot / "disc.img").string()) + u" WARP DRIVE");
    writer->Commit();
  }
  if (!CorePackageLoaderService()->LoadPackage(FromUTF8(ZCCDBURNER_LIBRARY), NewPackageLoadContext(false)))
    std::abort();
  // The seed: two sessions, the second holding both files.
  std::vector<String> errors;
  if (!BurnImportFile("a.txt", errors) || !BurnImportFile("b.txt", errors)) std::abort();
  gImportSeed = ReadImportDisc();
  return 0;
}

// A first byte 0 takes the rest as the file; otherwise the bytes are patches of the seed, each a three-byte
// offset into its first 128 blocks (the head and both sessions), a length byte and that many bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string disc;
  if (data[0] == 0) {
    disc.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
  } else {
    disc = gImportSeed;
    for (size_t i = 1; i + 4 <= size;) {
      const size_t offset = ((size_t(data[i]) << 16) | (size_t(data[i + 1]) << 8) | data[i + 2]) % (128 * 2048);
      const size_t length = std::min<size_t>(data[i + 3], size - i - 4);
      i += 4;
      for (size_t k = 0; k < length && offset + k < disc.size(); ++k) disc[offset + k] = char(data[i + k]);
      i += length;
    }
  }
  WriteImportDisc(disc);
  std::vector<String> errors;
  if (BurnImportFile("c.txt", errors)) return 0;
  // A medium the drive cannot write is refused before anything is read; a tree that already holds the file
  // fails the build.
  const String prefix = u"Exception while creating ISO file system : ";
  const bool expected = errors.size() == 1 && (errors[0].rfind(prefix, 0) == 0 ||
                                               errors[0] == u"No supported media loaded in drive!" ||
                                               errors[0] == u"Failed to create ISO.");
  if (!expected || ReadImportDisc() != disc) {
    for (const String& error : errors) std::fprintf(stderr, "%s\n", StringToUTF8(error).c_str());
    std::abort();
  }
  return 0;
}
