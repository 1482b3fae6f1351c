// Burn ISO Image of a 1 GB image to a pseudo-drive on a file against "xorriso -as cdrecord dev=stdio:", and
// Burn CD/DVD of the Create ISO benchmark's tree (10,000 files, 1 GB) against "xorriso -outdev stdio: -map",
// each pair in the same run. The plug-in is loaded through the package loader, as a host loads it.
#include <unistd.h>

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
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Options/Kestrix.Core.Options.Interfaces.h"
#include "Core/Packages/Kestrix.Core.Packages.LoaderService.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "ZCCDDisc.h"

using namespace Kestrix;
using namespace Kestrix::Bench;
namespace fs = std::filesystem;

namespace {

// The aliases "Disc" and "Copy" for pseudo-drives on the two files, as the option page would store them.
void DefineBurnAliases(const fs::path& disc, const fs::path& copy) {
  // Both the writer and the reader below use the machine-wide options. main has already pointed
  // LUMACRON_COMMON_APPDATA at the run's own folder by the time this is called.
  Ref<IZCOptionsWriter> writer = NewOptionsWriter(ktMachine);
  writer->SetKey(u"CDBurning", true);
  int i = 0;
  // The index ties the two entries of one burner together: BurnerAlias0 is "Disc" and Burner0 its
  // address, while BurnerAlias1 and Burner1 belong to "Copy".
  for (const auto& [alias, file] : {std::pair<String, fs::path>{u"Disc", disc}, {u"Copy", copy}}) {
    const String address = u"stdio:" + FromUTF8(file.string());
    // The product id comes from a recorder opened on the same address, and the stored value is the
    // address, a space and that id.
    const String product = TCoreIoC::Resolve<ZCCDBurner::IZCDiscMaster>()->OpenRecorder(address)->GetProductId();
    writer->WriteString(u"BurnerAlias" + IntToStr(i), alias);
    writer->WriteString(u"Burner" + IntToStr(i), address + u" " + product);
    ++i;
  }
  writer->Commit();
  // The commit has to come first, because this reader must find the entries just written. The
  // options object is then loaded again from them, which makes the aliases known within this
  // process.
  Ref<IZCOptionsReader> reader = NewOptionsReader(ktMachine);
  reader->SetKey(u"CDBurning", false);
  OptionsService()->LookupOptionsObject(u"Other", u"CD/DVD Burning")->LoadOptions(reader);
}

// The burner is set through its property name, so the bench needs no declaration of the action's
// class. The alias must be one that DefineBurnAliases has stored.
Ref<IZCAction> NewBurnAction(const String& name, const String& alias) {
  Ref<IZCAction> a = ActionService()->FindActionClass(name)->Create();
  SetPropAsString(a->GetObjectImplmentation(), u"CDBurner", alias);
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  SetFilter(argc, argv);
  // The process id in the name keeps two runs at the same time out of each other's files.
  const fs::path root = fs::temp_directory_path() / ("bench_cd_burn_" + std::to_string(::getpid()));
  fs::create_directories(root / "options");
  ::setenv("LUMACRON_COMMON_APPDATA", (root / "options").c_str(), 1);
  // The core starts only after the variable is set, so whatever it reads from there at startup
  // already points into the run's folder.
  InitCore();
  CorePackageLoaderService()->LoadPackage(FromUTF8(ZCCDBURNER_LIBRARY), NewPackageLoadContext(false));
  const fs::path tree = root / "tree", image = root / "image.iso", disc = root / "disc.img",
                 copy = root / "copy.img", ref = root / "ref.img";
  {
    // The enclosing braces close the stream, and so flush it, before anything reads the image.
    // 1,024 blocks of 1 MiB make 1 GiB.
    std::ofstream out(image, std::ios::binary);
    const std::string block(1024 * 1024, 'i');
    for (int i = 0; i < 1024; ++i) out << block;
  }
  MakeDiscTree(tree, 200, 50);
  // The plug-in must be loaded by now, since its disc master is resolved here, and the actions
  // below refer to the aliases.
  DefineBurnAliases(disc, copy);
  PrintHeader();

  Ref<IZCAction> burnISO = NewBurnAction(u"Burn ISO Image", u"Copy");
  SetPropAsString(burnISO->GetObjectImplmentation(), u"ISOFile", FromUTF8(image.string()));
  Compare("Burn ISO Image, 1 GB image to a stdio drive", "xorriso -as cdrecord dev=stdio:", 1.2, 3,
          [&] {
            // Every run starts without the output of the run before. Removing a file that does not
            // exist is no error.
            fs::remove(copy);
            if (!RunAction(burnISO)) std::exit(1);
          },
          [&] {
            // Both comparisons write their reference to this one file, so it is removed before
            // each run.
            fs::remove(ref);
            Shell("xorriso -as cdrecord dev=stdio:'" + ref.string() + "' '" + image.string() + "' >/dev/null 2>&1");
          });

  Ref<IZCAction> burnCD = NewBurnAction(u"Burn CD/DVD", u"Disc");
  SetPropAsString(burnCD->GetObjectImplmentation(), u"FileListStr", DiscTreeSelection(tree));
  Compare("Burn CD/DVD, 10,000 files, 1 GB, 200 folders, Joliet", "xorriso -outdev stdio: -map", 1.3, 3,
          [&] {
            fs::remove(disc);
            if (!RunAction(burnCD)) std::exit(1);
          },
          [&] {
            fs::remove(ref);
            Shell("xorriso -outdev stdio:'" + ref.string() + "' -joliet on -map '" + tree.string() +
                  "' / >/dev/null 2>&1");
          });
  // By now the folder can hold about 5 GB: the tree, the image, both pseudo-drives and the
  // reference.
  fs::remove_all(root);
  ShutDownCore();
  return 0;
}
