/*
 * Runs tasks on threads of their own and checks how they exchange messages with their creator,
 * keep time, stop and report failures. A test builds a task from a procedure or from a probe
 * worker, sets it up and starts it. It then takes the messages itself with Receive, or lets Pump
 * hand them to handlers on the calling thread. Parameters, shared tokens and termination handlers
 * must be in place before Start. State touched on both sides is atomic, or is read only after a
 * message or a finished wait has put the accesses in order.
 */
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "RTL/Clock.h"
#include "RTL/Tasks.h"
#include "RTL/Threads.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

using namespace std::chrono_literals;

constexpr Cardinal cGenerous = 10000;  // ms: long enough never to decide a result

// Pumps the calling thread's task handlers (and the synchronize queue) until done() holds or time runs out.
template <class Pred>
bool PumpUntil(Pred done) {
  // Uses the real steady clock, not the engine's clock, so the limit still runs out in a test that
  // has installed a fake clock standing still.
  const auto giveUp = std::chrono::steady_clock::now() + 10s;
  // done() is asked before the first pump, so a condition that already holds returns true without
  // running any handler.
  while (!done()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    Pump(10);
  }
  return true;
}

// A worker whose parts are given by the test; each part runs on the task's thread.
class TProbeWorker : public TTaskWorker {
 public:
  // Plain members without a lock: assign them before Start, because the task's thread reads them
  // from then on.
  std::function<bool()> OnInitialize;
  std::function<void()> OnCleanup;
  std::function<void(TTaskMessage&)> OnMessage;

  // With no function given, initialisation succeeds, so a test that cares only about messages
  // still gets a running loop.
  bool Initialize() override { return OnInitialize ? OnInitialize() : true; }
  void Cleanup() override {
    if (OnCleanup) OnCleanup();
  }
  // The message arrives as an untyped pointer, and the cast relies on the task's loop passing a
  // TTaskMessage. Without OnMessage the base class deals with it.
  void Dispatch(void* message) override {
    if (OnMessage)
      OnMessage(*static_cast<TTaskMessage*>(message));
    else
      TTaskWorker::Dispatch(message);
  }
};

// Counts the instances alive, to show who frees a carried object.
std::atomic<int> gPayloads{0};
// The count rises in the constructor and falls in the destructor. It is atomic because a payload
// is made on the task's thread and may be freed on the test's. Tests compare with the count they
// started from, not with zero.
class TPayload : public TObject {
 public:
  explicit TPayload(Integer value) : Value(value) { ++gPayloads; }
  ~TPayload() override { --gPayloads; }
  const Integer Value;
};

