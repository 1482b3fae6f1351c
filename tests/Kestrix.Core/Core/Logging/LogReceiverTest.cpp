/*
 * Checks the path of a run's records from a message channel through the log receiver to the
 * archive. A fixture ties a fake application's channel to a receiver; the first tests put a
 * recording archive behind it and compare its calls as strings, while the later ones use a real
 * archive and read its rows back. The receiver writes on its own thread, so the tests flush or
 * release it before they look at what was written. Further tests cover the waits for export
 * markers, the channel proxy and a log found damaged while a run goes on.
 */
#include "Core/Logging/Kestrix.Core.Logging.Receiver.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Core/Actions/Kestrix.Core.Actions.Types.h"
#include "RTL/WeakReference.h"
#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Logging/Kestrix.Core.Logging.Archive.h"
#include "Core/Logging/Kestrix.Core.Logging.ArchiveDB.h"
#include "Core/Logging/Kestrix.Core.Logging.HistoryItem.h"
#include "Core/Messaging/Kestrix.Core.Messaging.Channel.h"
#include "Core/Messaging/Kestrix.Core.Messaging.ChannelProxy.h"
#include "Core/Messaging/Kestrix.Core.Messaging.Messages.h"
#include "Core/Utils/Kestrix.Core.Utils.SQLite.h"
#include "LogArchiveTestSupport.h"
#include "LogReceiverTestSupport.h"
#include "RTL/Tasks.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

using namespace LogTesting;
using Testing::MessageOf;

// A receiver on a fake application's channel, writing to a recording archive.
struct TReceiverFixture {
  Ref<TFakeApplication> App = Make<TFakeApplication>();
  Ref<TRecordingArchive> Archive = Make<TRecordingArchive>();
  // Members are initialised in the order of their declaration, so App has to stand above the
  // receiver that is built from it.
  Ref<IZCLogReceiver> Receiver = NewLogReceiver(App);
  std::vector<String> ChannelErrors;
  // Taken by the error handler alone. The tests read ChannelErrors without it, so they must flush
  // the receiver first.
  std::mutex ErrorsLock;

  // The handler captures the fixture's address, so a fixture has to stay where it was built; the
  // mutex member already rules out copying and moving it.
  TReceiverFixture() {
    Receiver->SetArchive(Archive);
    App->Channel->SetOnError([this](const String& message) {
      std::lock_guard<std::mutex> g(ErrorsLock);
      ChannelErrors.push_back(message);
    });
  }
  template <class T>
  void Post(const T& record) {
    App->Channel->GetQueue().PostMessage(record);
  }
  // Waits for the records posted so far and then takes the recorded calls. Without the flush the
  // last calls could be missing from the list.
  std::vector<std::string> Flushed() {
    Receiver->Flush();
    return Archive->Take();
  }
};

