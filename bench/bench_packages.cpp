// Reading 200 action packages of 20 actions each with LoadFromFile, against libxml2 reading the same files and
// walking each tree into plain records; and the encrypted form against the plain one. Run from the build folder
// of an optimised build; a first argument picks the rows.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "BenchPackages.h"
#include "BenchSupport.h"
#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.PackageDef.h"
#include "Core/Kestrix.Core.Startup.h"

using namespace Kestrix;
using namespace Kestrix::Bench;

namespace {

// Together with kActions this fixes the total main checks for, 200 × 20 = 4,000 actions. The row
// titles passed to Compare spell both figures out as text, so they have to change along with the
// constants.
constexpr int kPackages = 200;
constexpr int kActions = 20;

Ref<IZCUserActionPackageDef> MakePackage(int n) { return MakeBenchPackage(n, kActions); }

// A file that cannot be opened gives an empty string, not an error; ReferenceRead then aborts,
// because no document parses from zero bytes.
std::string FileBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// What a program reading the file into its own records does: the bytes parsed, every name, attribute and
// text copied out.
size_t Walk(xmlNodePtr n) {
  // The node itself counts as one, so an element holding a single text child gives 2. Attributes
  // are copied but not counted.
  size_t count = 1;
  std::string copy;
  if (n->name) copy = reinterpret_cast<const char*>(n->name);
  if (n->content) copy = reinterpret_cast<const char*>(n->content);
  for (xmlAttrPtr a = n->properties; a; a = a->next) {
    copy = reinterpret_cast<const char*>(a->name);
    if (a->children && a->children->content) copy = reinterpret_cast<const char*>(a->children->content);
  }
  // Nothing else reads the copies, so without this the compiler could drop the string work being
  // measured.
  benchmark::DoNotOptimize(copy.data());
  for (xmlNodePtr c = n->children; c; c = c->next) count += Walk(c);
  return count;
}

size_t ReferenceRead(const std::vector<std::string>& files) {
  size_t nodes = 0;
  for (const std::string& file : files) {
    const std::string bytes = FileBytes(file);
    // NOBLANKS leaves whitespace-only text out of the tree, so indentation adds no nodes to walk.
    xmlDocPtr doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NODICT | XML_PARSE_NOBLANKS);
    if (!doc) std::abort();
    nodes += Walk(xmlDocGetRootElement(doc));
    xmlFreeDoc(doc);
  }
  return nodes;
}

Integer OurRead(const std::vector<std::string>& files) {
  Integer actions = 0;
  for (const std::string& file : files) {
    Ref<IZCUserActionPackageDef> package = Make<TZCUserActionPackageDef>();
    String error;
    // Stopping here keeps a failed load from passing as a fast one, since the timed calls in main
    // ignore the returned total.
    if (!package->LoadFromFile(FromUTF8(file), error)) std::abort();
    actions += package->GetActionCount();
  }
  return actions;
}

}  // namespace

int main(int argc, char** argv) {
  SetFilter(argc, argv);
  Kestrix::InitCore();
  // Sets up the parser's global state now, so that no timed read pays for it.
  xmlInitParser();
  // mkdtemp overwrites the six X's in place, so this must be a writable array and not a pointer to
  // a literal.
  char pattern[] = "/tmp/bench_packages_XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const std::string folder = pattern;
  std::vector<std::string> plain, encrypted;
  size_t bytes = 0;
  for (int n = 0; n < kPackages; ++n) {
    Ref<IZCUserActionPackageDef> package = MakePackage(n);
    plain.push_back(folder + "/p" + std::to_string(n) + ".pkg");
    encrypted.push_back(folder + "/p" + std::to_string(n) + ".pkgx");
    package->SaveToFile(FromUTF8(plain.back()), false);
    // The same package object is written in both forms, so the second comparison reads equal
    // content on each side.
    ExportActionPackage(package.get(), String(), FromUTF8(encrypted.back()), false);
    bytes += FileBytes(plain.back()).size();
  }
  // These untimed reads also touch every file before timing starts.
  const bool same = OurRead(plain) == kPackages * kActions && OurRead(encrypted) == kPackages * kActions;
  std::printf("%d packages, %zu bytes, %zu reference nodes, all read %s\n", kPackages, bytes, ReferenceRead(plain),
              same ? "yes" : "NO");
  if (same) {
    PrintHeader();
    Compare("LoadFromFile of 200 packages of 20 actions", "libxml2 read, parse and tree walk", 2.0, 7,
            [&] { OurRead(plain); }, [&] { ReferenceRead(plain); });
    // The plain read is the reference here, so the ratio shows what the encrypted form adds.
    Compare("LoadFromFile of the same packages as .pkgx", "the plain .pkg files", 1.2, 7,
            [&] { OurRead(encrypted); }, [&] { OurRead(plain); });
  }
  std::filesystem::remove_all(folder);
  return same ? 0 : 1;
}
