// How action tests read what a run sent through a recording context: the messages as "Tag: text", the
// progress texts as "% text n" and the message groups as "[ name" and "] Tag".
#pragma once

#include <vector>

#include "Kestrix.Core/Core/Actions/RecordingActionContext.h"

namespace Kestrix::Testing {

inline const char* TagName(TStatusTag tag) {
  static const char* const names[] = {"Information", "Success", "Warning", "Error", "Debug"};
  return names[static_cast<int>(tag)];
}

inline std::vector<String> ContextLines(TRecordingActionContext& context) {
  std::vector<String> out;
  for (const auto& c : context.Calls()) {
    if (c.Operation == u"SendMessage") out.push_back(FromUTF8(TagName(c.Tag)) + u": " + c.Text);
    if (c.Operation == u"SendProgress") out.push_back(u"% " + c.Text + u" " + IntToStr(c.Number));
    if (c.Operation == u"SendStartMessageGroup") out.push_back(u"[ " + c.Text);
    if (c.Operation == u"SendEndMessageGroup") out.push_back(u"] " + FromUTF8(TagName(c.Tag)));
  }
  return out;
}

// One run of the action as the runner makes it, with the context bound for its length.
template <class A>
bool RunAction(A& action, TRecordingActionContext& context) {
  action.StartAction(Ref<IZCActionContext>(&context));
  const bool result = action.DoExecute();
  action.EndAction(result);
  return result;
}

}  // namespace Kestrix::Testing
