#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <thread>

#include "ActiveScripting/Kestrix.ActiveScripting.Duktape.h"
#include "Kestrix.Core/ActiveScripting/ActiveScriptTestSupport.h"
#include "RTL/Clock.h"
#include "RTL/DateUtils.h"

namespace Kestrix::Testing {
namespace {

// One Duktape back-end with a probe object "T" (also global as "G") and the errors it reported.
class JScriptDuktape : public ::testing::Test {
 public:
  explicit JScriptDuktape(TDuktapeLimits limits = {}) : Backend(CreateDuktapeBackend(limits)) {
    Backend->SetErrorCallback([this](const TScriptErrorInfo& e) { Errors.push_back(e); });
  }
  void Open(const String& text) { Backend->Open(text, {{u"T", Probe, false, false}, {u"G", Global, true, false}}); }
  Variant Eval(const String& expression) {
    Variant v;
    Backend->Evaluate(expression, v);
    return v;
  }
  String LastError() const { return Errors.empty() ? String() : Errors.back().Description; }

  std::unique_ptr<TScriptBackend> Backend;
  Ref<TScriptProbe> Probe = Make<TScriptProbe>();
  Ref<TScriptProbe> Global = Make<TScriptProbe>();
  std::vector<TScriptErrorInfo> Errors;
};

TEST_F(JScriptDuktape, ValuesBothWays) {
  Open(String());
  // Any UTF-16 text round-trips unit by unit; length counts UTF-16 units.
  const String text = String(u"a\u00e9\u20ac") + u'\xD83D' + u'\xDE00' + u'\xDC00' + u"x" + u'\xD800' + String(1, u'\0') + u"z";
  Probe->Value = Variant(text);
  EXPECT_EQ(Variant(static_cast<Integer>(text.size())), Eval(u"T.Value.length"));
  EXPECT_EQ(Variant(text), Eval(u"T.Echo(T.Value)"));
  EXPECT_EQ(Variant(text), Probe->Last);
  EXPECT_EQ(Variant(u"\u00e9"), Eval(u"'\\u00e9'"));

  struct TCase {
    const char16_t* Expression;
    Variant Expected;
  };
  const TCase cases[] = {
      {u"1 + 2", Variant(3)},
      {u"2.5", Variant(2.5)},
      {u"4294967296", Variant(4294967296.0)},
      {u"true", Variant(true)},
      {u"null", Variant::Null()},
      {u"undefined", Variant()},
      {u"T(21)", Variant(42)},  // the default member
      {u"T.Twice(21)", Variant(42)},  // a property with an argument
      {u"typeof T.Echo", Variant(u"function")},
      {u"T.Echo(T) === T", Variant(true)},  // an object comes back as the same script object
      {u"[1,2].length", Variant(2)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Expected, Eval(c.Expression)) << StringToUTF8(c.Expression);
  EXPECT_TRUE(Errors.empty()) << StringToUTF8(LastError());

  // VT_DATE and Date.
  const TDateTime when = EncodeDateTime(2026, 12, 16, 8, 30, 15, 250);
  Probe->Value = Variant::FromDateTime(when);
  EXPECT_EQ(Variant(2026), Eval(u"T.Value.getFullYear()"));
  EXPECT_EQ(Variant(30), Eval(u"T.Value.getMinutes()"));
  const Variant back = Eval(u"T.Echo(T.Value)");
  ASSERT_EQ(varDate, VarType(back));
  EXPECT_NEAR(when, back.AsDateTime(), 1e-8);

  // Assignments reach the object.
  Eval(u"T.Value = 'set'");
  EXPECT_EQ(Variant(u"set"), Probe->Value);
}

TEST_F(JScriptDuktape, FailuresOfNativeCallsAreScriptErrors) {
  Open(String());
  struct TCase {
    const char16_t* Expression;
    const char16_t* Error;
  };
  const TCase cases[] = {
      {u"T.Nope", u"TypeError: Object doesn't support property or method 'Nope'"},
      {u"T.Nope = 1", u"TypeError: Object doesn't support property or method 'Nope'"},
      {u"T.Fail()", u"Error: boom"},
      {u"T.Echo({})", u"TypeError: A script object cannot be passed to a native object"},
      {u"T.Echo(function () {})", u"TypeError: A script object cannot be passed to a native object"},
      {u"new ActiveXObject('Scripting.FileSystemObject')", u"Error: ActiveXObject is not supported"},
      {u"GetObject('x')", u"Error: GetObject is not supported"},
      {u"new Enumerator(T)", u"Error: Enumerator is not supported"},
      {u"new VBArray(T)", u"Error: VBArray is not supported"},
  };
  for (const auto& c : cases) {
    Errors.clear();
    Eval(c.Expression);
    ASSERT_EQ(1u, Errors.size()) << StringToUTF8(c.Expression);
    EXPECT_EQ(c.Error, Errors[0].Description) << StringToUTF8(c.Expression);
    EXPECT_EQ(u"JavaScript runtime error", Errors[0].Source);
  }
  // The script may catch them.
  Errors.clear();
  EXPECT_EQ(Variant(u"caught boom"), Eval(u"try { T.Fail(); } catch (e) { 'caught ' + e.message }"));
  EXPECT_TRUE(Errors.empty());
  EXPECT_EQ(Variant(u"undefined"), Eval(u"typeof Duktape"));
}

TEST_F(JScriptDuktape, CompileAndRunErrorsCarryTheLine) {
  Open(u"var a = 1;\nvar b = ;\n");
  ASSERT_EQ(1u, Errors.size());
  EXPECT_EQ(u"JavaScript compilation error", Errors[0].Source);
  EXPECT_EQ(1, Errors[0].Line);
  EXPECT_EQ(-1, Errors[0].Char);
  EXPECT_EQ(String::npos, Errors[0].Description.find(u"(line"));

  Errors.clear();
  Open(u"var a = 1;\n\nnoSuchThing();\n");
  ASSERT_EQ(1u, Errors.size());
  EXPECT_EQ(u"JavaScript runtime error", Errors[0].Source);
  EXPECT_EQ(2, Errors[0].Line);
  EXPECT_NE(String::npos, Errors[0].Description.find(u"noSuchThing")) << StringToUTF8(Errors[0].Description);

  Errors.clear();
  Open(u"/*@cc_on @*/ var a;");
  ASSERT_EQ(1u, Errors.size());
  EXPECT_NE(String::npos, Errors[0].Description.find(u"@cc_on"));

  TScriptErrorInfo error;
  EXPECT_TRUE(Backend->CheckSyntax(u"var x = 1; if (x) { x++; }\nfunction f() { return x; }", error));
  EXPECT_FALSE(Backend->CheckSyntax(u"var x = 1;\nvar = ;", error));
  EXPECT_EQ(1, error.Line);
}

TEST_F(JScriptDuktape, NamesResolveInOrderAndDieWithTheEnvironment) {
  Probe->Value = Variant(u"item");
  Global->Value = Variant(u"global member");
  Open(u"var mine = 'declared'; function Value2() { return 'fn'; }");
  EXPECT_EQ(Variant(u"global member"), Eval(u"Value"));     // a member of a global item
  EXPECT_EQ(Variant(u"item"), Eval(u"T.Value"));            // an item by its name
  EXPECT_EQ(Variant(u"declared"), Eval(u"mine"));
  Eval(u"Value = 'through the item'");
  EXPECT_EQ(Variant(u"through the item"), Global->Value);
  Eval(u"var Value = 'own'");  // a name of the script's own wins over the item's
  EXPECT_EQ(Variant(u"own"), Eval(u"Value"));
  EXPECT_EQ(Variant(u"through the item"), Global->Value);
  Eval(u"implicitOne = 5");                                  // an implicit global
  EXPECT_EQ(Variant(5), Eval(u"implicitOne"));
  Eval(u"Math = 5; JSON = 'replaced'");                      // built-ins replaced for this script only
  EXPECT_EQ(Variant(u"numberstring"), Eval(u"typeof Math + typeof JSON"));
  Variant result;
  EXPECT_TRUE(Backend->Call(u"Value2", {}, result));
  EXPECT_EQ(Variant(u"fn"), result);
  EXPECT_FALSE(Backend->Call(u"NotAFunction", {}, result));
  EXPECT_FALSE(Backend->Call(u"mine", {}, result));

  // A later item is visible at once.
  Backend->AddItem({u"Late", Make<TScriptProbe>(), false, false});
  EXPECT_EQ(Variant(true), Eval(u"Late !== undefined && Late.Value === undefined"));

  // Nothing the script defined survives a close.
  Backend->Close();
  Open(String());
  EXPECT_EQ(Variant(u"undefinedundefined"), Eval(u"typeof mine + typeof implicitOne"));
  EXPECT_EQ(Variant(u"undefined"), Eval(u"typeof Late"));
  EXPECT_EQ(Variant(u"undefined"), Eval(u"typeof Value2"));
  EXPECT_EQ(Variant(u"objectobjectundefined"), Eval(u"typeof Math + typeof JSON + typeof Duktape"));
  EXPECT_TRUE(Errors.empty()) << StringToUTF8(LastError());
}

// What a script does to a built-in object lasts for its own run only; the next script finds the built-ins as
// they were made, whether the one before changed them or not.
TEST_F(JScriptDuktape, ChangesToBuiltInObjectsDoNotReachTheNextScript) {
  const char16_t* const pristine =
      u"typeof Math.leak + ',' + typeof [].extra + ',' + typeof ''.trim + ',' + Object.isFrozen(JSON) + ',' +"
      u" typeof Object.prototype.everywhere + ',' + typeof Math.max.tag + ',' + Array.prototype.join.call([1, 2]) +"
      u" ',' + Array.prototype.length + ',' + Math.min.hasOwnProperty('name') + ',' +"
      u" (Object.getPrototypeOf(Math) === Object.prototype)";
  const char16_t* const expected = u"undefined,undefined,function,false,undefined,undefined,1,2,0,true,true";
  struct TCase {
    const char16_t* Script;
    bool Changes;
  } cases[] = {
      {u"Math.leak = 1;", true},
      {u"Array.prototype.extra = function () { return 2; };", true},
      {u"String.prototype.trim = null;", true},
      {u"Object.freeze(JSON);", true},
      {u"Object.prototype.everywhere = 1;", true},
      {u"Math.max.tag = 'x';", true},
      {u"Array.prototype.join = function () { return 'joined'; };", true},
      {u"Array.prototype.length = 3;", true},  // an array's length is no property byte
      {u"delete Math.min.name;", true},         // a property taken away leaves the sizes as they were
      {u"Object.setPrototypeOf(Math, null);", true},
      {u"var own = 1; Math.max(1, 2); [3, 1].sort(); JSON.stringify({a: own});", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.Script));
    Open(c.Script);
    EXPECT_EQ(c.Changes, Variant(expected) != Eval(pristine)) << StringToUTF8(LastError());
    Backend->Close();
    Open(String());
    EXPECT_EQ(Variant(expected), Eval(pristine)) << StringToUTF8(LastError());
    Backend->Close();
  }
  EXPECT_TRUE(Errors.empty()) << StringToUTF8(LastError());
}

// A script is kept for the next run of its text only when that run finds it as a new open makes it: the
// program only declared, no run failed, and nothing it made or a built-in object was changed.
TEST_F(JScriptDuktape, AParkedScriptIsTakenUpOnlyWhileAsANewOpenWouldMakeIt) {
  const std::vector<TScriptItem> items{{u"T", Probe, false, false}, {u"G", Global, true, false}};
  const char16_t* const pristine =
      u"[typeof counter, typeof f.calls, typeof f.prototype.x, typeof Math.leak, typeof [].extra, typeof z, "
      u"typeof kept].join()";
  const char16_t* const expected = u"undefined,undefined,undefined,undefined,undefined,undefined,undefined";
  struct TCase {
    const char16_t* Program;
    const char16_t* Run;  // an expression evaluated after f()
    bool Kept;
  } cases[] = {
      {u"function f() { return T.Value; }", nullptr, true},
      {u"var declared; function f() { return declared; }\nfunction g() { return f(); }", u"g()", true},
      {u"function f() { eval('var z = 1'); return z; }", nullptr, true},  // a variable of the call's own
      {u"function f() { var local = [1]; local.push(2); return Math.max.apply(null, local); }", nullptr, true},
      {u"var started = 1; function f() { return started; }", nullptr, false},  // global code
      {u"function f() { return 1; } f();", nullptr, false},
      {u"function f() { counter = 1; }", nullptr, false},  // an implicit global
      {u"var counter; function f() { counter = 1; }", nullptr, false},
      {u"function f() { this.counter = 1; }", nullptr, false},
      {u"function f() { f.calls = 1; }", nullptr, false},  // a property of a function
      {u"function f() { f.prototype.x = 1; }", nullptr, false},
      {u"function f() { (0, eval)('var z = 1'); }", nullptr, false},  // a global by indirect eval
      {u"function f() { kept = T; }", nullptr, false},  // an item kept by the script
      {u"function f() { Math.leak = 1; }", nullptr, false},  // a built-in
      {u"function f() { Array.prototype.extra = 1; }", nullptr, false},
      {u"function f() { throw new Error('x'); }", nullptr, false},  // a failed run
      {u"function f() { return 1; }", u"counter = 2", false},        // evaluated code
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.Program));
    Errors.clear();
    Open(c.Program);
    Variant result;
    EXPECT_TRUE(Backend->Call(u"f", {}, result));
    if (c.Run) Eval(c.Run);
    // Settled for its action's next run, it stays open on the same terms (and open when it cannot stay).
    EXPECT_EQ(c.Kept, Backend->Settle());
    EXPECT_TRUE(Backend->IsOpen());
    EXPECT_EQ(c.Kept, Backend->Park());
    EXPECT_FALSE(Backend->IsOpen());
    EXPECT_EQ(c.Kept, Backend->Resume(c.Program, items));
    EXPECT_EQ(c.Kept, Backend->IsOpen());
    if (!c.Kept) Open(c.Program);
    EXPECT_EQ(Variant(expected), Eval(pristine)) << StringToUTF8(LastError());
    Backend->Close();
  }
}

