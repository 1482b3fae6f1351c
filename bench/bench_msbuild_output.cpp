// The MSBuild action's reading of its logger: 1,000,000 logger lines ("|NN|text": messages, warnings, errors
// and nested project, target and task groups) through ProcessLine to a context that drops the records, against
// the same lines sent as plain Information messages. Target: at most 1.3 times the plain sending.
#include <cstdio>
#include <vector>

#include "BenchSupport.h"
#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Kestrix.Core/Core/Actions/DroppingActionContext.h"
#include "RTL/Reflection.h"
#include "ZCMSBuildStructuredOuput.h"

using namespace Kestrix;

namespace {

constexpr int cMSBuildBenchLines = 1000000;

class TMSBuildBenchAction : public TZCAction {};
KX_REGISTER_CLASS(TMSBuildBenchAction, TZCAction) { c.Attribute<SerializeAsAttribute>(u"action.benchmsbuild"); }
KX_ACTION_CLASS(TMSBuildBenchAction, {.ActionName = u"MSBuild Bench Action"});

// A project's build: each task inside a target inside the project, most lines messages.
std::vector<String> MSBuildBenchLines() {
  std::vector<String> lines;
  lines.reserve(cMSBuildBenchLines);
  lines.push_back(u"|13|/src/app/App.csproj");
  for (int i = 0; lines.size() < cMSBuildBenchLines - 1; ++i) {
    if (i % 40 == 0) lines.push_back(u"|14|CoreCompile" + IntToStr(i));
    if (i % 8 == 0) lines.push_back(u"|15|Csc");
    if (i % 97 == 0)
      lines.push_back(u"|11|src/Unit" + IntToStr(i) + u".cs(12,5): warning CS0168: The variable is never used");
    else
      lines.push_back(u"|10|Compiling src/Unit" + IntToStr(i) + u".cs for the release configuration of the app");
    if (i % 8 == 7) lines.push_back(u"|16|");
    if (i % 40 == 39) lines.push_back(u"|16|");
  }
  lines.push_back(u"|16|");
  return lines;
}

}  // namespace

int main(int argc, char** argv) {
  InitCore();
  RegisterActionClass<TMSBuildBenchAction>();
  Bench::SetFilter(argc, argv);
  const std::vector<String> lines = MSBuildBenchLines();
  Bench::PrintHeader();

  Ref<TMSBuildBenchAction> action = Make<TMSBuildBenchAction>();
  Ref<Testing::TDroppingActionContext> context = Make<Testing::TDroppingActionContext>();
  action->StartAction(Ref<IZCActionContext>(context.get()));
  ZCDotNetFrameWork::TZCMSBuildStructuredOutputHelper output(action.get());
  output.Start(u"/src/app/App.csproj", true);
  Bench::Compare("MSBuild logger lines through `ProcessLine`, 1,000,000 lines", "the lines as plain messages", 1.3, 5,
                 [&] {
                   for (const String& line : lines) output.ProcessLine(line);
                 },
                 [&] {
                   for (const String& line : lines) action->SendMessage(line, TStatusTag::Information);
                 });
  std::printf("\nwarnings counted: %d\n", output.GetWarningCount());
  action->EndAction(true);
  return 0;
}
