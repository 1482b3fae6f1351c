#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "Core/Messaging/Kestrix.Core.Messaging.Channel.h"
#include "Core/Messaging/Kestrix.Core.Messaging.Control.h"
#include "Core/Messaging/Kestrix.Core.Messaging.Dispatcher.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

using namespace std::chrono_literals;

constexpr Word cSeqMsg = 0x0401;
struct TSeqMsg {
  Word MsgID = cSeqMsg;
  Integer Seq = 0;
};
struct TOtherMsg {
  Word MsgID = 0x0999;
};

// A target recording the sequence numbers it is handed, with a hook that runs first (to raise or block).
class TRecorder : public TObject {
 public:
  void Dispatch(void* message) override {
    auto* m = static_cast<TSeqMsg*>(message);
    if (m->MsgID != cSeqMsg) {
      TObject::Dispatch(message);
      return;
    }
    if (Hook) Hook(m->Seq);
    std::lock_guard<std::mutex> g(FGuard);
    FSeen.push_back(m->Seq);
    FThreads.push_back(GetCurrentThreadId());
  }
  std::vector<Integer> Seen() {
    std::lock_guard<std::mutex> g(FGuard);
    return FSeen;
  }
  size_t Count() {
    std::lock_guard<std::mutex> g(FGuard);
    return FSeen.size();
  }
  std::vector<TThreadID> Threads() {
    std::lock_guard<std::mutex> g(FGuard);
    return FThreads;
  }
  std::function<void(Integer)> Hook;

 private:
  std::mutex FGuard;
  std::vector<Integer> FSeen;
  std::vector<TThreadID> FThreads;
};

std::vector<Integer> Range(Integer from, Integer to) {
  std::vector<Integer> v;
  for (Integer i = from; i <= to; ++i) v.push_back(i);
  return v;
}

// Polls until pred holds (pumping the synchronize queue when asked); gives up after ten seconds.
template <class Pred>
bool WaitUntil(Pred pred, bool pump = false) {
  const auto giveUp = std::chrono::steady_clock::now() + 10s;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    if (pump)
      CheckSynchronize(2);
    else
      std::this_thread::sleep_for(1ms);
  }
  return true;
}

Integer Depth() { return TMessagingControl::GetGlobalQueueDepth(); }

class MessageBusConcurrency : public ::testing::Test {
 protected:
  void TearDown() override {
    FChannel = nullptr;
    EXPECT_EQ(0, Depth()) << "every queued message is delivered or accounted for";
    TMessagingControl::SetPushbackTimeout(TMessagingControl::cPushbackTimeout);
  }
  Ref<IMessageDispatcher> Attach(TObject* target, bool ui = false) {
    auto d = ui ? TMessageDispatcherFactory::CreateUIDispatcher() : TMessageDispatcherFactory::CreateDispatcher();
    d->SetTarget(target);
    d->SetChannel(FChannel);
    return d;
  }
  static void Detach(Ref<IMessageDispatcher>& d) {
    d->SetChannel(nullptr);
    d = nullptr;
  }
  void Post(Integer seq) { FChannel->GetQueue().PostMessage(TSeqMsg{cSeqMsg, seq}); }

  Ref<IMessageChannel> FChannel = TMessageChannelFactory::CreateChannel();
};

TEST_F(MessageBusConcurrency, TwoThreadedDispatchersEachDeliverInPostingOrder) {
  TRecorder a, b;
  auto da = Attach(&a), db = Attach(&b);
  FChannel->GetQueue().PostMessage(TOtherMsg{});  // an id the target does not handle is ignored
  for (Integer i = 1; i <= 250; ++i) Post(i);  // the main thread is never held back
  ASSERT_TRUE(WaitUntil([&] { return a.Count() == 250 && b.Count() == 250; }));
  EXPECT_EQ(Range(1, 250), a.Seen());
  EXPECT_EQ(Range(1, 250), b.Seen());
  EXPECT_NE(a.Threads().front(), b.Threads().front()) << "one worker per dispatcher";
  EXPECT_NE(MainThreadID(), a.Threads().front());
  Detach(da);
  Detach(db);
}

TEST_F(MessageBusConcurrency, DisabledChannelOrDispatcherDropsAndTheDepthStays) {
  TRecorder r;
  auto d = Attach(&r);
  FChannel->SetEnabled(false);
  Post(1);
  FChannel->SetEnabled(true);
  d->SetEnabled(false);
  Post(2);
  EXPECT_EQ(0, Depth());
  d->SetEnabled(true);
  Post(3);
  ASSERT_TRUE(WaitUntil([&] { return r.Count() == 1; }));
  EXPECT_EQ((std::vector<Integer>{3}), r.Seen());
  Detach(d);
}

