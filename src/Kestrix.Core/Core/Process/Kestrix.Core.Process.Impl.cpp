#include "Core/Process/Kestrix.Core.Process.Impl.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <thread>
#include <vector>

#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Process/Kestrix.Core.Process.CommandLine.h"
#include "Core/Process/Kestrix.Core.Process.Environment.h"
#include "Core/Process/Kestrix.Core.Process.ErrorDialogMonitor.h"
#include "Core/Process/Kestrix.Core.Process.Pipe.h"
#include "Core/Process/Kestrix.Core.Process.Spawn.h"
#include "Core/Utils/Kestrix.Core.Utils.Strings.h"
#include "Core/Utils/Kestrix.Core.Utils.System.h"
#include "RTL/Classes.h"
#include "RTL/Clock.h"
#include "RTL/Encoding.h"
#include "RTL/SyncObjs.h"
#include "RTL/SysUtils.h"

extern char** environ;

namespace Kestrix {

namespace {

using namespace ProcessSpawn;

// The child runs in real time: its time-outs and output pacing never follow a fake clock.
UInt64 TickMs() { return SystemClock().Ticks(); }

thread_local bool tDeliveringStdErr = false;

// Marks the stderr delivery on this thread for its lifetime.
struct TDeliveringStdErr {
  TDeliveringStdErr() : FPrevious(tDeliveringStdErr) { tDeliveringStdErr = true; }
  ~TDeliveringStdErr() { tDeliveringStdErr = FPrevious; }
  TDeliveringStdErr(const TDeliveringStdErr&) = delete;
  TDeliveringStdErr& operator=(const TDeliveringStdErr&) = delete;
  bool FPrevious;
};

}  // namespace

bool DeliveringStdErr() { return tDeliveringStdErr; }

// ---- the state of one run -----------------------------------------------------------------------------------

struct TZCProcess::TRun {
  // The child; Pid stays valid for signals until it is reaped.
  std::mutex ProcLock;
  pid_t Pid = -1;
  int PidFd = -1;
  bool Reaped = false;
  bool Killed = false;
  Cardinal KillCode = cProcessKilled;
  int Status = 0;
  int ReapError = 0;

  std::unique_ptr<TZCPipe> Out, Err, In;
  int InputFd = -1;
  std::unique_ptr<TZCPipeReader> OutReader, ErrReader;
  std::mutex WriterLock;
  std::unique_ptr<TZCPipeWriter> Writer;

  // Output: the readers only empty the pipes and queue what they read; a delivery thread splits it into lines,
  // batches them and hands the batches to the callback, so that neither decoding nor a slow callback keeps the
  // readers from emptying the pipes. A list given to ExecuteWithOutput is filled by the readers themselves.
  struct TStream {
    bool IsErr = false;
    TZCLineSplitter Splitter;
    // A set encoding decodes the lines; a multi-byte one other than UTF-8 is first turned into UTF-8 so
    // that lines can be found by their LF byte.
    const TEncoding* Encoding = nullptr;
    bool Transcode = false;
    std::string Carry;
    // The batch being filled: lines joined with CR LF, how many, and when the stream's last batch left.
    String Batch;
    Integer Count = 0;
    UInt64 LastTick = 0;
  };
  // A block as read, or the end of its stream.
  struct TChunk {
    bool IsErr = false;
    bool End = false;
    UInt64 Tick = 0;
    std::unique_ptr<char[]> Data;
    size_t Size = 0;
  };
  std::mutex OutputLock;
  std::condition_variable Wake;
  TStream StdOut, StdErr;
  std::vector<TChunk> Queue;
  bool DeliveryWaiting = false;
  bool Stopping = false;
  std::thread Delivery;
  std::exception_ptr CallbackError;
  Ref<IStdIOCallback> Callback;
  IProcess* Self = nullptr;
  TStrings* Output = nullptr;

  ~TRun() {
    CloseFd(PidFd);
    CloseFd(InputFd);
  }

  bool TryReap() {
    std::lock_guard<std::mutex> l(ProcLock);
    if (Reaped) return true;
    int st = 0;
    const pid_t p = ::waitpid(Pid, &st, WNOHANG);
    if (p == Pid) {
      Reaped = true;
      Status = st;
      return true;
    }
    if (p < 0 && errno != EINTR) {
      Reaped = true;
      ReapError = errno;
      return true;
    }
    return false;
  }