// Each case posts its records to a fresh fixture and compares the complete list of calls, so a
// record that leads to one call too many fails just as one that leads to none. Flags show up in
// the strings as 0 or 1 and enum values as their numbers, such as 2 for a warning and 3 for an
// error.
TEST(LogReceiver, EachRecordBecomesOneArchiveCall) {
  const auto start = [] {
    auto m = Record<TCoreBuildStartMessage>();
    m.ProjectFile = u"p.lmp5";
    m.ServerProjectID = u"srv";
    m.StartedBy = u"me";
    m.IsAutoStart = true;
    m.IsRestart = false;
    return m;
  };
  const auto end = [] {
    auto m = Record<TCoreBuildEndMessage>();
    m.ErrorActionID = u"err";
    m.ErrorActionInstance = 4;
    m.BuildResult = false;
    m.BuildStopped = true;
    return m;
  };
  const struct {
    const char* Name;
    std::function<void(TReceiverFixture&)> Post;
    // The calls expected, in order. An empty list demands that the records lead to no archive
    // call.
    std::vector<std::string> Calls;
  } cases[] = {
      {"5121", [&](TReceiverFixture& f) { f.Post(start()); }, {"StartBuild(p.lmp5,T0,0,srv,1,me)"}},
      {"5122", [&](TReceiverFixture& f) { f.Post(end()); }, {"EndBuild(0,T0,1,err,4)"}},
      {"5125",
       [](TReceiverFixture& f) {
         auto m = Record<TCoreBuildSetLogTitleMessage>();
         m.LogTitle = u"title";
         f.Post(m);
       },
       {"SetLogTitle(title)"}},
      {"5140",
       [](TReceiverFixture& f) {
         auto m = Record<TCoreActionListStartMessage>();
         m.TargetCurrentID = u"list";
         // A text that the expected call does not contain: a receiver that took the list's ID from
         // TargetID instead of TargetCurrentID would be found out here.
         m.TargetID = u"not-written";
         m.ActionListInstance = 2;
         m.ActionListName = u"Default";
         m.ParentActionID = u"parent";
         m.ParentActionInstance = 3;
         f.Post(m);
       },
       {"StartActionList(list,parent,Default,2,3,T0)"}},
      {"5141",
       [](TReceiverFixture& f) {
         auto m = Record<TCoreActionListEndMessage>();
         m.TargetCurrentID = u"list";
         m.ActionListInstance = 2;
         m.ActionListResult = true;
         f.Post(m);
       },
       {"EndActionList(list,2,T0,1)"}},
      {"5144",
       [](TReceiverFixture& f) {
         auto m = Record<TCoreTargetStatusMessage>();
         m.TargetCurrentID = u"list";
         // The message is expected under the parent target and its instance, caller and 5. The
         // list's own ID is filled in only to show that it is not used.
         m.ParentTargetID = u"caller";
         m.ParentTargetInstance = 5;
         m.Status = TStatusTag::Warning;
         m.MessageText = u"status";
         f.Post(m);
       },
       {"LogTargetMessage(caller,5,2,status)"}},
      {"5150",
       [](TReceiverFixture& f) {
         auto m = Record<TCoreActionStartMessage>();
         m.ActionID = u"act";
         m.OriginalActionID = u"orig";
         m.ParentActionID = u"parent";
         m.TargetCurrentID = u"list";
         m.TargetID = u"not-written";
         m.ActionName = u"Run Program";
         m.ActionClassName = u"TZCRunProgramAction";
         m.ActionLogTitle = u"Compile";
         m.ActionDescription = u"not-written";
         // The three instances get different numbers, 6, 7 and 8, so that two arguments passed in
         // the wrong order change the expected string.
         m.ActionInstance = 6;
         m.ParentActionInstance = 7;
         m.TargetInstance = 8;
         m.ActionStatus = TZCActionStatus::bsRunning;
         m.ActionHidden = true;
         f.Post(m);
       },
       {"StartAction(act,orig,parent,list,Run Program,TZCRunProgramAction,Compile,6,7,8,3,T0,1)"}},
      {"5151",
       [](TReceiverFixture& f) {
         auto m = Record<TCoreActionEndMessage>();
         m.ActionID = u"act";
         m.TargetCurrentID = u"list";
         m.ActionInstance = 6;
         // The list's instance travels under this name in an end record, whereas the start record
         // carries it as TargetInstance.
         m.ActionListInstance = 8;
         m.ActionResult = true;
         m.ActionStatus = TZCActionStatus::bsCompleted;
         f.Post(m);
       },
       {"EndAction(act,list,6,8,1,5,T0,0)"}},
      {"5155",
       [](TReceiverFixture& f) {
         auto m = Record<TCoreActionStatusMessage>();
         m.ActionID = u"act";
         m.ActionInstance = 6;
         m.MessageText = u"output";
         m.Status = TStatusTag::Error;
         f.Post(m);
       },
       {"LogMessage(act,6,output,3,T0)"}},
      {"5159",
       [](TReceiverFixture& f) {
         auto m = Record<TCoreActionSetLogTitleMessage>();
         m.ActionID = u"act";
         m.ActionInstance = 6;
         m.LogTitle = u"new title";
         f.Post(m);
       },
       {"SetActionLogTitle(act,6,new title)"}},
      {"5160",
       [](TReceiverFixture& f) {
         auto m = Record<TCoreActionStartMessageGroupMessage>();
         m.ActionID = u"act";
         m.ActionInstance = 6;
         m.MessageGroupName = u"group";
         m.MessageGroupType = TMessageGroupType::gtConsole;
         m.Status = TStatusTag::Success;
         f.Post(m);
       },
       {"StartMessageGroup(act,6,group,1,1)"}},
      {"5161",
       [](TReceiverFixture& f) {
         auto m = Record<TCoreActionEndMessageGroupMessage>();
         m.ActionID = u"act";
         m.ActionInstance = 6;
         m.Status = TStatusTag::Debug;
         f.Post(m);
       },
       {"EndMessageGroup(act,6,4)"}},
      {"5162",
       [](TReceiverFixture& f) {
         auto m = Record<TCoreActionChildrenDoneMessage>();
         m.TargetCurrentID = u"list";
         m.ActionListInstance = 8;
         m.ActionID = u"act";
         m.ActionInstance = 6;
         m.HasChildErrors = true;
         f.Post(m);
       },
       {"ActionChildrenDone(list,8,act,6,1)"}},
      {"5127 and the records for the host alone",
       [](TReceiverFixture& f) {
         // The marker is kept for WaitForExportReady and, like the four records after it, writes
         // nothing to the archive.
         auto marker = Record<TCoreBuildExportLogMessage>();
         marker.CallingActionID = u"act";
         f.Post(marker);
         f.Post(Record<TCoreActionProgressMessage>());
         f.Post(Record<TCoreMetricsDataMessage>());
         f.Post(Record<TCoreBuildPauseMessage>());
         f.Post(Record<TCoreActionEndGroupMessage>());
       },
       {}},
  };
  for (const auto& c : cases) {
    TReceiverFixture f;
    c.Post(f);
    EXPECT_EQ(f.Flushed(), c.Calls) << c.Name;
    // A record the receiver failed on could also leave the list of calls empty, so the case that
    // expects no calls needs this check as well.
    EXPECT_TRUE(f.ChannelErrors.empty()) << c.Name;
  }
}

