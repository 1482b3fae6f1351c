// What the plug-in's tests share: actions made from the registry by display name, their properties set as
// text, and one run against a recording context inside a stand-in project with its own variables.
#pragma once

#include <functional>
#include <vector>

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Kestrix.Core/Core/Actions/RecordingActionContext.h"
#include "Kestrix.Core/Core/StandInProject.h"
#include "TestSupport.h"

namespace ZCFile::Testing {

using namespace Kestrix;
using namespace Kestrix::Testing;

// A new action of the registered type of that display name; fails the test when it is not registered.
Ref<IZCAction> NewAction(const String& name);
void Set(const Ref<IZCAction>& action, StringView property, const String& value);
String Get(const Ref<IZCAction>& action, StringView property);
// The action classes of the loaded package whose file name contains package, as "category|class" in the
// action service's order.
std::vector<String> RegisteredActions(StringView package);
// The class is found by its stored id and a new action of that display name is one of it.
void ExpectFoundByIDAndName(const String& storedID, const String& className, const String& actionName);

// One run of an action inside a project whose variables the test sets.
class TActionRun {
 public:
  TActionRun();
  ~TActionRun();
  bool Run(const Ref<IZCAction>& action);
  // Messages of the last run as "Tag: text"; only the texts of one tag.
  std::vector<String> Messages() const;
  std::vector<String> Texts(TStatusTag tag) const;
  std::vector<String> Progress() const;  // "percent text"
  std::vector<String> Groups() const;    // "start name" / "end name"
  void AddVariable(const String& name, const String& value);
  String Variable(const String& name);
  Ref<TStandInProject> Project;
  Ref<TRecordingActionContext> Context;
};

String TagName(TStatusTag tag);

// Terminates the action at its first progress report above a percentage: in the middle of its work.
class TTerminatingContext : public TRecordingActionContext {
 public:
  explicit TTerminatingContext(Integer above = -1) : FAbove(above) {}
  void SendProgress(const Ref<IZCAction>& action, const String& text, Integer percent) override;

 private:
  Integer FAbove;
};

// Runs body in a child process whose files may not grow past limit bytes (a write beyond fails with EFBIG, or
// kills the child there when killed is set); true when body returned true there.
bool WithFileSizeLimit(long limit, const std::function<bool()>& body, bool killed = false);

}  // namespace ZCFile::Testing