// Each number carries its sender and its position: sender 3's message 17 travels as 300017, which
// splits into 300017 / 100000 = 3 and 300017 % 100000 = 17. Messages from different senders may
// interleave freely, so the order is checked for each sender by itself.
TEST(TasksConcurrency, EachSendersMessagesKeepTheirOrderInBothDirections) {
  constexpr int kSenders = 4, kEach = 200;
  constexpr Word cSeq = 100, cReport = 101, cBack = 102;
  std::map<int, std::vector<int>> seen;  // touched on the task's thread, read after the report
  auto worker = Make<TProbeWorker>();
  worker->OnMessage = [&](TTaskMessage& m) {
    if (m.MsgID == cSeq) {
      const int v = m.Value.AsInteger();
      seen[v / 100000].push_back(v % 100000);
    } else if (m.MsgID == cReport) {
      // These answers carry the bare i, so they land in back[0]. The helper thread adds 100000 and
      // fills back[1], which keeps the two sources apart on the creator's side.
      for (int i = 0; i < kEach; ++i) worker->Task()->Comm()->Send(cBack, i);
    }
  };
  Ref<ITaskControl> task = CreateTask(worker, u"Ordered");
  // Another thread answers too, through the task's side of the channel as the creator hands it out.
  Ref<ITaskEndpoint> taskSide = task->Comm()->OtherEndpoint();
  std::map<int, std::vector<int>> back;  // main thread only
  // The handler runs inside Pump on the main thread, so back needs no lock although two threads
  // send at once.
  task->OnMessage([&](const Ref<ITaskControl>&, TTaskMessage& m) {
    const int v = m.Value.AsInteger();
    back[v / 100000].push_back(v % 100000);
  });
  task->Start();

  std::vector<std::thread> senders;
  for (int s = 1; s <= kSenders; ++s)
    senders.emplace_back([&task, s] {
      Ref<ITaskEndpoint> comm = task->Comm();
      for (int i = 0; i < kEach; ++i) comm->Send(cSeq, s * 100000 + i);
    });
  // Joining first guarantees that each sequence message is already queued when the report request
  // is sent. Without it the worker could answer while senders are still busy, and seen would be
  // read during writes.
  for (auto& t : senders) t.join();
  task->Comm()->Send(cReport);  // queued after every sender's last message
  std::thread helper([taskSide] {
    for (int i = 0; i < kEach; ++i) taskSide->Send(cBack, 100000 + i);
  });

  helper.join();
  // The sum must reach 2 * 200 = 400. The worker's 200 answers follow its last write to seen, so
  // once they have arrived the main thread may read that map.
  ASSERT_TRUE(PumpUntil([&] { return back[0].size() + back[1].size() == 2u * kEach; }));
  std::vector<int> expected;
  for (int i = 0; i < kEach; ++i) expected.push_back(i);
  for (int s = 1; s <= kSenders; ++s) EXPECT_EQ(expected, seen[s]) << "sender " << s;
  EXPECT_EQ(expected, back[0]);
  EXPECT_EQ(expected, back[1]);
  EXPECT_TRUE(task->Terminate());
}

// A tick reaches the task as an ordinary message with the message number given to SetTimer and the
// timer's id as its value. The worker gets it from its loop, the procedure from its own Receive
// calls.
TEST(TasksConcurrency, TimerTicksReachAWorkerAndAProcedure) {
  std::atomic<int> ticks{0};
  std::atomic<Integer> timerID{0};
  auto worker = Make<TProbeWorker>();
  worker->OnMessage = [&](TTaskMessage& m) {
    if (m.MsgID != 1) return;
    timerID = m.Value.AsInteger();
    ++ticks;
  };
  Ref<ITaskControl> looping = CreateTask(worker, u"Ticking");
  // Timer id 7, an interval of 5 ms and message 1; the id comes back in the tick's value and is
  // compared at the end.
  looping->SetTimer(7, 5, 1);
  looping->Start();

  // A procedure has no loop of its own: its ticks come while it waits in Receive.
  Ref<ITaskControl> procedure = CreateTask(
      [](const Ref<ITask>& task) {
        // Other messages would not count towards the three ticks. If Receive times out the loop
        // ends early and sends a smaller number, so the test fails with a count instead of
        // hanging.
        int got = 0;
        TTaskMessage m;
        while (got < 3 && task->Comm()->Receive(m, cGenerous))
          if (m.MsgID == 2) ++got;
        task->Comm()->Send(3, got);
      },
      u"TickingProcedure");
  procedure->SetTimer(0, 5, 2);
  procedure->Start();

  TTaskMessage done;
  ASSERT_TRUE(procedure->Comm()->Receive(done, cGenerous));
  EXPECT_EQ(3, done.MsgID);
  EXPECT_EQ(3, done.Value.AsInteger());
  // At least three, not exactly three: the real clock keeps running, so further ticks may arrive
  // before the test looks.
  ASSERT_TRUE(PumpUntil([&] { return ticks.load() >= 3; }));
  EXPECT_EQ(7, timerID.load());
  EXPECT_TRUE(looping->Terminate());
  EXPECT_TRUE(procedure->WaitFor());
}

