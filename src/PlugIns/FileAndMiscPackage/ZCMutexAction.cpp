#include "ZCMutexAction.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

#include "Core/Classes/Kestrix.Core.Classes.FileMutex.h"
#include "Core/Stepping/Kestrix.Core.Stepping.ProjectMessageService.h"
#include "RTL/Clock.h"
#include "RTL/Reflection.h"

namespace ZCFile {

namespace {
constexpr Cardinal kMutexPollMs = 50;

// Field 22 of /proc/PID/stat: when the process started, which tells it apart from a later one of the same id.
std::string MutexProcessStart(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return {};
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i)
    if (i == 22) return field;
  return {};
}

std::string MutexReadOwner(int fd) {
  std::string text;
  char buffer[128];
  ssize_t n;
  off_t at = 0;
  while ((n = ::pread(fd, buffer, sizeof buffer, at)) > 0) {
    text.append(buffer, static_cast<size_t>(n));
    at += n;
  }
  return text;
}

// A previous holder recorded itself and is gone: it ended without giving the mutex back.
bool MutexOwnerAbandoned(const std::string& owner) {
  std::istringstream in(owner);
  long pid = 0;
  std::string start;
  if (!(in >> pid >> start)) return false;
  return MutexProcessStart(pid) != start;
}

void MutexWriteOwner(int fd) {
  const std::string text = std::to_string(::getpid()) + " " + MutexProcessStart(::getpid()) + "\n";
  if (::ftruncate(fd, 0) == 0 && ::pwrite(fd, text.data(), text.size(), 0) < 0) {
    // The record only serves the next holder's notice; the lock is held all the same.
  }
}

bool MutexSameFile(int fd, const std::string& path) {
  struct stat held {}, named {};
  return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}
}  // namespace

class TMutexNotifier : public TInterfacedObject, public virtual IProjectRunnerMessageSubscriber {
 public:
  explicit TMutexNotifier(TZCMutexAction* owner) : FOwner(owner) {}
  void ProjectRunnerMessage(void* message) override {
    auto* notice = static_cast<TProjectCompletedMessage*>(message);
    if (notice->Msg != cProjectCompletedMessage) return;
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
  Release();
  FNotifier->Detach();
}

bool TZCMutexAction::IsHeld() {
  std::lock_guard<std::mutex> guard(FStateLock);
  return FHeldFd >= 0;
}

bool TZCMutexAction::GetTimedOut() {
  return FEnableTimeout && Clock().Ticks() - FStartTicks > static_cast<uint64_t>(FTimeoutLength) * 60000;
}

void TZCMutexAction::StopSignalled() {
  TZCAction::StopSignalled();
  FStopEvent.SetEvent();
}

void TZCMutexAction::TerminateAction() {
  TZCAction::TerminateAction();
  FStopEvent.SetEvent();
}

bool TZCMutexAction::Execute() {
  FStartTicks = Clock().Ticks();
  FStopEvent.ResetEvent();
  SendMessage(u"Mutex action running...", TStatusTag::Information);
  if (IsHeld())
    throw EFailAction(u"An internal error has occurred. This action is already holding the mutex value. Please "
                      u"report this error to the Lumacron support team.");
  if (FMode == TZCMutexMode::mmFileLock)
    AcquireLockFile();
  else
    AcquireGlobalMutex();
  if (!IsHeld()) throw EFailAction(u"Action Timed out.");
  if (!GetFirstExcutableChildAction()) Release();
  return true;
}

void TZCMutexAction::AcquireLockFile() {
  String path;
  if (!TryExpandExpression(u"File Path", FFileName, path, true)) throw EFailAction(u"Failed to expand file path.");
  SendMessage(u"Using file : " + path, TStatusTag::Information);
  const std::string name = StringToUTF8(path);
  while (!GetTimedOut()) {
    if (Clock().WaitFor(&FStopEvent, kMutexPollMs)) return;
    const int fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC | (FCreateNewFile ? O_CREAT : 0), 0666);
    if (fd < 0) {
      if (errno == ENOENT && !FCreateNewFile)
        throw EFailAction(u"File not found and \"Create New File\" not enabled.");
      continue;
    }
    // flock belongs to the open file, so two branches of one process exclude each other too. A holder that
    // deletes the file on release leaves this one locking a file without a name: try the name again then.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && MutexSameFile(fd, name)) {
      Hold(fd, path, FDeleteOnUnlock, false);
      return;
    }
    ::close(fd);
  }
}