class TCountingChannel : public TKestrixMessageChannel {
 public:
  void Subscribe(IMessageDispatcher* value) override {
    ++Subscribes;
    TKestrixMessageChannel::Subscribe(value);
  }
  void UnSubscribe(IMessageDispatcher* value) override {
    ++UnSubscribes;
    TKestrixMessageChannel::UnSubscribe(value);
  }
  int Subscribes = 0, UnSubscribes = 0;
};

TEST_F(MessageBusConcurrency, SubscriptionsAndTheWeakChannel) {
  TRecorder r;
  auto* counting = New<TCountingChannel>();
  Ref<IMessageChannel> channel(counting);
  auto d = TMessageDispatcherFactory::CreateDispatcher();
  d->SetTarget(&r);
  d->SetChannel(channel);
  d->SetChannel(channel);  // the channel already held: no unsubscribe and resubscribe
  EXPECT_EQ(1, counting->Subscribes);
  EXPECT_EQ(0, counting->UnSubscribes);
  channel->Subscribe(d.get());  // a second subscription leaves one entry
  channel->GetQueue().PostMessage(TSeqMsg{cSeqMsg, 1});
  ASSERT_TRUE(WaitUntil([&] { return r.Count() == 1; }));
  std::this_thread::sleep_for(10ms);
  EXPECT_EQ(1u, r.Count());
  EXPECT_EQ(channel, d->GetChannel());

  // The dispatcher holds its channel weakly: dropping the channel destroys it.
  channel = nullptr;
  EXPECT_FALSE(d->GetChannel());
  d->SetChannel(nullptr);
  d = nullptr;
}

TEST_F(MessageBusConcurrency, RaisingHandlerIsReportedOnceAndDeliveryGoesOn) {
  std::mutex guard;
  std::vector<String> errors;
  FChannel->SetOnError([&](const String& text) {
    std::lock_guard<std::mutex> g(guard);
    errors.push_back(text);
  });
  TRecorder r;
  r.Hook = [](Integer seq) {
    if (seq == 3) throw EConvertError(u"bad message 3");
  };
  auto d = Attach(&r);
  for (Integer i = 1; i <= 5; ++i) Post(i);
  ASSERT_TRUE(WaitUntil([&] { return r.Count() == 4; }));
  EXPECT_EQ((std::vector<Integer>{1, 2, 4, 5}), r.Seen());
  {
    std::lock_guard<std::mutex> g(guard);
    EXPECT_EQ((std::vector<String>{u"bad message 3"}), errors);
  }
  Detach(d);
}

// Sees whether the worker ended on a failure.
class TProbeDispatcher : public TThreadedMessageDispatcher {
 public:
  bool WorkerErrored() const { return FThread && FThread->Errored(); }
};

TEST_F(MessageBusConcurrency, ForeignFailureEndsTheWorkerAndLaterPostsAreNotCounted) {
  std::atomic<int> errors{0};
  FChannel->SetOnError([&](const String&) { ++errors; });
  TRecorder r;
  r.Hook = [](Integer) { throw std::runtime_error("not ours"); };
  auto* probe = New<TProbeDispatcher>();
  Ref<IMessageDispatcher> d(probe);
  d->SetTarget(&r);
  d->SetChannel(FChannel);
  Post(1);
  ASSERT_TRUE(WaitUntil([&] { return probe->WorkerErrored(); }));
  for (Integer i = 2; i <= 150; ++i) Post(i);
  EXPECT_EQ(0, Depth()) << "a dispatcher without worker must not hold producers back";
  EXPECT_EQ(0, errors.load());
  Detach(d);
}

TEST_F(MessageBusConcurrency, DispatcherWithoutTargetDiscards) {
  auto d = Attach(nullptr);
  for (Integer i = 1; i <= 30; ++i) Post(i);
  EXPECT_TRUE(WaitUntil([] { return Depth() == 0; }));
  Detach(d);
}

// The first message blocks in the target until the gate opens.
struct TGatedTarget {
  TRecorder Target;
  TEvent Gate{true, false};
  std::atomic<bool> Entered{false};
  TGatedTarget() {
    Target.Hook = [this](Integer) {
      Entered = true;
      Gate.WaitFor();
    };
  }
};