  // Until the child ends, the terminate descriptor (-1: none) is readable, or sliceMs (-1: no limit) passed.
  void WaitForExit(int sliceMs, int terminateFd = -1) {
    if (PidFd >= 0) {
      pollfd p[2] = {{PidFd, POLLIN, 0}, {terminateFd, POLLIN, 0}};
      ::poll(p, terminateFd >= 0 ? 2 : 1, sliceMs);
    } else {
      SystemClock().Sleep(static_cast<Cardinal>(sliceMs < 0 || sliceMs > 2 ? 2 : sliceMs));
    }
  }

  void ReapBlocking() {
    while (!TryReap()) WaitForExit(100);
  }

  // Ends the program and everything it started, also what left its process group or session.
  void KillTree(Cardinal code) {
    std::lock_guard<std::mutex> l(ProcLock);
    if (Pid <= 0 || Reaped) return;
    KillProcessTree(Pid);
    if (!Killed) KillCode = code;
    Killed = true;
  }

  Cardinal ExitCode() const {
    if (ReapError) return static_cast<Cardinal>(ReapError);
    if (WIFEXITED(Status)) return static_cast<Cardinal>(WEXITSTATUS(Status));
    if (WIFSIGNALED(Status)) return Killed ? KillCode : static_cast<Cardinal>(128 + WTERMSIG(Status));
    return 0;
  }

  // ---- output

  // The block as UTF-8 where the encoding has to be turned into it first; a character split between two
  // blocks waits in the carry.
  static void Transcoded(TStream& s, const char*& data, size_t& size, std::string& utf8) {
    if (!s.Transcode) return;
    s.Carry.append(data, size);
    const auto* bytes = reinterpret_cast<const Byte*>(s.Carry.data());
    const size_t whole = s.Carry.size() - s.Encoding->IncompleteTail(bytes, s.Carry.size());
    utf8 = ToUTF8(s.Encoding->Decode(bytes, whole));
    s.Carry.erase(0, whole);
    data = utf8.data();
    size = utf8.size();
  }

  void AddToList(TStream& s, std::string_view line) {
    String text;
    TZCLineSplitter::AppendDecoded(text, line, s.Transcode ? nullptr : s.Encoding);
    Output->Add(text);
  }

  // On a reader's thread.
  void OnChunk(TStream& s, TZCPipeChunk& chunk) {
    if (Output) {
      // Both streams add to one list, in the order their lines arrive. A list that refuses a line (a sorted
      // one without duplicates) ends the filling; the caller gets its error once the run is over.
      std::lock_guard<std::mutex> l(OutputLock);
      if (CallbackError) return;
      try {
        const char* data = chunk.Data.get();
        size_t size = chunk.Size;
        std::string utf8;
        Transcoded(s, data, size, utf8);
        s.Splitter.Process(data, size, [&](std::string_view line) { AddToList(s, line); });
      } catch (...) {
        CallbackError = std::current_exception();
      }
      return;
    }
    if (!Callback) return;  // nobody takes the lines
    const UInt64 now = TickMs();
    bool wake;
    {
      std::lock_guard<std::mutex> l(OutputLock);
      Queue.push_back(TChunk{s.IsErr, false, now, std::move(chunk.Data), chunk.Size});
      wake = DeliveryWaiting;
      DeliveryWaiting = false;
    }
    if (wake) Wake.notify_one();
  }

  // The end of a stream, once its reader has stopped: the unfinished line and the last batch.
  void FinishStream(TStream& s) {
    if (Output) {
      std::lock_guard<std::mutex> l(OutputLock);
      if (CallbackError) return;
      try {
        s.Splitter.Flush([&](std::string_view line) { AddToList(s, line); });
      } catch (...) {
        CallbackError = std::current_exception();
      }
      return;
    }
    if (!Callback) return;
    {
      std::lock_guard<std::mutex> l(OutputLock);
      Queue.push_back(TChunk{s.IsErr, true, TickMs(), nullptr, 0});
    }
    Wake.notify_one();
  }

  // ---- on the delivery thread

