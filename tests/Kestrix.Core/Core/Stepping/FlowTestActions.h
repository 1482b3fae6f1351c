// Stand-ins for the flow-control actions, so the runner's routing is tested before the real ones exist, and a
// compact tree text that builds a list from them. The block actions come from a factory that a test can swap,
// so the same scenarios can run against the real actions.
#pragma once

#include <functional>

#include "RunnerTestSupport.h"

namespace Kestrix::Testing {

// The project variables a Catch stores what it caught in (they must exist).
inline constexpr const char16_t* cCaughtErrorsVariable = u"CAUGHTERRORS";
inline constexpr const char16_t* cCaughtActionVariable = u"CAUGHTACTION";

// One word of a tree text: Head, then an optional count, then flags, then an optional ".label".
//   '!' fails, '~' ignores failure, '#' is error-fatal. The token as written is the action's description.
struct TFlowToken {
  String Token;
  String Head;
  Integer Count = 0;
  bool Fails = false;
  bool Ignore = false;
  bool Fatal = false;
};

// The run's error counters ("0"), and the two variables a Catch stores in ("-").
void AddRunVariables(TRunWorld& world);

// Makes the action for a capitalised head (Try, Catch, Finally, End, Raise, Stop, ExitList, Loop, ExitLoop,
// RunList, Include); nil for a head it does not know.
using TFlowActionFactory = std::function<Ref<IZCAction>(const TFlowToken& token, TRunWorld& world)>;

// The stand-ins of this file.
Ref<IZCAction> MakeFakeFlowAction(const TFlowToken& token, TRunWorld& world);

// The engine's own Try, Catch, Finally, End, Raise Exception, Stop Run and Exit Action List; the stand-ins for
// the heads that have no engine class here. A Catch stores what it caught in the two variables above.
Ref<IZCAction> MakeCoreFlowAction(const TFlowToken& token, TRunWorld& world);

// Builds the text's actions under the list's root: "word word{children} ...". Lower-case words are plain
// actions that succeed, or fail with '!' (with a count N, only on their Nth run). Answers the actions by description, the first of each.
std::map<String, Ref<IZCAction>> BuildFlowTree(TRunWorld& world, const String& text,
                                               const TFlowActionFactory& factory = MakeFakeFlowAction);

// A plain action whose Error messages become its errors, as the action base does.
class TFlowPlainAction : public TRunnerTestAction {
 public:
  // -1: never fails; 0: fails every run; N: fails on its Nth run only.
  Integer FailingRun = -1;

  void StartAction(const Ref<IZCActionContext>& context) override;
  void SendMessage(const String& text, TStatusTag tag) override;
  String GetErrors() override { return FRunErrors; }

 protected:
  bool Execute() override;

 private:
  String FRunErrors;
};

}  // namespace Kestrix::Testing
