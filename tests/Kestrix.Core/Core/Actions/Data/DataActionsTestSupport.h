// What the data-action tests share: a project with its own variables, a recording context, and a run of one
// action that answers its result and the messages it sent as "tag:text" lines.
#pragma once

#include <vector>

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Kestrix.Core/Core/Actions/ActionsTestSupport.h"
#include "Kestrix.Core/Core/Actions/RecordingActionContext.h"

namespace Kestrix::Testing {

// "I:", "S:", "W:", "E:" or "D:" and the text of each message, in order.
std::vector<String> MessageLines(TRecordingActionContext& context);

struct TActionRun {
  bool Result = false;
  std::vector<String> Messages;
  std::vector<String> Metrics;  // "category.metric=text" of a string metric, "category.metric:n" of an integer one
};

// Runs Execute once between StartAction and EndAction, in the project given (nil: the action's own root).
TActionRun RunAction(TZCAction* action, const Ref<IZCProject>& project = nullptr, bool isAsync = false);

// Adds a project variable of that type and value to the namespace.
void AddVariable(const Ref<IVariableNameSpace>& ns, const String& name, TVariableType type, const String& value);

}  // namespace Kestrix::Testing

namespace Kestrix::Testing {

// What the registration routines register into a registry of their own, "category|display name" per type in
// order; the process's registries are left as they were.
std::vector<String> RegisteredTypes(std::initializer_list<void (*)()> routines);

}  // namespace Kestrix::Testing
