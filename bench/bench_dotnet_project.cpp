// Reading a Visual Studio .NET C# project of 5,000 sources and 500 references up to the written response
// file, beside libxml2 parsing the same file and walking its tree.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Core/Kestrix.Core.Startup.h"
#include "RatioReporter.h"
#include "ZCCSProjCompilerAction.h"

namespace {

using namespace Kestrix;
using namespace ZCDotNetFrameWork;

// Owns a fresh temporary folder and deletes it with everything in it when destroyed. A copy would
// delete the same folder a second time, so it is held in one place only.
struct TBenchFolder {
  std::filesystem::path Folder;
  TBenchFolder() {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/bench_dotnet_XXXXXX";
    Folder = mkdtemp(name);
  }
  ~TBenchFolder() { std::filesystem::remove_all(Folder); }
  const std::filesystem::path& Path() const { return Folder; }
  String Text() const { return FromUTF8(Folder.string()); }
};

// The generated project, once as a file for our reader and once as text for libxml2. Dir is
// declared first, so the folder exists before the constructor's body writes into it.
struct TBenchProject {
  TBenchFolder Dir;
  std::string Text;
  String File;

  TBenchProject() {
    std::ostringstream p;
    p << "<VisualStudioProject>\n <CSHARP ProjectType=\"Local\" SchemaVersion=\"7.10.3077\">\n  <Build>\n"
         "   <Settings AssemblyName=\"Big\" OutputType=\"Library\" RootNamespace=\"Big\">\n"
         "    <Config Name=\"Debug\" OutputPath=\"bin\\Debug\\\" DebugSymbols=\"true\" DefineConstants=\"DEBUG\"/>\n"
         "   </Settings>\n   <References>\n";
    for (int i = 0; i < 500; ++i)
      p << "    <Reference Name=\"Lib" << i << "\" AssemblyName=\"Company.Lib" << i << "\"/>\n";
    p << "   </References>\n  </Build>\n  <Files>\n   <Include>\n";
    std::filesystem::create_directories(Dir.Path() / "src");
    for (int i = 0; i < 5000; ++i) {
      p << "    <File RelPath=\"src\\File" << i << ".cs\" SubType=\"Code\" BuildAction=\"Compile\"/>\n";
      // The temporary stream creates an empty file and closes it at the end of the statement, so
      // every RelPath has a source on disk.
      std::ofstream(Dir.Path() / "src" / ("File" + std::to_string(i) + ".cs"));
    }
    p << "   </Include>\n  </Files>\n </CSHARP>\n</VisualStudioProject>\n";
    Text = p.str();
    File = Dir.Text() + u"/Big.csproj";
    std::ofstream(Dir.Path() / "Big.csproj") << Text;
  }
};

// Built at the first call and shared by both benchmarks. Each calls it before its timed loop, so
// writing the 5,000 sources is not measured.
TBenchProject& BenchProject() {
  static TBenchProject project;
  return project;
}

void BM_LoadProjectToResponseFile(benchmark::State& state) {
  TBenchProject& project = BenchProject();
  Ref<TZCCSProjCompilerAction> action = Make<TZCCSProjCompilerAction>();
  // Must be the name of the one Config element in the generated project.
  action->FConfigName = u"Debug";
  for (auto _ : state) {
    if (!action->LoadProjectFile(project.File)) state.SkipWithError("the project did not read");
    // The trailing slash matters, because the response file's name is appended directly to this
    // folder below.
    action->FProjectDir = project.Dir.Text() + u"/";
    std::vector<String> lines;
    // The file is written only if the lines could be generated; a failure of either step marks the
    // benchmark as failed.
    if (!action->GenerateResponseFile(action->FProjectDir, lines) ||
        !action->WriteRunFile(action->FProjectDir + u"zcresp.rsp", lines, u"cannot write "))
      state.SkipWithError("no response file");
    benchmark::DoNotOptimize(lines.size());
  }
}
BENCHMARK(BM_LoadProjectToResponseFile);

// Touches every node and attribute value, so the parsed tree is really read. Siblings are looped
// over and children recursed into, so the depth follows the nesting and not the 5,000 files. A
// node adds 1 plus the lengths of its attribute values: Name="Lib0" with
// AssemblyName="Company.Lib0" gives 1 + 4 + 12 = 17.
size_t BenchWalk(xmlNode* node) {
  size_t count = 0;
  for (; node; node = node->next) {
    // An empty attribute has no child node; xmlStrlen returns 0 for null.
    for (xmlAttr* a = node->properties; a; a = a->next) count += xmlStrlen(a->children ? a->children->content : nullptr);
    count += 1 + BenchWalk(node->children);
  }
  return count;
}

void BM_LibXml2ParseAndWalk(benchmark::State& state) {
  TBenchProject& project = BenchProject();
  for (auto _ : state) {
    // Parses from memory, so reading the file counts in our figure but not in this one. The file
    // name only labels the document.
    xmlDoc* doc = xmlReadMemory(project.Text.data(), static_cast<int>(project.Text.size()), "Big.csproj", nullptr,
                                XML_PARSE_NONET);
    benchmark::DoNotOptimize(BenchWalk(xmlDocGetRootElement(doc)));
    // The tree belongs to the caller, so each pass frees its own, and that time is counted.
    xmlFreeDoc(doc);
  }
}
BENCHMARK(BM_LibXml2ParseAndWalk);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The core must be up before the benchmarks run, as one of them creates an action.
  Kestrix::InitCore();
  Kestrix::Bench::TRatioReporter reporter("BM_LoadProjectToResponseFile", [](double ours, double reference) {
    std::printf("project reading: %.2f ms, libxml2 parse and walk: %.2f ms, ratio %.2f (target at most 3)\n",
                ours / 1e6, reference / 1e6, ours / reference);
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  return 0;
}
