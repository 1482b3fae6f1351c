// The execute, validate and design-time contexts forward to the information object SetContext gave them, and
// reach nothing once they are emptied.
#include <functional>

#include "Core/FileSets/Kestrix.Core.FileSets.Service.h"
#include "Core/ProjectObjects/Kestrix.Core.ProjectObjects.Interfaces.h"
#include "Core/PropertySets/Kestrix.Core.PropertySets.Interfaces.h"
#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.DispatchBase.h"
#include "Libraries/ZC80ActionCtx/ZC80ActionCtx.h"
#include "RTL/ComObj.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

using Testing::MessageOf;

// Records each call with its arguments; answers fixed values.
class TRecordingActionInfo : public TInterfacedObject, public virtual IActionInfoPrivate {
 public:
  // The flag belongs to the caller and must outlive this object, because the destructor writes to
  // it. It shows when the last reference has gone.
  explicit TRecordingActionInfo(bool* alive) : FAlive(alive) { *FAlive = true; }
  ~TRecordingActionInfo() override { *FAlive = false; }
  void PrivateSendLogMessage(const String& text, Integer tag) override { Log(u"SendLog(" + text + u"," + IntToStr(tag) + u")"); }
  void PrivateSendProgressMessage(const String& text, Integer percent) override {
    Log(u"Progress(" + text + u"," + IntToStr(percent) + u")");
  }
  // The comma expression records the call first and then yields the fixed answer; the other
  // one-line members that return a value do the same.
  bool PrivateExecuteScriptEvent(const String& name) override { return Log(u"ScriptEvent(" + name + u")"), true; }
  String PrivateExpandExpression(const String& e, bool flag) override {
    return Log(u"Expand(" + e + u"," + BoolToStr(flag, true) + u")"), u"expanded";
  }
  bool PrivateTryExpandExpression(const String& n, const String& e, bool r, String& text) override {
    Log(u"TryExpand(" + n + u"," + e + u"," + BoolToStr(r, true) + u")");
    // This text and the true answer differ from the "valid" and false of
    // PrivateTryExpandExpressionValidate, so a context that forwarded to the wrong one of the two
    // would be noticed.
    text = u"tried";
    return true;
  }
  // A null answer lets the tests check that a context passes on a missing object as it is.
  Ref<IInterface> GetScriptEvents() override { return Log(u"ScriptEvents()"), nullptr; }
  void PrivateSendValidationErrorMessage(const String& p, const String& m) override {
    Log(u"ValidationError(" + p + u"," + m + u")");
  }
  Ref<IVariablesList> PrivateGetVariablesList(bool flag) override {
    // A real list, unlike the null from GetScriptEvents, so the tests also see an object travel
    // back through the script call.
    return Log(u"VariablesList(" + BoolToStr(flag, true) + u")"), CoVariablesList::Create();
  }
  void PrivateSetVariable(const String& n, const Variant& v) override { Log(u"SetVariable(" + n + u"," + VarToStr(v) + u")"); }
  Ref<IInterface> PrivateGetOptionsObject(const String& c, const String& n) override {
    return Log(u"Options(" + c + u"," + n + u")"), nullptr;
  }
  bool PrivateTryExpandExpressionValidate(const String& n, const String& e, bool r, String& text) override {
    Log(u"TryExpandValidate(" + n + u"," + e + u"," + BoolToStr(r, true) + u")");
    text = u"valid";
    return false;
  }
  String DecryptString(const String& t) override { return Log(u"Decrypt(" + t + u")"), u"plain"; }
  String EncryptString(const String& t) override { return Log(u"Encrypt(" + t + u")"), u"cipher"; }
  Variant PrivateGetVariable(const String& n) override { return Log(u"GetVariable(" + n + u")"), Variant(42); }
  bool Get_IsStopSignalled() override { return Log(u"IsStopSignalled()"), true; }
  void PrivateStartMessageGroup(const String& t) override { Log(u"StartGroup(" + t + u")"); }
  void PrivateEndMessageGroup() override { Log(u"EndGroup()"); }
  void PrivateSendOptionsValidationError(const String& m) override { Log(u"OptionsError(" + m + u")"); }
  void PrivateSendStringMetric(const String& c, const String& m, const String& v) override {
    Log(u"StringMetric(" + c + u"," + m + u"," + v + u")");
  }
  void PrivateSendIntegerMetric(const String& c, const String& m, Integer v) override {
    Log(u"IntegerMetric(" + c + u"," + m + u"," + IntToStr(v) + u")");
  }
  void PrivateSetLogTitle(const String& t) override { Log(u"LogTitle(" + t + u")"); }

