// Feeds arbitrary file-selection lists through the Create ISO Image action of the ZCCDBurner plug-in (loaded
// through the package loader) over a small tree: selections made from the bytes (files, folders, masks,
// regular expressions, destinations, recursion) and raw lines as they come. Nothing may crash or hang, and a
// line that does not parse fails the run with the selection list's own text, naming the line.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Core/Actions/Kestrix.Core.Actions.Service.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Packages/Kestrix.Core.Packages.LoaderService.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "FileSelections.h"
#include "FuzzErrorsContext.h"
#include "FuzzTempFolder.h"

using namespace Kestrix;
namespace fs = std::filesystem;

namespace {

fs::path gRoot;
std::vector<fs::path> gPaths;

void MakeFuzzTree() {
  gRoot = FuzzTempFolder();
  for (const char* file : {"a.txt", "b.dat", "sub/c.txt", "sub/.hidden", "sub/deeper/d.txt", "other/a.txt"}) {
    fs::create_directories((gRoot / "tree" / file).parent_path());
    std::ofstream(gRoot / "tree" / file) << file;
  }
  gPaths = {gRoot / "tree", gRoot / "tree" / "sub", gRoot / "tree" / "sub" / "deeper", gRoot / "tree" / "a.txt",
            gRoot / "tree" / "sub" / "c.txt", gRoot / "tree" / "missing.txt", gRoot / "tree" / "other"};
}

// A raw line that parses stays only while it names something inside the tree: the walk must stay small.
bool KeepRawLine(const String& line) {
  try {
    ZCForms::TFileSelection s(line);
    return s.FPath.rfind(FromUTF8(gRoot.string()), 0) == 0 && s.FPath.find(u"..") == String::npos;
  } catch (const Exception&) {
    return true;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitCore();
  if (!CorePackageLoaderService()->LoadPackage(FromUTF8(ZCCDBURNER_LIBRARY), NewPackageLoadContext(false)))
    std::abort();
  MakeFuzzTree();
  return 0;
}

// Bytes in groups of four make a selection (kind and path, flags, pattern length, destination length, then
// those texts); a group whose first byte is 0xFF is a raw line up to the next newline.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<String> lines;
  size_t i = 0;
  while (i < size && lines.size() < 16) {
    if (data[i] == 0xFF) {
      size_t end = i + 1;
      while (end < size && data[end] != '\n') ++end;
      const String line = FromUTF8(std::string(reinterpret_cast<const char*>(data) + i + 1, end - i - 1));
      if (KeepRawLine(line)) lines.push_back(line);
      i = end + 1;
      continue;
    }
    if (i + 4 > size) break;
    ZCForms::TFileSelection s;
    s.FPath = FromUTF8(gPaths[data[i] % gPaths.size()].string());
    s.FIsFolder = data[i + 1] & 1;
    s.FRecurse = data[i + 1] & 2;
    s.FIsRegExpr = data[i + 1] & 4;
    const size_t patternLength = std::min<size_t>(data[i + 2] % 8, size - i - 4);
    const size_t destinationLength = std::min<size_t>(data[i + 3] % 12, size - i - 4 - patternLength);
    i += 4;
    s.FRegExprPattern = FromUTF8(std::string(reinterpret_cast<const char*>(data) + i, patternLength));
    i += patternLength;
    s.FDestination = u"\\" + FromUTF8(std::string(reinterpret_cast<const char*>(data) + i, destinationLength));
    i += destinationLength;
    lines.push_back(s.AsString());
  }
  if (lines.empty()) return 0;
  static TZCActionClass cls = ActionService()->FindActionClass(u"Create ISO Image");
  if (!cls) std::abort();
  Ref<IZCAction> action = cls->Create();
  String text;
  for (const String& line : lines) text += line + u"\r\n";
  SetPropAsString(action->GetObjectImplmentation(), u"FileListStr", text);
  SetPropAsString(action->GetObjectImplmentation(), u"ISOFile", FromUTF8((gRoot / "out.iso").string()));
  SetPropAsString(action->GetObjectImplmentation(), u"FailIfFilesMissing", u"False");
  auto context = Make<TFuzzErrorsContext>();
  action->StartAction(Ref<IZCActionContext>(context.get()));
  const bool ok = action->DoExecute();
  action->EndAction(ok);
  // A line that does not parse is named in the message, quoted.
  const String prefix = u"Exception while creating ISO file system : Invalid data, expecting 7 strings: \"";
  for (const String& error : context->Errors)
    if (error.rfind(prefix, 0) == 0 && (ok || error.back() != u'"')) std::abort();
  return 0;
}