// With the flag set when a run starts, the run's records are left out of the archive, but the
// receiver still follows the run: GetFinished is true before the start, false while the run is
// open and true again after its end.
TEST(LogReceiver, ARunOfAnApplicationThatKeepsNoLogWritesNothing) {
  TReceiverFixture f;
  f.App->DisableSaveLog = true;
  EXPECT_TRUE(f.Receiver->GetFinished());
  f.Post(Record<TCoreBuildStartMessage>());
  f.Post(Record<TCoreActionListStartMessage>());
  f.Post(Record<TCoreActionStartMessage>());
  f.Post(Record<TCoreActionSetLogTitleMessage>());
  f.Receiver->Flush();
  EXPECT_FALSE(f.Receiver->GetFinished());
  f.Post(Record<TCoreBuildEndMessage>());
  EXPECT_TRUE(f.Flushed().empty());
  EXPECT_TRUE(f.Receiver->GetFinished());
  // The flag is read again at the next run's start.
  f.App->DisableSaveLog = false;
  f.Post(Record<TCoreBuildStartMessage>());
  EXPECT_EQ(f.Flushed().size(), 1u);
}

// Had the receiver's worker held the application while it read the flag, a release by its owner at that moment
// would leave the worker the last reference: the application would close on that thread and wait there on its
// own receiver's flush, for ever.
TEST(LogReceiver, TheFlagIsReadWithoutHoldingTheApplication) {
  TReceiverFixture f;
  f.Post(Record<TCoreBuildStartMessage>());
  f.Receiver->Flush();
  EXPECT_EQ(1, f.App->CountAtRead.load()) << "only the fixture holds the application";
}

// The flag was set, yet the start is written: once the application is gone there is nothing left
// to read the flag from, and the run is logged. The test holds the channel in a reference of its
// own, because it can't be reached through app after the release.
TEST(LogReceiver, ARunStartedAfterTheApplicationWentIsWritten) {
  Ref<TFakeApplication> app = Make<TFakeApplication>();
  Ref<IMessageChannel> channel = app->Channel;
  app->DisableSaveLog = true;
  Ref<TRecordingArchive> archive = Make<TRecordingArchive>();
  Ref<IZCLogReceiver> receiver = NewLogReceiver(app);
  receiver->SetArchive(archive);
  app = nullptr;
  auto m = Record<TCoreBuildStartMessage>();
  channel->GetQueue().PostMessage(m);
  receiver->Flush();
  EXPECT_EQ(archive->Take().size(), 1u);
}

