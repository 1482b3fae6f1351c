// Arbitrary text as an AssemblyInfo source of each language, through the model with entries to set and add,
// and through the property-set action's collecting of attribute values. Nothing may crash or hang; a regular
// expression that reaches its match limit may only raise its error.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Core/Kestrix.Core.Startup.h"
#include "FuzzTexts.h"
#include "Kestrix.AssemblyInfo.h"
#include "Kestrix.Core/Core/Actions/DroppingActionContext.h"
#include "Core/PropertySets/Kestrix.Core.PropertySets.Versions.h"
#include "Libraries/RegularExpression/Kestrix.RegularExpression.h"
#include "RTL/Classes.h"
#include "ZCAssemblyInfoToPropertySetAction.h"
#include "FuzzTempFolder.h"

using namespace Kestrix;
using namespace ZCDotNetFrameWork;

namespace {

const char* const kFuzzAssemblyInfoFiles[] = {"a.cs", "a.vb", "a.pas", "a.dpr", "a.jsl", "a.fs", "a.cpp"};

// The folder the collector's files are written to, made once.
std::string& FuzzAssemblyInfoFolder() {
  static std::string folder;
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitCore();
  FuzzAssemblyInfoFolder() = FuzzTempFolder() + "/";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto context = Make<Testing::TDroppingActionContext>();
  auto collector = Make<TAssemblyInfoToPropSetAction>();
  collector->FFailIncompleteVersion = false;
  collector->FFailNoProperties = false;
  collector->StartAction(Ref<IZCActionContext>(context.get()));
  Ref<IPropertySet> set = Make<TZCDotNetVersionInfoPropertySetObject>();
  for (const char* file : kFuzzAssemblyInfoFiles) {
    for (const String& text : FuzzInputTexts(data, size)) {
      Ref<TKestrixAssemblyInfo> model = Make<TKestrixAssemblyInfo>();
      model->AddEntry(u"AssemblyVersion", u"1.2.3.4", false);
      model->AddEntry(u"AssemblyTitle", u"'T'", true);
      model->AddEntry(u"AssemblyTrademark", u"", true);
      TStringList lines;
      lines.SetText(text);
      try {
        model->TestFile(&lines, FromUTF8(file), false);
      } catch (const ERegularExpressionError&) {
      }
    }
    // The same bytes as a file read for a property set: every attribute value passes through the collector.
    const std::string path = FuzzAssemblyInfoFolder() + file;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    collector->FAssemblyInfoPath = FromUTF8(path);
    try {
      collector->DoPropertySetOperation(set);
    } catch (const ERegularExpressionError&) {
    } catch (const EFailAction&) {
      // An attribute value that is no version number: the action's own failure.
    }
  }
  collector->EndAction(true);
  return 0;
}
