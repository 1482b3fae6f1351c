/*
 * Checks the service that passes project start and completion notices to subscribers. A recording
 * subscriber stores the id and project of the notices it gets, and the tests compare those records
 * with what the filter, the registration and the order of calls allow. Delivery happens inside the
 * send call, so a test can read the records as soon as the send returns. The later tests change
 * the registrations in the middle of a delivery, first from a handler and then from other threads,
 * where the rule differs: a handler may remove subscribers at once, while another thread has to
 * wait.
 */
#include "Core/Stepping/Kestrix.Core.Stepping.ProjectMessageService.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "Kestrix.Core/Core/Actions/ActionsTestSupport.h"
#include "RTL/SyncObjs.h"

namespace Kestrix::Testing {
namespace {

using namespace std::chrono_literals;

// Handles notices the way subscribers do, through Dispatch; records the ids and projects it is handed.
class TSubscriber : public TInterfacedObject, public virtual IProjectRunnerMessageSubscriber {
 public:
  void ProjectRunnerMessage(void* message) override { Dispatch(message); }
  void Dispatch(void* message) override {
    // The id is the first field of a notice, so it can be read before the notice's type is known;
    // it then decides which cast is right.
    const Cardinal id = *static_cast<const Cardinal*>(message);
    Ref<IZCProject> project;
    if (id == cProjectStartedMessage) project = static_cast<TProjectStartedMessage*>(message)->Project;
    if (id == cProjectCompletedMessage) project = static_cast<TProjectCompletedMessage*>(message)->Project;
    {
      // The guard covers only the recording and is released before OnMessage runs, so a handler
      // can block or unsubscribe without holding up a reader of the records.
      std::lock_guard<std::mutex> g(FGuard);
      FIds.push_back(id);
      FProjects.push_back(project);
    }
    // Runs after the notice is recorded, so a subscriber that removes itself here still counts the
    // notice that made it leave.
    if (OnMessage) OnMessage();
  }
  std::vector<Cardinal> Ids() {
    std::lock_guard<std::mutex> g(FGuard);
    return FIds;
  }
  std::vector<Ref<IZCProject>> Projects() {
    std::lock_guard<std::mutex> g(FGuard);
    return FProjects;
  }
  // Not covered by FGuard: set or clear it only while no delivery is under way.
  std::function<void()> OnMessage;