// The script taken up again has the run's items, calls nothing while parked and goes for another text.
TEST_F(JScriptDuktape, AParkedScriptHasTheItemsOfTheRunThatTakesItUp) {
  const String program =
      u"function f() { return T.Value; }\nfunction g() { return typeof Other + ',' + typeof Value; }";
  Open(program);
  Probe->Value = Variant(u"first");
  Global->Value = Variant(u"global");
  Variant result;
  ASSERT_TRUE(Backend->Call(u"f", {}, result));
  EXPECT_EQ(Variant(u"first"), result);
  ASSERT_TRUE(Backend->Call(u"g", {}, result));
  EXPECT_EQ(Variant(u"undefined,string"), result);

  Ref<TScriptProbe> next = Make<TScriptProbe>();
  next->Value = Variant(u"next");
  const std::vector<TScriptItem> items{{u"Other", next, false, false}, {u"T", next, false, false}};
  ASSERT_TRUE(Backend->Park());
  EXPECT_FALSE(Backend->Call(u"f", {}, result));
  EXPECT_EQ(Variant::Null(), Eval(u"1"));
  ASSERT_TRUE(Backend->Resume(program, items));
  ASSERT_TRUE(Backend->Call(u"f", {}, result));
  EXPECT_EQ(Variant(u"next"), result);
  ASSERT_TRUE(Backend->Call(u"g", {}, result));
  EXPECT_EQ(Variant(u"function,undefined"), result);  // the global item "G" was the parked run's own
  EXPECT_EQ(Variant(u"next"), Eval(u"Other.Value"));
  EXPECT_TRUE(Errors.empty()) << StringToUTF8(LastError());

  ASSERT_TRUE(Backend->Park());
  EXPECT_FALSE(Backend->Resume(u"function g() {}", items));
  EXPECT_FALSE(Backend->IsOpen());
}

