// The ZCFile plug-in's actions against the system tools doing the same work in the same run: Copy File(s) of a
// tree of 10,000 small files against "cp -a", a Text Find / Replace of 1,000,000 matches in a 50 MB text
// against "sed", Delete Directory of a tree against "rm -rf", Get File Size of 100,000 files against "du -sb",
// FileSet Copy/Move of a tree against "cp -a", and the checksums of a 1 GiB file: Calculate File MD5 against
// "md5sum", Calculate File CRC32 against zlib's crc32 over the same reads, and Replace Variables of 1,000,000
// references in a 50 MB text against "envsubst", and Sort Text List of 1,000,000 lines naturally against
// "sort -V", in ASCII order against "LC_ALL=C sort -f" and case-sensitively against "LC_ALL=C sort", Image
// Manipulation's resize of 200 JPEGs against "gm convert" and JPEG Lossless Transform's turn of them against
// "jpegtran". The plug-in is loaded through the package loader, as a host loads it.
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "BenchFileTree.h"
#include "BenchPluginRun.h"
#include "BenchSupport.h"
#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Core/Actions/Kestrix.Core.Actions.FileSetActions.h"
#include "Core/FileSets/Kestrix.Core.FileSets.FileSet.h"
#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Actions/Kestrix.Core.Actions.Service.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Packages/Kestrix.Core.Packages.LoaderService.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "Kestrix.Core/Core/Actions/DroppingActionContext.h"

using namespace Kestrix;
using namespace Kestrix::Bench;
namespace fs = std::filesystem;