 private:
  std::mutex FGuard;
  std::vector<Cardinal> FIds;
  std::vector<Ref<IZCProject>> FProjects;
};

Ref<IProjectRunnerMessageSubscriber> AsSubscriber(const Ref<TSubscriber>& s) {
  return Ref<IProjectRunnerMessageSubscriber>(s.get());
}

// The notices are locals passed by address, so they live only until this function returns; a
// subscriber has to copy what it wants to keep.
void SendBoth(const Ref<IProjectRunnerMessageService>& service) {
  auto started = TProjectStartedMessage::Create(nullptr, TProjectStartMode::smRun, false);
  service->SendProjectMessage(&started);
  auto completed = TProjectCompletedMessage::Create(nullptr, true, false);
  service->SendProjectMessage(&completed);
}

// A filter admits an id when it holds all of the id's bits, and 0 admits both ids. In hex the ids
// are 0x501 and 0x502: filter 0x503 holds both, 0x501 lacks bit 2 of 0x502, and 0x400 lacks bits
// of both.
TEST(ProjectMessageService, FilterAdmitsTheIdsWhoseBitsItHolds) {
  struct Case {
    Integer filter;
    std::vector<Cardinal> received;
  } cases[] = {
      {0, {1281, 1282}}, {1281, {1281}}, {1282, {1282}}, {1283, {1281, 1282}}, {0x400, {}},
  };
  for (const auto& c : cases) {
    Ref<IProjectRunnerMessageService> service = NewProjectMessageService();
    auto s = Make<TSubscriber>();
    ASSERT_TRUE(service->SubScribe(AsSubscriber(s), c.filter));
    SendBoth(service);
    EXPECT_EQ(s->Ids(), c.received) << "filter " << c.filter;
  }
}

TEST(ProjectMessageService, SubscribesOnceAndUnsubscribes) {
  Ref<IProjectRunnerMessageService> service = NewProjectMessageService();
  SendBoth(service);  // nobody listens: nothing happens

  auto s = Make<TSubscriber>();
  auto other = Make<TSubscriber>();
  EXPECT_TRUE(service->SubScribe(AsSubscriber(s), 1281));
  EXPECT_FALSE(service->SubScribe(AsSubscriber(s), 0));  // the first filter stays
  service->UnSubScribe(AsSubscriber(other));             // not registered: ignored
  SendBoth(service);
  EXPECT_EQ(s->Ids(), (std::vector<Cardinal>{1281}));

  service->UnSubScribe(AsSubscriber(s));
  SendBoth(service);
  EXPECT_EQ(s->Ids(), (std::vector<Cardinal>{1281}));
  // The refusal above came from the existing registration, so after leaving, the same subscriber
  // is accepted again.
  EXPECT_TRUE(service->SubScribe(AsSubscriber(s), 0));
}

TEST(ProjectMessageService, IdsOf1280AndBelowAreProgrammingErrors) {
  Ref<IProjectRunnerMessageService> service = NewProjectMessageService();
  auto s = Make<TSubscriber>();
  service->SubScribe(AsSubscriber(s), 0);
  for (Cardinal id : {1280u, 1u, 0u}) {
    auto message = TProjectCompletedMessage::Create(nullptr, true, false);
    // Create fills in a valid id, so it is overwritten to get a notice at or below the limit.
    message.Msg = id;
    EXPECT_EQ(MessageOf<EAssertionFailed>([&] { service->SendProjectMessage(&message); }), u"Assertion failure")
        << id;
  }
  // Filter 0 would have let the notices through, so the empty record shows that the check comes
  // before the delivery.
  EXPECT_TRUE(s->Ids().empty());
}

TEST(ProjectMessageService, NoticesHoldACountedProject) {
  Ref<IProjectRunnerMessageService> service = NewProjectMessageService();
  auto s = Make<TSubscriber>();
  service->SubScribe(AsSubscriber(s), 0);
  Ref<IZCProject> project(MakeProject().get());
  // The weak reference lets the test see whether the project lives without keeping it alive
  // itself.
  auto weak = MakeWeak<IZCProject>(project);

  auto started = TProjectStartedMessage::Create(project, TProjectStartMode::smStartFromAction, true);
  auto completed = TProjectCompletedMessage::Create(project, true, false);
  EXPECT_EQ(started.Msg, 1281u);
  EXPECT_EQ(started.StartMode, TProjectStartMode::smStartFromAction);
  EXPECT_TRUE(started.IsIncludedProject);
  EXPECT_EQ(completed.Msg, 1282u);
  EXPECT_TRUE(completed.Result);
  EXPECT_FALSE(completed.IsIncludedProject);
  EXPECT_EQ(static_cast<int>(TProjectStartMode::smContinue), 4);

  project = nullptr;
  EXPECT_TRUE(weak->IsAlive());  // the notices keep it
  service->SendProjectMessage(&started);
  service->SendProjectMessage(&completed);
  ASSERT_EQ(s->Projects().size(), 2u);
  EXPECT_TRUE(s->Projects()[0] == weak->Data());
  EXPECT_TRUE(s->Projects()[1] == weak->Data());
}

// A handler runs on the sending thread inside the delivery, so its UnSubScribe must return without
// waiting for that delivery to end. The subscriber after the one that left must not be skipped.
TEST(ProjectMessageService, HandlersMayUnsubscribeDuringADelivery) {
  Ref<IProjectRunnerMessageService> service = NewProjectMessageService();
  auto first = Make<TSubscriber>();
  auto leaving = Make<TSubscriber>();
  auto last = Make<TSubscriber>();
  for (const auto& s : {first, leaving, last}) service->SubScribe(AsSubscriber(s), 0);
  leaving->OnMessage = [&] { service->UnSubScribe(AsSubscriber(leaving)); };
  SendBoth(service);
  EXPECT_EQ(first->Ids(), (std::vector<Cardinal>{1281, 1282}));
  EXPECT_EQ(leaving->Ids(), (std::vector<Cardinal>{1281}));
  EXPECT_EQ(last->Ids(), (std::vector<Cardinal>{1281, 1282}));

  // Each removes the other: whichever is called first, the other is skipped.
  auto x = Make<TSubscriber>();
  auto y = Make<TSubscriber>();
  Ref<IProjectRunnerMessageService> fresh = NewProjectMessageService();
  fresh->SubScribe(AsSubscriber(x), 0);
  fresh->SubScribe(AsSubscriber(y), 0);
  x->OnMessage = [&] { fresh->UnSubScribe(AsSubscriber(y)); };
  y->OnMessage = [&] { fresh->UnSubScribe(AsSubscriber(x)); };
  auto started = TProjectStartedMessage::Create(nullptr, TProjectStartMode::smRun, false);
  fresh->SendProjectMessage(&started);
  // The sum is checked, not one side, so the test does not depend on the order in which the
  // service calls its subscribers.
  EXPECT_EQ(x->Ids().size() + y->Ids().size(), 1u);
}

TEST(ProjectMessageService, TheProcessWideServiceIsOneObject) {
  Ref<IProjectRunnerMessageService> fromThread;
  std::thread t([&] { fromThread = ProjectRunnerMessageService(); });
  Ref<IProjectRunnerMessageService> here = ProjectRunnerMessageService();
  // The join must come before fromThread is read, as the other thread writes it without a lock.
  t.join();
  ASSERT_TRUE(here);
  EXPECT_TRUE(here == fromThread);

  auto s = Make<TSubscriber>();
  ASSERT_TRUE(here->SubScribe(AsSubscriber(s), 1282));
  auto completed = TProjectCompletedMessage::Create(nullptr, false, false);
  ProjectRunnerMessageService()->SendProjectMessage(&completed);
  // This service outlives the test, so a registration left behind would go on receiving the
  // notices of later tests.
  here->UnSubScribe(AsSubscriber(s));
  EXPECT_EQ(s->Ids(), (std::vector<Cardinal>{1282}));
}

TEST(ProjectMessageServiceConcurrency, AnotherThreadsUnsubscribeWaitsForTheDelivery) {
  Ref<IProjectRunnerMessageService> service = NewProjectMessageService();
  auto blocking = Make<TSubscriber>();
  auto removed = Make<TSubscriber>();
  service->SubScribe(AsSubscriber(blocking), 0);
  service->SubScribe(AsSubscriber(removed), 0);

  TEvent entered, unsubscriberStarted;
  std::atomic<bool> unsubscribed{false};
  // Starts as true so that the check below fails if the handler never ran.
  bool unsubscribedDuringDelivery = true;
  blocking->OnMessage = [&] {
    entered.SetEvent();
    unsubscriberStarted.WaitFor(10000);
    // Gives the other thread time to get into UnSubScribe; if that call did not wait for the
    // delivery, the flag would be set by now.
    std::this_thread::sleep_for(50ms);
    unsubscribedDuringDelivery = unsubscribed.load();
  };
  std::thread unsubscriber([&] {
    entered.WaitFor(10000);
    unsubscriberStarted.SetEvent();
    service->UnSubScribe(AsSubscriber(removed));
    unsubscribed = true;
  });
  auto started = TProjectStartedMessage::Create(nullptr, TProjectStartMode::smRun, false);
  service->SendProjectMessage(&started);
  unsubscriber.join();

  EXPECT_FALSE(unsubscribedDuringDelivery);
  EXPECT_EQ(removed->Ids(), (std::vector<Cardinal>{1281}));  // the delivery ended before it left
  // Otherwise the next sends would go through the waits of this handler again.
  blocking->OnMessage = nullptr;
  SendBoth(service);
  EXPECT_TRUE(removed->Ids().size() == 1u);
}

TEST(ProjectMessageServiceConcurrency, SendersAndSubscribersOnManyThreads) {
  Ref<IProjectRunnerMessageService> service = NewProjectMessageService();
  constexpr int cThreads = 4, cRounds = 200;
  std::vector<Ref<TSubscriber>> subscribers;
  for (int i = 0; i < cThreads; ++i) subscribers.push_back(Make<TSubscriber>());
  std::vector<std::thread> threads;
  for (int i = 0; i < cThreads; ++i)
    threads.emplace_back([&, i] {
      for (int round = 0; round < cRounds; ++round) {
        service->SubScribe(AsSubscriber(subscribers[i]), 1282);
        auto completed = TProjectCompletedMessage::Create(nullptr, true, false);
        service->SendProjectMessage(&completed);
        service->UnSubScribe(AsSubscriber(subscribers[i]));
      }
    });
  for (auto& t : threads) t.join();
  // Each subscriber is registered during its own 200 sends, which gives the lower bound. It may
  // also get notices from the other three threads, so the exact count varies, up to 4 * 200 = 800.
  for (const auto& s : subscribers) EXPECT_GE(s->Ids().size(), static_cast<size_t>(cRounds));
}

}  // namespace
}  // namespace Kestrix::Testing