// A probe that tells when it is freed.
class TMortalProbe : public TScriptProbe {
 public:
  explicit TMortalProbe(bool& gone) : FGone(gone) {}
  ~TMortalProbe() override { FGone = true; }

 private:
  bool& FGone;
};

// A settled script keeps the script sides of the objects something else holds for its action's next run; an
// object only the runs held goes at the settle, as at the end of any run.
TEST_F(JScriptDuktape, ASettledScriptKeepsOnlyTheObjectsOthersHold) {
  Open(u"function f() { return T.Value.Echo(7); }");
  bool heldGone = false;
  Ref<TMortalProbe> held = Make<TMortalProbe>(heldGone);
  Probe->Value = Variant::FromDispatch(Ref<IDispatch>(held.get()));
  Variant result;
  for (Integer run = 1; run <= 2; ++run) {
    ASSERT_TRUE(Backend->Call(u"f", {}, result));
    EXPECT_EQ(Variant(7), result);
    ASSERT_TRUE(Backend->Settle());
    EXPECT_TRUE(Backend->IsOpen());
    EXPECT_EQ(run, held->Calls);
  }

  bool mortalGone = false;
  Probe->Value = Variant::FromDispatch(Ref<IDispatch>(Make<TMortalProbe>(mortalGone).get()));
  ASSERT_TRUE(Backend->Call(u"f", {}, result));
  Probe->Value = Variant::FromDispatch(Ref<IDispatch>(held.get()));  // only the script's side holds it now
  EXPECT_FALSE(mortalGone);
  ASSERT_TRUE(Backend->Settle());
  EXPECT_TRUE(mortalGone);
  ASSERT_TRUE(Backend->Call(u"f", {}, result));  // the script sides made again
  EXPECT_EQ(3, held->Calls);
  EXPECT_FALSE(heldGone);
  EXPECT_TRUE(Errors.empty()) << StringToUTF8(LastError());
}

