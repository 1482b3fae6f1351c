/*
 * Lets late-bound callers, such as scripts, work on an action through dispatch objects driven by
 * member tables. A call arrives at Invoke with a number that was looked up by name; the table row
 * for that number holds a lambda which unpacks the arguments and calls a typed method.
 * TZCActionInfo holds the action weakly and checks that it is alive before using it, then either
 * calls the action directly or passes it to the shared ActionInfoOps functions. Those functions
 * hand back script events and option objects inside small wrappers, which share one lookup routine
 * and one property-read routine.
 */
#include "Core/Actions/Kestrix.Core.Actions.ActionInfo.h"

#include "Core/Actions/Kestrix.Core.Actions.BaseDotNetBacked.h"

#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.PackageDef.h"
#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.Service.h"
#include "Core/Actions/Kestrix.Core.Actions.BaseUserAction.h"
#include "Core/Actions/Kestrix.Core.Actions.Interfaces.h"
#include "Core/Options/Kestrix.Core.Options.Interfaces.h"
#include "Core/Variables/Kestrix.Core.Variables.Interfaces.h"
#include "Core/Scripting/Kestrix.Core.Scripting.Service.h"
#include "Libraries/ZC80ActionCtx/ZC80ActionCtx.h"
#include "RTL/Classes.h"