TEST_F(MessageBusConcurrency, BackPressureHoldsAWorkerThreadButNotTheMainThread) {
  TGatedTarget slow;
  auto d = Attach(&slow.Target);
  Integer posted = 0;
  Post(++posted);
  ASSERT_TRUE(WaitUntil([&] { return slow.Entered.load(); }));  // the worker holds its batch
  while (Depth() < TMessagingControl::cBlockQueueDepth) Post(++posted);  // the main thread goes on
  std::atomic<bool> returned{false};
  std::thread producer([&] {
    Post(++posted);
    returned = true;
  });
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(returned.load()) << "a worker thread waits while 100 messages are queued";
  slow.Gate.SetEvent();
  EXPECT_TRUE(WaitUntil([&] { return returned.load(); }));
  producer.join();
  ASSERT_TRUE(WaitUntil([&] { return slow.Target.Count() == static_cast<size_t>(posted); }));
  EXPECT_EQ(Range(1, posted), slow.Target.Seen());
  Detach(d);
}

TEST_F(MessageBusConcurrency, BlockedProducerIsReleasedAtTheTimeLimit) {
  EXPECT_EQ(600000u, TMessagingControl::GetPushbackTimeout());
  TMessagingControl::SetPushbackTimeout(30);
  TGatedTarget slow;
  auto d = Attach(&slow.Target);
  Post(0);
  ASSERT_TRUE(WaitUntil([&] { return slow.Entered.load(); }));
  while (Depth() < TMessagingControl::cBlockQueueDepth) Post(0);
  std::atomic<int> returned{0};
  std::thread producer([&] {
    Post(0);  // waits for the limit, then sets the signal
    ++returned;
    Post(0);  // no longer held back
    ++returned;
  });
  EXPECT_TRUE(WaitUntil([&] { return returned.load() == 2; }));
  EXPECT_GE(Depth(), TMessagingControl::cBlockQueueDepth);
  producer.join();
  slow.Gate.SetEvent();
  EXPECT_TRUE(WaitUntil([] { return Depth() == 0; }));
  Detach(d);
}

// A run waits for what it posted to be taken up by the dispatchers: the wait ends when the last queued
// message leaves its queue, and at once when nothing is queued.
TEST_F(MessageBusConcurrency, WaitUntilDrainedEndsWhenTheLastQueuedMessageLeavesItsQueue) {
  TMessagingControl::WaitUntilDrained();
  TGatedTarget slow;
  auto d = Attach(&slow.Target);
  for (Integer i = 1; i <= 60; ++i) Post(i);  // more than one batch, so some stay queued behind the gate
  ASSERT_TRUE(WaitUntil([&] { return slow.Entered.load(); }));
  ASSERT_GT(Depth(), 0);
  std::atomic<bool> drained{false};
  std::thread waiter([&] {
    TMessagingControl::WaitUntilDrained();
    drained = true;
  });
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(drained.load()) << "messages are still queued";
  slow.Gate.SetEvent();
  waiter.join();
  EXPECT_EQ(0, Depth());
  ASSERT_TRUE(WaitUntil([&] { return slow.Target.Count() == 60u; }));
  EXPECT_EQ(Range(1, 60), slow.Target.Seen());
  Detach(d);
}

TEST_F(MessageBusConcurrency, DroppingAThreadedDispatcherWithQueuedMessagesRestoresTheDepth) {
  TGatedTarget slow;
  auto d = Attach(&slow.Target);
  for (Integer i = 1; i <= 60; ++i) Post(i);
  ASSERT_TRUE(WaitUntil([&] { return slow.Entered.load(); }));
  EXPECT_GT(Depth(), 0);
  std::thread opener([&] {
    std::this_thread::sleep_for(20ms);
    slow.Gate.SetEvent();
  });
  Detach(d);  // waits for the worker, which leaves the handler when the gate opens
  opener.join();
  EXPECT_EQ(0, Depth());
  EXPECT_LT(slow.Target.Count(), 60u) << "queued messages were released undelivered";
}

// Several threads post at once to a fast and a slow target; each target gets every message once, and each
// thread's messages in the order that thread posted them. A barrier after the posts returns with all of them
// delivered, on the main thread (which pumps meanwhile) as on a worker thread.
class TBarrierRecorder : public TRecorder {
 public:
  void Dispatch(void* message) override {
    if (!Barrier.Handle(message)) TRecorder::Dispatch(message);
  }
  TDispatcherBarrier Barrier;
};

