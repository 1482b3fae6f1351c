/*
 * Drives the objects a script can see through IDispatch, as a script engine would: a name is
 * resolved to a DISPID and the id is then invoked with flags. Four objects are covered: a variable
 * namespace, the registered constants, the class list and the user variables of a script control.
 * Lookup resolves names, while Call and DispatchInvoke do the invoking. State outlives single
 * steps, since ids depend on earlier lookups and constants stay in a registry shared by the
 * process.
 */
#include <gtest/gtest.h>

#include "ActiveScripting/Kestrix.ActiveScripting.ClassWrapper.h"
#include "ActiveScripting/Kestrix.ActiveScripting.ConstantsWrapper.h"
#include "ActiveScripting/Kestrix.ActiveScripting.UserVarWrapper.h"
#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.DispatchWrapper.Registry.h"
#include "Core/Scripting/Kestrix.Core.Scripting.VariablesCollection.h"
#include "Kestrix.Core/Libraries/ScriptDispatch/DispatchTestSupport.h"
#include "Kestrix.Core/Core/Variables/VariablesTestSupport.h"

namespace Kestrix {
namespace {

using Testing::Call;

// An action whose variables are a namespace of the test.
class TNameSpaceAction : public TZCAction {
 public:
  // Set before the action is bound, and shared with the test, so a value put through the script
  // object can be checked on the namespace itself.
  Ref<IVariableNameSpace> NS;
  Ref<IVariableNameSpace> GetVariableNameSpace() override { return NS; }
};

class ScriptObjectsTest : public Testing::VariablesTest {};

// Names come by value because GetIDsOfNames is given a pointer to changeable strings. The ids are
// reset to one zero per name, so nothing from an earlier lookup survives; an empty list passes a
// count of zero, which the constants test relies on.
HRESULT Lookup(IDispatch* d, std::vector<String> names, std::vector<DISPID>& ids) {
  ids.assign(names.size(), 0);
  return d->GetIDsOfNames(TGUID{}, names.data(), static_cast<Integer>(names.size()), 0, ids.data());
}

TEST_F(ScriptObjectsTest, VariablesObject) {
  Ref<IVariableNameSpace> project = MakeNamespace(u"Project", TVariableScope::vtProject);
  Add(project, u"Alpha", u"one");
  Add(project, u"Beta", u"two");
  auto action = Make<TNameSpaceAction>();
  action->NS = project;
  Ref<TZCVariablesScriptObject> vars = Make<TZCVariablesScriptObject>();
  IDispatch* d = vars.get();
  std::vector<DISPID> ids;
  // Before SetAction even the fixed method names are unknown, so the object has no members at this
  // stage.
  EXPECT_EQ(DISP_E_UNKNOWNNAME, Lookup(d, {u"GetVariable"}, ids));  // no action bound
  vars->SetAction(action);

  EXPECT_EQ(Call(d, u"GetVariable", {Variant(u"alpha")}), Variant(u"one"));
  // A missing name answers E_INVALIDARG, while an index past the end answers E_FAIL below. Indexes
  // start at 0, so with two variables 2 is the first one out of range.
  Call(d, u"GetVariable", {Variant(u"Missing")}, E_INVALIDARG);
  EXPECT_EQ(Call(d, u"GetCount", {}), Variant(2));
  const Variant first = Call(d, u"GetVariableByIndex", {Variant(0)});
  // The order of the index is left open, so either name is accepted.
  EXPECT_TRUE(first == Variant(u"Alpha") || first == Variant(u"Beta"));
  Call(d, u"GetVariableByIndex", {Variant(2)}, E_FAIL);

  // Variables are members from 1000 on, numbered as they are first asked for.
  ASSERT_EQ(S_OK, Lookup(d, {u"BETA"}, ids));
  // Beta was added second but asked for first, so it gets 1000 and Alpha gets 1001. The invokes
  // below depend on that order.
  EXPECT_EQ(ids[0], 1000);
  ASSERT_EQ(S_OK, Lookup(d, {u"alpha"}, ids));
  EXPECT_EQ(ids[0], 1001);
  EXPECT_EQ(DISP_E_UNKNOWNNAME, Lookup(d, {u"Gamma"}, ids));
  Variant value;
  EXPECT_EQ(S_OK, DispatchInvoke(d, 1001, DISPATCH_PROPERTYGET, {}, &value));
  EXPECT_EQ(value, Variant(u"one"));
  EXPECT_EQ(S_OK, DispatchInvoke(d, 1001, DISPATCH_PROPERTYPUT, {Variant(u"uno")}, nullptr));
  EXPECT_EQ(project->GetVariableValue(u"Alpha"), Variant(u"uno"));

  struct TKind {
    Word Flags;
    HRESULT Expected;
  };
  // Flags are bits: 1 is a method call, 2 a property get, 4 a put and 8 a put by reference. A
  // method bit may go with a get (3) or a put (5, 9, 13), but get and put together (6) are
  // refused, as is 16, which has none of these bits.
  const TKind kinds[] = {{1, S_OK}, {2, S_OK}, {3, S_OK}, {4, S_OK}, {5, S_OK}, {8, S_OK}, {9, S_OK},
                         {12, S_OK}, {13, S_OK}, {16, DISP_E_MEMBERNOTFOUND}, {6, DISP_E_MEMBERNOTFOUND}};
  for (const auto& k : kinds) {
    std::vector<Variant> args;
    // An assignment needs the value to store; the other kinds are invoked without arguments.
    if (InvokeKindOf(k.Flags) == TInvokeKind::ikAssign) args.push_back(Variant(u"x"));
    EXPECT_EQ(k.Expected, DispatchInvoke(d, 1000, k.Flags, args, &value)) << k.Flags;
  }
  EXPECT_EQ(DISP_E_MEMBERNOTFOUND, DispatchInvoke(d, -1, DISPATCH_PROPERTYGET, {}, &value));

  // A new binding starts the numbering again.
  vars->SetAction(action);
  // Alpha was 1001 before and is 1000 now, although the same action was bound. An id kept from
  // before SetAction can therefore name a different variable.
  ASSERT_EQ(S_OK, Lookup(d, {u"alpha"}, ids));
  EXPECT_EQ(ids[0], 1000);
}

TEST(ScriptObjects, ConstantsAreASnapshot) {
  // The constants stay registered for the process: each run of the test registers a later one of its own.
  static int runs = 0;
  // With a fixed name, a repeated run in one process would find the constant registered before the
  // wrapper is made, and the lookup that must fail would succeed.
  const String later = u"ScriptObjectsTestLater" + IntToStr(++runs);
  TDispatchWrapperRegistry::RegisterConstant(u"ScriptObjectsTestFirst", Variant(Byte(7)));
  // Made between the two registrations: the first constant is in its snapshot, the later one is
  // not.
  Ref<TConstantsWrapper> constants = Make<TConstantsWrapper>();
  TDispatchWrapperRegistry::RegisterConstant(later, Variant(1));
  IDispatch* d = constants.get();
  std::vector<DISPID> ids;
  ASSERT_EQ(S_OK, Lookup(d, {u"scriptobjectstestfirst"}, ids));
  Variant v;
  EXPECT_EQ(S_OK, DispatchInvoke(d, ids[0], DISPATCH_PROPERTYGET, {}, &v));
  EXPECT_EQ(VarType(v), varByte);  // the registered type stays
  EXPECT_EQ(DISP_E_MEMBERNOTFOUND, DispatchInvoke(d, ids[0], DISPATCH_METHOD, {}, &v));
  EXPECT_EQ(DISP_E_UNKNOWNNAME, Lookup(d, {later}, ids));
  // One unknown name fails the whole lookup, even though the first name is known.
  EXPECT_EQ(DISP_E_UNKNOWNNAME, Lookup(d, {u"ScriptObjectsTestFirst", u"x"}, ids));
  EXPECT_EQ(E_INVALIDARG, Lookup(d, {}, ids));
  // A wrapper made now sees the later constant, which shows that the snapshot is taken at
  // construction. The temporary lives until the end of the statement, so the raw pointer stays
  // valid for the call.
  EXPECT_EQ(S_OK, Lookup(Make<TConstantsWrapper>().get(), {later}, ids));
}

TEST(ScriptObjects, ClassesObject) {
  Ref<IDispatch> classes = TClassDispatchWrapper::Instance();
  EXPECT_EQ(classes.get(), TClassDispatchWrapper::Instance().get());
  std::vector<DISPID> ids;
  // A class is a member of the object under its name, in any letter case. Getting it yields a
  // class object, whose Create returns the new instance as a dispatch Variant.
  ASSERT_EQ(S_OK, Lookup(classes.get(), {u"tstringlist"}, ids));
  Variant cls;
  ASSERT_EQ(S_OK, DispatchInvoke(classes.get(), ids[0], DISPATCH_PROPERTYGET, {}, &cls));
  Ref<IDispatch> listClass = Supports<IDispatch>(cls.AsInterface());
  ASSERT_TRUE(listClass);
  Variant list = Call(listClass.get(), u"Create", {});
  EXPECT_EQ(VarType(list), varDispatch);
  EXPECT_EQ(DISP_E_UNKNOWNNAME, Lookup(classes.get(), {u"TNoSuchClass"}, ids));
}

// Holds a single user variable, "Version" with id 5. Other ids read as an empty Variant and refuse
// a write, and other names resolve to -1, which the wrapper turns into DISP_E_UNKNOWNNAME.
class TFakeControl : public TInterfacedObject, public virtual IKestrixActiveScriptingControl {
 public:
  Variant Stored = Variant(u"start");
  String InternalGetScriptText() override { return String(); }
  String GetLanguage() override { return u"VBScript"; }
  void ScriptError(const TScriptErrorInfo&) override {}
  Variant GetUserVar(Integer id) override { return id == 5 ? Stored : Variant(); }
  HRESULT SetUserVar(Integer id, const Variant& value) override {
    if (id != 5) return DISP_E_MEMBERNOTFOUND;
    Stored = value;
    return S_OK;
  }
  Integer GetUserVarID(const String& name) override { return AnsiSameText(name, u"Version") ? 5 : -1; }
  std::vector<Integer> GetBreakPoints() override { return {}; }
};

TEST(ScriptObjects, UserVariablesGoThroughTheControl) {
  auto control = Make<TFakeControl>();
  // The wrapper is built from a raw pointer. The control is declared first, so it is destroyed
  // after the wrapper.
  Ref<TUserVarWrapper> vars = Make<TUserVarWrapper>(control.get());
  IDispatch* d = vars.get();
  EXPECT_EQ(Call(d, u"version", {}), Variant(u"start"));
  DISPID id = -1;
  ASSERT_EQ(S_OK, DispatchGetIDOfName(d, u"Version", id));
  EXPECT_EQ(S_OK, DispatchInvoke(d, id, DISPATCH_PROPERTYPUT, {Variant(u"2.0")}, nullptr));
  EXPECT_EQ(control->Stored, Variant(u"2.0"));
  EXPECT_EQ(DISP_E_UNKNOWNNAME, DispatchGetIDOfName(d, u"Other", id));
  EXPECT_EQ(DISP_E_MEMBERNOTFOUND, DispatchInvoke(d, 5, 16, {}, nullptr));
}

}  // namespace
}  // namespace Kestrix