  // Entries run together in call order, each ended by a semicolon. Tests compare the whole text,
  // so an extra or repeated call fails as surely as a missing one.
  String Calls;

 private:
  void Log(const String& call) { Calls += call + u";"; }
  bool* FAlive;
};

// One script call with what it should cause. An empty Result means that no object may come back,
// the text "<object>" means that some object must, and any other value is compared as text.
struct TForwardCase {
  const char16_t* Member;
  std::vector<Variant> Args;
  // Empty when the context must answer by itself, as for Get_IsContextValid, without reaching the
  // information object.
  const char16_t* Recorded;
  Variant Result;
};

// Calls a member by name, as a script would: the name is turned into an id, then invoked. The
// HRESULT goes back unchecked because callers expect success in some cases and a raised error in
// others.
HRESULT CallContext(const Ref<IInterface>& context, const String& member, std::vector<Variant> args, Variant& result,
                    TExcepInfo& info) {
  Ref<IDispatch> dispatch = Supports<IDispatch>(context);
  DISPID id = 0;
  // An unknown name is reported here but does not stop the helper, which goes on to invoke with
  // whatever id it has.
  EXPECT_EQ(S_OK, DispatchGetIDOfName(dispatch.get(), member, id)) << ToUTF8(member);
  // Both flags are passed, so methods and property getters can be called the same way.
  return DispatchInvoke(dispatch.get(), id, DISPATCH_METHOD | DISPATCH_PROPERTYGET, std::move(args), &result, &info);
}

// Tests use the helpers in a fixed order: SetFor fills the context, ExpectForwards calls its
// members, ExpectReleased empties it. The last one also clears Info and Store, so ExpectForwards
// cannot run after it.
class ActionContexts : public ::testing::Test {
 protected:
  void SetFor(const Ref<IInterface>& context) {
    Ref<ICustomActionContextBuilder> builder = Supports<ICustomActionContextBuilder>(context);
    // A failed assertion leaves only this helper, not the test that called it.
    ASSERT_TRUE(builder);
    // Only the information object and the property store are real; the last three arguments stay
    // null.
    builder->SetContext(Info, Store, nullptr, nullptr, nullptr);
  }
  // Each member through the script interface: what reached the information object, and the answer.
  void ExpectForwards(const Ref<IInterface>& context, const std::vector<TForwardCase>& cases) {
    for (const TForwardCase& c : cases) {
      // Clears the record so that each case sees its own calls alone.
      Info->Calls.clear();
      Variant result;
      TExcepInfo info;
      // A failed call ends the loop, since the result would mean nothing; the checks after it only
      // report, and later cases still run.
      ASSERT_EQ(S_OK, CallContext(context, c.Member, c.Args, result, info)) << ToUTF8(String(c.Member));
      EXPECT_EQ(String(c.Recorded), Info->Calls) << ToUTF8(String(c.Member));
      // This checks only that no object came back, which suits members without a result as well as
      // those that answer with a null object.
      if (c.Result.IsEmpty())
        EXPECT_FALSE(VariantInterface(result)) << ToUTF8(String(c.Member));
      else if (VarToStr(c.Result) == u"<object>")
        EXPECT_TRUE(VariantInterface(result)) << ToUTF8(String(c.Member));
      else
        EXPECT_EQ(VarToStr(c.Result), VarToStr(result)) << ToUTF8(String(c.Member));
    }
  }
  // After the empty SetContext: the information object is gone and every member but the validity raises.
  void ExpectReleased(const Ref<IInterface>& context, const std::vector<String>& members) {
    // An empty SetContext is how a context is told to let go of everything; the context object
    // itself lives on and must still answer calls.
    Supports<ICustomActionContextBuilder>(context)->SetContext(nullptr, nullptr, nullptr, nullptr, nullptr);
    // The fixture drops its own references before looking at Alive. The flag can then be false
    // only if the context has let go of the information object too.
    Info = nullptr;
    Store = nullptr;
    EXPECT_FALSE(Alive);
    for (const String& member : members) {
      Variant result;
      TExcepInfo info;
      // Every member gets the same four arguments, whatever it takes. Even one such as ActionInfo,
      // which needs none, must report the lost context and not a wrong argument count.
      const HRESULT hr = CallContext(context, member, {Variant(u"1"), Variant(u"2"), Variant(u"3"), Variant(u"")},
                                     result, info);
      // The one member that must still answer after release: a caller can ask it whether the
      // context is usable without risking an error.
      if (member == u"Get_IsContextValid") {
        EXPECT_EQ(S_OK, hr);
        EXPECT_FALSE(result.AsBoolean());
        continue;
      }
      EXPECT_EQ(DISP_E_EXCEPTION, hr) << ToUTF8(member);
      // The description travels in the exception info, so a script sees the same text that a
      // direct call raises.
      EXPECT_EQ(u"Context is no longer valid", info.bstrDescription) << ToUTF8(member);
    }
  }

