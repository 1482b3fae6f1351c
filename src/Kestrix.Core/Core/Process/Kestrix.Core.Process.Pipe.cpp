/*
 * Moves bytes between this process and a program's standard streams. TZCPipe wraps the two
 * descriptors for direct calls, while the reader and the writer each run a thread over a
 * descriptor they are given and do not close. The reader fills blocks taken from a shared store
 * and passes them to its procedure; TZCLineSplitter can then turn such bytes into lines of text.
 * Both threads sleep in poll on the pipe together with a stop event, so Stop can wake them at any
 * time. The descriptor must stay open until Stop has joined the thread.
 */
#include "Core/Process/Kestrix.Core.Process.Pipe.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "Core/Process/Kestrix.Core.Process.Spawn.h"
#include "RTL/Encoding.h"
#include "RTL/SysUtils.h"

namespace Kestrix {

namespace {

using ProcessSpawn::CloseFd;

// The event that wakes a pipe thread to stop.
int NewStopEvent() {
  // Starts at zero and so is not readable; one write makes it readable, and since nobody reads it,
  // it stays that way for every later poll.
  const int fd = ::eventfd(0, EFD_CLOEXEC);
  if (fd < 0) {
    // Saved first because building the message may make calls that change errno.
    const int e = errno;
    throw EOSError(u"Could not create pipe handles for redirect : " + SysErrorMessage(e), e);
  }
  return fd;
}

}  // namespace

// ---- TZCPipe ------------------------------------------------------------------------------------------------

TZCPipe::TZCPipe() {
  int fds[2];
  // The flag is set as the pipe is created, so a program spawned by another thread at that moment
  // cannot inherit an end. An inherited write end would keep the reader from ever seeing end of
  // file.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    const int e = errno;
    throw EOSError(u"Error on STDIN pipe creation : " + SysErrorMessage(e), e);
  }
  FReadHandle = fds[0];
  FWriteHandle = fds[1];
}

Integer TZCPipe::BytesAvailable() {
  int n = 0;
  if (FReadHandle < 0 || ::ioctl(FReadHandle, FIONREAD, &n) != 0) {
    FLastError = FReadHandle < 0 ? EBADF : errno;
    return 0;
  }
  return n;
}

// The same query as BytesAvailable, but -1 on failure lets the caller tell an error from an empty
// pipe.
Integer TZCPipe::ReceiveLength() {
  int n = 0;
  if (FReadHandle < 0 || ::ioctl(FReadHandle, FIONREAD, &n) != 0) {
    FLastError = FReadHandle < 0 ? EBADF : errno;
    return -1;
  }
  return n;
}

// Returns 0 at end of file, which is not an error, and may return fewer bytes than asked. It
// blocks while the pipe is empty and a write end is open.
Integer TZCPipe::ReadBuffer(void* buffer, Integer size) {
  if (FReadHandle < 0) return -1;
  ssize_t n;
  do n = ::read(FReadHandle, buffer, static_cast<size_t>(size));
  while (n < 0 && errno == EINTR);
  if (n < 0) {
    FLastError = errno;
    return -1;
  }
  FLastByteCount = static_cast<Integer>(n);
  return FLastByteCount;
}

Integer TZCPipe::WriteBuffer(const void* buffer, Integer size) {
  if (FWriteHandle < 0) return -1;
  const char* p = static_cast<const char*>(buffer);
  Integer done = 0;
  // One write may take only part of the data: if 6 of 10 bytes go out, the next round writes 4
  // from offset 6. A failure returns -1 even when some bytes have already been written.
  while (done < size) {
    const ssize_t n = ::write(FWriteHandle, p + done, static_cast<size_t>(size - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      FLastError = errno;
      return -1;
    }
    done += static_cast<Integer>(n);
  }
  FLastByteCount = done;
  return done;
}

bool TZCPipe::WriteString(const String& text) {
  const std::string bytes = ToUTF8(text);
  return WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size())) == static_cast<Integer>(bytes.size());
}

bool TZCPipe::WriteLn(const String& text) { return WriteString(text + u"\n"); }

String TZCPipe::ReadString() {
  // Asking for no more than is already there keeps the read from blocking. An empty result can
  // mean an empty pipe, end of file or a failure.
  const Integer n = BytesAvailable();
  if (n <= 0) return String();
  std::string bytes(static_cast<size_t>(n), '\0');
  const Integer got = ReadBuffer(bytes.data(), n);
  if (got <= 0) return String();
  bytes.resize(static_cast<size_t>(got));
  return FromUTF8(bytes);
}

void TZCPipe::CloseRead() { CloseFd(FReadHandle); }
void TZCPipe::CloseWrite() { CloseFd(FWriteHandle); }
void TZCPipe::CloseHandles() {
  CloseRead();
  CloseWrite();
}

