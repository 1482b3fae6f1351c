#include "Core/Actions/Kestrix.Core.Actions.ListActions.h"

#include "Core/Actions/Kestrix.Core.Actions.Service.h"
#include "Core/Classes/Kestrix.Core.Classes.InterfacedStringList.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Startup.h"
#include "RTL/Clock.h"
#include "RTL/Reflection.h"

namespace Kestrix {

namespace {

// Lines of a text as the list reads them: split at CR LF, CR or LF.
void SplitLines(const String& text, TStringList& lines) { lines.SetText(text); }

String JoinLines(const Ref<IInterfacedStringList>& items) {
  String text;
  for (Integer i = 0; i < items->GetCount(); ++i) {
    if (i > 0) text += u"\r\n";
    text += items->GetString(i);
  }
  return text;
}

Ref<IZCList> RegisteredList(TZCAction& action, const String& name) {
  if (name.empty()) return nullptr;
  Ref<IProjectObjectService> service = action.GetProjectObjectService();
  return service ? Supports<IZCList>(service->GetRegisteredObject(name, cListObjectCategory)) : nullptr;
}

String ListTypeText(const Ref<IZCList>& list) {
  if (!list) return u"List";
  return list->GetListType() == TZCListType::ltStack ? u"Stack" : u"Queue";
}

}  // namespace

// ---- The list object ------------------------------------------------------------------------------------------

HRESULT TZCListObject::Get_Category(String& value) {
  value = cListObjectCategory;
  return S_OK;
}
HRESULT TZCListObject::Get_Name(String& value) {
  value = GetName();
  return S_OK;
}
HRESULT TZCListObject::Set_Name(const String& value) {
  SetName(value);
  return S_OK;
}
HRESULT TZCListObject::Reset() {
  ClearList();
  return S_OK;
}

// The setters take the lock too: a name or type read on another branch must not see half a write.
String TZCListObject::GetName() {
  std::lock_guard<std::mutex> hold(FLock);
  return FName;
}
void TZCListObject::SetName(const String& value) {
  std::lock_guard<std::mutex> hold(FLock);
  FName = value;
}
void TZCListObject::ClearList() {
  std::lock_guard<std::mutex> hold(FLock);
  FItems.Clear();
}
Integer TZCListObject::GetCount() {
  std::lock_guard<std::mutex> hold(FLock);
  return FItems.Count();
}
TZCListType TZCListObject::GetListType() {
  std::lock_guard<std::mutex> hold(FLock);
  return FListType;
}
void TZCListObject::SetListType(TZCListType value) {
  std::lock_guard<std::mutex> hold(FLock);
  FListType = value;
}

void TZCListObject::PushLocked(const String& item) {
  if (FListType == TZCListType::ltQueue)
    FItems.Add(item);
  else
    FItems.Insert(0, item);
}

void TZCListObject::AddListItems(const String& text) {
  TStringList lines;
  SplitLines(text, lines);
  std::lock_guard<std::mutex> hold(FLock);
  for (Integer i = 0; i < lines.Count(); ++i) PushLocked(lines[i]);
}

void TZCListObject::Push(const String& item) {
  if (item.empty()) return;
  std::lock_guard<std::mutex> hold(FLock);
  PushLocked(item);
}

void TZCListObject::Push(const TStrings& lines) {
  std::lock_guard<std::mutex> hold(FLock);
  for (Integer i = 0; i < lines.Count(); ++i)
    if (!lines[i].empty() && lines[i] != u"\r\n") PushLocked(lines[i]);
}

String TZCListObject::Pop(Integer timeout) {
  // The wait runs outside the lock so that other branches can push meanwhile.
  Integer remaining = timeout > 0 ? timeout * 1000 : 0;
  while (remaining > 0 && IsEmpty()) {
    Clock().Sleep(10);
    remaining -= 10;
  }
  std::lock_guard<std::mutex> hold(FLock);
  if (FItems.Count() == 0) {
    if (timeout <= 0) throw Exception(u"No items in the list.");
    throw Exception(u"No items in the list. Timed out after " + IntToStr(timeout) + u" seconds.");
  }
  String item = FItems[0];
  FItems.Delete(0);
  return item;
}

String TZCListObject::Peek() {
  std::lock_guard<std::mutex> hold(FLock);
  if (FItems.Count() == 0) throw Exception(u"No items in the list");
  return FItems[0];
}

void TZCListObject::Insert(const String& item, Integer index) {
  if (item.empty()) return;
  std::lock_guard<std::mutex> hold(FLock);
  FItems.Insert(index, item);
}

Ref<IInterfacedStringList> TZCListObject::GetListItems() {
  Ref<IInterfacedStringList> copy = TInterfacedStringList::Create();
  std::lock_guard<std::mutex> hold(FLock);
  for (Integer i = 0; i < FItems.Count(); ++i) copy->Add(FItems[i]);
  return copy;
}

bool TZCListObject::IsEmpty() { return GetCount() <= 0; }

// ---- Type registry and design service -------------------------------------------------------------------------

void TZCListTypeRegistry::Register(TZCListClass cls) {
  std::lock_guard<std::mutex> hold(FLock);
  for (TZCListClass known : FClasses)
    if (SameText(known->GetTypeName(), cls->GetTypeName())) return;
  FClasses.push_back(cls);
}

TZCListClass TZCListTypeRegistry::Find(const String& typeName) {
  std::lock_guard<std::mutex> hold(FLock);
  for (TZCListClass known : FClasses)
    if (SameText(known->GetTypeName(), typeName)) return known;
  return nullptr;
}

void TZCListTypeRegistry::GetTypeNames(TStrings* list) {
  std::lock_guard<std::mutex> hold(FLock);
  for (TZCListClass known : FClasses) list->Add(known->GetTypeName());
}

TZCListTypeRegistry& ZCListTypeRegistry() {
  static TZCListTypeRegistry registry;
  return registry;
}

namespace {

class TZCListList : public TInterfacedObject, public virtual IZCListList {
 public:
  std::vector<Ref<IZCList>> Lists;
  Integer GetCount() override { return static_cast<Integer>(Lists.size()); }
  Ref<IZCList> GetList(Integer index) override {
    if (index < 0 || index >= GetCount()) throw EListError(u"List index out of bounds (" + IntToStr(index) + u")");
    return Lists[static_cast<size_t>(index)];
  }
  Ref<IZCList> FindList(const String& name) override {
    for (const Ref<IZCList>& list : Lists)
      if (AnsiSameText(list->GetName(), name)) return list;
    return nullptr;
  }
};

class TZCListDesignServices : public TInterfacedObject, public virtual IZCListDesignServices {
 public:
  Ref<IZCListList> GetLists(const String& typeNames) override {
    auto result = Make<TZCListList>();
    TStringList wanted;
    wanted.SetCommaText(typeNames);
    Ref<IProjectObjectDesignService> design = ZCProjectObjectDesignServices();
    Ref<IProjectObjectList> objects = design ? design->GetObjectList(cListObjectCategory) : nullptr;
    for (Integer i = 0; objects && i < objects->Get_Count(); ++i) {
      Ref<IZCList> list = Supports<IZCList>(objects->ProjectObjects(i));
      if (list && (typeNames.empty() || wanted.IndexOf(list->GetTypeName()) >= 0)) result->Lists.push_back(list);
    }
    return Ref<IZCListList>(result.get());
  }
};

}  // namespace

Ref<IZCListDesignServices> ZCListDesignServices() {
  static const Ref<IZCListDesignServices> service(Make<TZCListDesignServices>().get());
  return service;
}

// ---- Define ---------------------------------------------------------------------------------------------------

TZCListDefineAction::TZCListDefineAction() : FListObject(Make<TZCListObject>().get()) {
  FRegistration.SetObject(FListObject, String(), nullptr);
}

TZCListDefineAction::~TZCListDefineAction() = default;

void TZCListDefineAction::BeforeDeletion() {
  FRegistration.Unregister();
  TZCAction::BeforeDeletion();
}

void TZCListDefineAction::SetListName(const String& value) {
  if (!value.empty()) FListName = FRegistration.Rename(value, FListName, GetProjectObjectService());
}

void TZCListDefineAction::GetChildren(const TSerializeChildProc& proc) {
  TZCAction::GetChildren(proc);
  if (Ref<ISerializable> s = Supports<ISerializable>(FListObject)) proc(s);
}

void TZCListDefineAction::AddChildObject(const Ref<ISerializable>& child) {
  Ref<IZCList> list = Supports<IZCList>(child);
  if (!list) return TZCAction::AddChildObject(child);
  FListObject = list;
  FRegistration.SetObject(list, FListName, GetProjectObjectService());
}

void TZCListDefineAction::Loaded() {
  TZCAction::Loaded();
  FRegistration.Loaded(FListName, GetProjectObjectService());
}

bool TZCListDefineAction::GetIsStack() { return FListObject && FListObject->GetListType() == TZCListType::ltStack; }
void TZCListDefineAction::SetIsStack(bool value) {
  if (FListObject) FListObject->SetListType(value ? TZCListType::ltStack : TZCListType::ltQueue);
}

bool TZCListDefineAction::Execute() {
  if (FListName.empty()) {
    SendMessage(u"List name is blank", TStatusTag::Error);
    return false;
  }
  if (!FListObject) {
    SendMessage(u"List object is nil - have you set the list name?", TStatusTag::Error);
    return false;
  }
  if (FListName.find(u' ') != String::npos) {
    SendMessage(u"List names cannot contain spaces.", TStatusTag::Error);
    return false;
  }
  FListObject->ClearList();
  SendMessage(ListTypeText(FListObject) + u" [" + FListName + u"] defined", TStatusTag::Information);
  return true;
}

String TZCListDefineAction::GetFormattedDescription() {
  if (!FListObject) return GetActionName() + u" [ " + FListName + u" ]";
  return (GetIsStack() ? u"Define stack [" : u"Define queue [") + FListName + u"]";
}

// ---- Item actions ---------------------------------------------------------------------------------------------

Ref<IZCList> TListBaseAction::AquireList() {
  Ref<IProjectObjectService> service = GetProjectObjectService();
  Ref<IProjectObject> object = service ? service->AquireProjectObject(FListName, cListObjectCategory) : nullptr;
  Ref<IZCList> list = Supports<IZCList>(object);
  if (!list && object) service->ReleaseObject(object);
  if (!list) SendMessage(GetListTypeText() + u" object not found: " + FListName, TStatusTag::Error);
  return list;
}

void TListBaseAction::ReleaseList(const Ref<IZCList>& list) {
  if (Ref<IProjectObjectService> service = list ? GetProjectObjectService() : nullptr) service->ReleaseObject(list);
}
Ref<IZCList> TListBaseAction::GetList() { return RegisteredList(*this, FListName); }
String TListBaseAction::GetListTypeText() { return ListTypeText(GetList()); }
bool TListBaseAction::DoListOperation(const Ref<IZCList>&) { return true; }

bool TListBaseAction::Execute() {
  const String type = GetListTypeText();
  if (FListName.empty()) {
    SendMessage(type + u" name is not set", TStatusTag::Error);
    return false;
  }
  TAcquiredProjectObject held(GetProjectObjectService(), FListName, cListObjectCategory);
  Ref<IZCList> list = Supports<IZCList>(held.Object());
  if (!list) {
    SendMessage(type + u" object not found: " + FListName, TStatusTag::Error);
    return false;
  }
  try {
    return DoListOperation(list);
  } catch (const EFailAction&) {
    throw;
  } catch (const Exception& e) {
    SendMessage(type + u" operation failed:", TStatusTag::Error);
    SendMessage(e.Message(), TStatusTag::Error);
    return false;
  }
}

String TListBaseAction::GetFormattedDescription() {
  if (!GetList()) return GetActionName();
  return GetActionVerb() + u" " + GetListTypeText() + u" [" + FListName + u"]";
}

String TZCListContainsAction::GetFormattedDescription() {
  if (!GetList()) return GetActionName();
  return GetListTypeText() + u" " + GetActionVerb() + u" [" + FListName + u"]";
}

// Runs an operation; its failure sends the operation's own text and the reason, and fails.
template <class F>
static bool Guarded(TZCAction& action, const String& failure, F&& work) {
  try {
    return work();
  } catch (const EFailAction&) {
    throw;
  } catch (const Exception& e) {
    action.SendMessage(failure, TStatusTag::Error);
    action.SendMessage(e.Message(), TStatusTag::Error);
    return false;
  }
}

bool TZCListLogItemsAction::DoListOperation(const Ref<IZCList>& list) {
  return Guarded(*this, GetListTypeText() + u" operation failed", [&] {
    SendMessage(JoinLines(list->GetListItems()), TStatusTag::Information);
    return true;
  });
}

bool TZCListPushAction::DoListOperation(const Ref<IZCList>& list) {
  return Guarded(*this, u"Push operation failed", [&] {
    String value = FItem;
    if (FExpandVars && !TryExpandExpression(u"Item to push", FItem, value, false)) return false;
    if (value.empty()) return true;
    if (FAddMultipleItems) {
      TStringList lines;
      SplitLines(value, lines);
      list->Push(lines);
      SendMessage(u"Pushed: " + IntToStr(lines.Count()) + u" items", TStatusTag::Information);
    } else {
      list->Push(value);
      String shown = value.size() > 20 ? value.substr(0, 20) + u"..." : value;
      shown = StringReplaceAll(StringReplaceAll(shown, u"\r", u" "), u"\n", u"");
      SendMessage(u"Pushed: " + shown, TStatusTag::Information);
    }
    return true;
  });
}

bool TZCListPopAction::Popped(String item) {
  if (FExpandVars) {
    String expanded;
    if (!TryExpandExpression(u"Popped value", item, expanded, false)) return false;
    item = expanded;
  }
  SendMessage(u"Item popped: " + item, TStatusTag::Information);
  if (!FSaveToVariable.empty()) SetVariable(FSaveToVariable, Variant(item));
  return true;
}

bool TZCListPopAction::DoListOperation(const Ref<IZCList>& list) {
  return Guarded(*this, u"Pop operation failed", [&] { return Popped(list->Pop(0)); });
}

bool TZCListPopAction::Execute() {
  Ref<IZCActionContext> context = GetActionContext();
  if (FWaitTime == 0 || !context || !context->GetIsAsync()) return TListBaseAction::Execute();
  return ExecuteWaiting();
}

// In a parallel branch: poll for an item, holding neither the list's lock nor the object's between polls so
// that other branches can push.
bool TZCListPopAction::ExecuteWaiting() {
  if (FListName.empty()) {
    SendMessage(GetListTypeText() + u" name is not set", TStatusTag::Error);
    return false;
  }
  return Guarded(*this, u"Pop operation failed", [&] {
    Int64 remaining = static_cast<Int64>(FWaitTime) * 1000;
    String item;
    bool taken = false;
    while (!taken && remaining > 0 && !IsStopSignalled()) {
      {
        TAcquiredProjectObject held(GetProjectObjectService(), FListName, cListObjectCategory);
        Ref<IZCList> list = Supports<IZCList>(held.Object());
        if (!list) {
          SendMessage(GetListTypeText() + u" object not found: " + FListName, TStatusTag::Error);
          return false;
        }
        if (list->IsEmpty()) {
          remaining -= 10;
        } else {
          try {
            item = list->Pop(0);
            taken = true;
          } catch (const Exception&) {
            // Another branch took it between the test and the pop: poll again.
          }
        }
      }
      if (!taken) Clock().Sleep(10);
    }
    // A stop ends the wait as a failure and leaves the variable as it was.
    if (!taken && IsStopSignalled()) throw Exception(u"Stop Requested");
    if (!taken) throw Exception(u"Timeout occured while waiting on the list");
    return Popped(item);
  });
}

bool TZCListPeekAction::DoListOperation(const Ref<IZCList>& list) {
  return Guarded(*this, u"Peek operation failed", [&] {
    String item = list->Peek();
    if (FExpandVars) {
      String expanded;
      if (!TryExpandExpression(u"Peeked value", item, expanded, false)) return false;
      item = expanded;
    }
    SendMessage(u"Item peeked: " + item, TStatusTag::Information);
    if (!FSaveToVariable.empty()) SetVariable(FSaveToVariable, Variant(item));
    return true;
  });
}

bool TZCListGetCountAction::DoListOperation(const Ref<IZCList>& list) {
  return Guarded(*this, u"Get count operation failed", [&] {
    const String count = IntToStr(list->GetCount());
    SendMessage(u"Items in " + GetListTypeText() + u": " + count, TStatusTag::Information);
    if (!FSaveToVariable.empty()) SetVariable(FSaveToVariable, Variant(count));
    return true;
  });
}

bool TZCListInsertAction::DoListOperation(const Ref<IZCList>& list) {
  String item = FItem;
  if (FExpandVars && !TryExpandExpression(u"Item to insert", FItem, item, false)) return false;
  String indexText;
  if (!TryExpandExpression(u"Index to insert", FIndex, indexText, true)) return false;
  Integer index = 0;
  try {
    index = StrToInt(indexText);
  } catch (const Exception& e) {
    SendMessage(u"Invalid index: " + FIndex, TStatusTag::Error);
    SendMessage(e.Message(), TStatusTag::Error);
    return false;
  }
  if (item.empty()) return true;
  list->Insert(item, index);
  SendMessage(u"Added (at index " + indexText + u"): " + item, TStatusTag::Information);
  return true;
}

bool TZCListIsEmptyAction::DoListOperation(const Ref<IZCList>& list) {
  const String type = GetListTypeText();
  return Guarded(*this, type + u" is Empty operation failed", [&] {
    const bool empty = list->IsEmpty();
    SendMessage(type + (empty ? u" is empty" : u" is not empty"), TStatusTag::Information);
    if (!FSaveToVariable.empty()) SetVariable(FSaveToVariable, Variant(empty));
    switch (FFailIfCondition) {
      case TListEmptyFailCondition::lfFailIfEmpty:
        return !empty;
      case TListEmptyFailCondition::lfFailIfNotEmpty:
        return empty;
      case TListEmptyFailCondition::lfDontFail:
        break;
    }
    return true;
  });
}

bool TZCListClearAction::DoListOperation(const Ref<IZCList>& list) {
  const String type = GetListTypeText();
  return Guarded(*this, u"Clear " + type + u" failed", [&] {
    list->ClearList();
    SendMessage(type + u" cleared", TStatusTag::Information);
    return true;
  });
}

bool TZCListContainsAction::DoListOperation(const Ref<IZCList>& list) {
  const String type = GetListTypeText();
  String value;
  return Guarded(*this, type + u" contains : " + FContainsValue + u" failed", [&] {
    value = ExpandExpression(FContainsValue, true);
    bool found = false;
    const Ref<IInterfacedStringList> items = list->GetListItems();
    for (Integer i = 0; i < items->GetCount() && !found; ++i) found = AnsiSameText(items->GetString(i), value);
    if (!FSaveToVariable.empty()) SetVariable(FSaveToVariable, Variant(found));
    const String text = type + (found ? u" contains : " : u" does not contain : ") + value;
    bool result = true;
    if (FFailIfCondition == TListContainsFailCondition::lcFailIfContains) result = !found;
    if (FFailIfCondition == TListContainsFailCondition::lcFailIfNotContains) result = found;
    SendMessage(text, result ? TStatusTag::Information : TStatusTag::Error);
    return result;
  });
}

// ---- Iterator -------------------------------------------------------------------------------------------------

void TStackQueueIteratorAction::Reset() {
  FDone = false;
  FIterations = 0;
}

bool TStackQueueIteratorAction::Execute() {
  if (FListName.empty()) {
    SendMessage(u"The Stack/Queue name hasn't been set.", TStatusTag::Error);
    return false;
  }
  if (!FVariableNotCompulsory && FZCVariable.empty()) {
    SendMessage(u"The Variable name hasn't been set.", TStatusTag::Error);
    return false;
  }
  String item;
  {
    TAcquiredProjectObject held(GetProjectObjectService(), FListName, cListObjectCategory);
    Ref<IZCList> list = Supports<IZCList>(held.Object());
    if (!list) {
      SendMessage(u"List object not found: " + FListName, TStatusTag::Error);
      return false;
    }
    if (list->IsEmpty()) {
      FDone = true;
      SendMessage(u"Stack/Queue is empty.", TStatusTag::Information);
      if (FFailIfNoIterations && FIterations == 0) {
        SendMessage(u"No iterations done and Fail if no Iterations is set.", TStatusTag::Error);
        return false;
      }
      return true;
    }
    item = list->Pop(0);
    ++FIterations;
  }
  if (FExpandVariables) {
    String expanded;
    if (!TryExpandExpression(u"Item", item, expanded, false)) return false;
    item = expanded;
  }
  if (!FZCVariable.empty()) SetVariable(FZCVariable, Variant(item));
  return true;
}

void TStackQueueIteratorAction::GetNextActionSource(TZCNextActionSourceState state, TZCNextAction& next) {
  TZCAction::GetNextActionSource(state, next);
  if (state == TZCNextActionSourceState::nsAfterChildren && !FDone) {
    next = TZCNextAction::naSelf;
  } else if (state == TZCNextActionSourceState::nsBeforeChildren && FDone) {
    next = TZCNextAction::naDelegateToParent;
    Reset();
  }
}

String TStackQueueIteratorAction::GetFormattedDescription() {
  Ref<IZCList> list = RegisteredList(*this, FListName);
  if (!list) return GetActionName();
  return u"Iterate " + ListTypeText(list) + u" [" + FListName + u"]";
}

// ---- Classes --------------------------------------------------------------------------------------------------

KX_REGISTER_CLASS(TZCListObject, TSerializableObject) {
  c.Attribute<SerializeAsAttribute>(u"list");
  c.Property(u"Name", &T::GetName, &T::SetName);
  c.Property(u"ListType", &T::GetListType, &T::SetListType);
}

KX_REGISTER_CLASS(TZCListDefineAction, TZCAction) {
  c.Attribute<SerializeAsAttribute>(u"action.stack-queue.define");
  c.Property(u"ListName", &T::GetListName, &T::SetListName);
  c.Property(u"IsStack", &T::GetIsStack, &T::SetIsStack).Stored(false);
  c.Property(u"IsQueue", &T::GetIsQueue, &T::SetIsQueue).Stored(false);
}
KX_ACTION_CLASS(TZCListDefineAction, {.ActionName = u"Stack/Queue define"});

KX_REGISTER_CLASS(TListBaseAction, TZCAction) { c.Property(u"ListName", &T::FListName); }
KX_ACTION_CLASS(TListBaseAction, {});

KX_REGISTER_CLASS(TZCListLogItemsAction, TListBaseAction) {
  c.Attribute<SerializeAsAttribute>(u"action.stack-queue.logitems");
}
KX_ACTION_CLASS(TZCListLogItemsAction, {.ActionName = u"Stack/Queue Log Items"});

KX_REGISTER_CLASS(TZCListPushAction, TListBaseAction) {
  c.Attribute<SerializeAsAttribute>(u"action.stack-queue.push");
  c.Property(u"Item", &T::FItem);
  c.Property(u"ExpandVars", &T::FExpandVars);
  c.Property(u"AddMultipleItems", &T::FAddMultipleItems);
}
KX_ACTION_CLASS(TZCListPushAction, {.ActionName = u"Stack/Queue Push Item"});

KX_REGISTER_CLASS(TZCListPopAction, TListBaseAction) {
  c.Attribute<SerializeAsAttribute>(u"action.stack-queue.pop");
  c.Property(u"SaveToVariable", &T::FSaveToVariable);
  c.Property(u"ExpandVars", &T::FExpandVars);
  c.Property(u"WaitTime", &T::FWaitTime);
}
KX_ACTION_CLASS(TZCListPopAction, {.ActionName = u"Stack/Queue Pop"});

KX_REGISTER_CLASS(TZCListPeekAction, TListBaseAction) {
  c.Attribute<SerializeAsAttribute>(u"action.stack-queue.peek");
  c.Property(u"SaveToVariable", &T::FSaveToVariable);
  c.Property(u"ExpandVars", &T::FExpandVars);
}
KX_ACTION_CLASS(TZCListPeekAction, {.ActionName = u"Stack/Queue Peek"});

KX_REGISTER_CLASS(TZCListGetCountAction, TListBaseAction) {
  c.Attribute<SerializeAsAttribute>(u"action.stack-queue.count");
  c.Property(u"SaveToVariable", &T::FSaveToVariable);
}
KX_ACTION_CLASS(TZCListGetCountAction, {.ActionName = u"Stack/Queue get Count"});

KX_REGISTER_CLASS(TZCListInsertAction, TListBaseAction) {
  c.Attribute<SerializeAsAttribute>(u"action.stack-queue.insert");
  c.Property(u"Item", &T::FItem);
  c.Property(u"Index", &T::FIndex);
  c.Property(u"ExpandVars", &T::FExpandVars);
}
KX_ACTION_CLASS(TZCListInsertAction, {.ActionName = u"Stack/Queue Insert item"});

KX_REGISTER_CLASS(TZCListIsEmptyAction, TListBaseAction) {
  c.Attribute<SerializeAsAttribute>(u"action.stack-queue.isempty");
  c.Property(u"SaveToVariable", &T::FSaveToVariable);
  c.Property(u"FailIfCondition", &T::FFailIfCondition);
}
KX_ACTION_CLASS(TZCListIsEmptyAction, {.ActionName = u"Stack/Queue is Empty"});

KX_REGISTER_CLASS(TZCListClearAction, TListBaseAction) {
  c.Attribute<SerializeAsAttribute>(u"action.stack-queue.clear");
}
KX_ACTION_CLASS(TZCListClearAction, {.ActionName = u"Stack/Queue Clear"});

KX_REGISTER_CLASS(TZCListContainsAction, TListBaseAction) {
  c.Attribute<SerializeAsAttribute>(u"action.stack-queue.contains");
  c.Property(u"SaveToVariable", &T::FSaveToVariable);
  c.Property(u"ContainsValue", &T::FContainsValue);
  c.Property(u"FailIfCondition", &T::FFailIfCondition);
}
KX_ACTION_CLASS(TZCListContainsAction, {.ActionName = u"Stack/Queue Contains"});

KX_REGISTER_CLASS(TStackQueueIteratorAction, TZCAction) {
  c.Attribute<SerializeAsAttribute>(u"action.stack-queue.iterator");
  c.Property(u"ListName", &T::FListName);
  c.Property(u"ExpandVariables", &T::FExpandVariables);
  c.Property(u"ZCVariable", &T::FZCVariable);
  c.Property(u"VariableNotCompulsory", &T::FVariableNotCompulsory).Stored(false);
  c.Property(u"FailIfNoIterations", &T::FFailIfNoIterations);
}
KX_ACTION_CLASS(TStackQueueIteratorAction, {.ActionName = u"Stack/Queue Iterator"});

namespace {
const TZCListClassData cBaseListClass{ClassInfo<TZCListObject>(), &TZCListObject::ClassTypeName};

void RegisterListTypes() {
  ZCListTypeRegistry().Register(&cBaseListClass);
  TSerializationRegistry::RegisterClass<TZCListObject>();
}

constexpr const char16_t* cCategory = u"Stacks & Queues";
void Register(TZCActionClass cls, const char16_t* icon) {
  TCoreIoC::Resolve<ICoreActionService>()->RegisterAction(cCategory, cls, icon);
}
}  // namespace
KX_STARTUP_STEP(TStartupStep::UnitRegistrations, RegisterListTypes);

namespace ListActions {

void RegisterDefineAction() { Register(ActionClassOf<TZCListDefineAction>(), u"QDEFINE"); }

void RegisterItemActions() {
  Register(ActionClassOf<TZCListLogItemsAction>(), u"QLOG");
  Register(ActionClassOf<TZCListPushAction>(), u"QPUSH");
  Register(ActionClassOf<TZCListPopAction>(), u"QPOP");
  Register(ActionClassOf<TZCListPeekAction>(), u"QPEEK");
  Register(ActionClassOf<TZCListGetCountAction>(), u"QCOUNT");
  Register(ActionClassOf<TZCListInsertAction>(), u"QINSERT");
  Register(ActionClassOf<TZCListIsEmptyAction>(), u"QISEMPTY");
  Register(ActionClassOf<TZCListClearAction>(), u"QCLEAR");
  Register(ActionClassOf<TZCListContainsAction>(), u"QPEEK");
}

void RegisterIteratorAction() {
  Register(ActionClassOf<TStackQueueIteratorAction>(), u"QITERATOR");
  TSerializationRegistry::RegisterClassAlias(ClassInfo<TStackQueueIteratorAction>(), u"TListIteratorAction");
}

}  // namespace ListActions

}  // namespace Kestrix