namespace {

Ref<IZCAction> NewAction(const char16_t* name, std::initializer_list<std::pair<const char16_t*, String>> props) {
  Ref<IZCAction> a = ActionService()->FindActionClass(name)->Create();
  for (const auto& [p, v] : props) SetPropAsString(a->GetObjectImplmentation(), p, v);
  return a;
}

template <class Ours, class Reference, class Reset>
void Rounds(const char* what, const char* reference, double target, int rounds, Ours ours, Reference ref, Reset reset) {
  if (!Wanted(what)) return;
  std::vector<double> a, b;
  for (int i = 0; i <= rounds; ++i) {  // the first round warms both sides
    reset();
    const double x = Seconds(ours);
    reset();
    const double y = Seconds(ref);
    if (i == 0) continue;
    a.push_back(x);
    b.push_back(y);
  }
  PrintRow(what, reference, target, Median(a), Median(b));
}

// The peak resident size of a shell command (its largest child's).
double CommandPeak(const std::string& command) {
  Shell(command);
  struct rusage usage;
  getrusage(RUSAGE_CHILDREN, &usage);
  return double(usage.ru_maxrss) * 1024;
}

// The output of a shell command.
std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) std::exit(1);
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  SetFilter(argc, argv);
  InitCore();
  CorePackageLoaderService()->LoadPackage(FromUTF8(ZCFILE_LIBRARY), NewPackageLoadContext(false));
  const fs::path root = fs::temp_directory_path() / ("bench_zcfile_" + std::to_string(::getpid()));
  fs::create_directories(root);
  PrintHeader();

  const fs::path src = root / "src", dst = root / "dst";
  MakeCopyTree(src);
  const Ref<IZCAction> copy = NewAction(u"Copy File(s)", {{u"FileSpec", FromUTF8((src / "*").string())},
                                                          {u"Target", FromUTF8(dst.string())},
                                                          {u"Recurse", u"True"},
                                                          {u"Force", u"True"},
                                                          {u"LogFilesAffected", u"True"}});
  Rounds(
      "Copy File(s): 10,000 files of 1-16 KB in 100 folders", "cp -a", 1.2, 5,
      [&] {
        if (!RunAction(copy)) std::exit(1);
      },
      [&] { Shell("cp -a '" + src.string() + "' '" + dst.string() + "'"); }, [&] { fs::remove_all(dst); });

  // 50 MB holding 1,000,000 matches of "foo".
  const fs::path text = root / "text.txt", out = root / "out.txt";
  {
    std::ofstream o(text, std::ios::binary);
    // Lines of 50 bytes, each ending in the one match.
    const std::string line = "lorem ipsum dolor sit amet consectetur adipisc" "foo\n";
    std::string chunk;
    for (int i = 0; i < 1000; ++i) chunk += line;
    for (int i = 0; i < 1000; ++i) o << chunk;
  }
  const Ref<IZCAction> replace = NewAction(u"Text Find / Replace", {{u"SourcePath", FromUTF8(text.string())},
                                                                     {u"SearchString", u"foo"},
                                                                     {u"ReplacementText", u"bar"},
                                                                     {u"ReplacementMode", u"trDestinationFile"},
                                                                     {u"DestinationFile", FromUTF8(out.string())}});
  Rounds(
      "Text Find / Replace: \"foo\" to \"bar\", 1,000,000 matches in 50 MB", "sed", 3.0, 3,
      [&] {
        if (!RunAction(replace)) std::exit(1);
      },
      [&] { Shell("sed 's/foo/bar/g' '" + text.string() + "' > '" + out.string() + "'"); },
      [&] { fs::remove(out); });
  if (Wanted("Text Find / Replace peak memory")) {
    const fs::path sedOut = root / "sed.txt";
    const double sed = CommandPeak("sed 's/foo/bar/g' '" + text.string() + "' > '" + sedOut.string() + "'");
    fs::remove(out);
    const double ours = ForkedPeakGrowth([&] { return RunAction(replace); });
    const bool same = ReadAll(out) == ReadAll(sedOut);
    const double size = double(fs::file_size(text));
    std::printf("| Text Find / Replace peak memory, 50 MB file (%s bytes as sed's) | %.1f MB "
                "| file: %.1f MB (sed: %.1f MB) | %.2f | <= 2.0%s |\n",
                same ? "same" : "NOT THE SAME", ours / 1e6, size / 1e6, sed / 1e6, ours / size,
                ours / size <= 2.0 ? "" : " (missed)");
  }
  // Delete Directory of a tree like the copy tree.
  const fs::path doomed = root / "doomed";
  const Ref<IZCAction> deleteTree = NewAction(u"Delete Directory", {{u"FileOrDirectory", FromUTF8(doomed.string())},
                                                                    {u"DeleteTree", u"True"}});
  Rounds(
      "Delete Directory with DeleteTree: 10,000 files in 100 folders", "rm -rf", 1.5, 5,
      [&] {
        if (!RunAction(deleteTree) || fs::exists(doomed)) std::exit(1);
      },
      [&] { Shell("rm -rf '" + doomed.string() + "'"); }, [&] { MakeCopyTree(doomed); });

  // Get File Size of 100,000 files in 1,000 folders, the total checked against find's.
  const fs::path many = root / "many";
  for (int d = 0; d < 1000; ++d) {
    const fs::path folder = many / ("d" + std::to_string(d));
    fs::create_directories(folder);
    for (int f = 0; f < 100; ++f) std::ofstream(folder / ("f" + std::to_string(f))) << std::string(f + d % 7, 'x');
  }
  // Ours runs as Execute inside a project, so that its total lands in a variable to compare with find's.
  Ref<IZCProject> project = TCoreIoC::Resolve<IZCProject>();
  project->GetVariables()->AddVariable(u"TOTAL", u"", TVariableType::btString, u"", u"", false, false, false, u"",
                                       u"");
  const Ref<IZCAction> size = NewAction(u"Get File Size", {{u"FileName", FromUTF8(many.string()) + u"/"},
                                                           {u"ValueInBytesVariable", u"TOTAL"}});
  Supports<ISerializable>(size)->SetRootObject(Supports<ISerializable>(project));
  auto* sizeAction = dynamic_cast<TZCAction*>(size->GetObjectImplmentation());
  if (Wanted("Get File Size")) {
    Int64 expected = 0;
    const std::string sizes = Output("find '" + many.string() + "' -type f -printf '%s\\n'");
    for (size_t at = 0; at < sizes.size();) {
      const size_t end = sizes.find('\n', at);
      expected += std::stoll(sizes.substr(at, end - at));
      at = end + 1;
    }
    if (!sizeAction->Execute()) std::exit(1);
    const String total = VarToStr(project->GetVariables()->GetVariableValue(u"TOTAL"));
    std::printf("Get File Size total: %s bytes, find: %lld bytes (%s)\n", StringToUTF8(total).c_str(),
                static_cast<long long>(expected), total == IntToStr(expected) ? "the same" : "NOT THE SAME");
  }
  Rounds(
      "Get File Size: 100,000 files in 1,000 folders", "du -sb", 1.5, 5,
      [&] {
        if (!sizeAction->Execute()) std::exit(1);
      },
      [&] { Shell("du -sb '" + many.string() + "' > /dev/null"); }, [] {});

  // FileSet Copy/Move of the copy tree, the hierarchy recreated below the destination.
  auto set = Make<TZCFileSetObject>();
  set->SetBaseDirectory(FromUTF8(src.string()));
  Ref<IZCFileSetPattern> all = set->GetPatternList()->AddFileSetPattern();
  all->SetItem(u"*");
  all->SetRecurse(true);
  auto define = Make<TZCFileSetDefineAction>();
  define->SetRootObject(Supports<ISerializable>(project));
  define->SetFileSetName(u"TREE");
  define->AddChildObject(Ref<ISerializable>(set.get()));
  SetPropAsString(define.get(), u"IncludeDateSizeInLog", u"False");
  define->Execute();
  const Ref<IZCAction> setCopy = NewAction(u"FileSet Copy/Move", {{u"FileSetName", u"TREE"},
                                                                  {u"DestinationFolder", FromUTF8(dst.string())}});
  Supports<ISerializable>(setCopy)->SetRootObject(Supports<ISerializable>(project));
  auto* setCopyAction = dynamic_cast<TZCAction*>(setCopy->GetObjectImplmentation());
  Rounds(
      "FileSet Copy/Move with RecreateHierarchy: 10,000 files in 100 folders", "cp -a", 1.2, 5,
      [&] {
        if (!setCopyAction->Execute() || !fs::exists(dst / "d99" / "f99.dat")) std::exit(1);
      },
      [&] { Shell("cp -a '" + src.string() + "' '" + dst.string() + "'"); }, [&] { fs::remove_all(dst); });
  define->BeforeDeletion();

  // 1 GiB of varied bytes, read from the page cache by both sides after the warming round.
  const fs::path big = root / "big.bin";
  if (Wanted("Calculate File MD5") || Wanted("Calculate File CRC32")) {
    std::ofstream o(big, std::ios::binary);
    std::string chunk(1 << 20, '\0');
    std::uint32_t x = 12345;
    for (int i = 0; i < 1024; ++i) {
      for (char& c : chunk) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
      o.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
  }
  const Ref<IZCAction> md5 = NewAction(u"Calculate File MD5", {{u"FileName", FromUTF8(big.string())}});
  Rounds(
      "Calculate File MD5: 1 GiB file", "md5sum", 1.1, 3,
      [&] {
        if (!RunAction(md5)) std::exit(1);
      },
      [&] { Shell("md5sum '" + big.string() + "' > /dev/null"); }, [] {});
  const Ref<IZCAction> crc = NewAction(u"Calculate File CRC32", {{u"FileName", FromUTF8(big.string())}});
  Rounds(
      "Calculate File CRC32: 1 GiB file", "zlib crc32, same reads", 1.5, 3,
      [&] {
        if (!RunAction(crc)) std::exit(1);
      },
      [&] {
        // The engine's reads: a mebibyte at a time.
        const int fd = ::open(big.c_str(), O_RDONLY | O_CLOEXEC);
        std::vector<unsigned char> block(1 << 20);
        uLong sum = crc32(0L, Z_NULL, 0);
        for (ssize_t n; (n = ::read(fd, block.data(), block.size())) > 0;)
          sum = crc32(sum, block.data(), static_cast<uInt>(n));
        ::close(fd);
        if (sum == 0) std::exit(1);
      },
      [] {});
  // Replace Variables: 1,000,000 references %X% in 50 MB, envsubst the same text with $X.
  const fs::path vars = root / "vars.txt", varsEnv = root / "vars-env.txt", varsOut = root / "vars-out.txt";
  if (Wanted("Replace Variables")) {
    std::ofstream o(vars, std::ios::binary), e(varsEnv, std::ios::binary);
    const std::string pad(40, 'x');
    for (int i = 0; i < 1000000; ++i) {
      o << pad << " %X% end\r\n";
      e << pad << " $X end\r\n";
    }
  }
  project->GetVariables()->AddVariable(u"X", u"", TVariableType::btString, u"", u"value", false, false, false, u"",
                                       u"");
  const Ref<IZCAction> replaceVars =
      NewAction(u"Replace Variables", {{u"SourceFile", FromUTF8(vars.string())}, {u"WriteBackToSource", u"False"},
                                       {u"DestFile", FromUTF8(varsOut.string())}});
  Supports<ISerializable>(replaceVars)->SetRootObject(Supports<ISerializable>(project));
  auto* replaceVarsAction = dynamic_cast<TZCAction*>(replaceVars->GetObjectImplmentation());
  Rounds(
      "Replace Variables: 1,000,000 references %X% in 50 MB", "envsubst, $X", 2.0, 3,
      [&] {
        if (!replaceVarsAction->Execute()) std::exit(1);
      },
      [&] { Shell("X=value envsubst < '" + varsEnv.string() + "' > '" + root.string() + "/envsubst.txt'"); },
      [] {});
  // The action's text list ends without a line break.
  if (Wanted("Replace Variables") && ReadAll(varsOut) + "\r\n" != ReadAll(root / "envsubst.txt")) {
    std::fprintf(stderr, "Replace Variables: not the same bytes as envsubst's\n");
    std::exit(1);
  }
  // Sort Text List over 1,000,000 lines of names with numbers, against sort, one thread each.
  const fs::path lines = root / "lines.txt";
  if (Wanted("Sort Text List")) {
    std::ofstream o(lines, std::ios::binary);
    unsigned seed = 12345;
    for (int i = 0; i < 1000000; ++i) {
      seed = seed * 1103515245u + 12345u;
      o << ((seed >> 16) % 2 ? "File" : "file") << (seed >> 8) % 100000 << "_part" << (seed >> 4) % 100 << ".txt\n";
    }
  }
  project->GetVariables()->AddVariable(u"SORTED", u"", TVariableType::btString, u"", u"", false, false, false, u"",
                                       u"");
  // stASCII folds case, as "sort -f" does; stASCIICaseSensitive is plain "sort" in the C locale.
  const struct {
    const char16_t* type;
    const char* command;
    double target;
  } sorts[] = {{u"stNatural", "sort -V --parallel=1", 2.0},
               {u"stASCII", "LC_ALL=C sort -f --parallel=1", 1.5},
               {u"stASCIICaseSensitive", "LC_ALL=C sort --parallel=1", 1.5}};
  for (const auto& [type, command, target] : sorts) {
    const Ref<IZCAction> sort =
        NewAction(u"Sort Text List", {{u"UseFile", u"True"}, {u"FileName", FromUTF8(lines.string())},
                                      {u"SortType", type}, {u"OutVariable", u"SORTED"}});
    Supports<ISerializable>(sort)->SetRootObject(Supports<ISerializable>(project));
    auto* sortAction = dynamic_cast<TZCAction*>(sort->GetObjectImplmentation());
    const std::string what = std::string("Sort Text List: 1,000,000 lines, ") + StringToUTF8(type);
    Rounds(
        what.c_str(), command, target, 3,
        [&] {
          if (!sortAction->Execute()) std::exit(1);
        },
        [&] { Shell(std::string(command) + " '" + lines.string() + "' > '" + root.string() + "/sorted.txt'"); },
        [] {});
  }
  // Image Manipulation and JPEG Lossless Transform over a file set of 200 JPEGs of 3000 x 2000, against the
  // system's tools run on each file (one thread each, as the action decodes). LUMACRON_BENCH_IMAGES sets
  // another count for a quicker run.
  const char* imageCountSetting = std::getenv("LUMACRON_BENCH_IMAGES");
  const int imageCount = imageCountSetting ? std::atoi(imageCountSetting) : 200;
  const fs::path images = root / "images", imagesOut = root / "images-out";
  const bool imageRows = Wanted("Image Manipulation") || Wanted("JPEG Lossless Transform");
  if (imageRows) {
    fs::create_directories(images);
    Shell("gm convert -size 3000x2000 plasma:fractal -quality 90 '" + (images / "img000.jpg").string() + "'");
    for (int i = 1; i < imageCount; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "img%03d.jpg", i);
      fs::copy_file(images / "img000.jpg", images / name);
    }
  }
  auto imageSet = Make<TZCFileSetObject>();
  imageSet->SetBaseDirectory(FromUTF8(images.string()));
  imageSet->GetPatternList()->AddFileSetPattern()->SetItem(u"*.jpg");
  auto imageDefine = Make<TZCFileSetDefineAction>();
  imageDefine->SetRootObject(Supports<ISerializable>(project));
  imageDefine->SetFileSetName(u"IMAGES");
  imageDefine->AddChildObject(Ref<ISerializable>(imageSet.get()));
  SetPropAsString(imageDefine.get(), u"IncludeDateSizeInLog", u"False");
  if (imageRows) imageDefine->Execute();
  const std::string eachImage = "for f in '" + images.string() + "'/*.jpg; do ";
  const std::string outName = "'" + imagesOut.string() + "'/\"$(basename \"$f\")\"";
  const Ref<IZCAction> resize = NewAction(
      u"Image Manipulation", {{u"InputImage", u"UseFileSet"}, {u"InputFileset", u"IMAGES"},
                              {u"OutputDir", FromUTF8(imagesOut.string())}, {u"ResizeImage", u"PixelResize"},
                              {u"ResizeAlgorithm", u"rfLanczos3"}});
  Supports<ISerializable>(resize)->SetRootObject(Supports<ISerializable>(project));
  auto* resizeAction = dynamic_cast<TZCAction*>(resize->GetObjectImplmentation());
  Rounds(
      ("Image Manipulation: resize " + std::to_string(imageCount) + " JPEGs of 3000x2000 to 640x480").c_str(),
      "gm convert -limit threads 1 -resize", 1.2, 2,
      [&] {
        if (!resizeAction->Execute()) std::exit(1);
      },
      [&] { Shell(eachImage + "gm convert -limit threads 1 \"$f\" -resize 640x480 " + outName + "; done"); },
      [&] {
        fs::remove_all(imagesOut);
        fs::create_directories(imagesOut);
      });
  const Ref<IZCAction> rotate = NewAction(
      u"JPEG Lossless Transform", {{u"InputImage", u"UseFileSet"}, {u"InputFileset", u"IMAGES"},
                                   {u"Transform", u"jptRotate90"}, {u"OutputLocation", u"ToNewDir"},
                                   {u"OutputDir", FromUTF8(imagesOut.string())}});
  Supports<ISerializable>(rotate)->SetRootObject(Supports<ISerializable>(project));
  auto* rotateAction = dynamic_cast<TZCAction*>(rotate->GetObjectImplmentation());
  Rounds(
      ("JPEG Lossless Transform: rotate " + std::to_string(imageCount) + " JPEGs of 3000x2000 by 90").c_str(),
      "jpegtran -rotate 90 -trim -copy all", 1.2, 2,
      [&] {
        if (!rotateAction->Execute()) std::exit(1);
      },
      [&] { Shell(eachImage + "jpegtran -rotate 90 -trim -copy all \"$f\" > " + outName + "; done"); },
      [&] {
        fs::remove_all(imagesOut);
        fs::create_directories(imagesOut);
      });
  imageDefine->BeforeDeletion();
  fs::remove_all(root);
  ShutDownCore();
  return 0;
}