// ---- TZCLineSplitter ----------------------------------------------------------------------------------------

void TZCLineSplitter::Filter(std::string& target, const char* begin, const char* end) {
  for (const char* p = begin; p < end; ++p) {
    // Unsigned, because where char is signed the bytes of a UTF-8 character would compare as
    // negative and be dropped. For example, a, NUL, b, CR becomes "a b".
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == 0)
      target += ' ';
    else if (c >= 32 || c == '\t')
      target += static_cast<char>(c);
  }
}

void TZCLineSplitter::AppendFiltered(const char* begin, const char* end) { Filter(FLine, begin, end); }

void TZCLineSplitter::AppendDecoded(String& target, std::string_view bytes, const TEncoding* encoding) {
  // Widen it in one pass and look closer only when that finds something else.
  const size_t at = target.size();
  // Grows the target for the fast path and rolls it back if that fails: with 4 units present and 3
  // bytes to add it goes to 7, then back to 4 before the slow path appends. A pending line was
  // filtered before, and filtering it again changes nothing.
  target.resize(at + bytes.size());
  if (WidenPlain(bytes, target.data() + at)) return;
  target.resize(at);
  std::string clean;
  Filter(clean, bytes.data(), bytes.data() + bytes.size());
  if (encoding)
    target += encoding->Decode(reinterpret_cast<const Byte*>(clean.data()), clean.size());
  else if (IsValidUTF8(clean))
    target += UTF8ToString(clean);
  else
    target += AnsiToString(clean);
}

// ---- TZCPipeBlocks ------------------------------------------------------------------------------------------

namespace {

// Enough for the output that piles up while a busy machine keeps the delivery waiting (8 MB).
constexpr size_t cKeptBlocks = 128;

struct TKeptBlocks {
  TKeptBlocks() { Blocks.reserve(cKeptBlocks); }  // so that keeping one never allocates
  std::mutex Lock;
  std::vector<std::unique_ptr<char[]>> Blocks;
};

TKeptBlocks& KeptBlocks() {
  static TKeptBlocks* kept = new TKeptBlocks;  // kept to the end: readers may outlive static objects
  return *kept;
}

}  // namespace

std::unique_ptr<char[]> TZCPipeBlocks::Take() {
  TKeptBlocks& k = KeptBlocks();
  {
    std::lock_guard<std::mutex> l(k.Lock);
    if (!k.Blocks.empty()) {
      std::unique_ptr<char[]> b = std::move(k.Blocks.back());
      k.Blocks.pop_back();
      return b;
    }
  }
  // Reached with the lock released, so an allocation does not hold up other readers. The block's
  // content is not initialized; just the first Size bytes of a chunk mean anything.
  return std::unique_ptr<char[]>(new char[TZCPipeReader::cBufferSize]);
}

void TZCPipeBlocks::Give(std::unique_ptr<char[]> block) noexcept {
  if (!block) return;
  TKeptBlocks& k = KeptBlocks();
  std::lock_guard<std::mutex> l(k.Lock);
  // The constructor reserved room for this many, so push_back cannot allocate and throw here. A
  // block beyond the limit is freed with the parameter.
  if (k.Blocks.size() < cKeptBlocks) k.Blocks.push_back(std::move(block));
}

// ---- TZCPipeReader ------------------------------------------------------------------------------------------

struct TZCPipeReader::TState {
  int Handle = -1;
  int StopEvent = -1;
  TChunkProc Proc;
  std::atomic<bool> Finished{false};
  // Needed besides the event: while full blocks keep coming the loop skips the poll and would not
  // notice the event.
  std::atomic<bool> StopAsked{false};
  std::thread Thread;

  void Run() {
    // The handle never blocks: a read that filled the block is followed by another without a poll in
    // between, which halves the system calls of a busy stream.
    ::fcntl(Handle, F_SETFL, ::fcntl(Handle, F_GETFL) | O_NONBLOCK);
    TZCPipeChunk chunk;
    bool draining = false, more = false;
    for (;;) {
      if (!draining && StopAsked.load(std::memory_order_acquire)) draining = true;  // take what is there, then end
      if (!draining && !more) {
        pollfd fds[2] = {{Handle, POLLIN, 0}, {StopEvent, POLLIN, 0}};
        const int r = ::poll(fds, 2, -1);
        if (r < 0) {
          if (errno == EINTR) continue;
          break;
        }
        if (fds[1].revents & POLLIN) {
          // From here on the loop reads without polling, until the pipe is empty or at its end.
          draining = true;
          continue;
        }
        // A hang-up also goes on to the read, because bytes written before the program closed its
        // end may still be waiting.
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      }
      // Proc may have kept the last block and left none in its place.
      if (!chunk.Data) chunk.Data = TZCPipeBlocks::Take();
      const ssize_t n = ::read(Handle, chunk.Data.get(), cBufferSize);
      if (n < 0 && errno == EINTR) continue;
      // An empty pipe sends the loop back to poll. While draining, the same EAGAIN falls through
      // to the break below and ends the thread.
      if (n < 0 && errno == EAGAIN && !draining) {
        more = false;
        continue;
      }
      if (n <= 0) break;  // end of file, error, or nothing more while draining
      // A read of 65536 bytes suggests more is waiting, so the next round reads at once; one of
      // 4096 goes through poll first.
      more = static_cast<size_t>(n) == cBufferSize;
      chunk.Size = static_cast<size_t>(n);
      Proc(chunk);
    }
    TZCPipeBlocks::Give(std::move(chunk.Data));
    // Set after the last call of Proc has returned; release here and acquire in Done make what
    // Proc wrote visible to a caller that sees true.
    Finished.store(true, std::memory_order_release);
  }
};

