#include "ConsoleOutput.h"

#include <algorithm>
#include <vector>

#include "Core/Actions/Kestrix.Core.Actions.Types.h"
#include "Core/Messaging/Kestrix.Core.Messaging.Dispatcher.h"
#include "Core/Messaging/Kestrix.Core.Messaging.Messages.h"
#include "RTL/Clock.h"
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

// What the run's lines call an action: its log title (the description, expanded, as the log holds it), else
// its kind.
std::string TitleOf(const String& logTitle, const String& description, const String& name) {
  return ToUTF8(!logTitle.empty() ? logTitle : !description.empty() ? description : name);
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
  if (FOptions.Progress && FOptions.Level != TOutputLevel::Quiet) {
    FStopTicker.ResetEvent();
    FTicker = std::thread([this] {
      while (!Clock().WaitFor(&FStopTicker, 1000)) Tick();
    });
  }
}

void TConsoleOutput::Detach() {
  if (FTicker.joinable()) {
    FStopTicker.SetEvent();
    FTicker.join();
  }
  if (!FDispatcher) return;
  FDispatcher->SetEnabled(false);
  FDispatcher->SetTarget(nullptr);
  FDispatcher->SetChannel(nullptr);
  FDispatcher = nullptr;  // its worker ends here
  FQueue = nullptr;
  std::fflush(FOut);
}

void TConsoleOutput::Flush() { FBarrier.Wait(FDispatcher); }

void TConsoleOutput::Line(int depth, const std::string& branch, const std::string& text) {
  // Whole lines into the stream, so that lines of several threads never mix. A terminal's stream writes each
  // line at once; a pipe or a file gets them once nothing more waits to print (Dispatch), not a write a line.
  // Quiet lines stand alone, flush left.
  std::string line(FOptions.Level == TOutputLevel::Quiet ? 0 : static_cast<size_t>(depth) * 2, ' ');
  if (!branch.empty()) line += "[" + branch + "] ";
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
  std::lock_guard<std::mutex> hold(FLock);
  Print(message);
  // The last record the worker delivers finds the queue empty, so no line waits in the stream for the next.
  if (!FQueue || FQueue->QueueEmpty()) std::fflush(FOut);
}

void TConsoleOutput::PrintEnd(TActionLine& line, const std::string& status) {
  line.EndPrinted = true;
  if (line.Hidden) return;
  if (FOptions.Level == TOutputLevel::Quiet && status != "Error") return;
  Line(line.Depth, line.Branch, "< " + line.Description + ": " + status);
}

void TConsoleOutput::Tick() {
  std::lock_guard<std::mutex> hold(FLock);
  const uint64_t now = Clock().Ticks();
  bool printed = false;
  std::vector<TActionLine*> due;
  for (auto& [key, line] : FActions)
    if (!line.Ended && !line.Hidden && line.Percent >= 0 && now - line.LastProgressLine >= cProgressLineMs)
      due.push_back(&line);
  std::sort(due.begin(), due.end(), [](const TActionLine* a, const TActionLine* b) { return a->Order < b->Order; });
  for (TActionLine* line : due) {
    std::string text = "Progress: " + std::to_string(line->Percent) + "%";
    if (!line->ProgressText.empty()) text += " " + line->ProgressText;
    text += " (" + std::to_string((now - line->Started) / 1000) + " s)";
    Line(line->Depth + 1, line->Branch, text);
    line->LastProgressLine = now;
    printed = true;
  }
  if (printed) std::fflush(FOut);
}

