/*
 * Runs JavaScript and VBScript through pooled script engines and checks what comes back to the
 * action: results, by-reference parameters, changed variables and error messages. A test action
 * gives the engine its variables and property sets and records the messages it is sent. The calls
 * have a fixed order: get an engine from the provider, bind it with SetAction, run the scripts
 * stored on the action, bind null, then release the engine. The fixture's Bind and destructor keep
 * that order, and the tests of the pool itself go through it by hand. The last test interrupts an
 * endless script that runs on a second thread.
 */
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "ActiveScripting/Kestrix.ActiveScripting.h"
#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Core/Options/Kestrix.Core.Options.General.h"
#include "Core/ProjectObjects/Kestrix.Core.ProjectObjects.List.h"
#include "Core/PropertySets/Kestrix.Core.PropertySets.Service.h"
#include "Core/PropertySets/Kestrix.Core.PropertySets.Registry.h"
#include "Core/Scripting/Kestrix.Core.Scripting.ActiveScriptingEngine.h"
#include "Kestrix.Core/Core/ProjectObjects/ProjectObjectsTestSupport.h"
#include "Kestrix.Core/Core/Variables/VariablesTestSupport.h"
#include "RTL/Clock.h"

namespace Kestrix {
namespace {

// An action whose variables are a namespace of the test and whose property sets are a service of the test.
class TScriptedAction : public TZCAction {
 public:
  Ref<IVariableNameSpace> NS;
  // Stays null unless UsePropertySet fills it, so the other tests run without property sets.
  Ref<IPropertySetService> Sets;
  // Keeps the messages in the order they were sent, with their status. Many tests take an empty
  // list as the sign of a run without errors.
  std::vector<std::pair<String, TStatusTag>> Messages;
  Ref<IVariableNameSpace> GetVariableNameSpace() override { return NS; }
  Ref<IPropertySetService> GetPropertySetService() override { return Sets; }
  void SendMessage(const String& text, TStatusTag tag) override { Messages.emplace_back(text, tag); }
  std::vector<String> Texts() const {
    std::vector<String> texts;
    for (const auto& m : Messages) texts.push_back(m.first);
    return texts;
  }
};
// Registered, so that a script reads its members through its action object.
KX_REGISTER_CLASS(TScriptedAction, TZCAction) {}
KX_ACTION_CLASS(TScriptedAction, {.ActionName = u"Active Script Engine Probe"});

class ActiveScriptEngine : public Testing::VariablesTest {
 protected:
  ActiveScriptEngine() {
    Project = MakeNamespace(u"Project", TVariableScope::vtProject);
    // The variable holds the text 7, not a number. Conditions such as X > 5 therefore depend on
    // the script language converting it.
    Add(Project, u"X", u"7");
    Add(Project, u"Y", u"abc");
    Add(Project, u"Build", u"old");
    Action = Make<TScriptedAction>();
    Action->NS = Project;
    // The description can be read from a script, which is how a later test tells one action from
    // another.
    Action->SetDescription(u"Probe");
  }
  // The engine is unbound before it goes back, so that the pool does not get an engine still tied
  // to this test's action. Tests that never call Bind leave Engine null and have nothing to
  // return.
  ~ActiveScriptEngine() override {
    if (Engine) {
      Engine->SetAction(nullptr);
      TCoreScripting::Provider()->ReleaseEngine(Engine, true);
    }
  }
  // The callers' protocol: an engine of the pool, bound to the action.
  IZCActionScriptEngine& Bind(bool disableDebugger = true, const String& language = u"JavaScript") {
    // A second Bind first gives back the engine it holds. The new allocation picks up the current
    // script options and drops settings made on the old binding, such as SetDisableVariables, and
    // some tests bind again for just that reason.
    if (Engine) {
      Engine->SetAction(nullptr);
      TCoreScripting::Provider()->ReleaseEngine(Engine, true);
    }
    Engine = TCoreScripting::Provider()->GetEngine(language, false);
    Engine->SetAction(Ref<IZCAction>(Action.get()));
    Engine->SetDisableDebugger(disableDebugger);
    return *Engine;
  }
  // Changes the script object that the action itself holds. A bound engine finds the new text and
  // language by name at its next run, so tests can swap scripts without binding again.
  Ref<IZCActionScript> Script(const String& name, const String& text, const String& language = u"JavaScript") {
    Ref<IZCActionScript> script = Action->GetScriptByName(name);
    script->SetScript(text);
    script->SetScriptLanguage(language);
    return script;
  }
  // Gives the action a service with one property set under the wanted name. The project is kept in
  // a member because the service works on that project's list.
  void UsePropertySet(const String& name) {
    SetProject = Make<Testing::TTestProject>();
    Ref<IPropertySet> set = TPropertySetServices::TypeRegistry()->CreatePropertySet(u"Win32 Version Numbers");
    set->Set_Name(name);
    SetProject->Add(set);
    Action->Sets = Make<TZCPropertySetServiceImpl>(Ref<IZCProjectObjectListPrvIntf>(SetProject->List), nullptr);
  }