// Time moves only when the test advances it, which makes exact boundaries testable: no tick at 99
// ms, the first at 100 ms.
TEST(TasksConcurrency, ATimerFallsDueByTheEnginesClockOncePerInterval) {
  TFakeClock fake;
  TScopedClock scope(fake);
  constexpr Word cTick = 1, cProbe = 2, cProbed = 3;
  std::atomic<int> ticks{0};
  auto worker = Make<TProbeWorker>();
  worker->OnMessage = [&](TTaskMessage& m) {
    if (m.MsgID == cTick) ++ticks;
    if (m.MsgID == cProbe) worker->Task()->Comm()->Send(cProbed, ticks.load());
  };
  Ref<ITaskControl> task = CreateTask(worker, u"FakeTime");
  task->SetTimer(0, 100, cTick);
  task->Start();
  // Messages come before ticks: between two probes the loop has looked at its timer once.
  auto probe = [&] {
    TTaskMessage m;
    // One answer is not enough: the first probe may be handled before the loop has looked at the
    // timer again. By the second, that look lies behind it, so a count that has not changed proves
    // that no tick was due.
    for (int i = 0; i < 2; ++i) {
      task->Comm()->Send(cProbe);
      EXPECT_TRUE(task->Comm()->Receive(m, cGenerous));
    }
    return m.Value.AsInteger();
  };
  EXPECT_EQ(0, probe()) << "the clock stands still";
  fake.Advance(99);
  EXPECT_EQ(0, probe());
  fake.Advance(1);
  // Wait for the tick before probing; the probe then shows that the count stays at one while the
  // clock stands still.
  ASSERT_TRUE(PumpUntil([&] { return ticks.load() == 1; }));
  EXPECT_EQ(1, probe());
  // The clock goes from 100 to 450, past the due times 200, 300 and 400. The count must rise from
  // 1 to 2, not to 4.
  fake.Advance(350);  // three intervals missed: one tick, not a burst
  ASSERT_TRUE(PumpUntil([&] { return ticks.load() == 2; }));
  EXPECT_EQ(2, probe());
  // An interval of zero removes the timer with that id, here after Start. The following 1000 ms
  // would otherwise bring another tick.
  task->SetTimer(0, 0, cTick);
  fake.Advance(1000);
  EXPECT_EQ(2, probe()) << "a removed timer stays quiet";
  EXPECT_TRUE(task->Terminate());
}

TEST(TasksConcurrency, TwoTasksShareAToken) {
  Ref<ICancellationTokenManage> token = CreateCancellationToken();
  // The first message is sent just before the wait begins, so Cancel may come before WaitFor is
  // entered. Both orders must give wrSignaled, because a cancelled token stays cancelled until
  // Reset.
  auto waiter = [](const Ref<ITask>& task) {
    task->Comm()->Send(1);  // waiting now
    task->Comm()->Send(2, task->CancellationToken()->WaitFor(cGenerous) == wrSignaled);
  };
  Ref<ITaskControl> a = CreateTask(waiter, u"A"), b = CreateTask(waiter, u"B");
  a->CancelWith(token);
  b->CancelWith(token);
  // Given no token, a task has one of its own, and cancelling the shared token must leave that one
  // alone.
  Ref<ITaskControl> own = CreateTask([](const Ref<ITask>&) {}, u"Own");
  EXPECT_TRUE(a->CancellationToken() == token);
  EXPECT_FALSE(own->CancellationToken() == token);
  a->Start();
  b->Start();

  TTaskMessage m;
  for (auto& t : {a, b}) {
    ASSERT_TRUE(t->Comm()->Receive(m, cGenerous));
    EXPECT_EQ(1, m.MsgID);
  }
  token->Cancel();
  EXPECT_TRUE(b->CancellationToken()->IsCancelled());
  EXPECT_FALSE(own->CancellationToken()->IsCancelled());
  for (auto& t : {a, b}) {
    ASSERT_TRUE(t->Comm()->Receive(m, cGenerous));
    EXPECT_EQ(2, m.MsgID);
    EXPECT_TRUE(m.Value.AsBoolean()) << StringToUTF8(t->Name());
    EXPECT_TRUE(t->WaitFor());
  }
  // Reset comes after both tasks have finished. Done earlier, it could clear the token before a
  // task had seen it, and that task would wait out its whole limit.
  token->Reset();
  EXPECT_FALSE(a->CancellationToken()->IsCancelled());
  EXPECT_EQ(wrTimeout, token->WaitFor(0));
}