// A broken file goes to recovery and the record that found it is written once more, into the new file (the
// recording archive fails it only once, as a new file would take it).
TEST(LogReceiver, OnlyABrokenFileGoesToRecovery) {
  // The error code decides, not the exception's class: both classes occur with and without
  // recovery. Extended codes have to be recognised too. SQLITE_IOERR_READ, for example, is 266,
  // and its low byte, 10, is the plain SQLITE_IOERR.
  const struct {
    const char* Name;
    std::function<void()> Raise;
    // True when the failure must lead to a Recover call and a second attempt with no word to the
    // channel. False when the record is given up and its error is reported to the channel once.
    bool Recovered;
  } cases[] = {
      {"corrupt", [] { throw EDatabaseError(u"database disk image is malformed", SQLITE_CORRUPT); }, true},
      {"no database", [] { throw EDatabaseError(u"file is not a database", SQLITE_NOTADB); }, true},
      {"read error", [] { throw EDatabaseError(u"disk I/O error", SQLITE_IOERR_READ); }, true},
      {"failed commit", [] { throw EZCLogErrorException(u"disk I/O error", SQLITE_IOERR_FSYNC); }, true},
      {"full disk", [] { throw EZCLogErrorException(u"database or disk is full", SQLITE_FULL); }, false},
      {"key clash", [] { throw EDatabaseError(u"UNIQUE constraint failed", SQLITE_CONSTRAINT_UNIQUE); }, false},
      {"locked", [] { throw EDatabaseError(u"Log file is locked by another Lumacron instance", SQLITE_BUSY); }, false},
      {"other", [] { throw Exception(u"Unable to find parent id of action."); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TReceiverFixture f;
    f.Archive->FailOn = "StartAction";
    bool failed = false;
    f.Archive->Raise = [&] {
      // std::exchange returns the old value and leaves true behind, so the first StartAction
      // raises and the repeated one goes through.
      if (!std::exchange(failed, true)) c.Raise();
    };
    f.Post(Record<TCoreActionStartMessage>());
    f.Post(Record<TCoreActionEndMessage>());
    const std::vector<std::string> calls = f.Flushed();
    // The failed attempt is recorded as well. With recovery the calls are StartAction, Recover,
    // StartAction and EndAction, which makes 4; without it they are StartAction and EndAction,
    // which makes 2.
    ASSERT_EQ(calls.size(), c.Recovered ? 4u : 2u);
    // rfind with position 0 can match only at the start of the string, so a result of 0 means that
    // the call begins with this name.
    EXPECT_EQ(calls[0].rfind("StartAction(", 0), 0u);
    if (c.Recovered) {
      EXPECT_EQ(calls[1].rfind("Recover(", 0), 0u);
      EXPECT_EQ(calls[2], calls[0]);
    }
    EXPECT_EQ(calls.back().rfind("EndAction(", 0), 0u);  // the next record is still written
    EXPECT_EQ(f.ChannelErrors.size(), c.Recovered ? 0u : 1u);
  }
}

TEST(LogReceiver, ExportMarkersAreConsumedOneByOne) {
  TReceiverFixture f;
  // A token that is cancelled beforehand turns each wait into a plain check: a marker that is
  // there gets consumed, and a missing one throws at once where the test would otherwise block.
  Ref<ICancellationTokenManage> stopped = CreateCancellationToken();
  stopped->Cancel();
  auto marker = Record<TCoreBuildExportLogMessage>();
  marker.CallingActionID = u"export";
  f.Post(marker);
  f.Post(marker);
  // CallingActionID stays unset here. Such a record must not leave a marker that a wait for the
  // empty ID could take.
  auto empty = Record<TCoreBuildExportLogMessage>();
  f.Post(empty);
  // The markers have to be taken in before the waits begin, or the cancelled token could end a
  // wait whose marker is still in the queue.
  f.Receiver->Flush();
  f.Receiver->WaitForExportReady(u"export", stopped);
  f.Receiver->WaitForExportReady(u"export", stopped);
  // Two markers were posted for this ID and the two waits above used them up, so the third finds
  // none.
  EXPECT_THROW(f.Receiver->WaitForExportReady(u"export", stopped), EZCLogReceiverWaitEnded);
  EXPECT_THROW(f.Receiver->WaitForExportReady(u"", stopped), EZCLogReceiverWaitEnded);
  // A run's end drops the markers it left.
  f.Post(marker);
  f.Post(Record<TCoreBuildEndMessage>());
  f.Receiver->Flush();
  EXPECT_EQ(MessageOf<EZCLogReceiverWaitEnded>([&] { f.Receiver->WaitForExportReady(u"export", stopped); }),
            u"The run was stopped before the log was ready for export (export)");
}

TEST(LogReceiver, AWaitForAMissingMarkerEndsOnTheToken) {
  TReceiverFixture f;
  Ref<ICancellationTokenManage> token = CreateCancellationToken();
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    token->Cancel();
  });
  // Nothing posts this marker, so the wait blocks until the other thread cancels the token after
  // about 50 ms. A wait that ignored its token would hang here.
  EXPECT_THROW(f.Receiver->WaitForExportReady(u"never", token), EZCLogReceiverWaitEnded);
  stopper.join();
  // A marker posted while the wait goes on ends it.
  auto marker = Record<TCoreBuildExportLogMessage>();
  marker.CallingActionID = u"late";
  std::thread poster([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    f.Post(marker);
  });
  // Without a token only the marker can end this wait. The poster sleeps 30 ms first so that the
  // wait has normally begun by then.
  f.Receiver->WaitForExportReady(u"late", nullptr);
  poster.join();
}

// A proxy has an owner ID and an include flag of its own, while posting, enabling and error
// handling go through to the channel it wraps, also across two proxies.
TEST(ChannelProxy, OwnerIDsAndForwarding) {
  Ref<IMessageChannel> parent = TMessageChannelFactory::CreateChannel();
  parent->SetOwnerID(u"P");
  Ref<TKestrixMessageChannelProxy> first = Make<TKestrixMessageChannelProxy>(parent);
  EXPECT_EQ(first->GetOwnerID(), u"");
  first->SetOwnerID(u"C");
  EXPECT_EQ(first->GetOwnerID(), u"C");
  first->SetIncludeParentID(true);
  EXPECT_EQ(first->GetOwnerID(), u"P,C");
  // Wraps the first proxy instead of the channel. The first one answers P,C for its own ID, and
  // the second puts its D behind that, which gives P,C,D.
  Ref<TKestrixMessageChannelProxy> second = Make<TKestrixMessageChannelProxy>(Ref<IMessageChannel>(first));
  second->SetOwnerID(u"D");
  second->SetIncludeParentID(true);
  EXPECT_EQ(second->GetOwnerID(), u"P,C,D");
  // The flag belongs to each proxy: setting it on both has left the channel's own flag alone.
  EXPECT_FALSE(parent->GetIncludeParentID());

  // Subscribing, posting and the error handler are the actual channel's.
  Ref<TFakeApplication> app = Make<TFakeApplication>();
  // The channel is exchanged before the receiver is built, so that the receiver gets to the queue
  // through both proxies.
  app->Channel = second;
  Ref<TRecordingArchive> archive = Make<TRecordingArchive>();
  Ref<IZCLogReceiver> receiver = NewLogReceiver(app);
  receiver->SetArchive(archive);
  auto title = Record<TCoreBuildSetLogTitleMessage>();
  title.LogTitle = u"through";
  parent->GetQueue().PostMessage(title);
  title.LogTitle = u"proxy";
  // One record goes straight to the parent's queue and this one, wrapped as a message, through the
  // outer proxy. Both must arrive, in the order they were posted.
  second->PostMessage(Ref<IMessage>(New<TKXMessageWrapper<TCoreBuildSetLogTitleMessage>>(title)));
  receiver->Flush();
  EXPECT_EQ(archive->Take(), (std::vector<std::string>{"SetLogTitle(through)", "SetLogTitle(proxy)"}));
  // Unlike the owner ID this is the channel's state: switching off the outer proxy shows on the
  // parent.
  second->SetEnabled(false);
  EXPECT_FALSE(parent->GetEnabled());
  second->SetEnabled(true);
  String handled;
  parent->SetOnError([&](const String& m) { handled = m; });
  second->HandleError(u"boom");
  EXPECT_EQ(handled, u"boom");
  // A proxy has nothing to forward to without a channel, so its constructor refuses null.
  EXPECT_THROW(TKestrixMessageChannelProxy(nullptr), EArgumentNilException);
}

