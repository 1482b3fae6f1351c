// The application object of the benchmarks that run lists or feed a receiver: one channel carries both the action
// and the variable records, and nothing is loaded or logged by the object itself.
#pragma once

#include "Core/Kestrix.Core.Application.h"
#include "Core/Messaging/Kestrix.Core.Messaging.Channel.h"

namespace Kestrix::Bench {

class TBenchApplication : public TZCApplication {
 public:
  TBenchApplication() : TZCApplication(false) {}
  Ref<IMessageChannel> Channel = TMessageChannelFactory::CreateChannel();
  Ref<IMessageChannel> GetActionMessageChannel() override { return Channel; }
  Ref<IMessageChannel> GetVariableMessageChannel() override { return Channel; }
};

}  // namespace Kestrix::Bench
