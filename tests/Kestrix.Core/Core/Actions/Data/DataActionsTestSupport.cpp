/*
 * Runs one action against a recording context and turns the recorded calls into text lines that a
 * test can compare. RunAction drives the action through start, execute and end, then uses
 * MessageLines to pick out the messages and gathers the metrics itself. RegisteredTypes does the
 * same for registration routines, with a temporary service in place of the installed one.
 */
#include "DataActionsTestSupport.h"

#include "Core/Kestrix.Core.Interfaces.h"

namespace Kestrix::Testing {

std::vector<String> MessageLines(TRecordingActionContext& context) {
  // Indexed by the numeric value of the call's tag, so the order must match the enum and a new tag
  // needs an entry here.
  static const char16_t* const tags[] = {u"I:", u"S:", u"W:", u"E:", u"D:"};
  std::vector<String> lines;
  for (const TContextCall& call : context.Calls())
    if (call.Operation == u"SendMessage") lines.push_back(tags[static_cast<int>(call.Tag)] + call.Text);
  return lines;
}

TActionRun RunAction(TZCAction* action, const Ref<IZCProject>& project, bool isAsync) {
  auto context = Make<TRecordingActionContext>();
  context->Project = project;
  context->IsAsync = isAsync;
  action->StartAction(Ref<IZCActionContext>(context.get()));
  TActionRun run;
  try {
    run.Result = action->Execute();
  } catch (...) {
    // An action that throws is still ended, as failed, before the exception goes on to the test.
    action->EndAction(false);
    throw;
  }
  action->EndAction(run.Result);
  // Collected after EndAction, so anything sent while ending is included.
  run.Messages = MessageLines(*context);
  for (const TContextCall& call : context->Calls()) {
    if (call.Operation == u"SendMetricString") run.Metrics.push_back(call.Text);
    if (call.Operation == u"SendMetricInt") run.Metrics.push_back(call.Text + u":" + IntToStr(call.Number));
  }
  return run;
}

void AddVariable(const Ref<IVariableNameSpace>& ns, const String& name, TVariableType type, const String& value) {
  ns->AddVariable(name, u"", type, u"", value, false, false, false, u"", u"");
  ns->GetVariable(name)->SetAsString(value);
}

}  // namespace Kestrix::Testing

#include "Core/Actions/Kestrix.Core.Actions.Service.h"
#include "Core/Kestrix.Core.IoC.h"

namespace Kestrix::Testing {

std::vector<String> RegisteredTypes(std::initializer_list<void (*)()> routines) {
  Ref<ICoreActionService> service = NewCoreActionService();
  // Both overrides are scoped to this function, so the routines must run before it returns; the
  // previous registrations come back on exit.
  TCoreIoC::TScopedOverride<ICoreActionService> installed(true, [service] { return service; });
  TSerializationRegistry::TScopedRegistrations serialization;
  for (auto routine : routines) routine();
  std::vector<String> types;
  for (const Ref<IBuildActionCategory>& category : Supports<ICoreActionServiceEx>(service)->GetCategories())
    for (const Ref<IBuildActionInfo>& info : category->GetActions())
      types.push_back(category->GetName() + u"|" + info->GetName());
  return types;
}

}  // namespace Kestrix::Testing
