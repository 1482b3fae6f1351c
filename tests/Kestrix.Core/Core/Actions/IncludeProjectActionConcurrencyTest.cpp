/*
 * Runs an included project containing a long delay while a second thread keeps asking the include
 * action to stop. The child and host files are written first, then the include is started by hand
 * with a recording context, the way a runner would drive it. The test passes when the include
 * fails well before the delay could end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Core/Actions/Kestrix.Core.Actions.Delay.h"
#include "Core/Actions/Kestrix.Core.Actions.IncludeProjectAction.h"
#include "Core/Kestrix.Core.Application.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Project/Kestrix.Core.Project.Utils.h"
#include "Core/Stepping/Kestrix.Core.Stepping.Stepper.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "Kestrix.Core/Core/Actions/RecordingActionContext.h"
#include "RTL/Clock.h"
#include "RTL/Tasks.h"
#include "TestSupport.h"

namespace Kestrix::Testing {
namespace {

// Stops sent from another thread while the included list starts, runs a long delay and winds down reach the
// included runner only while it exists; the delay ends at once and the include fails.
TEST(IncludeProjectActionConcurrency, AStopDuringTheIncludedRunEndsIt) {
  TempDir dir;
  TScopedEnv env("TMPDIR", dir.Str());
  const auto write = [&](const char* name, const std::function<void(const Ref<IZCAction>&)>& fill) {
    Ref<IZCProject> project = TCoreIoC::Resolve<IZCProject>();
    fill(project->GetActionLists()->GetListByName(u"Default")->GetRootAction());
    const String file = FromUTF8((dir.Path() / name).string());
    EXPECT_TRUE(TProjectWriterFactory::CreateWriter(file)->WriteToFile(project, file, nullptr));
    return file;
  };
  const String child = write("child.lmp5", [](const Ref<IZCAction>& root) {
    Ref<TZCDelayAction> delay = Make<TZCDelayAction>();
    // Must outlast the limit checked at the end, or finishing in time would prove nothing.
    SetPropAsString(delay.get(), u"Delay", u"60000");
    root->AddChildAction(Ref<IZCAction>(delay.get()));
  });
  const String host = write("host.lmp5", [&](const Ref<IZCAction>& root) {
    Ref<TIncludeProjectAction> include = Make<TIncludeProjectAction>();
    SetPropAsString(include.get(), u"ProjectFile", child);
    root->AddChildAction(Ref<IZCAction>(include.get()));
  });
  Ref<IZCApplicationInstance> app = NewApplicationInstance(false);
  ASSERT_TRUE(app->LoadProject(host, TProjectLogMode::DontLoad, nullptr, false, nullptr));
  Ref<TRecordingActionContext> context = Make<TRecordingActionContext>();
  context->Project = app->GetProject();
  context->ApplicationInstance = app;
  context->Stepper = Ref<IStepper>(Make<TStepper>(CreateCancellationToken()).get());
  Ref<IZCAction> include = app->GetProject()->GetActionLists()->GetListByName(u"Default")->GetRootAction()->GetChildAction(0);

  std::atomic<bool> done{false};
  std::thread stopper([&] {
    // Repeats because an early signal may find no included runner yet. The cap of 400 rounds at 25
    // ms, about ten seconds, lets the thread end even if done is never set.
    for (int i = 0; i < 400 && !done.load(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      include->StopSignalled();
      include->TerminateAction();
    }
  });
  const uint64_t started = Clock().Ticks();
  include->StartAction(Ref<IZCActionContext>(context.get()));
  const bool result = include->DoExecute();
  include->EndAction(result);
  // Set after EndAction so that stops also arrive while the run winds down. The join must precede
  // CloseProject and the end of the scope, as the thread uses include by reference.
  done.store(true);
  stopper.join();
  EXPECT_FALSE(result);
  EXPECT_LT(Clock().Ticks() - started, 30000u);
  app->CloseProject();
}

}  // namespace
}  // namespace Kestrix::Testing