  void Deliver(bool isErr, const String& text) {
    if (CallbackError) return;
    try {
      if (isErr) {
        const TDeliveringStdErr delivering;
        Callback->OnStdErrData(Self, text);
      } else {
        Callback->OnStdOutData(Self, text);
      }
    } catch (...) {
      CallbackError = std::current_exception();
    }
  }

  void SendBatch(TStream& s, UInt64 now) {
    Deliver(s.IsErr, s.Batch);
    s.Batch.clear();
    s.Count = 0;
    s.LastTick = now;
  }

  // A batch goes out with its eighth line, or with a line that comes more than a batch interval after the
  // stream's last batch.
  void AddLine(TStream& s, std::string_view line, UInt64 now) {
    // The separator and a plain line take one growth of the batch; any other line is decoded in full.
    const size_t at = s.Batch.size(), sep = s.Count > 0 ? 2 : 0;
    s.Batch.resize(at + sep + line.size());
    Char* out = s.Batch.data() + at;
    if (sep) out[0] = u'\r', out[1] = u'\n';
    if (!TZCLineSplitter::WidenPlain(line, out + sep)) {
      s.Batch.resize(at + sep);
      TZCLineSplitter::AppendDecoded(s.Batch, line, s.Transcode ? nullptr : s.Encoding);
    }
    ++s.Count;
    if (s.Count > 7 || now - s.LastTick > 59) SendBatch(s, now);
  }

  void Consume(TChunk& c) {
    TStream& s = c.IsErr ? StdErr : StdOut;
    if (CallbackError) return;  // nothing more is delivered
    try {
      if (c.End) {
        s.Splitter.Flush([&](std::string_view line) { AddLine(s, line, c.Tick); });
        if (s.Count > 0) SendBatch(s, c.Tick);
        return;
      }
      const char* data = c.Data.get();
      size_t size = c.Size;
      std::string utf8;
      Transcoded(s, data, size, utf8);
      s.Splitter.Process(data, size, [&](std::string_view line) { AddLine(s, line, c.Tick); });
    } catch (...) {
      CallbackError = std::current_exception();  // no exception leaves the thread
    }
  }

  void DeliveryLoop() {
    std::vector<TChunk> work;
    std::unique_lock<std::mutex> l(OutputLock);
    for (;;) {
      if (!Queue.empty()) {
        work.swap(Queue);
        l.unlock();
        for (TChunk& c : work) Consume(c);
        for (TChunk& c : work) TZCPipeBlocks::Give(std::move(c.Data));  // the readers use them again
        work.clear();
        l.lock();
        continue;
      }
      if (Stopping) break;
      // Lines that wait longer than a batch interval go out without waiting for more lines.
      const UInt64 now = TickMs();
      UInt64 waitMs = 0;
      bool sent = false;
      for (TStream* s : {&StdOut, &StdErr}) {
        if (s->Count == 0) continue;
        const UInt64 age = now - s->LastTick;
        if (age > 59) {
          l.unlock();
          SendBatch(*s, now);
          l.lock();
          sent = true;
        } else if (waitMs == 0 || 60 - age < waitMs) {
          waitMs = 60 - age;
        }
      }
      if (sent) continue;
      DeliveryWaiting = true;
      if (waitMs == 0)
        Wake.wait(l);
      else
        Wake.wait_for(l, std::chrono::milliseconds(waitMs));
      DeliveryWaiting = false;
    }
  }

