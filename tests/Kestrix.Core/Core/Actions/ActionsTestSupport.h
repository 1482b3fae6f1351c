// What the action tests share: small action classes of each kind the base treats
// differently, each declared as the base header says.
#pragma once

#include <atomic>
#include <vector>

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Core/Variables/Kestrix.Core.Variables.Namespace.h"
#include "Kestrix.Core/Core/StandInProject.h"
#include "TestSupport.h"

namespace Kestrix::Testing {

// A plain action with one stored property.
class TTestAction : public TZCAction {
  KX_REFLECT(TTestAction)

 public:
  String Note;
};

// A comment: not runnable, only the Condition script.
class TTestCommentAction : public TZCAction {
  KX_REFLECT(TTestCommentAction)

 public:
  TZCActionType GetActionType() override { return TZCActionType::atCommentAction; }
};

// Of the kind that never ignores a failure.
class TTestRunListAction : public TZCAction {
  KX_REFLECT(TTestRunListAction)

 public:
  TZCActionType GetActionType() override { return TZCActionType::atRunActionListAction; }
};

// A parallel group, and an action that may not run in one.
class TTestAsyncAction : public TZCAction {
  KX_REFLECT(TTestAsyncAction)

 public:
  TZCActionType GetActionType() override { return TZCActionType::atAsyncAction; }
};
class TTestSyncOnlyAction : public TZCAction {
  KX_REFLECT(TTestSyncOnlyAction)

 public:
  bool CanRunUnderAsync() override { return false; }
};

// A group that owns a local namespace and records when it is told to relink it.
class TTestGroupAction : public TZCAction, public virtual IOwnsVariableNamespace {
  KX_REFLECT(TTestGroupAction)

 public:
  void UpdateNamespaceParent() override;
  static std::vector<String>& Relinked();  // descriptions, in the order the groups were told
};

// Run state of its own, and a user-defined action that reloads from its package.
class TTestResettingAction : public TZCAction, public virtual IZCActionNeedsRuntimeReset {
  KX_REFLECT(TTestResettingAction)

 public:
  void Reset() override { ++Resets; }
  Integer Resets = 0;
};
class TTestUserAction : public TZCAction, public virtual IZCCustomUserAction {
  KX_REFLECT(TTestUserAction)

 public:
  void ReloadFromActionDef() override { ++Reloads; }
  Integer Reloads = 0;
};

// Validation outcome set by the test: valid, one error line, or an exception.
class TTestValidatingAction : public TZCAction {
  KX_REFLECT(TTestValidatingAction)

 public:
  enum class TOutcome { Valid, Invalid, Raises };
  bool Validate(const Ref<IZCActionValidationError>& error) override;
  TOutcome Outcome = TOutcome::Valid;
};

// Stands for what the formats keep of an action whose class is not installed.
class TTestKeptAction : public TZCAction {
  KX_REFLECT(TTestKeptAction)

 public:
  String StoredName;
};

// Any other serializable object a reader may hand to an action.
class TTestOtherChild : public TSerializableObject {
  KX_REFLECT(TTestOtherChild)

 public:
  String Label;
};

// A project with its own variables namespace (scope vtProject).
Ref<TStandInProject> MakeProject();

// A new action of that class, described so that tests can tell actions apart.
template <class T = TTestAction>
Ref<T> MakeAction(const String& description = String()) {
  Ref<T> a = Make<T>();
  if (!description.empty()) a->SetDescription(description);
  return a;
}

// Child descriptions in order.
std::vector<String> ChildDescriptions(const Ref<IZCAction>& action);


}  // namespace Kestrix::Testing
