// The host's command-line registry parsing a 1,000-argument line, beside getopt_long over the same line in the
// same run. Target: at most 10 times getopt_long.
#include <benchmark/benchmark.h>
#include <getopt.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ConsoleHost.h"
#include "Libraries/CommandLine/Kestrix.CommandLine.Options.h"
#include "RTL/SysUtils.h"
#include "RatioReporter.h"

using namespace Kestrix;

namespace {

// "run PROJECT" and 499 options, --list and --var in turn.
std::vector<std::string> BenchCommandLine() {
  // Two words, then two more in each pass, reach 1,000 after 499 passes. i runs from 0 to 498,
  // which gives 250 even passes for --list and 249 odd ones for --var; both benchmarks check for
  // those 250 lists.
  std::vector<std::string> line{"run", "/work/projects/Build.lmp5"};
  for (int i = 0; line.size() < 1000; ++i) {
    if (i % 2 == 0) {
      line.push_back("--list");
      line.push_back("List" + std::to_string(i));
    } else {
      line.push_back("--var");
      line.push_back("NAME" + std::to_string(i) + "=value " + std::to_string(i));
    }
  }
  // This changes nothing while the line starts with an even number of words. With three, the loop
  // would end at 1,001 and the last value would be cut off.
  line.resize(1000);
  return line;
}

// The registration ties the options to this one object, and parsing fills it. It is static so that
// it outlives each benchmark run and is registered only once.
Lumacron::THostArguments& BenchHostArguments() {
  static Lumacron::THostArguments args;
  static const bool registered = (Lumacron::RegisterCommandLine(args), true);
  (void)registered;
  return args;
}

}  // namespace

static void BM_OptionsRegistryParse(benchmark::State& state) {
  const std::vector<std::string> line = BenchCommandLine();
  Lumacron::THostArguments& args = BenchHostArguments();
  for (auto _ : state) {
    // Assigning over the object empties it but keeps its address, which the registered options
    // rely on. Values from the last pass would otherwise still be there when the lists are
    // counted.
    args = Lumacron::THostArguments();
    std::vector<String> values;
    values.reserve(line.size());
    // The conversion from UTF-8 is inside the timed loop, so it is part of our figure.
    for (const std::string& arg : line) values.push_back(FromUTF8(arg));
    Ref<CommandLine::ICommandLineParseResult> result = CommandLine::TOptionsRegistry::Parse(values);
    if (result->GetHasErrors() || args.Lists.size() != 250) state.SkipWithError("the line did not parse");
    benchmark::DoNotOptimize(args.Vars.data());
  }
}
BENCHMARK(BM_OptionsRegistryParse);

// The same line through getopt_long, filling the same arguments.
static void BM_GetoptLong(benchmark::State& state) {
  const std::vector<std::string> line = BenchCommandLine();
  std::string program = "lumacron";
  static const option kOptions[] = {{"list", required_argument, nullptr, 'l'},
                                    {"var", required_argument, nullptr, 'v'},
                                    {"help", no_argument, nullptr, 'h'},
                                    {nullptr, 0, nullptr, 0}};
  for (auto _ : state) {
    // getopt_long wants writable argument pointers, so each pass takes its own copy of the
    // strings. The copy is complete before any pointer into it is taken and lives as long as argv.
    std::vector<std::string> copy = line;
    std::vector<char*> argv{program.data()};
    for (std::string& arg : copy) argv.push_back(arg.data());
    argv.push_back(nullptr);
    Lumacron::THostArguments args;
    // In glibc, 0 makes getopt start afresh and read the option string again, which a second scan
    // in the same process needs.
    optind = 0;
    opterr = 0;
    int c;
    // The leading "+" makes getopt return -1 at the first operand instead of moving operands to
    // the end. So -1 ends the loop only when optind has also reached the argument count, here
    // 1,001 with the program name. "run" and the project each come back as -1 and are taken by
    // hand.
    while ((c = getopt_long(static_cast<int>(argv.size() - 1), argv.data(), "+:h", kOptions, nullptr)) != -1 ||
           optind < static_cast<int>(argv.size() - 1)) {
      if (c == -1) {
        // An operand: the command, then the project; getopt goes on after it.
        const std::string operand = argv[optind++];
        if (args.Command.empty())
          args.Command = operand;
        else
          args.Project = operand;
      } else if (c == 'l') {
        args.Lists.emplace_back(optarg);
      } else if (c == 'v') {
        const std::string value = optarg;
        // Only the first "=" separates, so "NAME1=value 1" gives NAME1 and "value 1".
        // BenchCommandLine puts one in every --var value.
        const size_t eq = value.find('=');
        args.Vars.emplace_back(value.substr(0, eq), value.substr(eq + 1));
      } else if (c == 'h') {
        args.Help = true;
      }
    }
    if (args.Lists.size() != 250) state.SkipWithError("the line did not parse");
    benchmark::DoNotOptimize(args.Vars.data());
  }
}
BENCHMARK(BM_GetoptLong);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The times arrive in nanoseconds, so dividing by 1e3 gives microseconds.
  Bench::TRatioReporter reporter("BM_OptionsRegistryParse", [](double ours, double reference) {
    std::printf("parse a 1,000-argument host line %.1f us, getopt_long %.1f us, ratio %.2fx (target <= 10)\n",
                ours / 1e3, reference / 1e3, ours / reference);
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
