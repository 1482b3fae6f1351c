// What the tests of the branching, loop and list-call actions share: real actions placed in a list and run
// through the action-list runner, and what the run sent, read back from the application's channel.
#pragma once

#include "Core/Messaging/Kestrix.Core.Messaging.Messages.h"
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

}  // namespace Kestrix::Testing
