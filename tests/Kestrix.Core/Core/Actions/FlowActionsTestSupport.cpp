/*
 * Turns the compact trees of the branching tests into real actions, runs them and compares what
 * the run reports. RunBranchRows gives each row a new world, passes MakeBranchAction to
 * BuildFlowTree as the maker of its actions, applies the ".off" suffix and runs the list. After
 * that it reads back order, messages, statuses and result. Tokens serve twice: they carry an
 * action's value and are the keys by which its status is found.
 */
#include "FlowActionsTestSupport.h"

#include "Core/Actions/Kestrix.Core.Actions.Comment.h"
#include "Core/Actions/Kestrix.Core.Actions.ExitLoopAction.h"
#include "Core/Actions/Kestrix.Core.Actions.ForLoopAction.h"
#include "Core/Actions/Kestrix.Core.Actions.IfThenAction.h"
#include "Core/Actions/Kestrix.Core.Actions.SwitchCaseActions.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "RTL/TypInfo.h"

namespace Kestrix::Testing {

namespace {

// The token's text after its first "." up to the next one.
String TokenValue(const String& token) {
  // In "Case.a.off" the dots are at 4 and 6, so one character from index 5 is taken, "a". A token
  // without a dot, such as "Else", gives an empty text.
  const size_t dot = token.find(u'.');
  if (dot == String::npos) return String();
  const size_t end = token.find(u'.', dot + 1);
  return token.substr(dot + 1, end == String::npos ? String::npos : end - dot - 1);
}

std::vector<String> Words(const String& text) {
  std::vector<String> out;
  String word;
  // The added blank closes the last word, which would otherwise be lost. Several blanks in a row
  // give no empty words.
  for (char16_t c : text + u" ") {
    if (c != u' ') {
      word += c;
    } else if (!word.empty()) {
      out.push_back(word);
      word.clear();
    }
  }
  return out;
}

bool EndsWith(const String& text, const String& suffix) {
  // The length test must come first: sizes are unsigned, so the subtraction would wrap for a text
  // shorter than the suffix.
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

Ref<IZCAction> MakeBranchAction(const TFlowToken& t, TRunWorld& w) {
  const String& h = t.Head;
  const String value = TokenValue(t.Token);
  if (h == u"IfT" || h == u"IfF") {
    auto a = Make<TZCIfThenAction>();
    a->SetValue1(u"1");
    a->SetValue2(h == u"IfT" ? u"1" : u"2");
    a->SetSuppressStatusMessages(true);
    return a;
  }
  if (h == u"Else") return Make<TZCElseAction>();
  if (h == u"PrevFailed") return Make<TZCIfPrevFailedAction>();
  if (h == u"Note") return Make<TCommentAction>();
  if (h == u"Switch" || h == u"Blank") {
    auto a = Make<TZCSwitchAction>();
    SetPropAsString(a.get(), u"SwitchValue", value);
    SetPropAsString(a.get(), u"AllowBlankValue", h == u"Blank" ? u"True" : u"False");
    return a;
  }
  if (h == u"Case" || h == u"Rx") {
    auto a = Make<TZCCaseAction>();
    SetPropAsString(a.get(), u"CaseValue", value);
    SetPropAsString(a.get(), u"UseRegex", h == u"Rx" ? u"True" : u"False");
    return a;
  }
  if (h == u"ExitLoop") return Make<TExitLoopAction>();
  if (h == u"Loop") {
    auto a = Make<TZCForLoop>();
    // The loop counts in the project variable I, which RunBranchRows adds to the project before
    // the run.
    SetPropAsString(a.get(), u"ZCVariable", u"I");
    SetPropAsString(a.get(), u"FromValue", u"1");
    SetPropAsString(a.get(), u"ToValue", IntToStr(t.Count));
    return a;
  }
  return MakeCoreFlowAction(t, w);
}

void RunBranchRows(const TBranchRow* rows, size_t count) {
  for (size_t r = 0; r < count; ++r) {
    const TBranchRow& row = rows[r];
    SCOPED_TRACE(StringToUTF8(row.Tree));
    TRunWorld w;
    AddRunVariables(w);
    AddProjectVariable(w, u"MODE", u"Release");
    AddProjectVariable(w, u"I", u"");
    auto actions = BuildFlowTree(w, row.Tree, MakeBranchAction);
    for (auto& [token, action] : actions)
      if (EndsWith(token, u".off")) action->SetEnabled(false);
    RunList(w);
    EXPECT_EQ(StartedOrder(w), row.Order);
    EXPECT_EQ(JoinTexts(StatusTexts(w), u" | "), row.Messages);
    for (const String& word : Words(row.Statuses)) {
      const size_t at = word.find(u'=');
      // The key is the whole token, a ".off" included. An unknown one ends the function, so the
      // rows after it are not run.
      auto it = actions.find(word.substr(0, at));
      ASSERT_NE(it, actions.end()) << StringToUTF8(word);
      EXPECT_EQ(GetEnumName(TypeInfo<TZCActionStatus>(), static_cast<Int64>(it->second->GetActionStatus())),
                word.substr(at + 1))
          << "status of " << StringToUTF8(it->first);
    }
    EXPECT_EQ(w.Runner->GetRunResult(), row.RunResult);
  }
}

}  // namespace Kestrix::Testing
