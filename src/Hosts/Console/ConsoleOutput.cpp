#include "ConsoleOutput.h"

#include <vector>

#include "Core/Actions/Kestrix.Core.Actions.Types.h"
#include "Core/Messaging/Kestrix.Core.Messaging.Dispatcher.h"
#include "Core/Messaging/Kestrix.Core.Messaging.Messages.h"
#include "RTL/TypInfo.h"

namespace Lumacron {

using namespace Kestrix;

namespace {

template <class E>
std::string NameOf(E value) {
  std::string name = ToUTF8(GetEnumName(KxTypeInfo(static_cast<const E*>(nullptr)), static_cast<Int64>(value)));
  // "bsErrorIgnored" reads "ErrorIgnored"
  if (name.size() > 2 && name[0] == 'b' && name[1] == 's') name.erase(0, 2);
  return name;
}

// A message of several lines prints as several lines at the same depth.
std::vector<std::string> SplitLines(const String& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(u'\n', start);
    String piece = text.substr(start, end == String::npos ? String::npos : end - start);
    if (!piece.empty() && piece.back() == u'\r') piece.pop_back();
    lines.push_back(ToUTF8(piece));
    if (end == String::npos) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace

TConsoleOutput::TConsoleOutput(std::FILE* out) : FOut(out) {}

TConsoleOutput::~TConsoleOutput() { Detach(); }

void TConsoleOutput::Attach(const Ref<IMessageChannel>& channel) {
  FDispatcher = TMessageDispatcherFactory::CreateDispatcher();
  FQueue = dynamic_cast<TMessageDispatcherBase*>(FDispatcher.get());
  FDispatcher->SetTarget(this);
  FDispatcher->SetEnabled(true);
  FDispatcher->SetChannel(channel);
}

void TConsoleOutput::Detach() {
  if (!FDispatcher) return;
  FDispatcher->SetEnabled(false);
  FDispatcher->SetTarget(nullptr);
  FDispatcher->SetChannel(nullptr);
  FDispatcher = nullptr;  // its worker ends here
  FQueue = nullptr;
  std::fflush(FOut);
}

void TConsoleOutput::Flush() { FBarrier.Wait(FDispatcher); }

void TConsoleOutput::Line(int depth, const std::string& text) {
  // Whole lines into the stream, so that lines of several threads never mix. A terminal's stream writes each
  // line at once; a pipe or a file gets them once nothing more waits to print (Dispatch), not a write a line.
  std::string line(static_cast<size_t>(depth) * 2, ' ');
  line += text;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), FOut);
}

int TConsoleOutput::DepthOfParent(const String& parentKey) const {
  auto it = FActions.find(parentKey);
  return it == FActions.end() ? 0 : it->second.Depth;
}

void TConsoleOutput::Dispatch(void* message) {
  if (*static_cast<const Cardinal*>(message) == TDispatcherBarrier::cMarkerID) {
    std::fflush(FOut);  // a Flush returns with every line written
    FBarrier.Handle(message);
    return;
  }
  Print(message);
  // The last record the worker delivers finds the queue empty, so no line waits in the stream for the next.
  if (!FQueue || FQueue->QueueEmpty()) std::fflush(FOut);
}

void TConsoleOutput::Print(void* message) {
  const Cardinal id = *static_cast<const Cardinal*>(message);
  switch (id) {
    case TCoreActionListStartMessage::ID: {
      const auto& m = *static_cast<const TCoreActionListStartMessage*>(message);
      // A list called by an action sits under that action.
      const int depth = DepthOfParent(m.ParentActionInstanceID());
      FActions[m.ActionListInstanceID()] = TActionLine{depth, ToUTF8(m.ActionListName), false, String()};
      Line(depth, "== " + ToUTF8(m.ActionListName));
      break;
    }
    case TCoreActionListEndMessage::ID: {
      const auto& m = *static_cast<const TCoreActionListEndMessage*>(message);
      const auto it = FActions.find(m.ActionListInstanceID());
      const int depth = it == FActions.end() ? 0 : it->second.Depth;
      Line(depth, "== " + ToUTF8(m.ActionListName) + ": " + (m.ActionListResult ? "Success" : "Failed"));
      const String list = m.ActionListInstanceID();
      std::erase_if(FActions, [&list](const auto& entry) { return entry.second.List == list; });
      FActions.erase(list);
      break;
    }
    case TCoreTargetStatusMessage::ID: {
      const auto& m = *static_cast<const TCoreTargetStatusMessage*>(message);
      const auto it = FActions.find(m.ActionListInstanceID());
      const int depth = it == FActions.end() ? 0 : it->second.Depth;
      for (const std::string& text : SplitLines(m.MessageText)) Line(depth + 1, NameOf(m.Status) + ": " + text);
      break;
    }
    case TCoreActionStartMessage::ID: {
      const auto& m = *static_cast<const TCoreActionStartMessage*>(message);
      // Under its parent action, else under its list.
      auto parent = FActions.find(m.ParentActionInstanceID());
      if (parent == FActions.end()) parent = FActions.find(m.ActionListInstanceID());
      TActionLine line{parent == FActions.end() ? 1 : parent->second.Depth + 1,
                       ToUTF8(m.ActionDescription.empty() ? m.ActionName : m.ActionDescription),
                       m.ActionHidden || (parent != FActions.end() && parent->second.Hidden),
                       m.ActionListInstanceID()};
      if (!line.Hidden) Line(line.Depth, "> " + line.Description + " [" + ToUTF8(m.ActionName) + "]");
      FActions[m.ActionInstanceID()] = std::move(line);
      break;
    }
    case TCoreActionStatusMessage::ID: {
      const auto& m = *static_cast<const TCoreActionStatusMessage*>(message);
      const auto it = FActions.find(m.ActionInstanceID());
      if (m.ActionHidden || (it != FActions.end() && it->second.Hidden)) break;
      const int depth = (it == FActions.end() ? 1 : it->second.Depth) + 1;
      for (const std::string& text : SplitLines(m.MessageText)) Line(depth, NameOf(m.Status) + ": " + text);
      break;
    }
    case TCoreActionEndMessage::ID: {
      const auto& m = *static_cast<const TCoreActionEndMessage*>(message);
      // A group ends before its children run: it stays known until its list ends, for their depth.
      const auto it = FActions.find(m.ActionInstanceID());
      if (it != FActions.end() && !it->second.Hidden)
        Line(it->second.Depth, "< " + it->second.Description + ": " + NameOf(m.ActionStatus));
      break;
    }
    default:
      break;
  }
}

}  // namespace Lumacron
