/*
 * Checks how the engine pool registers classes, reuses idle engines and tracks busy ones, using
 * probe engines that run nothing and only count how often they are allocated and released. The
 * fixture fills a pool of its own, so the process-wide one is left alone. Its tests take engines
 * with GetEngine, give them back with ReleaseEngine and compare the free and busy counts. The
 * tests at the end cover the helper's texts, the shared instances and the string functions.
 */
#include "Core/Scripting/Kestrix.Core.Scripting.Provider.h"

#include "Core/Scripting/Kestrix.Core.Scripting.Helper.h"
#include "Core/Scripting/Kestrix.Core.Scripting.Types.h"
#include "Kestrix.Core/Core/Actions/ActionsTestSupport.h"
#include "Kestrix.Core/Core/Scripting/FakeScriptEngine.h"
#include "RTL/Classes.h"

namespace Kestrix::Testing {
namespace {

// Engines of a language chosen by the template argument; Cached says whether the class may be kept.
template <const char16_t* Language, bool Cached>
class TProbeEngine : public TZCScriptEngine {
 public:
  // Each pair of language and Cached is a separate C++ class and so has a class object of its own.
  // That lets two probes share a language and still be told apart.
  TZCScriptEngineClass EngineClass() const override { return ScriptEngineClassOf<TProbeEngine>(); }
  static String EngineLanguage() { return Language; }
  static bool CanBeCached() { return Cached; }
  static String GetScriptFooter() { return String(Language) + u" footer"; }
  static String GetScriptFunctionFooter() { return String(); }
  static String GetScriptHeader(const String& procName, const Ref<IZCActionScriptParams>&, bool) {
    return String(Language) + u" " + procName;
  }
  static String GetActionDefScriptProcHeader(const String&, const String&, const TStrings*) { return String(); }
  static String GetActionDefScriptFunctionHeader(const String&, const String&, const TStrings*) { return String(); }
  static String GetCommentToken() { return u"'"; }