TEST(TasksConcurrency, TheTerminationHandlerRunsOnTheCreatingThreadAfterTheTasksMessages) {
  std::vector<int> got;  // main thread only
  // Plain variables are enough here, since both handlers run on the main thread inside Pump. A
  // terminatedOn of 0 means that the handler has not run yet.
  size_t gotWhenTerminated = 0;
  TThreadID terminatedOn = 0;
  Ref<ITaskControl> task = CreateTask(
      [](const Ref<ITask>& task) {
        for (int i = 1; i <= 5; ++i) task->Comm()->Send(10, i);
      },
      u"Talker");
  task->OnMessage([&](const Ref<ITaskControl>&, TTaskMessage& m) { got.push_back(m.Value.AsInteger()); });
  task->OnTerminated([&](const Ref<ITaskControl>& t) {
    // The number of messages handled so far is recorded inside the handler. Looking at got
    // afterwards could not show that all five came before the termination.
    gotWhenTerminated = got.size();
    terminatedOn = GetCurrentThreadId();
    EXPECT_TRUE(t == task);
  });
  task->Start();
  ASSERT_TRUE(PumpUntil([&] { return terminatedOn != 0; }));
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5}), got);
  EXPECT_EQ(5u, gotWhenTerminated);
  EXPECT_EQ(GetCurrentThreadId(), terminatedOn);

  // A task made by a worker task hears of its child on the worker's own thread.
  std::atomic<TThreadID> parentThread{0}, childHandledOn{0};
  // Declared outside the message handler so that the child outlives that call. The termination
  // handler lets go of it on the same thread.
  Ref<ITaskControl> child;  // the parent's thread only
  auto parentWorker = Make<TProbeWorker>();
  parentWorker->OnMessage = [&](TTaskMessage& m) {
    if (m.MsgID != 1) return;
    parentThread = GetCurrentThreadId();
    child = CreateTask([](const Ref<ITask>&) {}, u"Child");
    child->OnTerminated([&](const Ref<ITaskControl>&) {
      childHandledOn = GetCurrentThreadId();
      child = nullptr;
    });
    child->Start();
  };
  Ref<ITaskControl> parent = CreateTask(parentWorker, u"Parent");
  // The parent's loop plays the part that Pump plays on the main thread: it runs the child's
  // termination handler between its own messages.
  parent->Start();
  parent->Comm()->Send(1);
  ASSERT_TRUE(PumpUntil([&] { return childHandledOn.load() != 0; }));
  EXPECT_EQ(parentThread.load(), childHandledOn.load());
  EXPECT_TRUE(parent->Terminate());
}

TEST(TasksConcurrency, AFatalExceptionLeavesPumpWithItsTypeAndMessage) {
  // Once with a termination handler that leaves it attached, once with one that takes it.
  for (const bool detach : {false, true}) {
    SCOPED_TRACE(detach ? "detached" : "attached");
    bool handled = false;
    Ref<ITaskControl> task =
        CreateTask([](const Ref<ITask>&) { throw EConvertError(u"'x' is not a valid integer value"); }, u"Failing");
    task->OnTerminated([&](const Ref<ITaskControl>& t) {
      handled = true;
      if (detach) {
        EXPECT_TRUE(t->DetachException());
      }
    });
    task->Start();
    // WaitFor reports the end without raising the task's exception. It stays with the task until
    // Pump raises it or a termination handler detaches it.
    ASSERT_TRUE(task->WaitFor());
    ASSERT_TRUE(task->FatalException());
    if (detach) {
      // Once detached, the exception no longer leaves Pump, which just reports that it handled
      // something.
      EXPECT_TRUE(Pump(cGenerous));
    } else {
      try {
        Pump(cGenerous);
        ADD_FAILURE() << "Pump did not raise";
      } catch (const EConvertError& e) {
        EXPECT_EQ(u"'x' is not a valid integer value", e.Message());
      }
    }
    EXPECT_TRUE(handled);
    EXPECT_FALSE(task->FatalException()) << "raised or taken once only";
    // False means nothing was left to handle: the termination is delivered once, whether or not
    // the exception was detached.
    EXPECT_FALSE(Pump(0));
  }

  // A message handler that raises ends a worker's task the same way.
  auto worker = Make<TProbeWorker>();
  worker->OnMessage = [](TTaskMessage& m) {
    if (m.MsgID == 5) throw EArgumentException(u"handler failed");
  };
  Ref<ITaskControl> task = CreateTask(worker, u"Handler");
  // There is a message handler but no termination handler, so nothing can detach the exception and
  // it has to leave Pump.
  task->OnMessage([](const Ref<ITaskControl>&, TTaskMessage&) {});
  task->Start();
  task->Comm()->Send(5);
  ASSERT_TRUE(task->WaitFor());
  EXPECT_THROW(Pump(cGenerous), EArgumentException);
}