// ---- with the real archive -----------------------------------------------------------------------------------

// The records of a run, piece by piece: its start with the list L, an action of L (under a parent action when
// one is named), a message of an action, an action's successful end, and the ends of L and of the run.
void PostStart(TReceiverFixture& f) {
  auto start = Record<TCoreBuildStartMessage>();
  start.ProjectFile = u"Project.lmp5";
  f.Post(start);
  auto list = Record<TCoreActionListStartMessage>();
  list.TargetCurrentID = L;
  // The actions name the list by L and this instance, so the 1 here and the TargetInstance in
  // PostAction have to stay the same.
  list.ActionListInstance = 1;
  list.ActionListName = u"Default";
  f.Post(list);
}
void PostAction(TReceiverFixture& f, const String& action, const String& title, const String& parent = {}) {
  auto act = Record<TCoreActionStartMessage>();
  act.ActionID = act.OriginalActionID = action;
  act.ParentActionID = parent;
  // An action directly under the list gives parent instance 0. A named parent was itself posted by
  // this helper, hence with instance 1. Since the instance is fixed, an action ID can be started
  // only once per run this way; a second start would be a key clash.
  act.ParentActionInstance = parent.empty() ? 0 : 1;
  act.TargetCurrentID = L;
  act.TargetInstance = 1;
  act.ActionInstance = 1;
  act.ActionName = u"Run Program";
  act.ActionClassName = u"TZCRunProgramAction";
  act.ActionLogTitle = title;
  act.ActionStatus = TZCActionStatus::bsRunning;
  f.Post(act);
}
void PostMessage(TReceiverFixture& f, const String& action, const String& text) {
  auto m = Record<TCoreActionStatusMessage>();
  m.ActionID = action;
  m.ActionInstance = 1;
  m.Status = TStatusTag::Information;
  m.MessageText = text;
  f.Post(m);
}
void PostEnd(TReceiverFixture& f, const String& action) {
  auto done = Record<TCoreActionEndMessage>();
  done.ActionID = action;
  done.TargetCurrentID = L;
  done.ActionInstance = 1;
  done.ActionListInstance = 1;
  done.ActionResult = true;
  done.ActionStatus = TZCActionStatus::bsCompleted;
  f.Post(done);
}
void PostFinish(TReceiverFixture& f) {
  auto listEnd = Record<TCoreActionListEndMessage>();
  listEnd.TargetCurrentID = L;
  listEnd.ActionListInstance = 1;
  listEnd.ActionListResult = true;
  f.Post(listEnd);
  auto end = Record<TCoreBuildEndMessage>();
  end.BuildResult = true;
  f.Post(end);
}

// One small run: a list with one action that logs its lines.
void PostRun(TReceiverFixture& f, const String& action, Integer messages) {
  PostStart(f);
  PostAction(f, action, u"Compile");
  for (Integer i = 0; i < messages; ++i) PostMessage(f, action, u"line " + IntToStr(i));
  PostEnd(f, action);
  PostFinish(f);
}