  void StopDelivery() {
    if (!Delivery.joinable()) return;
    {
      std::lock_guard<std::mutex> l(OutputLock);
      Stopping = true;
    }
    Wake.notify_one();
    Delivery.join();
  }
};

// ---- TZCProcess ---------------------------------------------------------------------------------------------

TZCProcess::TZCProcess() : FEnvironmentVariables(new TStringList()) {}

TZCProcess::~TZCProcess() {
  std::shared_ptr<TRun> run;
  {
    std::lock_guard<std::mutex> l(FRunLock);
    run = FRun;
  }
  if (run && FRunning && FWaitForCompletion) run->KillTree(cProcessKilled);
  delete FEnvironmentVariables;
  if (FEncoding && !TEncoding::IsStandardEncoding(FEncoding)) FEncoding->Free();
}

String TZCProcess::GetLastReturnText() { return SysErrorMessage(static_cast<Integer>(FLastReturn)); }

void TZCProcess::SetExecutable(const String& value) { FExecutable = StripQuotes(value); }

TStrings* TZCProcess::GetEnvironmentVariables() { return FEnvironmentVariables; }

void TZCProcess::SetEncoding(TEncoding* value) {
  if (!value) return;
  if (FEncoding && FEncoding != value && !TEncoding::IsStandardEncoding(FEncoding)) FEncoding->Free();
  FEncoding = value;
}

void TZCProcess::SetImpersonateUserName(const String& value) {
  const size_t slash = value.find(u'\\');
  if (slash == String::npos)
    FImpersonateUserName = value;
  else
    FImpersonateUserName = value.substr(slash + 1) + u"@" + value.substr(0, slash);
}

bool TZCProcess::WriteString(const String& text) {
  std::shared_ptr<TRun> run;
  {
    std::lock_guard<std::mutex> l(FRunLock);
    run = FRun;
  }
  if (!run || !FRunning) return false;
  std::lock_guard<std::mutex> l(run->WriterLock);
  if (!run->Writer) return false;
  run->Writer->Write(text);
  return true;
}

bool TZCProcess::WriteLn(const String& text) { return WriteString(text + u"\n"); }

void TZCProcess::Terminate() {
  std::shared_ptr<TRun> run;
  {
    std::lock_guard<std::mutex> l(FRunLock);
    run = FRun;
  }
  if (!run || !FRunning || !FWaitForCompletion) return;
  run->KillTree(cProcessKilled);
  FTerminateReturnCode = static_cast<Integer>(cProcessKilled);
}

Cardinal TZCProcess::Execute() {
  FLastReturn = 0;
  FTimedOut = false;
  if (Trim(FExecutable).empty()) throw Exception(u"IProcess - Executable property not set");
  if (FWaitForCompletion && (FCallBack || FCallBackIsSelf)) return RedirectedRun();
  return PlainRun();
}

Cardinal TZCProcess::ExecuteWithOutput(TStrings* list) {
  FOutput = list;
  FCallBack = nullptr;
  FCallBackIsSelf = true;
  try {
    const Cardinal r = Execute();
    FOutput = nullptr;
    FCallBackIsSelf = false;
    return r;
  } catch (...) {
    FOutput = nullptr;
    FCallBackIsSelf = false;
    throw;
  }
}

void TZCProcess::Start(TRun& run) {
  if (FStartDir.empty()) {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd)) FStartDir = FromUTF8(cwd);
  }
  if (FImpersonateUser) {
    // There is no way here to start a program under another account; running it as the current user instead
    // would be wrong, so the run fails as it does where the logon start function is missing. The message
    // names neither the command line nor the user: the command line may hold passwords.
    FLastReturn = ENOSYS;
    throw Exception(u"Failed to execute program as user. The CreateProcessWithLogonW function is not available.");
  }
  if (FProcessorAffinity != 0 && (FProcessorAffinity & ~TSystemUtils::GetSystemProcessorAffinity()) != 0)
    throw Exception(u"Process affinity mask " + UIntToStr(FProcessorAffinity) + u" is not valid on this system.");

  TSpawnPlan plan;
  int error = PrepareProgram(FExecutable, SplitCommandLineArgs(FParams), plan);
  if (error) {
    FLastReturn = static_cast<Cardinal>(error);
    throw Exception(u"Failed to execute program. Error : " + SysErrorMessage(error));
  }
  plan.Dir = ToUTF8(FStartDir);

  std::vector<char*> envp;
  FEnvironmentBlock = nullptr;
  if (FReplaceEnvironment) {
    FEnvironmentBlock = Ref<IEnvironmentBlock>(New<TEnvBlock>());
    FEnvironmentBlock->ApplyValues(FEnvironmentVariables);
  } else if (FEnvironmentVariables->Count() > 0) {
    FEnvironmentBlock = TEnvironmentBlockFactory::Create(FEnvironmentVariables);
  }
  if (FEnvironmentBlock) {
    const TBytes& block = FEnvironmentBlock->GetEnvironmentBlock();
    for (size_t i = 0; i + 1 < block.size(); ++i) {
      envp.push_back(reinterpret_cast<char*>(const_cast<Byte*>(&block[i])));
      while (block[i] != 0) ++i;
    }
    envp.push_back(nullptr);
    plan.Env = envp.data();
  }
  if (run.InputFd >= 0) plan.In = run.InputFd;
  else if (run.In) plan.In = run.In->ReadHandle();
  if (run.Out) plan.Out = run.Out->WriteHandle();
  if (run.Err) plan.Err = run.Err->WriteHandle();

  // The priority classes as nice values, and the processors, are the program's before it runs.
  switch (FThreadPriority) {
    case TZCExecuteThreadPriority::tpNormal: break;
    case TZCExecuteThreadPriority::tpAboveNormal: plan.Nice = -5; break;
    case TZCExecuteThreadPriority::tpBelowNormal: plan.Nice = 10; break;
    case TZCExecuteThreadPriority::tpIdle: plan.Nice = 19; break;
  }
  plan.Affinity = FProcessorAffinity;

  pid_t pid = -1;
  TSpawnStep failed = TSpawnStep::Start;
  error = SpawnChild(plan, pid, &failed);
  if (error) {
    FLastReturn = static_cast<Cardinal>(error);
    if (failed == TSpawnStep::Affinity)
      throw Exception(u"Failed to set process affinity mask : " + SysErrorMessage(error));
    throw Exception(u"Failed to execute program. Error : " + SysErrorMessage(error));
  }
  run.Pid = pid;
  run.PidFd = OpenPidFd(pid);
  FProcessID = pid;
  FErrorDialogMonitor = FUseDialogMonitor ? CreateDialogMonitor(pid) : nullptr;
  FRunning = true;
}