  // Must stay declared before Info. Members are initialised in this order, so a later initialiser
  // would set the flag back to false after the constructor had made it true; they are destroyed in
  // reverse, so the flag still exists when the object's destructor writes to it.
  bool Alive = false;
  Ref<TRecordingActionInfo> Info = Make<TRecordingActionInfo>(&Alive);
  Ref<IPropertyStore> Store = CoPropertyStoreImpl::Create();
};

TEST_F(ActionContexts, ExecuteContextForwardsEachMemberThenReleasesAll) {
  Ref<ICustomActionExecuteContext> context = CoCustomActionExecuteContext::Create();
  // A context that was never filled raises the same error as one that has been emptied.
  EXPECT_EQ(u"Context is no longer valid", MessageOf([&] { context->Properties(); }));
  SetFor(context);
  // Compares identity: the context must hand back the very objects it was given, not copies or
  // wrappers.
  EXPECT_TRUE(context->Properties() == Store);
  EXPECT_TRUE(context->ActionInfo() == Info);
  // The script names differ from the recorded ones, which come from the information object. The
  // fourth argument of TryExpandExpression only fills the place of the out text, so the record
  // shows just three.
  ExpectForwards(context, {
                              {u"SendLogMessage", {Variant(u"hello"), Variant(2)}, u"SendLog(hello,2);", Variant()},
                              {u"SendProgressMessage", {Variant(u"half"), Variant(50)}, u"Progress(half,50);", Variant()},
                              {u"ExecuteScriptEvent", {Variant(u"OnX")}, u"ScriptEvent(OnX);", Variant(true)},
                              {u"ExpandExpression", {Variant(u"%A%"), Variant(true)}, u"Expand(%A%,True);", Variant(u"expanded")},
                              {u"TryExpandExpression", {Variant(u"P"), Variant(u"%B%"), Variant(false), Variant(u"")},
                               u"TryExpand(P,%B%,False);", Variant(true)},
                              {u"ScriptEvents", {}, u"ScriptEvents();", Variant()},
                              {u"GetVariablesList", {Variant(true)}, u"VariablesList(True);", Variant(u"<object>")},
                              {u"SetVariable", {Variant(u"V"), Variant(5)}, u"SetVariable(V,5);", Variant()},
                              {u"GetOptionsObject", {Variant(u"Cat"), Variant(u"Name")}, u"Options(Cat,Name);", Variant()},
                              {u"DecryptString", {Variant(u"x")}, u"Decrypt(x);", Variant(u"plain")},
                              {u"EncryptString", {Variant(u"y")}, u"Encrypt(y);", Variant(u"cipher")},
                              {u"GetVariable", {Variant(u"V")}, u"GetVariable(V);", Variant(42)},
                              {u"Get_IsStopSignalled", {}, u"IsStopSignalled();", Variant(true)},
                              {u"StartMessageGroup", {Variant(u"G")}, u"StartGroup(G);", Variant()},
                              {u"EndMessageGroup", {}, u"EndGroup();", Variant()},
                              {u"SendStringMetric", {Variant(u"c"), Variant(u"m"), Variant(u"v")}, u"StringMetric(c,m,v);", Variant()},
                              {u"SendIntegerMetric", {Variant(u"c"), Variant(u"m"), Variant(7)}, u"IntegerMetric(c,m,7);", Variant()},
                              {u"SetLogTitle", {Variant(u"T")}, u"LogTitle(T);", Variant()},
                              {u"Get_IsContextValid", {}, u"", Variant(true)},
                          });
  // The text of a try goes back through the interface's out argument.
  String text;
  // Called directly, because the table checks only the true or false answer of the script call and
  // not the text handed back.
  EXPECT_TRUE(context->TryExpandExpression(u"P", u"%B%", true, text));
  EXPECT_EQ(u"tried", text);
  // The list mixes forwarding members with getters of stored objects, since both must refuse once
  // the context is empty. FileSetService is called only here.
  ExpectReleased(context, {u"SendLogMessage", u"ExpandExpression", u"GetVariable", u"SetLogTitle", u"ActionInfo",
                           u"Properties", u"FileSetService", u"Get_IsContextValid"});
}