// Goes down the rows one level at a time: the run's log ID gives its lists, the list's log ID its
// actions, and the action's log ID its messages.
TEST(LogReceiver, ARunsRecordsGiveItsRows) {
  TLogFixture log;
  TReceiverFixture f;
  f.Receiver->SetArchive(log.Archive);
  PostRun(f, A, 3);
  f.Receiver->Flush();
  Ref<IZCBuildHistoryItem> run = log.Archive->GetLatestBuildHistoryItem();
  ASSERT_TRUE(run);
  // The run's records include none that sets a title, so the title is the project file named in
  // the start record.
  EXPECT_EQ(run->GetBuildTitle(), u"Project.lmp5");
  EXPECT_TRUE(run->GetResult());
  EXPECT_EQ(run->GetTotalActions(), 1);
  EXPECT_EQ(run->GetSuccessfulActions(), 1);
  Ref<IZCLogItemCollection> lists = log.Archive->GetLogItems(run->GetBuildID(), run->GetLogID(), true);
  ASSERT_TRUE(lists);
  ASSERT_EQ(lists->GetCount(), 1);
  EXPECT_EQ(lists->GetLogItem(0)->GetLogTitle(), u"Default");
  Ref<IZCLogItemCollection> actions = log.Archive->GetLogItems(run->GetBuildID(), lists->GetLogItem(0)->GetLogID(), true);
  ASSERT_TRUE(actions);
  ASSERT_EQ(actions->GetCount(), 1);
  Ref<IZCLogItem> action = actions->GetLogItem(0);
  EXPECT_EQ(action->GetLogTitle(), u"Compile");
  EXPECT_EQ(action->GetActionType(), u"TZCRunProgramAction");
  EXPECT_EQ(action->GetStatus(), TZCActionStatus::bsCompleted);
  EXPECT_TRUE(action->GetResult());
  Ref<IZCLogMessagesCollection> messages = log.Archive->GetMessagesForLogItem(run->GetBuildID(), action->GetLogID());
  ASSERT_EQ(messages->GetCount(), 3);
  EXPECT_EQ(messages->GetLogMessageItem(2)->GetText(), u"line 2");
  EXPECT_TRUE(f.ChannelErrors.empty());
}

TEST(LogReceiver, ReleasingTheReceiverRightAfterTheLastPostLosesNothing) {
  TLogFixture log;
  {
    TReceiverFixture f;
    f.Receiver->SetArchive(log.Archive);
    PostRun(f, A, 500);
    // Released without a flush, while many of the records may still be queued. The release has to
    // wait until they are written, as the archive is read right after this block.
    f.Receiver = nullptr;
  }
  Ref<IZCBuildHistoryItem> run = log.Archive->GetLatestBuildHistoryItem();
  ASSERT_TRUE(run);
  // The run's end was the last record posted, so an end time shows that the queue was worked off
  // to its end; the 500 messages below show that none was dropped on the way.
  EXPECT_NE(run->GetEndTime(), 0);
  Ref<IZCLogItemCollection> action = log.Archive->GetLogsForAction(run->GetBuildID(), A);
  ASSERT_TRUE(action);
  EXPECT_EQ(log.Archive->GetMessagesForLogItem(run->GetBuildID(), action->GetLogItem(0)->GetLogID())->GetCount(),
            500);
}

// A repeated key is an error in the records and no sign of a damaged file, so the receiver reports
// it to the channel and does not start a new log.
TEST(LogReceiver, AKeyClashReachesTheChannelAndStopsTheRunsWrites) {
  TLogFixture log;
  TReceiverFixture f;
  f.Receiver->SetArchive(log.Archive);
  auto start = Record<TCoreBuildStartMessage>();
  f.Post(start);
  auto list = Record<TCoreActionListStartMessage>();
  list.TargetCurrentID = L;
  list.ActionListInstance = 1;
  f.Post(list);
  auto act = Record<TCoreActionStartMessage>();
  act.ActionID = A;
  act.TargetCurrentID = L;
  act.TargetInstance = 1;
  act.ActionInstance = 1;
  act.ActionLogTitle = u"once";
  f.Post(act);
  f.Post(act);  // the same instance again
  act.ActionID = B;
  // This start is valid in itself. That it gets no row shows that the run's writes stopped at the
  // clash, and the single channel error shows that the later ones are not reported again.
  f.Post(act);
  f.Receiver->Flush();
  ASSERT_EQ(f.ChannelErrors.size(), 1u);
  EXPECT_NE(f.ChannelErrors[0].find(u"UNIQUE"), String::npos) << ToUTF8(f.ChannelErrors[0]);
  const String run = log.Archive->GetLatestBuildHistoryItem()->GetBuildID();
  EXPECT_TRUE(log.Archive->GetLogsForAction(run, A));
  EXPECT_FALSE(log.Archive->GetLogsForAction(run, B));
  // This is the name a damaged log would be moved to, so its absence shows that there was no
  // recovery.
  EXPECT_FALSE(std::filesystem::exists(log.Dir.Path() / "Project.1.log5"));
}

// ---- a damaged log found during a run -----------------------------------------------------------------------

namespace fs = std::filesystem;

// The first page that a query names (of sqlite_schema or dbstat), in a closed log.
Integer PageOf(const fs::path& file, const std::string& sql) {
  TSQLiteDatabase db(Path(file));
  TSQLiteStatement q(db, sql);
  // A query without a row gives 0, which ZeroPage refuses.
  return q.Step() ? static_cast<Integer>(q.Int(0)) : 0;
}

