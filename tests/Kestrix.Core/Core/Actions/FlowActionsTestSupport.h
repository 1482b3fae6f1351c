// What the tests of the branching, loop and list-call actions share: real actions placed in a list and run
// through the action-list runner, and what the run sent, read back from the application's channel.
#pragma once

#include "Core/Messaging/Kestrix.Core.Messaging.Messages.h"
#include "Kestrix.Core/Core/Stepping/FlowTestActions.h"
#include "Kestrix.Core/Core/Stepping/RunnerTestSupport.h"

namespace Kestrix::Testing {

// An action of class T under parent (the list's root when nil), found through the project as a run needs.
template <class T>
Ref<T> AddFlowAction(TRunWorld& w, const String& description, const Ref<IZCAction>& parent = nullptr) {
  auto a = Make<T>();
  if (!description.empty()) a->SetDescription(description);
  a->SetParent(parent ? parent : w.List->GetRootAction());
  a->SetRootObject(Ref<ISerializable>(w.Project.get()));
  return a;
}

// A project variable of that type and value.
inline void AddProjectVariable(TRunWorld& w, const String& name, const String& value,
                               TVariableType type = TVariableType::btString) {
  w.Project->Variables->AddVariable(name, u"", type, u"", value, false, false, false, u"", u"");
}

// Runs the list to its end on this thread.
inline void RunList(TRunWorld& w) { w.Stepper->ProcessCommands(w.Runner, TSteppingMode::None, nullptr); }

inline String JoinTexts(const std::vector<String>& parts, const String& separator = u" ") {
  String out;
  for (const String& p : parts) out += (out.empty() ? String() : separator) + p;
  return out;
}

// The descriptions of the actions started, in order, one blank between.
inline String StartedOrder(TRunWorld& w) {
  std::vector<String> started;
  for (const auto& r : w.App->Channel->RecordsOf<TCoreActionStartMessage>()) started.push_back(r.ActionDescription);
  return JoinTexts(started);
}

// The status messages sent, in order.
inline std::vector<String> StatusTexts(TRunWorld& w) {
  std::vector<String> texts;
  for (const auto& r : w.App->Channel->RecordsOf<TCoreActionStatusMessage>()) texts.push_back(r.MessageText);
  return texts;
}

// The status messages of one tag.
inline std::vector<String> StatusTexts(TRunWorld& w, TStatusTag tag) {
  std::vector<String> texts;
  for (const auto& r : w.App->Channel->RecordsOf<TCoreActionStatusMessage>())
    if (r.Status == tag) texts.push_back(r.MessageText);
  return texts;
}

inline std::vector<String> LogTitles(TRunWorld& w) {
  std::vector<String> titles;
  for (const auto& r : w.App->Channel->RecordsOf<TCoreActionSetLogTitleMessage>()) titles.push_back(r.LogTitle);
  return titles;
}

// One branching scenario: a tree in the compact text form of BuildFlowTree, built with MakeBranchAction, run
// through the runner, and what the run must show.
struct TBranchRow {
  const char16_t* Tree;
  const char16_t* Order;           // descriptions of the actions started, in order
  const char16_t* Messages = u"";  // every status text, " | " between (If .. Then sends none here)
  const char16_t* Statuses = u"";  // "token=status" of the actions that matter
  bool RunResult = true;
};

// The real branching actions for BuildFlowTree's heads; a token's text after its first "." up to the next
// is the value a head takes:
//   IfT, IfF    an If .. Then that tests true or false (its messages suppressed)
//   Else, PrevFailed, Note (a comment)
//   Switch.V    a Switch of value V; Blank.V the same allowing an empty value
//   Case.V      a Case of value V; Rx.V a Case whose V is a regular expression
//   Loop3       a For Loop of I from 1 to 3; ExitLoop the real Exit Loop
// Heads it does not know go to the engine's block actions (MakeCoreFlowAction). A token ending in ".off" is
// disabled.
Ref<IZCAction> MakeBranchAction(const TFlowToken& token, TRunWorld& world);

// Builds and runs each row in a world of its own, with the run's counters and MODE = "Release" defined.
void RunBranchRows(const TBranchRow* rows, size_t count);
template <size_t N>
void RunBranchRows(const TBranchRow (&rows)[N]) {
  RunBranchRows(rows, N);
}

}  // namespace Kestrix::Testing