Cardinal TZCProcess::Wait(TRun& run) {
  if (!FWaitForCompletion) {
    ReapInBackground(run.Pid);
    {
      std::lock_guard<std::mutex> l(run.ProcLock);
      run.Reaped = true;  // the background thread owns the child now
    }
    return cProcessStillActive;
  }
  const UInt64 start = TickMs();
  for (;;) {
    int slice = -1;
    if (FTimeout != 0) {
      const auto elapsed = static_cast<Int64>(TickMs() - start);
      if (elapsed >= static_cast<Int64>(FTimeout)) break;
      slice = static_cast<int>(static_cast<Int64>(FTimeout) - elapsed);
    }
    run.WaitForExit(slice, FTerminateToken ? FTerminateToken->GetHandle() : -1);
    if (run.TryReap()) return run.ExitCode();
    if (FTerminateToken && FTerminateToken->IsCancelled()) {
      run.KillTree(cProcessKilled);
      run.ReapBlocking();
      FTerminateReturnCode = static_cast<Integer>(cProcessKilled);
      return cProcessKilled;
    }
  }
  // Time-out.
  FTimedOut = true;
  if (run.TryReap()) return run.ExitCode();
  if (!FTerminateOnTimeout) {
    ReapInBackground(run.Pid);
    std::lock_guard<std::mutex> l(run.ProcLock);
    run.Reaped = true;
    return cProcessStillActive;
  }
  Terminate();
  run.ReapBlocking();
  return static_cast<Cardinal>(FTerminateReturnCode);
}

Cardinal TZCProcess::PlainRun() {
  auto run = std::make_shared<TRun>();
  Start(*run);
  {
    std::lock_guard<std::mutex> l(FRunLock);
    FRun = run;
  }
  Cardinal result;
  try {
    result = Wait(*run);
  } catch (...) {
    FRunning = false;
    throw;
  }
  FRunning = false;
  {
    std::lock_guard<std::mutex> l(FRunLock);
    FRun = nullptr;
  }
  FLastReturn = result;
  return result;
}

