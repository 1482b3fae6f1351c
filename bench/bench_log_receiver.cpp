// The log receiver: 100,000 actions posted from one thread as records (start, one message, end, children done)
// on an action channel, written by the receiver's thread into a log on disk, until Flush returns. The
// reference makes the same writer calls on the archive directly, on the posting thread, which is the least the
// receiver's work can cost. Also printed: the time from the last post to Flush returning. Target: 100,000
// records a second, so that the log keeps up with the runner. Run from the build folder of an optimised build.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchApplication.h"
#include "BenchSupport.h"
#include "LogBenchSupport.h"
#include "Core/Actions/Kestrix.Core.Actions.Types.h"
#include "RTL/WeakReference.h"
#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Kestrix.Core.Application.h"
#include "Core/Logging/Kestrix.Core.Logging.Archive.h"
#include "Core/Logging/Kestrix.Core.Logging.ArchiveDB.h"
#include "Core/Logging/Kestrix.Core.Logging.HistoryItem.h"
#include "Core/Logging/Kestrix.Core.Logging.Receiver.h"
#include "Core/Messaging/Kestrix.Core.Messaging.Channel.h"
#include "Core/Messaging/Kestrix.Core.Messaging.Messages.h"
#include "RTL/DateUtils.h"

using namespace Kestrix;
namespace fs = std::filesystem;

namespace {

// Runs three rounds, each timing the receiver's path and then the direct path, and compares the
// medians. Both paths start from an empty log and use the same action ids, so they store the same
// number of actions. On the receiver's path, messages go into the application's channel queue and
// the receiver carries them to the archive. Posting alone therefore proves nothing about the log,
// and the time runs on until Flush has returned.
constexpr int kActions = 100000;
// Four records per action, plus the start and end of the list and of the build: 400,004. The
// reference makes as many archive calls, so one count serves both rates.
constexpr int kRecords = kActions * 4 + 4;
const String kList = u"{AAAAAAAA-0000-0000-0000-000000000001}";

const fs::path& Folder() { return Bench::LogFolder("receiver"); }

using Bench::TBenchApplication;

// Deletes the log of the previous round first, so that no run pays for rows already there. A log
// that cannot be opened ends the program instead of giving a meaningless time.
Ref<IZCLogArchive> FreshArchive(const fs::path& file) {
  DeleteLogFile(FromUTF8(file.string()));
  Ref<IZCLogArchive> archive = NewLogArchive();
  if (!archive->Open(FromUTF8(file.string()), false, nullptr)) std::abort();
  return archive;
}

// Seconds for the whole run, and from the last post to Flush returning.
struct TTimes {
  // `Flush` is the last part of `Total`, not an addition to it.
  double Total = 0, Flush = 0;
};

TTimes Ours(const fs::path& file, const std::vector<String>& ids) {
  Ref<IZCLogArchive> archive = FreshArchive(file);
  Ref<TBenchApplication> app = Make<TBenchApplication>();
  Ref<IZCLogReceiver> receiver = NewLogReceiver(app);
  // The archive is attached before the first record is posted, and this setup stays outside the
  // measured time.
  receiver->SetArchive(archive);
  const TChannelHelper queue = app->Channel->GetQueue();
  TTimes times;
  double lastPost = 0;
  times.Total = Bench::Seconds([&] {
    // A second clock inside the measured lambda marks the end of posting. With a total of 0.9 s
    // and a last post at 0.6 s, the Flush part is 0.3 s.
    const auto start = std::chrono::steady_clock::now();
    queue.PostMessage(TCoreBuildStartMessage::Create(u"Bench", u"", u"bench", false, false));
    queue.PostMessage(TCoreActionListStartMessage::Create(kList, kList, 1, u"Default", u"", 0, false));
    for (int i = 0; i < kActions; ++i) {
      const String& id = ids[i];
      queue.PostMessage(TCoreActionStartMessage::Create(id, 1, 0, u"TZCRunProgramAction", u"Run Program", u"",
                                                        u"Compile the sources", id, TZCActionStatus::bsRunning,
                                                        false, u"", 0, kList, kList, 1, false, false));
      queue.PostMessage(TCoreActionStatusMessage::Create(id, 1, u"TZCRunProgramAction", kList, kList, 1,
                                                         TStatusTag::Information, u"A line of the program's output",
                                                         false, false));
      queue.PostMessage(TCoreActionEndMessage::Create(id, 1, u"Compile the sources", id, TZCActionStatus::bsCompleted,
                                                      true, TCoreEndActionMessageSubType::msNone, u"", 0, kList, kList,
                                                      1, false));
      queue.PostMessage(TCoreActionChildrenDoneMessage::Create(id, 1, true, TZCActionStatus::bsCompleted, id, kList,
                                                               kList, 1, u"", u"", 0,
                                                               TCoreEndActionMessageSubType::msNone,
                                                               TStatusTag::Information, false));
    }
    queue.PostMessage(TCoreActionListEndMessage::Create(kList, kList, 1, u"Default", false, true));
    queue.PostMessage(TCoreBuildEndMessage::Create(u"", 0, true, false));
    lastPost = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    receiver->Flush();
  });
  times.Flush = times.Total - lastPost;
  // Checked after timing, so the query costs the result nothing. A run that lost actions aborts
  // here and cannot pass as a fast one; messages are not counted.
  if (archive->GetLatestBuildHistoryItem()->GetTotalActions() != kActions) std::abort();
  return times;
}

// Makes the archive calls in the order the records are posted above, with one call for each
// record. Opening the archive comes before the timing. The clock is read for most calls, so that
// cost is part of the reference's time.
double Reference(const fs::path& file, const std::vector<String>& ids) {
  Ref<IZCLogArchive> archive = FreshArchive(file);
  return Bench::Seconds([&] {
    const TDateTime t = Now();
    archive->Receiver_StartBuild(u"Bench", t, false, u"", false, u"bench");
    archive->Receiver_StartActionList(kList, u"", u"Default", 1, 0, t);
    for (int i = 0; i < kActions; ++i) {
      const String& id = ids[i];
      archive->Receiver_StartAction(id, id, u"", kList, u"Run Program", u"TZCRunProgramAction",
                                    u"Compile the sources", 1, 0, 1, TZCActionStatus::bsRunning, Now(), false);
      archive->Receiver_LogMessage(id, 1, u"A line of the program's output", TStatusTag::Information, Now());
      archive->Receiver_EndAction(id, kList, 1, 1, true, TZCActionStatus::bsCompleted, Now(), false);
      archive->Receiver_ActionChildrenDone(kList, 1, id, 1, false);
    }
    archive->Receiver_EndActionList(kList, 1, Now(), true);
    archive->Receiver_EndBuild(true, Now(), false, u"", 0);
  });
}

}  // namespace

