// Starting programs and capturing their output through IProcess, against the plain system calls. The capture
// row compares 200 MB of lines delivered to a callback with a bare loop that reads the same program's pipe and
// splits the lines. Run from the build folder: bench/bench_process (a Release build gives the numbers that
// count); a first argument not starting with "-" picks the rows of the table, the rest go to Google Benchmark.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "BenchSupport.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Process/Kestrix.Core.Process.Interfaces.h"
#include "RTL/SysUtils.h"

using namespace Kestrix;

// Measures a process runner against plain posix_spawn in two settings: starting /bin/true a
// thousand times per iteration, and streaming a large generated text file out of a child. Before
// timing anything, main captures the file once through the runner and once through the raw pipe
// loop, and exits with 1 if the line counts differ. Then the comparison table is printed and the
// registered benchmarks run. The core and the input file are each set up on first use and shared
// from then on, so the rows can run in any order or alone.
extern char** environ;

namespace {

// Starts per iteration. With 1000 of them, an iteration's milliseconds read directly as
// microseconds per process: 600 ms means 600 us each.
constexpr int cRuns = 1000;

Ref<IProcess> NewProcess() {
  // The static runs InitCore once, on the first call, and so before any process object is created.
  static const bool started = [] {
    Kestrix::InitCore();
    return true;
  }();
  (void)started;
  return TProcess::NewProcess();
}

void SpawnAndWait(const char* path, char* const* argv) {
  pid_t pid;
  if (posix_spawn(&pid, path, nullptr, nullptr, argv, environ) != 0) std::abort();
  int status;
  // Waiting reaps the child; without it, thousands of zombies would pile up over the iterations.
  waitpid(pid, &status, 0);
}

void BM_PosixSpawnTrue(benchmark::State& state) {
  char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
  for (auto _ : state)
    for (int i = 0; i < cRuns; ++i) SpawnAndWait("/bin/true", argv);
}
BENCHMARK(BM_PosixSpawnTrue)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ProcessTrue(benchmark::State& state) {
  for (auto _ : state)
    for (int i = 0; i < cRuns; ++i) {
      // A new object for each start, so its creation and release are part of the measured cost.
      Ref<IProcess> p = NewProcess();
      p->SetExecutable(u"/bin/true");
      if (p->Execute() != 0) std::abort();
    }
}
BENCHMARK(BM_ProcessTrue)->Unit(benchmark::kMillisecond)->Iterations(3);

// Counts the lines it is given, or (for the timed runs, like the reference's consumer) only takes their size.
class TLineCounter : public TInterfacedObject, public virtual IStdIOCallback {
 public:
  explicit TLineCounter(bool countLines = true) : CountLines(countLines) {}
  const bool CountLines;
  std::atomic<Int64> Lines{0};
  Int64 Units = 0;
  bool RequiresSync() override { return false; }
  // Counts a text as lines joined by line feeds with none at the end: "a\nb" gives 2, and an empty
  // text gives 1.
  void OnStdOutData(IProcess*, const String& text) override {
    if (CountLines)
      Lines += 1 + std::count(text.begin(), text.end(), u'\n');
    else
      Units += static_cast<Int64>(text.size());
  }
  void OnStdErrData(IProcess*, const String&) override {}
};

void BM_ProcessTrueRedirected(benchmark::State& state) {
  auto counter = Make<TLineCounter>();
  for (auto _ : state)
    for (int i = 0; i < cRuns; ++i) {
      Ref<IProcess> p = NewProcess();
      p->SetExecutable(u"/bin/true");
      // Setting the callback is the one difference from BM_ProcessTrue; the counter's figures are
      // not read here.
      p->SetCallBack(counter);
      if (p->Execute() != 0) std::abort();
    }
}
BENCHMARK(BM_ProcessTrueRedirected)->Unit(benchmark::kMillisecond)->Iterations(3);

// 200 MB of lines of varying length.
const std::string& OutputFile() {
  static const std::string path = [] {
    std::string p = (getenv("TMPDIR") ? std::string(getenv("TMPDIR")) : std::string("/tmp")) + "/lumacron-bench-lines.txt";
    std::ofstream out(p, std::ios::binary);
    std::string line;
    size_t total = 0;
    for (unsigned i = 0; total < 200u * 1000 * 1000; ++i) {
      line = "line " + std::to_string(i) + " " + std::string(20 + i % 100, static_cast<char>('a' + i % 26)) + "\n";
      out << line;
      total += line.size();
    }
    // The stream is destroyed as the lambda returns, which flushes and closes the file before a
    // caller can open the path.
    return p;
  }();
  return path;
}

void BM_CatPipeToDevNull(benchmark::State& state) {
  // Two cats joined by a pipe move the same bytes without splitting lines, which shows the cost of
  // transport alone.
  const std::string cmd = "cat '" + OutputFile() + "' | cat > /dev/null";
  char* argv[] = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"), const_cast<char*>(cmd.c_str()), nullptr};
  for (auto _ : state) SpawnAndWait("/bin/sh", argv);
}
BENCHMARK(BM_CatPipeToDevNull)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ProcessCaptureLines(benchmark::State& state) {
  const String file = FromUTF8(OutputFile());
  Int64 lines = 0;
  for (auto _ : state) {
    // A new counter for each pass, so the reported figure is the lines of the last pass and not a
    // running sum.
    auto counter = Make<TLineCounter>();
    Ref<IProcess> p = NewProcess();
    p->SetExecutable(u"/bin/cat");
    p->SetParams(u"\"" + file + u"\"");
    p->SetCallBack(counter);
    if (p->Execute() != 0) std::abort();
    lines = counter->Lines;
  }
  state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_ProcessCaptureLines)->Unit(benchmark::kMillisecond)->Iterations(5);

// Returns the line count only when countLines is true; otherwise the counter adds up sizes and the
// result is 0.
Int64 CaptureLines(bool countLines) {
  auto counter = Make<TLineCounter>(countLines);
  Ref<IProcess> p = NewProcess();
  p->SetExecutable(u"/bin/cat");
  p->SetParams(u"\"" + FromUTF8(OutputFile()) + u"\"");
  p->SetCallBack(counter);
  if (p->Execute() != 0) std::abort();
  benchmark::DoNotOptimize(counter->Units);
  return counter->Lines;
}

// What a program that wants the lines would do without the runner: read the pipe in 64 KB blocks and hand each
// line, joined across blocks where needed, to a consumer.
Int64 PipeReadLines() {
  int fds[2];
  // Close-on-exec keeps both pipe ends out of cat, apart from the copy that dup2 puts on
  // descriptor 1, which does not carry the flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  const std::string& file = OutputFile();
  char* argv[] = {const_cast<char*>("/bin/cat"), const_cast<char*>(file.c_str()), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, "/bin/cat", &actions, nullptr, argv, environ) != 0) std::abort();
  // The parent's write end is closed next. While it stayed open, read would never report end of
  // file and the loop below would hang.
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  Int64 lines = 0;
  size_t bytes = 0;
  auto consume = [&](std::string_view line) {
    ++lines;
    bytes += line.size();
  };
  std::string pending;
  std::unique_ptr<char[]> buffer(new char[65536]);
  for (;;) {
    const ssize_t n = ::read(fds[0], buffer.get(), 65536);
    if (n <= 0) break;
    const char* p = buffer.get();
    const char* end = p + n;
    // Blocks "ab\ncd" and "e\nf" give "ab" straight from the buffer, then "cde" joined in pending,
    // then "f" after the loop. Only lines that cross a block boundary are copied.
    while (const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)))) {
      if (pending.empty()) {
        consume(std::string_view(p, static_cast<size_t>(nl - p)));
      } else {
        pending.append(p, nl);
        consume(pending);
        pending.clear();
      }
      p = nl + 1;
    }
    pending.append(p, end);
  }
  if (!pending.empty()) consume(pending);
  ::close(fds[0]);
  int status;
  // Waits only after the pipe is drained: a cat blocked on a full pipe would never exit.
  waitpid(pid, &status, 0);
  benchmark::DoNotOptimize(bytes);
  return lines;
}

}  // namespace

int main(int argc, char** argv) {
  // A copy, so that the row filter can be taken out before Google Benchmark parses the remaining
  // arguments.
  std::vector<char*> args(argv, argv + argc);
  if (argc > 1 && argv[1][0] != '-') {
    Bench::SetFilter(argc, argv);
    args.erase(args.begin() + 1);
  }
  // The first call also writes the input file, which keeps that work out of the timed runs.
  const Int64 ours = CaptureLines(true), theirs = PipeReadLines();
  std::printf("lines: runner %lld, pipe loop %lld\n", static_cast<long long>(ours), static_cast<long long>(theirs));
  if (ours != theirs) return 1;
  Bench::PrintHeader();
  Bench::Compare("output capture of 200 MB of lines", "pipe-read loop splitting lines", 1.5, 11,
                 [] { CaptureLines(false); }, [] { PipeReadLines(); });

  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