namespace Kestrix {

// Raised as an EOleSysError so that the E_UNEXPECTED code travels with the text.
// TZCActionInfo::Invoke builds the same error without throwing it.
void RaiseActionInfoGone() { throw EOleSysError(u"The action is no longer available", E_UNEXPECTED); }

namespace {

// A missing object becomes a Null variant, which a script can test for, rather than a dispatch
// variant with nothing in it.
Variant ActionInfoDispatchOf(const Ref<IInterface>& object) {
  return object ? Variant::FromDispatch(object) : Variant::Null();
}

// The small automation objects below: read-only properties in a member table, a row's MinArgs of 1 for one
// that takes its first argument. A name's number from the table; a call other than a read E_NOTIMPL, a missing
// argument DISP_E_BADPARAMCOUNT, a Null one E_INVALIDARG.
template <class TSelf>
HRESULT ActionInfoIDOfName(const String* names, Integer nameCount, DISPID* ids) {
  // Only the first name, the member's own, is resolved. Any further names, which in a dispatch
  // lookup are argument names, get no number.
  if (nameCount < 1) return DISP_E_UNKNOWNNAME;
  ids[0] = TSelf::DispatchMembers().IDOfName(names[0]);
  return ids[0] < 0 ? DISP_E_UNKNOWNNAME : S_OK;
}

// Shared by the three wrappers below. The checks run in a fixed order: the member must exist, the
// call must be a read, then the argument is examined. An unknown number therefore answers
// DISP_E_MEMBERNOTFOUND even when the call is a write.
template <class TSelf>
HRESULT ActionInfoGetOnly(TSelf& self, DISPID dispID, Word flags, TDispParams& params, Variant* varResult,
                          TExcepInfo* excepInfo) {
  const TDispatchTable<TSelf>& table = TSelf::DispatchMembers();
  // Negative for a number that has no row in the table; otherwise 0 or 1 in the tables that use
  // this routine.
  const int needs = table.MinArgCount(dispID);
  if (needs < 0) return DISP_E_MEMBERNOTFOUND;
  if ((flags & DISPATCH_PROPERTYGET) == 0) return E_NOTIMPL;
  Variant argument;
  if (needs > 0) {
    if (params.cArgs < 1) return DISP_E_BADPARAMCOUNT;
    // Dispatch arguments are stored last to first, so the first one written by the caller has the
    // highest index. With one argument that is index 0, with two it is index 1.
    argument = params.Arg(params.cArgs - 1);
    if (argument.IsNull()) return E_INVALIDARG;
  }
  try {
    Variant result;
    // The getter sees a span of exactly one argument or none, matching the row. That is why the
    // lambdas with a MinArgs of 1 can read a[0] without testing the size.
    if (!table.Get(self, dispID, result, std::span<Variant>(&argument, needs > 0 ? size_t{1} : size_t{0}))) return E_FAIL;
    // Copied out only after the getter has succeeded, so a failed read leaves the caller's variant
    // as it was. A caller that wants no result passes null.
    if (varResult) *varResult = result;
    return S_OK;
  } catch (const Exception& e) {
    // Turns the exception into an HRESULT and fills the error record, since a dispatch caller
    // expects a code and not a C++ exception.
    return DispatchExceptionAnswer(e, excepInfo);
  }
}

// One script event of an action: its name and parameters.
class TZCCustomScriptEventWrapper : public TDispatchObject {
 public:
  explicit TZCCustomScriptEventWrapper(const Ref<IZCActionScript>& script) : FScript(script) {}
  static const TDispatchTable<TZCCustomScriptEventWrapper>& DispatchMembers() {
    using S = TZCCustomScriptEventWrapper;
    using A = std::span<Variant>;
    // Built once, on the first call, and shared by every instance. The lambdas capture nothing and
    // get their object as the parameter s.
    static const TDispatchTable<S> table{
        {u"eventname", 100, dkProperty, 0, [](S& s, A) { return Variant(s.FScript->GetName()); }},
        {u"parametercount", 101, dkProperty, 0, [](S& s, A) { return Variant(s.FScript->GetParams()->GetCount()); }},
        {u"parameternames", 102, dkProperty, 1,
         [](S& s, A a) {
           // Looked up by position. An index for which no parameter comes back reads as an empty
           // string.
           Ref<IZCActionScriptParameter> p = s.FScript->GetParams()->GetItem(a[0].AsInteger());
           return Variant(p ? p->GetName() : String());
         }},
        {u"parametervalues", 103, dkProperty, 1,
         [](S& s, A a) {
           // Looked up by name, unlike parameternames. A script can walk the names by index and
           // use each one as the key here; an unknown name reads as Null.
           Ref<IZCActionScriptParameter> p = s.FScript->GetParams()->GetByName(VarToStr(a[0]));
           return p ? p->GetValue() : Variant::Null();
         }},
    };
    return table;
  }
  // The table has property rows only, so no number is ever reported as a method.
  bool IsMethod(DISPID) override { return false; }
  HRESULT GetIDsOfNames(const TGUID&, const String* names, Integer nameCount, LCID, DISPID* ids) override {
    return ActionInfoIDOfName<TZCCustomScriptEventWrapper>(names, nameCount, ids);
  }
  HRESULT Invoke(DISPID dispID, const TGUID&, LCID, Word flags, TDispParams& params, Variant* varResult,
                 TExcepInfo* excepInfo, Cardinal*) override {
    // Writes are handled before the shared routine is reached, because that routine answers
    // E_NOTIMPL to anything that is not a read.
    if ((flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0) {
      // 103 is parametervalues, the one member that can be written. The number must stay in step
      // with its row in the table.
      if (dispID != 103) return E_NOTIMPL;
      // A write needs two arguments: the parameter's name and the new value.
      if (params.cArgs < 2) return DISP_E_BADPARAMCOUNT;
      // For parametervalues("X") = 5 there are two arguments in reverse order: Arg(1) is "X" and
      // Arg(0) is 5. A name that matches no parameter is ignored and the call still answers S_OK.
      if (Ref<IZCActionScriptParameter> p = FScript->GetParams()->GetByName(VarToStr(params.Arg(params.cArgs - 1))))
        p->SetValue(params.Arg(0));
      return S_OK;
    }
    return ActionInfoGetOnly(*this, dispID, flags, params, varResult, excepInfo);
  }

 private:
  Ref<IZCActionScript> FScript;
};

// The package-defined events of an action.
class TZCCustomActionEventsWrapper : public TDispatchObject {
 public:
  explicit TZCCustomActionEventsWrapper(const Ref<IZCCustomActionEvents>& action) : FAction(action) {}
  static const TDispatchTable<TZCCustomActionEventsWrapper>& DispatchMembers() {
    using S = TZCCustomActionEventsWrapper;
    using A = std::span<Variant>;
    static const TDispatchTable<S> table{
        {u"actionevents", 100, dkProperty, 1,
         [](S& s, A a) {
           // The action lists its base events first, and callers count from the first event after
           // them. With 3 base events out of 5 scripts, index 0 reads script 3 and index 1 reads
           // script 4; index 2 would be script 5, which is past the end, and gives Null. The count
           // member uses the same subtraction and answers 2.
           const Integer index = a[0].AsInteger(), base = s.FAction->GetBaseEventCount();
           if (index < 0 || base + index >= s.FAction->GetScriptCount()) return Variant::Null();
           return Wrap(s.FAction->GetScript(base + index));
         }},
        {u"actioneventsbyname", 101, dkProperty, 1,
         [](S& s, A a) { return Wrap(s.FAction->GetScriptByName(VarToStr(a[0]))); }},
        {u"count", 102, dkProperty, 0,
         [](S& s, A) { return Variant(s.FAction->GetScriptCount() - s.FAction->GetBaseEventCount()); }},
    };
    return table;
  }
  bool IsMethod(DISPID) override { return false; }
  HRESULT GetIDsOfNames(const TGUID&, const String* names, Integer nameCount, LCID, DISPID* ids) override {
    return ActionInfoIDOfName<TZCCustomActionEventsWrapper>(names, nameCount, ids);
  }
  HRESULT Invoke(DISPID dispID, const TGUID&, LCID, Word flags, TDispParams& params, Variant* varResult,
                 TExcepInfo* excepInfo, Cardinal*) override {
    return ActionInfoGetOnly(*this, dispID, flags, params, varResult, excepInfo);
  }

