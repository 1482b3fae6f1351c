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
#include "Core/Scripting/Kestrix.Core.Scripting.Functions.h"
#include "Core/Scripting/Kestrix.Core.Scripting.Service.h"
#include "Core/Serialization/Kestrix.Core.Serialization.Common.h"
#include "Core/Utils/Kestrix.Core.Utils.Crypto.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "Core/Kestrix.Core.ActionScript.h"
#include "Core/Kestrix.Core.Attributes.h"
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
  String out;
  for (size_t i = 0; i < message.size();) {
    const char16_t ch = message[i];
    if (ch == u'"' || ch == u'[') {
      const size_t end = message.find(ch == u'"' ? u'"' : u']', i + 1);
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
  if (!secret.empty())
    for (size_t at = out.find(secret); at != String::npos; at = out.find(secret, at + 4))
      out.replace(at, secret.size(), u"****");
  return out;
}

namespace {

struct TActionClassRegistry {
  std::shared_mutex Lock;
  std::unordered_map<std::type_index, std::unique_ptr<TZCActionClassInfo>> Classes;
};

TActionClassRegistry& ActionClasses() {
  static auto* registry = new TActionClassRegistry;
  return *registry;
}

}  // namespace

namespace ActionsDetail {

void PublishActionClass(TZCActionClassInfo* info) {
  std::unique_ptr<TZCActionClassInfo> owned(info);
  TActionClassRegistry& r = ActionClasses();
  std::unique_lock guard(r.Lock);
  r.Classes.try_emplace(std::type_index(info->CppType()), std::move(owned));  // the first record of a class wins
}

TZCActionClass OwnActionClass(const std::type_info& type) {
  TActionClassRegistry& r = ActionClasses();
  std::shared_lock guard(r.Lock);
  auto it = r.Classes.find(std::type_index(type));
  return it == r.Classes.end() ? nullptr : it->second.get();
}

void RegisterActionClass(TZCActionClass cls, const std::type_info& type) {
  if (!cls) throw EInvalidOperation(u"Action class " + CppClassName(type) + u" has no KX_ACTION_CLASS record");
  TClass info = cls->Info();
  if (!info) throw EInvalidOperation(u"Action class " + cls->ClassName() + u" has no KX_REGISTER_CLASS block");
  if (!info->GetAttribute<SerializeAsAttribute>())
    throw EInvalidOperation(u"Action class " + cls->ClassName() + u" has no stored id (SerializeAsAttribute)");
  TSerializationRegistry::RegisterClass(info);
}

}  // namespace ActionsDetail

TZCActionClass FindActionClass(const std::type_info& type) {
  if (TZCActionClass own = ActionsDetail::OwnActionClass(type)) return own;
  for (TClass c = FindClassInfo(type); c; c = c->ClassParent())
    if (TZCActionClass rec = ActionsDetail::OwnActionClass(c->CppType())) return rec;
  return nullptr;
}

TZCActionClassInfo::TZCActionClassInfo(const char16_t* className, const std::type_info& type, TZCActionAnswers answers,
                                       Ref<IZCAction> (*factory)())
    : FClassName(className), FCppType(&type), FAnswers(answers), FFactory(factory) {}

TClass TZCActionClassInfo::Info() const { return FindClassInfo(*FCppType); }

TZCActionClass TZCActionClassInfo::InheritedAnswers() const {
  TClass info = Info();
  TClass parent = info ? info->ClassParent() : nullptr;
  return parent ? FindActionClass(parent->CppType()) : nullptr;
}

String TZCActionClassInfo::GetActionName() const {
  if (FAnswers.ActionName) return FAnswers.ActionName;
  TZCActionClass inherited = InheritedAnswers();
  return inherited ? inherited->GetActionName() : String();
}

String TZCActionClassInfo::GetActionKeywords() const {
  if (FAnswers.ActionName) return FAnswers.Keywords ? String(FAnswers.Keywords) : String();
  TZCActionClass inherited = InheritedAnswers();
  return inherited ? inherited->GetActionKeywords() : String();
}

bool TZCActionClassInfo::IsComment() const {
  if (FAnswers.ActionName) return FAnswers.IsComment;
  TZCActionClass inherited = InheritedAnswers();
  return inherited && inherited->IsComment();
}

String TZCActionClassInfo::GetCopyRight() const {
  Word year = 0, month = 0, day = 0;
  DecodeDate(Clock().Now(), year, month, day);
  return u"Copyright (c) " + IntToStr(year) + u" Lumacron";
}

bool TZCActionClassInfo::InheritsFrom(TZCActionClass other) const {
  if (!other) return false;
  if (other == this) return true;
  TClass mine = Info();
  TClass theirs = other->Info();
  return mine && theirs && mine->InheritsFrom(theirs);
}

Ref<IZCAction> TZCActionClassInfo::Create() const {
  if (!FFactory) throw EInvalidOperation(u"Cannot create an action of class " + FClassName);
  return FFactory();
}

// ---- Helpers ------------------------------------------------------------------------------------------------

namespace {

bool IsBlank(const String& s) { return Trim(s).empty(); }

// Raises when child may not go below parent: it is parent or one of its ancestors, or the tree would nest
// deeper than cMaxActionNesting.
void CheckCanHold(const Ref<IZCAction>& parent, const Ref<IZCAction>& child) {
  if (!child) throw EAssertionFailed(u"An action must be given");
  Integer levels = 0;  // parent and its ancestors
  for (Ref<IZCAction> a = parent; a; a = a->GetParent()) {
    if (a == child) throw EInvalidOperation(u"An action cannot be placed below itself");
    ++levels;
  }
  auto tooDeep = [] {
    return EInvalidOperation(u"Actions cannot be nested more than " + IntToStr(cMaxActionNesting) + u" levels deep");
  };
  // The child's subtree, walked without recursion; it stops at the first node past the limit.
  std::vector<std::pair<Ref<IZCAction>, Integer>> pending{{child, levels}};
  while (!pending.empty()) {
    auto [node, depth] = std::move(pending.back());
    pending.pop_back();
    if (depth > cMaxActionNesting) throw tooDeep();
    const Integer n = node->GetChildActionCount();
    for (Integer i = 0; i < n; ++i) pending.emplace_back(node->GetChildAction(i), depth + 1);
  }
}

// Both trees side by side: each child of the copy gets a clone of its source's breakpoint, wherever the two
// have the same number of children.
void CloneChildBreakPoints(const Ref<IZCAction>& source, const Ref<IZCAction>& copy) {
  const Integer n = source->GetChildActionCount();
  if (n != copy->GetChildActionCount()) return;
  for (Integer i = n - 1; i >= 0; --i) {
    Ref<IZCAction> s = source->GetChildAction(i);
    Ref<IZCAction> c = copy->GetChildAction(i);
    if (Ref<IActionBreakPoint> bp = s->GetBreakPoint()) c->CloneBreakPoint(bp);
    CloneChildBreakPoints(s, c);
  }
}

}  // namespace

// ---- Construction -------------------------------------------------------------------------------------------

TZCAction::TZCAction() : FOriginalActionID(GetObjectID()) {}

TZCAction::~TZCAction() {
  // A destroyed action sends no messages.
  try {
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
  if (Ref<ICoreActionImageManager> images = ActionImageManager())
    FImageIndex = images->GetImageIndexByClass(GetActionClass());
}

// The standard scripts are made on first use: most actions of a copy or a file never touch theirs, and making
// five script objects for each would be most of the cost of copying a list.
std::vector<Ref<IZCActionScript>>& TZCAction::Scripts() {
  if (!FScriptsMade.load(std::memory_order_acquire)) {
    std::lock_guard<std::recursive_mutex> hold(FScriptsLock);
    // AddActionScripts comes back here through AddScript: the list it is building is the answer then.
    if (!FScriptsMade.load(std::memory_order_relaxed) && !FMakingScripts) {
      FMakingScripts = true;
      try {
        AddActionScripts();
      } catch (...) {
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
  TZCActionClass cls = FActionClass.load(std::memory_order_acquire);
  if (!cls) {
    cls = FindActionClass(typeid(*this));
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
  TSerializableObject::GetChildren(proc);
  if (FChildren)
    for (const auto& child : *FChildren) proc(child.Action);
  if (FScriptsMade.load(std::memory_order_acquire))  // scripts never made have no text
    for (const auto& script : FScripts)
      if (!IsBlank(script->GetScript())) proc(script);
  for (const auto& monitor : FOutputMonitors)
    if (Ref<ISerializable> s = Supports<ISerializable>(monitor)) proc(s);
  for (const auto& other : FOtherChildren) proc(other);
}

void TZCAction::AddChildObject(const Ref<ISerializable>& child) {
  TSerializableObject::AddChildObject(child);
  if (!child) return;
  if (Ref<IZCAction> action = Supports<IZCAction>(child))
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
  FOriginalActionID = GetObjectID();
  // A user-defined type shares its class with others: its own id names its image.
  if (!FActionTypeID.empty())
    if (Ref<ICoreActionImageManager> images = ActionImageManager()) FImageIndex = images->GetImageIndex(FActionTypeID);
}

void TZCAction::ResetID() {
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

String TZCAction::GetDescription() { return FDescription.empty() ? GetFormattedDescription() : FDescription; }

void TZCAction::SetDescription(const String& value) {
  FDescription = AnsiSameText(value, GetFormattedDescription()) ? String() : value;
}

bool TZCAction::IsDescriptionStored() { return !FDescription.empty() && FDescription != GetFormattedDescription(); }

String TZCAction::GetFormattedDescription() { return GetActionName(); }

String TZCAction::GetActionLogTitle() { return FActionLogTitle.empty() ? GetDescription() : FActionLogTitle; }

void TZCAction::SetActionLogTitle(const String& value) {
  FActionLogTitle = value == GetDescription() ? String() : value;
  if (Ref<IZCActionContext> context = GetActionContext())
    context->SendSetActionLogTitleMessage(Self(), GetActionLogTitle());
}

bool TZCAction::IsActionLogTitleStored() { return !FActionLogTitle.empty() && FActionLogTitle != GetDescription(); }

Ref<IZCActionScript> TZCAction::GetCondition() { return GetScriptByName(u"Condition"); }
bool TZCAction::GetIgnoreFailure() { return FIgnoreFailure && GetCanIgnoreFailure(); }
void TZCAction::SetIgnoreFailure(bool value) { FIgnoreFailure = value; }
bool TZCAction::GetEnabled() { return FEnabled; }
void TZCAction::SetEnabled(bool value) { FEnabled = value; }
bool TZCAction::GetFiltered() { return FFiltered; }
void TZCAction::SetFiltered(bool value) { FFiltered = value; }
bool TZCAction::GetLocked() { return FLocked; }
void TZCAction::SetLocked(bool value) { FLocked = value; }
TZCActionStatus TZCAction::GetActionStatus() { return FStatus.load(); }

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

String TZCAction::GetInstanceID() { return GetObjectID() + IntToStr(GetRunCount()); }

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
  std::lock_guard<std::mutex> hold(FRunLock);
  return FErrors;
}

void TZCAction::SetErrors(const String& value) {
  std::lock_guard<std::mutex> hold(FRunLock);
  FErrors = value;
}

Integer TZCAction::GetErrorCount() {
  std::lock_guard<std::mutex> hold(FRunLock);
  return FErrorCount;
}

String TZCAction::GetErrorActionDescription() { return ExpandExpression(GetDescription(), false); }

bool TZCAction::GetHasChildErrors() {
  const Integer n = GetChildActionCount();
  for (Integer i = 0; i < n; ++i) {
    Ref<IZCAction> child = GetChildAction(i);
    if (child->GetActionStatus() == TZCActionStatus::bsError || child->GetHasChildErrors()) return true;
  }
  return false;
}

bool TZCAction::GetCanTimeout() { return false; }

String TZCAction::GetEffectiveLockID() {
  const String id = GetObjectLockID();
  return id.empty() ? GetObjectID() : id;
}

String TZCAction::GetOriginalActionID() { return FOriginalActionID; }
void TZCAction::SetOriginalActionID(const String& value) { FOriginalActionID = value; }

bool TZCAction::IsHiddenFromLog() {
  if (GetHideActionFromLog()) return true;
  Ref<IZCAction> parent = GetParent();
  return parent && parent->GetHideActionFromLog();
}

void TZCAction::Inject(const Ref<IZCAction>& action) { FInjected = action; }

// ---- Property-inspector lists -------------------------------------------------------------------------------

void TZCAction::GetNonSearchProperties(TStrings* list) {
  for (const char16_t* name : {u"ActionName", u"Password", u"EncryptedPassword", u"Cookie"}) list->Add(name);
}

void TZCAction::GetHiddenProperties(TStrings* list) {
  for (const char16_t* name : {u"ActionTypeID", u"NodeCollapsed", u"ChildActionCount", u"IsAction", u"ActionTextColor"})
    list->Add(name);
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
  list->Add(u"[" + GetActionName() + u"]");
}

void TZCAction::GetReadOnlyProperties(TStrings* list) { list->Add(u"ActionPackage"); }
String TZCAction::GetDefaultPropertyName() { return u"Description"; }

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

Ref<IActionBreakPoint> TZCAction::CreateBreakPoint() {
  FBreakPoint = Make<TActionBreakPoint>();
  FBreakPoint->SetActionID(GetObjectID());
  return FBreakPoint;
}

void TZCAction::AssignBreakPoint(const Ref<IActionBreakPoint>& value) { FBreakPoint = value; }
void TZCAction::CloneBreakPoint(const Ref<IActionBreakPoint>& value) { FBreakPoint = value ? value->Clone() : nullptr; }
void TZCAction::ClearBreakPoint() { FBreakPoint = nullptr; }

// ---- Event scripts ------------------------------------------------------------------------------------------

Ref<IZCActionScript> TZCAction::GetScript(Integer index) {
  if (index < 0 || index >= GetScriptCount()) return nullptr;
  return Scripts()[static_cast<size_t>(index)];
}

Integer TZCAction::GetIndexOfScript(const String& name) {
  for (size_t i = 0; i < Scripts().size(); ++i)
    if (AnsiSameText(Scripts()[i]->GetName(), name)) return static_cast<Integer>(i);
  return -1;
}

Ref<IZCActionScript> TZCAction::GetScriptByName(const String& name) { return GetScript(GetIndexOfScript(name)); }

void TZCAction::RemoveScript(const String& name) {
  const Integer index = GetIndexOfScript(name);
  if (index >= 0) Scripts().erase(Scripts().begin() + index);
}

Ref<IZCActionScript> TZCAction::GetMadeScript(const String& name) {
  return FScriptsMade.load(std::memory_order_acquire) ? GetScriptByName(name) : nullptr;
}
Integer TZCAction::GetScriptCount() { return static_cast<Integer>(Scripts().size()); }

Ref<IZCActionScript> TZCAction::AddScript(const String& name) { return AddScript(name, -1); }

Ref<IZCActionScript> TZCAction::AddScript(const String& name, Integer index) {
  if (Ref<IZCActionScript> existing = GetScriptByName(name)) return existing;
  Ref<IZCActionScript> script = CreateScriptObject();
  script->SetName(name);
  std::vector<Ref<IZCActionScript>>& scripts = Scripts();
  if (index < 0 || static_cast<size_t>(index) >= scripts.size())
    scripts.push_back(script);
  else
    scripts.insert(scripts.begin() + index, script);
  return script;
}

void TZCAction::AddActionScripts() {
  AddScript(u"Condition");
  if (IsComment()) return;
  for (const char16_t* name : {u"BeforeAction", u"AfterAction", u"OnStatusMessage", u"OnRetry"})
    DeclareStandardParams(AddScript(name), false);
}

// The parameters of the standard events. Read from a file, a script also declares the Boolean type of its
// by-reference parameters; made at creation only "Continue" does.
void TZCAction::DeclareStandardParams(const Ref<IZCActionScript>& script, bool readFromFile) {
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
    InitialiseScriptParams(script);
  }
}

void TZCAction::InitialiseScriptParams(const Ref<IZCActionScript>&) {}

void TZCAction::MergeScript(const Ref<IZCActionScript>& script) {
  if (IsComment()) return;
  const String name = script->GetName();
  auto exact = std::find_if(Scripts().begin(), Scripts().end(), [&](const auto& s) { return s->GetName() == name; });
  if (exact != Scripts().end()) {
    *exact = script;
  } else if (Integer i = GetIndexOfScript(name); i >= 0) {
    // Another letter case of a script we have: its text would otherwise be lost.
    Scripts()[static_cast<size_t>(i)] = script;
  } else {
    Scripts().push_back(script);
  }
  script->GetParams()->Clear();
  DeclareStandardParams(script, true);
}

void TZCAction::ClearScripts() {
  Scripts().clear();
  AddActionScripts();
}

void TZCAction::SetDefaultScriptLang(const String& language) {
  for (const auto& s : Scripts()) s->SetScriptLanguage(language);
}

bool TZCAction::ActionHasScript() {
  for (const auto& s : Scripts())
    if (!AnsiSameText(s->GetName(), u"Condition") && !IsBlank(s->GetScript())) return true;
  return false;
}

bool TZCAction::ActionHasCondition() {
  Ref<IZCActionScript> condition = GetCondition();
  return condition && !IsBlank(condition->GetScript());
}

bool TZCAction::ExecuteScript(const String& name, Variant& result) {
  Ref<IZCActionContext> context = GetActionContext();
  return context ? context->ExecuteScript(Self(), name, result) : false;
}

// ---- Output monitors ----------------------------------------------------------------------------------------

TZCActionOutputMonitors& TZCAction::GetOutputMonitors() { return FOutputMonitors; }
void TZCAction::SuspendMonitoring() { ++FSuspendMonitoring; }

void TZCAction::ResumeMonitoring() {
  Integer n = FSuspendMonitoring.load();
  while (n > 0 && !FSuspendMonitoring.compare_exchange_weak(n, n - 1)) {
  }
}

// ---- Tree ---------------------------------------------------------------------------------------------------

std::vector<TZCAction::TChild>& TZCAction::Children() {
  if (!FChildren) FChildren = std::make_unique<std::vector<TChild>>();
  return *FChildren;
}

void TZCAction::NumberChildren(size_t from) {
  for (size_t k = from; k < FChildren->size(); ++k)
    if (TZCAction* impl = (*FChildren)[k].Impl; impl && impl->FHolder == this) impl->FSlot = static_cast<Integer>(k);
}

void TZCAction::ReleaseChild(const TChild& child) {
  if (child.Impl && child.Impl->FHolder == this) {
    child.Impl->FHolder = nullptr;
    child.Impl->FSlot = -1;
  }
}

void TZCAction::DropChildren() {
  if (!FChildren) return;
  for (const TChild& child : *FChildren) ReleaseChild(child);
  FChildren.reset();
}

Ref<IZCAction> TZCAction::GetParent() { return FParent ? FParent->Data() : nullptr; }

void TZCAction::SetParent(const Ref<IZCAction>& value) {
  Ref<IZCAction> self = Self();  // the old parent may hold the last reference
  if (value) CheckCanHold(value, self);
  if (Ref<IZCAction> old = GetParent()) old->RemoveChildAction(self);
  FParent = nullptr;
  if (!value) return;
  FParent = MakeWeak<IZCAction>(value);
  value->AddChildAction(self);
  ParentChanged();
}

void TZCAction::InternalSetParent(const Ref<IZCAction>& value) {
  if (!value) throw EAssertionFailed(u"A parent must be given");
  FParent = MakeWeak<IZCAction>(value);
}

Ref<IZCAction> TZCAction::GetChildAction(Integer index) {
  if (!FChildren || index < 0 || index >= GetChildActionCount()) return nullptr;
  return (*FChildren)[static_cast<size_t>(index)].Action;
}

Integer TZCAction::GetChildActionCount() { return FChildren ? static_cast<Integer>(FChildren->size()) : 0; }
bool TZCAction::GetHasChildActions() { return GetChildActionCount() > 0; }

Integer TZCAction::GetChildActionIndexOf(const Ref<IZCAction>& action) {
  if (!FChildren || !action) return -1;
  if (auto* impl = dynamic_cast<TZCAction*>(action.get()); impl && !impl->FHeldTwice)
    return impl->FHolder == this ? impl->FSlot : -1;
  const auto& children = *FChildren;
  auto it = std::find_if(children.begin(), children.end(), [&](const TChild& c) { return c.Action == action; });
  return it == children.end() ? -1 : static_cast<Integer>(it - children.begin());
}

Integer TZCAction::AddChildAction(const Ref<IZCAction>& action) {
  const Integer existing = GetChildActionIndexOf(action);
  if (existing >= 0) return existing + 1;
  CheckCanHold(Self(), action);
  auto* impl = dynamic_cast<TZCAction*>(action.get());
  if (impl && impl->FHolder && impl->FHolder != this) impl->FHeldTwice = true;
  Children().push_back(TChild{action, impl});
  if (impl) {
    impl->FHolder = this;
    impl->FSlot = static_cast<Integer>(FChildren->size()) - 1;
  }
  return static_cast<Integer>(FChildren->size()) - 1;
}

void TZCAction::RemoveChildAction(const Ref<IZCAction>& action) {
  const Integer i = GetChildActionIndexOf(action);
  if (i < 0) return;
  const TChild gone = (*FChildren)[static_cast<size_t>(i)];
  FChildren->erase(FChildren->begin() + i);
  ReleaseChild(gone);
  NumberChildren(static_cast<size_t>(i));
}

void TZCAction::RemoveChildren() { DropChildren(); }

void TZCAction::MoveChildBefore(const Ref<IZCAction>& child, const Ref<IZCAction>& action) {
  const Integer c = GetChildActionIndexOf(child);
  const Integer a = GetChildActionIndexOf(action);
  if (c < 0 || a < 0) return;
  const TChild moved = (*FChildren)[static_cast<size_t>(c)];
  FChildren->erase(FChildren->begin() + c);
  FChildren->insert(FChildren->begin() + std::min<Integer>(a, GetChildActionCount()), moved);
  NumberChildren(static_cast<size_t>(std::min(a, c)));
}

void TZCAction::MoveChildAfter(const Ref<IZCAction>& child, const Ref<IZCAction>& action) {
  const Integer c = GetChildActionIndexOf(child);
  const Integer a = GetChildActionIndexOf(action);
  if (c < 0 || a < 0) return;
  const TChild moved = (*FChildren)[static_cast<size_t>(c)];
  FChildren->erase(FChildren->begin() + c);
  const Integer at = a + 1;
  if (at > GetChildActionCount())
    FChildren->push_back(moved);
  else
    FChildren->insert(FChildren->begin() + at, moved);
  NumberChildren(static_cast<size_t>(std::min(a, c)));
}

bool TZCAction::IsChildAction(const Ref<IZCAction>& action) { return GetChildActionIndexOf(action) != -1; }

bool TZCAction::IsChild(const Ref<IZCAction>& action) {
  return action && action->GetParent() == Ref<IZCAction>(this);
}

bool TZCAction::IsSibling(const Ref<IZCAction>& action) { return action && action->GetParent() == GetParent(); }

bool TZCAction::IsUnder(const Ref<IZCAction>& action) {
  if (!action) return false;
  for (Ref<IZCAction> a = GetParent(); a; a = a->GetParent())
    if (a == action) return true;
  return false;
}

Ref<IZCAction> TZCAction::GetNextSibling() {
  Ref<IZCAction> parent = GetParent();
  if (!parent) return nullptr;
  const Integer i = parent->GetChildActionIndexOf(Self());
  return i < 0 ? nullptr : parent->GetChildAction(i + 1);
}

Ref<IZCAction> TZCAction::GetPrevSibling() {
  Ref<IZCAction> parent = GetParent();
  if (!parent) return nullptr;
  const Integer i = parent->GetChildActionIndexOf(Self());
  return i <= 0 ? nullptr : parent->GetChildAction(i - 1);
}

Ref<IZCAction> TZCAction::GetFirstExcutableChildAction() {
  if (FChildren)
    for (const auto& child : *FChildren)
      if (child.Action->GetIsRunable()) return child.Action;
  return nullptr;
}

Ref<IZCAction> TZCAction::GetNextExcutableChildAction(const Ref<IZCAction>& child) {
  const Integer i = GetChildActionIndexOf(child);
  if (i < 0) return nullptr;
  for (size_t k = static_cast<size_t>(i) + 1; k < FChildren->size(); ++k)
    if ((*FChildren)[k].Action->GetIsRunable()) return (*FChildren)[k].Action;
  return nullptr;
}

Ref<IZCAction> TZCAction::GetActionByOriginalID(const String& id) {
  if (!FChildren) return nullptr;
  for (const auto& child : *FChildren)
    if (SameText(child.Action->GetOriginalActionID(), id)) return child.Action;
  for (const auto& child : *FChildren)
    if (Ref<IZCAction> found = child.Action->GetActionByOriginalID(id)) return found;
  return nullptr;
}

bool TZCAction::CanMoveTo(const Ref<IZCAction>& newParent) {
  return !(newParent && newParent->IsUnderAsync() && IsActionOrKidsBannedUnderAsync());
}

bool TZCAction::IsUnderAsync() {
  if (GetActionType() == TZCActionType::atAsyncAction) return true;
  Ref<IZCAction> parent = GetParent();
  return parent && parent->IsUnderAsync();
}

bool TZCAction::IsActionOrKidsBannedUnderAsync() {
  if (!CanRunUnderAsync()) return true;
  const Integer n = GetChildActionCount();
  for (Integer i = 0; i < n; ++i)
    if (GetChildAction(i)->IsActionOrKidsBannedUnderAsync()) return true;
  return false;
}

bool TZCAction::CanRunUnderAsync() { return true; }

void TZCAction::ParentChanged() {
  HandleParentChanged();
  const Integer n = GetChildActionCount();
  for (Integer i = 0; i < n; ++i) GetChildAction(i)->ParentChanged();
}

// ---- The next-action walk -----------------------------------------------------------------------------------

Ref<IZCAction> TZCAction::GetNextAction(const Ref<IZCActionContext>& context, const Ref<IZCAction>& action) {
  if (!action) throw EAssertionFailed(u"An action must be given");
  // The swap goes through the context's lock: a terminating thread reads the context meanwhile.
  struct TRestore {
    TLockedValue<Ref<IZCActionContext>>& Context;
    Ref<IZCActionContext> Saved;
    ~TRestore() { Context.Exchange(std::move(Saved)); }
  } restore{FContext, FContext.Exchange(context)};
  return GetNextAction(action);
}

Ref<IZCAction> TZCAction::GetNextAction(const Ref<IZCAction>& action) {
  if (!action) throw EAssertionFailed(u"An action must be given");
  Ref<IZCAction> self = Self();
  const TZCActionStatus status = GetActionStatus();
  if (!GetEnabled() || (status != TZCActionStatus::bsReady && status != TZCActionStatus::bsRunning &&
                        status != TZCActionStatus::bsCompleted))
    return AskParentForNext();
  TZCNextAction next;
  if (action == self) {
    next = TZCNextAction::naFirstChild;
    GetNextActionSource(TZCNextActionSourceState::nsBeforeChildren, next);
  } else if (IsChildAction(action)) {
    if (Ref<IZCAction> sibling = GetNextExcutableChildAction(action)) return sibling;
    next = TZCNextAction::naDelegateToParent;
    GetNextActionSource(TZCNextActionSourceState::nsAfterChildren, next);
  } else {
    return nullptr;
  }
  switch (next) {
    case TZCNextAction::naNone:
      return nullptr;
    case TZCNextAction::naFirstChild:
      if (Ref<IZCAction> first = GetFirstExcutableChildAction()) return first;
      return AskParentForNext();
    case TZCNextAction::naSelf:
      return self;
    case TZCNextAction::naDelegateToParent:
      return AskParentForNext();
    case TZCNextAction::naParentNextSibling:
      return ParentNextSibling();
  }
  return nullptr;
}

Ref<IZCAction> TZCAction::AskParentForNext() {
  Ref<IZCAction> parent = GetParent();
  return parent ? parent->GetNextAction(Self()) : nullptr;
}

Ref<IZCAction> TZCAction::ParentNextSibling() {
  Ref<IZCAction> parent = GetParent();
  if (!parent || parent->GetIsRootAction()) return nullptr;
  Ref<IZCAction> sibling = parent->GetNextSibling();
  while (sibling && (sibling->GetActionType() == TZCActionType::atCommentAction || !sibling->GetEnabled()))
    sibling = sibling->GetNextSibling();
  if (sibling) return sibling;
  Ref<IZCAction> grandParent = parent->GetParent();
  return grandParent ? grandParent->GetNextAction(GetActionContext(), parent) : nullptr;
}
void TZCAction::GetNextActionSource(TZCNextActionSourceState, TZCNextAction&) {}

// ---- Copies and resets --------------------------------------------------------------------------------------

Ref<IZCAction> TZCAction::CloneAction(bool includeChildren, const Ref<ISerializable>& newRoot, bool newIDs) {
  Ref<ISerializable> copied;
  CopyKXXMLObject(Ref<ISerializable>(this), newRoot ? newRoot : GetRootObject(), copied);
  Ref<IZCAction> copy = Supports<IZCAction>(copied);
  if (!copy) throw Exception(u"The action \"" + GetDescription() + u"\" could not be copied");
  if (newIDs) copy->ResetID();
  if (FBreakPoint) copy->CloneBreakPoint(FBreakPoint);
  if (includeChildren) {
    CloneChildBreakPoints(Self(), copy);
  } else {
    for (Integer i = copy->GetChildActionCount() - 1; i >= 0; --i) copy->GetChildAction(i)->SetParent(nullptr);
  }
  return copy;
}

void TZCAction::ResetBuildStatus() {
  FRunCount.store(0);
  FRetryCount.store(0);
  FStatus.store(TZCActionStatus::bsReady);
  {
    std::lock_guard<std::mutex> hold(FRunLock);
    FErrorCount = 0;
    FErrors.clear();
  }
  FFiltered = false;
  FLastProgress = 254;
  if (FInjected) FInjected->ResetBuildStatus();
  if (auto reset = dynamic_cast<IZCActionNeedsRuntimeReset*>(this)) reset->Reset();
  const Integer n = GetChildActionCount();
  for (Integer i = 0; i < n; ++i) GetChildAction(i)->ResetBuildStatus();
}

void TZCAction::ResetChildrenAtRuntime(bool resetSelf) {
  if (resetSelf)
    if (auto reset = dynamic_cast<IZCActionNeedsRuntimeReset*>(this)) reset->Reset();
  const Integer n = GetChildActionCount();
  for (Integer i = 0; i < n; ++i) GetChildAction(i)->ResetChildrenAtRuntime(true);
}

void TZCAction::ResetLocalVariables() {}

void TZCAction::ResetLocalVariblesForDesignTime() {
  ResetLocalVariablesEx(false);
  const Integer n = GetChildActionCount();
  for (Integer i = 0; i < n; ++i) GetChildAction(i)->ResetLocalVariblesForDesignTime();
}

void TZCAction::ResetLocalVariablesEx(bool) {}

void TZCAction::Clear() {
  BeforeDeletion();
  const Integer n = GetChildActionCount();
  for (Integer i = 0; i < n; ++i) GetChildAction(i)->Clear();
  DropChildren();
}

void TZCAction::BeforeDeletion() { DeletePersistance(); }

void TZCAction::DeletePersistance() {
  if (Ref<IZCProject> project = GetProject()) project->ProjectInfoActionClearPersistValues(GetOriginalActionID());
}

void TZCAction::Updated() {}

// ---- Validation ---------------------------------------------------------------------------------------------

bool TZCAction::InternalValidate(const Ref<IZCApplicationInstance>& applicationInstance,
                                 const Ref<IZCActionValidateErrorList>& errorList, bool validateChildActions) {
  struct TRelease {
    TZCAction& Action;
    ~TRelease() {
      Action.FValidating = false;
      Action.FAppInstance = nullptr;
    }
  } release{*this};
  FAppInstance = applicationInstance;
  Ref<IZCActionValidationError> entry = errorList->AddActionValidationError(Self());
  FValidating = true;
  bool ok = false;
  try {
    ok = Validate(entry);
  } catch (const Exception& e) {
    entry->AddError(String(), e.Message(), nullptr);
  } catch (const std::exception& e) {
    entry->AddError(String(), FromUTF8(e.what()), nullptr);
  }
  if (ok) errorList->Remove(entry);  // only failing actions keep an entry
  if (validateChildActions) {
    const Integer n = GetChildActionCount();
    for (Integer i = 0; i < n; ++i) {
      Ref<IZCAction> child = GetChildAction(i);
      if (child->GetEnabled() && !child->InternalValidate(applicationInstance, errorList, true)) ok = false;
    }
  }
  return ok;
}

bool TZCAction::Validate(const Ref<IZCActionValidationError>&) { return true; }
bool TZCAction::IsValidating() const { return FValidating; }
Ref<IZCApplicationInstance> TZCAction::GetAppInstance() { return FAppInstance; }

// ---- Run ----------------------------------------------------------------------------------------------------

namespace {

// Asks the user to report an error that no action should raise; it names no one and no address.
const char16_t* const cReportLine =
    u"This error was not expected. Please report it, together with the log of this run, to the maintainers of "
    u"this action.";

String ExceptionText(const std::exception& e) { return ActionExceptionText(e); }

}  // namespace

void TZCAction::StartAction(const Ref<IZCActionContext>& context) {
  if (!context) throw EAssertionFailed(u"An action context must be given");
  FContext.Exchange(context);
  FStopSignalled.store(false);
  SetActionStatus(TZCActionStatus::bsReady);
  SetRunCount(GetRunCount() + 1);
  ResetOutputMonitors();
}

void TZCAction::EndAction(bool) {
  {
    std::lock_guard<std::mutex> hold(FRunLock);
    FLogBuilder = nullptr;
  }
  FContext.Exchange(nullptr);
}

void TZCAction::ResetOutputMonitors() {
  std::lock_guard<std::recursive_mutex> hold(FMonitorLock);
  for (const auto& monitor : FOutputMonitors) monitor->Reset();
}

bool TZCAction::DoExecute() {
  FTerminate->Reset();
  if (FStopSignalled.load()) return false;
  {
    std::lock_guard<std::mutex> hold(FRunLock);
    FExecuting = true;
  }
  struct TEndRun {
    TZCAction& Action;
    ~TEndRun() {
      std::lock_guard<std::mutex> hold(Action.FRunLock);
      Action.FExecuting = false;
    }
  } endRun{*this};

  Ref<IZCActionContext> context = GetActionContext();
  if (!context) throw Exception(u"FContext is nil in DoExecute");
  {
    const String listID = context->GetCurrentActionListID();
    std::lock_guard<std::mutex> hold(FRunLock);
    FCurrentActionListID = listID;
    FStatusTags.clear();
  }
  SetActionStatus(TZCActionStatus::bsRunning);
  if (!FLogToVariable.empty() && !FSuppressStatusMessages && IsVariableDefined(FLogToVariable)) {
    Ref<IZCStringBuilder> builder = CreateStringBuilder();
    std::lock_guard<std::mutex> hold(FRunLock);
    FLogBuilder = builder;
  }
  if (FExpandActionLogTitle) {
    // Only to find errors before the work starts; the text is expanded again where it is shown.
    try {
      ExpandExpression(GetActionLogTitle(), true);
    } catch (const std::exception& e) {
      SendMessage(u"Expanding log title failed : " + ExceptionText(e), TStatusTag::Warning);
    }
  }
  if (FLogActionProperties) LogProperties();

  bool result = false;
  try {
    // A Try's count belongs to the runner, which raises it to retry the whole block.
    if (GetActionType() != TZCActionType::atTryAction) FRetryCount.store(0);
    result = InternalExecute();
    if (!result && GetActionType() != TZCActionType::atTryAction && !GetTerminated()) {
      // A terminated action tries nothing more, also when the terminate came during the wait.
      while (!result && !FStopSignalled.load() && !GetTerminated() && CanRetry()) {
        const Cardinal retry = FRetryCount.load() + 1;
        FRetryCount.store(retry);
        SendMessage(u"Retrying action (" + IntToStr(static_cast<Int64>(retry)) + u" of " +
                        IntToStr(static_cast<Int64>(FMaxRetryAttempts)) + u")...",
                    TStatusTag::Warning);
        if (WaitBeforeRetry()) break;
        ResetOutputMonitors();
        result = InternalExecute();
      }
    }

    Ref<IZCStringBuilder> builder;
    {
      std::lock_guard<std::mutex> hold(FRunLock);
      builder = std::move(FLogBuilder);
      FLogBuilder = nullptr;
    }
    if (!FLogToVariable.empty() && builder && !FSuppressStatusMessages) {
      try {
        SetVariable(FLogToVariable, Variant(builder->AsString()));
      } catch (const std::exception& e) {
        builder = nullptr;
        SendMessage(u"Log to Variable failed : " + ExceptionText(e), TStatusTag::Error);
        result = false;
      }
    }
    builder = nullptr;

    if (IsStopSignalled()) result = false;

    if (result) {
      const TZCActionStatus now = GetActionStatus();
      if (now != TZCActionStatus::bsSkipped && now != TZCActionStatus::bsCompletedSkipped)
        SetActionStatus(TZCActionStatus::bsCompleted);
    } else {
      // The getter, not the stored flag: actions that cannot ignore a failure answer false, as the runner sees.
      SetActionStatus(GetIgnoreFailure() ? TZCActionStatus::bsErrorIgnored : TZCActionStatus::bsError);
    }

    if (GetActionStatus() != TZCActionStatus::bsError && FPauseInterval > 0) {
      TEvent* pause = nullptr;
      {
        std::lock_guard<std::mutex> hold(FRunLock);
        FPauseEvent = std::make_unique<TEvent>(true, false);
        pause = FPauseEvent.get();
        // A stop or terminate that came just before the pause ends it at once.
        if (FStopSignalled.load() || GetTerminated()) pause->SetEvent();
      }
      FPausingAfterRun.store(true);
      auto endPause = [&] {
        {
          std::lock_guard<std::mutex> hold(FRunLock);
          FPauseEvent.reset();
        }
        FPausingAfterRun.store(false);
      };
      try {
        context->SendActionPausingMessage(Self());
        Clock().WaitFor(pause, FPauseInterval);
      } catch (...) {
        endPause();
        throw;
      }
      endPause();
      context->SendActionContinuingMessage(Self());
      if (GetTerminated()) {
        SendMessage(u"Action Terminated.", TStatusTag::Error);
        SetActionStatus(TZCActionStatus::bsError);
        result = false;
      }
    }
  } catch (const std::exception& e) {
    std::vector<String> lines{u"An Unhandled Exception occured in Action : " + GetDescription(), ExceptionText(e),
                              cReportLine};
    ReportUnhandled(lines);
    SetActionStatus(TZCActionStatus::bsError);
    result = false;
  }
  return result;
}

void TZCAction::ReportUnhandled(const std::vector<String>& lines) {
  std::vector<String> all = lines;
  const String trace = GetStackTrace(true, false, false);
  if (!trace.empty()) all.push_back(trace);
  for (const String& line : all) {
    try {
      SendMessage(line, TStatusTag::Error);
    } catch (...) {
      // The status-message script failed on the report itself: the line still reaches the log.
      if (Ref<IZCActionContext> context = GetActionContext()) {
        {
          std::lock_guard<std::mutex> hold(FRunLock);
          ++FErrorCount;
          FErrors += FErrors.empty() ? line : u"\r\n" + line;
        }
        context->SendMessage(Self(), line, TStatusTag::Error);
      }
    }
  }
}

bool TZCAction::InternalExecute() {
  {
    std::lock_guard<std::mutex> hold(FRunLock);
    FErrors.clear();
  }
  bool result = false;
  bool failed = false;
  String failure;
  try {
    BeforeActionExecute();
    result = Execute();
  } catch (const EFailAction& e) {
    failed = true;
    failure = e.Message();
  } catch (...) {
    AfterExecute(false);
    throw;
  }
  if (failed) {
    result = false;
    AfterExecute(false);
    SendMessage(failure, TStatusTag::Error);
  } else {
    AfterExecute(result);
  }
  if (!FOutputMonitors.empty()) {
    // One at a time with lines still arriving from other threads.
    MonitorPass([&] {
      const Ref<IInterface> self(static_cast<IZCAction*>(this));
      for (const auto& monitor : FOutputMonitors) result = monitor->GetResult(result, self);
    });
  }
  return result;
}

Variant TZCAction::ScriptObject(TObject* object) {
  return ActionScriptObject(object);
}

bool TZCAction::CanRetry() {
  const Cardinal retries = FRetryCount.load();
  if (retries >= FMaxRetryAttempts) return false;
  Ref<IZCActionScript> script = GetScriptByName(u"OnRetry");
  if (!script || IsBlank(script->GetScript())) return true;
  Ref<IZCActionScriptParams> params = script->GetParams();
  auto set = [&](const char16_t* name, const Variant& value) {
    if (Ref<IZCActionScriptParameter> p = params->GetByName(name)) p->SetValue(value);
  };
  set(u"Action", ScriptObject(this));
  set(u"CurrentRetry", Variant(static_cast<Int64>(retries) + 1));
  set(u"AllowRetry", Variant(true));
  Variant scriptResult;
  bool ran = false;
  try {
    ran = ExecuteScript(u"OnRetry", scriptResult);
  } catch (const std::exception& e) {
    throw Exception(ExceptionText(e));
  }
  if (!ran) throw Exception(u"OnRetry script failed to compile.");
  Ref<IZCActionScriptParameter> allow = params->GetByName(u"AllowRetry");
  return allow && allow->GetValue().AsBoolean();
}

bool TZCAction::WaitBeforeRetry() {
  TEvent* wait = nullptr;
  {
    std::lock_guard<std::mutex> hold(FRunLock);
    FRetryWaitEvent = std::make_unique<TEvent>(true, false);
    wait = FRetryWaitEvent.get();
    if (FStopSignalled.load() || GetTerminated()) wait->SetEvent();
  }
  Clock().WaitFor(wait, FRetryPauseInterval);
  {
    std::lock_guard<std::mutex> hold(FRunLock);
    FRetryWaitEvent.reset();
  }
  return FStopSignalled.load() || GetTerminated();
}

void TZCAction::LogProperties() {
  StartMessageGroup(u"Action Properties", TMessageGroupType::gtActionProperties, TStatusTag::Information);
  try {
    TStringList hidden;
    GetHiddenProperties(&hidden);
    std::unique_ptr<TStringList> properties(GetPropertyList(this, true));
    for (Integer i = 0; i < properties->Count(); ++i) {
      const String& name = properties->Strings(i);
      auto prop = static_cast<const TPropInfo*>(static_cast<const TObject*>(properties->Objects(i)));
      if (!prop || hidden.IndexOf(name) >= 0 || !prop->IsWritable() || !prop->IsStored(this)) continue;
      // Secrets are never logged, whatever the class hides.
      if (prop->HasAttribute<SerializeEncryptedAttribute>() || SameText(name, u"Password") ||
          SameText(name, u"EncryptedPassword") || SameText(name, u"ImpersonateToken"))
        continue;
      String value = GetPropAsString(this, prop);
      if (value.size() > 50) value = value.substr(0, 50) + u"...";
      std::replace(value.begin(), value.end(), u'\r', u' ');
      std::replace(value.begin(), value.end(), u'\n', u' ');
      SendMessage(name + u" = " + value, TStatusTag::Information);
    }
  } catch (const std::exception& e) {
    SendMessage(u"Error logging action properties: " + ExceptionText(e), TStatusTag::Error);
  }
  EndMessageGroup(TStatusTag::Information);
}

bool TZCAction::Execute() { return false; }

void TZCAction::StopSignalled() {
  FStopSignalled.store(true);
  {
    std::lock_guard<std::mutex> hold(FRunLock);
    if (FPauseEvent) FPauseEvent->SetEvent();
    if (FRetryWaitEvent) FRetryWaitEvent->SetEvent();
  }
  SendMessage(u"Stop signalled.", TStatusTag::Error);
}

bool TZCAction::GetStopSignalled() { return FStopSignalled.load(); }
bool TZCAction::IsStopSignalled() { return FStopSignalled.load(); }

void TZCAction::TerminateAction() {
  {
    std::lock_guard<std::mutex> hold(FRunLock);
    FTerminate->Cancel();
    if (FPauseEvent) FPauseEvent->SetEvent();
    if (FRetryWaitEvent) FRetryWaitEvent->SetEvent();
  }
  SendMessage(u"Terminating...", TStatusTag::Error);
}

bool TZCAction::GetCanTerminate() { return FCanTerminate.load() || FPausingAfterRun.load(); }

void TZCAction::SetCanTerminate(bool value) {
  if (FCanTerminate.exchange(value) == value) return;
  TCanTerminateChangedCallback callback;
  {
    std::lock_guard<std::mutex> hold(FRunLock);
    callback = FCanTerminateChanged;
  }
  if (callback) callback(value);
}

TCanTerminateChangedCallback TZCAction::GetCanTerminateChanged() {
  std::lock_guard<std::mutex> hold(FRunLock);
  return FCanTerminateChanged;
}

void TZCAction::SetCanTerminateChanged(const TCanTerminateChangedCallback& value) {
  std::lock_guard<std::mutex> hold(FRunLock);
  FCanTerminateChanged = value;
}

bool TZCAction::GetIsPausingAfterRun() { return FPausingAfterRun.load(); }

bool TZCAction::CanSkipPause() {
  std::lock_guard<std::mutex> hold(FRunLock);
  return FPauseEvent != nullptr;
}

void TZCAction::SkipPause() {
  std::lock_guard<std::mutex> hold(FRunLock);
  if (FPauseEvent) FPauseEvent->SetEvent();
}

bool TZCAction::GetIsRunning() { return GetActionStatus() == TZCActionStatus::bsRunning; }

String TZCAction::CurrentActionListID() {
  std::lock_guard<std::mutex> hold(FRunLock);
  return FCurrentActionListID;
}

TEvent* TZCAction::GetRunEvent() {
  std::lock_guard<std::mutex> hold(FRunLock);
  return FExecuting ? FTerminate->Event() : nullptr;
}

void TZCAction::Sleep(Cardinal ms) { Clock().Sleep(ms); }

void TZCAction::Synchronize(const TSynchronizeMethod& method) {
  if (!method) return;
  Ref<IZCActionContext> context = GetActionContext();
  if (context && !IsConsoleHost())
    context->Synchronize(method);
  else
    method();
}

// ---- Messages -----------------------------------------------------------------------------------------------

void TZCAction::SendMessage(const String& text, TStatusTag tag) { SendMessageEx(text, tag, true); }

void TZCAction::SendMessageEx(const String& sent, TStatusTag tag, bool monitor) {
  if (GetObjectStates().Contains(TObjectState::osDestroying)) return;
  Ref<IZCActionContext> context = GetActionContext();
  if (!context) return;
  // A password's value never leaves in clear: not to the log, the error text, the monitors nor the scripts.
  const String text = FPasswordMask.Apply(GetVariableNameSpace(), sent);
  if (FMonitorOwner.load() == std::this_thread::get_id()) {
    // A monitor speaks in the middle of the pass: its message follows once the pass is over.
    FDeferred.push_back(TDeferredMessage{text, tag});
    return;
  }
  if (tag == TStatusTag::Error) {
    std::lock_guard<std::mutex> hold(FRunLock);
    ++FErrorCount;
    FErrors += FErrors.empty() ? text : u"\r\n" + text;
  }
  bool suppress = FSuppressStatusMessages;
  String line = text;
  if (monitor && FSuspendMonitoring.load() == 0 && !suppress) MonitorActionOutput(line, tag, suppress);
  if (suppress) return;
  ProcessStatusMessage(std::move(line), tag, context);
  RaiseGroupTag(tag);
}

void TZCAction::MonitorPass(const std::function<void()>& work) {
  std::vector<TDeferredMessage> deferred;
  std::exception_ptr failure;
  {
    std::lock_guard<std::recursive_mutex> hold(FMonitorLock);
    const std::thread::id me = std::this_thread::get_id();
    const std::thread::id previous = FMonitorOwner.exchange(me);
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    FMonitorOwner.store(previous);
    if (previous != me) deferred.swap(FDeferred);
  }
  // What the monitors said during the pass follows it, past the monitors, even when the pass failed.
  for (const auto& message : deferred) SendMessageEx(message.Text, message.Tag, false);
  if (failure) std::rethrow_exception(failure);
}

void TZCAction::MonitorActionOutput(String& line, TStatusTag& tag, bool& suppress) {
  suppress = false;
  if (FOutputMonitors.empty()) return;
  MonitorPass([&] {
    const TMonitorExpandFunc expand = [this](const String& text, bool raise) { return ExpandExpression(text, raise); };
    const Ref<IInterface> self(static_cast<IZCAction*>(this));
    // Each monitor starts again from Information, so the line leaves with the last monitor's status.
    Cardinal status = static_cast<Cardinal>(tag);
    for (const auto& monitor : FOutputMonitors) {
      bool handled = false;
      monitor->MonitorOutput(self, expand, line, status, handled);
      if (handled) suppress = true;
    }
    tag = status <= static_cast<Cardinal>(TStatusTag::Debug) ? static_cast<TStatusTag>(status) : TStatusTag::Error;
  });
}

void TZCAction::ProcessStatusMessage(String text, TStatusTag tag, const Ref<IZCActionContext>& context) {
  if (!FInStatusMessageScript.exchange(true)) {
    struct TClearGuard {
      std::atomic<bool>& Flag;
      ~TClearGuard() { Flag.store(false); }
    } clearGuard{FInStatusMessageScript};
    Ref<IZCActionScript> script = GetMadeScript(u"OnStatusMessage");
    if (script && !IsBlank(script->GetScript())) {
      TActionStatusMessageScriptImpl message(text, String(), tag);
      Ref<IZCActionScriptParams> params = script->GetParams();
      auto set = [&](const char16_t* name, const Variant& value) {
        if (Ref<IZCActionScriptParameter> p = params->GetByName(name)) p->SetValue(value);
      };
      set(u"Action", ScriptObject(this));
      set(u"StatusMessage", ScriptObject(&message));
      struct TDropMessage {
        decltype(set)& Set;
        ~TDropMessage() { Set(u"StatusMessage", Variant()); }  // the object dies with this call
      } dropMessage{set};
      Variant scriptResult;
      bool ran = false;
      try {
        ran = ExecuteScript(u"OnStatusMessage", scriptResult);
      } catch (const std::exception& e) {
        throw Exception(u"Could not execute OnStatusMessage script : " + ExceptionText(e));
      }
      if (!ran) throw Exception(u"OnStatusMessage script failed to compile.");
      text = message.GetMessageText();
      tag = message.GetStatusTag();
    }
    if (!FSuppressStatusMessages) {
      std::lock_guard<std::mutex> hold(FRunLock);
      if (FLogBuilder) {
        try {
          FLogBuilder->AddLine(text);
        } catch (const std::exception& e) {
          throw Exception(u"Could not send log message : " + ExceptionText(e) + u" [" + text + u"]");
        }
      }
    }
  }
  context->SendMessage(Self(), text, tag);
}

void TZCAction::RaiseGroupTag(TStatusTag tag) {
  std::lock_guard<std::mutex> hold(FRunLock);
  if (!FStatusTags.empty() && tag > FStatusTags.back()) FStatusTags.back() = tag;
}

void TZCAction::SendLogMessage(const String& text, TStatusTag tag) { SendMessage(text, tag); }
void TZCAction::Echo(const String& text) { SendMessage(text, TStatusTag::Information); }

void TZCAction::SendMessageFromScript(const TScriptMethodArgs& args) {
  if (args.size() == 1) {
    SendMessage(args[0].AsString(), TStatusTag::Information);
  } else if (args.size() == 2) {
    // A number that is no status tag is sent as Information rather than as a value the log cannot show.
    const Integer n = args[1].AsInteger();
    const bool known = n >= 0 && n <= static_cast<Integer>(TStatusTag::Debug);
    SendMessage(args[0].AsString(), known ? static_cast<TStatusTag>(n) : TStatusTag::Information);
  }
}

void TZCAction::SendProgress(const String& statusText, Integer progress) {
  if (IsConsoleHost() && !ConsoleShowsProgress()) return;
  Ref<IZCActionContext> context = GetActionContext();
  if (!context) return;
  if (progress == FLastProgress.load() && statusText.empty()) return;
  const Integer clamped = std::clamp<Integer>(progress, 0, 100);
  FLastProgress.store(clamped);
  context->SendProgress(Self(), statusText, clamped);
}

void TZCAction::SendMetricInt(const String& category, const String& metric, Int64 value, bool singleton) {
  if (Ref<IZCActionContext> context = GetActionContext())
    context->SendMetricInt(Self(), category, metric, value, singleton);
}

void TZCAction::SendMetricString(const String& category, const String& metric, const String& value, bool singleton) {
  if (Ref<IZCActionContext> context = GetActionContext())
    context->SendMetricString(Self(), category, metric, value, singleton);
}

void TZCAction::SetLogTitle(const String& value) {
  if (Ref<IZCActionContext> context = GetActionContext()) context->SendSetLogTitleMessage(value);
}

void TZCAction::StartMessageGroup(const String& name, TMessageGroupType groupType, TStatusTag tag) {
  Ref<IZCActionContext> context = GetActionContext();
  if (!context || FSuppressStatusMessages) return;
  context->SendStartMessageGroup(Self(), FPasswordMask.Apply(GetVariableNameSpace(), name), groupType, tag);
  std::lock_guard<std::mutex> hold(FRunLock);
  FStatusTags.push_back(tag);
}

void TZCAction::EndMessageGroup(TStatusTag tag) {
  Ref<IZCActionContext> context = GetActionContext();
  if (!context) return;
  {
    std::lock_guard<std::mutex> hold(FRunLock);
    if (FStatusTags.empty()) return;
    FStatusTags.pop_back();
  }
  context->SendEndMessageGroup(Self(), tag);
  RaiseGroupTag(tag);
}

void TZCAction::EndMessageGroup() {
  TStatusTag tag;
  {
    std::lock_guard<std::mutex> hold(FRunLock);
    if (FStatusTags.empty()) return;
    tag = FStatusTags.back();
  }
  EndMessageGroup(tag);
}

bool TZCAction::IsInMessageGroup() {
  std::lock_guard<std::mutex> hold(FRunLock);
  return !FStatusTags.empty();
}

// ---- Project and variables ----------------------------------------------------------------------------------

Ref<IZCProject> TZCAction::GetProject() { return Supports<IZCProject>(GetRootObject()); }

Ref<IProjectObjectService> TZCAction::GetProjectObjectService() {
  Ref<IZCProject> project = GetProject();
  return project ? project->GetProjectObjectService() : nullptr;
}

Ref<IPropertySetService> TZCAction::GetPropertySetService() {
  Ref<IZCProject> project = GetProject();
  return project ? project->GetPropertySetService() : nullptr;
}

Ref<IFileSetService> TZCAction::GetFileSetService() {
  Ref<IZCProject> project = GetProject();
  return project ? project->GetFileSetService() : nullptr;
}

Integer TZCAction::GetPropSetID(const String& name) {
  Ref<IPropertySetService> service = GetPropertySetService();
  return service ? service->GetPropertySetIndex(name) : -1;
}

void TZCAction::GetPropSetValue(const String& name, Integer id, Variant& value) {
  Ref<IPropertySetService> service = GetPropertySetService();
  if (!service) return;
  Ref<IPropertySet> set = service->GetPropertySetByIndex(id);
  if (set && AnsiSameText(ProjectObjectName(set.get()), name))
    value = Variant::FromDispatch(Ref<IInterface>(set->GetObject().get()));
}

Integer TZCAction::GetFileSetID(const String& name) {
  Ref<IFileSetService> service = GetFileSetService();
  return service ? service->GetFileSetIndex(name) : -1;
}

void TZCAction::GetFileSetValue(const String& name, Integer id, Variant& value) {
  value = Variant::Null();
  Ref<IFileSetService> service = GetFileSetService();
  if (!service) return;
  Ref<IFileSet> set = service->GetFileSetByIndex(id);
  if (set && AnsiSameText(set->Get_Name(), name)) value = Variant::FromDispatch(Ref<IInterface>(set.get()));
}

String TZCAction::GetProjectFileName() {
  Ref<IZCProject> project = GetProject();
  return project ? project->GetFileName() : String();
}

TCryptoAlgorithm TZCAction::GetProjectCryptoAlgorithm() {
  Ref<IZCProject> project = GetProject();
  return project ? project->GetCryptoAlgorithm() : TCryptoAlgorithm::Blowfish;
}

void TZCAction::SetProjectModified() {
  Ref<IZCActionContext> context = FContext.Get();
  Ref<IZCApplicationInstance> app = context ? context->GetApplicationInstance() : nullptr;
  if (app) app->SetModified(true);
}

bool TZCAction::GetIsInteractive() {
  const Variant value = GetVariableValue(u"ISINTERACTIVE");
  if (value.IsEmpty()) return false;
  if (value.VType() == varUString) {
    bool b = false;
    return TryStrToBool(value.AsString(), b) && b;
  }
  return value.AsBoolean();
}

Ref<IVariableNameSpace> TZCAction::GetVariableNameSpace() {
  if (Ref<IZCAction> parent = GetParent()) return parent->GetVariableNameSpace();
  Ref<IZCProject> project = GetProject();
  return project ? project->GetVariables() : nullptr;
}

bool TZCAction::ActionHasVariables() { return false; }

bool TZCAction::IsVariableDefined(const String& name) {
  if (name.empty()) return false;
  Ref<IVariableNameSpace> ns = GetVariableNameSpace();
  return ns && ns->IsVariableDefined(name);
}

Variant TZCAction::GetVariableValue(const String& name) {
  Variant value;
  if (GetLocalVariableValue(name, value)) return value;
  if (IsVariableDefined(name))
    if (Ref<IVariableNameSpace> ns = GetVariableNameSpace()) return ns->GetVariableValue(name);
  return Variant(String());
}

String TZCAction::GetVariableAsString(const String& name) {
  String value;
  if (GetLocalVariableValueAsString(name, value)) return value;
  if (IsVariableDefined(name))
    if (Ref<IVariableNameSpace> ns = GetVariableNameSpace())
      if (Ref<IVariable> v = ns->ResolveVariable(name)) return v->GetAsString();
  return String();
}

TVariableType TZCAction::GetVariableType(const String& name) {
  Ref<IVariableNameSpace> ns = GetVariableNameSpace();
  return ns ? ns->GetVariableType(name) : TVariableType::btVariant;
}

String TZCAction::GetVariableDefaultValue(const String& name) {
  Ref<IVariableNameSpace> ns = GetVariableNameSpace();
  Ref<IVariable> v;
  return ns && ns->TryResolveVariable(name, v) && v ? v->GetDefaultValue() : String();
}

void TZCAction::SetVariableDefaultValue(const String& name, const String& value) {
  Ref<IVariableNameSpace> ns = GetVariableNameSpace();
  Ref<IVariable> v;
  if (ns && ns->TryResolveVariable(name, v) && v) v->SetDefaultValue(value);
}

void TZCAction::SetVariable(const String& name, const Variant& value) {
  if (Ref<IVariableNameSpace> ns = GetVariableNameSpace()) ns->SetVariableValue(name, value);
}

bool TZCAction::ResolveVariable(const String& name, String& value) {
  value.clear();
  Ref<IVariableNameSpace> ns = GetVariableNameSpace();
  Ref<IVariable> v;
  if (!ns || !ns->TryResolveVariable(name, v) || !v) return false;
  value = v->GetAsString();
  return true;
}

std::unique_ptr<TStringList> TZCAction::GetDefinedVariables() { return std::make_unique<TStringList>(); }

namespace {
const TVariableScopes cEditableScopes{TVariableScope::vtLocal, TVariableScope::vtParameters,
                                      TVariableScope::vtProject, TVariableScope::vtEnvironment};
}

void TZCAction::GetVariablesList(TStrings* list, bool editableVarsOnly, TVariableScopes updatableScopes,
                                 bool includeTypeInfo, TVariableTypes typeFilter) {
  if (!list) throw EArgumentNilException(u"List must not be nil");
  list->Clear();
  Ref<IVariableNameSpace> ns = GetVariableNameSpace();
  if (!ns) return;
  const TVariableScopes scopes = updatableScopes.IsEmpty() ? cEditableScopes : updatableScopes;
  for (const Ref<IVariable>& v : ns->AllVariables({})) {
    if (editableVarsOnly && (!scopes.Contains(v->GetVariableScope()) || v->GetIsMacro())) continue;
    if (!typeFilter.IsEmpty() && !typeFilter.Contains(v->GetVariableType())) continue;
    list->Add(includeTypeInfo ? v->GetName() + u"=" + TVariableTypeHelper::Name(v->GetVariableType()) : v->GetName());
  }
}

void TZCAction::GetDateTimeVariables(TStrings* list, bool editableVarsOnly) {
  if (!list) throw EArgumentNilException(u"List must not be nil");
  Ref<IVariableNameSpace> ns = GetVariableNameSpace();
  if (!ns) return;
  for (const Ref<IVariable>& v : ns->AllVariables({})) {
    if (v->GetVariableType() != TVariableType::btDateTime) continue;
    if (editableVarsOnly && (!cEditableScopes.Contains(v->GetVariableScope()) || v->GetIsMacro())) continue;
    list->Add(v->GetName() + u"=" + TVariableTypeHelper::Name(TVariableType::btDateTime));
  }
}

void TZCAction::GetVariablesNameDefaultValuePairs(TStrings* list) {
  if (!list) throw EArgumentNilException(u"List must not be nil");
  TStringList pairs(dupIgnore, true, false);
  if (Ref<IVariableNameSpace> ns = GetVariableNameSpace())
    for (const Ref<IVariable>& v : ns->AllVariables({})) {
      String value = v->GetAsString();
      if (!v->GetIsMacro() && value.empty()) value = v->GetDefaultValue();
      pairs.Add(v->GetName() + u"=" + value);
    }
  list->Assign(pairs);
}

bool TZCAction::GetLocalVariableValue(const String&, Variant&) { return false; }
bool TZCAction::GetLocalVariableValueAsString(const String&, String&) { return false; }
String TZCAction::ActionExpandExpression(const String& text) { return text; }

String TZCAction::ExpandWith(bool defaults, const String& text, bool raiseExceptions) {
  if (text.empty()) return String();
  return ExpandExpressionFunc(defaults, GetVariableNameSpace(), Make<TVariableAntiRecursion>(), text, raiseExceptions);
}

String TZCAction::ExpandExpressionFunc(bool useDefaults, const Ref<IVariableNameSpace>& nameSpace,
                                       const Ref<IVariableAntiRecursion>& antiRecursion, const String& text,
                                       bool raiseExceptions) {
  const String own = ActionExpandExpression(text);
  TNamespaceExpressionExpander expander = TVariableNamespaceExpansion::Expander.load();
  if (!expander || !nameSpace) return own;  // outside a project nothing can be referenced
  return expander(useDefaults, Ref<IInterface>(GetProject().get()), nameSpace, own, antiRecursion, raiseExceptions);
}

String TZCAction::ExpandExpression(const String& text, bool raiseExceptions) {
  return ExpandWith(false, text, raiseExceptions);
}

String TZCAction::ExpandExpressionDefaults(const String& text, bool raiseExceptions) {
  return ExpandWith(true, text, raiseExceptions);
}

String TZCAction::SafeExpandExpression(const String& text, bool raiseExceptions) {
  if (text.empty()) return String();
  const String own = ActionExpandExpression(text);
  TNamespaceMaskedExpander expander = TVariableNamespaceExpansion::SafeExpander.load();
  Ref<IVariableNameSpace> ns = GetVariableNameSpace();
  if (!expander || !ns) return own;
  bool masked = false;
  return expander(Ref<IInterface>(GetProject().get()), ns, own, Make<TVariableAntiRecursion>(), raiseExceptions, masked);
}
String TZCAction::ExpandString(const String& text, bool raiseExceptions) { return ExpandExpression(text, raiseExceptions); }

String TZCAction::ExpandStringWithDefaultValues(const String& text, bool raiseExceptions) {
  return ExpandExpressionDefaults(text, raiseExceptions);
}

Variant TZCAction::ExpandExpressionFromScript(const TScriptMethodArgs& args) {
  if (args.size() == 1) return Variant(ExpandExpression(args[0].AsString(), true));
  if (args.size() == 2) return Variant(ExpandExpression(args[0].AsString(), args[1].AsBoolean()));
  return Variant(String());
}

bool TZCAction::TryExpandExpression(const String& propertyName, const String& text, String& result, bool failIfBlank) {
  try {
    result = ExpandExpression(text, true);
  } catch (const std::exception& e) {
    SendMessage(u"Error expanding " + propertyName + u" : " + ExceptionText(e), TStatusTag::Error);
    return false;
  }
  if (failIfBlank && result.empty()) {
    SendMessage(propertyName + u" is empty", TStatusTag::Error);
    return false;
  }
  return true;
}

// ---- Encryption ---------------------------------------------------------------------------------------------

String TZCAction::EncryptStringWithKey(const String& text, const String& key) {
  if (text.empty()) return String();
  const TCryptoAlgorithm algorithm = GetProjectCryptoAlgorithm();
  return TCryptoUtils::EncryptStringWithKey(algorithm, text, key.empty() ? TCryptoUtils::GetBuiltInKey(algorithm) : key);
}

String TZCAction::DecryptStringWithKey(const String& text, const String& key) {
  if (text.empty()) return String();
  const TCryptoAlgorithm algorithm = GetProjectCryptoAlgorithm();
  return TCryptoUtils::DecryptStringWithKey(algorithm, text, key.empty() ? TCryptoUtils::GetBuiltInKey(algorithm) : key);
}

String TZCAction::EncryptString(const String& text) { return EncryptStringWithKey(text, String()); }
String TZCAction::DecryptString(const String& text) { return DecryptStringWithKey(text, String()); }

// ---- Persisted values ---------------------------------------------------------------------------------------

void TZCAction::RegisterDynamicProperty(const String& name) {
  TClass info = FindClassInfo(typeid(*this));
  const TPropInfo* prop = info ? info->FindProperty(name) : nullptr;
  if (!prop || prop->Visibility() != TMemberVisibility::mvPublished)
    throw Exception(u"Cannot register dynamic property " + name + u". Property does not exist.");
  if (!FDynamicProperties) FDynamicProperties = std::make_unique<TStringList>();
  if (FDynamicProperties->IndexOf(name) < 0) FDynamicProperties->Add(name);
}

void TZCAction::UnRegisterDynamicProperty(const String& name) {
  if (!FDynamicProperties) return;
  const Integer i = FDynamicProperties->IndexOf(name);
  if (i >= 0) FDynamicProperties->Delete(i);
}

void TZCAction::ClearDynamicProperties() { FDynamicProperties.reset(); }

bool TZCAction::SaveDynamicProperties() {
  if (!FDynamicProperties || FDynamicProperties->Count() == 0) return true;
  for (Integer i = 0; i < FDynamicProperties->Count(); ++i) {
    const String name = FDynamicProperties->Strings(i);
    String error;
    if (!PersistValue(i == 0 ? GetDescription() : String(), name, error, GetPropAsString(this, name))) {
      SendMessage(u"Unable to persist property : " + name + u" : " + error, TStatusTag::Error);
      return false;
    }
  }
  return true;
}

void TZCAction::LoadDynamicProperties() {
  if (!FDynamicProperties) return;
  for (Integer i = 0; i < FDynamicProperties->Count(); ++i) {
    const String name = FDynamicProperties->Strings(i);
    SetPropAsString(this, name, RetrieveValue(name, GetPropAsString(this, name)));
  }
}

bool TZCAction::PersistValue(const String& description, const String& name, String&, const String& value) {
  const String id = GetOriginalActionID();
  if (id.empty()) return false;
  Ref<IZCProject> project = GetProject();
  if (!project) return false;
  if (!description.empty()) project->ProjectInfoActionPersistValue(id, u"Description", description);
  project->ProjectInfoActionPersistValue(id, name, value);
  return true;
}

String TZCAction::RetrieveValue(const String& name, const String& defaultValue) {
  Ref<IZCProject> project = GetProject();
  const String value = project ? project->ProjectInfoActionRetrieveValue(GetOriginalActionID(), name) : String();
  return value.empty() ? defaultValue : value;
}

String TZCAction::GetObjectLockID() { return String(); }
String TZCAction::GetActionPackage() {
  if (!FActionPackageKnown) {
    const TZCActionClass cls = GetActionClass();
    const String id = !FActionTypeID.empty() ? FActionTypeID : cls ? cls->ClassName() : String();
    FActionPackage = ActionServiceInternal()->GetPackageByActionTypeID(id);
    FActionPackageKnown = true;
  }
  return FActionPackage;
}
Ref<IEnvironmentBlock> TZCAction::GetEnvironmentBlock() { return nullptr; }
Ref<IProcess> TZCAction::CreateProcess(String* expandedUserName) {
  Ref<IProcess> process = TProcess::NewProcess();
  process->SetImpersonateUser(FImpersonateUser);
  process->SetImpersonateUserNetCredsOnly(FImpersonateUseNetCredOnly);
  String userName;
  if (FImpersonateUser) {
    try {
      userName = ExpandExpression(FImpersonateUserName, true);
    } catch (const std::exception& e) {
      throw Exception(u"Could not expand variables in the impersonation username: " + ActionExceptionText(e));
    }
    process->SetImpersonateUserName(userName);
    String password = GetImpersonateUserPassword();
    if (FExpandImpersonationToken) {
      try {
        password = ExpandExpression(password, true);
      } catch (const std::exception& e) {
        // An expansion error may quote the text it could not expand: the password itself.
        throw Exception(u"Could not expand variables in the impersonation password: " +
                        MaskedExpansionError(ActionExceptionText(e), GetImpersonateUserPassword()));
      }
    }
    process->SetImpersonateUserPassword(password);
  }
  if (expandedUserName) *expandedUserName = userName;
  return process;
}

bool TZCAction::CanImpersonateUser() { return false; }
String TZCAction::GetImpersonateUserPassword() { return FImpersonateToken; }
void TZCAction::SetImpersonateUserPassword(const String& value) { FImpersonateToken = value; }

// ---- The status message object ------------------------------------------------------------------------------

TActionStatusMessageScriptImpl::TActionStatusMessageScriptImpl(const String& text, const String& title, TStatusTag tag)
    : FLines(std::make_unique<TStringList>()), FMessageTitle(title), FStatusTag(tag) {
  FLines->SetText(text);
}

TActionStatusMessageScriptImpl::~TActionStatusMessageScriptImpl() = default;

TStringList* TActionStatusMessageScriptImpl::GetLines() { return FLines.get(); }

String TActionStatusMessageScriptImpl::GetMessageText() {
  String text = FLines->Text();
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, u"\r\n") == 0)
    text.resize(text.size() - 2);
  else if (!text.empty() && (text.back() == u'\n' || text.back() == u'\r'))
    text.pop_back();
  return text;
}

void TActionStatusMessageScriptImpl::SetMessageText(const String& value) { FLines->SetText(value); }

KX_REGISTER_CLASS(TActionStatusMessageScriptImpl, TObject) {
  c.ReadOnly(u"Lines", &T::GetLines);
  c.Property(u"MessageText", &T::GetMessageText, &T::SetMessageText);
  c.Property(u"MessageTitle", &T::GetMessageTitle, &T::SetMessageTitle);
  c.Property(u"StatusTag", &T::GetStatusTag, &T::SetStatusTag);
}

// ---- Class information --------------------------------------------------------------------------------------

KX_REGISTER_CLASS(TZCAction, TSerializableObject) {
  c.Attribute<SerializeAsClassNameAttribute>();
  c.Attribute<ExposeMethodsAttribute>(false, false, false);
  c.Attribute<ExposePropertiesAttribute>(false, false, true, u"OutputMonitors");
  c.Property(u"ID", &T::GetObjectID, &T::SetObjectID);
  c.Property(u"ActionTypeID", &T::GetActionTypeID, &T::SetActionTypeID);
  c.Property(u"Description", &T::GetDescription, &T::SetDescription).Stored(&T::IsDescriptionStored);
  c.Property(u"IgnoreFailure", &T::GetIgnoreFailure, &T::SetIgnoreFailure).Default(false);
  c.ReadOnly(u"Condition", &T::GetCondition);
  c.Property(u"Enabled", &T::GetEnabled, &T::SetEnabled).Default(true);
  c.Property(u"Locked", &T::GetLocked, &T::SetLocked).Default(false);
  c.Property(u"NodeCollapsed", &T::GetNodeCollapsed, &T::SetNodeCollapsed).Stored(false);
  c.Property(u"ActionLogTitle", &T::GetActionLogTitle, &T::SetActionLogTitle).Stored(&T::IsActionLogTitleStored);
  c.Property(u"PauseInterval", &T::GetPauseInterval, &T::SetPauseInterval).Default(0);
  c.ReadOnly(u"ChildActionCount", &T::GetChildActionCount);
  c.ReadOnly(u"HasChildActions", &T::GetHasChildActions);
  c.ReadOnly(u"ActionName", &T::InternalGetActionName);
  c.Property(u"ActionComment", &T::GetActionComment, &T::SetActionComment);
  c.Property(u"SuppressStatusMessages", &T::GetSuppressStatusMessages, &T::SetSuppressStatusMessages).Default(false);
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
