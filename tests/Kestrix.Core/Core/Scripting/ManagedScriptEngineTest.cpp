/*
 * Runs the PowerShell and Python script engines against fake managed objects, so that most tests
 * start no .NET runtime. The creator hook hands the engines fake hosts, parameter collections and
 * wrapper factories, which record what they receive in one world object reached through a global
 * pointer. A test prepares that world, binds an engine to a recording action, runs a script and
 * then checks the return values, the recorded calls and the action's messages. The world must stay
 * reachable until the engine is released and the kept wrapper factory is dropped, which fixes the
 * order of the teardown. The last fixture leaves the creator unhooked and checks how start-up
 * fails.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.PropertyDefs.h"
#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Core/CLRHost/Kestrix.Core.CLRHost.DotNetWrapperFactory.h"
#include "Core/CLRHost/Kestrix.Core.CLRHost.Mono.h"
#include "Core/DotNetFrameWork/Kestrix.Core.DotNetFrameWork.Interfaces.h"
#include "Core/Kestrix.Core.ActionScript.h"
#include "Core/Options/Kestrix.Core.Options.General.h"
#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.DispatchWrapper.Data.h"
#include "Core/Scripting/Kestrix.Core.Scripting.DispatchWrapper.RTTI.h"
#include "Core/Scripting/Kestrix.Core.Scripting.IronPythonEngine.h"
#include "Core/Scripting/Kestrix.Core.Scripting.PowerShellEngine.h"
#include "Core/Scripting/Kestrix.Core.Scripting.Provider.h"
#include "Core/Scripting/Kestrix.Core.Scripting.Service.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "Kestrix.Core/Core/Variables/VariablesTestSupport.h"
#include "RTL/Classes.h"
#include "RTL/LazyLibrary.h"
#include "RTL/Reflection.h"

namespace Kestrix {

// A native object of these tests, handed to scripts as a parameter.
class TMngProbe : public TObject {
 public:
  Integer FSize = 3;
};
// Publishes the field as Size and makes the class known by name, which the proxy test reads back
// through the class handle.
KX_REGISTER_CLASS(TMngProbe, TObject) { c.Property(u"Size", &T::FSize); }

namespace {

namespace fs = std::filesystem;

// ---- the stand-in of the managed side

class TMngParams : public TInterfacedObject, public virtual IKXScriptParamCollection {
 public:
  // Appends without looking for the name, so Entries keeps the order of the calls. The tests that
  // compare Names() depend on that order.
  HRESULT AddParam(const String& name, const Variant& value) override {
    Entries.emplace_back(name, value);
    return S_OK;
  }
  // An unknown name gives an empty value and still S_OK, so the caller cannot tell it from a
  // parameter that is empty.
  HRESULT GetParamValue(const String& name, Variant& value) override {
    for (const auto& [n, v] : Entries)
      if (n == name) {
        value = v;
        return S_OK;
      }
    value = Variant();
    return S_OK;
  }
  // Finds the entry or adds an empty one, so a test can assign to a name the engine never passed.
  // The reference points into the vector and holds only until the next entry is added.
  Variant& Value(const String& name) {
    for (auto& [n, v] : Entries)
      if (n == name) return v;
    Entries.emplace_back(name, Variant());
    return Entries.back().second;
  }
  std::vector<String> Names() const {
    std::vector<String> names;
    for (const auto& e : Entries) names.push_back(e.first);
    return names;
  }
  std::vector<std::pair<String, Variant>> Entries;
};

// Keeps the names in the order they arrive and drops the values, since the tests compare names
// only.
class TMngConstants : public TInterfacedObject, public virtual IKXScriptConstantList {
 public:
  HRESULT AddConstant(const String& name, const Variant&) override {
    Names.push_back(name);
    return S_OK;
  }
  std::vector<String> Names;
};

// What the managed side does in a test.
struct TMngWorld {
  // The script's run: text, the collection, the callback and the terminate event.
  std::function<void(const String&, TMngParams&, IKXScriptCallback&, TEvent&)> OnExecute;
  // What the fake host reports as its outcome; Execute turns it into -1 or 0.
  bool Success = true;
  // When not empty, Execute throws an exception with this text after OnExecute has run.
  String RaiseOnExecute;
  std::vector<String> NoObjectFor;   // type names the creator gives nothing for
  std::vector<String> PlainObjectFor;  // type names the creator gives an object without the contract for
  // Counts the hosts really handed out; a type refused through one of the two lists above is not
  // counted.
  int HostsMade = 0;
  int Executes = 0;
  std::vector<String> Texts;
  // The collection made last. This reference keeps it alive after the run, so a test can inspect
  // what the engine put in.
  Ref<TMngParams> LastParams;
  // One list serves every host of the world, so names from several engines would pile up in it.
  Ref<TMngConstants> Constants = Make<TMngConstants>();
  String LibraryPath;
  std::vector<std::pair<Ref<IDispatch>, Cardinal>> Wrapped;
  Ref<INativeClassInfoFactory> ClassInfoFactory;
};
// The fakes are created by the engines and get no argument that leads to the test, so they find
// its world here. It is set only while a fixture lives, and the fakes use it without a null check.
TMngWorld* gMngWorld = nullptr;

class TMngHost : public TInterfacedObject, public virtual IKXScriptEngine {
 public:
  // Records the call first, then lets the test act as the script, then throws or reports the
  // outcome. A run that fails is therefore still counted and its text kept.
  HRESULT Execute(const String& script, const Ref<IKXScriptParamCollection>& params,
                  const Ref<IKXScriptCallback>& callback, TEvent* terminateEvent, std::int16_t& success) override {
    TMngWorld& w = *gMngWorld;
    ++w.Executes;
    w.Texts.push_back(script);
    // Relies on the engine passing the collection that MngCreate made, so that the test can work
    // with the concrete class.
    auto* own = dynamic_cast<TMngParams*>(params.get());
    if (w.OnExecute) w.OnExecute(script, *own, *callback, *terminateEvent);
    // Comes after OnExecute, so parameter values are already changed when the run fails. This lets
    // a test show that a failed run copies none of them back.
    if (!w.RaiseOnExecute.empty()) throw Exception(w.RaiseOnExecute);
    // A 16-bit boolean in the COM manner: -1 is true and 0 is false.
    success = w.Success ? -1 : 0;
    return S_OK;
  }
  HRESULT GetConstants(Ref<IKXScriptConstantList>& constants) override {
    constants = gMngWorld->Constants;
    return S_OK;
  }
  HRESULT SetLibraryPath(const String& folder) override {
    gMngWorld->LibraryPath = folder;
    return S_OK;
  }
};

class TMngWrapperFactory : public TInterfacedObject, public virtual IWrapperFactory {
 public:
  // The proxy is a plain text holding the class handle, so handle 7 would give "proxy 7" and a
  // test can check the handle by comparing strings.
  HRESULT WrapNativeObject(const Ref<IDispatch>& object, Cardinal classHandle, Variant& proxy) override {
    gMngWorld->Wrapped.emplace_back(object, classHandle);
    proxy = Variant(u"proxy " + IntToStr(static_cast<Integer>(classHandle)));
    return S_OK;
  }
  // Keeps the class info factory so that a test can query it the way the managed side would.
  HRESULT SetClassInfoFactory(const Ref<INativeClassInfoFactory>& factory) override {
    gMngWorld->ClassInfoFactory = factory;
    return S_OK;
  }
};

bool MngListed(const std::vector<String>& list, const String& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// Takes the place of the real creator. The refusals are checked before the known types, so a test
// can make any of them fail: null stands for an object that could not be made, and a plain object
// for one that lacks the expected interface.
Ref<IInterface> MngCreate(const String& assembly, const String& type) {
  TMngWorld& w = *gMngWorld;
  if (MngListed(w.NoObjectFor, type)) return nullptr;
  if (MngListed(w.PlainObjectFor, type)) return Ref<IInterface>(static_cast<IInterface*>(New<TInterfacedObject>()));
  if (assembly == u"KXPSHost" && type == u"Kestrix.PowershellHost.KXPSScriptParamCollection") {
    // The same object is kept in the world and returned, so what the engine adds is visible to the
    // test.
    w.LastParams = Make<TMngParams>();
    return Ref<IInterface>(static_cast<IKXScriptParamCollection*>(w.LastParams.get()));
  }
  if ((assembly == u"KXPSHost" && type == u"Kestrix.PowershellHost.KXPSEngine") ||
      (assembly == u"KXDLRHost" && type == u"Kestrix.DLRHost.IronPythonHost")) {
    ++w.HostsMade;
    return Ref<IInterface>(static_cast<IKXScriptEngine*>(New<TMngHost>()));
  }
  if (assembly == u"KXManagedScriptHost" && type == u"Kestrix.ManagedScriptHost.NativeBridge.WrapperFactory")
    return Ref<IInterface>(static_cast<IWrapperFactory*>(New<TMngWrapperFactory>()));
  // Throws for names it does not know, so a changed assembly or type name in an engine shows up as
  // a test failure.
  throw Exception(u"unexpected managed type " + assembly + u" " + type);
}

// Drops the process-wide wrapper factory, as an unload of the engine's domain does.
void MngForgetWrapperFactory() {
  Testing::TScopedHook<TManagedObjectCreator> creator(ManagedObjectCreator, &MngCreate);
  // Without a world MngCreate would follow a null pointer.
  if (!gMngWorld) return;
  Supports<IAppDomainUnloadNotify>(WrapperFactory())->NotifyUnloadPending();
}

// An action whose variables and messages belong to the test.
class TMngAction : public TZCAction {
 public:
  Ref<IVariableNameSpace> NS;
  std::vector<std::pair<String, TStatusTag>> Messages;
  std::vector<std::pair<String, Integer>> Progress;
  bool FailMessages = false;
  Ref<IVariableNameSpace> GetVariableNameSpace() override { return NS; }
  // With FailMessages set it throws before recording, so a failed message leaves no trace in
  // Messages.
  void SendMessage(const String& text, TStatusTag tag) override {
    if (FailMessages) throw Exception(u"log gone");
    Messages.emplace_back(text, tag);
  }
  void SendProgress(const String& statusText, Integer progress) override { Progress.emplace_back(statusText, progress); }
};

class ManagedScriptEngine : public Testing::VariablesTest {
 protected:
  // Shared exists in both namespaces and Outer only in the project one, so tests can tell a local
  // value that hides the outer one from a value found through the parent. The action sees the
  // local namespace.
  ManagedScriptEngine() {
    gMngWorld = &World;
    Project = MakeNamespace(u"Project", TVariableScope::vtProject);
    Add(Project, u"Shared", u"project");
    Add(Project, u"Outer", u"o");
    Local = MakeNamespace(u"Local", TVariableScope::vtLocal, Project);
    Add(Local, u"Shared", u"local");
    Action = Make<TMngAction>();
    Action->NS = Local;
  }
  // The order matters: the engine goes first, then the factory is dropped while the world is still
  // set, and only then is the pointer cleared.
  ~ManagedScriptEngine() override {
    Release();
    MngForgetWrapperFactory();
    gMngWorld = nullptr;
  }
  // Does nothing when no engine is bound, so Bind and the destructor can both call it. The action
  // is detached before the engine goes back to the provider.
  void Release() {
    if (!Engine) return;
    Engine->SetAction(nullptr);
    TCoreScripting::Provider()->ReleaseEngine(Engine, true);
    Engine = nullptr;
  }
  // Gives back the engine bound before and takes one for the language. The returned reference is
  // meant for use until the next Bind or Release; after that, go through Engine.
  IZCActionScriptEngine& Bind(const String& language = u"PowerShell") {
    Release();
    Engine = TCoreScripting::Provider()->GetEngine(language, false);
    Engine->SetAction(Ref<IZCAction>(Action.get()));
    return *Engine;
  }
  // The language is fixed to PowerShell. A second call with the same name has to make later runs
  // use the new text, which the evaluation test relies on.
  Ref<IZCActionScript> Script(const String& name, const String& text) {
    Ref<IZCActionScript> script = Action->AddScript(name);
    script->SetScript(text);
    script->SetScriptLanguage(u"PowerShell");
    return script;
  }
  std::vector<TStatusTag> Tags() const {
    std::vector<TStatusTag> tags;
    for (const auto& m : Action->Messages) tags.push_back(m.second);
    return tags;
  }

  // Declared first, so it is destroyed last, after the creator hook and the references below.
  TMngWorld World;
  Testing::TScopedHook<TManagedObjectCreator> FCreator{ManagedObjectCreator, &MngCreate};
  Ref<IVariableNameSpace> Project;
  Ref<IVariableNameSpace> Local;
  Ref<TMngAction> Action;
  Ref<IZCActionScriptEngine> Engine;
};

// Asks the engine classes directly, without making an engine, so neither a managed host nor the
// creator hook is involved.
TEST(ManagedScriptEngineClasses, AnswerWithTheirOwnTexts) {
  const TZCScriptEngineClass ps = ScriptEngineClassOf<TZCPowerShellScriptEngine>();
  const TZCScriptEngineClass py = ScriptEngineClassOf<TZCIronPythonScriptEngine>();
  Ref<IZCActionScriptParams> params = CreateScriptObject()->GetParams();
  EXPECT_EQ(u"", ps->GetScriptHeader(u"Run", params, false));
  EXPECT_EQ(u"def Run(): #NOTE : Iron Python causes memory leaks, we recommend not using Python until further notice",
            py->GetScriptHeader(u"Run", params, false));
  params->Add(u"A", TScriptParamType::ptConst);
  params->Add(u"B", TScriptParamType::ptVar);
  EXPECT_EQ(u"Parameters : $A, $B", ps->GetScriptHeader(u"Run", params, true));
  EXPECT_EQ(u"def Run(A, B): #NOTE : Iron Python causes memory leaks, we recommend not using Python until further "
            u"notice",
            py->GetScriptHeader(u"Run", params, false));
  TStringList names;
  names.Add(u"A");
  // Only the part before the equals sign is a parameter name, so "B=1" appears in the header as B.
  names.Add(u"B=1");
  EXPECT_EQ(u"def Pre_Run(A, B):", py->GetActionDefScriptProcHeader(u"Run", u"Pre_", &names));
  EXPECT_EQ(u"def Pre_Run(A, B):", py->GetActionDefScriptFunctionHeader(u"Run", u"Pre_", &names));
  EXPECT_EQ(u"", ps->GetActionDefScriptProcHeader(u"Run", u"Pre_", &names));
  EXPECT_EQ(u"", ps->GetActionDefScriptFunctionHeader(u"Run", u"Pre_", &names));
  for (TZCScriptEngineClass c : {ps, py}) {
    EXPECT_FALSE(c->CanBeCached());
    EXPECT_EQ(u"#", c->GetCommentToken());
    EXPECT_EQ(u"", c->GetScriptFooter());
    EXPECT_EQ(u"", c->GetScriptFunctionFooter());
  }
  EXPECT_EQ(u"PowerShell", ps->EngineLanguage());
  EXPECT_EQ(u"Python", py->EngineLanguage());
}

TEST(ManagedScriptEngineClasses, AreRegisteredAfterTheActiveScriptingOnesWithoutLoadingTheCLR) {
  TStringList languages;
  TCoreScripting::Provider()->GetLanguages(&languages);
  // Guards the index below: with fewer than two languages Count() - 2 would be negative.
  ASSERT_GE(languages.Count(), 2);
  EXPECT_EQ(u"PowerShell", languages[languages.Count() - 2]);
  EXPECT_EQ(u"Python", languages[languages.Count() - 1]);
  // Linux lists the files mapped into the process here. A libmono line would mean that registering
  // the engines, or an earlier test in the same process, had loaded the runtime.
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) EXPECT_EQ(std::string::npos, line.find("libmono")) << line;
}

TEST(ManagedScriptEngineVarToBoolean, EmptyAndNullAreFalseOtherValuesTrue) {
  // A boolean gives its own value, and otherwise it counts whether there is a value at all: 0 and
  // the empty text are true, unlike in a C++ condition.
  const std::pair<Variant, bool> cases[] = {{Variant(true), true}, {Variant(false), false}, {Variant(), false},
                                            {Variant::Null(), false}, {Variant(0), true},  {Variant(u""), true}};
  for (const auto& [value, expected] : cases) EXPECT_EQ(expected, VarToBoolean(value)) << value.VType();
}

TEST_F(ManagedScriptEngine, EachEngineGetsTheConstantsAndAnEmptyScriptNeverReachesTheHost) {
  IZCActionScriptEngine& engine = Bind();
  EXPECT_EQ(1, World.HostsMade);
  std::vector<String> expected;
  for (const auto& c : TDispatchWrapperData::Constants()) expected.push_back(c.first);
  EXPECT_EQ(expected, World.Constants->Names);
  Script(u"Empty", u"");
  Variant result;
  // Starts with a text so that the check below proves the run clears it.
  String error = u"old";
  EXPECT_TRUE(engine.ExecuteScript(u"Empty", result, u"", error));
  EXPECT_EQ(0, World.Executes);
  EXPECT_EQ(u"", error);
  // The collection is made and filled even though the empty script is never handed to the host.
  EXPECT_EQ((std::vector<String>{u"LMVariables", u"ZCVariables"}), World.LastParams->Names());
  EXPECT_FALSE(engine.IsRunning());
}

TEST_F(ManagedScriptEngine, AnErrorLineFailsTheRunAndIsLoggedOnce) {
  // The world's Success stays true here, so the false result can come only from the error line the
  // callback received.
  World.OnExecute = [](const String&, TMngParams&, IKXScriptCallback& cb, TEvent&) {
    cb.WriteLine(u"hello");
    cb.WriteErrorLine(u"it broke");
  };
  IZCActionScriptEngine& engine = Bind();
  Script(u"Run", u"Write-Error 'it broke'");
  Variant result;
  String error;
  EXPECT_FALSE(engine.ExecuteScript(u"Run", result, u"", error));
  EXPECT_EQ((std::vector<TStatusTag>{TStatusTag::Information, TStatusTag::Error}), Tags());
  EXPECT_EQ(u"it broke", Action->Messages.back().first);
}

TEST_F(ManagedScriptEngine, TheGlobalTextGoesFirstOnItsOwnLineUnlessItIsBlank) {
  // A global text of blanks and tabs is dropped like an empty one; otherwise it is joined to the
  // script with a carriage return and line feed.
  const std::pair<String, String> cases[] = {
      {u"", u"body"}, {u"  \t ", u"body"}, {u"function G {}", u"function G {}\r\nbody"}};
  for (const auto& [global, text] : cases) {
    IZCActionScriptEngine& engine = Bind();
    Script(u"Run", u"body");
    Variant result;
    String error;
    EXPECT_TRUE(engine.ExecuteScript(u"Run", result, global, error));
    EXPECT_EQ(text, World.Texts.back());
  }
}

TEST_F(ManagedScriptEngine, ByReferenceParametersAndResultComeBack) {
  World.OnExecute = [](const String&, TMngParams& params, IKXScriptCallback&, TEvent&) {
    params.Value(u"Out") = Variant(u"written");
    // The host changes the constant parameter too, which shows that the engine copies back by
    // parameter type and not by what has changed.
    params.Value(u"In") = Variant(u"changed");
    params.Value(u"Result") = Variant(5);
  };
  IZCActionScriptEngine& engine = Bind();
  Ref<IZCActionScript> script = Script(u"Run", u"$Out = 'written'");
  Ref<IZCActionScriptParameter> out = script->GetParams()->Add(u"Out", TScriptParamType::ptVar);
  Ref<IZCActionScriptParameter> in = script->GetParams()->Add(u"In", TScriptParamType::ptConst);
  in->SetValue(Variant(u"given"));
  script->GetParams()->Add(u"Result", TScriptParamType::ptVar);
  Variant result;
  String error;
  EXPECT_TRUE(engine.ExecuteScript(u"Run", result, u"", error));
  EXPECT_EQ(u"written", out->GetValue().AsString());
  EXPECT_EQ(u"given", in->GetValue().AsString());
  // The host set Result to 5, yet the caller gets a boolean: this form reduces the result to true
  // or false.
  EXPECT_EQ(varBoolean, result.VType());
  EXPECT_TRUE(result.AsBoolean());
  // The script's own parameters come first in the order they were added, then the two variables
  // objects.
  EXPECT_EQ((std::vector<String>{u"Out", u"In", u"Result", u"LMVariables", u"ZCVariables"}),
            World.LastParams->Names());

  // A failed run writes nothing back, and its error becomes the error text.
  World.RaiseOnExecute = u"host fault";
  out->SetValue(Variant(u"before"));
  // Replaces the engine, so the engine reference from above is out of use and the next call goes
  // through Engine.
  Bind();
  EXPECT_FALSE(Engine->ExecuteScript(u"Run", result, u"", error));
  EXPECT_EQ(u"host fault", error);
  EXPECT_EQ(u"before", out->GetValue().AsString());
}

TEST_F(ManagedScriptEngine, ANativeObjectParameterBecomesItsManagedProxy) {
  TMngProbe probe;
  IZCActionScriptEngine& engine = Bind();
  Ref<IZCActionScript> script = Script(u"Run", u"$Probe.Size");
  script->GetParams()->Add(u"Probe", TScriptParamType::ptConst)
      ->SetValue(CoreScriptingService()->GetDispatchWrapper(&probe, false));
  // A plain text must pass unchanged. Together with the count of one in Wrapped below it shows
  // that only the object goes through the factory.
  script->GetParams()->Add(u"Plain", TScriptParamType::ptConst)->SetValue(Variant(u"text"));
  Variant result;
  String error;
  EXPECT_TRUE(engine.ExecuteScript(u"Run", result, u"", error));
  const Cardinal handle = ClassHandleOf(ClassInfo<TMngProbe>());
  EXPECT_EQ(u"proxy " + IntToStr(static_cast<Integer>(handle)), World.LastParams->Value(u"Probe").AsString());
  EXPECT_EQ(u"text", World.LastParams->Value(u"Plain").AsString());
  ASSERT_EQ(1u, World.Wrapped.size());
  EXPECT_NE(nullptr, World.Wrapped[0].first);
  // The factory introduced itself, and answers for the handle it gave.
  ASSERT_NE(nullptr, World.ClassInfoFactory);
  Ref<INativeClassInfo> described;
  EXPECT_EQ(S_OK, World.ClassInfoFactory->GetNativeClassInfo(handle, described));
  String name;
  described->Get_ClassName(name);
  EXPECT_EQ(u"TMngProbe", name);
  // A handle of 0 belongs to no class and is answered with an error code, not an exception.
  EXPECT_EQ(E_UNEXPECTED, World.ClassInfoFactory->GetNativeClassInfo(0, described));
}

TEST_F(ManagedScriptEngine, TheWrapperFactoryIsKeptUntilAnUnloadAndNeedsTheManagedContract) {
  Ref<IDotNetWrapperFactory> first = WrapperFactory();
  EXPECT_EQ(first.get(), WrapperFactory().get());
  Supports<IAppDomainUnloadNotify>(first)->NotifyUnloadPending();
  Ref<IDotNetWrapperFactory> second = WrapperFactory();
  // The first factory is still held here, so the second cannot have been given the same address
  // and comparing pointers is meaningful.
  EXPECT_NE(first.get(), second.get());
  // Drops the kept factory once more; otherwise the next call would return it and never ask the
  // creator.
  Supports<IAppDomainUnloadNotify>(second)->NotifyUnloadPending();
  World.PlainObjectFor = {u"Kestrix.ManagedScriptHost.NativeBridge.WrapperFactory"};
  EXPECT_EQ(u"Managed WrapperFactory object not available.", Testing::MessageOf([] { WrapperFactory(); }));
  // The fixture's destructor calls WrapperFactory() again. With the refusal still in place that
  // call would throw inside a destructor and end the process.
  World.PlainObjectFor.clear();
}

TEST_F(ManagedScriptEngine, EvaluationPutsTheResultAssignmentFirst) {
  World.OnExecute = [](const String& text, TMngParams& params, IKXScriptCallback&, TEvent&) {
    // Plays the interpreter for two texts only, so Result becomes true only if the engine put the
    // assignment in front in the syntax of its language.
    if (text == u"$Result = 1 -eq 1" || text == u"Result = 1 == 1") params.Value(u"Result") = Variant(true);
  };
  Script(u"Cond", u"1 -eq 1");
  EXPECT_TRUE(Bind().Evaluate(u"Cond"));
  EXPECT_EQ((std::vector<String>{u"Result", u"Action", u"LMVariables", u"ZCVariables"}), World.LastParams->Names());
  Script(u"Cond", u"$x = 2");
  // The host gets "$Result = $x = 2", matches nothing and leaves Result alone, and an untouched
  // Result evaluates to false.
  EXPECT_FALSE(Bind().Evaluate(u"Cond"));
  // This form takes the text itself, so no script named Any has to exist on the action.
  EXPECT_TRUE(Bind().EvaluateScript(u"Any", u"1 -eq 1", u"PowerShell"));
  EXPECT_TRUE(Bind(u"Python").EvaluateScript(u"Any", u"1 == 1", u"Python"));
  EXPECT_EQ(u"Result = 1 == 1", World.Texts.back());

  World.RaiseOnExecute = u"parse error";
  // A failing evaluation throws instead of answering false, so a broken condition is not mistaken
  // for one that does not hold.
  EXPECT_EQ(u"Failed to evaluate script.\r\nparse error", Testing::MessageOf([&] { Bind().Evaluate(u"Cond"); }));
}

TEST_F(ManagedScriptEngine, TheVariablesObjectServesTheActionsNamespace) {
  // Held outside the callback, since the object is used after the run has ended.
  Ref<IKXScriptVariablesAccess> variables;
  World.OnExecute = [&](const String&, TMngParams& params, IKXScriptCallback&, TEvent&) {
    variables = Supports<IKXScriptVariablesAccess>(params.Value(u"LMVariables").AsInterface());
    EXPECT_EQ(variables.get(), Supports<IKXScriptVariablesAccess>(params.Value(u"ZCVariables").AsInterface()).get());
  };
  Script(u"Run", u"x");
  Variant result;
  String error;
  EXPECT_TRUE(Bind().ExecuteScript(u"Run", result, u"", error));
  ASSERT_NE(nullptr, variables);
  String list;
  EXPECT_EQ(S_OK, variables->GetVariableList(list));
  // Shared is listed once although both namespaces have it, local names come before those of the
  // parent, and each name ends with a line break.
  EXPECT_EQ(u"Shared\r\nOuter\r\n", list);
  Variant value;
  EXPECT_EQ(S_OK, variables->GetVariable(u"Shared", value));
  EXPECT_EQ(u"local", value.AsString());
  // Outer is not in the local namespace, so the value is written to the project one, where the
  // name is defined.
  EXPECT_EQ(S_OK, variables->SetVariable(u"Outer", Variant(u"set")));
  EXPECT_EQ(u"set", Project->GetVariableValue(u"Outer").AsString());
}

TEST_F(ManagedScriptEngine, ConsoleCallbacksReachTheAction) {
  std::vector<HRESULT> results;
  World.OnExecute = [&](const String&, TMngParams&, IKXScriptCallback& cb, TEvent&) {
    cb.WriteVerboseLine(u"verbose");
    cb.WriteWarningLine(u"warning");
    cb.WriteDebugLine(u"debug");
    // Of these arguments only the percentage 40 and the last text reach the action's progress.
    cb.WriteProgress(u"activity", u"status", 40, 1, 2, u"copying");
    Action->FailMessages = true;
    // The action throws here. The callback has to turn that into E_UNEXPECTED, so no exception
    // crosses into the managed caller, and the run itself still succeeds.
    results.push_back(cb.WriteLine(u"lost"));
    Action->FailMessages = false;
  };
  Script(u"Run", u"x");
  Variant result;
  String error;
  EXPECT_TRUE(Bind().ExecuteScript(u"Run", result, u"", error));
  EXPECT_EQ((std::vector<TStatusTag>{TStatusTag::Information, TStatusTag::Warning, TStatusTag::Debug}), Tags());
  ASSERT_EQ(1u, Action->Progress.size());
  EXPECT_EQ(u"copying", Action->Progress[0].first);
  EXPECT_EQ(40, Action->Progress[0].second);
  EXPECT_EQ((std::vector<HRESULT>{E_UNEXPECTED}), results);
}

TEST_F(ManagedScriptEngine, InterruptSignalsTheHostsEventWhileAScriptRuns) {
  // Set by the fake host once it is running, so the interrupt cannot come before there is a run to
  // stop.
  TEvent started(true, false);
  bool stopped = false;
  World.OnExecute = [&](const String&, TMngParams&, IKXScriptCallback&, TEvent& terminate) {
    started.SetEvent();
    // The limit of 30 seconds keeps a lost signal from hanging the test; in that case stopped
    // stays false.
    stopped = terminate.WaitFor(30000) == TWaitResult::wrSignaled;
  };
  IZCActionScriptEngine& engine = Bind();
  engine.InterruptScript();  // nothing runs: nothing to stop
  Script(u"Run", u"while ($true) {}");
  // ExecuteScript blocks until the host returns, so the interrupt has to come from a second
  // thread.
  std::thread stopper([&] {
    started.WaitFor(30000);
    EXPECT_TRUE(engine.IsRunning());
    engine.InterruptScript();
  });
  Variant result;
  String error;
  engine.ExecuteScript(u"Run", result, u"", error);
  // The thread uses locals of this test by reference, so it must end before they go.
  stopper.join();
  EXPECT_TRUE(stopped);
  EXPECT_FALSE(engine.IsRunning());
}

TEST_F(ManagedScriptEngine, EachRunHasAHostOfItsOwnAndTheOtherOperationsAnswerFixedly) {
  IZCActionScriptEngine& engine = Bind();
  Script(u"Run", u"x");
  Variant result;
  String error;
  EXPECT_TRUE(engine.ExecuteScript(u"Run", result, u"", error));
  EXPECT_TRUE(engine.ExecuteScript(u"Run", result, u"", error));
  // Binding already made one host and the first run uses it; the second run needs a new one, which
  // gives two in all.
  EXPECT_EQ(2, World.HostsMade);
  EXPECT_EQ(2, World.Executes);
  Integer line = 5, column = 6;
  String message = u"old";
  // The text is no valid script and still passes: these engines parse nothing here and reset the
  // line and the message.
  EXPECT_TRUE(engine.CheckScriptSyntax(u"this is ) not ( valid", line, column, message, false));
  EXPECT_EQ(0, line);
  EXPECT_EQ(u"", message);
  EXPECT_EQ(u"AddITem not implemented on this script engine",
            Testing::MessageOf([&] { engine.AddItem(u"X", nullptr, false); }));
  EXPECT_FALSE(engine.GetCanCache());
  EXPECT_EQ(u"PowerShell", engine.GetLanguage());
}

TEST_F(ManagedScriptEngine, TheDefinitionFormJoinsTheCommonTextsOnLinesOfTheirOwn) {
  World.OnExecute = [](const String&, TMngParams& params, IKXScriptCallback&, TEvent&) {
    params.Value(u"Both") = Variant(u"back");
    params.Value(u"Only") = Variant(u"ignored");
    params.Value(u"Result") = Variant(u"done");
  };
  Ref<IZCUserScriptDef> def = Make<TZCUserScriptDef>(u"Execute");
  def->SetScript(u"script line");
  def->GetParams()->AddParam(u"Both", TZCEventParamType::ptInOut)->SetValue(Variant(u"there"));
  def->GetParams()->AddParam(u"Only", TZCEventParamType::ptIn)->SetValue(Variant(u"given"));
  Variant result;
  // With true as the third argument a failure is thrown. The two common texts go before the
  // script, the action's first and then the package's.
  EXPECT_TRUE(Bind().ExecuteScript(def, result, true, u"action common", u"package common"));
  EXPECT_EQ(u"action common\r\npackage common\r\nscript line", World.Texts.back());
  // Here the variables objects come first and the parameters follow, the reverse of the named
  // script form.
  EXPECT_EQ((std::vector<String>{u"LMVariables", u"ZCVariables", u"Both", u"Only", u"Result"}),
            World.LastParams->Names());
  EXPECT_EQ(u"back", def->GetParams()->FindParam(u"Both")->GetValue().AsString());
  EXPECT_EQ(u"given", def->GetParams()->FindParam(u"Only")->GetValue().AsString());
  // This form returns Result as it is, so a text stays a text and is not reduced to a boolean.
  EXPECT_EQ(u"done", result.AsString());

  // An untouched Result stays the true it starts as.
  World.OnExecute = nullptr;
  EXPECT_TRUE(Bind().ExecuteScript(def, result, true, u"", u""));
  EXPECT_TRUE(result.AsBoolean());

  World.RaiseOnExecute = u"host fault";
  // The same failure comes back as false when raising is off and as an exception when it is on.
  EXPECT_FALSE(Bind().ExecuteScript(def, result, false, u"", u""));
  EXPECT_EQ(u"host fault", Testing::MessageOf([&] { Bind().ExecuteScript(def, result, true, u"", u""); }));
}

TEST_F(ManagedScriptEngine, MissingManagedPartsFailWithTheirTexts) {
  // Both hosts come back without the engine interface. The two engines report it with the same
  // text, which names KXPSHost for Python as well.
  World.PlainObjectFor = {u"Kestrix.PowershellHost.KXPSEngine", u"Kestrix.DLRHost.IronPythonHost"};
  // Compared with the count after the failures, not with zero, since the provider is shared by the
  // whole process. An engine that failed to start must not stay in the busy list.
  const size_t busy = dynamic_cast<TZCScriptEngineProvider*>(TCoreScripting::Provider().get())->BusyCount();
  for (const char16_t* language : {u"PowerShell", u"Python"})
    EXPECT_EQ(u"KXPSHost and the interface definitions are out of sync!",
              Testing::MessageOf([&] { TCoreScripting::Provider()->GetEngine(language, false); }));
  EXPECT_EQ(busy, dynamic_cast<TZCScriptEngineProvider*>(TCoreScripting::Provider().get())->BusyCount());
  World.PlainObjectFor.clear();

  // Now the host can be made but the parameter collection cannot, so the failure moves from taking
  // the engine to running the script. It is thrown and not returned in the error text.
  World.NoObjectFor = {u"Kestrix.PowershellHost.KXPSScriptParamCollection"};
  Script(u"Run", u"x");
  Variant result;
  String error;
  EXPECT_EQ(u"Error loading KXPSHost assembly!",
            Testing::MessageOf([&] { Bind().ExecuteScript(u"Run", result, u"", error); }));
}

TEST_F(ManagedScriptEngine, PythonGetsTheLibraryFolderOfTheScriptOptions) {
  Bind(u"Python");
  Ref<IZCScriptOptions> options = ScriptOptions();
  if (!options) GTEST_SKIP() << "no script options registered";
  EXPECT_EQ(options->GetPythonLibraryDir(), World.LibraryPath);
}

// ---- without the stand-in: the CLR start-up's own texts

class ManagedScriptEngineStartUp : public ::testing::Test {
 protected:
  // Points the program folder to a temporary one with its own framework table and makes the
  // service read it. The stream is a temporary, so the file is closed and complete before Refresh.
  void WithFrameworkTable(const std::string& frameworks) {
    std::ofstream(FProgram.Path() / "DotNetConfig.xml") << "<?xml version=\"1.0\"?><DotNetConfig>" << frameworks
                                                        << "</DotNetConfig>";
    FAppPath = std::make_unique<Testing::TScopedHook<String>>(AppPathOverride, FProgram.Text() + u"/");
    DotNetFrameWorkInfoService()->Refresh();
  }
  ~ManagedScriptEngineStartUp() override {
    if (!FAppPath) return;
    // The real path must be back before the refresh, or the service would keep the test's table
    // for later tests.
    FAppPath.reset();
    DotNetFrameWorkInfoService()->Refresh();
  }
  Testing::TempDir FProgram;
  std::unique_ptr<Testing::TScopedHook<String>> FAppPath;
};

TEST_F(ManagedScriptEngineStartUp, WithoutTheFrameworkEntryOrTheRuntimeNoEngineIsMade) {
  static TLazyLibrary missing{"liblumacron-no-such-runtime.so.0"};
  // The missing library stays bound for the whole test. The first loop therefore fails at loading
  // the runtime.
  Testing::TScopedHook<TLazyLibrary*> binding(MonoLibrary, &missing);
  for (const char16_t* language : {u"PowerShell", u"Python"})
    EXPECT_EQ(u"Unable to start the .NET CLR - Lumacron requires at least version 2.0 of the .NET framework.",
              Testing::MessageOf([&] { TCoreScripting::Provider()->GetEngine(language, false); }));
  // An empty table changes the text although the runtime is still missing, which shows that the
  // framework entry is looked up before the runtime is loaded.
  WithFrameworkTable("");
  for (const char16_t* language : {u"PowerShell", u"Python"})
    EXPECT_EQ(u"Unable to load the CLR for .NET Framework version v4.0 - Lumacron requires at least version 2.0 "
              u"of the .NET framework.",
              Testing::MessageOf([&] { TCoreScripting::Provider()->GetEngine(language, false); }));
}

}  // namespace
}  // namespace Kestrix
