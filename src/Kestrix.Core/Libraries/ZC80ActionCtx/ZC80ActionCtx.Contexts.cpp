// The execute, validate, design-time and mailbox contexts: what SetContext gave them, handed on to user code,
// every member forwarding to the action's information object; and the action's mailbox.
#include <tuple>

#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.Message.h"
#include "Core/FileSets/Kestrix.Core.FileSets.Service.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/ProjectObjects/Kestrix.Core.ProjectObjects.Interfaces.h"
#include "Core/PropertySets/Kestrix.Core.PropertySets.Interfaces.h"
#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.DispatchBase.h"
#include "Libraries/ZC80ActionCtx/ZC80ActionCtx.h"
#include "RTL/ComObj.h"
#include "RTL/SyncObjs.h"

namespace Kestrix {

namespace {

using A = std::span<Variant>;

// An object handed to a script: its automation interface when it has one.
Variant ContextObjectVariant(const Ref<IInterface>& object) {
  // An empty reference becomes a null dispatch pointer and not an empty Variant, so VBScript sees
  // Nothing and can test it with Is Nothing.
  if (!object) return Variant::FromDispatch(nullptr);
  // Has to come before the plain wrapping below: a script can call members only through IDispatch.
  // An object without it is still passed on, but merely as a value the script can hand to somebody
  // else.
  if (Supports<IDispatch>(object)) return Variant::FromDispatch(object);
  return Variant(object);
}

// What SetContext gave. The action outlives only the bracket of one call: once the references are emptied no
// member may reach it, so each call takes its references under the lock or raises.
class TContextState {
 public:
  void Set(const Ref<IActionInfoPrivate>& info, const Ref<IPropertyStore>& properties,
           const Ref<IPropertySetService>& propertySets, const Ref<IProjectObjectService>& projectObjects,
           const Ref<IFileSetService>& fileSets) {
    TRefs next;
    // Without an information object the other four arguments are ignored and next stays empty.
    // Passing a null info is thus the way to end a context, and a state with services but no info
    // cannot arise.
    if (info) next = TRefs{info, properties, propertySets, projectObjects, fileSets};
    {
      TLockGuard g(FLock);
      // One swap replaces all five references together, so a single Get never meets a half-changed
      // set. Two Get calls in a row can still fall on either side of a Set.
      std::swap(FRefs, next);
    }
    // The old references are released here, outside the lock.
  }
  bool Valid() {
    TLockGuard g(FLock);
    // The information object alone decides validity. The answer may be out of date as soon as the
    // lock is released, so a caller that got true must still expect the next member to raise.
    return static_cast<bool>(std::get<0>(FRefs));
  }
  // N is the position in TRefs. The auto return type yields a copy, made while the lock is held,
  // and that copy keeps the object alive even if another thread empties the context straight
  // afterwards. Returning a reference into FRefs would lose this protection.
  template <size_t N>
  auto Get() {
    TLockGuard g(FLock);
    // Checks the info whichever reference was asked for. Services are stored just as they came, so
    // on a valid context Get<1> to Get<4> can still return an empty reference.
    if (!std::get<0>(FRefs)) throw EOleSysError(u"Context is no longer valid", E_UNEXPECTED);
    return std::get<N>(FRefs);
  }
  // In a call such as FState.Info()->GetScriptEvents() the returned reference lives until the end
  // of the full expression, so the action's object outlasts the call. The lock is already free by
  // then, which lets the called code use the same context again.
  Ref<IActionInfoPrivate> Info() { return Get<0>(); }

 private:
  using TRefs = std::tuple<Ref<IActionInfoPrivate>, Ref<IPropertyStore>, Ref<IPropertySetService>,
                           Ref<IProjectObjectService>, Ref<IFileSetService>>;
  TCriticalSection FLock;
  // The order of the tuple is a contract: Set fills it by position, and the service macro reads 1
  // for the property store, 2 for property sets, 3 for project objects and 4 for file sets.
  TRefs FRefs;
};

// T is the concrete context class, which the dispatch wrapper needs to find its DispatchMembers.
// SetContext is in none of those tables, so scripts cannot reach it by name; it is called through
// ICustomActionContextBuilder.
template <class T>
class TContextBase : public TZCTableDispatchWrapper<T>, public virtual ICustomActionContextBuilder {
 public:
  void SetContext(const Ref<IActionInfoPrivate>& actionInfo, const Ref<IPropertyStore>& properties,
                  const Ref<IPropertySetService>& propertySetService,
                  const Ref<IProjectObjectService>& projectObjectService,
                  const Ref<IFileSetService>& fileSetService) override {
    FState.Set(actionInfo, properties, propertySetService, projectObjectService, fileSetService);
  }