TEST_F(JScriptDuktape, RunawayScriptsEndAsScriptErrors) {
  Open(String());
  // A catastrophic regular expression (some 2^40 steps): only the step limit ends it, with a RangeError.
  Eval(u"/(a+)+b/.test('aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa')");
  ASSERT_EQ(1u, Errors.size());
  EXPECT_NE(String::npos, Errors[0].Description.find(u"RangeError")) << StringToUTF8(Errors[0].Description);

  // Deep recursion, of script functions and through native code.
  for (const char16_t* text : {u"function f(n) { return f(n + 1) + 1; } f(0)",
                               u"var o = { toString: function () { return 'x' + o; } }; '' + o"}) {
    Errors.clear();
    Eval(text);
    ASSERT_EQ(1u, Errors.size()) << StringToUTF8(text);
    EXPECT_NE(String::npos, Errors[0].Description.find(u"RangeError")) << StringToUTF8(Errors[0].Description);
  }
}

// The native recursion on a thread with a small stack, as runner threads may have.
TEST_F(JScriptDuktape, DeepRecursionOnASmallStack) {
  Open(String());
  struct TRun {
    JScriptDuktape* Self;
  } run{this};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 1u << 20);
  pthread_t thread;
  ASSERT_EQ(0, pthread_create(
                   &thread, &attr,
                   [](void* p) -> void* {
                     static_cast<TRun*>(p)->Self->Eval(
                         u"var o = { toString: function () { return 'x' + o; } }; '' + o");
                     return nullptr;
                   },
                   &run));
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  ASSERT_EQ(1u, Errors.size());
  EXPECT_NE(String::npos, Errors[0].Description.find(u"RangeError")) << StringToUTF8(Errors[0].Description);
}

