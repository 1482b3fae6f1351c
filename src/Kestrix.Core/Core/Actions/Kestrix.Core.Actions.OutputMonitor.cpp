/*
 * Applies one match rule to an action's messages while it runs and turns the tally into a result
 * at the end. MonitorOutput prepares the expression, passes the message line by line to LineRule,
 * and hands back the text, status and suppress flag. LineRule gathers FMatchCount and
 * FMatchedOutput, which GetResult later reads to override the action's result or set a variable.
 * An exception while monitoring is kept in FError, which stops further matching and makes
 * GetResult fail. Reset must come between runs, since the tally otherwise carries on.
 */
#include "Core/Actions/Kestrix.Core.Actions.OutputMonitor.h"

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Libraries/RegularExpression/Kestrix.RegularExpression.h"
#include "RTL/Reflection.h"

namespace Kestrix {

namespace {

constexpr Cardinal cSuccess = static_cast<Cardinal>(TStatusTag::Success);
constexpr Cardinal cError = static_cast<Cardinal>(TStatusTag::Error);
constexpr Cardinal cInformation = static_cast<Cardinal>(TStatusTag::Information);

String ErrorText(const std::exception& e) {
  if (auto k = dynamic_cast<const Exception*>(&e)) return k->Message();
  return FromUTF8(e.what());
}

// The lines of a message; a final line break ends the last line rather than starting an empty one.
std::vector<String> SplitLines(const String& message) {
  // Only the pair CR LF separates lines, and empty lines in the middle are kept: a, CR LF, CR LF,
  // b gives three lines.
  std::vector<String> lines;
  size_t start = 0;
  while (start < message.size()) {
    const size_t end = message.find(u"\r\n", start);
    if (end == String::npos) {
      lines.push_back(message.substr(start));
      break;
    }
    lines.push_back(message.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// Monitoring of the action stays suspended while the object lives.
class TSuspendMonitoring {
 public:
  // Used around messages the monitor itself sends through the action, so that they are not fed
  // back into its own rule. The destructor resumes on early returns and exceptions too; a nil
  // action is allowed.
  explicit TSuspendMonitoring(const Ref<IZCAction>& action) : FAction(action) {
    if (FAction) FAction->SuspendMonitoring();
  }
  ~TSuspendMonitoring() {
    if (FAction) FAction->ResumeMonitoring();
  }
  // A copy would resume monitoring a second time for a single suspend.
  TSuspendMonitoring(const TSuspendMonitoring&) = delete;
  TSuspendMonitoring& operator=(const TSuspendMonitoring&) = delete;

 private:
  Ref<IZCAction> FAction;
};

}  // namespace

TZCActionOutputMonitor::TZCActionOutputMonitor() = default;
TZCActionOutputMonitor::~TZCActionOutputMonitor() = default;

void TZCActionOutputMonitor::Prepare(const String& expanded) {
  // Compares only the expanded text. A change of match mode, case or whole words alone takes
  // effect once Reset has dropped the expression.
  if (FRegExpr && expanded == FExpandedMatchString) return;
  FExpandedMatchString = expanded;
  String pattern;
  switch (FMatchMode) {
    case TMonitorMatchMode::mmString:
      pattern = RegEx::Escape(expanded, false);
      break;
    case TMonitorMatchMode::mmWildcard:
      pattern = RegEx::Escape(expanded, true);
      break;
    default:
      pattern = expanded;
      break;
  }
  // With whole words, cat finds "a cat sat" but not "concat". A regex is left as written, since
  // its author can place the boundaries.
  if (FWholeWords && FMatchMode != TMonitorMatchMode::mmRegex) pattern = u"\\b" + pattern + u"\\b";
  FActualMatchString = pattern;
  FRegExpr = nullptr;  // a failed build leaves none, so the next message tries again
  FRegExpr = RegEx::NewRegularExpression(pattern, FCaseSensitive ? RegExOptions() : RegExOptions(RegExOption::IgnoreCase));
}

void TZCActionOutputMonitor::MonitorOutput(const Ref<IInterface>& action, const TMonitorExpandFunc& expand,
                                           String& message, Cardinal& status, bool& suppress) {
  // Every monitor starts from Information: the status it reports is the one its rules give the line.
  status = cInformation;
  suppress = false;
  // After an error the message passes through unchanged, with status Information, until Reset
  // clears FError.
  if (!FError.empty()) return;
  const Ref<IZCAction> owner = Supports<IZCAction>(action);
  try {
    // Expanded again for every message, so a variable that changes during the run changes what is
    // searched for from then on.
    Prepare(expand ? expand(FMatchString, true) : FMatchString);
    if (message.find(u"\r\n") != String::npos) {
      // With mbFailIfFound, a match on line two of three leaves the whole message an error,
      // because line three does not touch the status. With mbFailIfNotFound the last non-empty
      // line decides.
      Cardinal lineStatus = status;  // carried over from line to line
      String kept;
      bool anyKept = false;
      for (const String& line : SplitLines(message)) {
        bool lineSuppress = false;
        LineRule(owner, line, lineSuppress, lineStatus);
        if (lineSuppress) continue;
        // Kept lines are joined with a break after each one, so a message that had no final break
        // gains one.
        kept += line;
        kept += u"\r\n";
        anyKept = true;
      }
      message = std::move(kept);
      // The message is hidden only when no line survived; otherwise just the suppressed lines are
      // missing from it.
      suppress = !anyKept;
      status = lineStatus;
    } else {
      bool lineSuppress = false;
      Cardinal lineStatus = status;
      LineRule(owner, message, lineSuppress, lineStatus);
      suppress = lineSuppress;
      status = lineStatus;
    }
  } catch (const std::exception& e) {
    FError = ErrorText(e);
    // FError is also the flag for a failed monitor, so it must not stay empty after an exception.
    if (FError.empty()) FError = u"Unknown error";
    suppress = false;
  }
}

void TZCActionOutputMonitor::LineRule(const Ref<IZCAction>& action, const String& line, bool& suppress,
                                      Cardinal& status) {
  // Empty lines are neither counted nor hidden, so mbSuppressNonMatching lets them through.
  if (line.empty()) return;
  const Ref<IMatchCollection> matches = FRegExpr->Matches(line);
  const Integer count = matches->Count();
  if (count == 0) {
    switch (FBehaviour) {
      case TMonitorBehaviour::mbFailIfNotFound:
        status = cError;
        break;
      case TMonitorBehaviour::mbSucceedIfNotFound:
        status = cSuccess;
        break;
      case TMonitorBehaviour::mbSuppress:
        suppress = false;
        break;
      case TMonitorBehaviour::mbSuppressNonMatching:
        suppress = true;
        break;
      default:
        break;
    }
    return;
  }
  // Taken before the count grows: it tells the mbAllMatchesToVariable branch whether a separator
  // is due before this line's first match.
  const bool matchedBefore = FMatchCount > 0;
  // Counts matches, not lines: a line with two hits adds 2.
  FMatchCount += count;
  const bool regex = FMatchMode == TMonitorMatchMode::mmRegex;
  switch (FBehaviour) {
    case TMonitorBehaviour::mbFailIfFound:
      status = cError;
      break;
    case TMonitorBehaviour::mbFailIfNotFound:
    case TMonitorBehaviour::mbSucceedIfFound:
      status = cSuccess;
      break;
    case TMonitorBehaviour::mbSucceedIfNotFound:
      status = cError;
      break;
    case TMonitorBehaviour::mbSuppress:
      suppress = true;
      break;
    case TMonitorBehaviour::mbSuppressNonMatching:
      suppress = false;
      break;
    case TMonitorBehaviour::mbTerminateIfFound:
      // Once termination has been refused, later matches are only tagged as errors and no new
      // attempt is made.
      if (FTerminateFailed) {
        status = cError;
      } else if (action) {
        TSuspendMonitoring quiet(action);
        // The original line is hidden because it is sent again as an error just below.
        suppress = true;
        action->SendMessage(line, TStatusTag::Error);
        if (action->GetCanTerminate()) {
          action->TerminateAction();
        } else {
          action->SendMessage(u"Output Monitor Error : Cannot terminate this action.", TStatusTag::Error);
          FTerminateFailed = true;
        }
      }
      break;
    case TMonitorBehaviour::mbFirstMatchToVariable:
      status = cInformation;
      // A regex stores the matched text, the other modes the whole line. Non-empty output marks
      // the place as taken.
      if (FMatchedOutput.empty()) FMatchedOutput = regex ? matches->Item(0)->Value() : line;
      break;
    case TMonitorBehaviour::mbLastMatchToVariable:
      status = cInformation;
      FMatchedOutput = regex ? matches->Item(count - 1)->Value() : line;
      break;
    case TMonitorBehaviour::mbAllMatchesToVariable:
      status = cInformation;
      if (regex) {
        for (Integer i = 0; i < count; ++i) {
          // For a regex matching digits, "1 2" and then "3" store 1, 2 and 3 on separate lines: no
          // break before the very first match, one before each later match.
          if (matchedBefore || i > 0) FMatchedOutput += u"\r\n";
          FMatchedOutput += matches->Item(i)->Value();
        }
      } else {
        if (matchedBefore) FMatchedOutput += u"\r\n";
        FMatchedOutput += line;
      }
      break;
    case TMonitorBehaviour::mbMatchCountToVariable:
      status = cInformation;
      FMatchedOutput = IntToStr(FMatchCount);
      break;
  }
}

bool TZCActionOutputMonitor::GetResult(bool actionResult, const Ref<IInterface>& action) {
  const Ref<IZCAction> owner = Supports<IZCAction>(action);
  TSuspendMonitoring quiet(owner);
  auto send = [&](const String& text, TStatusTag tag) {
    if (owner) owner->SendMessage(text, tag);
  };
  auto setVariable = [&](const Variant& value) {
    if (owner) owner->SetVariable(FVariableName, value);
  };
  // A monitoring error fails the action whatever its own result was.
  if (!FError.empty()) {
    send(u"Output Monitor : An error occurred while monitoring output : " + FError, TStatusTag::Error);
    return false;
  }
  const bool found = FMatchCount > 0;
  // The messages quote the match string as entered, not its expanded form.
  const String quoted = u"\"" + FMatchString + u"\"";
  switch (FBehaviour) {
    case TMonitorBehaviour::mbFailIfFound:
      if (!found) break;
      send(u"Output Monitor : Failing because " + quoted + u" found.", TStatusTag::Error);
      return false;
    case TMonitorBehaviour::mbFailIfNotFound:
      if (found) break;
      send(u"Output Monitor : Failing because " + quoted + u" not found.", TStatusTag::Error);
      return false;
    case TMonitorBehaviour::mbSucceedIfFound:
      if (!found) break;
      send(u"Output Monitor : Succeeding because " + quoted + u" found", TStatusTag::Success);
      return true;
    // The succeed rules override a failed action. Here that includes an action that reported no
    // output, since nothing was found.
    case TMonitorBehaviour::mbSucceedIfNotFound:
      if (found) break;
      send(u"Output Monitor : Succeeding because " + quoted + u" not found", TStatusTag::Success);
      return true;
    case TMonitorBehaviour::mbTerminateIfFound:
      if (!found) break;
      if (FTerminateFailed)
        send(u"Output Monitor : Failing because " + quoted + u" found. Unable to terminate action.", TStatusTag::Error);
      else
        send(u"Ouptut Monitor : Terminated because " + quoted + u" found.", TStatusTag::Error);
      return false;
    case TMonitorBehaviour::mbFirstMatchToVariable:
    case TMonitorBehaviour::mbLastMatchToVariable:
      // Without a match the variable keeps its earlier value and the action's own result stands.
      if (!found) break;
      send(u"Output Monitor : Matching string for " + quoted + u" written to variable " + FVariableName,
           TStatusTag::Information);
      setVariable(Variant(FMatchedOutput));
      break;
    case TMonitorBehaviour::mbAllMatchesToVariable:
      if (!found) break;
      send(u"Output Monitor : " + IntToStr(FMatchCount) + u" matches for " + quoted + u" written to variable " +
               FVariableName,
           TStatusTag::Information);
      setVariable(Variant(FMatchedOutput));
      break;
    case TMonitorBehaviour::mbMatchCountToVariable:
      send(u"Output Monitor : " + IntToStr(FMatchCount) + u" matches for " + quoted + u". Count written to variable " +
               FVariableName,
           TStatusTag::Information);
      // Written as a number and even when it is 0, unlike the other variable rules, which need a
      // match.
      setVariable(Variant(FMatchCount));
      break;
    default:
      break;
  }
  return actionResult;
}

void TZCActionOutputMonitor::Reset() {
  FMatchCount = 0;
  FMatchedOutput.clear();
  FError.clear();
  FExpandedMatchString.clear();
  FActualMatchString.clear();
  // Dropping the expression makes the next message build it from the current settings.
  FRegExpr = nullptr;
}

KX_REGISTER_CLASS(TZCActionOutputMonitor, TSerializableObject) {
  c.Attribute<SerializeAsAttribute>(u"action.outputmonitor");
  c.Property(u"MatchMode", &T::GetMatchMode, &T::SetMatchMode);
  c.Property(u"Behaviour", &T::GetBehaviour, &T::SetBehaviour);
  c.Property(u"MatchString", &T::GetMatchString, &T::SetMatchString);
  c.Property(u"CaseSensitive", &T::GetCaseSensitive, &T::SetCaseSensitive);
  c.Property(u"WholeWords", &T::GetWholeWords, &T::SetWholeWords);
  c.Property(u"VariableName", &T::FVariableName);
}

namespace {
// Hosts make monitors through the service registry, a new one each time.
void RegisterTypes() {
  TSerializationRegistry::RegisterClass<TZCActionOutputMonitor>();
  TCoreIoCRegister::RegisterType<IZCActionOutputMonitor, TZCActionOutputMonitor>(false);
}
}  // namespace
KX_STARTUP_STEP(TStartupStep::OutputMonitor, RegisterTypes);

}  // namespace Kestrix