// What dd if=/dev/zero bs=4096 seek=page-1 count=1 conv=notrunc does.
void ZeroPage(const fs::path& file, Integer page) {
  // Page 1 holds the database header. Without it the file would not open as a database at all, and
  // the damage would not wait for the run to find it.
  ASSERT_GT(page, 1);
  const std::string zeros(4096, '\0');
  const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // SQLite counts pages from 1, so page 5 starts at 4 * 4096 = 16384. This holds only for a log
  // with pages of 4096 bytes.
  EXPECT_EQ(::pwrite(fd, zeros.data(), zeros.size(), static_cast<off_t>(page - 1) * 4096), 4096);
  ::close(fd);
}

String OldAction(int i) {
  const std::string n = std::to_string(i);
  // Pads the number to the 12 digits of the last group: 42 gets ten zeros in front. Each i thus
  // has an ID of its own, and all of them can use instance 1.
  return FromUTF8("{CCCCCCCC-0000-0000-0000-" + std::string(12 - n.size(), '0') + n + "}");
}

// Joins the texts with commas, so that one comparison checks their number, content and order. A
// null collection gives an empty string.
std::string Texts(const Ref<IZCLogMessagesCollection>& messages) {
  std::string text;
  for (Integer i = 0; messages && i < messages->GetCount(); ++i)
    text += (i ? "," : "") + ToUTF8(messages->GetLogMessageItem(i)->GetText());
  return text;
}