 protected:
  TContextState FState;
};

// The members every context has, in the order its interface lists them after its own.
#define KX_CONTEXT_SERVICES                                                                                  \
  Ref<IActionInfoPrivate> ActionInfo() override { return this->FState.Info(); }                             \
  Ref<IPropertyStore> Properties() override { return this->FState.template Get<1>(); }                      \
  Ref<IPropertySetService> PropertySetService() override { return this->FState.template Get<2>(); }         \
  Ref<IProjectObjectService> ProjectObjectService() override { return this->FState.template Get<3>(); }     \
  Ref<IFileSetService> FileSetService() override { return this->FState.template Get<4>(); }                 \
  bool Get_IsContextValid() override { return this->FState.Valid(); }

// Fills six consecutive dispatch ids starting at first, which must follow directly on the class's
// own rows: 218 in the execute table gives 218 to 223. The expansion needs S and A in scope and
// ends without a comma, so the table supplies it.
#define KX_CONTEXT_SERVICE_ROWS(first)                                                                       \
  {u"ActionInfo", first, dkProperty, 0, [](S& s, A) { return ContextObjectVariant(s.ActionInfo()); }},      \
      {u"Properties", first + 1, dkProperty, 0, [](S& s, A) { return ContextObjectVariant(s.Properties()); }}, \
      {u"PropertySetService", first + 2, dkProperty, 0,                                                      \
       [](S& s, A) { return ContextObjectVariant(s.PropertySetService()); }},                                \
      {u"ProjectObjectService", first + 3, dkProperty, 0,                                                    \
       [](S& s, A) { return ContextObjectVariant(s.ProjectObjectService()); }},                              \
      {u"FileSetService", first + 4, dkProperty, 0, [](S& s, A) { return ContextObjectVariant(s.FileSetService()); }}, \
      {u"Get_IsContextValid", first + 5, dkProperty, 0, [](S& s, A) { return Variant(s.Get_IsContextValid()); }}

// The expansion members return the success flag; the text goes back into the fourth argument.
template <class S, class F>
Variant TryExpandRow(S& s, A a, F expand) {
  // The rows are registered with three arguments, so the fourth exists only when the script passed
  // one and must be tested before each use. Its incoming text is handed to expand as the starting
  // value.
  String text = a.size() > 3 ? a[3].AsString() : String();
  const bool ok = expand(s, a[0].AsString(), a[1].AsString(), a[2].AsBoolean(), text);
  // Written back whether the expansion succeeded or not, so the script has to look at the returned
  // flag and not at the text. If expand raises, this line is not reached and the argument keeps
  // its old value.
  if (a.size() > 3) a[3] = Variant(text);
  return Variant(ok);
}

// Holds nothing but the shared state: each member fetches the information object afresh, so one
// instance can serve call after call as SetContext replaces what it points to.
class TExecuteContext : public TContextBase<TExecuteContext>, public virtual ICustomActionExecuteContext {
 public:
  void SendLogMessage(const String& text, Integer statusTag) override {
    FState.Info()->PrivateSendLogMessage(text, statusTag);
  }
  void SendProgressMessage(const String& text, Integer percent) override {
    FState.Info()->PrivateSendProgressMessage(text, percent);
  }
  // The context lock is not held while the event runs, so the event's script may itself call
  // members of this context.
  bool ExecuteScriptEvent(const String& eventName) override { return FState.Info()->PrivateExecuteScriptEvent(eventName); }
  String ExpandExpression(const String& expression, bool flag) override {
    return FState.Info()->PrivateExpandExpression(expression, flag);
  }
  bool TryExpandExpression(const String& propertyName, const String& expression, bool required,
                           String& text) override {
    return FState.Info()->PrivateTryExpandExpression(propertyName, expression, required, text);
  }
  // Returned as a bare interface; the dispatch row converts it with ContextObjectVariant, so
  // native callers and scripts get the same object in different wrappings.
  Ref<IInterface> ScriptEvents() override { return FState.Info()->GetScriptEvents(); }
  Ref<IVariablesList> GetVariablesList(bool flag) override { return FState.Info()->PrivateGetVariablesList(flag); }
  void SetVariable(const String& name, const Variant& value) override { FState.Info()->PrivateSetVariable(name, value); }
  Ref<IInterface> GetOptionsObject(const String& category, const String& name) override {
    return FState.Info()->PrivateGetOptionsObject(category, name);
  }
  String DecryptString(const String& text) override { return FState.Info()->DecryptString(text); }
  String EncryptString(const String& text) override { return FState.Info()->EncryptString(text); }
  Variant GetVariable(const String& name) override { return FState.Info()->PrivateGetVariable(name); }
  // Asks the action each time and keeps no snapshot, so long-running user code can poll it. Once
  // the context has been emptied it raises instead of answering true.
  bool Get_IsStopSignalled() override { return FState.Info()->Get_IsStopSignalled(); }
  // Open groups are not counted here. The caller has to match each start with an EndMessageGroup,
  // also on the path where its own work raises.
  void StartMessageGroup(const String& title) override { FState.Info()->PrivateStartMessageGroup(title); }
  void EndMessageGroup() override { FState.Info()->PrivateEndMessageGroup(); }
  void SendStringMetric(const String& category, const String& metric, const String& value) override {
    FState.Info()->PrivateSendStringMetric(category, metric, value);
  }
  void SendIntegerMetric(const String& category, const String& metric, Integer value) override {
    FState.Info()->PrivateSendIntegerMetric(category, metric, value);
  }
  void SetLogTitle(const String& title) override { FState.Info()->PrivateSetLogTitle(title); }
  KX_CONTEXT_SERVICES

