// Large projects: the text project file of one flat list of 10,000 actions and of 100,000 (the generated actions
// of the text format benchmark), each read from its file in a fresh child process. Rows: the read of 100,000
// beside the read of 10,000 (target: at most 12 times, which a read linear in the actions keeps), and the peak
// resident growth of the child during the read of 100,000 beside the file's size (target: at most 5 times).
// Run from the build folder of an optimised build.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "BenchTextProject.h"
#include "Core/Kestrix.Core.Startup.h"

using namespace Kestrix;
using namespace Kestrix::Bench;
namespace fs = std::filesystem;

namespace {

Ref<IZCProject> Read(const fs::path& file) {
  Ref<IZCProject> project;
  TDSLReaderFactory::CreateReader()->LoadFromFile(String(file.u16string()), project);
  if (!project) std::abort();
  return project;
}

fs::path WriteProject(const fs::path& folder, int actions) {
  const fs::path file = folder / ("flat" + std::to_string(actions) + ".lmp5");
  TDSLWriterFactory::CreateWriter()->WriteToFile(MakeTextProject(actions, 0), String(file.u16string()), nullptr);
  return file;
}

}  // namespace

int main(int argc, char** argv) {
  SetFilter(argc, argv);
  InitCore();
  RegisterActionClass<TBenchAction>();
  const fs::path folder = fs::temp_directory_path() / ("bench_large_project." + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path small = WriteProject(folder, 10000), large = WriteProject(folder, 100000);
  const double size = double(fs::file_size(large));
  std::vector<double> ts, tl, peak;
  Ref<IZCProject> kept;  // in the child: its freeing is not timed
  for (int i = 0; i < 3; ++i) {
    ts.push_back(ForkedSeconds([&] { kept = Read(small); }, false));
    tl.push_back(ForkedSeconds([&] { kept = Read(large); }, false));
    peak.push_back(ForkedPeakGrowth([&] { return bool(Read(large)); }));
  }
  std::printf("%.1f MB of text for 100,000 actions, %.1f MB for 10,000\n", size / 1e6,
              double(fs::file_size(small)) / 1e6);
  PrintHeader();
  if (Wanted("text project read of 100,000 actions"))
    PrintRow("text project read of 100,000 actions in one list", "read of 10,000", 12.0, Median(tl), Median(ts));
  if (Wanted("peak memory")) {
    const double p = Median(peak);
    std::printf("| peak memory of the read of 100,000 actions | %.1f MB | file size: %.1f MB | %.2f | <= 5.0%s |\n",
                p / 1e6, size / 1e6, p / size, p / size <= 5.0 ? "" : " (missed)");
  }
  fs::remove_all(folder);
  return 0;
}
