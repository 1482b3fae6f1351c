// Create ISO Image of a tree of 10,000 files (1 GB in 200 folders, Joliet names) against
// "xorriso -as mkisofs -J -o" on the same tree, and of 2,000 files (73 MB in 40 folders) against
// "genisoimage -J -o", in the same run; then the peak resident growth of our side
// on that tree and on a tenth of it, which stays flat: file data is streamed, never held. The plug-in is loaded
// through the package loader, as a host loads it.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "BenchDiscTree.h"
#include "BenchPluginRun.h"
#include "BenchSupport.h"
#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Core/Actions/Kestrix.Core.Actions.Service.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Packages/Kestrix.Core.Packages.LoaderService.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "Kestrix.Core/Core/Actions/DroppingActionContext.h"

using namespace Kestrix;
using namespace Kestrix::Bench;
namespace fs = std::filesystem;

namespace {

Ref<IZCAction> CreateISO(const fs::path& tree, const fs::path& iso) {
  Ref<IZCAction> a = ActionService()->FindActionClass(u"Create ISO Image")->Create();
  // One recursive folder selection of the tree into the image root.
  SetPropAsString(a->GetObjectImplmentation(), u"FileListStr", DiscTreeSelection(tree));
  SetPropAsString(a->GetObjectImplmentation(), u"ISOFile", FromUTF8(iso.string()));
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  SetFilter(argc, argv);
  InitCore();
  CorePackageLoaderService()->LoadPackage(FromUTF8(ZCCDBURNER_LIBRARY), NewPackageLoadContext(false));
  const fs::path root = fs::temp_directory_path() / ("bench_cd_iso_" + std::to_string(::getpid()));
  const fs::path tree = root / "tree", small = root / "small", mid = root / "mid", ours = root / "ours.iso",
                 ref = root / "ref.iso";
  const char* const bigWhat = "Create ISO Image, 10,000 files, 1 GB, 200 folders, Joliet";
  const char* const midWhat = "Create ISO Image, 2,000 files, 73 MB, 40 folders, Joliet";
  // Only the trees of the rows picked are made: the large one takes a while.
  if (Wanted(bigWhat) || Wanted("peak")) {
    MakeDiscTree(tree, 200, 50);
    MakeDiscTree(small, 20, 50);
  }
  if (Wanted(midWhat)) MakeDiscTree(mid, 40, 50, 36500);
  PrintHeader();
  const Ref<IZCAction> midAction = CreateISO(mid, ours);
  Compare(midWhat, "`genisoimage -J -o`", 1.5, 7,
          [&] {
            if (!RunAction(midAction)) std::exit(1);
          },
          [&] { Shell("genisoimage -quiet -J -o '" + ref.string() + "' '" + mid.string() + "' 2>/dev/null"); });
  const Ref<IZCAction> action = CreateISO(tree, ours);
  Compare(bigWhat, "xorriso -as mkisofs -J -o", 1.2, 3,
          [&] {
            if (!RunAction(action)) std::exit(1);
          },
          [&] { Shell("xorriso -as mkisofs -quiet -J -o '" + ref.string() + "' '" + tree.string() + "' 2>/dev/null"); });
  if (Wanted("peak")) {
    const double big = ForkedPeakGrowth([&] { return RunAction(CreateISO(tree, ours)); });
    const double tenth = ForkedPeakGrowth([&] { return RunAction(CreateISO(small, ours)); });
    std::printf("peak resident growth of Create ISO Image: 1 GB tree %.1f MB, 100 MB tree %.1f MB\n", big / 1048576,
                tenth / 1048576);
  }
  fs::remove_all(root);
  ShutDownCore();
  return 0;
}
