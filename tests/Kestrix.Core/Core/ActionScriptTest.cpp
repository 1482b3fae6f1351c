/*
 * Checks the scripts attached to an action: their text, language, breakpoints and declared
 * parameters, and how an action looks them up, adds, replaces, clears and copies them. Tests of a
 * single script start from CreateScriptObject, the others from MakeAction, whose standard scripts
 * are there without being added. The two static helpers flatten names and parameter signatures
 * into string lists, so one comparison covers content, order and count. Parameters are compared
 * after a script joins an action as a child and after a clone, because both must declare them
 * anew.
 */
#include "Core/Kestrix.Core.ActionScript.h"

#include <thread>

#include "Kestrix.Core/Core/Actions/ActionsTestSupport.h"
#include "Core/Serialization/Kestrix.Core.Serialization.KXXML.h"

namespace Kestrix::Testing {
namespace {

class ActionScript : public ::testing::Test {
 protected:

  // name(kind[,Boolean]) for each parameter.
  static std::vector<String> Params(const Ref<IZCActionScript>& script) {
    std::vector<String> out;
    Ref<IZCActionScriptParams> params = script->GetParams();
    for (Integer i = 0; i < params->GetCount(); ++i) {
      Ref<IZCActionScriptParameter> p = params->GetItem(i);
      // Every kind other than ptVar is printed as const. The Boolean suffix is added only when the
      // type info equals TypeInfoBoolean(), so a parameter of another type looks the same as an
      // untyped one.
      String s = p->GetName() + (p->GetParamType() == TScriptParamType::ptVar ? u"(var" : u"(const");
      if (p->GetParamTypeInfo() == TypeInfoBoolean()) s += u",Boolean";
      out.push_back(s + u")");
    }
    return out;
  }
  static std::vector<String> Names(const Ref<IZCAction>& a) {
    std::vector<String> out;
    for (Integer i = 0; i < a->GetScriptCount(); ++i) out.push_back(a->GetScript(i)->GetName());
    return out;
  }
};

TEST_F(ActionScript, TextLosesOneFinalLineBreak) {
  auto s = CreateScriptObject();
  EXPECT_EQ(s->GetScriptLanguage(), u"JavaScript");
  struct Case {
    const char16_t* in;
    const char16_t* stored;
  } cases[] = {{u"a\r\n\r\n", u"a\r\n"}, {u"a\r\n", u"a"}, {u"a", u"a"}, {u"a\n", u"a\n"}, {u"", u""}};
  for (const Case& c : cases) {
    // Only one trailing CR LF pair goes: two pairs leave one, and a lone LF stays because it is
    // not a pair.
    s->SetScript(c.in);
    EXPECT_EQ(s->GetScript(), c.stored);
  }
}

TEST_F(ActionScript, BreakPointLinesSkipWhatIsNoNumber) {
  auto s = CreateScriptObject();
  // The word and the empty piece after the last comma are both dropped, so four pieces give two
  // breakpoints.
  s->SetBreakPointsStore(u"3,x,10,");
  EXPECT_EQ(s->GetBreakPointCount(), 2);
  EXPECT_EQ(s->GetBreakPointsStore(), u"3,10");
  s->AddBreakPoint(3);
  s->AddBreakPoint(7);
  s->RemoveBreakPoint(10);
  EXPECT_EQ(s->GetBreakPointsStore(), u"3,7");
  s->ClearBreakPoints();
  EXPECT_EQ(s->GetBreakPointsStore(), u"");
  // A bad breakpoint index throws, whereas a bad index into a parameter list gives null.
  EXPECT_THROW(s->GetBreakPoint(0), EListError);
}

TEST_F(ActionScript, ParameterListsFindByNameIgnoringCase) {
  auto s = CreateScriptObject();
  Ref<IZCActionScriptParams> params = s->GetParams();
  EXPECT_EQ(params->GetScriptType(), TScriptType::stProcedure);
  params->Add(u"Action", TScriptParamType::ptConst);
  params->Add(u"AllowRetry", TScriptParamType::ptVar);
  EXPECT_TRUE(params->GetByName(u"allowretry") == params->GetItem(1));
  EXPECT_EQ(params->GetByName(u"none"), nullptr);
  EXPECT_EQ(params->GetItem(2), nullptr);
  EXPECT_EQ(params->GetItem(-1), nullptr);
  params->Delete(0);
  EXPECT_EQ(params->GetItem(0)->GetName(), u"AllowRetry");
}

TEST_F(ActionScript, StandardScriptsOfAnActionAndOfAComment) {
  auto a = MakeAction();
  EXPECT_EQ(Names(a), (std::vector<String>{u"Condition", u"BeforeAction", u"AfterAction", u"OnStatusMessage", u"OnRetry"}));
  EXPECT_EQ(Params(a->GetScriptByName(u"Condition")), (std::vector<String>{}));
  // SkipAction has no Boolean type here, nor has AllowRetry below; both get it when the script
  // arrives through AddChildObject. Continue is typed from the start.
  EXPECT_EQ(Params(a->GetScriptByName(u"BeforeAction")), (std::vector<String>{u"Action(const)", u"SkipAction(var)"}));
  EXPECT_EQ(Params(a->GetScriptByName(u"AfterAction")),
            (std::vector<String>{u"Action(const)", u"ActionResult(var)", u"Continue(var,Boolean)"}));
  EXPECT_EQ(Params(a->GetScriptByName(u"OnStatusMessage")),
            (std::vector<String>{u"Action(const)", u"StatusMessage(const)"}));
  EXPECT_EQ(Params(a->GetScriptByName(u"OnRetry")),
            (std::vector<String>{u"Action(const)", u"CurrentRetry(const)", u"AllowRetry(var)"}));
  EXPECT_EQ(Names(MakeAction<TTestCommentAction>()), (std::vector<String>{u"Condition"}));

  // Adding a name that exists in another letter case hands back the existing script, so the count
  // stays at five.
  EXPECT_TRUE(a->AddScript(u"onretry") == a->GetScriptByName(u"OnRetry"));
  EXPECT_EQ(a->GetScriptCount(), 5);
  Ref<IZCActionScript> own = a->AddScript(u"OnFinish");
  EXPECT_EQ(own->GetScriptLanguage(), u"JavaScript");
  EXPECT_EQ(a->GetIndexOfScript(u"onfinish"), 5);
  EXPECT_EQ(a->GetScript(6), nullptr);
  // The new default also reaches scripts that already exist, not just later ones.
  a->SetDefaultScriptLang(u"VBScript");
  EXPECT_EQ(a->GetScriptByName(u"Condition")->GetScriptLanguage(), u"VBScript");
  // Clearing drops OnFinish, while the five standard scripts are there again with JavaScript, not
  // the default set above.
  a->ClearScripts();
  EXPECT_EQ(a->GetScriptCount(), 5);
  EXPECT_EQ(a->GetScriptByName(u"Condition")->GetScriptLanguage(), u"JavaScript");
}

TEST_F(ActionScript, OnlyScriptsWithTextAreScriptsOfTheAction) {
  auto a = MakeAction();
  EXPECT_FALSE(a->ActionHasScript());
  EXPECT_FALSE(a->ActionHasCondition());
  a->GetCondition()->SetScript(u"  \r\n\t");
  a->GetScriptByName(u"OnRetry")->SetScript(u"   ");
  EXPECT_FALSE(a->ActionHasScript());
  EXPECT_FALSE(a->ActionHasCondition());
  a->GetCondition()->SetScript(u"x > 1");
  EXPECT_TRUE(a->ActionHasCondition());
  // The condition is asked for separately and does not count as a script of the action.
  EXPECT_FALSE(a->ActionHasScript());
  a->GetScriptByName(u"AfterAction")->SetScript(u"Continue = true;");
  EXPECT_TRUE(a->ActionHasScript());
  // Blank scripts are not stored.
  std::vector<String> stored;
  a->GetChildren([&](const Ref<ISerializable>& c) {
    if (auto s = Supports<IZCActionScript>(c)) stored.push_back(s->GetName());
  });
  EXPECT_EQ(stored, (std::vector<String>{u"Condition", u"AfterAction"}));
}

TEST_F(ActionScript, AScriptReadFromAFileTakesThePlaceOfItsNamesakeAndDeclaresItsParameters) {
  auto a = MakeAction();
  Ref<IZCActionScript> read = CreateScriptObject();
  read->SetName(u"OnRetry");
  read->SetScript(u"AllowRetry = false;");
  a->AddChildObject(read);
  EXPECT_EQ(a->GetScriptCount(), 5);
  // The very object that was read takes over the old slot, so the order of the scripts is kept.
  EXPECT_TRUE(a->GetScript(4) == read);
  EXPECT_EQ(Params(read), (std::vector<String>{u"Action(const)", u"CurrentRetry(const)", u"AllowRetry(var,Boolean)"}));

  Ref<IZCActionScript> before = CreateScriptObject();
  before->SetName(u"BeforeAction");
  // This script has no text, yet its parameters are declared all the same.
  a->AddChildObject(before);
  EXPECT_EQ(Params(before), (std::vector<String>{u"Action(const)", u"SkipAction(var,Boolean)"}));

  // Another letter case replaces the script of that name instead of losing its text.
  Ref<IZCActionScript> lower = CreateScriptObject();
  lower->SetName(u"afteraction");
  lower->SetScript(u"Continue = false;");
  a->AddChildObject(lower);
  EXPECT_EQ(a->GetScriptCount(), 5);
  EXPECT_EQ(a->GetScriptByName(u"AfterAction")->GetScript(), u"Continue = false;");

  // A script of another name is added; a comment keeps none of them.
  Ref<IZCActionScript> extra = CreateScriptObject();
  extra->SetName(u"OnFinish");
  a->AddChildObject(extra);
  EXPECT_EQ(a->GetScriptCount(), 6);
  auto comment = MakeAction<TTestCommentAction>();
  // The comment action drops the script without an error and still has only its Condition.
  comment->AddChildObject(extra);
  EXPECT_EQ(comment->GetScriptCount(), 1);
}

TEST_F(ActionScript, ScriptsSurviveACopyWithTheirParametersDeclaredAgain) {
  auto a = MakeAction();
  // The final line break is already lost here, so the copy is compared with the text without it.
  a->GetScriptByName(u"OnRetry")->SetScript(u"AllowRetry = false;\r\n");
  a->GetScriptByName(u"OnRetry")->SetBreakPointsStore(u"1,2");
  a->GetScriptByName(u"OnRetry")->SetScriptLanguage(u"VBScript");
  Ref<IZCAction> copy = a->CloneAction(true, nullptr, true);
  Ref<IZCActionScript> s = copy->GetScriptByName(u"OnRetry");
  EXPECT_EQ(copy->GetScriptCount(), 5);
  EXPECT_EQ(s->GetScript(), u"AllowRetry = false;");
  EXPECT_EQ(s->GetBreakPointsStore(), u"1,2");
  EXPECT_EQ(s->GetScriptLanguage(), u"VBScript");
  EXPECT_EQ(Params(s), (std::vector<String>{u"Action(const)", u"CurrentRetry(const)", u"AllowRetry(var,Boolean)"}));
}

TEST_F(ActionScript, TwoThreadsAskingAFreshActionForItsScriptsSeeTheSameFive) {
  for (int round = 0; round < 20; ++round) {
    // A fresh action each round makes both threads compete for the first access to its scripts.
    auto a = MakeAction();
    Integer first = 0, second = 0;
    std::thread t1([&] { first = a->GetScriptCount(); });
    // A missing OnRetry gives -1, which tells a failed lookup from a wrong count. Each thread
    // writes its own variable, read only after both joins.
    std::thread t2([&] { second = a->GetScriptByName(u"OnRetry") ? a->GetScriptCount() : -1; });
    t1.join();
    t2.join();
    EXPECT_EQ(first, 5);
    EXPECT_EQ(second, 5);
  }
}

}  // namespace
}  // namespace Kestrix::Testing
