// The exception-block actions Try, Catch, Finally and End, written as four siblings (the blocks' actions are
// their children), and Raise Exception. They check the block's shape, report a Try's retry, store a caught
// error in variables and keep the block's outcome; the action-list runner gives them their meaning.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.FlowControlBase.h"
#include "Core/Kestrix.Core.Interfaces.h"

namespace Kestrix {

// A malformed exception block.
KX_DECLARE_EXCEPTION(EProjectStructure)

// The next (previous) sibling that counts in a block: disabled actions and comments are passed over. Nil when
// the siblings run out.
Ref<IZCAction> NextBlockSibling(const Ref<IZCAction>& action);
Ref<IZCAction> PrevBlockSibling(const Ref<IZCAction>& action);

class TZCExceptionBlockAction : public TZCFlowControlAction {
  KX_REFLECT(TZCExceptionBlockAction)

 public:
  // Raises EProjectStructure when the block around the action is malformed.
  virtual void CheckProjectStructure() = 0;
  // Reports a malformed block under "Project Structure".
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  String GetQuickHelpFilename() override;
  Integer GetHelpTopicID() override;

 protected:
  // Execute of a block action: its own work, with any error sent as an Error message and failing the action.
  bool Execute() final;
  virtual bool ExecuteBlock() = 0;
};

class KX_API TZCTryAction : public TZCExceptionBlockAction,
                     public virtual IZCTryAction,
                     public virtual IZCActionNeedsRuntimeReset {
  KX_REFLECT(TZCTryAction)

 public:
  TZCActionType GetActionType() override;
  void CheckProjectStructure() override;
  void ResetBuildStatus() override;
  bool GetException() override { return FException; }
  void SetException(bool) override { FException = false; }
  // A new run starts with no retries made.
  void Reset() override { SetRetryCount(0); }

 protected:
  bool ExecuteBlock() override;

 private:
  bool FException = false;
};

class TZCExceptAction : public TZCExceptionBlockAction, public virtual IZCCatchAction {
  KX_REFLECT(TZCExceptAction)

 public:
  TZCActionType GetActionType() override;
  void CheckProjectStructure() override;
  void ResetBuildStatus() override;
  void SetException(bool value) override { FException = value; }
  bool GetException() override { return FException; }
  void SetErrors(const String& errorActionDesc, const String& errorMsg) override;
  // Before its children: without a caught error the walk leaves the Catch unentered.
  void GetNextActionSource(TZCNextActionSourceState state, TZCNextAction& next) override;

 protected:
  bool ExecuteBlock() override;

 private:
  TVariableName FErrorsVariableName;
  TVariableName FErrorActionVariableName;
  bool FAppendErrors = false;
  bool FException = false;
  String FErrorText;
  String FErrorActionDesc;
};

class KX_API TZCFinallyAction : public TZCExceptionBlockAction, public virtual IZCFinallyAction {
  KX_REFLECT(TZCFinallyAction)

 public:
  TZCActionType GetActionType() override;
  void CheckProjectStructure() override;

 protected:
  bool ExecuteBlock() override;
};

class KX_API TZCEndBlockAction : public TZCExceptionBlockAction, public virtual IZCEndAction {
  KX_REFLECT(TZCEndBlockAction)

 public:
  TZCActionType GetActionType() override;
  void CheckProjectStructure() override;
  void ResetBuildStatus() override;
  String GetErrorActionDescription() override;
  void SetRunResult(bool value) override { FRunResult = value; }
  bool GetRunResult() override { return FRunResult; }
  void SetException(bool value) override { FException = value; }
  bool GetException() override { return FException; }
  void SetStopBuild(bool value) override { FStopBuild = value; }
  bool GetStopBuild() override { return FStopBuild; }
  void StoreErrors(const String& errorActionDesc, const String& errorMsg) override;

 protected:
  bool ExecuteBlock() override;

 private:
  bool FRunResult = true;
  bool FException = false;
  bool FStopBuild = false;
  String FErrorActionDesc;
  String FErrorText;
};

// Always fails, sending its expanded message as an Error. Not error-fatal, so the enclosing block takes it.
class KX_API TZCRaiseExceptionAction : public TZCFlowControlAction {
  KX_REFLECT(TZCRaiseExceptionAction)

 public:
  TZCRaiseExceptionAction();
  bool GetIsErrorFatal() override;
  String GetFormattedDescription() override;
  void GetPropertyAlias(TStrings* list) override;
  void GetPropertyHelp(TStrings* list) override;
  String GetQuickHelpFilename() override;
  Integer GetHelpTopicID() override;

 protected:
  bool Execute() override;

 private:
  String FExceptionMessage;
};

namespace TryExceptFinallyActions {
// Registers Try, Catch, Finally, End and Raise Exception under "Flow Control", in that order.
void RegisterActions();
}  // namespace TryExceptFinallyActions

}  // namespace Kestrix
