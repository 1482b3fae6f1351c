#include "Core/Actions/Kestrix.Core.Actions.ParallelActionGroupAction.h"

#include <algorithm>
#include <exception>
#include <thread>

#include "Core/Actions/Kestrix.Core.Actions.Service.h"
#include "Core/Stepping/Kestrix.Core.Stepping.Target.Runner.Thread.h"
#include "Core/Stepping/Kestrix.Core.Stepping.Target.h"
#include "RTL/Clock.h"
#include "RTL/Reflection.h"
#include "RTL/Tasks.h"

namespace Kestrix {

namespace {

// Flow-control kinds that only make sense in the walk of one list, so never as a branch of their own.
bool IsBannedAsImmediateChild(TZCActionType kind) {
  switch (kind) {
    case TZCActionType::atTryAction:
    case TZCActionType::atCatchAction:
    case TZCActionType::atFinallyAction:
    case TZCActionType::atEndAction:
    case TZCActionType::atElseAction:
    case TZCActionType::atExitActionListAction:
      return true;
    default:
      return false;
  }
}

// Depth first: each child, then its subtree, then the next child.
Ref<IZCAction> FirstBannedBelow(const Ref<IZCAction>& action) {
  const Integer n = action->GetChildActionCount();
  for (Integer i = 0; i < n; ++i) {
    Ref<IZCAction> child = action->GetChildAction(i);
    if (!child->CanRunUnderAsync()) return child;
    if (Ref<IZCAction> below = FirstBannedBelow(child)) return below;
  }
  return nullptr;
}

void AppendJoined(String& text, const String& addition, const String& separator) {
  text = text.empty() ? addition : text + separator + addition;
}

}  // namespace

TZCParallelGroupAction::TZCParallelGroupAction() {
  GetVariableNameSpace()->SetName(u"Async Group");
  SetCanTerminate(true);
}

TZCParallelGroupAction::~TZCParallelGroupAction() = default;

String TZCParallelGroupAction::GetFormattedDescription() {
  String settings;
  if (FDisableAsync) {
    settings = u"[Async Disabled]";
  } else {
    String parts;
    if (FLimitThreads) parts = u"Thread Limit: " + IntToStr(FMaxThreads);
    if (FThreadStartDelayMs > 0)
      AppendJoined(parts, u"Delay Start: " + IntToStr(static_cast<Int64>(FThreadStartDelayMs)) + u"ms", u", ");
    if (!parts.empty()) settings = u"[" + parts + u"]";
  }
  return GetActionName() + u" " + settings;
}

void TZCParallelGroupAction::GetNextActionSource(TZCNextActionSourceState state, TZCNextAction& next) {
  TGroupAction::GetNextActionSource(state, next);
  // The branches ran the children already, unless they are walked here one after another.
  if (!(FRunDisableAsync.load() || (FStepping.load() && !FRanAsync.load()))) next = TZCNextAction::naDelegateToParent;
}

void TZCParallelGroupAction::StopSignalled() {
  TGroupAction::StopSignalled();
  FBranchStop->Cancel();
  FFinishedEvent.SetEvent();
}

void TZCParallelGroupAction::TerminateAction() {
  TGroupAction::TerminateAction();
  {
    std::lock_guard<std::mutex> hold(FActivationLock);
    if (!FAsyncActive.load()) {
      // No branch runs yet (or none any more): the branch stop keeps every one of this execution from starting.
      FBranchStop->Cancel();
      return;
    }
  }
  {
    TLockGuard hold(FLock2);
    if (FAsyncActive.load())  // else collected meanwhile
      for (TThreadItem& item : FThreads)
        if (item.RunnerThread && !item.RunnerThread->GetFinished()) item.RunnerThread->TerminateAction();
  }
  // Only now: the wait for the branches stops every unfinished branch once it sees the request, so woken
  // before the offers it would turn the terminate of the running branches into a stop. Woken here, it sees
  // the request at once, not at its next poll.
  FBranchStop->Cancel();
  FFinishedEvent.SetEvent();
}

String TZCParallelGroupAction::GetErrors() {
  {
    std::lock_guard<std::mutex> hold(FTextLock);
    if (!FErrorsText.empty()) return FErrorsText;
  }
  return TGroupAction::GetErrors();
}

String TZCParallelGroupAction::GetErrorActionDescription() {
  {
    std::lock_guard<std::mutex> hold(FTextLock);
    if (!FErrorDescriptionText.empty()) return FErrorDescriptionText;
  }
  return TGroupAction::GetErrorActionDescription();
}

void TZCParallelGroupAction::ResetBuildStatus() {
  TGroupAction::ResetBuildStatus();
  FRanAsync.store(false);
}

bool TZCParallelGroupAction::CheckChildren() {
  bool misplaced = false;
  const Integer n = GetChildActionCount();
  for (Integer i = 0; i < n; ++i) {
    Ref<IZCAction> child = GetChildAction(i);
    if (!IsBannedAsImmediateChild(child->GetActionType())) continue;
    SendMessage(u"Action : " + child->GetDescription() + u" - cannot be an immediate child of an async group!",
                TStatusTag::Error);
    misplaced = true;
  }
  if (misplaced) return false;
  if (Ref<IZCAction> banned = FirstBannedBelow(Ref<IZCAction>(this))) {
    SendMessage(u"Action : " + banned->GetDescription() + u" - cannot run under async groups!", TStatusTag::Error);
    SendMessage(u"Unsupported actions found under ASync action group.", TStatusTag::Error);
    return false;
  }
  return true;
}

// The branch's run records name this run of the group as their parent: the pseudo root carries the group's id
// and run count, the pseudo list the run instance of the list being run.
void TZCParallelGroupAction::PrepareBranch(size_t i, const Ref<IZCActionContext>& context) {
  Ref<ITarget> current = context->GetCurrentActionList();
  auto pseudo = Make<TTarget>(current ? current->GetTargetID() : String(), GetVariableNameSpace());
  Ref<IZCAction> root = pseudo->GetRootAction();
  root->SetObjectID(GetObjectID());
  root->SetRunCount(GetRunCount());
  if (current) pseudo->SetRunInstance(current->GetRunInstance());
  FThreads[i].Target = Ref<ITarget>(pseudo.get());
  // The child stays in the group's list; only its parent link moves, and with it its local namespace.
  Ref<IZCAction> child = FBranches[i];
  child->InternalSetParent(root);
  root->AddChildAction(child);
  if (Ref<IOwnsVariableNamespace> owner = Supports<IOwnsVariableNamespace>(child)) owner->UpdateNamespaceParent();
  Ref<IStepper> stepper = context->GetStepper();
  TTargetRunnerThread* thread =
      New<TTargetRunnerThread>(*FPool, GetProject(), stepper->GetCancellationToken(), context->GetDependencyChain(),
                               GetVariableNameSpace(), context->GetApplicationInstance(), FThreads[i].Target);
  FThreads[i].RunnerThread = thread;
  thread->SetOnRunnerTerminate([this] { OnThreadTerminate(); });
}

void TZCParallelGroupAction::ReleaseBranch(size_t i) {
  TThreadItem& item = FThreads[i];
  Ref<IZCAction> child = FBranches[i];
  if (item.Target && child) {
    if (Ref<IZCAction> root = item.Target->GetRootAction()) root->RemoveChildAction(child);
    child->InternalSetParent(Ref<IZCAction>(this));
    if (Ref<IOwnsVariableNamespace> owner = Supports<IOwnsVariableNamespace>(child)) owner->UpdateNamespaceParent();
  }
  FBranches[i] = nullptr;
  if (item.RunnerThread) item.RunnerThread->Free();
  item.RunnerThread = nullptr;
  item.Target = nullptr;
}

void TZCParallelGroupAction::AbandonBranches() {
  FBranchStop->Cancel();  // so that no ending branch starts another
  for (TThreadItem& item : FThreads) {
    TLockGuard hold(FLock2);
    if (item.RunnerThread) item.RunnerThread->StopSignalled();
  }
  try {
    WaitForBranches();
  } catch (...) {
    // every branch was still waited for; the error that ends Execute is the first one
  }
  FAsyncActive.store(false);
  {
    TLockGuard hold(FLock2);
    for (size_t i = 0; i < FThreads.size(); ++i) ReleaseBranch(i);
    FThreads.clear();
    FBranches.clear();
  }
  FreePool();
}

// Its threads wait for work only: freeing it waits for no branch.
void TZCParallelGroupAction::FreePool() { FreeAndNil(FPool); }

// Holding neither lock: an ending branch's handler takes both.
void TZCParallelGroupAction::WaitForBranches() {
  std::vector<TTargetRunnerThread*> threads;
  {
    TLockGuard hold(FLock2);
    for (const TThreadItem& item : FThreads)
      if (item.RunnerThread) threads.push_back(item.RunnerThread);
  }
  std::exception_ptr error;
  for (TTargetRunnerThread* thread : threads) {
    try {
      thread->WaitFor();
    } catch (...) {
      // work the main thread pumped meanwhile raised: every branch is still waited for first
      if (!error) error = std::current_exception();
    }
  }
  if (error) std::rethrow_exception(error);
}

bool TZCParallelGroupAction::Execute() {
  bool result = true;
  FBuildStopped.store(false);
  FAsyncActive.store(false);
  {
    // A terminate since this run of the action started holds for this execution; one of an earlier run does
    // not (the run's start cleared the terminated state).
    std::lock_guard<std::mutex> hold(FActivationLock);
    FBranchStop->Reset();
    if (GetTerminated()) FBranchStop->Cancel();
  }
  FFinishedEvent.ResetEvent();
  {
    std::lock_guard<std::mutex> hold(FTextLock);
    FErrorsText.clear();
    FErrorDescriptionText.clear();
  }
  FRunDisableAsync.store(FDisableAsync);
  FRunMaxThreads = FMaxThreads;
  FRunLimitThreads = FLimitThreads;
  FRunThreadStartDelayMs = FThreadStartDelayMs;

  if (!CheckChildren()) return false;
  Ref<IZCActionContext> context = GetActionContext();
  if (!context) throw EAssertionFailed(u"The async group runs only in an action list");
  Ref<IStepper> stepper = context->GetStepper();
  if (!stepper) throw EAssertionFailed(u"The async group needs the run's stepper");
  FStepping.store(stepper->GetStepMode() == TSteppingMode::SteppingInto);
  if (FStepping.load() || FRunDisableAsync.load()) {
    SendMessage(u"Async disabled - running child actions sequentially", TStatusTag::Information);
    return true;
  }
  SendMessage(u"Running child actions asynchronously", TStatusTag::Information);
  if (FRunLimitThreads) SendMessage(u"Thread Limit: " + IntToStr(FRunMaxThreads), TStatusTag::Information);
  if (FRunThreadStartDelayMs > 0)
    SendMessage(u"Delay Start: " + IntToStr(static_cast<Int64>(FRunThreadStartDelayMs)) + u"ms",
                TStatusTag::Information);
  FRanAsync.store(true);

  std::vector<Ref<IZCAction>> branches;
  const Integer childCount = GetChildActionCount();
  for (Integer i = 0; i < childCount; ++i) {
    Ref<IZCAction> child = GetChildAction(i);
    if (child->GetEnabled() && child->GetActionType() != TZCActionType::atCommentAction) branches.push_back(child);
  }
  const Integer count = static_cast<Integer>(branches.size());

  Integer firstStarts = count;
  std::exception_ptr prepareError;
  {
    TLockGuard hold(FLock2);
    FBranches = std::move(branches);
    FThreads.assign(FBranches.size(), TThreadItem{});
    const Integer limit = std::max<Integer>(FRunMaxThreads, 1);
    if (FRunLimitThreads && count >= limit) firstStarts = limit;
    FRunning.store(firstStarts);
    FPending.store(count - firstStarts);
    // A pending branch runs only when a running one ends, so firstStarts threads are all it ever needs.
    if (count > 0) FPool = New<TTargetRunnerThreadPool>(firstStarts);
    try {
      for (size_t i = 0; i < FThreads.size(); ++i) PrepareBranch(i, context);
    } catch (...) {
      prepareError = std::current_exception();
    }
  }
  if (prepareError) {
    AbandonBranches();
    std::rethrow_exception(prepareError);
  }
  {
    // A terminate sees the branches active, so it offers itself to them, or it stopped them before this.
    std::lock_guard<std::mutex> hold(FActivationLock);
    FAsyncActive.store(true);
  }

  if (!FBranchStop->IsCancelled()) {
    try {
      for (Integer i = 0; i < firstStarts; ++i) {
        {
          TLockGuard hold(FLock2);
          FThreads[static_cast<size_t>(i)].RunnerThread->Start();
        }
        if (FBranchStop->IsCancelled()) break;
        if (FRunThreadStartDelayMs > 0) Clock().WaitFor(FBranchStop->Event(), FRunThreadStartDelayMs);
        if (FBranchStop->IsCancelled()) break;
      }
    } catch (...) {
      // no thread could be made for a branch
      std::exception_ptr startError = std::current_exception();
      AbandonBranches();
      std::rethrow_exception(startError);
    }
  }
  while (FRunning.load() > 0 && !FBranchStop->IsCancelled()) FFinishedEvent.WaitFor(100);
  std::this_thread::yield();
  if (FBranchStop->IsCancelled()) {
    // A thread never started then ends without running its branch.
    for (size_t i = 0; i < FThreads.size(); ++i) {
      TLockGuard hold(FLock2);
      TTargetRunnerThread* thread = FThreads[i].RunnerThread;
      if (thread && !thread->GetFinished()) thread->StopSignalled();
    }
  }
  while (FRunning.load() >= 1) FFinishedEvent.WaitFor(100);
  std::exception_ptr waitError;
  try {
    WaitForBranches();
  } catch (...) {
    waitError = std::current_exception();
  }
  FAsyncActive.store(false);

  {
    TLockGuard hold(FLock2);
    for (size_t i = 0; i < FThreads.size(); ++i) {
      TTargetRunnerThread* thread = FThreads[i].RunnerThread;
      result = result && thread->GetRunResult();
      if (!result) {
        std::lock_guard<std::mutex> text(FTextLock);
        AppendJoined(FErrorsText, thread->GetErrors(), u"\r\n\r\n");
        AppendJoined(FErrorDescriptionText, thread->GetErrorActionDescription(), u"\r\n\n\n");
      }
      if (thread->GetBuildStopped()) {
        FBuildStopped.store(true);
        result = result && thread->GetBuildStoppedResult();
      }
      ReleaseBranch(i);
    }
    FThreads.clear();
    FBranches.clear();
  }
  FreePool();
  if (waitError) std::rethrow_exception(waitError);
  return result && !GetTerminated();
}

void TZCParallelGroupAction::OnThreadTerminate() {
  TLockGuard one(FLock1);
  TLockGuard two(FLock2);
  if (FAsyncActive.load() && FPending.load() > 0 && !FBranchStop->IsCancelled() && !GetTerminated()) {
    const size_t next = FThreads.size() - static_cast<size_t>(FPending.load());
    FThreads[next].RunnerThread->Start();
    FPending.fetch_sub(1);
  } else if (FRunning.fetch_sub(1) == 1) {
    FFinishedEvent.SetEvent();
  }
}

KX_REGISTER_CLASS(TZCParallelGroupAction, TGroupAction) {
  c.Attribute<SerializeAsAttribute>(u"action.group.parallel");
  c.Property(u"DisableAsync", &T::GetDisableAsync, &T::SetDisableAsync);
  c.Property(u"ThreadStartDelay", &T::GetThreadStartDelay, &T::SetThreadStartDelay).Stored(false);
  c.Property(u"ThreadStartDelayMs", &T::GetThreadStartDelayMs, &T::SetThreadStartDelayMs);
  c.Property(u"LimitThreads", &T::GetLimitThreads, &T::SetLimitThreads);
  c.Property(u"MaxThreads", &T::GetMaxThreads, &T::SetMaxThreads);
}
KX_ACTION_CLASS(TZCParallelGroupAction, {.ActionName = u"ASync Action Group", .Keywords = u"Parallel Thread Multiple"});

namespace ParallelActionGroupAction {
void RegisterAction() {
  ActionService()->RegisterAction(u"Flow Control", ActionClassOf<TZCParallelGroupAction>(), u"PARALLELACTIONGROUP");
}
}  // namespace ParallelActionGroupAction

}  // namespace Kestrix
