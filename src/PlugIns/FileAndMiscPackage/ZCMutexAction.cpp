/*
 * Takes an exclusive lock, keeps it while the child actions run and gives it back when control
 * leaves the container. Execute polls through one of two acquire methods, and both go through
 * TryHold, which sets the held flag and subscribes to the end of the project. Release is the
 * single way out, reached from GetNextActionSource, Reset, the destructor, a project's completion
 * or an Execute without children. FStateLock guards the lock and its flag, because the completion
 * message can arrive on another thread.
 */
#include "ZCMutexAction.h"

#include <cerrno>

#include "Core/Stepping/Kestrix.Core.Stepping.ProjectMessageService.h"
#include "RTL/Clock.h"
#include "RTL/Reflection.h"

namespace ZCFile {

namespace {
// The pause between two attempts. It is spent waiting on the stop event, so a stop ends it early.
constexpr Cardinal kMutexPollMs = 50;
}  // namespace

// A separate reference-counted listener, so a reference kept by the message service never keeps
// the action alive or points at a destroyed one.
class TMutexNotifier : public TInterfacedObject, public virtual IProjectRunnerMessageSubscriber {
 public:
  explicit TMutexNotifier(TZCMutexAction* owner) : FOwner(owner) {}
  void ProjectRunnerMessage(void* message) override {
    auto* notice = static_cast<TProjectCompletedMessage*>(message);
    if (notice->Msg != cProjectCompletedMessage) return;
    // Held during the whole call into the owner, so Detach cannot return while the action is still
    // in use here.
    std::lock_guard<std::mutex> guard(FLock);
    if (FOwner) FOwner->ProjectCompleted(notice->Project);
  }
  void Detach() {
    std::lock_guard<std::mutex> guard(FLock);
    FOwner = nullptr;
  }

