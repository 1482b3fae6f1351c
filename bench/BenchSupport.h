// Side-by-side figures for the benchmarks: our code and its reference run in turn, so that a busy moment of the
// machine falls on both, and the medians are printed with their ratio as a row of the README's table.
#pragma once

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace Kestrix::Bench {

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

// Runs each side `rounds` times, alternating, and prints "| what | ours | reference | ratio | target |".
// Returns the ratio of the medians.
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
  const double x = Median(a), y = Median(b), ratio = x / y;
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

}  // namespace Kestrix::Bench
