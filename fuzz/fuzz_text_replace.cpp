// Feeds arbitrary bytes as a file through the deprecated Text Replace action of the ZCFile plug-in (loaded
// through the package loader), line by line and by regular expression, written back to the file. Nothing may
// crash or hang, and a run that replaced nothing must leave the file's bytes as they were.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Core/Actions/Kestrix.Core.Actions.Service.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Packages/Kestrix.Core.Packages.LoaderService.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "FuzzInputFile.h"
#include "Kestrix.Core/Core/Actions/DroppingActionContext.h"

using namespace Kestrix;

namespace {

class TNothingReplacedContext : public Testing::TDroppingActionContext {
 public:
  bool NothingReplaced = false;
  void SendMessage(const Ref<IZCAction>&, const String& text, TStatusTag) override {
    if (text.find(u" matches found, 0 replaced in file : ") != String::npos) NothingReplaced = true;
  }
};

std::string ReadAll(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitCore();
  if (!CorePackageLoaderService()->LoadPackage(FromUTF8(ZCFILE_LIBRARY), NewPackageLoadContext(false))) std::abort();
  return 0;
}

// Byte 0 picks the mode, the case rule, whole words and the budget; the rest is the file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string& file = WriteFuzzInputFile("fuzz_text_replace", data + 1, size - 1);
  static TZCActionClass cls = ActionService()->FindActionClass(u"Text Replace (Deprecated)");
  if (!cls) std::abort();
  Ref<IZCAction> action = cls->Create();
  TObject* impl = action->GetObjectImplmentation();
  SetPropAsString(impl, u"Filename", FromUTF8(file));
  SetPropAsString(impl, u"DoReplaceText", u"True");
  SetPropAsString(impl, u"ReplaceText", u"ab");
  SetPropAsString(impl, u"CaseSensitive", (data[0] & 2) ? u"False" : u"True");
  SetPropAsString(impl, u"WholeWordsOnly", (data[0] & 4) ? u"True" : u"False");
  SetPropAsString(impl, u"DoRepeat", (data[0] & 8) ? u"2" : u"0");
  if (data[0] & 1) {
    SetPropAsString(impl, u"SearchText", u"(a|b)+c|^\\w*$");
    SetPropAsString(impl, u"MatchRegularExpression", u"True");
  } else {
    SetPropAsString(impl, u"SearchText", u"a");
  }
  auto context = Make<TNothingReplacedContext>();
  action->StartAction(Ref<IZCActionContext>(context.get()));
  const bool result = action->DoExecute();
  action->EndAction(result);
  if (context->NothingReplaced && ReadAll(file) != bytes) std::abort();
  return 0;
}
