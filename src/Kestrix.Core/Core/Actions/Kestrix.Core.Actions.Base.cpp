/*
 * Implements the behaviour that actions share, together with a process-wide registry mapping a C++
 * type to the record that answers for its name, keywords, comment flag and factory. A record
 * without an action name takes its answers from the nearest ancestor that has them. An action
 * looks its record up after construction, when its dynamic type is final, and caches it. Its event
 * scripts are made by the first call to Scripts(), so code reading the list directly must check
 * FScriptsMade first. Scripts being loaded arrive through AddChildObject and replace standard ones
 * of the same name, while GetChildren hands out the parts to be saved.
 */
#include "Core/Actions/Kestrix.Core.Actions.Base.h"

#include <algorithm>
#include <shared_mutex>
#include <typeindex>
#include <unordered_map>

#include "Core/Actions/Kestrix.Core.Actions.BreakPoint.h"
#include "Core/Actions/Kestrix.Core.Actions.RunSupport.h"
#include "Core/Actions/Kestrix.Core.Actions.ImageManager.h"
#include "Core/Actions/Kestrix.Core.Actions.Service.Internal.h"
#include "Core/Classes/Kestrix.Core.Classes.IStringBuilder.h"
#include "Core/FileSets/Kestrix.Core.FileSets.Service.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Utils.h"
#include "Core/ProjectObjects/Kestrix.Core.ProjectObjects.Interfaces.h"
#include "Core/PropertySets/Kestrix.Core.PropertySets.Interfaces.h"
#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.Functions.h"
#include "Core/Scripting/Kestrix.Core.Scripting.Service.h"
#include "Core/Serialization/Kestrix.Core.Serialization.Common.h"
#include "Core/Utils/Kestrix.Core.Utils.Crypto.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "Core/Kestrix.Core.ActionScript.h"
#include "RTL/KnownCast.h"
#include "Libraries/ScriptDispatch/Kestrix.Core.Attributes.h"
#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Options/Kestrix.Core.Options.Interfaces.h"
#include "Core/Process/Kestrix.Core.Process.Environment.h"
#include "Core/Process/Kestrix.Core.Process.Interfaces.h"
#include "Core/Serialization/Kestrix.Core.Serialization.KXXML.h"
#include "Core/Variables/Kestrix.Core.Variables.AntiRecursion.h"
#include "Core/Variables/Kestrix.Core.Variables.Namespace.h"
#include "RTL/Classes.h"
#include "RTL/Clock.h"
#include "RTL/Reflection.h"