  static const TDispatchTable<TExecuteContext>& DispatchMembers() {
    using S = TExecuteContext;
    // Built once, on the first call, and shared by all instances, which is why the rows receive
    // the object as s and capture nothing. Rows for members without a result use the comma
    // operator: the call runs first, then an empty Variant is returned. The class's own ids run
    // from 200 to 217.
    static const TDispatchTable<S> table{
        {u"SendLogMessage", 200, dkMethod, 2, [](S& s, A a) { return s.SendLogMessage(a[0].AsString(), a[1].AsInteger()), Variant(); }},
        {u"SendProgressMessage", 201, dkMethod, 2, [](S& s, A a) { return s.SendProgressMessage(a[0].AsString(), a[1].AsInteger()), Variant(); }},
        {u"ExecuteScriptEvent", 202, dkMethod, 1, [](S& s, A a) { return Variant(s.ExecuteScriptEvent(a[0].AsString())); }},
        {u"ExpandExpression", 203, dkMethod, 2, [](S& s, A a) { return Variant(s.ExpandExpression(a[0].AsString(), a[1].AsBoolean())); }},
        {u"TryExpandExpression", 204, dkMethod, 3,
         [](S& s, A a) {
           // Captures nothing; c is the same context as s, and t refers to the local text in
           // TryExpandRow, which is how the expanded text gets back to the script's argument.
           return TryExpandRow(s, a, [](S& c, const String& n, const String& e, bool r, String& t) {
             return c.TryExpandExpression(n, e, r, t);
           });
         }},
        {u"ScriptEvents", 205, dkProperty, 0, [](S& s, A) { return ContextObjectVariant(s.ScriptEvents()); }},
        {u"GetVariablesList", 206, dkMethod, 1, [](S& s, A a) { return ContextObjectVariant(s.GetVariablesList(a[0].AsBoolean())); }},
        {u"SetVariable", 207, dkMethod, 2, [](S& s, A a) { return s.SetVariable(a[0].AsString(), a[1]), Variant(); }},
        {u"GetOptionsObject", 208, dkMethod, 2, [](S& s, A a) { return ContextObjectVariant(s.GetOptionsObject(a[0].AsString(), a[1].AsString())); }},
        {u"DecryptString", 209, dkMethod, 1, [](S& s, A a) { return Variant(s.DecryptString(a[0].AsString())); }},
        {u"EncryptString", 210, dkMethod, 1, [](S& s, A a) { return Variant(s.EncryptString(a[0].AsString())); }},
        {u"GetVariable", 211, dkMethod, 1, [](S& s, A a) { return s.GetVariable(a[0].AsString()); }},
        {u"Get_IsStopSignalled", 212, dkProperty, 0, [](S& s, A) { return Variant(s.Get_IsStopSignalled()); }},
        {u"StartMessageGroup", 213, dkMethod, 1, [](S& s, A a) { return s.StartMessageGroup(a[0].AsString()), Variant(); }},
        {u"EndMessageGroup", 214, dkMethod, 0, [](S& s, A) { return s.EndMessageGroup(), Variant(); }},
        {u"SendStringMetric", 215, dkMethod, 3, [](S& s, A a) { return s.SendStringMetric(a[0].AsString(), a[1].AsString(), a[2].AsString()), Variant(); }},
        {u"SendIntegerMetric", 216, dkMethod, 3, [](S& s, A a) { return s.SendIntegerMetric(a[0].AsString(), a[1].AsString(), a[2].AsInteger()), Variant(); }},
        {u"SetLogTitle", 217, dkMethod, 1, [](S& s, A a) { return s.SetLogTitle(a[0].AsString()), Variant(); }},
        KX_CONTEXT_SERVICE_ROWS(218),
    };
    return table;
  }
};

// Offers expansion, reading of variables and two ways to report an error. It has no SetVariable,
// log or metric members of its own, unlike the execute context.
class TValidateContext : public TContextBase<TValidateContext>, public virtual ICustomActionValidateContext {
 public:
  void AddError(const String& propertyText, const String& message) override {
    FState.Info()->PrivateSendValidationErrorMessage(propertyText, message);
  }
  // Forwards to the action's validating form of the expansion, whereas ExpandExpression below uses
  // the same member as the execute context.
  bool TryExpandExpressionValidate(const String& propertyName, const String& expression, bool required,
                                   String& text) override {
    return FState.Info()->PrivateTryExpandExpressionValidate(propertyName, expression, required, text);
  }
  // Carries a message alone; use AddError when the error should go out together with a property
  // text.
  void SendOptionsValidationError(const String& message) override {
    FState.Info()->PrivateSendOptionsValidationError(message);
  }
  String ExpandExpression(const String& expression, bool flag) override {
    return FState.Info()->PrivateExpandExpression(expression, flag);
  }
  Variant GetVariable(const String& name) override { return FState.Info()->PrivateGetVariable(name); }
  Ref<IVariablesList> GetVariablesList(bool flag) override { return FState.Info()->PrivateGetVariablesList(flag); }
  String DecryptString(const String& text) override { return FState.Info()->DecryptString(text); }
  KX_CONTEXT_SERVICES