void TConsoleOutput::Print(void* message) {
  const Cardinal id = *static_cast<const Cardinal*>(message);
  const bool quiet = FOptions.Level == TOutputLevel::Quiet;
  // Which message lines print: Debug only when verbose; when quiet only warnings and errors.
  auto shown = [&](TStatusTag tag) {
    if (quiet) return tag == TStatusTag::Warning || tag == TStatusTag::Error;
    return tag != TStatusTag::Debug || FOptions.Level == TOutputLevel::Verbose;
  };
  switch (id) {
    case TCoreActionListStartMessage::ID: {
      const auto& m = *static_cast<const TCoreActionListStartMessage*>(message);
      // A list called by an action sits under that action, in its branch.
      const auto parent = FActions.find(m.ParentActionInstanceID());
      const int depth = parent == FActions.end() ? 0 : parent->second.Depth;
      TActionLine line;
      line.Depth = depth;
      line.Description = ToUTF8(m.ActionListName);
      if (parent != FActions.end()) line.Branch = parent->second.Branch;
      line.Order = FNextOrder++;
      if (!quiet) Line(depth, line.Branch, "== " + ToUTF8(m.ActionListName));
      FActions[m.ActionListInstanceID()] = std::move(line);
      break;
    }
    case TCoreActionListEndMessage::ID: {
      const auto& m = *static_cast<const TCoreActionListEndMessage*>(message);
      const String list = m.ActionListInstanceID();
      // An end that nothing followed (none is known to be left) still prints, in the order the actions began.
      std::vector<TActionLine*> left;
      for (auto& [key, line] : FActions)
        if (line.List == list && line.Ended && !line.EndPrinted) left.push_back(&line);
      std::sort(left.begin(), left.end(), [](const TActionLine* a, const TActionLine* b) { return a->Order < b->Order; });
      for (TActionLine* line : left) PrintEnd(*line, line->Status);
      const auto it = FActions.find(list);
      const int depth = it == FActions.end() ? 0 : it->second.Depth;
      const std::string branch = it == FActions.end() ? std::string() : it->second.Branch;
      if (!quiet) Line(depth, branch, "== " + ToUTF8(m.ActionListName) + ": " + (m.ActionListResult ? "Success" : "Failed"));
      std::erase_if(FActions, [&list](const auto& entry) { return entry.second.List == list; });
      std::erase_if(FRunning, [this](const auto& entry) { return !FActions.contains(entry.second); });
      FActions.erase(list);
      break;
    }
    case TCoreTargetStatusMessage::ID: {
      const auto& m = *static_cast<const TCoreTargetStatusMessage*>(message);
      if (!shown(m.Status)) break;
      const auto it = FActions.find(m.ActionListInstanceID());
      const int depth = it == FActions.end() ? 0 : it->second.Depth;
      const std::string branch = it == FActions.end() ? std::string() : it->second.Branch;
      for (const std::string& text : SplitLines(m.MessageText)) Line(depth + 1, branch, NameOf(m.Status) + ": " + text);
      break;
    }
    case TCoreActionStartMessage::ID: {
      const auto& m = *static_cast<const TCoreActionStartMessage*>(message);
      // Under its parent action, else under its list.
      auto parent = FActions.find(m.ParentActionInstanceID());
      if (parent == FActions.end()) parent = FActions.find(m.ActionListInstanceID());
      const bool known = parent != FActions.end();
      TActionLine line;
      line.Depth = known ? parent->second.Depth + 1 : 1;
      line.Description = TitleOf(m.ActionLogTitle, m.ActionDescription, m.ActionName);
      line.Hidden = m.ActionHidden || (known && parent->second.Hidden);
      line.List = m.ActionListInstanceID();
      line.ActionID = m.ActionID;
      line.ParallelGroup = m.ActionClassName == u"TZCParallelGroupAction";
      line.Order = FNextOrder++;
      line.Started = Clock().Ticks();
      line.LastProgressLine = line.Started;
      if (known) line.Branch = parent->second.Branch;
      // A child of a parallel group begins a branch: its lines carry its description, or its number.
      if (known && parent->second.ParallelGroup && m.IsAsync) {
        std::string label = line.Description;
        if (m.ActionLogTitle.empty() || m.ActionLogTitle == m.ActionName) {
          const int number = FOptions.BranchNumber ? FOptions.BranchNumber(m.ActionID) : 0;
          if (number > 0) label = "branch " + std::to_string(number);
        }
        line.Branch = line.Branch.empty() ? label : line.Branch + "/" + label;
      }
      // A loop starts its action again for each round: the round before ends with the loop, after its children.
      const String key = m.ActionInstanceID();
      if (const auto running = FRunning.find(m.ActionID); running != FRunning.end() && running->second != key)
        if (const auto before = FActions.find(running->second); before != FActions.end() && before->second.Ended)
          before->second.EndPrinted = true;
      FRunning[m.ActionID] = key;
      if (!line.Hidden && !quiet)
        Line(line.Depth, line.Branch, "> " + line.Description + " [" + ToUTF8(m.ActionName) + "]");
      FActions[key] = std::move(line);
      break;
    }
    case TCoreActionStatusMessage::ID: {
      const auto& m = *static_cast<const TCoreActionStatusMessage*>(message);
      const auto it = FActions.find(m.ActionInstanceID());
      if (m.ActionHidden || (it != FActions.end() && it->second.Hidden)) break;
      // A program's stderr is its output, whatever the log calls it.
      const TStatusTag tag = m.ProgramStdErr ? TStatusTag::Information : m.Status;
      if (!shown(tag)) break;
      const int depth = (it == FActions.end() ? 1 : it->second.Depth) + 1;
      const std::string branch = it == FActions.end() ? std::string() : it->second.Branch;
      for (const std::string& text : SplitLines(m.MessageText)) Line(depth, branch, NameOf(tag) + ": " + text);
      break;
    }
    case TCoreActionProgressMessage::ID: {
      const auto& m = *static_cast<const TCoreActionProgressMessage*>(message);
      const auto running = FRunning.find(m.ActionID);
      if (running == FRunning.end()) break;
      if (const auto it = FActions.find(running->second); it != FActions.end()) {
        it->second.Percent = static_cast<int>(m.Progress);
        it->second.ProgressText = ToUTF8(m.MessageText);
      }
      break;
    }
    case TCoreActionSetLogTitleMessage::ID: {
      const auto& m = *static_cast<const TCoreActionSetLogTitleMessage*>(message);
      if (const auto it = FActions.find(m.ActionInstanceID()); it != FActions.end() && !m.LogTitle.empty())
        it->second.Description = ToUTF8(m.LogTitle);
      break;
    }
    case TCoreActionEndMessage::ID: {
      // The line waits for what follows: the children-done record of an action without children, the group-end
      // record of a group, Try or loop, which comes after its children.
      const auto& m = *static_cast<const TCoreActionEndMessage*>(message);
      const auto it = FActions.find(m.ActionInstanceID());
      if (it == FActions.end()) break;
      it->second.Ended = true;
      it->second.Status = NameOf(m.ActionStatus);
      if (!m.ActionLogTitle.empty()) it->second.Description = ToUTF8(m.ActionLogTitle);
      break;
    }
    case TCoreActionEndGroupMessage::ID: {
      const auto& m = *static_cast<const TCoreActionEndGroupMessage*>(message);
      const auto it = FActions.find(m.ActionInstanceID());
      if (it == FActions.end() || it->second.EndPrinted) break;
      std::string status = NameOf(m.ActionStatus);
      if (!m.ActionResult && m.ActionStatus != TZCActionStatus::bsError) status += " (child errors)";
      PrintEnd(it->second, status);
      break;
    }
    case TCoreActionChildrenDoneMessage::ID: {
      const auto& m = *static_cast<const TCoreActionChildrenDoneMessage*>(message);
      const auto it = FActions.find(m.ActionInstanceID());
      if (it == FActions.end()) break;
      if (it->second.Ended && !it->second.EndPrinted) PrintEnd(it->second, it->second.Status);
      // The last record of this run of the action, after its children's: its line is done with, so a long list
      // does not keep a line for every action it ran.
      if (it->second.EndPrinted) {
        if (const auto running = FRunning.find(it->second.ActionID);
            running != FRunning.end() && running->second == it->first)
          FRunning.erase(running);
        FActions.erase(it);
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace Lumacron