int main(int argc, char** argv) {
  Bench::SetFilter(argc, argv);
  InitCore();
  // Made once and shared by all rounds, so generating the ids is in neither side's time.
  const std::vector<String> ids = Bench::ActionIDs(kActions);
  const fs::path ours = Folder() / "Ours.log5", reference = Folder() / "Reference.log5";
  Bench::PrintHeader();
  std::vector<double> a, b, flush;
  // The two sides alternate, so a slow spell of the machine is likely to touch both, and the
  // median of three drops a single outlier.
  for (int round = 0; round < 3; ++round) {
    const TTimes t = Ours(ours, ids);
    a.push_back(t.Total);
    flush.push_back(t.Flush);
    b.push_back(Reference(reference, ids));
  }
  const double x = Bench::Median(a), y = Bench::Median(b);
  Bench::PrintRow("100,000 actions as records through the receiver", "archive called directly", 1.5, x, y);
  // The target holds while the median time is at most about 4 s: 2 s gives 200,002 records a
  // second, while 5 s gives about 80,001 and prints "missed". The Flush median is taken by itself
  // and may come from another round than the total.
  std::printf("ours: %.0f records/s; reference: %.0f calls/s (target 100,000 records/s%s); last post to Flush: "
              "%.1f ms\n",
              kRecords / x, kRecords / y, kRecords / x >= 100000 ? "" : ", missed", Bench::Median(flush) * 1e3);
  // With an error code, a folder that cannot be deleted raises no exception, and the program still
  // shuts down and returns 0.
  std::error_code ec;
  fs::remove_all(Folder(), ec);
  ShutDownCore();
  return 0;
}
