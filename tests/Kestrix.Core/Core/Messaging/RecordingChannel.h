// A message channel for tests that keeps every posted record in posting order and delivers nothing, so a test
// reads what a sender posted without dispatcher threads. Its owner id is "{OWNER}" until set; disabled, it
// still records what is posted (the senders are the ones to look at the flag).
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "RTL/WeakReference.h"
#include "Core/Messaging/Kestrix.Core.Messaging.Interfaces.h"
#include "Core/Messaging/Kestrix.Core.Messaging.Messages.h"

namespace Kestrix::Testing {

// Weakly referenced, as the variable namespaces hold their channel.
class TRecordingChannel : public TWeakReferencedObject,
                          public virtual IMessageChannel,
                          public virtual IMessageChannelPost {
 public:
  TRecordingChannel() : FHelper(TChannelHelper::Create([this](const Ref<IMessage>& m) { PostMessage(m); })) {}

  void PostMessage(const Ref<IMessage>& message) override {
    std::lock_guard<std::mutex> hold(FLock);
    FMessages.push_back(message);
  }

  // The ids of the posted records, in order (every record starts with its 32-bit id).
  std::vector<Cardinal> Ids() {
    std::vector<Cardinal> ids;
    for (const auto& m : Messages()) ids.push_back(*static_cast<const Cardinal*>(m->MessagePtr()));
    return ids;
  }
  // Copies of the posted records of type T, in order.
  template <class T>
  std::vector<T> RecordsOf() {
    std::vector<T> records;
    for (const auto& m : Messages()) {
      const auto* record = static_cast<const T*>(m->MessagePtr());
      if (record->MsgID == T::ID) records.push_back(*record);
    }
    return records;
  }
  std::vector<Ref<IMessage>> Messages() {
    std::lock_guard<std::mutex> hold(FLock);
    return FMessages;
  }
  // The variable-change records only.
  std::vector<TCoreVariableChangeMessage> Records() { return RecordsOf<TCoreVariableChangeMessage>(); }
  void ClearRecords() {
    std::lock_guard<std::mutex> hold(FLock);
    FMessages.clear();
  }

  bool GetEnabled() override { return FEnabled; }
  void SetEnabled(bool value) override { FEnabled = value; }
  String GetOwnerID() override {
    std::lock_guard<std::mutex> hold(FLock);
    return FOwnerID;
  }
  void SetOwnerID(const String& value) override {
    std::lock_guard<std::mutex> hold(FLock);
    FOwnerID = value;
  }
  TOnErrorMethod GetOnError() override { return nullptr; }
  void SetOnError(TOnErrorMethod) override {}
  bool GetIncludeParentID() override { return false; }
  void SetIncludeParentID(bool) override {}
  TChannelHelper GetQueue() override { return FHelper; }
  void Subscribe(IMessageDispatcher*) override {}
  void UnSubscribe(IMessageDispatcher*) override {}
  void HandleError(const String&) override {}

 private:
  std::mutex FLock;
  std::vector<Ref<IMessage>> FMessages;
  std::atomic<bool> FEnabled{true};
  String FOwnerID = u"{OWNER}";
  TChannelHelper FHelper;
};

}  // namespace Kestrix::Testing
