// The base of actions that wait until something becomes true: a subclass supplies one test (WaitCheck); the
// base polls it, times out, reports progress, honours stop and terminate and runs "OnSucceeded"/"OnTimedOut".
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.Base.h"

namespace Kestrix {

// Raised by a wait's own steps; its text is logged as an Error without a prefix.
KX_DECLARE_EXCEPTION(EWaitException)

struct IZCWaitAction : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCWaitAction)
  virtual bool GetEnableTimeout() = 0;
  virtual bool GetFailTimeout() = 0;
  virtual Cardinal GetPollFreq() = 0;
  virtual Cardinal GetTimeout() = 0;
  virtual void SetEnableTimeout(bool value) = 0;
  virtual void SetFailTimeout(bool value) = 0;
  virtual void SetPollFreq(Cardinal value) = 0;
  virtual void SetTimeout(Cardinal value) = 0;
};

class TBaseWaitAction : public TZCAction, public virtual IZCWaitAction {
  KX_REFLECT(TBaseWaitAction)

 public:
  TBaseWaitAction();

  bool GetEnableTimeout() override { return FEnableTimeout; }
  bool GetFailTimeout() override { return FFailIfTimedOut; }
  Cardinal GetPollFreq() override { return FPollInterval; }
  Cardinal GetTimeout() override { return FTimeout; }
  void SetEnableTimeout(bool value) override { FEnableTimeout = value; }
  void SetFailTimeout(bool value) override { FFailIfTimedOut = value; }
  void SetPollFreq(Cardinal value) override { FPollInterval = value; }
  void SetTimeout(Cardinal value) override { FTimeout = value; }

  bool Execute() override;
  void GetNextActionSource(TZCNextActionSourceState state, TZCNextAction& next) override;
  void StopSignalled() override;
  void TerminateAction() override;
  bool GetTimedOut() override { return FTimedOut.load(); }
  bool Validate(const Ref<IZCActionValidationError>& error) override;

  // "1 second", "119 seconds", "2 minutes", "23 hours", "2 days": whole units, truncated.
  static String ElapsedText(UInt64 seconds);

 protected:
  virtual void FinalizeWaitFunction() {}
  // One test of the awaited condition: true when it holds.
  virtual bool WaitCheck() = 0;
  virtual void InitialiseWaitFunction() {}

  void AddActionScripts() override;
  void InitialiseScriptParams(const Ref<IZCActionScript>& script) override;

 private:
  bool Wait();
  // Whole seconds since the wait began.
  UInt64 Elapsed() const;
  // Runs the script with "Action" and "Seconds" set; false when it could not run.
  bool RunWaitScript(const String& name, UInt64 seconds, const Variant* fail);
  bool HasScriptText(const String& name);
  // TerminateAction was called during this run, or the run event is set.
  bool Terminated();

  Cardinal FPollInterval = 2;
  bool FEnableTimeout = false;
  Cardinal FTimeout = 90;
  bool FFailIfTimedOut = true;

  UInt64 FStartTicks = 0;
  std::atomic<bool> FTimedOut{false};
  // The poll wait's event exists only during one wait; it is created, signalled and freed under FWaitLock,
  // so a stop or terminate from another thread never signals a freed event.
  std::mutex FWaitLock;
  std::unique_ptr<TEvent> FWaitEvent;
};

}  // namespace Kestrix