namespace Kestrix {

void RaiseNotBuiltYet(const char16_t* operation) {
  throw ENotImplemented(String(operation) + u" is not built yet");
}

// ---- Action class records -----------------------------------------------------------------------------------

String MaskedExpansionError(const String& message, const String& secret) {
  // Works in two passes: text in double quotes or marked brackets is masked first, then what is
  // left of the secret itself. For example, the message Unknown name "abc" becomes Unknown name
  // "****", with the quotes kept so the sentence still reads.
  String out;
  for (size_t i = 0; i < message.size();) {
    const char16_t ch = message[i];
    if (ch == u'"' || ch == u'[') {
      const size_t end = message.find(ch == u'"' ? u'"' : u']', i + 1);
      // A quoted part is masked whenever its closing quote exists. A bracketed part needs the
      // U+2038 mark between its brackets as well, so [0] in a message stays readable. An opening
      // character without its partner is copied as ordinary text, and the scan goes on one
      // character later.
      const bool quotesInput =
          end != String::npos && (ch == u'"' || message.find(u'\u2038', i) < end);
      if (quotesInput) {
        out += ch;
        out += u"****";
        out += message[end];
        i = end + 1;
        continue;
      }
    }
    out += ch;
    ++i;
  }
  // This pass catches the secret where the message gives it without quotes. An empty secret must
  // be skipped because find would match it at each position. Searching on from at + 4 steps over
  // the four asterisks just written; with the secret "**" a search from at would match the mask
  // itself without end.
  if (!secret.empty())
    for (size_t at = out.find(secret); at != String::npos; at = out.find(secret, at + 4))
      out.replace(at, secret.size(), u"****");
  return out;
}

namespace {

// Lock guards Classes: publishing takes it exclusively, look-ups share it. The records are held by
// pointer, so their addresses stay the same when the map grows and rehashes.
struct TActionClassRegistry {
  std::shared_mutex Lock;
  std::unordered_map<std::type_index, std::unique_ptr<TZCActionClassInfo>> Classes;
};

TActionClassRegistry& ActionClasses() {
  // Allocated once and not deleted, so record pointers cached in actions stay valid while other
  // static objects are being destroyed at exit.
  static auto* registry = new TActionClassRegistry;
  return *registry;
}

}  // namespace

namespace ActionsDetail {

// Takes ownership of info in all cases. When the type already has a record, try_emplace leaves
// owned untouched and the new record is deleted on return, so the caller must not use info
// afterwards. As owned is declared before the guard, that deletion happens after the lock is
// released.
void PublishActionClass(TZCActionClassInfo* info) {
  std::unique_ptr<TZCActionClassInfo> owned(info);
  TActionClassRegistry& r = ActionClasses();
  std::unique_lock guard(r.Lock);
  r.Classes.try_emplace(std::type_index(info->CppType()), std::move(owned));  // the first record of a class wins
}

// Matches the exact type without looking at ancestors and gives null when there is no record. The
// pointer is used after the shared lock is gone, which relies on records not being erased or
// replaced once published.
TZCActionClass OwnActionClass(const std::type_info& type) {
  TActionClassRegistry& r = ActionClasses();
  std::shared_lock guard(r.Lock);
  auto it = r.Classes.find(std::type_index(type));
  return it == r.Classes.end() ? nullptr : it->second.get();
}

// The three checks build on each other: the record must exist before its class info can be asked
// for, and the info before its attribute. The first message has to take the name from the type, as
// there is no record to ask at that point.
void RegisterActionClass(TZCActionClass cls, const std::type_info& type) {
  if (!cls) throw EInvalidOperation(u"Action class " + CppClassName(type) + u" has no KX_ACTION_CLASS record");
  TClass info = cls->Info();
  if (!info) throw EInvalidOperation(u"Action class " + cls->ClassName() + u" has no KX_REGISTER_CLASS block");
  if (!info->GetAttribute<SerializeAsAttribute>())
    throw EInvalidOperation(u"Action class " + cls->ClassName() + u" has no stored id (SerializeAsAttribute)");
  TSerializationRegistry::RegisterClass(info);
}

}  // namespace ActionsDetail

// The exact type is tried first, so a class with a record but no class info is still found. After
// that the class chain is climbed and the nearest recorded ancestor wins. The result is null when
// neither step finds one.
TZCActionClass FindActionClass(const std::type_info& type) {
  if (TZCActionClass own = ActionsDetail::OwnActionClass(type)) return own;
  for (TClass c = FindClassInfo(type); c; c = c->ClassParent())
    if (TZCActionClass rec = ActionsDetail::OwnActionClass(c->CppType())) return rec;
  return nullptr;
}

// Keeping the address of the type_info is fine, since such objects live until the program ends.
TZCActionClassInfo::TZCActionClassInfo(const char16_t* className, const std::type_info& type, TZCActionAnswers answers,
                                       Ref<IZCAction> (*factory)())
    : FClassName(className), FCppType(&type), FAnswers(answers), FFactory(factory) {}

// Looked up at each call and not kept, so a record can be built before the class info of its type
// is registered.
TClass TZCActionClassInfo::Info() const { return FindClassInfo(*FCppType); }

// FindActionClass goes on climbing from the parent, so ancestors without a record of their own are
// stepped over. Null means the chain has ended.
TZCActionClass TZCActionClassInfo::InheritedAnswers() const {
  TClass info = Info();
  TClass parent = info ? info->ClassParent() : nullptr;
  return parent ? FindActionClass(parent->CppType()) : nullptr;
}

// A null ActionName marks a record that has no answers of its own, and the question then climbs
// one recorded ancestor at a time. For a class deriving straight from TZCAction without a name,
// the answer is "ZelcorAction".
String TZCActionClassInfo::GetActionName() const {
  if (FAnswers.ActionName) return FAnswers.ActionName;
  TZCActionClass inherited = InheritedAnswers();
  return inherited ? inherited->GetActionName() : String();
}

String TZCActionClassInfo::GetActionKeywords() const {
  // The test is on ActionName, not on Keywords: the answers are inherited as a set. A class that
  // names itself but lists no keywords gets an empty string and not its parent's keywords.
  if (FAnswers.ActionName) return FAnswers.Keywords ? String(FAnswers.Keywords) : String();
  TZCActionClass inherited = InheritedAnswers();
  return inherited ? inherited->GetActionKeywords() : String();
}

bool TZCActionClassInfo::IsComment() const {
  // The same rule holds here: a class that gives its own name under a comment class must set
  // IsComment again, or it counts as an ordinary action.
  if (FAnswers.ActionName) return FAnswers.IsComment;
  TZCActionClass inherited = InheritedAnswers();
  return inherited && inherited->IsComment();
}

String TZCActionClassInfo::GetCopyRight() const {
  Word year = 0, month = 0, day = 0;
  DecodeDate(Clock().Now(), year, month, day);
  return u"Copyright (c) " + IntToStr(year) + u" Lumacron";
}

// A record inherits from itself even when its type has no class info. For two different records
// both infos are needed, and a missing one gives false.
bool TZCActionClassInfo::InheritsFrom(TZCActionClass other) const {
  if (!other) return false;
  if (other == this) return true;
  TClass mine = Info();
  TClass theirs = other->Info();
  return mine && theirs && mine->InheritsFrom(theirs);
}

Ref<IZCAction> TZCActionClassInfo::Create() const {
  // A null factory marks a class that can't be created through its record, and asking for it is an
  // error instead of a null result.
  if (!FFactory) throw EInvalidOperation(u"Cannot create an action of class " + FClassName);
  return FFactory();
}

// ---- Helpers ------------------------------------------------------------------------------------------------

namespace {

bool IsBlank(const String& s) { return Trim(s).empty(); }

}  // namespace

// ---- Construction -------------------------------------------------------------------------------------------

TZCAction::TZCAction() : FOriginalActionID(GetObjectID()) {}

TZCAction::~TZCAction() {
  // A destroyed action sends no messages.
  try {
    // An exception leaving a destructor would end the program, so a failure while changing the
    // state is swallowed and the children are still released below.
    SetObjectStates({TObjectState::osDestroying});
  } catch (...) {
  }
  if (FChildren)  // children that live on must not point here
    for (const TChild& child : *FChildren) ReleaseChild(child);
}

void TZCAction::AfterConstruction() {
  // Only now is the object's class known, which decides its scripts.
  FActionClass.store(FindActionClass(typeid(*this)), std::memory_order_release);
  TSerializableObject::AfterConstruction();
  // This is the image of the class. Loaded may replace it with the image of the action's own type
  // id. Without an image manager FImageIndex keeps its starting value.
  if (Ref<ICoreActionImageManager> images = ActionImageManager())
    FImageIndex = images->GetImageIndexByClass(GetActionClass());
}

// The standard scripts are made on first use: most actions of a copy or a file never touch theirs, and making
// five script objects for each would be most of the cost of copying a list.
std::vector<Ref<IZCActionScript>>& TZCAction::Scripts() {
  // Double-checked creation: the acquire load pairs with the release store below, so a thread that
  // sees the flag set also sees the finished list. The mutex must be recursive, because
  // AddActionScripts reaches this method again on the same thread. FMakingScripts lets that inner
  // call return the list as built so far, while other threads wait at the lock.
  if (!FScriptsMade.load(std::memory_order_acquire)) {
    std::lock_guard<std::recursive_mutex> hold(FScriptsLock);
    // AddActionScripts comes back here through AddScript: the list it is building is the answer then.
    if (!FScriptsMade.load(std::memory_order_relaxed) && !FMakingScripts) {
      FMakingScripts = true;
      try {
        AddActionScripts();
      } catch (...) {
        // FScriptsMade is still false here, so the next call tries again. AddScript then finds the
        // scripts added before the failure by name and does not add them twice.
        FMakingScripts = false;
        throw;
      }
      FMakingScripts = false;
      FScriptsMade.store(true, std::memory_order_release);
    }
  }
  return FScripts;
}

TZCActionClass TZCAction::GetActionClass() const {
  // A call made during construction sees the class built so far and caches that. AfterConstruction
  // stores the final class over it without checking for an earlier value. Two threads filling an
  // empty cache at once look up the same type and store the same pointer.
  TZCActionClass cls = FActionClass.load(std::memory_order_acquire);
  if (!cls) {
    cls = FindActionClass(typeid(*this));
    // A type with no record in its chain is treated as the base action.
    if (!cls) cls = ActionClassOf<TZCAction>();
    FActionClass.store(cls, std::memory_order_release);
  }
  return cls;
}

String TZCAction::GetActionName() const {
  TZCActionClass cls = GetActionClass();
  return cls ? cls->GetActionName() : String();
}
String TZCAction::GetActionKeywords() const {
  TZCActionClass cls = GetActionClass();
  return cls ? cls->GetActionKeywords() : String();
}
bool TZCAction::IsComment() const {
  TZCActionClass cls = GetActionClass();
  return cls && cls->IsComment();
}
String TZCAction::GetCopyRight() const {
  TZCActionClass cls = GetActionClass();
  return cls ? cls->GetCopyRight() : String();
}

// ---- Serialization ------------------------------------------------------------------------------------------

void TZCAction::GetChildren(const TSerializeChildProc& proc) {
  // The order handed to proc is the base's children, child actions, scripts, monitors and then the
  // rest. Scripts holding nothing but white space are left out; after loading, the standard ones
  // are made again on first use.
  TSerializableObject::GetChildren(proc);
  if (FChildren)
    for (const auto& child : *FChildren) proc(child.Action);
  if (FScriptsMade.load(std::memory_order_acquire))  // scripts never made have no text
    for (const auto& script : FScripts)
      if (!IsBlank(script->GetScript())) proc(script);
  // Monitors that can't be serialized are passed over without an error.
  for (const auto& monitor : FOutputMonitors)
    if (Ref<ISerializable> s = Supports<ISerializable>(monitor)) proc(s);
  for (const auto& other : FOtherChildren) proc(other);
}

// Sorts a loaded child by kind. An action is tied in through its own SetParent, a script goes
// through MergeScript so it can replace the standard one, and a monitor joins the monitor list. A
// child of another kind is kept in FOtherChildren so that GetChildren hands it out again and it
// isn't lost on saving.
void TZCAction::AddChildObject(const Ref<ISerializable>& child) {
  TSerializableObject::AddChildObject(child);
  if (!child) return;
  if (Ref<IZCAction> action{KnownCast<IZCAction>(child.get())})
    action->SetParent(Self());
  else if (Ref<IZCActionScript> script = Supports<IZCActionScript>(child))
    MergeScript(script);
  else if (Ref<IZCActionOutputMonitor> monitor = Supports<IZCActionOutputMonitor>(child))
    FOutputMonitors.push_back(monitor);
  else
    FOtherChildren.push_back(child);
}

void TZCAction::Loaded() {
  TSerializableObject::Loaded();
  // The id as it stands after loading becomes the one RestoreID goes back to; the constructor had
  // noted the id of the fresh object.
  FOriginalActionID = GetObjectID();
  // A user-defined type shares its class with others: its own id names its image.
  if (!FActionTypeID.empty())
    if (Ref<ICoreActionImageManager> images = ActionImageManager()) FImageIndex = images->GetImageIndex(FActionTypeID);
}

void TZCAction::ResetID() {
  // The id must be noted before the base call, so that RestoreID can bring back the one the action
  // had on entry. ResetAllIDs notes it after its base call, so there RestoreID leads to the id
  // that call left behind.
  FOriginalActionID = GetObjectID();
  TSerializableObject::ResetID();
}

void TZCAction::ResetAllIDs() {
  TSerializableObject::ResetAllIDs();
  FOriginalActionID = GetObjectID();
}

void TZCAction::RestoreID() {
  SetObjectID(FOriginalActionID);
  TSerializableObject::RestoreID();
}

// ---- Identity and common properties -------------------------------------------------------------------------

String TZCAction::GetActionTypeID() { return FActionTypeID; }
void TZCAction::SetActionTypeID(const String& value) { FActionTypeID = value; }
TZCActionType TZCAction::GetActionType() { return TZCActionType::atStandardAction; }
Ref<IZCActionContext> TZCAction::GetActionContext() { return FContext.Get(); }
bool TZCAction::HasContext() { return static_cast<bool>(FContext.Get()); }

// An empty FDescription means the automatic text, worked out at each read, so it follows changes
// in whatever GetFormattedDescription uses.
String TZCAction::GetDescription() { return FDescription.empty() ? GetFormattedDescription() : FDescription; }

// Text that equals the automatic description, ignoring letter case, is kept as empty so the action
// stays on automatic. On a plain base action, setting "zelcoraction" stores nothing and reading
// gives "ZelcorAction".
void TZCAction::SetDescription(const String& value) {
  FDescription = AnsiSameText(value, GetFormattedDescription()) ? String() : value;
}

// The second test is needed because the automatic text can change after the description was set
// and come to equal it. This comparison is case-sensitive, unlike the one in SetDescription.
bool TZCAction::IsDescriptionStored() { return !FDescription.empty() && FDescription != GetFormattedDescription(); }

String TZCAction::GetFormattedDescription() { return GetActionName(); }

String TZCAction::GetActionLogTitle() { return FActionLogTitle.empty() ? GetDescription() : FActionLogTitle; }

// A title equal to the description is kept as empty, so it goes on following the description.
// Letter case counts here. The context is sent the resulting title and not the raw value, so
// clearing it reports the description.
void TZCAction::SetActionLogTitle(const String& value) {
  FActionLogTitle = value == GetDescription() ? String() : value;
  if (Ref<IZCActionContext> context = GetActionContext())
    context->SendSetActionLogTitleMessage(Self(), GetActionLogTitle());
}

bool TZCAction::IsActionLogTitleStored() { return !FActionLogTitle.empty() && FActionLogTitle != GetDescription(); }

Ref<IZCActionScript> TZCAction::GetCondition() { return GetScriptByName(u"Condition"); }
// The stored flag is masked and not cleared: an action that can't ignore failures reads false,
// while the value set stays in FIgnoreFailure.
bool TZCAction::GetIgnoreFailure() { return FIgnoreFailure && GetCanIgnoreFailure(); }
void TZCAction::SetIgnoreFailure(bool value) { FIgnoreFailure = value; }
bool TZCAction::GetEnabled() { return FEnabled; }
void TZCAction::SetEnabled(bool value) { FEnabled = value; }
bool TZCAction::GetFiltered() { return FFiltered; }
void TZCAction::SetFiltered(bool value) { FFiltered = value; }
bool TZCAction::GetLocked() { return FLocked; }
void TZCAction::SetLocked(bool value) { FLocked = value; }
TZCActionStatus TZCAction::GetActionStatus() { return FStatus.load(); }

// An injected action mirrors the status, and SetRunCount does the same for the count. The call
// goes through the other action's setter, so a chain of injected actions is updated along its
// length; a cycle would recurse without end.
void TZCAction::SetActionStatus(TZCActionStatus value) {
  FStatus.store(value);
  if (FInjected) FInjected->SetActionStatus(value);
}

bool TZCAction::GetNodeCollapsed() { return FNodeCollapsed; }
void TZCAction::SetNodeCollapsed(bool value) { FNodeCollapsed = value; }
bool TZCAction::GetCanHaveScripts() { return true; }
bool TZCAction::GetCanIgnoreFailure() { return GetActionType() != TZCActionType::atRunActionListAction; }
bool TZCAction::GetIsErrorFatal() { return false; }
Cardinal TZCAction::GetPauseInterval() { return FPauseInterval; }
// Caps the pause at 18000000 ms, which is five hours: 20000000 is stored as 18000000, and 5000
// stays as it is. The retry pause has no such cap.
void TZCAction::SetPauseInterval(Cardinal value) { FPauseInterval = std::min<Cardinal>(value, 18000000); }
Cardinal TZCAction::GetRetryPauseInterval() { return FRetryPauseInterval; }
void TZCAction::SetRtryPauseInterval(Cardinal value) { FRetryPauseInterval = value; }
Cardinal TZCAction::GetMaxRetryAttempts() { return FMaxRetryAttempts; }
void TZCAction::SetMaxRetryAttempts(Cardinal value) { FMaxRetryAttempts = value; }
Cardinal TZCAction::GetRetryCount() { return FRetryCount.load(); }
void TZCAction::SetRetryCount(Cardinal value) { FRetryCount.store(value); }
bool TZCAction::GetExpandActionLogTitle() { return FExpandActionLogTitle; }
void TZCAction::SetExpandActionLogTitle(bool value) { FExpandActionLogTitle = value; }
bool TZCAction::GetSuppressStatusMessages() { return FSuppressStatusMessages; }
void TZCAction::SetSuppressStatusMessages(bool value) { FSuppressStatusMessages = value; }
String TZCAction::GetActionComment() { return FActionComment; }
void TZCAction::SetActionComment(const String& value) { FActionComment = value; }
Cardinal TZCAction::GetActionTextColor() { return FActionTextColor; }
void TZCAction::SetActionTextColor(Cardinal value) { FActionTextColor = value; }
bool TZCAction::GetLogActionProperties() { return FLogActionProperties; }
void TZCAction::SetLogActionProperties(bool value) { FLogActionProperties = value; }
bool TZCAction::GetHideActionFromLog() { return FHideActionFromLog; }
void TZCAction::SetHideActionFromLog(bool value) { FHideActionFromLog = value; }
String TZCAction::GetLogToVariable() { return FLogToVariable; }
void TZCAction::SetLogToVariable(const String& value) { FLogToVariable = value; }
Integer TZCAction::GetRunCount() { return FRunCount.load(); }

void TZCAction::SetRunCount(Integer value) {
  FRunCount.store(value);
  if (FInjected) FInjected->SetRunCount(value);
}

// Appends the run count to the id, so separate runs of one action can be told apart: id "A" on its
// third run gives "A3".
String TZCAction::GetInstanceID() { return GetObjectID() + IntToStr(GetRunCount()); }

// A parent that has no parent itself is the root and isn't reported, so actions directly below the
// root get an empty string, just as the root does. GetParentInstanceID keeps to the same rule and
// appends the parent's run count.
String TZCAction::GetParentActionID() {
  Ref<IZCAction> parent = GetParent();
  return parent && parent->GetParent() ? parent->GetObjectID() : String();
}

String TZCAction::GetParentInstanceID() {
  Ref<IZCAction> parent = GetParent();
  return parent && parent->GetParent() ? parent->GetObjectID() + IntToStr(parent->GetRunCount()) : String();
}

TObject* TZCAction::GetObjectImplmentation() { return this; }
bool TZCAction::GetIsRootAction() { return !GetParent(); }

// Looks at this action's own settings; a disabled or filtered parent doesn't change the answer.
bool TZCAction::GetIsRunable() {
  return GetEnabled() && !GetFiltered() && GetActionType() != TZCActionType::atCommentAction;
}

String TZCAction::GetStatusText() {
  switch (GetActionStatus()) {
    case TZCActionStatus::bsBreak:
      return u"Paused";
    case TZCActionStatus::bsRunning:
      return u"Running";
    case TZCActionStatus::bsSkipped:
    case TZCActionStatus::bsCompletedSkipped:
      return u"Skipped";
    case TZCActionStatus::bsCompleted: {
      const Integer runs = GetRunCount();
      // The count is shown from the second run on: one run gives "Completed", three give
      // "Completed x 3".
      return runs < 2 ? String(u"Completed") : u"Completed x " + IntToStr(runs);
    }
    case TZCActionStatus::bsError:
      return u"Error";
    case TZCActionStatus::bsErrorIgnored:
      return u"Error Ignored";
    default:
      return String();
  }
}

Integer TZCAction::GetImageIndex() { return FImageIndex; }
void TZCAction::SetimageIndex(Integer value) { FImageIndex = value; }
String TZCAction::InternalGetActionName() { return GetActionName(); }
String TZCAction::GetQuickHelpFilename() { return String(); }
Integer TZCAction::GetHelpTopicID() { return -1; }
bool TZCAction::GetTimedOut() { return false; }

String TZCAction::GetErrors() {
  // FRunLock guards the error text and the error count. Each is read under its own hold of the
  // lock, so a GetErrors followed by GetErrorCount may span a change between the two.
  std::lock_guard<std::mutex> hold(FRunLock);
  return FErrors;
}

// Replaces the text and leaves FErrorCount as it was.
void TZCAction::SetErrors(const String& value) {
  std::lock_guard<std::mutex> hold(FRunLock);
  FErrors = value;
}

Integer TZCAction::GetErrorCount() {
  std::lock_guard<std::mutex> hold(FRunLock);
  return FErrorCount;
}

String TZCAction::GetErrorActionDescription() { return ExpandExpression(GetDescription(), false); }

// Searches the tree depth-first and stops at the first error. The action's own status isn't
// considered. A child marked bsErrorIgnored doesn't count by itself, but an error further down
// beneath it does.
bool TZCAction::GetHasChildErrors() {
  const Integer n = GetChildActionCount();
  for (Integer i = 0; i < n; ++i) {
    Ref<IZCAction> child = GetChildAction(i);
    if (child->GetActionStatus() == TZCActionStatus::bsError || child->GetHasChildErrors()) return true;
  }
  return false;
}

bool TZCAction::GetCanTimeout() { return false; }

// An action without a lock id falls back to its own object id, so it doesn't end up sharing an
// empty lock id with others.
String TZCAction::GetEffectiveLockID() {
  const String id = GetObjectLockID();
  return id.empty() ? GetObjectID() : id;
}

String TZCAction::GetOriginalActionID() { return FOriginalActionID; }
void TZCAction::SetOriginalActionID(const String& value) { FOriginalActionID = value; }

// Looks one level up and no further: a grandparent's setting reaches this action only if the
// parent has the setting too.
bool TZCAction::IsHiddenFromLog() {
  if (GetHideActionFromLog()) return true;
  Ref<IZCAction> parent = GetParent();
  return parent && parent->GetHideActionFromLog();
}

// Status and run count are passed on from the next change; values set earlier aren't copied over.
// Passing null ends the forwarding.
void TZCAction::Inject(const Ref<IZCAction>& action) { FInjected = action; }

// ---- Property-inspector lists -------------------------------------------------------------------------------

void TZCAction::GetNonSearchProperties(TStrings* list) {
  for (const char16_t* name : {u"ActionName", u"Password", u"EncryptedPassword", u"Cookie"}) list->Add(name);
}

void TZCAction::GetHiddenProperties(TStrings* list) {
  for (const char16_t* name : {u"ActionTypeID", u"NodeCollapsed", u"ChildActionCount", u"IsAction", u"ActionTextColor"})
    list->Add(name);
  // GetIgnoreFailure returns false for such an action whatever is set, so showing the property
  // would offer a setting without effect.
  if (!GetCanIgnoreFailure()) list->Add(u"IgnoreFailure");
  list->Add(u"ImpersonateToken");
  if (!CanImpersonateUser())
    for (const char16_t* name :
         {u"ImpersonateUser", u"ImpersonateUsername", u"ImpersonatePassword", u"ImpersonateUseNetCredOnly"})
      list->Add(name);
  for (const char16_t* name : {u"ActionDescription", u"InstanceID", u"OutputMonitors", u"Password"}) list->Add(name);
}

void TZCAction::GetPropertyHelp(TStrings* list) {
  static const char16_t* const lines[] = {
      u"Description=Describes the purpose of the action.\r\n\r\nClear this property to revert to an automatic "
      u"description.",
      u"ActionComment=Allows you to add documentation to the action instance\r\n\r\nThis property is visible in the "
      u"Runtime tab of the action property page.",
      u"Enabled=Enables/Disables the Action",
      u"IgnoreFailure=If set, failure of the action will be ignored (the action will always be treated as if it "
      u"succeeded.)",
      u"PauseInterval=Interval (ms) to pause after completing action",
      u"MaxRetryAttempts=The number of retry attempts to make if the action fails",
      u"ActionLogTitle=Sets a different title for the action for logging purposes. This title is only ever used in "
      u"the Log.\r\n\r\nClear this property to revert to the Description.",
      u"ExpandActionLogTitle=Expand variables in the Action Log Title",
      u"LogToVariable=Sets the value of the specified variable to the output of the action",
      u"LogActionProperties=Records the properties of the action to the log before the action runs",
      u"HideActionFromLog=Hide the action from the log unless it executes in error",
      u"RetryPauseInterval=The length of time to wait between retries (in ms)",
      u"SuppressStatusMessages=Prevents logging of the action messages",
      u"ActionPackage=The action is loaded from this action package file.",
      u"ActionName=The action name, as shown in the Action Types list.",
  };
  for (const char16_t* line : lines) list->Add(line);
}

void TZCAction::GetPropertyAlias(TStrings* list) {
  // Unlike the other list methods, this one empties the list first. Code that adds its own entries
  // must call it before adding them. Entries in square brackets are group headings, Name=Text
  // gives a display name, and a bare name goes without one.
  list->Clear();
  static const char16_t* const lines[] = {
      u"[Behaviour]",
      u"Enabled",
      u"IgnoreFailure=Ignore Failure",
      u"PauseInterval=Pause Interval",
      u"MaxRetryAttempts=Retry Attempts",
      u"RetryPauseInterval=Retry Pause Interval",
      u"[Run As User]",
      u"ImpersonateUser=Enable Run As User",
      u"ImpersonateUserName=Username",
      u"ImpersonateUseNetCredOnly=Use Network Credentials Only",
      u"[Logging]",
      u"ActionLogTitle=Action Log Title",
      u"ExpandActionLogTitle=Expand Action Log Title",
      u"LogToVariable=Log To Variable",
      u"LogActionProperties=Log Action Properties",
      u"HideActionFromLog=Hide Action From Log",
      u"SuppressStatusMessages=Suppress Log Messages",
      u"[Identity]",
      u"ActionName=Action Name",
      u"ActionPackage=Package",
      u"[Description]",
      u"Description",
      u"ActionComment=Comment",
  };
  for (const char16_t* line : lines) list->Add(line);
  // This heading carries the action's own name and comes last, so entries appended after this call
  // stand below it.
  list->Add(u"[" + GetActionName() + u"]");
}

void TZCAction::GetReadOnlyProperties(TStrings* list) { list->Add(u"ActionPackage"); }
String TZCAction::GetDefaultPropertyName() { return u"Description"; }

// Properties holding scripts are hidden by their type and four others by name, ignoring letter
// case. What is left is decided by ShowInCodeCompleteEx, which accepts everything in this class.
bool TZCAction::ShowInCodeComplete(const TPropInfo* property) {
  if (!property) return false;
  if (property->PropType()->Name == IZCActionScript::InterfaceName) return false;
  for (const char16_t* name : {u"NodeCollapsed", u"ActionTypeID", u"IsAction", u"Enabled"})
    if (AnsiSameText(property->Name(), name)) return false;
  return ShowInCodeCompleteEx(property->PropType()->Name, property->Name());
}

bool TZCAction::ShowInCodeCompleteEx(const String&, const String&) { return true; }

// ---- Breakpoint ---------------------------------------------------------------------------------------------

Ref<IActionBreakPoint> TZCAction::GetBreakPoint() { return FBreakPoint; }

// Replaces a breakpoint that is already there. The id is copied at this moment, so a later change
// of the action's id doesn't reach the breakpoint by itself.
Ref<IActionBreakPoint> TZCAction::CreateBreakPoint() {
  FBreakPoint = Make<TActionBreakPoint>();
  FBreakPoint->SetActionID(GetObjectID());
  return FBreakPoint;
}

// Shares the caller's breakpoint object, so changes made through either reference show in both.
// CloneBreakPoint takes a copy instead, and accepts null to clear it.
void TZCAction::AssignBreakPoint(const Ref<IActionBreakPoint>& value) { FBreakPoint = value; }
void TZCAction::CloneBreakPoint(const Ref<IActionBreakPoint>& value) { FBreakPoint = value ? value->Clone() : nullptr; }
void TZCAction::ClearBreakPoint() { FBreakPoint = nullptr; }

// ---- Event scripts ------------------------------------------------------------------------------------------

Ref<IZCActionScript> TZCAction::GetScript(Integer index) {
  // An index out of range gives null. GetScriptByName depends on this: for an unknown name it
  // passes on the -1 from GetIndexOfScript.
  if (index < 0 || index >= GetScriptCount()) return nullptr;
  return Scripts()[static_cast<size_t>(index)];
}

namespace {

bool IsAsciiText(StringView s) { return std::all_of(s.begin(), s.end(), [](Char c) { return c < 0x80; }); }

// A name of another length is another name when both are ASCII (as script names are), told without the
// case-insensitive compare; whether the name looked for is ASCII is told once a look-up.
bool SameScriptName(StringView a, StringView b, bool asciiB) {
  // "OnRetry" against "Condition" is 7 characters against 9, so it is refused here. When either
  // name has other characters the lengths prove nothing, because case rules beyond ASCII may match
  // texts of different length, and the full compare decides.
  if (a.size() != b.size() && asciiB && IsAsciiText(a)) return false;
  return AnsiSameText(a, b);
}

}  // namespace

Integer TZCAction::GetIndexOfScript(const String& name) {
  const std::vector<Ref<IZCActionScript>>& scripts = Scripts();
  const bool ascii = IsAsciiText(name);
  for (size_t i = 0; i < scripts.size(); ++i) {
    IZCActionScript* script = scripts[i].get();
    // The runner looks up the event scripts of every action it steps: a script's own name is read in place.
    const auto* own = KnownCast<TBuildScript>(script);
    if (own ? SameScriptName(own->Name(), name, ascii) : SameScriptName(script->GetName(), name, ascii))
      return static_cast<Integer>(i);
  }
  return -1;
}

Ref<IZCActionScript> TZCAction::GetScriptByName(const String& name) { return GetScript(GetIndexOfScript(name)); }

void TZCAction::RemoveScript(const String& name) {
  const Integer index = GetIndexOfScript(name);
  // The script stays gone: FScriptsMade remains set, so later look-ups don't make it again.
  // ClearScripts is what brings the standard set back.
  if (index >= 0) Scripts().erase(Scripts().begin() + index);
}

// Looks a script up without causing the set to be made. Null can mean either that no scripts exist
// yet or that none has this name, so a caller that needs the script must use GetScriptByName.
Ref<IZCActionScript> TZCAction::GetMadeScript(const String& name) {
  return FScriptsMade.load(std::memory_order_acquire) ? GetScriptByName(name) : nullptr;
}
Integer TZCAction::GetScriptCount() { return static_cast<Integer>(Scripts().size()); }

Ref<IZCActionScript> TZCAction::AddScript(const String& name) { return AddScript(name, -1); }

Ref<IZCActionScript> TZCAction::AddScript(const String& name, Integer index) {
  // Names are unique ignoring letter case. An existing script is returned where it stands, and the
  // index asked for is ignored.
  if (Ref<IZCActionScript> existing = GetScriptByName(name)) return existing;
  Ref<IZCActionScript> script = CreateScriptObject();
  script->SetName(name);
  std::vector<Ref<IZCActionScript>>& scripts = Scripts();
  // A negative index or one at or past the end appends. With five scripts, 5 and -1 both add at
  // the end, while 0 puts the new script before the first.
  if (index < 0 || static_cast<size_t>(index) >= scripts.size())
    scripts.push_back(script);
  else
    scripts.insert(scripts.begin() + index, script);
  return script;
}

// Runs from within Scripts() or ClearScripts. It needs the action's final class, since IsComment
// asks the class record; a comment action gets a Condition and no event scripts.
void TZCAction::AddActionScripts() {
  AddScript(u"Condition");
  if (IsComment()) return;
  for (const char16_t* name : {u"BeforeAction", u"AfterAction", u"OnStatusMessage", u"OnRetry"})
    DeclareStandardParams(AddScript(name), false);
}

// The parameters of the standard events. Read from a file, a script also declares the Boolean type of its
// by-reference parameters; made at creation only "Continue" does.
void TZCAction::DeclareStandardParams(const Ref<IZCActionScript>& script, bool readFromFile) {
  // Parameters are appended to those already there, so calling this twice on one script would
  // declare them twice. Names are compared ignoring case, so a loaded "beforeaction" gets the
  // standard parameters too.
  Ref<IZCActionScriptParams> params = script->GetParams();
  const String name = script->GetName();
  auto add = [&](const char16_t* param, TScriptParamType kind, bool boolean) {
    Ref<IZCActionScriptParameter> p = params->Add(param, kind);
    if (boolean) p->SetParamTypeInfo(TypeInfoBoolean());
  };
  constexpr TScriptParamType ptConst = TScriptParamType::ptConst;
  constexpr TScriptParamType ptVar = TScriptParamType::ptVar;
  if (AnsiSameText(name, u"BeforeAction")) {
    add(u"Action", ptConst, false);
    add(u"SkipAction", ptVar, readFromFile);
  } else if (AnsiSameText(name, u"AfterAction")) {
    add(u"Action", ptConst, false);
    add(u"ActionResult", ptVar, readFromFile);
    add(u"Continue", ptVar, true);
  } else if (AnsiSameText(name, u"OnStatusMessage")) {
    // StatusMessage is handed the message's script object when the script runs.
    add(u"Action", ptConst, false);
    add(u"StatusMessage", ptConst, false);
  } else if (AnsiSameText(name, u"OnRetry")) {
    add(u"Action", ptConst, false);
    add(u"CurrentRetry", ptConst, false);
    add(u"AllowRetry", ptVar, readFromFile);
  } else if (readFromFile) {
    // A loaded script outside the standard four is handed to a hook, which does nothing in this
    // class, so that a derived class can declare the parameters of its own events. At creation the
    // code adding such a script declares them itself.
    InitialiseScriptParams(script);
  }
}

void TZCAction::InitialiseScriptParams(const Ref<IZCActionScript>&) {}

void TZCAction::MergeScript(const Ref<IZCActionScript>& script) {
  if (IsComment()) return;
  const String name = script->GetName();
  // Scripts() makes the standard set first if needed, so the loaded script takes the place of the
  // standard one and isn't joined by a second of the same name later. The exact spelling is tried
  // before the case-insensitive search.
  auto exact = std::find_if(Scripts().begin(), Scripts().end(), [&](const auto& s) { return s->GetName() == name; });
  if (exact != Scripts().end()) {
    *exact = script;
  } else if (Integer i = GetIndexOfScript(name); i >= 0) {
    // Another letter case of a script we have: its text would otherwise be lost.
    Scripts()[static_cast<size_t>(i)] = script;
  } else {
    Scripts().push_back(script);
  }
  // The parameters that came with the script are dropped and declared afresh, so the signature
  // follows the code and not the file. Clearing has to come first, as DeclareStandardParams
  // appends.
  script->GetParams()->Clear();
  DeclareStandardParams(script, true);
}

void TZCAction::ClearScripts() {
  // Going through Scripts() matters even though the list is emptied at once: it sets FScriptsMade.
  // Otherwise the first AddScript below would build the whole set from inside, and the outer
  // AddActionScripts would then declare the parameters of the same scripts again. Script texts and
  // extra scripts are lost, and references handed out earlier now point to scripts the action no
  // longer holds.
  Scripts().clear();
  AddActionScripts();
}

// Reaches the scripts present now, making the standard ones if needed; a script added later
// doesn't get this language from here.
void TZCAction::SetDefaultScriptLang(const String& language) {
  for (const auto& s : Scripts()) s->SetScriptLanguage(language);
}

// The condition is left out on purpose, since it has its own test in ActionHasCondition. Scripts
// with nothing but white space count as absent.
bool TZCAction::ActionHasScript() {
  for (const auto& s : Scripts())
    if (!AnsiSameText(s->GetName(), u"Condition") && !IsBlank(s->GetScript())) return true;
  return false;
}

bool TZCAction::ActionHasCondition() {
  Ref<IZCActionScript> condition = GetCondition();
  // The null test covers an action whose Condition was taken out with RemoveScript.
  return condition && !IsBlank(condition->GetScript());
}

bool TZCAction::ExecuteScript(const String& name, Variant& result) {
  Ref<IZCActionContext> context = GetActionContext();
  // Without a context nothing runs: the answer is false and result is left as the caller passed
  // it.
  return context ? context->ExecuteScript(Self(), name, result) : false;
}

// ---- Output monitors ----------------------------------------------------------------------------------------

TZCActionOutputMonitors& TZCAction::GetOutputMonitors() { return FOutputMonitors; }
void TZCAction::SuspendMonitoring() { ++FSuspendMonitoring; }

void TZCAction::ResumeMonitoring() {
  // Suspends nest, and each resume takes back one. The loop keeps the counter from going below
  // zero: after a stray plain decrement it would stand at -1, and the next suspend would bring it
  // merely to 0. When another thread changes the counter first, compare_exchange_weak reloads n
  // and the test against zero is made again.
  Integer n = FSuspendMonitoring.load();
  while (n > 0 && !FSuspendMonitoring.compare_exchange_weak(n, n - 1)) {
  }
}

// ---- Class information --------------------------------------------------------------------------------------

KX_REGISTER_CLASS(TZCAction, TSerializableObject) {
  c.Attribute<SerializeAsClassNameAttribute>();
  c.Attribute<ExposeMethodsAttribute>(false, false, false);
  c.Attribute<ExposePropertiesAttribute>(false, false, true, u"OutputMonitors");
  c.Property(u"ID", &T::GetObjectID, &T::SetObjectID);
  c.Property(u"ActionTypeID", &T::GetActionTypeID, &T::SetActionTypeID);
  // The stored test keeps automatic descriptions out of the saved data, so a loaded action goes on
  // following its automatic text. ActionLogTitle is handled in the same way.
  c.Property(u"Description", &T::GetDescription, &T::SetDescription).Stored(&T::IsDescriptionStored);
  c.Property(u"IgnoreFailure", &T::GetIgnoreFailure, &T::SetIgnoreFailure).Default(false);
  c.ReadOnly(u"Condition", &T::GetCondition);
  c.Property(u"Enabled", &T::GetEnabled, &T::SetEnabled).Default(true);
  c.Property(u"Locked", &T::GetLocked, &T::SetLocked).Default(false);
  c.Property(u"NodeCollapsed", &T::GetNodeCollapsed, &T::SetNodeCollapsed).Stored(false);
  c.Property(u"ActionLogTitle", &T::GetActionLogTitle, &T::SetActionLogTitle).Stored(&T::IsActionLogTitleStored);
  // Values set through this property pass the setter, so the five-hour cap applies to them as
  // well.
  c.Property(u"PauseInterval", &T::GetPauseInterval, &T::SetPauseInterval).Default(0);
  c.ReadOnly(u"ChildActionCount", &T::GetChildActionCount);
  c.ReadOnly(u"HasChildActions", &T::GetHasChildActions);
  c.ReadOnly(u"ActionName", &T::InternalGetActionName);
  c.Property(u"ActionComment", &T::GetActionComment, &T::SetActionComment);
  c.Property(u"SuppressStatusMessages", &T::GetSuppressStatusMessages, &T::SetSuppressStatusMessages).Default(false);
  // Bound straight to the field, unlike its neighbours, so logic added to GetLogToVariable or
  // SetLogToVariable would not run for access through this property.
  c.Property(u"LogToVariable", &T::FLogToVariable);
  c.Property(u"MaxRetryAttempts", &T::GetMaxRetryAttempts, &T::SetMaxRetryAttempts).Default(0);
  c.Property(u"RetryPauseInterval", &T::GetRetryPauseInterval, &T::SetRtryPauseInterval).Default(1000);
  c.Property(u"ExpandActionLogTitle", &T::GetExpandActionLogTitle, &T::SetExpandActionLogTitle).Default(true);
  c.Property(u"ActionTextColor", &T::GetActionTextColor, &T::SetActionTextColor)
      .Default(0)
      .Stored(false)
      .Attribute<SerializeIfForced>();
  c.Property(u"ActionDescription", &T::GetActionDescription, &T::SetActionDescription)
      .Stored(false)
      .Attribute<SerializeIfForced>();
  c.ReadOnly(u"InstanceID", &T::GetInstanceID);
  c.Property(u"LogActionProperties", &T::GetLogActionProperties, &T::SetLogActionProperties).Default(false);
  c.Property(u"HideActionFromLog", &T::GetHideActionFromLog, &T::SetHideActionFromLog).Default(false);
  c.ReadOnly(u"ActionPackage", &T::GetActionPackage);
  c.ReadOnly(u"ErrorCount", &T::GetErrorCount);
  c.ReadOnly(u"Errors", &T::GetErrors);
  c.ReadOnly(u"TimedOut", &T::GetTimedOut);
  c.ReadOnly(u"RetryCount", &T::GetRetryCount);
  c.ScriptMethod(u"SendMessageFromScript", &T::SendMessageFromScript);
  c.ScriptMethod(u"ExpandExpressionFromScript", &T::ExpandExpressionFromScript);
  c.Method(u"SetLogTitle", &T::SetLogTitle, {u"value"});
  c.Method(u"SetVariable", &T::SetVariable, {u"name", u"value"});
  c.Method(u"GetChildAction", &T::GetChildAction, {u"index"});
  c.Method(u"GetParent", &T::GetParent);
  c.Method(u"SendProgress", &T::SendProgress, {u"statusText", u"progress"});
  // The script's Sleep, which an interrupt or a terminate ends; Sleep itself stays a plain wait for its callers.
  c.ScriptMethod(u"SleepFromScript", [](T&, TScriptMethodArgs& args) {
    ScriptSleep(args.empty() ? 0 : static_cast<Cardinal>(args[0].AsInt64()));
  });
  c.Method(u"Echo", &T::Echo, {u"text"});
  c.Method(u"SendMetricInt", &T::SendMetricInt, {u"category", u"metric", u"value", u"singleton"});
  c.Method(u"SendMetricString", &T::SendMetricString, {u"category", u"metric", u"value", u"singleton"});
  c.Method(u"EncryptString", &T::EncryptString, {u"text"});
  c.Method(u"DecryptString", &T::DecryptString, {u"text"});
}
// Because this root record has a name, the climb through InheritedAnswers ends here at the latest
// for a class whose chain leads to TZCAction.
KX_ACTION_CLASS(TZCAction, {.ActionName = u"ZelcorAction"});

namespace {
// The action base and its scripts, before any list or action class reads them.
void RegisterTypes() {
  TSerializationRegistry::RegisterClass<TZCAction>();
  TSerializationRegistry::RegisterClass<TBuildScript>();
}
}  // namespace
KX_STARTUP_STEP(TStartupStep::UnitRegistrations, RegisterTypes);

}  // namespace Kestrix
