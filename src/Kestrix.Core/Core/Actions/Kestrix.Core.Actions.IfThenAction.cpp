/*
 * Decides whether child actions run: from a list of terms joined by And or Or, from the opposite
 * of an earlier decision, or from how the previous action ended. Each Execute keeps its decision
 * in a flag that the step to the next action reads to pass over the children, so Execute has to
 * come first. A term is one index across three parallel lists: left side, operator text and right
 * side. A decision against the children is no failure: Execute still returns true and marks the
 * action as skipped.
 */
#include "Core/Actions/Kestrix.Core.Actions.IfThenAction.h"

#include "Core/Actions/Kestrix.Core.Actions.Service.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Libraries/RegularExpression/Kestrix.RegularExpression.h"
#include "RTL/Reflection.h"
#include "RTL/SysUtils.h"

namespace Kestrix {

namespace IfThen {

namespace {

// The position of a text is the numeric value of its TZCIfOperator, in both directions of the
// conversion, so the order has to match the enum. The operator list holds these texts themselves;
// an entry whose text is no longer found here is read as "=".
const char16_t* const cOperatorTexts[] = {u"=",
                                          u"<>",
                                          u"<",
                                          u"<=",
                                          u">",
                                          u">=",
                                          u"matches Regular Expression",
                                          u"does not match Regular Expression",
                                          u"is in",
                                          u"is not in",
                                          u"is in CSV",
                                          u"is not in CSV",
                                          u"starts with",
                                          u"does not start with",
                                          u"ends with",
                                          u"does not end with"};

// The default branch serves coGreaterThanOrEqual but would also take any operator that is not a
// comparison, so callers check IsComparison first.
template <class T>
bool Compare(const T& a, const T& b, TZCIfOperator op) {
  switch (op) {
    case TZCIfOperator::coEqual:
      return a == b;
    case TZCIfOperator::coNotEqual:
      return a != b;
    case TZCIfOperator::coLessThan:
      return a < b;
    case TZCIfOperator::coLessThanOrEqual:
      return a <= b;
    case TZCIfOperator::coGreaterThan:
      return a > b;
    default:
      return a >= b;
  }
}

// Matching ignores case. The rethrown error names the pattern, which the user may know only in its
// unexpanded form; Execute logs it and fails the action.
bool Matches(const String& value, const String& pattern) {
  try {
    return RegEx::IsMatch(value, pattern, RegExOption::IgnoreCase);
  } catch (const Exception& e) {
    throw Exception(u"Could not evaluate expression \"" + pattern + u"\" : " + e.Message());
  }
}

bool IsCSVMember(const String& value, const String& list) {
  TStringList items;
  // Each comma becomes a line break, so the string list does the splitting. Items are compared
  // whole and without case, and nothing is trimmed here: in "a, b" the second item is " b" with
  // its blank.
  items.SetText(StringReplaceAll(list, u",", u"\r\n"));
  for (Integer i = 0; i < items.Count(); ++i)
    if (AnsiSameText(items[i], value)) return true;
  return false;
}

bool StartsFolded(const String& value, const String& prefix) {
  String v = AnsiFoldCase(value), p = AnsiFoldCase(prefix);
  // The size test comes first because a prefix longer than the value can't match. An empty prefix
  // matches every value.
  return v.size() >= p.size() && v.compare(0, p.size(), p) == 0;
}

bool EndsFolded(const String& value, const String& suffix) {
  String v = AnsiFoldCase(value), s = AnsiFoldCase(suffix);
  // The size test also keeps the subtraction from wrapping below zero, as sizes are unsigned.
  return v.size() >= s.size() && v.compare(v.size() - s.size(), s.size(), s) == 0;
}

}  // namespace

String OperatorText(TZCIfOperator op) {
  auto i = static_cast<size_t>(op);
  return i < std::size(cOperatorTexts) ? cOperatorTexts[i] : u"=";
}

// Accepts the texts of the table in their exact case after trimming, plus two shorter spellings
// for the regular expression operators. Anything else, an empty text included, becomes coEqual and
// raises no error.
TZCIfOperator OperatorFromText(const String& text) {
  String t = Trim(text);
  for (size_t i = 0; i < std::size(cOperatorTexts); ++i)
    if (t == cOperatorTexts[i]) return static_cast<TZCIfOperator>(i);
  if (t == u"matches RegExp") return TZCIfOperator::coRegExpMatch;
  if (t == u"does not match RegExp") return TZCIfOperator::coNotRegExpMatch;
  return TZCIfOperator::coEqual;
}

String ComparisonName(TZCIfComparisonType kind) {
  switch (kind) {
    case TZCIfComparisonType::ctInteger:
      return u"integer";
    case TZCIfComparisonType::ctFloat:
      return u"floating point";
    case TZCIfComparisonType::ctBoolean:
      return u"boolean";
    case TZCIfComparisonType::ctDateTime:
      return u"datetime";
    default:
      return u"string";
  }
}

// Relies on the six comparison operators standing first in the enum, with coGreaterThanOrEqual as
// the last of them.
bool IsComparison(TZCIfOperator op) { return op <= TZCIfOperator::coGreaterThanOrEqual; }

// Tries integer, floating point and boolean in that order and takes the first kind that both sides
// parse as; text is the last resort. "10" > "9" is therefore true as integers, though as text "10"
// sorts before "9". The kind used goes back to the caller for the log, and stays ctString for the
// operators that work on text.
bool EvaluateTerm(const String& left, const String& right, TZCIfOperator op, TZCIfComparisonType& kind) {
  kind = TZCIfComparisonType::ctString;
  if (IsComparison(op)) {
    Int64 li, ri;
    double lf, rf;
    bool lb, rb;
    if (TryStrToInt64(left, li) && TryStrToInt64(right, ri)) {
      kind = TZCIfComparisonType::ctInteger;
      return Compare(li, ri, op);
    }
    // Reached when at least one side is no 64-bit integer, as with 2 and 2.5. Values are compared
    // exactly, with no tolerance for rounding.
    if (TryStrToFloat(left, lf, FormatSettings()) && TryStrToFloat(right, rf, FormatSettings())) {
      kind = TZCIfComparisonType::ctFloat;
      return Compare(lf, rf, op);
    }
    if (TryStrToBool(left, lb) && TryStrToBool(right, rb)) {
      kind = TZCIfComparisonType::ctBoolean;
      return Compare(Integer(lb), Integer(rb), op);
    }
    // CompareText ignores case and returns a value below, at or above zero, so comparing that with
    // 0 gives each operator its meaning: "ABC" and "abc" give 0, which makes "=" true.
    return Compare(CompareText(left, right), 0, op);
  }
  switch (op) {
    case TZCIfOperator::coRegExpMatch:
      return Matches(left, right);
    case TZCIfOperator::coNotRegExpMatch:
      return !Matches(left, right);
    case TZCIfOperator::coIsSubstring:
      // The left side is looked for inside the right one. Unlike the list, prefix and suffix
      // tests, this one respects case; an empty left side is found in every text.
      return right.find(left) != String::npos;
    case TZCIfOperator::coNotSubstring:
      return right.find(left) == String::npos;
    case TZCIfOperator::coIsCSVMember:
      return IsCSVMember(left, right);
    case TZCIfOperator::coNotCSVMember:
      return !IsCSVMember(left, right);
    case TZCIfOperator::coStartsWith:
      return StartsFolded(left, right);
    case TZCIfOperator::coNotStartsWith:
      return !StartsFolded(left, right);
    case TZCIfOperator::coEndsWith:
      return EndsFolded(left, right);
    default:
      return !EndsFolded(left, right);
  }
}

// Keeps a log line short: 33 characters pass unchanged, while 34 or more become the first 30 plus
// "...", again 33 in all.
String ShortValue(const String& value) { return value.size() > 33 ? value.substr(0, 30) + u"..." : value; }

// Returns the bare name when the whole text is one reference, so "%Total%" and "$(Total)" both
// give "Total". Any other text gives an empty string.
String SingleVariableReference(const String& text) {
  String name;
  if (text.size() > 2 && text.front() == u'%' && text.back() == u'%')
    name = text.substr(1, text.size() - 2);
  else if (text.size() > 3 && text.compare(0, 2, u"$(") == 0 && text.back() == u')')
    name = text.substr(2, text.size() - 3);
  // These characters inside the name mean that the text is more than one plain reference: "%A%
  // %B%" would leave "A% %B".
  if (name.find_first_of(u"%.!)") != String::npos) return String();
  return name;
}

}  // namespace IfThen

using namespace IfThen;

TZCIfThenAction::TZCIfThenAction()
    : FOperators(std::make_unique<TStringList>()),
      FLHS(std::make_unique<TStringList>()),
      FRHS(std::make_unique<TStringList>()) {
  // A new action starts with one complete term, so the three lists begin at equal length.
  FOperators->Add(u"=");
  FLHS->Add(u"");
  FRHS->Add(u"");
  SetExpandActionLogTitle(false);
}

TZCIfThenAction::~TZCIfThenAction() = default;

// Not a plain getter: it pads the shorter lists with "=" or empty text up to the longest one. Code
// that indexes all three lists directly has to call it first.
Integer TZCIfThenAction::GetTermCount() {
  Integer count = std::max({FOperators->Count(), FLHS->Count(), FRHS->Count()});
  while (FOperators->Count() < count) FOperators->Add(u"=");
  while (FLHS->Count() < count) FLHS->Add(u"");
  while (FRHS->Count() < count) FRHS->Add(u"");
  return count;
}

void TZCIfThenAction::DeleteTerm(Integer index) {
  // The call to GetTermCount also levels the lists, so the index is valid in all three deletions.
  if (index < 0 || index >= GetTermCount()) return;
  FOperators->Delete(index);
  FLHS->Delete(index);
  FRHS->Delete(index);
}

TZCIfOperator TZCIfThenAction::GetOperators(Integer index) {
  // An empty list gets its first entry even though this is a read; an index outside the list reads
  // as coEqual and adds nothing.
  if (FOperators->Count() == 0) FOperators->Add(u"=");
  if (index < 0 || index >= FOperators->Count()) return TZCIfOperator::coEqual;
  return OperatorFromText((*FOperators)[index]);
}

void TZCIfThenAction::SetOperators(Integer index, TZCIfOperator op) {
  if (index < 0) return;
  while (FOperators->Count() < index + 1) FOperators->Add(u"=");
  FOperators->Put(index, OperatorText(op));
}

// Replaces only the first entry, so the further terms survive a change through Value1 or Value2.
void TZCIfThenAction::SetLine(TStringList& list, const String& value) {
  if (list.Count() == 0)
    list.Add(value);
  else
    list.Put(0, value);
}

String TZCIfThenAction::GetValue1() { return FLHS->Count() ? (*FLHS)[0] : String(); }
void TZCIfThenAction::SetValue1(const String& value) { SetLine(*FLHS, value); }
String TZCIfThenAction::GetValue2() { return FRHS->Count() ? (*FRHS)[0] : String(); }
void TZCIfThenAction::SetValue2(const String& value) { SetLine(*FRHS, value); }

String TZCIfThenAction::GetFormattedDescription() {
  if (FOperators->Count() == 1)
    return u"If [" + GetValue1() + u"] " + OperatorText(GetOperators(0)) + u" [" + GetValue2() + u"]";
  String text = u"If";
  Integer count = GetTermCount();
  for (Integer i = 0; i < count; ++i) {
    if (i > 0) text += FTermJoiner == TZCIfTermJoiner::jwOr ? u"  or " : u"  and ";
    text += u" [" + (*FLHS)[i] + u"] " + OperatorText(GetOperators(i)) + u" [" + (*FRHS)[i] + u"]";
  }
  return text;
}

void TZCIfThenAction::GetHiddenProperties(TStrings* list) {
  TZCAction::GetHiddenProperties(list);
  for (const char16_t* name : {u"LHSStorageString", u"RHSStorageString", u"OperatorsStorageString"}) list->Add(name);
}

void TZCIfThenAction::GetNextActionSource(TZCNextActionSourceState state, TZCNextAction& next) {
  // Without this the walk would enter the children after a false result. A true result leaves next
  // as the caller set it.
  if (state == TZCNextActionSourceState::nsBeforeChildren && !FTestResult) next = TZCNextAction::naDelegateToParent;
}

// Compares two date-time variables by their numeric values, so neither the text format nor its
// precision affects the result. It takes over only when both sides are a single reference to a
// defined date-time variable and the operator is a comparison; otherwise it returns false, leaves
// outcome and kind alone, and EvaluateTerm decides.
bool TZCIfThenAction::TryVariableComparison(const String& left, const String& right, bool& outcome,
                                            TZCIfComparisonType& kind, TZCIfOperator op) {
  if (!IsComparison(op)) return false;
  String l = SingleVariableReference(left), r = SingleVariableReference(right);
  if (l.empty() || r.empty()) return false;
  if (!IsVariableDefined(l) || !IsVariableDefined(r)) return false;
  if (GetVariableType(l) != TVariableType::btDateTime || GetVariableType(r) != TVariableType::btDateTime)
    return false;
  double a = GetVariableValue(l).AsDouble(), b = GetVariableValue(r).AsDouble();
  outcome = Compare(a, b, op);
  kind = TZCIfComparisonType::ctDateTime;
  return true;
}

bool TZCIfThenAction::Execute() {
  // Cleared first, so a run that ends early with an error doesn't keep the result of an earlier
  // one.
  FTestResult = false;
  Integer count = GetTermCount();
  if (count == 0) {
    SendMessage(u"Error : No terms specified for evaluation.", TStatusTag::Error);
    return false;
  }
  const bool joinOr = FTermJoiner == TZCIfTermJoiner::jwOr;
  SendMessage(u"Expression:", TStatusTag::Information);
  String line = u"     If ";
  for (Integer i = 0; i < count; ++i) {
    if (i > 0) line += joinOr ? u"or " : u"and ";
    line += u"( " + (*FLHS)[i] + u" " + OperatorText(GetOperators(i)) + u" " + (*FRHS)[i] + u" ) ";
  }
  SendMessage(line, TStatusTag::Information);
  SendMessage(u"Expanded Values:", TStatusTag::Information);
  bool outcome = false;
  for (Integer i = 0; i < count; ++i) {
    try {
      const String number = IntToStr(i + 1);
      String left, right;
      if (!TryExpandExpression(u"Term " + number + u" left hand value", (*FLHS)[i], left, false)) return false;
      if (!TryExpandExpression(u"Term " + number + u" rigth and value", (*FRHS)[i], right, false)) return false;
      const TZCIfOperator op = GetOperators(i);
      TZCIfComparisonType kind = TZCIfComparisonType::ctString;
      bool value = false;
      // The unexpanded texts go in here, because the variable names are gone once the sides are
      // expanded. The expanded ones serve EvaluateTerm and the log.
      if (!TryVariableComparison((*FLHS)[i], (*FRHS)[i], value, kind, op)) value = EvaluateTerm(left, right, op, kind);
      const String shortLeft = ShortValue(left), shortRight = ShortValue(right), opText = OperatorText(op);
      if (IsComparison(op))
        SendMessage(u"     " + shortLeft + u" " + opText + u" " + shortRight + u"  [" + ComparisonName(kind) +
                        u" comparison evaluates " + (value ? u"true" : u"false") + u"]",
                    TStatusTag::Information);
      else
        SendMessage(u"     \"" + shortLeft + u"\" " + opText + u" \"" + shortRight + u"\"", TStatusTag::Information);
      // Terms are folded from left to right, and the first one sets the start value because
      // neither joiner applies to it yet.
      outcome = i == 0 ? value : joinOr ? (outcome || value) : (outcome && value);
      // Stops once later terms can't change the result: at the first true term with Or, at the
      // first false one with And. Later terms are then neither expanded nor logged, so an error in
      // them doesn't surface.
      if (FShortCircuitEvaluation && (joinOr ? outcome : !outcome)) break;
    } catch (const Exception& e) {
      SendMessage(u"Error : " + e.Message(), TStatusTag::Error);
      return false;
    }
  }
  FTestResult = outcome;
  if (FResultInLogTitle)
    if (Ref<IZCActionContext> context = GetActionContext())
      context->SendSetActionLogTitleMessage(Ref<IZCAction>(this), GetActionLogTitle() + u"  [ " +
                                                                       (outcome ? u"True" : u"False") + u" ]");
  SendMessage(outcome ? u"Expression evaluated True - child actions will be run"
                      : u"Expression evaluated False - child actions will be skipped",
              TStatusTag::Success);
  // The status tells a skipped block from one that ran, while the return value still reports
  // success.
  if (!outcome) SetActionStatus(TZCActionStatus::bsCompletedSkipped);
  return true;
}

// ---- Else ---------------------------------------------------------------------------------------------------

bool TZCElseAction::Execute() {
  FDecision = false;
  try {
    Ref<IZCAction> parent = GetParent();
    if (Ref<IZCSwitchAction> switchAction = Supports<IZCSwitchAction>(parent)) {
      // As the last child, Else is reached only after its sibling cases, when CaseFound can speak
      // for them all.
      if (GetNextSibling()) throw Exception(u"Else must be the last child of Switch!");
      FDecision = !switchAction->CaseFound();
    } else {
      Ref<IZCAction> decider = GetPrevSibling();
      // Walks back over disabled siblings and over actions of other types to the nearest enabled
      // If Then, so other actions may stand between the two. Running out of siblings ends in the
      // exception below.
      while (decider && !(decider->GetEnabled() && decider->GetActionType() == TZCActionType::atIfThenAction))
        decider = decider->GetPrevSibling();
      Ref<IDecisionAction> decision = Supports<IDecisionAction>(decider);
      if (!decision)
        throw Exception(
            u"Previous Sibling Action must be an \"If Then\" Action, or the Parent Action must be a Switch Action!");
      FDecision = !decision->TestResult();
    }
  } catch (const Exception& e) {
    SendMessage(u"Error : " + e.Message(), TStatusTag::Error);
    return false;
  }
  if (!FDecision) SetActionStatus(TZCActionStatus::bsCompletedSkipped);
  return true;
}

void TZCElseAction::GetNextActionSource(TZCNextActionSourceState state, TZCNextAction& next) {
  if (state == TZCNextActionSourceState::nsBeforeChildren && !FDecision) next = TZCNextAction::naDelegateToParent;
}

// ---- If Prev Action Failed ----------------------------------------------------------------------------------

bool TZCIfPrevFailedAction::Execute() {
  FDecision = false;
  try {
    Ref<IZCAction> prev = GetPrevSibling();
    // Comments and disabled actions have no outcome to judge, so the nearest earlier sibling that
    // is neither is used.
    while (prev && (prev->GetActionType() == TZCActionType::atCommentAction || !prev->GetEnabled()))
      prev = prev->GetPrevSibling();
    if (!prev) throw Exception(u"Action has no Previous Sibling!");
    const TZCActionStatus status = prev->GetActionStatus();
    // An ignored error still counts as a failure here, so the children can react to it although
    // the list went on.
    FDecision = status == TZCActionStatus::bsError || status == TZCActionStatus::bsErrorIgnored;
    SendMessage(FDecision ? u"Previous action failed, child actions will be run"
                          : u"Previous action succeeded, child actions will not be run",
                TStatusTag::Success);
  } catch (const Exception& e) {
    SendMessage(u"Error : " + e.Message(), TStatusTag::Error);
    return false;
  }
  if (!FDecision) SetActionStatus(TZCActionStatus::bsCompletedSkipped);
  return true;
}

// Passes over the children by asking the parent what follows this action. Without a parent nothing
// follows.
Ref<IZCAction> TZCIfPrevFailedAction::GetNextAction(const Ref<IZCActionContext>& context,
                                                    const Ref<IZCAction>& action) {
  if (FDecision) return TZCFlowControlAction::GetNextAction(context, action);
  Ref<IZCAction> parent = GetParent();
  return parent ? parent->GetNextAction(context, Ref<IZCAction>(this)) : nullptr;
}

KX_REGISTER_CLASS(TZCIfThenAction, TZCAction) {
  c.Attribute<SerializeAsAttribute>(u"action.ifthen");
  c.Property(u"OperatorsStorageString", &T::GetOperatorsStorageString, &T::SetOperatorsStorageString);
  c.Property(u"LHSStorageString", &T::GetLHSStorageString, &T::SetLHSStorageString);
  c.Property(u"RHSStorageString", &T::GetRHSStorageString, &T::SetRHSStorageString);
  // The value lists, Operator, Value1 and Value2 are further views of terms that the three storage
  // strings already carry, so they are not stored a second time.
  c.ReadOnly(u"LHSValues", &T::GetLHSValues).Stored(false);
  c.ReadOnly(u"RHSValues", &T::GetRHSValues).Stored(false);
  c.Property(u"Operator", &T::GetIfOperator, &T::SetIfOperator).Stored(false);
  c.Property(u"Value1", &T::GetValue1, &T::SetValue1).Stored(false);
  c.Property(u"Value2", &T::GetValue2, &T::SetValue2).Stored(false);
  c.Property(u"TermJoiner", &T::GetTermJoiner, &T::SetTermJoiner);
  c.Property(u"ShortCircuitEvaluation", &T::FShortCircuitEvaluation);
  c.Property(u"ResultInLogTitle", &T::FResultInLogTitle);
}
KX_ACTION_CLASS(TZCIfThenAction, {.ActionName = u"If .. Then"});

KX_REGISTER_CLASS(TZCElseAction, TZCFlowControlAction) { c.Attribute<SerializeAsAttribute>(u"action.else"); }
KX_ACTION_CLASS(TZCElseAction, {.ActionName = u"Else"});

KX_REGISTER_CLASS(TZCIfPrevFailedAction, TZCFlowControlAction) {
  c.Attribute<SerializeAsAttribute>(u"action.if.prevfailed");
}
KX_ACTION_CLASS(TZCIfPrevFailedAction, {.ActionName = u"If Prev Action Failed"});

void RegisterIfThenActions() {
  Ref<ICoreActionService> service = ActionService();
  service->RegisterAction(u"Flow Control", ActionClassOf<TZCIfThenAction>(), u"IFTHENACTION");
  service->RegisterAction(u"Flow Control", ActionClassOf<TZCElseAction>(), u"ELSEACTION");
  service->RegisterAction(u"Flow Control", ActionClassOf<TZCIfPrevFailedAction>(), u"PREVFAILEDACTION");
}

}  // namespace Kestrix