  bool IsRunning() override { return false; }
  bool Evaluate(const String&) override { return false; }
  bool EvaluateScript(const String&, const String&, const String&) override { return false; }
  bool ExecuteScript(const String&, Variant&, const String&, String&) override { return false; }
  bool ExecuteScript(const Ref<IZCUserScriptDef>&, Variant&, bool, const String&, const String&) override {
    return false;
  }
  bool CheckScriptSyntax(const String&, Integer&, Integer&, String&, bool) override { return true; }
  void InterruptScript() override {}
  void EngineReleased() override { ++Released; }
  void EngineAllocated() override { ++Allocated; }
  void AddItem(const String&, const Ref<IDispatch>&, bool) override {}
  // The pool is expected to report each hand-out and each return to the engine; these counters
  // show that it did.
  Integer Released = 0;
  Integer Allocated = 0;
};

// The names are arrays at namespace scope because a string literal cannot be a template argument.
constexpr char16_t cVB[] = u"VBScript";
constexpr char16_t cVBUpper[] = u"VBSCRIPT";
constexpr char16_t cJS[] = u"JavaScript";
constexpr char16_t cNoCache[] = u"NoCache";
constexpr char16_t cBroken[] = u"Broken";

using TVB = TProbeEngine<cVB, true>;
using TJS = TProbeEngine<cJS, true>;

// A class whose constructor makes something that is no engine.
class TBrokenClass : public TZCScriptEngineClassInfo {
 public:
  String EngineLanguage() const override { return cBroken; }
  bool CanBeCached() const override { return true; }
  String GetScriptFooter() const override { return String(); }
  String GetScriptFunctionFooter() const override { return String(); }
  String GetScriptHeader(const String&, const Ref<IZCActionScriptParams>&, bool) const override { return String(); }
  String GetActionDefScriptProcHeader(const String&, const String&, const TStrings*) const override {
    return String();
  }
  String GetActionDefScriptFunctionHeader(const String&, const String&, const TStrings*) const override {
    return String();
  }
  String GetCommentToken() const override { return String(); }
  // Making the object succeeds, but it has no engine interface, so the pool notices only when it
  // asks for one.
  Ref<IInterface> Create() const override { return Ref<IInterface>(static_cast<IInterface*>(New<TInterfacedObject>())); }
};

class ScriptEnginePool : public ::testing::Test {
 protected:
  // Five classes are offered and four are kept, in this order, which is the order GetLanguages
  // gives.
  ScriptEnginePool() {
    pool->RegisterScriptEngine(ScriptEngineClassOf<TVB>());
    pool->RegisterScriptEngine(ScriptEngineClassOf<TProbeEngine<cVBUpper, false>>());  // same language: ignored
    pool->RegisterScriptEngine(ScriptEngineClassOf<TJS>());
    pool->RegisterScriptEngine(ScriptEngineClassOf<TProbeEngine<cNoCache, false>>());
    // The pool is given a pointer to this member, so the object has to live as long as the pool
    // may look it up.
    pool->RegisterScriptEngine(&broken);
  }
  Ref<TZCScriptEngineProvider> pool{Make<TZCScriptEngineProvider>()};
  TBrokenClass broken;
};

TEST_F(ScriptEnginePool, RegistrationAndLookup) {
  // Both spellings lead to the class registered first, so the later class with the upper-case name
  // has not replaced it.
  EXPECT_EQ(ScriptEngineClassOf<TVB>(), pool->GetEngineClass(u"vbscript"));
  EXPECT_EQ(ScriptEngineClassOf<TVB>(), pool->GetEngineClass(u"VBSCRIPT"));
  EXPECT_EQ(nullptr, pool->GetEngineClass(u"Python"));
  TStringList languages;
  pool->GetLanguages(&languages);
  EXPECT_EQ(u"VBScript,JavaScript,NoCache,Broken", languages.CommaText());
}

TEST_F(ScriptEnginePool, IdleEnginesAreReusedByLanguage) {
  Ref<IZCActionScriptEngine> vb = pool->GetEngine(u"VBScript", false);
  EXPECT_EQ(1, dynamic_cast<TVB&>(*vb).Allocated);
  // Both switches are set so that the checks after the release prove that the pool resets them
  // before the next user.
  vb->SetDisableDebugger(true);
  vb->SetDisableVariables(true);
  pool->ReleaseEngine(vb, true);
  EXPECT_EQ(1, dynamic_cast<TVB&>(*vb).Released);
  EXPECT_FALSE(vb->GetDisableDebugger());
  EXPECT_FALSE(vb->GetDisableVariables());
  EXPECT_EQ(1u, pool->FreeCount());

  // The idle VBScript engine does not fit this request, so a new one is made and vb stays idle.
  EXPECT_FALSE(pool->GetEngine(u"JavaScript", false) == vb);  // another language
  EXPECT_FALSE(pool->GetEngine(u"vbscript", true) == vb);     // force-new never takes an idle one
  // The lookup ignores case and finds the engine that the two calls before left in the pool, which
  // brings the idle count from 1 to 0.
  EXPECT_TRUE(pool->GetEngine(u"vbscript", false) == vb);
  EXPECT_EQ(0u, pool->FreeCount());
}

TEST_F(ScriptEnginePool, AtMostFourIdleEngines) {
  std::vector<Ref<IZCActionScriptEngine>> engines;
  // Gives three VBScript and two JavaScript engines, so the limit of four holds for all languages
  // together and not for each one.
  for (int i = 0; i < 5; ++i) engines.push_back(pool->GetEngine(i % 2 ? u"JavaScript" : u"VBScript", true));
  for (const auto& e : engines) pool->ReleaseEngine(e, true);
  EXPECT_EQ(4u, pool->FreeCount());  // the fifth is dropped
  // The engine that was dropped has left the busy list as well.
  EXPECT_EQ(0u, pool->BusyCount());

  // The first pool is full by now, so only an empty one can show that an engine was refused for
  // another reason.
  auto fresh = Make<TZCScriptEngineProvider>();
  fresh->RegisterScriptEngine(ScriptEngineClassOf<TVB>());
  fresh->RegisterScriptEngine(ScriptEngineClassOf<TProbeEngine<cNoCache, false>>());
  // Both the caller and the class must agree to caching: here the caller refuses, in the next line
  // the class does.
  fresh->ReleaseEngine(fresh->GetEngine(u"VBScript", false), false);  // not allowed to cache
  fresh->ReleaseEngine(fresh->GetEngine(u"NoCache", false), true);    // a class that may not be cached
  EXPECT_EQ(0u, fresh->FreeCount());
}

TEST_F(ScriptEnginePool, FindEngineForAction) {
  auto action = MakeAction();
  Ref<IZCActionScriptEngine> first = pool->GetEngine(u"VBScript", false);
  Ref<IZCActionScriptEngine> second = pool->GetEngine(u"JavaScript", false);
  first->SetAction(action);
  second->SetAction(action);
  // Two engines serve the same action, and the one taken first is found.
  EXPECT_TRUE(pool->FindEngineForAction(action) == first);
  pool->ReleaseEngine(first, true);
  EXPECT_TRUE(pool->FindEngineForAction(action) == second);
  // The release also detaches the action, so an idle engine does not hold on to it.
  EXPECT_EQ(nullptr, first->GetAction());
  pool->ReleaseEngine(second, true);
  EXPECT_EQ(nullptr, pool->FindEngineForAction(action));
}

TEST_F(ScriptEnginePool, Failures) {
  // The message repeats the language as the caller spelled it, not as it was registered.
  EXPECT_EQ(u"No script engine registered for language : cobol",
            MessageOf([&] { pool->GetEngine(u"cobol", false); }));
  // The class is found here, but its object is no engine, so the text differs from that for an
  // unknown language.
  EXPECT_EQ(u"No script engine available for language : broken",
            MessageOf([&] { pool->GetEngine(u"broken", false); }));
  // Nothing is left in the busy list: a later lookup walks it safely.
  EXPECT_EQ(0u, pool->BusyCount());
  EXPECT_EQ(nullptr, pool->FindEngineForAction(MakeAction()));
}

TEST(ScriptEngineHelper, TextsOfTheRegisteredClass) {
  TScopedFakeScriptEngines scripting;
  TZCScriptEngineHelper helper;
  EXPECT_EQ(u"end", helper.GetScriptFooter(u"javascript"));
  EXPECT_EQ(u"procedure OnRetry", helper.GetScriptHeader(u"VBScript", u"OnRetry", nullptr, false));
  // The helper answers with an empty text for a language without a class, where the pool's
  // GetEngine throws.
  EXPECT_EQ(u"", helper.GetScriptFooter(u"Python"));
  EXPECT_EQ(u"", helper.GetScriptHeader(u"Python", u"OnRetry", nullptr, false));
}

TEST(ScriptEngineHelper, ThePoolAndTheHelperAreRegisteredOnceEach) {
  Ref<IZCScriptEngineProvider> pool = TCoreScripting::Provider();
  ASSERT_TRUE(pool);
  // Two calls must give the same object, since engines are returned through the provider that
  // tracks them.
  EXPECT_TRUE(pool == TCoreScripting::Provider());
  ASSERT_TRUE(TCoreScripting::Helper());
  EXPECT_TRUE(TCoreScripting::Helper() == TCoreScripting::Helper());
}

TEST(ScriptingTypes, LanguagesAndParameterStrings) {
  EXPECT_TRUE(IsScriptLanguage(u"JavaScript", u"JAVASCRIPT"));
  // Only the case of letters is ignored; a related name is not taken as an alias.
  EXPECT_FALSE(IsScriptLanguage(u"JavaScript", u"JScript"));
  TStringList params;
  EXPECT_EQ(u"", GenerateParameterString(&params, u", "));
  // Each line gives its part before the first equals sign, so "C=x=y" becomes C and a line without
  // one is used whole.
  params.SetText(u"A=1\r\nB\r\nC=x=y");
  EXPECT_EQ(u"A, B, C", GenerateParameterString(&params, u", "));
}

}  // namespace
}  // namespace Kestrix::Testing