  static const TDispatchTable<TValidateContext>& DispatchMembers() {
    using S = TValidateContext;
    // Ids belong to one class and not to a name: GetVariable is 204 here, 211 in the execute
    // context and 201 in the design-time and mailbox contexts. A caller that caches an id must not
    // carry it over to another kind of context. The service rows take 207 to 212.
    static const TDispatchTable<S> table{
        {u"AddError", 200, dkMethod, 2, [](S& s, A a) { return s.AddError(a[0].AsString(), a[1].AsString()), Variant(); }},
        {u"TryExpandExpressionValidate", 201, dkMethod, 3,
         [](S& s, A a) {
           return TryExpandRow(s, a, [](S& c, const String& n, const String& e, bool r, String& t) {
             return c.TryExpandExpressionValidate(n, e, r, t);
           });
         }},
        {u"SendOptionsValidationError", 202, dkMethod, 1, [](S& s, A a) { return s.SendOptionsValidationError(a[0].AsString()), Variant(); }},
        {u"ExpandExpression", 203, dkMethod, 2, [](S& s, A a) { return Variant(s.ExpandExpression(a[0].AsString(), a[1].AsBoolean())); }},
        {u"GetVariable", 204, dkMethod, 1, [](S& s, A a) { return s.GetVariable(a[0].AsString()); }},
        {u"GetVariablesList", 205, dkMethod, 1, [](S& s, A a) { return ContextObjectVariant(s.GetVariablesList(a[0].AsBoolean())); }},
        {u"DecryptString", 206, dkMethod, 1, [](S& s, A a) { return Variant(s.DecryptString(a[0].AsString())); }},
        KX_CONTEXT_SERVICE_ROWS(207),
    };
    return table;
  }
};

// The design-time and the mailbox contexts: what they read of the action, and the services.
template <class T, class TIface>
class TReadingContext : public TContextBase<T>, public virtual TIface {
 public:
  // The base class depends on T, so FState has to be written with this->; an unqualified name
  // would not be looked up there when the template is parsed.
  String ExpandExpression(const String& expression, bool flag) override {
    return this->FState.Info()->PrivateExpandExpression(expression, flag);
  }
  Variant GetVariable(const String& name) override { return this->FState.Info()->PrivateGetVariable(name); }
  Ref<IVariablesList> GetVariablesList(bool flag) override {
    return this->FState.Info()->PrivateGetVariablesList(flag);
  }
  KX_CONTEXT_SERVICES

