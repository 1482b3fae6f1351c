/*
 * Delivers notice records to the registered subscribers, in order of registration and under one
 * lock. Subscribers sit in shared entries, so the copy that a delivery walks and the live list
 * refer to the same removal mark. A subscriber added during a delivery first hears the next
 * notice.
 */
#include "Core/Stepping/Kestrix.Core.Stepping.ProjectMessageService.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace Kestrix {

namespace {

class TProjectMessageService : public TInterfacedObject, public virtual IProjectRunnerMessageService {
 public:
  bool SubScribe(const Ref<IProjectRunnerMessageSubscriber>& subscriber, Integer filter) override {
    if (!subscriber) return false;
    std::lock_guard<std::recursive_mutex> g(FMonitor);
    if (Find(subscriber) != FSubscribers.end()) return false;
    FSubscribers.push_back(std::make_shared<TEntry>(TEntry{subscriber, filter, false}));
    return true;
  }

  void UnSubScribe(const Ref<IProjectRunnerMessageSubscriber>& subscriber) override {
    std::lock_guard<std::recursive_mutex> g(FMonitor);
    auto it = Find(subscriber);
    if (it == FSubscribers.end()) return;
    (*it)->Removed = true;
    FSubscribers.erase(it);
  }

  void SendProjectMessage(void* message) override {
    if (!message || *static_cast<const Cardinal*>(message) <= 1280) throw EAssertionFailed(u"Assertion failure");
    const Cardinal id = *static_cast<const Cardinal*>(message);
    std::lock_guard<std::recursive_mutex> g(FMonitor);
    // A handler may unsubscribe itself or others: walk a copy and skip whoever was removed meanwhile.
    const std::vector<std::shared_ptr<TEntry>> snapshot = FSubscribers;
    for (const auto& entry : snapshot) {
      if (entry->Removed) continue;
      const Cardinal filter = static_cast<Cardinal>(entry->Filter);
      // The id's bits must all be in the filter. Filter 1283 admits 1281 and 1282; filter 1281
      // refuses 1282, because 1282 & 1281 is 1280.
      if (filter == 0 || (id & filter) == id) entry->Subscriber->ProjectRunnerMessage(message);
    }
  }

 private:
  struct TEntry {
    Ref<IProjectRunnerMessageSubscriber> Subscriber;
    Integer Filter = 0;
    // Erasing an entry from the list does not reach a snapshot already taken; this mark does.
    bool Removed = false;
  };
  using TEntries = std::vector<std::shared_ptr<TEntry>>;

  TEntries::iterator Find(const Ref<IProjectRunnerMessageSubscriber>& subscriber) {
    return std::find_if(FSubscribers.begin(), FSubscribers.end(),
                        [&](const auto& entry) { return entry->Subscriber == subscriber; });
  }

  // Recursive because handlers run with the lock held and may subscribe, unsubscribe or send on
  // the same thread.
  std::recursive_mutex FMonitor;
  TEntries FSubscribers;
};

std::once_flag gServiceOnce;
Ref<IProjectRunnerMessageService> gService;

}  // namespace

// Threads that race on the first call wait until the one instance is made.
Ref<IProjectRunnerMessageService> ProjectRunnerMessageService() {
  std::call_once(gServiceOnce, [] { gService = NewProjectMessageService(); });
  return gService;
}

Ref<IProjectRunnerMessageService> NewProjectMessageService() {
  return Ref<IProjectRunnerMessageService>(Make<TProjectMessageService>());
}

}  // namespace Kestrix