TZCPipeReader::TZCPipeReader(int handle, TChunkProc proc) : F(std::make_unique<TState>()) {
  F->Handle = handle;
  F->Proc = std::move(proc);
  F->StopEvent = NewStopEvent();
  // Started last, since the thread uses the other fields at once. It holds a bare pointer to the
  // state, so it must be joined before F is freed.
  F->Thread = std::thread([s = F.get()] { s->Run(); });
}

TZCPipeReader::~TZCPipeReader() {
  Stop();
  CloseFd(F->StopEvent);
}

void TZCPipeReader::Stop() {
  // After the first join a further call does nothing, so the destructor may follow an explicit
  // Stop. Proc must not call this, as the thread would be joining itself.
  if (!F->Thread.joinable()) return;
  F->StopAsked.store(true, std::memory_order_release);
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t w = ::write(F->StopEvent, &one, sizeof one);
  F->Thread.join();
}

bool TZCPipeReader::Done() const { return F->Finished.load(std::memory_order_acquire); }

// ---- TZCPipeWriter ------------------------------------------------------------------------------------------

struct TZCPipeWriter::TState {
  int Handle = -1;
  int StopEvent = -1;
  std::mutex Lock;
  std::condition_variable Wake;
  std::string Buffer;
  bool Terminated = false;
  std::thread Thread;

  void Run() {
    // A program that has closed its input must not take the whole process down with SIGPIPE.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::string pending;
    for (;;) {
      {
        std::unique_lock<std::mutex> l(Lock);
        Wake.wait(l, [&] { return Terminated || !Buffer.empty(); });
        if (Terminated) break;
        // Takes the whole queue in one step, so the slow writing happens without the lock and
        // Write does not wait for the program.
        pending.swap(Buffer);
      }
      size_t done = 0;
      while (done < pending.size()) {
        pollfd fds[2] = {{Handle, POLLOUT, 0}, {StopEvent, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
          if (errno == EINTR) continue;
          return;
        }
        // Gives up the rest of the text, so that a program that never reads cannot hold up Stop.
        if (fds[1].revents & POLLIN) return;
        if (fds[0].revents & (POLLERR | POLLHUP)) return;
        const ssize_t n = ::write(Handle, pending.data() + done, pending.size() - done);
        if (n < 0) {
          if (errno == EINTR || errno == EAGAIN) continue;
          return;  // the program closed its input
        }
        done += static_cast<size_t>(n);
      }
      // Without this the next swap would put the text just written back into the queue.
      pending.clear();
    }
  }
};

TZCPipeWriter::TZCPipeWriter(int handle) : F(std::make_unique<TState>()) {
  F->Handle = handle;
  ::fcntl(handle, F_SETFL, ::fcntl(handle, F_GETFL) | O_NONBLOCK);
  F->StopEvent = NewStopEvent();
  F->Thread = std::thread([s = F.get()] { s->Run(); });
}

TZCPipeWriter::~TZCPipeWriter() {
  Stop();
  CloseFd(F->StopEvent);
}

void TZCPipeWriter::Write(const String& text) {
  const std::string bytes = ToUTF8(text);
  {
    std::lock_guard<std::mutex> l(F->Lock);
    F->Buffer += bytes;
  }
  F->Wake.notify_one();
}

// Does not flush: text not yet written is dropped. It also leaves the pipe open, so the program
// sees end of input only once the handle's owner closes it.
void TZCPipeWriter::Stop() {
  if (!F->Thread.joinable()) return;
  {
    std::lock_guard<std::mutex> l(F->Lock);
    // Set under the lock so that the change cannot fall between the thread's check and its wait,
    // where the notification would be lost. The event below covers the other place the thread can
    // sleep, the poll.
    F->Terminated = true;
  }
  F->Wake.notify_one();
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t w = ::write(F->StopEvent, &one, sizeof one);
  F->Thread.join();
}

}  // namespace Kestrix