  Ref<IVariableNameSpace> Project;
  Ref<TScriptedAction> Action;
  Ref<Testing::TTestProject> SetProject;
  // Null until the first Bind. The tests that take engines from the pool by hand leave it so, and
  // the destructor then has nothing to release.
  Ref<IZCActionScriptEngine> Engine;
};

// These are static answers of the two engine classes, so no engine has to be created or bound to
// get them.
TEST(ActiveScriptEngineClass, AnswersOfBothLanguages) {
  Ref<IZCActionScriptParams> params = Make<TZCAction>()->GetScriptByName(u"BeforeAction")->GetParams();
  // Fatal, because the expected headers below name exactly the two parameters Action and
  // SkipAction.
  ASSERT_EQ(2, params->GetCount());
  TStringList names;
  // The value part must not reach the generated header: A=1 becomes the parameter A, which gives
  // Pre_Run(A, B).
  names.Add(u"A=1");
  names.Add(u"B");
  struct TCase {
    String Got, Expected;
  };
  // The flag true makes the JavaScript header rename SkipAction to SkipAction_, since JavaScript
  // cannot pass a simple value by reference, and the script goes on using the plain name. VBScript
  // passes parameters by reference by default, so its header keeps the name even with the flag
  // set.
  const TCase cases[] = {
      {TZCActiveVBScriptEngine::EngineLanguage(), u"VBScript"},
      {TZCActiveJavaScriptEngine::EngineLanguage(), u"JavaScript"},
      {TZCActiveVBScriptEngine::GetScriptFooter(), u"End Sub"},
      {TZCActiveJavaScriptEngine::GetScriptFooter(), u"};"},
      {TZCActiveVBScriptEngine::GetScriptFunctionFooter(), u"End Function"},
      {TZCActiveJavaScriptEngine::GetScriptFunctionFooter(), u"}"},
      {TZCActiveVBScriptEngine::GetScriptHeader(u"BeforeAction", params, true), u"Sub BeforeAction(Action, SkipAction)"},
      {TZCActiveJavaScriptEngine::GetScriptHeader(u"BeforeAction", params, true),
       u"function BeforeAction(Action, SkipAction_) {"},
      {TZCActiveJavaScriptEngine::GetScriptHeader(u"BeforeAction", params, false),
       u"function BeforeAction(Action, SkipAction) {"},
      {TZCActiveVBScriptEngine::GetActionDefScriptProcHeader(u"Run", u"Pre_", &names), u"Sub Pre_Run(A, B)"},
      {TZCActiveVBScriptEngine::GetActionDefScriptFunctionHeader(u"Run", u"Pre_", &names), u"Function Pre_Run(A, B)"},
      {TZCActiveJavaScriptEngine::GetActionDefScriptProcHeader(u"Run", u"Pre_", &names), u"function Pre_Run(A, B) {"},
      {TZCActiveJavaScriptEngine::GetActionDefScriptFunctionHeader(u"Run", u"", &names), u"function Run(A, B) {"},
      {TZCActiveVBScriptEngine::GetCommentToken(), u"'"},
      {TZCActiveJavaScriptEngine::GetCommentToken(), u"//"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Expected, c.Got);
  EXPECT_TRUE(TZCActiveJavaScriptEngine::CanBeCached());
  // Both languages are registered.
  EXPECT_EQ(ScriptEngineClassOf<TZCActiveJavaScriptEngine>(), TCoreScripting::Provider()->GetEngineClass(u"javascript"));
  EXPECT_EQ(ScriptEngineClassOf<TZCActiveVBScriptEngine>(), TCoreScripting::Provider()->GetEngineClass(u"VBScript"));
}

TEST_F(ActiveScriptEngine, EventScriptWritesItsByReferenceParameter) {
  Ref<IZCActionScript> script = Script(u"BeforeAction", u"SkipAction = true;");
  const String text = TZCActiveScriptEngine::BuildScriptText(script);
  EXPECT_TRUE(StartsStr(u"function BeforeAction(Action, SkipAction_) {", text)) << StringToUTF8(text);
  EXPECT_TRUE(EndsStr(u"};", text)) << StringToUTF8(text);
  // Starts as false, so the true found after the run can only have come from the script.
  script->GetParams()->GetByName(u"SkipAction")->SetValue(Variant(false));
  Variant result;
  String error;
  // The third argument is the project's global script, which runs together with the event script.
  // It is passed with the call and not stored on the action.
  EXPECT_TRUE(Bind().ExecuteScript(u"BeforeAction", result, u"var fromGlobal = 1;", error)) << StringToUTF8(error);
  EXPECT_EQ(u"", error);
  EXPECT_EQ(Variant(true), script->GetParams()->GetByName(u"SkipAction")->GetValue());
  EXPECT_TRUE(Action->Messages.empty());
  // A missing or empty script runs nothing and succeeds.
  EXPECT_TRUE(Engine->ExecuteScript(u"AfterAction", result, String(), error));
}

TEST_F(ActiveScriptEngine, ErrorsOfTheScriptAndOfTheGlobalScript) {
  Script(u"BeforeAction", u"var here = 1;");
  Variant result;
  String error;
  // The global script fails in its second line. The action gets three messages in a fixed order:
  // which script failed, the error text, and the place. The middle one is also returned in the
  // error variable.
  EXPECT_FALSE(Bind().ExecuteScript(u"BeforeAction", result, u"var g = 1;\nnoSuchFunction();", error));
  const auto texts = Action->Texts();
  ASSERT_EQ(3u, texts.size());
  EXPECT_EQ(u"Error Executing script : BeforeAction", texts[0]);
  // Just the heading is fixed here; the rest of the text is left open.
  EXPECT_TRUE(StartsStr(u"JavaScript runtime error\r\n", texts[1])) << StringToUTF8(texts[1]);
  EXPECT_EQ(u"In Project Global Script, Line: 2", texts[2]);
  EXPECT_EQ(texts[1], error);
  for (const auto& m : Action->Messages) EXPECT_EQ(TStatusTag::Error, m.second);

  // In the script itself: the line of the generated text.
  Action->Messages.clear();
  Script(u"BeforeAction", u"var ok = 1;\nthrow new Error('stop');");
  EXPECT_FALSE(Engine->ExecuteScript(u"BeforeAction", result, u"var g = 1;", error));
  ASSERT_EQ(3u, Action->Messages.size());
  EXPECT_EQ(u"JavaScript runtime error\r\nError: stop", Action->Texts()[1]);
  EXPECT_EQ(u"Line: 3", Action->Texts()[2]);

  // An error that a host object raises is on the line that called it, not on one of the engine's own.
  Action->Messages.clear();
  Script(u"BeforeAction", u"var ok = 1;\nvar c = LMConstants.NoSuchConstant;");
  EXPECT_FALSE(Engine->ExecuteScript(u"BeforeAction", result, u"var g = 1;", error));
  ASSERT_EQ(3u, Action->Messages.size());
  EXPECT_EQ(u"JavaScript runtime error\r\nTypeError: Object doesn't support property or method 'NoSuchConstant'",
            Action->Texts()[1]);
  EXPECT_EQ(u"Line: 3", Action->Texts()[2]);

  // Without parameters the global script begins on a line of its own.
  Action->Messages.clear();
  ASSERT_EQ(0, Script(u"Condition", u"var c = 1;")->GetParams()->GetCount());
  EXPECT_FALSE(Engine->ExecuteScript(u"Condition", result, u"var = broken;", error));
  ASSERT_EQ(3u, Action->Messages.size());
  // The error is a syntax error this time, and its place is written with a space before the colon,
  // unlike the run-time errors above. The middle text is taken from the messages themselves, so
  // the check is on the first and last ones.
  EXPECT_EQ((std::vector<String>{u"Error Executing script : Condition", Action->Texts()[1], u"Line : 4"}),
            Action->Texts());
}

TEST_F(ActiveScriptEngine, ConditionsSeeBareVariablesAsTheOptionSays) {
  Script(u"Condition", u"X > 5 && Y == 'abc'");
  EXPECT_TRUE(Bind().Evaluate(u"Condition"));
  // The value of the last statement is the answer of the condition. The assignment comes first and
  // reaches the project variable, although the script never declared the name.
  Script(u"Condition", u"Build = 'new'; true");
  EXPECT_TRUE(Engine->Evaluate(u"Condition"));
  EXPECT_EQ(Variant(u"new"), Project->GetVariableValue(u"Build"));

  // Off by SetDisableVariables, or by the option at the next allocation.
  Script(u"Condition", u"typeof X == 'undefined'");
  Bind().SetDisableVariables(true);
  EXPECT_TRUE(Engine->Evaluate(u"Condition"));
  // The same condition is now false: binding again has brought the bare variables back, so X is
  // defined.
  EXPECT_FALSE(Bind().Evaluate(u"Condition"));
  Ref<IZCScriptOptions> options = ScriptOptions();
  // The options outlive this test, so the old value is kept and put back before the result is
  // checked.
  const bool was = options->GetAddVariablesToGlobalScope();
  options->SetAddVariablesToGlobalScope(false);
  const bool hidden = Bind().Evaluate(u"Condition");
  options->SetAddVariablesToGlobalScope(was);
  EXPECT_TRUE(hidden);

  // The variables object is there whatever the option.
  Script(u"Condition", u"LMVariables.GetVariable('Y') == 'abc'");
  // The engine bound here was allocated with the option off, so the variable is found through the
  // object while the bare name is still hidden.
  EXPECT_TRUE(Engine->Evaluate(u"Condition"));

  // Evaluate has no error parameter. A script name that the action lacks, or a text that does not
  // compile, is reported by an exception, where ExecuteScript returns false and sends messages.
  try {
    Engine->Evaluate(u"NoSuchScript");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(u"Script : NoSuchScript: not found in action : " + Action->InternalGetActionName(), e.Message());
  }
  Script(u"Condition", u"X >");
  try {
    Engine->Evaluate(u"Condition");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_TRUE(StartsStr(u"Error In Expression:\r\nJavaScript compilation error\r\n", e.Message()))
        << StringToUTF8(e.Message());
    EXPECT_TRUE(EndsStr(u"\r\nCharacter: 0", e.Message())) << StringToUTF8(e.Message());
  }
}

// Goes through the same ground as the JavaScript tests. The differences are an unchanged parameter
// name in the header, a character position after the line number, and = as a comparison within
// conditions.
TEST_F(ActiveScriptEngine, VBScriptEventScriptsConditionsAndTheirErrors) {
  Ref<IZCActionScript> script = Script(u"BeforeAction", u"SkipAction = True", u"VBScript");
  const String text = TZCActiveScriptEngine::BuildScriptText(script);
  EXPECT_TRUE(StartsStr(u"Sub BeforeAction(Action, SkipAction)\r\n", text)) << StringToUTF8(text);
  EXPECT_TRUE(EndsStr(u"End Sub", text)) << StringToUTF8(text);
  script->GetParams()->GetByName(u"SkipAction")->SetValue(Variant(false));
  Variant result;
  String error;
  IZCActionScriptEngine& engine = Bind(true, u"VBScript");
  // A class can be declared at the top level of a VBScript but not inside a procedure. This global
  // text therefore works only if it stays outside the generated Sub.
  EXPECT_TRUE(engine.ExecuteScript(u"BeforeAction", result, u"Class Tally\r\n  Public N\r\nEnd Class", error))
      << StringToUTF8(error);
  EXPECT_EQ(Variant(true), script->GetParams()->GetByName(u"SkipAction")->GetValue());
  EXPECT_TRUE(Action->Messages.empty());

  Script(u"BeforeAction", u"here = 1", u"VBScript");
  EXPECT_FALSE(engine.ExecuteScript(u"BeforeAction", result, u"g = 1\r\nx = 1 / 0", error));
  auto texts = Action->Texts();
  ASSERT_EQ(3u, texts.size());
  EXPECT_EQ(u"VBScript runtime error\r\nDivision by zero", texts[1]);
  // The failing statement is the second line of the global script, and VBScript adds the character
  // position on a line of its own.
  EXPECT_EQ(u"In Project Global Script, Line: 2\r\nChar : 1", texts[2]);

  // Project variables, the named items and the global constants in a condition (a new text loses the items,
  // so the action is bound again).
  Bind(true, u"VBScript");
  for (const char16_t* condition :
       {u"X > 5 And Y = \"abc\"", u"LMVariables.GetVariable(\"Y\") = \"abc\"", u"mrOK = 1 And Not (LMConstants Is Nothing)",
        u"Not (ZCTriggerFiles Is Nothing) And Not (LMVars Is Nothing)"}) {
    Script(u"Condition", condition, u"VBScript");
    EXPECT_TRUE(engine.Evaluate(u"Condition")) << StringToUTF8(condition);
  }
  // In a VBScript expression = compares, so this asks whether the old value equals new and gets
  // false. The same text in JavaScript would assign the variable.
  Script(u"Condition", u"Build = \"new\"", u"VBScript");
  EXPECT_FALSE(engine.Evaluate(u"Condition"));
  Script(u"Condition", u"X >", u"VBScript");
  try {
    engine.Evaluate(u"Condition");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_TRUE(StartsStr(u"Error In Expression:\r\nVBScript compilation error\r\n", e.Message()))
        << StringToUTF8(e.Message());
    // Counted from one, 4 is the place just after the three characters of the text. JavaScript
    // reports 0 for the same text.
    EXPECT_TRUE(EndsStr(u"\r\nCharacter: 4", e.Message())) << StringToUTF8(e.Message());
  }

  // Under Option Explicit an undeclared name fails on its line.
  Ref<IZCScriptOptions> options = ScriptOptions();
  const bool was = options->GetOptionExplicit();
  options->SetOptionExplicit(true);
  Action->Messages.clear();
  Script(u"BeforeAction", u"Dim a\r\na = 1\r\nb = 2", u"VBScript");
  // The outcome is stored first, so that the shared option is back at its old value before any
  // check is made.
  const bool ran = engine.ExecuteScript(u"BeforeAction", result, String(), error);
  options->SetOptionExplicit(was);
  EXPECT_FALSE(ran);
  texts = Action->Texts();
  ASSERT_EQ(3u, texts.size());
  EXPECT_EQ(u"VBScript runtime error\r\nVariable is undefined: 'b'", texts[1]);
  EXPECT_EQ(u"Line: 5\r\nChar : 1", texts[2]);
}

// A name the script does not declare is looked up once a run, so what other actions did to the variables
// between two runs of the same script is seen, and what one run made up is gone in the next.
TEST_F(ActiveScriptEngine, VBScriptUndeclaredNamesFollowTheVariablesFromRunToRun) {
  // The variable has to exist before the run. Only then does the script's assignment to Seen reach
  // the project, where the test can read it.
  Add(Project, u"Seen", u"");
  // With X at 7 the loop builds 777. Later is unknown and adds nothing, Mine is still empty
  // because it is assigned last, and TypeName says Empty: together 777,,True,Empty. If Acc
  // survived a run, the second result would begin with 777888.
  Script(u"BeforeAction",
         u"For k = 1 To 3: Acc = Acc & X: Next\r\n"
         u"Seen = Acc & \",\" & Later & \",\" & IsEmpty(Mine) & \",\" & TypeName(Later)\r\n"
         u"Mine = 1",
         u"VBScript");
  IZCActionScriptEngine& engine = Bind(true, u"VBScript");
  // The steps build on each other and must stay in this order. The engine and script text stay the
  // same, so a change in the result comes from the variables alone.
  struct TStep {
    const char* What;
    std::function<void()> Before;
    const char16_t* Seen;
  } steps[] = {
      {"a first run", [] {}, u"777,,True,Empty"},
      {"a variable changed", [&] { Project->SetVariableValue(u"X", Variant(u"8")); }, u"888,,True,Empty"},
      {"a name that became a variable", [&] { Add(Project, u"Later", u"late"); }, u"888,late,True,String"},
      {"that variable changed", [&] { Project->SetVariableValue(u"Later", Variant(u"later")); },
       u"888,later,True,String"},
      {"that variable removed", [&] { Project->RemoveVariable(u"Later"); }, u"888,,True,Empty"},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.What);
    step.Before();
    Variant result;
    String error;
    EXPECT_TRUE(engine.ExecuteScript(u"BeforeAction", result, String(), error)) << StringToUTF8(error);
    EXPECT_EQ(Variant(String(step.Seen)), Project->GetVariableValue(u"Seen"));
    // The first message is read only if the check fails, and then there is at least one.
    EXPECT_TRUE(Action->Messages.empty()) << StringToUTF8(Action->Texts()[0]);
  }
}

TEST_F(ActiveScriptEngine, EachCallRunsInTheLanguageItNames) {
  // Whatever the engine's own language and whatever ran on it before, within one binding.
  for (const char16_t* engineLanguage : {u"JavaScript", u"VBScript"}) {
    SCOPED_TRACE(StringToUTF8(engineLanguage));
    IZCActionScriptEngine& engine = Bind(true, engineLanguage);
    Script(u"Condition", u"X == 7 && LMVariables.GetVariable('Y') == 'abc'");
    EXPECT_TRUE(engine.Evaluate(u"Condition"));
    // The text and the language come from the arguments here and not from the stored script, so an
    // engine taken for JavaScript has to switch to VBScript.
    EXPECT_TRUE(engine.EvaluateScript(u"Condition", u"3 > 2", u"VBScript"));
    // The action's items are there in the other language too.
    EXPECT_TRUE(engine.EvaluateScript(u"Condition", u"X = 7 And LMVariables.GetVariable(\"Y\") = \"abc\"", u"VBScript"));
    EXPECT_TRUE(engine.EvaluateScript(u"Condition", u"3 > 2", u"JavaScript"));
    // The first = assigns and the one in brackets compares: X is 7, so the parameter must change
    // from false to true.
    Ref<IZCActionScript> script = Script(u"BeforeAction", u"SkipAction = (X = 7)", u"VBScript");
    script->GetParams()->GetByName(u"SkipAction")->SetValue(Variant(false));
    Variant result;
    String error;
    EXPECT_TRUE(engine.ExecuteScript(u"BeforeAction", result, String(), error)) << StringToUTF8(error);
    EXPECT_EQ(Variant(true), script->GetParams()->GetByName(u"SkipAction")->GetValue());
    // This script must turn the parameter to false. It was left true by the VBScript run, so the
    // check cannot pass on an old value.
    Script(u"BeforeAction", u"SkipAction = X != 7;");
    EXPECT_TRUE(engine.ExecuteScript(u"BeforeAction", result, String(), error)) << StringToUTF8(error);
    EXPECT_EQ(Variant(false), script->GetParams()->GetByName(u"SkipAction")->GetValue());
    // Going back to VBScript after a JavaScript run shows that the switch works in both directions
    // on one binding.
    EXPECT_TRUE(engine.EvaluateScript(u"Condition", u"3 > 2", u"VBScript"));
    EXPECT_TRUE(Action->Messages.empty()) << StringToUTF8(Action->Texts()[0]);
  }
}

TEST_F(ActiveScriptEngine, PropertySetsWinOverVariablesAndCannotBeAssigned) {
  // The property set gets the same name as a variable of the fixture, so the bare name X could
  // mean either one.
  UsePropertySet(u"X");
  // The variable X holds the text "7"; the set is an automation object.
  Script(u"Condition", u"X != null && typeof X != 'string'");
  EXPECT_TRUE(Bind().Evaluate(u"Condition"));
  Script(u"Condition", u"X = 1; true");
  try {
    Engine->Evaluate(u"Condition");
    FAIL();
  } catch (const Exception& e) {
    // Looks for a part of the message because the engine may put its own heading around it.
    EXPECT_NE(String::npos, e.Message().find(u"'X' is a property set and cannot be assigned"))
        << StringToUTF8(e.Message());
  }
  // The refused assignment must not fall through to the variable of the same name, which keeps its
  // 7.
  EXPECT_EQ(Variant(u"7"), Project->GetVariableValue(u"X"));
}

TEST_F(ActiveScriptEngine, SyntaxChecksParseStatements) {
  Integer line = 0, ch = 0;
  String message;
  IZCActionScriptEngine& engine = Bind();
  // Several statements and a function declaration are accepted, so the text is parsed as a whole
  // script and not as a single expression.
  EXPECT_TRUE(engine.CheckScriptSyntax(u"var x = 1;\nif (x) { x++; }\nfunction f() { return x; }", line, ch, message,
                                       false));
  EXPECT_EQ(u"", message);
  EXPECT_FALSE(engine.CheckScriptSyntax(u"var x = 1;\nvar = ;", line, ch, message, false));
  // Lines are counted from one: the broken statement is the second line of the text.
  EXPECT_EQ(2, line);
  EXPECT_EQ(0, ch);
  EXPECT_NE(u"", message);
}

TEST_F(ActiveScriptEngine, IncludeLinesTakeTheActionsVariables) {
  Add(Project, u"Dir", u"/opt/scripts");
  Bind();
  // ProcessUseUnitLines is called on the concrete engine class, so the pooled interface is cast to
  // it first.
  auto* engine = dynamic_cast<TZCActiveScriptEngine*>(Engine.get());
  ASSERT_TRUE(engine);
  // The variable is replaced in the include line but left alone in the ordinary comment below it.
  // The result ends each line with a line break, including the last one, which had none.
  EXPECT_EQ(u"//USEUNIT /opt/scripts/lib.js\r\nvar a; // %Dir%\r\n",
            engine->ProcessUseUnitLines(u"//USEUNIT %Dir%/lib.js\r\nvar a; // %Dir%", u"JavaScript"));
  // Only the language's own comment token marks an include line.
  EXPECT_EQ(u"'USEUNIT %Dir%\r\n", engine->ProcessUseUnitLines(u"'USEUNIT %Dir%", u"JavaScript"));
}

// A global variable made during one use of a pooled engine must be gone in the next use, whether
// or not the pool hands out the same engine again. The second request spells the language in lower
// case to show that the pool ignores case.
TEST_F(ActiveScriptEngine, ThePoolHandsOutAndTakesBackJScriptEngines) {
  Ref<IZCScriptEngineProvider> pool = TCoreScripting::Provider();
  Ref<IZCActionScriptEngine> engine = pool->GetEngine(u"JavaScript", false);
  EXPECT_EQ(u"JavaScript", engine->GetLanguage());
  engine->SetAction(Ref<IZCAction>(Action.get()));
  Script(u"Condition", u"var leftover = 1; leftover == 1");
  EXPECT_TRUE(engine->Evaluate(u"Condition"));
  engine->SetAction(nullptr);
  pool->ReleaseEngine(engine, true);
  Ref<IZCActionScriptEngine> again = pool->GetEngine(u"javascript", false);
  again->SetAction(Ref<IZCAction>(Action.get()));
  Script(u"Condition", u"typeof leftover == 'undefined'");
  EXPECT_TRUE(again->Evaluate(u"Condition"));
  again->SetAction(nullptr);
  pool->ReleaseEngine(again, true);
}

// A pooled engine's action object is the action bound now: another action, and a new one where a released one
// was, are not served the object of the one before.
TEST_F(ActiveScriptEngine, TheActionObjectIsTheActionBoundNow) {
  Ref<IZCScriptEngineProvider> pool = TCoreScripting::Provider();
  // Goes through one full use of the pool, from taking an engine to giving it back, and tells
  // whether the script saw the description of the action bound for that use. WScript is the
  // script's name for that action.
  const auto describedAs = [&](const Ref<TScriptedAction>& action, const String& description) {
    Ref<IZCActionScript> script = action->GetScriptByName(u"Condition");
    script->SetScript(u"WScript.Description == \"" + description + u"\"");
    script->SetScriptLanguage(u"JavaScript");
    Ref<IZCActionScriptEngine> engine = pool->GetEngine(u"JavaScript", false);
    engine->SetAction(Ref<IZCAction>(action.get()));
    const bool same = engine->Evaluate(u"Condition");
    engine->SetAction(nullptr);
    pool->ReleaseEngine(engine, true);
    return same;
  };
  EXPECT_TRUE(describedAs(Action, u"Probe"));
  // The second round with the same action shows that giving the engine back does not spoil the
  // next binding.
  EXPECT_TRUE(describedAs(Action, u"Probe"));
  // Each one goes before the next is made, so a new one may stand where the one before stood.
  for (const char16_t* description : {u"First", u"Second", u"Third"}) {
    Ref<TScriptedAction> other = Make<TScriptedAction>();
    // A new test action has no variables of its own, so it shares the namespace of the fixture.
    other->NS = Project;
    other->SetDescription(description);
    EXPECT_TRUE(describedAs(other, description)) << StringToUTF8(description);
  }
  // Returns to the first action after the others are gone, to show that nothing of them stayed
  // with a pooled engine.
  EXPECT_TRUE(describedAs(Action, u"Probe"));
  EXPECT_TRUE(Action->Messages.empty());
}

// Adds nothing to the fixture but gives the threaded test a suite name of its own, by which it can
// be selected or left out.
class ActiveScriptEngineConcurrency : public ActiveScriptEngine {};

TEST_F(ActiveScriptEngineConcurrency, InterruptStopsARunningEventScript) {
  Script(u"BeforeAction", u"for (;;) {}");
  IZCActionScriptEngine& engine = Bind();
  // Starts as true, so false at the end must be the answer of the interrupted run.
  bool answered = true;
  std::thread runner([&] {
    Variant result;
    String error;
    answered = engine.ExecuteScript(u"BeforeAction", result, String(), error);
  });
  // Waits until the other thread has really started the script, for at most 2000 pauses of 5
  // milliseconds, about ten seconds. An interrupt sent earlier might find nothing to stop.
  for (int i = 0; i < 2000 && !engine.IsRunning(); ++i) SystemClock().Sleep(5);
  EXPECT_TRUE(engine.IsRunning());
  SystemClock().Sleep(20);
  engine.InterruptScript();
  // The thread has to end before the checks, because it writes both the answer and the action's
  // messages. If the interrupt had no effect, the test would hang here.
  runner.join();
  EXPECT_FALSE(answered);
  EXPECT_FALSE(engine.IsRunning());
  const auto texts = Action->Texts();
  ASSERT_EQ(3u, texts.size());
  // An interrupt is reported like a script error, with its own text as the middle one of the three
  // messages.
  EXPECT_EQ(u"Script execution interrupted.", texts[1]);
}

}  // namespace
}  // namespace Kestrix