 private:
  static Variant Wrap(const Ref<IZCActionScript>& script) {
    // An event name that is not found ends up here as a null script and is answered with Null.
    if (!script) return Variant::Null();
    // Makes a new wrapper on each call. Two reads of the same event give two objects over one
    // script, so a parameter value set through one is visible through the other.
    return Variant::FromDispatch(Ref<IInterface>(static_cast<IInterface*>(New<TZCCustomScriptEventWrapper>(script))));
  }
  Ref<IZCCustomActionEvents> FAction;
};

// A package option object: its property store and names.
class TZCCustomOptionsObjectWrapper : public TDispatchObject {
 public:
  // OptionsObject below passes two interfaces of the same object: one gives the property store,
  // the other the category and name.
  TZCCustomOptionsObjectWrapper(const Ref<IZCCustomOptionsObject>& options, const Ref<IZCOptionsObject>& base)
      : FOptions(options), FBaseOptions(base) {}
  static const TDispatchTable<TZCCustomOptionsObjectWrapper>& DispatchMembers() {
    using S = TZCCustomOptionsObjectWrapper;
    using A = std::span<Variant>;
    // The category and name come from the base interface; only the property store needs the custom
    // one.
    static const TDispatchTable<S> table{
        {u"category", 100, dkProperty, 0, [](S& s, A) { return Variant(s.FBaseOptions->GetOptionsCategory()); }},
        {u"name", 101, dkProperty, 0, [](S& s, A) { return Variant(s.FBaseOptions->GetOptionsName()); }},
        {u"properties", 102, dkProperty, 0,
         [](S& s, A) { return ActionInfoDispatchOf(s.FOptions->GetPropertyStore()); }},
    };
    return table;
  }
  bool IsMethod(DISPID) override { return false; }
  HRESULT GetIDsOfNames(const TGUID&, const String* names, Integer nameCount, LCID, DISPID* ids) override {
    return ActionInfoIDOfName<TZCCustomOptionsObjectWrapper>(names, nameCount, ids);
  }
  HRESULT Invoke(DISPID dispID, const TGUID&, LCID, Word flags, TDispParams& params, Variant* varResult,
                 TExcepInfo* excepInfo, Cardinal*) override {
    return ActionInfoGetOnly(*this, dispID, flags, params, varResult, excepInfo);
  }