TEST(TasksConcurrency, AHandlerExceptionLeavesPumpAndTheRestStaysQueued) {
  std::vector<int> got;
  Ref<ITaskControl> task = CreateTask(
      [](const Ref<ITask>& task) {
        task->Comm()->Send(1, 1);
        task->Comm()->Send(1, 2);
      },
      u"Two");
  task->OnMessage([&](const Ref<ITaskControl>&, TTaskMessage& m) {
    got.push_back(m.Value.AsInteger());
    // The value is stored before the throw, so the size is 1 for the first message alone, and the
    // second call gets past this line.
    if (got.size() == 1) throw EAbort(u"first");
  });
  task->Start();
  // Once the task has ended both messages are queued, so Pump with no waiting time finds them and
  // the outcome does not depend on timing.
  ASSERT_TRUE(task->WaitFor());
  EXPECT_THROW(Pump(0), EAbort);
  EXPECT_EQ((std::vector<int>{1}), got);
  // The message whose handler raised is not delivered again: got goes from {1} to {1, 2}, not to
  // {1, 1, 2}.
  EXPECT_TRUE(Pump(0));
  EXPECT_EQ((std::vector<int>{1, 2}), got);
}

TEST(TasksConcurrency, HostWaitsServeSynchronize) {
  // Waiting for initialisation while Initialize waits for the main thread.
  std::atomic<bool> ranOnMain{false}, cleanedOnTask{false};
  auto worker = Make<TProbeWorker>();
  worker->OnInitialize = [&] {
    // Blocks the task's thread until the main thread runs the procedure. WaitForInit must
    // therefore serve the synchronize queue while it waits, or the two would wait for each other
    // for ever.
    TThread::Synchronize(nullptr, [&] { ranOnMain = IsMainThread(); });
    return true;
  };
  worker->OnCleanup = [&] { cleanedOnTask = !IsMainThread(); };
  Ref<ITaskControl> initializing = CreateTask(worker, u"Initializing");
  initializing->Start();
  EXPECT_TRUE(initializing->WaitForInit());
  EXPECT_TRUE(ranOnMain.load());
  EXPECT_TRUE(initializing->Terminate(INFINITE));
  EXPECT_TRUE(cleanedOnTask.load());

  // Terminating without limit a task that is blocked in Synchronize.
  std::atomic<bool> blocking{false}, synchronized{false};
  Ref<ITaskControl> blocked = CreateTask(
      [&](const Ref<ITask>& task) {
        // Set just before Synchronize, so that the main thread can hold back until the task is
        // about to block. The loop after it ends only when Terminate has been called.
        blocking = true;
        TThread::Synchronize(nullptr, [&] { synchronized = true; });
        while (!task->Terminated()) SystemClock().Sleep(1);
      },
      u"Blocked");
  blocked->Start();
  while (!blocking.load()) SystemClock().Sleep(1);  // not pumping
  // With no time limit, this returns only if Terminate runs the queued procedure itself; nothing
  // else serves the queue here.
  EXPECT_TRUE(blocked->Terminate(INFINITE));
  EXPECT_TRUE(synchronized.load());
}