void TZCMutexAction::AcquireGlobalMutex() {
  String name;
  if (!TryExpandExpression(u"Mutex Name", FMutexName, name, true)) throw EFailAction(u"Failed to expand mutex name.");
  const String fullName = u"Global\\" + name;
  SendMessage(u"Accessing mutex " + fullName, TStatusTag::Information);
  // One lock file per user and name, where the file mutexes of the engine live too.
  const String path = TFileMutex::LockFileName(name);
  const std::string file = StringToUTF8(path);
  int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0 && errno == ENOENT) {
    if (!FCreateNewMutex) throw EFailAction(u"Mutex object not found. Create new mutex option is disabled.");
    fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_CREAT, 0600);
    if (fd < 0) throw EFailAction(u"Failed to create new mutex object : " + SysErrorMessage(errno));
  } else if (fd < 0) {
    throw EFailAction(u"Failed to open mutex object : " + SysErrorMessage(errno));
  }
  SendMessage(u"Acquiring mutex lock...", TStatusTag::Information);
  const uint64_t start = Clock().Ticks();
  const uint64_t limit = static_cast<uint64_t>(FTimeoutLength) * 60000;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    if (FEnableTimeout && Clock().Ticks() - start >= limit) {
      ::close(fd);
      throw EFailAction(u"Timed out after " + IntToStr(static_cast<Int64>(FTimeoutLength)) + u" minutes.");
    }
    if (Clock().WaitFor(&FStopEvent, kMutexPollMs)) {
      ::close(fd);
      SendMessage(u"Stopped.", TStatusTag::Error);
      return;
    }
  }
  const bool abandoned = MutexOwnerAbandoned(MutexReadOwner(fd));
  MutexWriteOwner(fd);
  SendMessage(abandoned ? u"Mutex acquired...was abandoned by previous owner." : u"Mutex acquired...",
              TStatusTag::Information);
  Hold(fd, path, false, true);
}

void TZCMutexAction::Hold(int fd, const String& path, bool unlinkOnRelease, bool clearOnRelease) {
  {
    std::lock_guard<std::mutex> guard(FStateLock);
    FHeldFd = fd;
    FHeldPath = path;
    FUnlinkOnRelease = unlinkOnRelease;
    FClearOnRelease = clearOnRelease;
  }
  if (Ref<IProjectRunnerMessageService> service = ProjectRunnerMessageService())
    service->SubScribe(Ref<IProjectRunnerMessageSubscriber>(FNotifier.get()),
                       static_cast<Integer>(cProjectCompletedMessage));
}

void TZCMutexAction::Release() {
  {
    std::lock_guard<std::mutex> guard(FStateLock);
    if (FHeldFd < 0) return;
    // Still holding the lock: a waiter that opened the old file finds it gone and opens the name afresh.
    if (FUnlinkOnRelease) ::unlink(StringToUTF8(FHeldPath).c_str());
    if (FClearOnRelease && ::ftruncate(FHeldFd, 0) != 0) {
      // A record left behind only makes the next holder report an abandoned mutex.
    }
    ::close(FHeldFd);
    FHeldFd = -1;
  }
  // Outside the state lock: the service waits for a delivery on another thread, which may be waiting for it.
  if (Ref<IProjectRunnerMessageService> service = ProjectRunnerMessageService())
    service->UnSubScribe(Ref<IProjectRunnerMessageSubscriber>(FNotifier.get()));
}

void TZCMutexAction::ProjectCompleted(const Ref<IZCProject>& project) {
  if (project && project == GetProject()) Release();
}

void TZCMutexAction::GetNextActionSource(TZCNextActionSourceState, TZCNextAction& next) {
  if (next == TZCNextAction::naDelegateToParent || next == TZCNextAction::naParentNextSibling) Release();
}

String TZCMutexAction::GetFormattedDescription() {
  if (FMode == TZCMutexMode::mmFileLock)
    return FFileName.empty() ? TZCAction::GetFormattedDescription() : Format(u"Lock File [ %s ]", {FFileName});
  return FMutexName.empty() ? TZCAction::GetFormattedDescription() : Format(u"Acquire Mutex [ %s ]", {FMutexName});
}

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