 private:
  std::mutex FLock;
  TZCMutexAction* FOwner;
};

TZCMutexAction::TZCMutexAction() : FNotifier(Make<TMutexNotifier>(this)) { SetCanTerminate(true); }

TZCMutexAction::~TZCMutexAction() {
  // Release unsubscribes if the lock is held; Detach then waits for a delivery already under way
  // and turns later ones into no-ops.
  Release();
  FNotifier->Detach();
}

bool TZCMutexAction::IsHeld() {
  std::lock_guard<std::mutex> guard(FStateLock);
  return FHeld;
}

bool TZCMutexAction::GetTimedOut() {
  // The cast comes before the multiplication because minutes times 60000 passes 32 bits from 71583
  // minutes on. A length of 5 gives 300000 ticks.
  return FEnableTimeout && Clock().Ticks() - FStartTicks > static_cast<uint64_t>(FTimeoutLength) * 60000;
}

void TZCMutexAction::StopSignalled() {
  TZCAction::StopSignalled();
  // Wakes a poll that is waiting, so the acquire loop ends without sitting out its pause.
  FStopEvent.SetEvent();
}

void TZCMutexAction::TerminateAction() {
  TZCAction::TerminateAction();
  FStopEvent.SetEvent();
}

bool TZCMutexAction::Execute() {
  FStartTicks = Clock().Ticks();
  // A stop signalled in an earlier run would otherwise end the first wait at once.
  FStopEvent.ResetEvent();
  SendMessage(u"Mutex action running...", TStatusTag::Information);
  if (IsHeld())
    throw EFailAction(u"An internal error has occurred. This action is already holding the mutex value. Please "
                      u"report this error to the Lumacron support team.");
  if (FMode == TZCMutexMode::mmFileLock)
    AcquireLockFile();
  else
    AcquireGlobalMutex();
  // The acquire methods return no result and can come back without the lock, so the held flag
  // decides.
  if (!IsHeld()) throw EFailAction(u"Action Timed out.");
  // With children the lock outlives this call and GetNextActionSource gives it back; without them
  // there is nothing to protect.
  if (!GetFirstExcutableChildAction()) Release();
  return true;
}

void TZCMutexAction::AcquireLockFile() {
  String path;
  if (!TryExpandExpression(u"File Path", FFileName, path, true)) throw EFailAction(u"Failed to expand file path.");
  SendMessage(u"Using file : " + path, TStatusTag::Information);
  while (!GetTimedOut()) {
    // The wait comes before the attempt, so a stop is noticed before the file is touched.
    if (Clock().WaitFor(&FStopEvent, kMutexPollMs)) return;
    // The lock belongs to the open file, so two branches of one process exclude each other too.
    const int err = TryHold([&] { return FMutex.TryAcquireFile(path, FCreateNewFile, FDeleteOnUnlock); });
    if (err == 0) return;
    // A missing file is final only when creating is off; other errors lead to another attempt
    // until the timeout or a stop.
    if (err == ENOENT && !FCreateNewFile) throw EFailAction(u"File not found and \"Create New File\" not enabled.");
  }
}

void TZCMutexAction::AcquireGlobalMutex() {
  String name;
  if (!TryExpandExpression(u"Mutex Name", FMutexName, name, true)) throw EFailAction(u"Failed to expand mutex name.");
  const String fullName = u"Global\\" + name;
  SendMessage(u"Accessing mutex " + fullName, TStatusTag::Information);
  // One lock file per user and name, the one the engine's file mutex of that name takes.
  bool create = false;
  // The first attempt never creates, so ENOENT shows that the mutex does not exist yet. The choice
  // made then is kept in create for the later polls.
  int err = TryHold([&] { return FMutex.TryAcquire(name, false); });
  if (err == ENOENT) {
    if (!FCreateNewMutex) throw EFailAction(u"Mutex object not found. Create new mutex option is disabled.");
    create = true;
    err = TryHold([&] { return FMutex.TryAcquire(name, true); });
  }
  // Captures by reference, so the text reflects the latest err and create at the time of the
  // throw.
  auto failed = [&] {
    return EFailAction((create ? u"Failed to create new mutex object : " : u"Failed to open mutex object : ") +
                       SysErrorMessage(err));
  };
  // EWOULDBLOCK means that another holder has the lock, which is worth waiting for; other errors
  // end the action.
  if (err != 0 && err != EWOULDBLOCK) throw failed();
  SendMessage(u"Acquiring mutex lock...", TStatusTag::Information);
  const uint64_t start = Clock().Ticks();
  const uint64_t limit = static_cast<uint64_t>(FTimeoutLength) * 60000;
  while (err != 0) {
    // A limit of 0 minutes fails on the first pass (0 >= 0) when the lock is busy, while a free
    // lock is taken because the loop is never entered.
    if (FEnableTimeout && Clock().Ticks() - start >= limit)
      throw EFailAction(u"Timed out after " + IntToStr(static_cast<Int64>(FTimeoutLength)) + u" minutes.");
    if (Clock().WaitFor(&FStopEvent, kMutexPollMs)) {
      SendMessage(u"Stopped.", TStatusTag::Error);
      return;
    }
    err = TryHold([&] { return FMutex.TryAcquire(name, create); });
    if (err != 0 && err != EWOULDBLOCK) throw failed();
  }
  SendMessage(FMutex.Abandoned() ? u"Mutex acquired...was abandoned by previous owner." : u"Mutex acquired...",
              TStatusTag::Information);
}

int TZCMutexAction::TryHold(const std::function<int()>& attempt) {
  {
    // The attempt and the flag change under one lock, so Release on another thread cannot see the
    // lock taken but the flag still false.
    std::lock_guard<std::mutex> guard(FStateLock);
    const int err = attempt();
    if (err != 0) return err;
    FHeld = true;
  }
  if (Ref<IProjectRunnerMessageService> service = ProjectRunnerMessageService())
    service->SubScribe(Ref<IProjectRunnerMessageSubscriber>(FNotifier.get()),
                       static_cast<Integer>(cProjectCompletedMessage));
  return 0;
}

void TZCMutexAction::Release() {
  {
    std::lock_guard<std::mutex> guard(FStateLock);
    // Makes repeated calls harmless: of several callers only the first one releases and
    // unsubscribes.
    if (!FHeld) return;
    FMutex.Release();
    FHeld = false;
  }
  // Outside the state lock: the service waits for a delivery on another thread, which may be waiting for it.
  if (Ref<IProjectRunnerMessageService> service = ProjectRunnerMessageService())
    service->UnSubScribe(Ref<IProjectRunnerMessageSubscriber>(FNotifier.get()));
}

void TZCMutexAction::ProjectCompleted(const Ref<IZCProject>& project) {
  // Completion of another project must not drop this lock.
  if (project && project == GetProject()) Release();
}

void TZCMutexAction::GetNextActionSource(TZCNextActionSourceState, TZCNextAction& next) {
  // These two results mean that the run is leaving the container, so the children are done. Other
  // results keep the lock.
  if (next == TZCNextAction::naDelegateToParent || next == TZCNextAction::naParentNextSibling) Release();
}

String TZCMutexAction::GetFormattedDescription() {
  if (FMode == TZCMutexMode::mmFileLock)
    return FFileName.empty() ? TZCAction::GetFormattedDescription() : Format(u"Lock File [ %s ]", {FFileName});
  return FMutexName.empty() ? TZCAction::GetFormattedDescription() : Format(u"Acquire Mutex [ %s ]", {FMutexName});
}

// The defaults repeat the field initialisers of the class; keep the two in step.
KX_REGISTER_CLASS(TZCMutexAction, TZCAction) {
  c.Attribute<SerializeAsAttribute>(u"action.mutex");
  c.Property(u"Mode", &T::FMode).Default(TZCMutexMode::mmFileLock);
  c.Property(u"FileName", &T::FFileName);
  c.Property(u"MutexName", &T::FMutexName);
  c.Property(u"CreateNewFile", &T::FCreateNewFile).Default(true);
  c.Property(u"DeleteOnUnlock", &T::FDeleteOnUnlock).Default(false);
  c.Property(u"CreateNewMutex", &T::FCreateNewMutex).Default(true);
  c.Property(u"TimeoutLength", &T::FTimeoutLength).Default(0u);
  c.Property(u"EnableTimeout", &T::FEnableTimeout).Default(false);
}
KX_ACTION_CLASS(TZCMutexAction, {.ActionName = u"Mutex/Lock File Action", .Keywords = u"critical section"});

}  // namespace ZCFile