TEST_F(MessageBusConcurrency, SeveralPostersKeepTheirOrderAndABarrierFindsAllDelivered) {
  constexpr Integer cThreads = 4, cEach = 400, cStride = 100000;
  for (const bool waitOnMain : {true, false}) {
    SCOPED_TRACE(waitOnMain ? "barrier on the main thread" : "barrier on a worker thread");
    TBarrierRecorder fast, slow;
    slow.Hook = [](Integer seq) {
      if (seq % 16 == 0) std::this_thread::sleep_for(200us);  // falls behind, so messages pile up
    };
    auto df = Attach(&fast), ds = Attach(&slow);
    std::vector<std::thread> posters;
    for (Integer t = 0; t < cThreads; ++t)
      posters.emplace_back([this, t] {
        for (Integer i = 1; i <= cEach; ++i) Post(t * cStride + i);
      });
    for (auto& p : posters) p.join();
    if (waitOnMain) {
      fast.Barrier.Wait(df);
      slow.Barrier.Wait(ds);
    } else {
      std::thread waiter([&] {
        fast.Barrier.Wait(df);
        slow.Barrier.Wait(ds);
      });
      waiter.join();
    }
    for (TBarrierRecorder* r : {&fast, &slow}) {
      const std::vector<Integer> seen = r->Seen();
      ASSERT_EQ(static_cast<size_t>(cThreads * cEach), seen.size()) << "nothing lost, nothing twice";
      std::vector<Integer> last(cThreads, 0);
      for (Integer seq : seen) {
        const Integer t = seq / cStride, i = seq % cStride;
        ASSERT_EQ(last[t] + 1, i) << "thread " << t << " out of order";
        last[t] = i;
      }
    }
    EXPECT_EQ(0, Depth());
    Detach(df);
    Detach(ds);
  }
}

// A worker that waits is woken by the next message, however the messages before it were taken: one by one
// with pauses between them, or in a burst while the worker was busy.
TEST_F(MessageBusConcurrency, AWaitingWorkerWakesForEachNewMessage) {
  TGatedTarget slow;
  auto d = Attach(&slow.Target);
  Integer posted = 0;
  for (int i = 0; i < 20; ++i) {
    Post(++posted);
    if (i == 0) {
      ASSERT_TRUE(WaitUntil([&] { return slow.Entered.load(); }));
      for (int j = 0; j < 50; ++j) Post(++posted);  // queued while the worker is busy
      slow.Gate.SetEvent();
    }
    ASSERT_TRUE(WaitUntil([&] { return slow.Target.Count() == static_cast<size_t>(posted); }));
    ASSERT_TRUE(WaitUntil([] { return Depth() == 0; }));
  }
  EXPECT_EQ(Range(1, posted), slow.Target.Seen());
  Detach(d);
}

TEST_F(MessageBusConcurrency, UIDispatcherDeliversOnTheMainThreadInOrderAndSwallowsFailures) {
  std::atomic<int> errors{0};
  FChannel->SetOnError([&](const String&) { ++errors; });
  TRecorder r;
  r.Hook = [](Integer seq) {
    if (seq == 7) throw EConvertError(u"swallowed");
  };
  auto d = Attach(&r, true);
  for (Integer i = 1; i <= 45; ++i) Post(i);
  std::this_thread::sleep_for(10ms);
  EXPECT_EQ(0u, r.Count()) << "nothing is delivered until the main thread pumps";
  ASSERT_TRUE(WaitUntil([&] { return r.Count() == 44; }, true));
  std::vector<Integer> expected = Range(1, 45);
  expected.erase(expected.begin() + 6);
  EXPECT_EQ(expected, r.Seen());
  for (TThreadID id : r.Threads()) EXPECT_EQ(MainThreadID(), id);
  EXPECT_EQ(0, errors.load());
  Detach(d);
}

TEST_F(MessageBusConcurrency, DisablingAUIDispatcherStopsTheBatchAtTheNextMessage) {
  TRecorder r;
  auto d = Attach(&r, true);
  IMessageDispatcher* raw = d.get();
  r.Hook = [raw](Integer) { raw->SetEnabled(false); };
  for (Integer i = 1; i <= 10; ++i) Post(i);
  ASSERT_TRUE(WaitUntil([&] { return r.Count() == 1; }, true));
  for (int i = 0; i < 10; ++i) CheckSynchronize(2);
  EXPECT_EQ(1u, r.Count());
  EXPECT_EQ(0, Depth());
  Detach(d);
}

