// FileSet Delete Files with PurgeFolders on 10,000 files in 100 folders against `rm -rf` of an identical tree
// in the same run; each round deletes a freshly made tree on both sides, and only the deletion is timed.
// Target: at most 1.5 times the time of rm -rf. Run from the build folder of an optimised build.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "Core/Actions/Kestrix.Core.Actions.FileSetActions.h"
#include "Core/FileSets/Kestrix.Core.FileSets.FileSet.h"
#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "RTL/Classes.h"

using namespace Kestrix;
namespace fs = std::filesystem;

namespace {

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 100;

fs::path MakeTree(const std::string& name) {
  const fs::path root = fs::temp_directory_path() / ("lumacron-bench-delete-" + std::to_string(::getpid()) + name);
  for (int f = 0; f < kFolders; ++f) {
    const fs::path dir = root / ("folder" + std::to_string(f));
    fs::create_directories(dir);
    for (int i = 0; i < kFilesPerFolder; ++i) std::ofstream(dir / ("file" + std::to_string(i) + ".dat")) << i;
  }
  return root;
}

}  // namespace

int main() {
  InitCore();
  Ref<IZCProject> project = TCoreIoC::Resolve<IZCProject>();
  auto set = Make<TZCFileSetObject>();
  auto define = Make<TZCFileSetDefineAction>();
  define->SetRootObject(Supports<ISerializable>(project));
  define->SetFileSetName(u"TREE");
  define->AddChildObject(Ref<ISerializable>(set.get()));
  auto del = Make<TZCFileSetDeleteAction>();
  del->SetRootObject(Supports<ISerializable>(project));
  SetPropAsString(del.get(), u"FileSetName", u"TREE");
  SetPropAsString(del.get(), u"PurgeFolders", u"True");

  std::vector<double> ours, reference;
  for (int round = 0; round < 9; ++round) {
    const fs::path a = MakeTree("a");
    set->GetFileList()->Clear();
    for (int f = 0; f < kFolders; ++f) set->GetFileList()->Add(FromUTF8((a / ("folder" + std::to_string(f))).string()));
    bool ok = false;
    ours.push_back(Bench::Seconds([&] { ok = del->Execute(); }));
    if (!ok || fs::exists(a / "folder0")) {
      std::printf("the delete action failed\n");
      return 1;
    }
    fs::remove_all(a);
    const fs::path b = MakeTree("b");
    const std::string cmd = "rm -rf '" + b.string() + "'";
    reference.push_back(Bench::Seconds([&] {
      if (std::system(cmd.c_str()) != 0) std::printf("rm failed\n");
    }));
  }
  Bench::PrintHeader();
  Bench::PrintRow("FileSet Delete Files, purge 10,000 files in 100 folders", "rm -rf", 1.5, Bench::Median(ours),
                  Bench::Median(reference));
  define->BeforeDeletion();
  return 0;
}
