// Feeds arbitrary output lines to the MSBuild action's reader of its logger's lines and to its summary-line
// counting. Nothing may crash or hang, whatever the tags, groups and counts of the lines.
#include <cstdint>

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Core/Kestrix.Core.Startup.h"
#include "FuzzTexts.h"
#include "Kestrix.Core/Core/Actions/DroppingActionContext.h"
#include "RTL/Classes.h"
#include "RTL/Reflection.h"
#include "ZCMSBuildAction.h"

using namespace Kestrix;

namespace {

class TFuzzMSBuildAction : public TZCAction {};
KX_REGISTER_CLASS(TFuzzMSBuildAction, TZCAction) { c.Attribute<SerializeAsAttribute>(u"action.fuzzmsbuild"); }
KX_ACTION_CLASS(TFuzzMSBuildAction, {.ActionName = u"Fuzz MSBuild Action"});

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitCore();
  RegisterActionClass<TFuzzMSBuildAction>();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto action = Make<TFuzzMSBuildAction>();
  auto context = Make<Testing::TDroppingActionContext>();
  action->StartAction(Ref<IZCActionContext>(context.get()));
  auto msbuild = Make<ZCDotNetFrameWork::TMSBuildAction>();
  msbuild->StartAction(Ref<IZCActionContext>(context.get()));
  for (const String& text : FuzzInputTexts(data, size)) {
    ZCDotNetFrameWork::TZCMSBuildStructuredOutputHelper output(action.get());
    output.Start(String(), true);
    TStringList lines;
    lines.SetText(text);
    for (Integer i = 0; i < lines.Count(); ++i) {
      output.ProcessLine(lines[i]);
      msbuild->CheckForErrorsAndWarnings(lines[i]);
    }
  }
  msbuild->EndAction(true);
  action->EndAction(true);
  return 0;
}
