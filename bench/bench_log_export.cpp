// The run log export: a log of 100,000 actions with three messages each, made through the writer, exported as
// XML and as text through the build history item. The reference reads the same rows with two flat queries and
// writes one line per row with stdio, which is the least reading and writing them can cost; the export also
// walks the tree level by level and formats each element. Printed: each time, its ratio to the reference and
// the growth of the peak resident size during the export. Target: under 3 s each and under 50 MB growth. Run
// from the build folder of an optimised build.
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "Core/Actions/Kestrix.Core.Actions.Types.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Logging/Kestrix.Core.Logging.Archive.h"
#include "Core/Logging/Kestrix.Core.Logging.HistoryItem.h"
#include "Core/Options/Kestrix.Core.Options.Logging.h"
#include "LogBenchSupport.h"
#include "RTL/DateUtils.h"

using namespace Kestrix;
namespace fs = std::filesystem;

namespace {

constexpr int kActions = 100000;
const String kList = u"{AAAAAAAA-0000-0000-0000-000000000001}";

long PeakKiB() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The run as the receiver would write it; its build id.
String MakeLog(const Ref<IZCLogArchive>& archive) {
  const std::vector<String> ids = Bench::ActionIDs(kActions);
  const TDateTime t = EncodeDateTime(2025, 1, 2, 3, 4, 5, 0);
  archive->Receiver_StartBuild(u"Bench", t, false, u"", false, u"bench");
  archive->Receiver_StartActionList(kList, u"", u"Default", 1, 0, t);
  for (int i = 0; i < kActions; ++i) {
    archive->Receiver_StartAction(ids[i], ids[i], u"", kList, u"Run Program", u"TZCRunProgramAction",
                                  u"Compile the sources", 1, 0, 1, TZCActionStatus::bsRunning, t, false);
    for (const char16_t* text : {u"Compiling unit one of the sources", u"A warning <about> & \"quotes\"",
                                 u"Done in 12 ms"})
      archive->Receiver_LogMessage(ids[i], 1, text, TStatusTag::Information, t);
    archive->Receiver_EndAction(ids[i], kList, 1, 1, true, TZCActionStatus::bsCompleted, t, false);
  }
  archive->Receiver_EndActionList(kList, 1, t, true);
  archive->Receiver_EndBuild(true, t, false, u"", 0);
  return archive->GetLatestBuildHistoryItem()->GetBuildID();
}

// Two flat queries, one line per row.
double Reference(const fs::path& log, const fs::path& out) {
  return Bench::Seconds([&] {
    sqlite3* db = nullptr;
    sqlite3_open_v2(log.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    FILE* f = std::fopen(out.c_str(), "wb");
    for (const char* sql : {"SELECT LogID, ItemName, ActionName, StartTime, Status FROM ZCLog ORDER BY LogID",
                            "SELECT ParentID, Message FROM ZCMessages ORDER BY MessageID"}) {
      sqlite3_stmt* q = nullptr;
      sqlite3_prepare_v2(db, sql, -1, &q, nullptr);
      const int columns = sqlite3_column_count(q);
      while (sqlite3_step(q) == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c) {
          const unsigned char* text = sqlite3_column_text(q, c);
          std::fputs(text ? reinterpret_cast<const char*>(text) : "", f);
          std::fputc(c + 1 < columns ? ' ' : '\n', f);
        }
      }
      sqlite3_finalize(q);
    }
    std::fclose(f);
    sqlite3_close(db);
  });
}

}  // namespace

int main(int argc, char** argv) {
  Bench::SetFilter(argc, argv);
  const fs::path dir = Bench::LogFolder("export");
  const fs::path log = dir / "Bench.log5";
  fs::remove(log);
  // The log is made by a child process, so that the peak resident size here is the export's own.
  const pid_t child = fork();
  if (child == 0) {
    InitCore();
    Ref<IZCLogArchive> maker = NewLogArchive();
    if (!maker->Open(FromUTF8(log.string()), false, nullptr)) _exit(1);
    const double made = Bench::Seconds([&] { MakeLog(maker); });
    std::printf("log of %d actions, 3 messages each, written in %.0f ms\n", kActions, made * 1e3);
    std::fflush(stdout);
    maker->Close();
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
  InitCore();
  Ref<IZCLogArchive> archive = NewLogArchive();
  if (!archive->Open(FromUTF8(log.string()), false, nullptr)) return 1;
  const String run = archive->GetLatestBuildHistoryItem()->GetBuildID();
  // The archive holds its file; the reference reads a copy.
  const fs::path copy = dir / "Reference.log5";
  archive->Close();
  fs::copy_file(log, copy, fs::copy_options::overwrite_existing);
  if (!archive->Open(FromUTF8(log.string()), false, nullptr)) return 1;
  Bench::PrintHeader();
  const struct {
    const char* What;
    TExportFormat Format;
    const char* File;
  } cases[] = {{"export 100,000 actions as XML", efXML, "out.xml"},
               {"export 100,000 actions as text", efText, "out.txt"}};
  for (const auto& c : cases) {
    if (!Bench::Wanted(c.What)) continue;
    std::vector<double> ours, reference;
    long growth = 0;
    for (int round = 0; round < 3; ++round) {
      String out = FromUTF8((dir / c.File).string());
      const long before = PeakKiB();
      ours.push_back(Bench::Seconds([&] {
        archive->ExportBuildLog(c.Format, run, u"", u"/bench/Bench.lmp5", out,
                                TZCLogExportOptions{TZCLogExportOption::eoIncludeXMLRoot,
                                                    TZCLogExportOption::eoIncludeActionOutput,
                                                    TZCLogExportOption::eoIncludeActionStartTime});
      }));
      growth = std::max(growth, PeakKiB() - before);
      reference.push_back(Reference(copy, dir / "reference.txt"));
    }
    // The target is a time; the row shows the ratio it allows against this run's reference.
    Bench::PrintRow(c.What, "two flat queries to stdio", 3.0 / Bench::Median(reference), Bench::Median(ours),
                    Bench::Median(reference));
    std::printf("  %s: %.0f ms (target under 3000 ms), peak resident growth %.1f MB (target under 50 MB), "
                "file %.1f MB\n",
                c.What, Bench::Median(ours) * 1e3, growth / 1024.0,
                static_cast<double>(fs::file_size(dir / c.File)) / (1024.0 * 1024.0));
  }
  archive->Close();
  fs::remove_all(dir);
  return 0;
}