TEST_F(ActionContexts, ValidateContextRecordsErrorsThroughTheInformationObject) {
  Ref<ICustomActionValidateContext> context = CoCustomActionValidateContext::Create();
  SetFor(context);
  // AddError arrives at the information object as a validation error, with the property name first
  // and the message second.
  ExpectForwards(context, {
                              {u"AddError", {Variant(u"Path"), Variant(u"is empty")}, u"ValidationError(Path,is empty);", Variant()},
                              {u"TryExpandExpressionValidate", {Variant(u"P"), Variant(u"%C%"), Variant(true), Variant(u"")},
                               u"TryExpandValidate(P,%C%,True);", Variant(false)},
                              {u"SendOptionsValidationError", {Variant(u"bad")}, u"OptionsError(bad);", Variant()},
                              {u"DecryptString", {Variant(u"z")}, u"Decrypt(z);", Variant(u"plain")},
                          });
  String text;
  // The answer is false, yet the text is filled in, so the context must pass both back and not
  // drop the text on failure.
  EXPECT_FALSE(context->TryExpandExpressionValidate(u"P", u"%C%", true, text));
  EXPECT_EQ(u"valid", text);
  ExpectReleased(context, {u"AddError", u"TryExpandExpressionValidate", u"SendOptionsValidationError", u"Properties",
                           u"Get_IsContextValid"});
}

TEST_F(ActionContexts, DesignTimeContextCarriesWhatSetContextGave) {
  Ref<ICustomActionDesignTimeContext> context = CoCustomActionDesignTimeContext::Create();
  SetFor(context);
  EXPECT_TRUE(context->Properties() == Store);
  // SetFor passes null for the services, and on a filled context the getter returns that null
  // without raising; only an emptied context raises.
  EXPECT_FALSE(context->PropertySetService());
  ExpectForwards(context, {{u"GetVariable", {Variant(u"W")}, u"GetVariable(W);", Variant(42)}});
  // GetVariablesList and ExpandExpression are not called before the release here, so this checks
  // only that they refuse afterwards.
  ExpectReleased(context, {u"ExpandExpression", u"GetVariablesList", u"ActionInfo", u"Get_IsContextValid"});
}

}  // namespace
}  // namespace Kestrix