TEST(TasksConcurrency, InitializeDecidesWhetherTheLoopRuns) {
  // Expected outcomes: result is the answer of WaitForInit, cleanedUp tells whether Cleanup ran,
  // and fatal whether the task kept an exception. Cleanup is paired with a successful Initialize,
  // so neither a refusal nor an exception leads to it.
  struct TCase {
    const char* name;
    std::function<bool()> initialize;
    bool result, cleanedUp, fatal;
  };
  const TCase cases[] = {
      {"succeeds", [] { return true; }, true, true, false},
      {"refuses", [] { return false; }, false, false, false},
      {"raises", []() -> bool { throw EAbort(u"no"); }, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> cleanedUp{false};
    auto worker = Make<TProbeWorker>();
    worker->OnInitialize = c.initialize;
    worker->OnCleanup = [&] { cleanedUp = true; };
    Ref<ITaskControl> task = CreateTask(worker, u"Init");
    task->Start();
    EXPECT_EQ(c.result, task->WaitForInit());
    EXPECT_TRUE(task->Terminate());
    EXPECT_EQ(c.cleanedUp, cleanedUp.load());
    EXPECT_EQ(c.fatal, static_cast<bool>(task->FatalException()));
    EXPECT_FALSE(worker->Task()) << "the worker lets its task go";
  }
}

TEST(TasksConcurrency, ParametersNamesAndSetUpRules) {
  struct TCase {
    String name, expected;
  };
  // Linux keeps 15 bytes of a thread name plus the closing zero. CentralProcessing has 17 letters
  // and loses two. Eight two-byte letters take 16 bytes, and cutting at 15 would split the last
  // one, so seven letters in 14 bytes remain.
  const TCase names[] = {
      {u"ProjectRunner", u"ProjectRunner"},
      {u"CentralProcessing", u"CentralProcessi"},
      {u"\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4", u"\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4"},  // 2 bytes each
  };
  for (const auto& c : names) {
    Ref<ICancellationTokenManage> stepper = CreateCancellationToken();  // any interface will do
    Ref<ITaskControl> task = CreateTask(
        [](const Ref<ITask>& task) {
          char buf[32] = {};
          pthread_getname_np(pthread_self(), buf, sizeof buf);
          task->Comm()->Send(1, FromUTF8(buf));
          // Asked for in lower case though set as SteppingMode: parameter names ignore case.
          task->Comm()->Send(2, task->Param(u"steppingmode"));
          task->Comm()->Send(3, task->Param(u"Stepper"));
          task->Comm()->Send(4, task->Param(u"StartAction"));
        },
        c.name);
    task->SetParameter(u"SteppingMode", 1);
    task->SetParameter(u"SteppingMode", 2);  // the same name replaces
    task->SetParameter(u"Stepper", stepper);
    task->Start();
    // Set-up is closed once Start has been called. These calls must raise whether the short
    // procedure is still running or has already ended.
    EXPECT_THROW(task->Start(), EThread);
    EXPECT_THROW(task->SetParameter(u"Late", 1), EThread);
    EXPECT_THROW(task->CancelWith(CreateCancellationToken()), EThread);
    EXPECT_THROW(task->OnTerminated([](const Ref<ITaskControl>&) {}), EThread);
    TTaskMessage m;
    ASSERT_TRUE(task->Comm()->Receive(m, cGenerous));
    EXPECT_EQ(c.expected, m.Value.AsString());
    // The task itself keeps its full name; only the name given to the system's thread is
    // shortened.
    EXPECT_EQ(c.name, task->Name());
    ASSERT_TRUE(task->Comm()->Receive(m, cGenerous));
    EXPECT_EQ(2, m.Value.AsInteger());
    ASSERT_TRUE(task->Comm()->Receive(m, cGenerous));
    EXPECT_TRUE(m.Value.AsInterface() == stepper);
    m = TTaskMessage();  // lets the task go
    ASSERT_TRUE(task->Comm()->Receive(m, cGenerous));
    EXPECT_TRUE(m.Value.IsEmpty()) << "a missing parameter is empty";
    EXPECT_TRUE(task->WaitFor());
  }
}

TEST(TasksConcurrency, MessagesCarryAValueAnOwnedObjectOrAnException) {
  const int before = gPayloads.load();
  Ref<ITaskControl> task = CreateTask(
      [](const Ref<ITask>& task) {
        task->Comm()->Send(1);
        task->Comm()->Send(2, u"text");
        task->Comm()->SendObject(3, New<TPayload>(42));
        task->Comm()->SendObject(4, New<TPayload>(43));  // never taken
        try {
          throw EConvertError(u"carried");
        } catch (...) {
          task->Comm()->SendException(5, std::current_exception());
        }
      },
      u"Payloads");
  task->Start();
  // The task is over before the first Receive, which shows that messages already sent stay
  // available to the creator.
  ASSERT_TRUE(task->WaitFor());
  TTaskMessage m;
  ASSERT_TRUE(task->Comm()->Receive(m));
  EXPECT_EQ(1, m.MsgID);
  EXPECT_TRUE(m.Value.IsEmpty());
  EXPECT_FALSE(m.Object);
  ASSERT_TRUE(task->Comm()->Receive(m));
  EXPECT_EQ(u"text", m.Value.AsString());
  ASSERT_TRUE(task->Comm()->Receive(m));
  // TakeObject hands ownership to the caller, so from here the unique_ptr frees the object and the
  // message does not.
  std::unique_ptr<TPayload> taken(dynamic_cast<TPayload*>(m.TakeObject()));
  ASSERT_TRUE(taken);
  EXPECT_EQ(42, taken->Value);
  ASSERT_TRUE(task->Comm()->Receive(m));
  EXPECT_EQ(4, m.MsgID);
  ASSERT_TRUE(task->Comm()->Receive(m));  // the untaken object goes with the message it is replaced by
  // Object 43 went when m was overwritten, and 42 lives on in taken, which leaves one more than at
  // the start.
  EXPECT_EQ(before + 1, gPayloads.load());
  EXPECT_THROW(m.RaiseException(), EConvertError);
  // The queue is empty and the task has ended, so Receive without a limit answers false instead of
  // waiting.
  EXPECT_FALSE(task->Comm()->Receive(m));
  taken.reset();
  EXPECT_EQ(before, gPayloads.load());

  // What reaches a task after it ended is freed, not kept.
  task->Comm()->SendObject(6, New<TPayload>(44));
  EXPECT_EQ(before, gPayloads.load());
}

TEST(TasksConcurrency, TerminationWithALimitAndByReleasingTheControl) {
  // A task that does not look at termination keeps running past the limit.
  TEvent release;
  Ref<ITaskControl> stubborn = CreateTask([&](const Ref<ITask>&) { release.WaitFor(cGenerous); }, u"Stubborn");
  stubborn->Start();
  // False tells that the 20 ms ran out; the thread goes on and can still be waited for once the
  // event is set.
  EXPECT_FALSE(stubborn->Terminate(20));
  EXPECT_FALSE(stubborn->Finished());
  release.SetEvent();
  EXPECT_TRUE(stubborn->WaitFor());
  EXPECT_TRUE(stubborn->Finished());

  // Letting go of the last reference ends a running loop before it returns.
  std::atomic<bool> cleanedUp{false};
  auto worker = Make<TProbeWorker>();
  worker->OnCleanup = [&] { cleanedUp = true; };
  Ref<ITaskControl> looping = CreateTask(worker, u"Released");
  looping->Start();
  ASSERT_TRUE(looping->WaitForInit());
  // This is the only reference, so the release has to stop the loop and wait for Cleanup. The flag
  // is read straight afterwards with no further wait.
  looping = nullptr;
  EXPECT_TRUE(cleanedUp.load());

  // A task never started has nothing to wait for.
  Ref<ITaskControl> idle = CreateTask([](const Ref<ITask>&) {}, u"Idle");
  // Even a limit of zero succeeds for a task that was never started, while WaitForInit raises
  // instead of blocking.
  EXPECT_TRUE(idle->Terminate(0));
  EXPECT_THROW(idle->WaitForInit(), EThread);
}

}  // namespace
}  // namespace Kestrix
