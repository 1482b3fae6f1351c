// A message channel for tests that keeps every posted record in posting order and delivers nothing, so a test
// reads what a sender posted without dispatcher threads.
#pragma once

#include <mutex>
#include <vector>

#include "Core/Messaging/Kestrix.Core.Messaging.Interfaces.h"

namespace Kestrix::Testing {

class TRecordingChannel : public TInterfacedObject, public virtual IMessageChannel, public virtual IMessageChannelPost {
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
  void Clear() {
    std::lock_guard<std::mutex> hold(FLock);
    FMessages.clear();
  }

  bool GetEnabled() override { return true; }
  void SetEnabled(bool) override {}
  String GetOwnerID() override { return FOwnerID; }
  void SetOwnerID(const String& value) override { FOwnerID = value; }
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
  String FOwnerID;
  TChannelHelper FHelper;
};

}  // namespace Kestrix::Testing
