// The host's own observer of a run: a threaded dispatcher on the action channel that prints lists, actions and
// their messages to stdout, one line each (the line form is in the README).
#pragma once

#include <cstdio>
#include <string>
#include <unordered_map>

#include "Core/Messaging/Kestrix.Core.Messaging.Dispatcher.h"

namespace Lumacron {

class TConsoleOutput : public Kestrix::TObject {
 public:
  explicit TConsoleOutput(std::FILE* out);
  ~TConsoleOutput() override;

  void Attach(const Kestrix::Ref<Kestrix::IMessageChannel>& channel);
  // Returns once every record posted before the call has been printed.
  void Flush();
  void Detach();

  void Dispatch(void* message) override;

 private:
  struct TActionLine {
    int Depth = 1;
    std::string Description;
    bool Hidden = false;
    Kestrix::String List;  // the list run it belongs to
  };
  void Print(void* message);
  void Line(int depth, const std::string& text);
  int DepthOfParent(const Kestrix::String& parentKey) const;

  std::FILE* FOut;
  Kestrix::Ref<Kestrix::IMessageDispatcher> FDispatcher;
  Kestrix::TMessageDispatcherBase* FQueue = nullptr;  // FDispatcher's queue, to flush when it runs dry
  // Only the dispatcher's worker touches the map.
  std::unordered_map<Kestrix::String, TActionLine> FActions;
  Kestrix::TDispatcherBarrier FBarrier;
};

}  // namespace Lumacron
