// A host reads the history, the run's rows and the statistics while the receiver's thread writes the run.
#include <atomic>
#include <thread>

#include "Core/Logging/Kestrix.Core.Logging.Archive.h"
#include "Core/Logging/Kestrix.Core.Logging.HistoryItem.h"
#include "Core/Logging/Kestrix.Core.Logging.Receiver.h"
#include "Core/Logging/Kestrix.Core.Logging.Utils.h"
#include "Core/Messaging/Kestrix.Core.Messaging.Messages.h"
#include "LogArchiveTestSupport.h"
#include "LogReceiverTestSupport.h"
#include "RTL/Classes.h"

namespace Kestrix {
namespace {

using namespace LogTesting;

// The test thread posts three runs of 300 actions while a second thread repeats a host's reads on
// the same archive and receiver. What those reads return is not compared with anything; they are
// there to overlap with the writes, and the totals are checked after both sides have stopped.
TEST(LogReceiverConcurrency, AHostQueriesWhileTheReceiverWrites) {
  TLogFixture log;
  Ref<TFakeApplication> app = Make<TFakeApplication>();
  Ref<IZCLogReceiver> receiver = NewLogReceiver(app);
  receiver->SetArchive(log.Archive);
  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  std::thread host([&] {
    while (!done.load()) {
      // Null until the first run's start has been written, so the early passes of the loop skip
      // the queries on a run.
      if (Ref<IZCBuildHistoryItem> run = log.Archive->GetLatestBuildHistoryItem()) {
        auto queries = Supports<IZCBuildHistoryItemPrivate>(run.get());
        // The run can be found before its list has a row, so a null collection and an empty one
        // are both passed over.
        if (auto lists = queries->GetLogItems(run->GetLogID(), true))
          if (lists->GetCount() > 0) queries->GetLogItems(lists->GetLogItem(0)->GetLogID(), false);
        queries->GetActionsInError(0);
        queries->FindActionsWithDescription(u"line");
        run->GetRunTime();
      }
      log.Archive->GetBuildHistoryStats(TBuildStatsType::bsByDay, true, true, 0, 0);
      TStringList ids;
      log.Archive->GetBuildHistoryIDs(false, ids, true);
      log.Archive->GetIsOpen();
      log.Archive->GetFileName();
      receiver->GetFinished();
      ++reads;
    }
  });
  const auto post = [&](const auto& record) { app->Channel->GetQueue().PostMessage(record); };
  for (int run = 0; run < 3; ++run) {
    post(Record<TCoreBuildStartMessage>());
    auto list = Record<TCoreActionListStartMessage>();
    list.TargetCurrentID = L;
    list.ActionListInstance = 1;
    post(list);
    for (Integer i = 1; i <= 300; ++i) {
      auto act = Record<TCoreActionStartMessage>();
      // All the actions share the ID A and differ only in their instance, 1 to 300.
      act.ActionID = A;
      act.ActionInstance = i;
      act.TargetCurrentID = L;
      act.TargetInstance = 1;
      act.ActionLogTitle = u"action";
      post(act);
      auto text = Record<TCoreActionStatusMessage>();
      text.ActionID = A;
      text.ActionInstance = i;
      text.MessageText = u"line";
      post(text);
      auto end = Record<TCoreActionEndMessage>();
      end.ActionID = A;
      end.ActionInstance = i;
      end.TargetCurrentID = L;
      end.ActionListInstance = 1;
      // Every seventh action fails: 300 / 7 gives 42 failures, the last at i = 294, which is the
      // error count expected at the end.
      end.ActionResult = i % 7 != 0;
      end.ActionStatus = i % 7 ? TZCActionStatus::bsCompleted : TZCActionStatus::bsError;
      post(end);
    }
    auto end = Record<TCoreBuildEndMessage>();
    end.BuildResult = true;
    post(end);
    receiver->Flush();
  }
  // Must come before the join, as the host's loop has no other way to end.
  done = true;
  host.join();
  // Without one full pass of the reads the test would have shown nothing about reading beside a
  // writer.
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(log.Archive->GetLogCount(), 3);
  Ref<IZCBuildHistoryItem> last = log.Archive->GetLatestBuildHistoryItem();
  EXPECT_EQ(last->GetTotalActions(), 300);
  EXPECT_EQ(last->GetErrorActions(), 42);
}

}  // namespace
}  // namespace Kestrix
