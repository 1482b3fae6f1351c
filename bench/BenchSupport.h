// Side-by-side figures for the benchmarks: our code and its reference run in turn, so that a busy moment of the
// machine falls on both, and the medians are printed with their ratio as a row of the README's table.
#pragma once

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace Kestrix::Bench {

// The lines a shell command prints (the reference side of the file-walk benchmarks), without their newlines.
inline std::vector<std::string> CommandLines(const std::string& cmd) {
  std::vector<std::string> out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char line[4096];
  while (fgets(line, sizeof line, p)) {
    std::string s(line);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    out.push_back(std::move(s));
  }
  pclose(p);
  return out;
}

template <class F>
double Seconds(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double Median(std::vector<double> t) {
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

// Bytes the heap hands out at the moment.
inline size_t HeapInUse() { return mallinfo2().uordblks; }

// The heap a build leaves in use while its result is alive.
template <class F>
size_t HeapGrowth(F&& build) {
  const size_t before = HeapInUse();
  auto tree = build();
  const size_t after = HeapInUse();
  benchmark::DoNotOptimize(&tree);
  return after - before;
}

// Rows whose text holds this (the program's first argument) run; the others are skipped.
inline const char*& Filter() {
  static const char* filter = nullptr;
  return filter;
}
inline void SetFilter(int argc, char** argv) { Filter() = argc > 1 ? argv[1] : nullptr; }
inline bool Wanted(const char* what) { return !Filter() || std::strstr(what, Filter()); }

inline void PrintHeader() {
  std::printf("| operation | ours | reference | ratio | target |\n|---|---|---|---|---|\n");
}

// Prints "| what | ours | reference | ratio | target |" for the two medians; returns their ratio.
inline double PrintRow(const char* what, const char* reference, double target, double x, double y) {
  const double ratio = x / y;
  auto shown = [](double s) {
    static char buf[4][32];
    static int k = 0;
    char* p = buf[k++ % 4];
    if (s >= 0.1)
      std::snprintf(p, 32, "%.0f ms", s * 1e3);
    else if (s >= 1e-4)
      std::snprintf(p, 32, "%.2f ms", s * 1e3);
    else
      std::snprintf(p, 32, "%.2f us", s * 1e6);
    return p;
  };
  std::printf("| %s | %s | %s: %s | %.2f | <= %.1f%s |\n", what, shown(x), reference, shown(y), ratio, target,
              ratio <= target ? "" : " (missed)");
  std::fflush(stdout);
  return ratio;
}

// Runs each side `rounds` times, alternating, and prints the row. Returns the ratio of the medians.
template <class Ours, class Reference>
double Compare(const char* what, const char* reference, double target, int rounds, Ours&& ours, Reference&& ref) {
  if (!Wanted(what)) return 0;
  std::vector<double> a, b;
  ours();  // warm both once: first-use costs are not what is measured
  ref();
  for (int i = 0; i < rounds; ++i) {
    a.push_back(Seconds(ours));
    b.push_back(Seconds(ref));
  }
  return PrintRow(what, reference, target, Median(a), Median(b));
}

// What f returns, computed in a child process forked from this one; -1 when the child failed.
template <class F>
double InChild(F&& f) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const double v = f();
    const ssize_t n = ::write(fds[1], &v, sizeof v);
    ::_exit(n == sizeof v ? 0 : 1);
  }
  ::close(fds[1]);
  double v = -1;
  if (pid < 0 || ::read(fds[0], &v, sizeof v) != sizeof v) v = -1;
  ::close(fds[0]);
  int status = 0;
  if (pid > 0) ::waitpid(pid, &status, 0);
  return status == 0 ? v : -1;
}

// The time of f's second run in a child process forked from this one (the first warms it up there; without
// warmUp the first run is timed); a negative time when the child failed.
template <class F>
double ForkedSeconds(F&& f, bool warmUp = true) {
  return InChild([&] {
    if (warmUp) f();
    return Seconds(f);
  });
}

// The resident size of this process at the moment, in bytes.
inline double ResidentBytes() {
  long pages = 0, resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return double(resident) * double(::sysconf(_SC_PAGESIZE));
}

// The peak resident size of this process since the last ResetPeak, in bytes (VmHWM).
inline double PeakBytes() {
  double kib = -1;
  if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f))
      if (std::sscanf(line, "VmHWM: %lf kB", &kib) == 1) break;
    std::fclose(f);
  }
  return kib * 1024;
}

// Sets the peak resident size back to the present one: a forked child would otherwise report its parent's.
inline void ResetPeak() {
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

// How far f (false on failure) raises the peak resident size of a child process forked for it, in bytes;
// negative when it failed.
template <class F>
double ForkedPeakGrowth(F&& f) {
  return InChild([&] {
    ResetPeak();
    const double before = ResidentBytes();
    return f() ? PeakBytes() - before : -1.0;
  });
}

// Compare for work that builds and frees large heaps of small blocks: each run happens in a child of its own,
// so both sides start from the same heap and neither pays for the state the other left the allocator in.
template <class Ours, class Reference>
double CompareForked(const char* what, const char* reference, double target, int rounds, Ours&& ours,
                     Reference&& ref) {
  if (!Wanted(what)) return 0;
  std::vector<double> a, b;
  for (int i = 0; i < rounds; ++i) {
    a.push_back(ForkedSeconds(ours));
    b.push_back(ForkedSeconds(ref));
  }
  return PrintRow(what, reference, target, Median(a), Median(b));
}

}  // namespace Kestrix::Bench