  static const TDispatchTable<T>& DispatchMembers() {
    using S = T;
    // A static inside a template is created per T, so the design-time and mailbox classes each
    // have their own table, with equal names and ids from 200 to 208.
    static const TDispatchTable<S> table{
        {u"ExpandExpression", 200, dkMethod, 2, [](S& s, A a) { return Variant(s.ExpandExpression(a[0].AsString(), a[1].AsBoolean())); }},
        {u"GetVariable", 201, dkMethod, 1, [](S& s, A a) { return s.GetVariable(a[0].AsString()); }},
        {u"GetVariablesList", 202, dkMethod, 1, [](S& s, A a) { return ContextObjectVariant(s.GetVariablesList(a[0].AsBoolean())); }},
        KX_CONTEXT_SERVICE_ROWS(203),
    };
    return table;
  }
};

// The two classes differ only in the interface they implement. They still have to be separate
// types, because each is the T of its own base and is registered under its own class id.
class TDesignTimeContext final : public TReadingContext<TDesignTimeContext, ICustomActionDesignTimeContext> {};
class TMailboxContext final : public TReadingContext<TMailboxContext, ICustomActionMailboxContext> {};

#undef KX_CONTEXT_SERVICES
#undef KX_CONTEXT_SERVICE_ROWS

// ---- The mailbox --------------------------------------------------------------------------------------------

// One per action: mail its object puts into it goes to the sink (the action's opener) while it is open.
class TActionMailbox : public TZCTableDispatchWrapper<TActionMailbox>,
                       public virtual ICustomActionMailbox,
                       public virtual IActionMailboxPrivate {
 public:
  // Delivery is synchronous: the opener's handler runs on the sending thread before SendMessage
  // returns, and whatever it raises reaches the sender.
  void SendMessage(const Ref<ICustomActionMessage>& message) override {
    // Tested before the open state, so an empty message raises E_INVALIDARG even on a closed
    // mailbox. A script that passes an object without ICustomActionMessage ends up here too, since
    // the dispatch row's Supports call then yields an empty reference.
    if (!message) throw EOleSysError(u"No message to send", E_INVALIDARG);
    Ref<IActionMailboxOpener> sink;
    {
      TLockGuard g(FLock);
      if (!FOpen) throw EOleSysError(u"The action mailbox is closed", E_UNEXPECTED);
      // Copied under the same lock as the open test, so both belong to one moment. A
      // SetIsOpen(false) that comes just after does not stop this message. With no opener set,
      // sink is empty and the message is dropped without an error.
      sink = FOpener;
    }
    // Outside the lock: the handler may send again.
    if (sink) sink->OnMailReceived(message);
  }
  // Only creates the message; nothing is delivered until it is given to SendMessage. It does not
  // look at the open state, so messages can be prepared while the mailbox is closed.
  Ref<ICustomActionMessage> NewMessage(const String& name) override {
    return Ref<ICustomActionMessage>(Make<TZCCustomActionMessageImpl>(name));
  }
  // A snapshot: the mailbox can close between this answer and a send, so a sender must be ready
  // for SendMessage to raise anyway.
  bool Get_IsOpen() override {
    TLockGuard g(FLock);
    return FOpen;
  }
  void SetOpener(const Ref<IActionMailboxOpener>& opener) override {
    Ref<IActionMailboxOpener> dropped = opener;  // the old one is released outside the lock
    TLockGuard g(FLock);
    // After the swap dropped holds the previous opener. Locals are destroyed in reverse order, so
    // the guard unlocks first; declaring dropped below the guard would run the opener's release
    // inside the lock. An empty opener detaches the current one.
    std::swap(FOpener, dropped);
  }
  // Changes the flag alone. Closing keeps the opener referenced, and reopening delivers to the
  // same one; call SetOpener with an empty reference to let it go.
  void SetIsOpen(bool value) override {
    TLockGuard g(FLock);
    FOpen = value;
  }

  // The engine's side is not for scripts.
  static const TDispatchTable<TActionMailbox>& DispatchMembers() {
    using S = TActionMailbox;
    static const TDispatchTable<S> table{
        {u"SendMessage", 200, dkMethod, 1,
         [](S& s, A a) {
           // The argument can be any Variant, so its interface is taken out first and then queried
           // for the message type instead of being cast.
           return s.SendMessage(Supports<ICustomActionMessage>(VariantInterface(a[0]))), Variant();
         }},
        {u"NewMessage", 201, dkMethod, 1, [](S& s, A a) { return Variant::FromDispatch(s.NewMessage(a[0].AsString())); }},
        {u"Get_IsOpen", 202, dkProperty, 0, [](S& s, A) { return Variant(s.Get_IsOpen()); }},
    };
    return table;
  }

 private:
  TCriticalSection FLock;
  // A counted reference. An opener that in turn holds this mailbox forms a cycle with it, which
  // lasts until SetOpener replaces or empties this field.
  Ref<IActionMailboxOpener> FOpener;
  // Starts closed, so sending raises until SetIsOpen(true) has been called.
  bool FOpen = false;
};

// TImpl is the class the factory creates, and the list after it names the interfaces it is
// registered with. The builder interface is among them because a new context is invalid until its
// creator has called SetContext through it.
template <class TImpl, class TIface>
void RegisterContextClass(const TGUID& clsid, const char16_t* progID) {
  RegisterComClass(clsid, progID,
                   Ref<IClassFactory>(Make<TComClassFactory<TImpl, IDispatch, TIface, ICustomActionContextBuilder>>()));
}

void RegisterActionContextClasses() {
  RegisterContextClass<TExecuteContext, ICustomActionExecuteContext>(CLASS_CoCustomActionExecuteContext,
                                                                     u"ZC80ActionCtx.CustomActionExecuteContext");
  RegisterContextClass<TValidateContext, ICustomActionValidateContext>(CLASS_CoCustomActionValidateContext,
                                                                       u"ZC80ActionCtx.CustomActionValidateContext");
  RegisterContextClass<TDesignTimeContext, ICustomActionDesignTimeContext>(
      CLASS_CoCustomActionDesignTimeContext, u"ZC80ActionCtx.CustomActionDesignTimeContext");
  RegisterContextClass<TMailboxContext, ICustomActionMailboxContext>(CLASS_CoCustomActionMailboxContext,
                                                                     u"ZC80ActionCtx.CustomActionMailboxContext");
  // Registered directly and not through the helper above, because the mailbox is no context: it
  // has no ICustomActionContextBuilder and is set up through IActionMailboxPrivate instead.
  RegisterComClass(CLASS_CoCustomActionMailbox, u"ZC80ActionCtx.CustomActionMailbox",
                   Ref<IClassFactory>(
                       Make<TComClassFactory<TActionMailbox, IDispatch, ICustomActionMailbox, IActionMailboxPrivate>>()));
}
// Ties the registration to the ComClasses startup step; code that creates these objects by class
// id has to run after it.
KX_STARTUP_STEP(TStartupStep::ComClasses, RegisterActionContextClasses);

}  // namespace

}  // namespace Kestrix
