// The professional plug-in's actions against the system tools doing the same work in the same run: Spelling
// Check of 20 MB of en_US words (1 % misspelt) against "hunspell -l -d en_US", and File Dependency over
// 100,000 files in 5,000 folders, recursive, with LogMatches off against "find -newer REF -print -quit" and
// on against "find -newer REF | wc -l". The plug-in is loaded through the package loader, as a host loads it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchPluginRun.h"
#include "BenchSupport.h"
#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Core/Actions/Kestrix.Core.Actions.Service.h"
#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Packages/Kestrix.Core.Packages.LoaderService.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"

using namespace Kestrix;
using namespace Kestrix::Bench;
namespace fs = std::filesystem;

namespace {

Ref<IZCAction> NewProfessionalAction(const char16_t* name,
                                     std::initializer_list<std::pair<const char16_t*, String>> props) {
  Ref<IZCAction> a = ActionService()->FindActionClass(name)->Create();
  for (const auto& [p, v] : props) SetPropAsString(a->GetObjectImplmentation(), p, v);
  return a;
}

// 20 MB of words drawn from the en_US dictionary, lines of about ten words, every hundredth word misspelt.
void MakeSpellText(const fs::path& file) {
  std::ifstream dic("/usr/share/hunspell/en_US.dic");
  std::vector<std::string> words;
  std::string line;
  std::getline(dic, line);  // the count
  while (std::getline(dic, line)) {
    const std::string word = line.substr(0, line.find('/'));
    bool plain = !word.empty();
    for (char c : word) plain = plain && ((c >= 'a' && c <= 'z'));
    if (plain) words.push_back(word);
  }
  std::ofstream out(file, std::ios::binary);
  unsigned seed = 12345;
  size_t size = 0, n = 0;
  std::string text;
  while (size < 20u * 1000 * 1000) {
    seed = seed * 1103515245u + 12345u;
    std::string word = words[(seed >> 8) % words.size()];
    if (++n % 100 == 0) word += "qzx";
    text += word;
    text += n % 10 == 0 ? '\n' : ' ';
    size += word.size() + 1;
  }
  out << text;
}

// 5,000 folders (50 of 100 below the root) of 20 files each, all older than the reference file.
void MakeDependencyTree(const fs::path& root, const fs::path& ref) {
  for (int a = 0; a < 50; ++a)
    for (int b = 0; b < 100; ++b) {
      const fs::path folder = root / ("d" + std::to_string(a)) / ("e" + std::to_string(b));
      fs::create_directories(folder);
      for (int f = 0; f < 20; ++f) std::ofstream(folder / ("f" + std::to_string(f) + ".txt")) << "x";
    }
  std::ofstream(ref) << "ref";
  // One newer file, so that both sides have something to report; the times are moved rather than waited for.
  const fs::path newer = root / "d49" / "e99" / "new.txt";
  std::ofstream(newer) << "new";
  struct stat st {};
  ::stat(ref.c_str(), &st);
  struct timespec times[2] = {st.st_mtim, st.st_mtim};
  times[0].tv_sec = times[1].tv_sec = st.st_mtim.tv_sec + 2;
  ::utimensat(AT_FDCWD, ref.c_str(), times, 0);
  times[0].tv_sec = times[1].tv_sec = st.st_mtim.tv_sec + 4;
  ::utimensat(AT_FDCWD, newer.c_str(), times, 0);
}

}  // namespace

int main(int argc, char** argv) {
  SetFilter(argc, argv);
  InitCore();
  CorePackageLoaderService()->LoadPackage(FromUTF8(ZCPROFESSIONAL_LIBRARY), NewPackageLoadContext(false));
  const fs::path root = fs::temp_directory_path() / ("bench_professional_" + std::to_string(::getpid()));
  fs::create_directories(root);
  Ref<IZCProject> project = TCoreIoC::Resolve<IZCProject>();
  PrintHeader();

  const fs::path text = root / "words.txt";
  if (Wanted("Spelling Check")) MakeSpellText(text);
  const Ref<IZCAction> spell = NewProfessionalAction(
      u"Spelling Check", {{u"SourceFile", FromUTF8(text.string())}, {u"FailIfUnknownWordsFound", u"False"}});
  Supports<ISerializable>(spell)->SetRootObject(Supports<ISerializable>(project));
  Compare(
      "Spelling Check: 20 MB of en_US words, 1 % misspelt", "hunspell -l -d en_US", 1.5, 3,
      [&] {
        if (!RunAction(spell)) std::exit(1);
      },
      [&] { Shell("hunspell -l -d /usr/share/hunspell/en_US < '" + text.string() + "' > /dev/null"); });

  const fs::path tree = root / "tree", ref = root / "ref.txt";
  if (Wanted("File Dependency")) MakeDependencyTree(tree, ref);
  for (const bool log : {false, true}) {
    const Ref<IZCAction> dep = NewProfessionalAction(
        u"File Dependency", {{u"FileNames", FromUTF8(tree.string())}, {u"RecurseFolders", u"True"},
                             {u"MatchMode", u"dmFileFolderNewest"}, {u"DateFileFolderPath", FromUTF8(ref.string())},
                             {u"LogMatches", log ? u"True" : u"False"}});
    Supports<ISerializable>(dep)->SetRootObject(Supports<ISerializable>(project));
    const std::string find = "find '" + tree.string() + "' -newer '" + ref.string() + "'";
    Compare(
        log ? "File Dependency: 100,000 files in 5,000 folders, LogMatches on"
            : "File Dependency: 100,000 files in 5,000 folders, LogMatches off",
        log ? "find -newer REF | wc -l" : "find -newer REF -print -quit", 1.5, 3,
        [&] {
          if (!RunAction(dep)) std::exit(1);
        },
        [&] { Shell(log ? find + " | wc -l > /dev/null" : find + " -print -quit > /dev/null"); });
  }
  fs::remove_all(root);
  return 0;
}
