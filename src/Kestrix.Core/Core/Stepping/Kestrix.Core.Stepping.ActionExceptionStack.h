// The open Try blocks of an action-list runner: one frame per block, which knows the block's Try, Catch,
// Finally and End actions and which part is executing, and tells the runner where a failure, a stop or an
// Exit Action List continues.
#pragma once

#include <vector>

#include "Core/Actions/Kestrix.Core.Actions.Interfaces.h"
#include "Core/Kestrix.Core.Interfaces.h"

namespace Kestrix {

class TZCExceptionFrame : public TInterfacedObject, public virtual IZCExceptionFrame {
 public:
  explicit TZCExceptionFrame(const Ref<IZCAction>& ATryAction);

  Ref<IZCAction> GetTryAction() override { return FTryAction; }
  // Finds the block's Catch, Finally and End among the Try's following siblings.
  void SetTryAction(const Ref<IZCAction>& value) override;
  Ref<IZCAction> GetCatchAction() override { return FCatchAction; }
  Ref<IZCAction> GetFinallyAction() override { return FFinallyAction; }
  Ref<IZCAction> GetEndAction() override { return FEndAction; }
  bool GetStopOccurred() override { return FStopOccurred; }
  TZCExceptionBlockType GetCurrentBlock() override { return FCurrentBlock; }
  Ref<IZCAction> HandleAction_ExitActionList() override;
  Ref<IZCAction> HandleException(const String& errorActionDesc, const String& errorMsg) override;
  Ref<IZCAction> HandleStopBuild(bool ARunResult) override;
  bool ExceptionOccurred() override { return FExceptionOccurred; }
  void StartBlock(const Ref<IZCAction>& value) override;

 private:
  Ref<IZCAction> FinallyElseEnd() { return FFinallyAction ? FFinallyAction : FEndAction; }
  void RecordFailureOnEnd(const String& errorActionDesc, const String& errorMsg);
  void RecordStopOnEnd(bool runResult);

  Ref<IZCAction> FTryAction;
  Ref<IZCAction> FCatchAction;
  Ref<IZCAction> FFinallyAction;
  Ref<IZCAction> FEndAction;
  TZCExceptionBlockType FCurrentBlock = TZCExceptionBlockType::ebNone;
  bool FExceptionOccurred = false;
  bool FStopOccurred = false;
};

// Used on its runner's thread only; index 0 is the top.
class TZCActionExceptionBlockStack : public TInterfacedObject, public virtual IZCActionExceptionBlockStack {
 public:
  void PushTry(const Ref<IZCAction>& AAction) override;
  Ref<IZCExceptionFrame> Pop() override;
  Ref<IZCExceptionFrame> Peek() override;
  Integer Depth() override { return static_cast<Integer>(FStack.size()); }
  void Clear() override { FStack.clear(); }

 private:
  std::vector<Ref<IZCExceptionFrame>> FStack;
};

}  // namespace Kestrix
