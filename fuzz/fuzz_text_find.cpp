// Feeds arbitrary bytes as a source file through the Text Find / Replace action of the ZCFile plug-in (loaded
// through the package loader) with literal, wildcard and regular-expression searches that write back to the
// file. Nothing may crash or hang, and a run that finds no match must leave the file's bytes as they were.
#include <unistd.h>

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
#include "Kestrix.Core/Core/Actions/DroppingActionContext.h"
#include "FuzzTempFolder.h"

using namespace Kestrix;

namespace {

class TNoMatchContext : public Testing::TDroppingActionContext {
 public:
  bool NoMatch = false;
  void SendMessage(const Ref<IZCAction>&, const String& text, TStatusTag) override {
    if (text == u"No matches were found.") NoMatch = true;
  }
};

std::string gFile;

std::string ReadAll() {
  std::ifstream in(gFile, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitCore();
  if (!CorePackageLoaderService()->LoadPackage(FromUTF8(ZCFILE_LIBRARY), NewPackageLoadContext(false))) std::abort();
  gFile = FuzzTempFolder() + "/source.txt";
  return 0;
}

// Byte 0 picks the search (literal, wildcard or regular expression) and its case rule; the rest is the file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  {
    std::ofstream out(gFile, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  static TZCActionClass cls = ActionService()->FindActionClass(u"Text Find / Replace");
  if (!cls) std::abort();
  Ref<IZCAction> action = cls->Create();
  TObject* impl = action->GetObjectImplmentation();
  SetPropAsString(impl, u"SourcePath", FromUTF8(gFile));
  SetPropAsString(impl, u"ReplacementMode", u"trOriginalFile");
  SetPropAsString(impl, u"ReplacementText", u"$1-");
  SetPropAsString(impl, u"ExpandVarsWhenReplacing", u"False");
  SetPropAsString(impl, u"CaseSensitive", (data[0] & 4) ? u"False" : u"True");
  switch (data[0] % 3) {
    case 0:
      SetPropAsString(impl, u"SearchString", u"foo");
      break;
    case 1:
      SetPropAsString(impl, u"SearchString", u"f*o?");
      SetPropAsString(impl, u"MatchWildcards", u"True");
      SetPropAsString(impl, u"Substitute", u"True");
      break;
    default:
      SetPropAsString(impl, u"SearchString", u"(a|b)+c|^\\w*$");
      SetPropAsString(impl, u"MatchRegExpr", u"True");
      SetPropAsString(impl, u"Substitute", u"True");
      break;
  }
  auto context = Make<TNoMatchContext>();
  action->StartAction(Ref<IZCActionContext>(context.get()));
  const bool result = action->DoExecute();
  action->EndAction(result);
  if (context->NoMatch && ReadAll() != bytes) std::abort();
  return 0;
}
