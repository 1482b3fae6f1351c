// The host's own observer of a run: a threaded dispatcher on the action channel that prints lists, actions and
// their messages to stdout, one line each (the line form is in the README). On a terminal a ticker thread adds a
// progress line for each action that reports its progress.
#pragma once

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "Core/Messaging/Kestrix.Core.Messaging.Dispatcher.h"
#include "RTL/SyncObjs.h"

namespace Lumacron {

enum class TOutputLevel { Quiet, Normal, Verbose };

struct TOutputOptions {
  TOutputLevel Level = TOutputLevel::Normal;
  // Progress lines (stdout is a terminal).
  bool Progress = false;
  // The position (from 1) of a parallel group's child among the group's children, 0 when unknown.
  std::function<int(const Kestrix::String& actionID)> BranchNumber;
};

// How often, at least, a terminal sees a line of an action that reports progress.
constexpr uint64_t cProgressLineMs = 5000;

class TConsoleOutput : public Kestrix::TObject {
 public:
  explicit TConsoleOutput(std::FILE* out);
  ~TConsoleOutput() override;

  void SetOptions(TOutputOptions options) { FOptions = std::move(options); }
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
    Kestrix::String ActionID;
    std::string Branch;  // the parallel branch it runs in, empty outside one
    bool ParallelGroup = false;
    bool Ended = false;
    bool EndPrinted = false;
    std::string Status;
    uint64_t Order = 0;  // when it started, among the others
    // Progress, once the action reported some.
    int Percent = -1;
    std::string ProgressText;
    uint64_t Started = 0;
    uint64_t LastProgressLine = 0;
  };
  void Print(void* message);
  void Line(int depth, const std::string& branch, const std::string& text);
  int DepthOfParent(const Kestrix::String& parentKey) const;
  void PrintEnd(TActionLine& line, const std::string& status);
  void Tick();

  std::FILE* FOut;
  TOutputOptions FOptions;
  Kestrix::Ref<Kestrix::IMessageDispatcher> FDispatcher;
  Kestrix::TMessageDispatcherBase* FQueue = nullptr;  // FDispatcher's queue, to flush when it runs dry
  // The dispatcher's worker and the ticker share the lines and the stream.
  std::mutex FLock;
  std::unordered_map<Kestrix::String, TActionLine> FActions;
  std::unordered_map<Kestrix::String, Kestrix::String> FRunning;  // action id -> its running instance's key
  uint64_t FNextOrder = 0;
  Kestrix::TDispatcherBarrier FBarrier;
  Kestrix::TEvent FStopTicker{true, false};
  std::thread FTicker;
};

}  // namespace Lumacron