Cardinal TZCProcess::RedirectedRun() {
  const String inputFile = Trim(FInputFile);
  if (!inputFile.empty() && ::access(ToUTF8(inputFile).c_str(), F_OK) != 0)
    throw Exception(u"IProcess - InputFile not found!");

  auto run = std::make_shared<TRun>();
  run->Self = this;
  run->Callback = FCallBack;
  run->Output = FCallBackIsSelf ? FOutput : nullptr;
  run->StdErr.IsErr = true;
  for (TRun::TStream* st : {&run->StdOut, &run->StdErr}) {
    st->Encoding = FEncoding;
    st->Transcode = FEncoding && !FEncoding->IsSingleByte() && FEncoding->CodePage() != 65001;
  }
  auto makePipe = [] {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      const int e = errno;
      throw EOSError(u"Could not create pipe handles for redirect : " + SysErrorMessage(e), e);
    }
    return std::make_unique<TZCPipe>(fds[0], fds[1]);
  };
  if (!inputFile.empty()) {
    run->InputFd = ::open(ToUTF8(inputFile).c_str(), O_RDONLY | O_CLOEXEC);
    if (run->InputFd < 0) throw Exception(u"IProcess - InputFile not found!");
  } else if (FRedirectStdIn) {
    run->In = makePipe();
  }
  if (FRedirectStdOut) run->Out = makePipe();
  if (FRedirectStdErr) run->Err = makePipe();

  Start(*run);
  // Our copies of the child's ends go, so that the readers see the end of the output.
  if (run->Out) run->Out->CloseWrite();
  if (run->Err) run->Err->CloseWrite();
  if (run->In) run->In->CloseRead();
  CloseFd(run->InputFd);
  {
    std::lock_guard<std::mutex> l(FRunLock);
    FRun = run;
  }
  TRun* r = run.get();
  try {
    if (run->In) {
      std::lock_guard<std::mutex> l(run->WriterLock);
      run->Writer = std::make_unique<TZCPipeWriter>(run->In->WriteHandle());
    }
    if (run->Callback) run->Delivery = std::thread([r] { r->DeliveryLoop(); });
    if (run->Out)
      run->OutReader = std::make_unique<TZCPipeReader>(
          run->Out->ReadHandle(), [r](TZCPipeChunk& c) { r->OnChunk(r->StdOut, c); });
    if (run->Err)
      run->ErrReader = std::make_unique<TZCPipeReader>(
          run->Err->ReadHandle(), [r](TZCPipeChunk& c) { r->OnChunk(r->StdErr, c); });
  } catch (...) {
    run->KillTree(cProcessKilled);
    run->ReapBlocking();
    RedirectedProcessTerminated(*run);
    throw;
  }
  Cardinal result;
  try {
    result = Wait(*run);
  } catch (...) {
    RedirectedProcessTerminated(*run);
    throw;
  }
  RedirectedProcessTerminated(*run);
  FLastReturn = result;
  if (run->CallbackError) std::rethrow_exception(run->CallbackError);
  return result;
}

void TZCProcess::RedirectedProcessTerminated(TRun& run) {
  FRunning = false;
  if (run.OutReader) run.OutReader->Stop();
  if (run.Out) run.FinishStream(run.StdOut);
  if (run.ErrReader) run.ErrReader->Stop();
  if (run.Err) run.FinishStream(run.StdErr);
  {
    std::lock_guard<std::mutex> l(run.WriterLock);
    if (run.Writer) run.Writer->Stop();
    run.Writer.reset();
  }
  run.StopDelivery();
  run.OutReader.reset();
  run.ErrReader.reset();
  run.Out.reset();
  run.Err.reset();
  run.In.reset();
  CloseFd(run.InputFd);
  std::lock_guard<std::mutex> l(FRunLock);
  FRun = nullptr;
}

// ---- factory ------------------------------------------------------------------------------------------------

Ref<IProcess> TProcess::NewProcess() { return TCoreIoC::Resolve<IProcess>(); }

namespace Core::Process::Impl {
// A new process object for every resolve.
void RegisterTypes() { TCoreIoCRegister::RegisterType<IProcess, TZCProcess>(false); }
KX_STARTUP_STEP(TStartupStep::Processes, RegisterTypes);
}  // namespace Core::Process::Impl

void SetShellCommand(IProcess* process, const String& command, const String& leadingParams, const String& shell) {
  process->SetExecutable(shell);
  const String lead = Trim(leadingParams);
  process->SetParams((lead.empty() ? String() : lead + u" ") + u"-c " + QuoteCommandLineArg(command));
}

}  // namespace Kestrix