class JScriptDuktapeSmallHeap : public JScriptDuktape {
 protected:
  JScriptDuktapeSmallHeap() : JScriptDuktape(TDuktapeLimits{size_t(16) << 20}) {}
};

TEST_F(JScriptDuktapeSmallHeap, OutOfMemoryIsAScriptError) {
  Open(String());
  Eval(u"var s = 'x'; for (;;) s = s + s;");
  ASSERT_EQ(1u, Errors.size());
  EXPECT_NE(String::npos, Errors[0].Description.find(u"alloc")) << StringToUTF8(Errors[0].Description);
  // The heap works again once the script's values are gone.
  Backend->Close();
  Errors.clear();
  Open(String());
  EXPECT_EQ(Variant(3), Eval(u"1 + 2"));
}

class JScriptDuktapeConcurrency : public JScriptDuktape {};

TEST_F(JScriptDuktapeConcurrency, AnInterruptStopsLoopsThatCatchAndLoopsInNativeMembers) {
  for (const char16_t* text :
       {u"while (true) { try { for (;;) {} } catch (e) {} }", u"for (;;) { try { T.Value; } catch (e) {} }"}) {
    Open(String());
    std::atomic<bool> done{false};
    String message;
    std::thread runner([&] {
      try {
        Eval(text);
      } catch (const Exception& e) {
        message = e.Message();
      }
      done = true;
    });
    // Keep asking until the loop is running and has stopped.
    for (int i = 0; i < 2000 && !done; ++i) {
      SystemClock().Sleep(5);
      Backend->Interrupt();
    }
    runner.join();
    Backend->ClearInterrupt();
    EXPECT_TRUE(done);
    EXPECT_EQ(u"Script execution interrupted.", message) << StringToUTF8(text);
    // The back-end runs again afterwards.
    Backend->Close();
    Open(String());
    EXPECT_EQ(Variant(2), Eval(u"1 + 1"));
  }
}

}  // namespace
}  // namespace Kestrix::Testing