 private:
  // Both references are held for the wrapper's lifetime, so the options object outlives the call
  // that looked it up.
  Ref<IZCCustomOptionsObject> FOptions;
  Ref<IZCOptionsObject> FBaseOptions;
};

}  // namespace

// ---- Shared operations --------------------------------------------------------------------------------------

bool ActionInfoOps::ExecuteScriptEvent(TZCAction& action, const Ref<IPropertyStore>& store, const String& eventName) {
  // False here means that the action has no event of this name. An event with a blank script,
  // including one of spaces only, counts as handled and answers true without running anything.
  Ref<IZCActionScript> script = action.GetScriptByName(eventName);
  if (!script) return false;
  if (Trim(script->GetScript()).empty()) return true;
  Ref<IZCActionScriptParams> params = script->GetParams();
  // Sets a parameter only if the event declares it, so an event without Action or ActionProperties
  // still runs.
  auto set = [&](const char16_t* name, const Variant& value) {
    if (Ref<IZCActionScriptParameter> p = params->GetByName(name)) p->SetValue(value);
  };
  // Clears both parameters on every way out, including an exception from the script, so that they
  // do not go on holding references to the action object and the store. It is declared before the
  // values are set, so a failure between the two is covered as well.
  struct TReset {
    decltype(set)& Set;
    ~TReset() {
      // An exception leaving a destructor would end the program, hence the catch-all.
      try {
        Set(u"Action", Variant::Null());
        Set(u"ActionProperties", Variant::Null());
      } catch (...) {
        // Parameters only hold values here.
      }
    }
  } reset{set};
  // Stays empty if the wrapper cannot be made. The event then runs with an empty Action instead of
  // failing.
  Variant scriptObject;
  try {
    scriptObject = CoreScriptingService()->GetDispatchWrapper(&action, false);
  } catch (const Exception&) {
    // Without a scripting service the script sees no action object.
  }
  set(u"Action", scriptObject);
  set(u"ActionProperties", ActionInfoDispatchOf(Supports<IDispatch>(store)));
  // Required by the call but dropped afterwards; the caller learns only what ExecuteScript returns
  // as its bool.
  Variant result;
  return action.ExecuteScript(eventName, result);
}

// Expands the expression and turns a failure into a validation message against the property. The
// message is recorded only for an action derived from TZCBaseUserAction; for others the false
// result is all the caller gets.
bool ActionInfoOps::TryExpandExpressionValidate(TZCAction& action, const String& propertyName,
                                                const String& expression, bool required, String& text) {
  auto* user = dynamic_cast<TZCBaseUserAction*>(&action);
  String result;
  try {
    result = action.ExpandExpression(expression, true);
  } catch (const Exception& e) {
    if (user) user->AddValidationErrorMessage(propertyName, e.Message());
    return false;
  }
  // Tests for an empty result without trimming, so an expression that expands to a single space
  // passes even when the property is required.
  if (required && result.empty()) {
    if (user) user->AddValidationErrorMessage(propertyName, Format(u"Property %s cannot be blank!", {propertyName}));
    return false;
  }
  // Written only on success; after a false result the caller's text is unchanged.
  text = result;
  return true;
}

Ref<IVariablesList> ActionInfoOps::VariablesList(TZCAction& action, bool flag) {
  Ref<IVariablesList> list = CoVariablesList::Create();
  // Names can be added only through the builder interface. A list that does not offer it is
  // returned as it was created.
  Ref<IVariablesListBuilder> builder = Supports<IVariablesListBuilder>(list);
  if (!builder) return list;
  TStringList names;
  // The action fills a plain string list first, and its names are then copied one by one in the
  // same order.
  action.GetVariablesList(&names, flag, TVariableScopes(), false, TVariableTypes());
  for (Integer i = 0; i < names.Count(); ++i) builder->AddVariable(names.Strings(i));
  return list;
}

void ActionInfoOps::SetVariable(TZCAction& action, const String& name, const Variant& value) {
  action.SetVariable(name, value);
}

Ref<IInterface> ActionInfoOps::OptionsObject(const String& category, const String& name) {
  Ref<IZCOptionsObject> base = OptionsService()->LookupOptionsObject(category, name);
  // Only options that offer the custom interface can be wrapped, as the property store comes from
  // it. For others the answer is null, which reaches a script as Null.
  Ref<IZCCustomOptionsObject> options = Supports<IZCCustomOptionsObject>(base);
  if (!options) return nullptr;
  return Ref<IInterface>(static_cast<IInterface*>(New<TZCCustomOptionsObjectWrapper>(options, base)));
}

// Gives up silently at each step that finds nothing: the action is not a TZCBaseUserAction, its
// type has no package, or the package declares no options.
void ActionInfoOps::SendOptionsValidationError(TZCAction& action, const String& message) {
  auto* user = dynamic_cast<TZCBaseUserAction*>(&action);
  if (!user) return;
  // The package is found by the action's type id, and its options definition supplies the category
  // and title that identify the options object.
  Ref<IZCUserActionPackageDef> package = TCoreCustomActions::Services()->GetActionPackage(action.GetActionTypeID());
  Ref<IZCUserOptionsDef> options = package ? package->GetOptions() : nullptr;
  if (!options) return;
  // The options title serves as the name in the lookup, the same second key that OptionsObject
  // takes.
  user->AddOptionsValidationError(
      message, OptionsService()->LookupOptionsObject(options->GetCategory(), options->GetOptionTitle()));
}

Ref<IInterface> ActionInfoOps::ScriptEvents(TZCAction& action) {
  // The class has several interface bases, so the cast picks IZCAction as the one to query from.
  // An action without events of its own gives null.
  Ref<IZCCustomActionEvents> events = Supports<IZCCustomActionEvents>(static_cast<IZCAction*>(&action));
  if (!events) return nullptr;
  return Ref<IInterface>(static_cast<IInterface*>(New<TZCCustomActionEventsWrapper>(events)));
}

// ---- TZCActionInfo --------------------------------------------------------------------------------------------

TZCActionInfo::TZCActionInfo(TZCAction* action, const Ref<IPropertyStore>& propertyStore)
    : FAction(MakeWeak<IZCAction>(static_cast<IZCAction*>(action))),
      FActionObject(action),
      FPropertyStore(propertyStore) {}

TZCActionInfo::~TZCActionInfo() = default;

// The one way to the action from the methods below. FActionObject is a plain pointer that does not
// keep the action alive, so it may be used only after the weak reference reports it alive. Go
// through this method instead of reading the pointer directly.
TZCAction& TZCActionInfo::Action() {
  if (!FAction->IsAlive()) RaiseActionInfoGone();
  return *FActionObject;
}

HRESULT TZCActionInfo::Invoke(DISPID dispID, const TGUID& iid, LCID localeID, Word flags, TDispParams& params,
                              Variant* varResult, TExcepInfo* excepInfo, Cardinal* argErr) {
  // Checked before the table is consulted, so a call on a vanished action gets an error code
  // whichever member it names. Typed calls that bypass Invoke meet the same check in Action(),
  // which throws instead.
  if (!FAction->IsAlive())
    return SafeCallException(std::make_exception_ptr(EOleSysError(u"The action is no longer available", E_UNEXPECTED)));
  return TZCTableDispatchWrapper::Invoke(dispID, iid, localeID, flags, params, varResult, excepInfo, argErr);
}

// Null when the action does not support timeouts; the callers in the table test for it.
Ref<IZCTimeoutAction> TZCActionInfo::TimeoutSupport() {
  return Supports<IZCTimeoutAction>(static_cast<IZCAction*>(&Action()));
}

Ref<ICustomEnvironmentBlock> TZCActionInfo::EnvironmentBlock() {
  // Called only for its check: the block itself does not come from the action, but a vanished one
  // must still raise the error.
  Action();
  // Created on first request and kept, so values a script puts into the block are still there when
  // it asks again.
  if (!FEnvironmentBlock) FEnvironmentBlock = CoEnvironmentBlock::Create();
  return FEnvironmentBlock;
}

DISPID TZCActionInfo::GetIDOfName(const String& name) {
  // Exact names: the late-bound callers of these objects write them as the interfaces do.
  for (DISPID id = 200; id < 250; ++id) {
    // Null for a number without a row, so a gap in the numbering is skipped.
    const char16_t* candidate = DispatchMembers().NameOf(id);
    if (candidate && name == candidate) return id;
  }
  return -1;
}

void TZCActionInfo::PrivateSendLogMessage(const String& text, Integer statusTag) {
  // The number is cast without a check; callers must pass a value of TStatusTag.
  Action().SendMessage(text, static_cast<TStatusTag>(statusTag));
}
void TZCActionInfo::PrivateSendProgressMessage(const String& text, Integer percent) {
  Action().SendProgress(text, percent);
}
bool TZCActionInfo::PrivateExecuteScriptEvent(const String& eventName) {
  // The stored property store goes along and becomes the event's ActionProperties parameter.
  return ActionInfoOps::ExecuteScriptEvent(Action(), FPropertyStore, eventName);
}
String TZCActionInfo::PrivateExpandExpression(const String& expression, bool flag) {
  return Action().ExpandExpression(expression, flag);
}
bool TZCActionInfo::PrivateTryExpandExpression(const String& propertyName, const String& expression, bool required,
                                               String& text) {
  // Expanded into a local, so the caller's text keeps its value when the action reports failure.
  String result;
  if (!Action().TryExpandExpression(propertyName, expression, result, required)) return false;
  text = result;
  return true;
}
Ref<IInterface> TZCActionInfo::GetScriptEvents() { return ActionInfoOps::ScriptEvents(Action()); }
// Tries the user action base class first, then the validation interface for actions built on
// another base. With neither, the message is dropped.
void TZCActionInfo::PrivateSendValidationErrorMessage(const String& propertyText, const String& message) {
  if (auto* user = dynamic_cast<TZCBaseUserAction*>(&Action()))
    user->AddValidationErrorMessage(propertyText, message);
  else if (auto* validation = dynamic_cast<IZCActionValidation*>(&Action()))
    validation->AddValidationErrorMessage(propertyText, message);
}
Ref<IVariablesList> TZCActionInfo::PrivateGetVariablesList(bool flag) {
  return ActionInfoOps::VariablesList(Action(), flag);
}
void TZCActionInfo::PrivateSetVariable(const String& name, const Variant& value) {
  ActionInfoOps::SetVariable(Action(), name, value);
}
Ref<IInterface> TZCActionInfo::PrivateGetOptionsObject(const String& category, const String& name) {
  // The lookup does not use the action; this call is here to raise the error if it is gone.
  Action();
  return ActionInfoOps::OptionsObject(category, name);
}
bool TZCActionInfo::PrivateTryExpandExpressionValidate(const String& propertyName, const String& expression,
                                                       bool required, String& text) {
  // Differs from PrivateTryExpandExpression in who does the reporting: here the shared function
  // catches the failure and records it, there the action's own method handles it.
  return ActionInfoOps::TryExpandExpressionValidate(Action(), propertyName, expression, required, text);
}
String TZCActionInfo::DecryptString(const String& text) { return Action().DecryptString(text); }
String TZCActionInfo::EncryptString(const String& text) { return Action().EncryptString(text); }
Variant TZCActionInfo::PrivateGetVariable(const String& name) { return Action().GetVariableValue(name); }
bool TZCActionInfo::Get_IsStopSignalled() { return Action().GetStopSignalled(); }
void TZCActionInfo::PrivateStartMessageGroup(const String& title) {
  // The caller chooses the title only; the group type and status are fixed. A started group is
  // closed by PrivateEndMessageGroup.
  Action().StartMessageGroup(title, TMessageGroupType::gtMessages, TStatusTag::Information);
}
void TZCActionInfo::PrivateEndMessageGroup() { Action().EndMessageGroup(); }
void TZCActionInfo::PrivateSendOptionsValidationError(const String& message) {
  ActionInfoOps::SendOptionsValidationError(Action(), message);
}
void TZCActionInfo::PrivateSendStringMetric(const String& category, const String& metric, const String& value) {
  Action().SendMetricString(category, metric, value, false);
}
void TZCActionInfo::PrivateSendIntegerMetric(const String& category, const String& metric, Integer value) {
  Action().SendMetricInt(category, metric, value, false);
}
void TZCActionInfo::PrivateSetLogTitle(const String& title) { Action().SetLogTitle(title); }

// Maps each number to a typed call. Arguments arrive in call order, a[0] being the first, and a
// row's count is the minimum it needs. Members that only act return an empty Variant. Reads and
// writes are both rows of kind method, with Get_ and Set_ names, so callers invoke them instead of
// assigning to them.
const TDispatchTable<TZCActionInfo>& TZCActionInfo::DispatchMembers() {
  using S = TZCActionInfo;
  using A = std::span<Variant>;
  // Numbers must be unique and stay within the range that GetIDOfName searches.
  static const TDispatchTable<S> table{
      // IActionInfo
      {u"Get_Enabled", 200, dkMethod, 0, [](S& s, A) { return Variant(s.Action().GetEnabled()); }},
      {u"Set_Enabled", 201, dkMethod, 1, [](S& s, A a) { s.Action().SetEnabled(a[0].AsBoolean()); return Variant(); }},
      {u"Get_IgnoreFailure", 202, dkMethod, 0, [](S& s, A) { return Variant(s.Action().GetIgnoreFailure()); }},
      {u"Set_IgnoreFailure", 203, dkMethod, 1,
       [](S& s, A a) { s.Action().SetIgnoreFailure(a[0].AsBoolean()); return Variant(); }},
      {u"Get_Description", 204, dkMethod, 0, [](S& s, A) { return Variant(s.Action().GetDescription()); }},
      {u"Set_Description", 205, dkMethod, 1,
       [](S& s, A a) { s.Action().SetDescription(VarToStr(a[0])); return Variant(); }},
      {u"Get_Comment", 206, dkMethod, 0, [](S& s, A) { return Variant(s.Action().GetActionComment()); }},
      {u"Set_Comment", 207, dkMethod, 1,
       [](S& s, A a) { s.Action().SetActionComment(VarToStr(a[0])); return Variant(); }},
      {u"Get_PauseInterval", 208, dkMethod, 0,
       [](S& s, A) { return Variant(static_cast<Integer>(s.Action().GetPauseInterval())); }},
      {u"Set_PauseInterval", 209, dkMethod, 1,
       [](S& s, A a) { s.Action().SetPauseInterval(static_cast<Cardinal>(a[0].AsInteger())); return Variant(); }},
      {u"Get_MaxRetryAttempts", 210, dkMethod, 0,
       [](S& s, A) { return Variant(static_cast<Integer>(s.Action().GetMaxRetryAttempts())); }},
      {u"Set_MaxRetryAttempts", 211, dkMethod, 1,
       [](S& s, A a) { s.Action().SetMaxRetryAttempts(static_cast<Cardinal>(a[0].AsInteger())); return Variant(); }},
      {u"Get_RetryPauseInterval", 212, dkMethod, 0,
       [](S& s, A) { return Variant(static_cast<Integer>(s.Action().GetRetryPauseInterval())); }},
      {u"Set_RetryPauseInterval", 213, dkMethod, 1,
       [](S& s, A a) { s.Action().SetRtryPauseInterval(static_cast<Cardinal>(a[0].AsInteger())); return Variant(); }},
      {u"Get_SuppressStatusMessages", 214, dkMethod, 0,
       [](S& s, A) { return Variant(s.Action().GetSuppressStatusMessages()); }},
      {u"Set_SuppressStatusMessages", 215, dkMethod, 1,
       [](S& s, A a) { s.Action().SetSuppressStatusMessages(a[0].AsBoolean()); return Variant(); }},
      {u"Get_LogToVariable", 216, dkMethod, 0, [](S& s, A) { return Variant(s.Action().GetLogToVariable()); }},
      {u"Set_LogToVariable", 217, dkMethod, 1,
       [](S& s, A a) { s.Action().SetLogToVariable(VarToStr(a[0])); return Variant(); }},
      {u"Get_ExecuteConditionScriptText", 218, dkMethod, 0,
       [](S& s, A) { return Variant(s.Action().GetCondition()->GetScript()); }},
      {u"Set_ExecuteConditionScriptText", 219, dkMethod, 1,
       [](S& s, A a) { s.Action().GetCondition()->SetScript(VarToStr(a[0])); return Variant(); }},
      {u"Get_ExecuteConditionScriptLang", 220, dkMethod, 0,
       [](S& s, A) { return Variant(s.Action().GetCondition()->GetScriptLanguage()); }},
      {u"Set_ExecuteConditionScriptLang", 221, dkMethod, 1,
       [](S& s, A a) { s.Action().GetCondition()->SetScriptLanguage(VarToStr(a[0])); return Variant(); }},
      {u"Get_Copyright", 222, dkMethod, 0, [](S& s, A) { return Variant(s.Action().GetCopyRight()); }},
      {u"Get_CanTimeout", 223, dkMethod, 0, [](S& s, A) { return Variant(s.Action().GetCanTimeout()); }},
      {u"Get_EnableTimeout", 224, dkMethod, 0,
       [](S& s, A) {
         // An action without timeout support reads as not enabled.
         Ref<IZCTimeoutAction> t = s.TimeoutSupport();
         return Variant(t && t->GetEnableTimeout());
       }},
      {u"Set_EnableTimeout", 225, dkMethod, 1,
       [](S& s, A a) {
         // Ignored without an error when the action has no timeout support; Get_CanTimeout lets a
         // caller ask beforehand.
         if (Ref<IZCTimeoutAction> t = s.TimeoutSupport()) t->SetEnableTimeout(a[0].AsBoolean());
         return Variant();
       }},
      {u"Get_TimeoutLength", 226, dkMethod, 0,
       [](S& s, A) {
         // The length is 0 when timeouts are not supported.
         Ref<IZCTimeoutAction> t = s.TimeoutSupport();
         return Variant(static_cast<Integer>(t ? t->GetTimeoutLength() : 0));
       }},
      {u"Set_TimeoutLength", 227, dkMethod, 1,
       [](S& s, A a) {
         if (Ref<IZCTimeoutAction> t = s.TimeoutSupport()) t->SetTimeoutLength(static_cast<Cardinal>(a[0].AsInteger()));
         return Variant();
       }},
      {u"Get_EnvironmentBlock", 228, dkMethod, 0, [](S& s, A) { return ActionInfoDispatchOf(s.EnvironmentBlock()); }},
      // IActionInfoPrivate
      {u"PrivateSendLogMessage", 229, dkMethod, 2,
       [](S& s, A a) { s.PrivateSendLogMessage(VarToStr(a[0]), a[1].AsInteger()); return Variant(); }},
      {u"PrivateSendProgressMessage", 230, dkMethod, 2,
       [](S& s, A a) { s.PrivateSendProgressMessage(VarToStr(a[0]), a[1].AsInteger()); return Variant(); }},
      {u"PrivateExecuteScriptEvent", 231, dkMethod, 1,
       [](S& s, A a) { return Variant(s.PrivateExecuteScriptEvent(VarToStr(a[0]))); }},
      {u"PrivateExpandExpression", 232, dkMethod, 2,
       [](S& s, A a) { return Variant(s.PrivateExpandExpression(VarToStr(a[0]), a[1].AsBoolean())); }},
      {u"PrivateTryExpandExpression", 233, dkMethod, 3,
       [](S& s, A a) {
         // The row asks for three arguments; a fourth is optional and serves as both input and
         // output for the text. A caller passing three learns only whether the expansion worked.
         String text = a.size() > 3 ? VarToStr(a[3]) : String();
         const bool ok = s.PrivateTryExpandExpression(VarToStr(a[0]), VarToStr(a[1]), a[2].AsBoolean(), text);
         // Written back after a failure too, but text then still holds what came in, so the caller
         // gets its own value back as a string.
         if (a.size() > 3) a[3] = Variant(text);
         return Variant(ok);
       }},
      {u"GetScriptEvents", 234, dkMethod, 0, [](S& s, A) { return ActionInfoDispatchOf(s.GetScriptEvents()); }},
      {u"PrivateSendValidationErrorMessage", 235, dkMethod, 2,
       [](S& s, A a) {
         s.PrivateSendValidationErrorMessage(VarToStr(a[0]), VarToStr(a[1]));
         return Variant();
       }},
      {u"PrivateGetVariablesList", 236, dkMethod, 1,
       [](S& s, A a) { return ActionInfoDispatchOf(s.PrivateGetVariablesList(a[0].AsBoolean())); }},
      {u"PrivateSetVariable", 237, dkMethod, 2,
       [](S& s, A a) { s.PrivateSetVariable(VarToStr(a[0]), a[1]); return Variant(); }},
      {u"PrivateGetOptionsObject", 238, dkMethod, 2,
       [](S& s, A a) { return ActionInfoDispatchOf(s.PrivateGetOptionsObject(VarToStr(a[0]), VarToStr(a[1]))); }},
      {u"PrivateTryExpandExpressionValidate", 239, dkMethod, 3,
       [](S& s, A a) {
         // Same optional fourth argument as in PrivateTryExpandExpression, so a script can switch
         // between the two without changing its call.
         String text = a.size() > 3 ? VarToStr(a[3]) : String();
         const bool ok = s.PrivateTryExpandExpressionValidate(VarToStr(a[0]), VarToStr(a[1]), a[2].AsBoolean(), text);
         if (a.size() > 3) a[3] = Variant(text);
         return Variant(ok);
       }},
      {u"DecryptString", 240, dkMethod, 1, [](S& s, A a) { return Variant(s.DecryptString(VarToStr(a[0]))); }},
      {u"EncryptString", 241, dkMethod, 1, [](S& s, A a) { return Variant(s.EncryptString(VarToStr(a[0]))); }},
      {u"PrivateGetVariable", 242, dkMethod, 1, [](S& s, A a) { return s.PrivateGetVariable(VarToStr(a[0])); }},
      {u"Get_IsStopSignalled", 243, dkMethod, 0, [](S& s, A) { return Variant(s.Get_IsStopSignalled()); }},
      {u"PrivateStartMessageGroup", 244, dkMethod, 1,
       [](S& s, A a) { s.PrivateStartMessageGroup(VarToStr(a[0])); return Variant(); }},
      {u"PrivateEndMessageGroup", 245, dkMethod, 0, [](S& s, A) { s.PrivateEndMessageGroup(); return Variant(); }},
      {u"PrivateSendOptionsValidationError", 246, dkMethod, 1,
       [](S& s, A a) { s.PrivateSendOptionsValidationError(VarToStr(a[0])); return Variant(); }},
      {u"PrivateSendStringMetric", 247, dkMethod, 3,
       [](S& s, A a) {
         s.PrivateSendStringMetric(VarToStr(a[0]), VarToStr(a[1]), VarToStr(a[2]));
         return Variant();
       }},
      {u"PrivateSendIntegerMetric", 248, dkMethod, 3,
       [](S& s, A a) {
         // The value is read as an integer here, while the string metric above converts its third
         // argument to text.
         s.PrivateSendIntegerMetric(VarToStr(a[0]), VarToStr(a[1]), a[2].AsInteger());
         return Variant();
       }},
      {u"PrivateSetLogTitle", 249, dkMethod, 1, [](S& s, A a) { s.PrivateSetLogTitle(VarToStr(a[0])); return Variant(); }},
  };
  return table;
}

}  // namespace Kestrix
