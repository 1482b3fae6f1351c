// Starting programs and capturing their output through IProcess, against the plain system calls.
// Run from the build folder: bench/bench_process (a Release build gives the numbers that count).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "Core/Kestrix.Core.Startup.h"
#include "Core/Process/Kestrix.Core.Process.Interfaces.h"
#include "RTL/SysUtils.h"

using namespace Kestrix;

extern char** environ;

namespace {

constexpr int cRuns = 1000;

Ref<IProcess> NewProcess() {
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
      Ref<IProcess> p = NewProcess();
      p->SetExecutable(u"/bin/true");
      if (p->Execute() != 0) std::abort();
    }
}
BENCHMARK(BM_ProcessTrue)->Unit(benchmark::kMillisecond)->Iterations(3);

class TLineCounter : public TInterfacedObject, public virtual IStdIOCallback {
 public:
  std::atomic<Int64> Lines{0};
  bool RequiresSync() override { return false; }
  void OnStdOutData(IProcess*, const String& text) override {
    Lines += 1 + std::count(text.begin(), text.end(), u'\n');
  }
  void OnStdErrData(IProcess*, const String&) override {}
};

void BM_ProcessTrueRedirected(benchmark::State& state) {
  auto counter = Make<TLineCounter>();
  for (auto _ : state)
    for (int i = 0; i < cRuns; ++i) {
      Ref<IProcess> p = NewProcess();
      p->SetExecutable(u"/bin/true");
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
    return p;
  }();
  return path;
}

void BM_CatPipeToDevNull(benchmark::State& state) {
  const std::string cmd = "cat '" + OutputFile() + "' | cat > /dev/null";
  char* argv[] = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"), const_cast<char*>(cmd.c_str()), nullptr};
  for (auto _ : state) SpawnAndWait("/bin/sh", argv);
}
BENCHMARK(BM_CatPipeToDevNull)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ProcessCaptureLines(benchmark::State& state) {
  const String file = FromUTF8(OutputFile());
  Int64 lines = 0;
  for (auto _ : state) {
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

}  // namespace

BENCHMARK_MAIN();
