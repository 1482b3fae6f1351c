// A Google Benchmark reporter for a benchmark with two sides: after the usual table it prints our figure, the
// reference's and their ratio. With repetitions the best run of each side counts; aggregates are left out.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Kestrix::Bench {

class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  // ours names the benchmark function of our side; every other function is the reference. print gets both
  // times in nanoseconds.
  TRatioReporter(std::string ours, std::function<void(double ours, double reference)> print)
      : FOursName(std::move(ours)), FPrint(std::move(print)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      double& side = r.run_name.function_name == FOursName ? FOurs : FReference;
      const double t = r.GetAdjustedRealTime();
      if (side == 0 || t < side) side = t;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    if (FOurs > 0 && FReference > 0) FPrint(FOurs, FReference);
  }

 private:
  std::string FOursName;
  std::function<void(double, double)> FPrint;
  double FOurs = 0, FReference = 0;
};

}  // namespace Kestrix::Bench