TEST_F(MessageBusConcurrency, UIDispatcherDisabledOrDroppedWithQueuedMessagesRestoresTheDepth) {
  for (const bool disableFirst : {true, false}) {
    SCOPED_TRACE(disableFirst ? "disabled, then dropped" : "dropped");
    TRecorder r;
    auto d = Attach(&r, true);
    for (Integer i = 1; i <= 60; ++i) Post(i);  // the main thread does not pump meanwhile
    EXPECT_GT(Depth(), 0);
    if (disableFirst) {
      d->SetEnabled(false);
      EXPECT_EQ(0, Depth());
    }
    Detach(d);  // pumps while waiting for the worker, which delivers nothing more
    EXPECT_EQ(0, Depth());
    EXPECT_EQ(0u, r.Count());
  }
}

TEST(ChannelHelper, RefusesAnEmptyProc) {
  try {
    TChannelHelper::Create(nullptr);
    FAIL() << "no exception";
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(u"proc cannot be nil!", e.Message());
  }
}

// A record's destructor tells which thread freed it.
struct TFreedOnMsg {
  Word MsgID = 0x0998;
  std::atomic<std::thread::id>* FreedOn = nullptr;
  TFreedOnMsg() = default;
  explicit TFreedOnMsg(std::atomic<std::thread::id>* freedOn) : FreedOn(freedOn) {}
  TFreedOnMsg(TFreedOnMsg&& o) noexcept : FreedOn(std::exchange(o.FreedOn, nullptr)) {}
  ~TFreedOnMsg() {
    if (FreedOn) FreedOn->store(std::this_thread::get_id());
  }
};

Ref<IMessage> NewFreedOn(std::atomic<std::thread::id>* freedOn) {
  return Ref<IMessage>(New<TKXMessageWrapper<TFreedOnMsg>>(TFreedOnMsg(freedOn)));
}

// Drops message on a thread of its own and waits for it.
void DropElsewhere(Ref<IMessage>& message) {
  std::thread([taken = std::move(message)]() mutable { taken = nullptr; }).join();
}

TEST(MessageHomeConcurrency, ARecordLetGoOfElsewhereIsFreedByTheThreadThatMadeIt) {
  const auto here = std::this_thread::get_id();
  std::atomic<std::thread::id> atPost, atClose, afterClose, unhomed;
  std::promise<void> closing;
  std::thread holder;
  std::thread::id holderID;
  {
    const TScopedMessageHome home;
    TMessageHome* const open = TMessageHome::Current();
    ASSERT_NE(nullptr, open);
    {
      const TScopedMessageHome nested;  // shares the outer home, and closing it closes nothing
      EXPECT_EQ(open, TMessageHome::Current());
    }
    EXPECT_EQ(open, TMessageHome::Current());
    Ref<IMessage> first = NewFreedOn(&atPost);
    DropElsewhere(first);
    EXPECT_EQ(std::thread::id(), atPost.load()) << "freed on the thread that let it go";
    // The home's next post frees what came back.
    std::vector<Ref<IMessage>> posted;
    TChannelHelper::Create([&](const Ref<IMessage>& m) { posted.push_back(m); }).PostMessage(TSeqMsg{});
    EXPECT_EQ(here, atPost.load());
    // What comes back after the last post is freed when the home closes.
    Ref<IMessage> second = NewFreedOn(&atClose);
    DropElsewhere(second);
    EXPECT_EQ(std::thread::id(), atClose.load());
    // One still held elsewhere when the home closes is freed where it is let go of.
    holder = std::thread([taken = NewFreedOn(&afterClose), closed = closing.get_future()]() mutable {
      closed.wait();
      taken = nullptr;
    });
    holderID = holder.get_id();
  }
  EXPECT_EQ(here, atClose.load());
  EXPECT_EQ(nullptr, TMessageHome::Current());
  closing.set_value();
  holder.join();
  EXPECT_EQ(holderID, afterClose.load());
  // Made with no home open, a record is freed where it is let go of.
  Ref<IMessage> loose = NewFreedOn(&unhomed);
  DropElsewhere(loose);
  EXPECT_NE(std::thread::id(), unhomed.load());
  EXPECT_NE(here, unhomed.load());
}

}  // namespace
}  // namespace Kestrix