// Wherever the run meets the damage (the first write of its start, a write in its middle, a read of an older run
// in its middle), the damaged file is moved aside and the run goes on in a new log that holds it whole: its run
// and history rows with the end and the counts of the whole run, its lists and actions still open at that moment
// (so that every later row finds its parent), and everything written from then on. The host hears one notice
// and no write error.
TEST(LogReceiver, ADamagedLogFoundDuringARunLeavesTheRunWholeInANewLog) {
  enum TWhere { AtStart, WriteInTheMiddle, ReadInTheMiddle };
  // At the start the damage is met before any message, so both texts go to the new log. In the
  // other two cases "before" is already in the file that is moved away, and the new log has only
  // "after".
  const struct {
    const char* Name;
    TWhere Where;
    const char* Messages;  // of action C in the new log
  } cases[] = {
      {"the run's first write meets a zeroed index page", AtStart, "before,after"},
      {"a write in the middle of the run finds the file damaged", WriteInTheMiddle, "after"},
      {"a read of an older run in the middle of the run meets a zeroed page", ReadInTheMiddle, "after"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TLogFixture log;
    // An older run of 300 actions with a message each: pages that this run's appends never reach.
    const String old = log.StartRun(T0);
    for (int i = 1; i <= 300; ++i) {
      log.Archive->Receiver_StartAction(OldAction(i), OldAction(i), u"", L, u"Run Program", u"TZCRunProgramAction",
                                        u"old step", 1, 0, 1, TZCActionStatus::bsRunning, T0, false);
      log.Archive->Receiver_LogMessage(OldAction(i), 1, u"an older run's output line " + IntToStr(i),
                                       TStatusTag::Information, T0);
      log.Archive->Receiver_EndAction(OldAction(i), L, 1, 1, true, TZCActionStatus::bsCompleted, T1, false);
    }
    log.EndRun(true, T1);
    // Taken while the file is whole. The read in the middle of the run uses it to ask for the
    // first old action's messages, which lie in the zeroed leaf.
    const Integer oldFirst = log.Archive->GetLogsForAction(old, OldAction(1))->GetLogItem(0)->GetLogID();
    // The pages are looked up and overwritten in the file itself, so the archive must not keep it
    // open with pages already in its cache.
    log.Archive->Close();
    // Opening reads none of these pages, so the damage stays unseen until the run reaches it.
    if (c.Where == AtStart)
      ZeroPage(log.File, PageOf(log.File, "SELECT rootpage FROM sqlite_schema WHERE name = 'ZCLog ParentID Index'"));
    if (c.Where == ReadInTheMiddle)
      // The leftmost leaf of the messages: the older run's first lines.
      ZeroPage(log.File, PageOf(log.File, "SELECT pageno FROM dbstat WHERE name = 'ZCMessages' AND pagetype = 'leaf' "
                                          "ORDER BY path LIMIT 1"));
    ASSERT_TRUE(log.Archive->Open(Path(log.File), false, nullptr));

    // Collects the notices for the host, so it has to exist before the run can meet the damage.
    TReports reports;
    TReceiverFixture f;
    f.Receiver->SetArchive(log.Archive);
    PostStart(f);
    // B is finished before the damage in the middle of the run, while A and, inside it, C are
    // still open. Only open actions are carried over to the new log, and the row counts at the end
    // rest on this.
    PostAction(f, B, u"done before");
    PostEnd(f, B);
    PostAction(f, A, u"outer");
    PostAction(f, C, u"inner", A);
    PostMessage(f, C, u"before");
    // In the two cases with damage in the middle, everything up to "before" has to be in the old
    // file before the damage shows. In the first case the receiver meets the zeroed index page in
    // this stretch.
    f.Receiver->Flush();
    Ref<IZCBuildHistoryItem> started = log.Archive->GetLatestBuildHistoryItem();
    ASSERT_TRUE(started) << "the run's start is in no log";
    // The new log has to continue the run under this same ID, which is compared at the end.
    const String run = started->GetBuildID();
    {
      // Makes the next write fail with SQLITE_CORRUPT although the file is intact; in the other
      // cases the 0 lets it pass. The flush stands inside the block so that the write happens
      // while the hook is set.
      Testing::TScopedHook<int> damaged(FailNextLogWrite, c.Where == WriteInTheMiddle ? SQLITE_CORRUPT : 0);
      if (c.Where == ReadInTheMiddle) {
        try {
          // The reader still gets the exception: recovery saves the run being written, not the
          // older rows that were asked for.
          log.Archive->GetMessagesForLogItem(old, oldFirst);
          ADD_FAILURE() << "the zeroed page was read";
        } catch (const EDatabaseError& e) {
          EXPECT_TRUE(e.IsDamaged()) << ToUTF8(e.Message());
        }
      }
      PostMessage(f, C, u"after");
      f.Receiver->Flush();
    }
    PostEnd(f, C);
    PostEnd(f, A);
    PostFinish(f);
    f.Receiver->Flush();

    const fs::path moved = log.Dir.Path() / "Project.1.log5";
    EXPECT_TRUE(fs::exists(moved));
    EXPECT_EQ(log.Archive->GetRecoveryNotice(), u"the log file " + Path(log.File) + u" was damaged: it was moved to " +
                                                    Path(moved) + u" and a new log started");
    EXPECT_EQ(log.Archive->GetWriteError(), u"");
    EXPECT_EQ(f.ChannelErrors.size(), 0u) << (f.ChannelErrors.empty() ? "" : ToUTF8(f.ChannelErrors[0]));
    EXPECT_EQ(reports.Texts.size(), 1u);
    Ref<IZCBuildHistoryItem> item = log.Archive->GetLatestBuildHistoryItem();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->GetBuildID(), run);
    EXPECT_EQ(item->GetBuildTitle(), u"Project.lmp5");
    EXPECT_TRUE(item->GetResult());
    EXPECT_NE(item->GetEndTime(), 0);
    EXPECT_EQ(item->GetTotalActions(), 3);  // B's end was counted in the damaged file
    EXPECT_EQ(item->GetSuccessfulActions(), 3);
    Ref<IZCLogItemCollection> inner = log.Archive->GetLogsForAction(run, C);
    ASSERT_TRUE(inner);
    Ref<IZCLogItemCollection> outer = log.Archive->GetLogsForAction(run, A);
    ASSERT_TRUE(outer);
    // The nesting has to survive the move: C's parent must be the row that A has in the new log.
    EXPECT_EQ(inner->GetLogItem(0)->GetParentLogID(), outer->GetLogItem(0)->GetLogID());
    EXPECT_TRUE(inner->GetLogItem(0)->GetResult());
    EXPECT_EQ(Texts(log.Archive->GetMessagesForLogItem(run, inner->GetLogItem(0)->GetLogID())), c.Messages);
    // From here the file is checked with plain SQL over a separate connection, past the archive's
    // own reading code.
    log.Archive->Close();

    // No row without its run, and none whose parent is missing; the older runs stay in the moved file.
    TSQLiteDatabase db(Path(log.File));
    // IS NOT also counts a row whose BuildID is NULL, where <> would give NULL and the sum would
    // pass over it. Rows of LogType 1 are exempt from the search for a parent.
    TSQLiteStatement rows(db, "SELECT count(*), sum(BuildID IS NOT ?1), "
                              "sum(LogType <> 1 AND ParentID NOT IN (SELECT LogID FROM ZCLog)) FROM ZCLog");
    // SQLite compares text by exact case by default, so the ID is bound in upper case to match the
    // rows.
    rows.Bind(1, UpperCase(run));
    ASSERT_TRUE(rows.Step());
    // B has a row here only if the damage was met at the start. Otherwise it ended in the old file
    // and stays there, which leaves 4 rows, though the run's total still counts it.
    EXPECT_EQ(rows.Int(0), c.Where == AtStart ? 5 : 4);  // run, list, (B,) A, C
    EXPECT_EQ(rows.Int(1), 0);
    EXPECT_EQ(rows.Int(2), 0);
    TSQLiteStatement history(db, "SELECT count(*), sum(EndTime IS NOT NULL) FROM ZCBuildHistory");
    ASSERT_TRUE(history.Step());
    // A single history row means that the older run was not copied, and its end time that the run
    // was closed in the new log.
    EXPECT_EQ(history.Int(0), 1);
    EXPECT_EQ(history.Int(1), 1);
  }
}

}  // namespace
}  // namespace Kestrix
