// Stacks and queues: named lists of text items that live in a project for a run, the define action that holds
// one, the item actions (push, pop, peek, insert, count, test, clear, log, contains) and the iterator.
#pragma once

#include <mutex>

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Core/ProjectObjects/Kestrix.Core.ProjectObjects.Interfaces.h"
#include "RTL/Classes.h"

namespace Kestrix {

struct IInterfacedStringList;

KX_ENUM(TZCListType, Byte, ltQueue, ltStack)
KX_ENUM(TListEmptyFailCondition, Byte, lfFailIfEmpty, lfFailIfNotEmpty, lfDontFail)
KX_ENUM(TListContainsFailCondition, Byte, lcFailIfContains, lcFailIfNotContains, lcDontFail)

// A stack or a queue. Every operation takes the list's lock; a waiting Pop polls outside it.
struct IZCList : virtual IProjectObject {
  KX_INTERFACE(IZCList, "{56F74804-02F9-49FD-BEB4-2F8D78D73CD6}")
  virtual String GetTypeName() = 0;
  virtual String GetCategory() = 0;
  virtual String GetName() = 0;
  virtual void SetName(const String& value) = 0;
  virtual void ClearList() = 0;
  virtual Integer GetCount() = 0;
  virtual TZCListType GetListType() = 0;
  virtual void SetListType(TZCListType value) = 0;
  // Every line of text, empty ones too.
  virtual void AddListItems(const String& text) = 0;
  // An empty item is ignored.
  virtual void Push(const String& item) = 0;
  // The lines that are neither empty nor a line break.
  virtual void Push(const TStrings& lines) = 0;
  // Waits up to timeout seconds for an item, polling every 10 ms; raises when the list is still empty.
  virtual String Pop(Integer timeout) = 0;
  virtual String Peek() = 0;
  // An empty item is ignored; an index outside 0..count raises the string list's index error.
  virtual void Insert(const String& item, Integer index) = 0;
  virtual Ref<IInterfacedStringList> GetListItems() = 0;
  virtual bool IsEmpty() = 0;
};

class TZCListObject : public TSerializableObject, public virtual IZCList {
  KX_REFLECT(TZCListObject)

 public:
  static String ClassTypeName() { return u"BaseList"; }

  // IProjectObject (the script forms)
  HRESULT Get_Category(String& value) override;
  HRESULT Get_Name(String& value) override;
  HRESULT Set_Name(const String& value) override;
  HRESULT Reset() override;

  // IZCList
  String GetTypeName() override { return ClassTypeName(); }
  String GetCategory() override { return cListObjectCategory; }
  String GetName() override;
  void SetName(const String& value) override;
  void ClearList() override;
  Integer GetCount() override;
  TZCListType GetListType() override;
  void SetListType(TZCListType value) override;
  void AddListItems(const String& text) override;
  void Push(const String& item) override;
  void Push(const TStrings& lines) override;
  String Pop(Integer timeout) override;
  String Peek() override;
  void Insert(const String& item, Integer index) override;
  Ref<IInterfacedStringList> GetListItems() override;
  bool IsEmpty() override;

 private:
  // Under FLock.
  void PushLocked(const String& item);
  std::mutex FLock;
  String FName;
  TZCListType FListType = TZCListType::ltQueue;
  TStringList FItems;
};

// The list classes by type name; the base list registers itself when the engine starts.
struct TZCListClassData {
  TClass ClassType = nullptr;
  String (*GetTypeName)() = nullptr;
};
using TZCListClass = const TZCListClassData*;

class TZCListTypeRegistry {
 public:
  // Under the class's type name, unless that name is registered.
  void Register(TZCListClass cls);
  // Nil for a name that is not registered.
  TZCListClass Find(const String& typeName);
  void GetTypeNames(TStrings* list);

 private:
  std::mutex FLock;
  std::vector<TZCListClass> FClasses;
};
TZCListTypeRegistry& ZCListTypeRegistry();

// The lists of the project being edited.
struct IZCListList : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCListList)
  virtual Integer GetCount() = 0;
  virtual Ref<IZCList> GetList(Integer index) = 0;
  // Ignoring case; nil when none.
  virtual Ref<IZCList> FindList(const String& name) = 0;
};
struct IZCListDesignServices : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCListDesignServices)
  // The lists whose type name is in the comma text (all for an empty text); empty without a design service.
  virtual Ref<IZCListList> GetLists(const String& typeNames) = 0;
};
Ref<IZCListDesignServices> ZCListDesignServices();

// ---- Actions ------------------------------------------------------------------------------------------------

class TZCListDefineAction : public TZCAction {
  KX_REFLECT(TZCListDefineAction)

 public:
  TZCListDefineAction();
  ~TZCListDefineAction() override;
  bool Execute() override;
  String GetFormattedDescription() override;
  Integer GetHelpTopicID() override { return 7000; }
  String GetQuickHelpFilename() override { return u"Plugins\\StackAndQueues.html"; }
  void GetChildren(const TSerializeChildProc& proc) override;
  void AddChildObject(const Ref<ISerializable>& child) override;
  void Loaded() override;
  void BeforeDeletion() override;

  String GetListName() const { return FListName; }
  void SetListName(const String& value);
  Ref<IZCList> GetListObject() { return FListObject; }
  bool GetIsStack();
  void SetIsStack(bool value);
  bool GetIsQueue() { return !GetIsStack(); }
  void SetIsQueue(bool value) { SetIsStack(!value); }

 private:
  String FListName;
  Ref<IZCList> FListObject;
  TProjectObjectRegistration FRegistration{cListObjectCategory};
};

// The base of the item actions: finds the list by name for one execution.
class TListBaseAction : public TZCAction {
  KX_REFLECT(TListBaseAction)

 public:
  bool Execute() override;
  String GetFormattedDescription() override;
  String GetQuickHelpFilename() override { return u"Plugins\\StackAndQueues.html"; }
  virtual bool DoListOperation(const Ref<IZCList>& list);
  virtual String GetActionVerb() { return String(); }
  // The list acquired from the object service, or nil after the messages.
  Ref<IZCList> AquireList();
  void ReleaseList(const Ref<IZCList>& list);
  // The registered list without acquiring it.
  Ref<IZCList> GetList();
  // "Queue" or "Stack" for the registered list, else "List".
  String GetListTypeText();

 protected:
  String FListName;
};

class TZCListLogItemsAction : public TListBaseAction {
  KX_REFLECT(TZCListLogItemsAction)
 public:
  bool DoListOperation(const Ref<IZCList>& list) override;
  String GetActionVerb() override { return u"Log items on"; }
  Integer GetHelpTopicID() override { return 7090; }
};

class TZCListPushAction : public TListBaseAction {
  KX_REFLECT(TZCListPushAction)
 public:
  bool DoListOperation(const Ref<IZCList>& list) override;
  String GetActionVerb() override { return u"Push items on"; }
  Integer GetHelpTopicID() override { return 7010; }

 private:
  String FItem;
  bool FExpandVars = true;
  bool FAddMultipleItems = false;
};

class TZCListPopAction : public TListBaseAction {
  KX_REFLECT(TZCListPopAction)
 public:
  bool Execute() override;
  bool DoListOperation(const Ref<IZCList>& list) override;
  String GetActionVerb() override { return u"Pop item from"; }
  Integer GetHelpTopicID() override { return 7020; }

 private:
  bool ExecuteWaiting();
  // What follows the taking of an item: expansion, message, variable.
  bool Popped(String item);
  TVariableName FSaveToVariable;
  bool FExpandVars = false;
  Cardinal FWaitTime = 0;
};

class TZCListPeekAction : public TListBaseAction {
  KX_REFLECT(TZCListPeekAction)
 public:
  bool DoListOperation(const Ref<IZCList>& list) override;
  String GetActionVerb() override { return u"Peek item from"; }
  Integer GetHelpTopicID() override { return 7030; }

 private:
  TVariableName FSaveToVariable;
  bool FExpandVars = false;
};

class TZCListGetCountAction : public TListBaseAction {
  KX_REFLECT(TZCListGetCountAction)
 public:
  bool DoListOperation(const Ref<IZCList>& list) override;
  String GetActionVerb() override { return u"Count items on"; }
  Integer GetHelpTopicID() override { return 7050; }

 private:
  TVariableName FSaveToVariable;
};

class TZCListInsertAction : public TListBaseAction {
  KX_REFLECT(TZCListInsertAction)
 public:
  bool DoListOperation(const Ref<IZCList>& list) override;
  String GetActionVerb() override { return u"Insert item into"; }
  Integer GetHelpTopicID() override { return 7040; }

 private:
  String FItem;
  String FIndex;
  bool FExpandVars = false;
};

class TZCListIsEmptyAction : public TListBaseAction {
  KX_REFLECT(TZCListIsEmptyAction)
 public:
  bool DoListOperation(const Ref<IZCList>& list) override;
  String GetActionVerb() override { return u"Check emptiness of"; }
  Integer GetHelpTopicID() override { return 7060; }

 private:
  TVariableName FSaveToVariable;
  TListEmptyFailCondition FFailIfCondition = TListEmptyFailCondition::lfFailIfEmpty;
};

class TZCListClearAction : public TListBaseAction {
  KX_REFLECT(TZCListClearAction)
 public:
  bool DoListOperation(const Ref<IZCList>& list) override;
  String GetActionVerb() override { return u"Clear"; }
  Integer GetHelpTopicID() override { return 7070; }
};

class TZCListContainsAction : public TListBaseAction {
  KX_REFLECT(TZCListContainsAction)
 public:
  bool DoListOperation(const Ref<IZCList>& list) override;
  String GetActionVerb() override { return u"Contains"; }
  String GetFormattedDescription() override;

 private:
  TVariableName FSaveToVariable;
  String FContainsValue;
  TListContainsFailCondition FFailIfCondition = TListContainsFailCondition::lcFailIfContains;
};

class TStackQueueIteratorAction : public TZCAction,
                                  public virtual IZCIteratorAction,
                                  public virtual IZCActionNeedsRuntimeReset {
  KX_REFLECT(TStackQueueIteratorAction)

 public:
  bool Execute() override;
  void GetNextActionSource(TZCNextActionSourceState state, TZCNextAction& next) override;
  String GetFormattedDescription() override;
  Integer GetHelpTopicID() override { return 7080; }
  String GetQuickHelpFilename() override { return u"Plugins\\StackAndQueues.html"; }
  void ExitLoop() override { FDone = true; }
  bool IsLoopAction() override { return true; }
  void Reset() override;

 private:
  String FListName;
  bool FExpandVariables = false;
  TVariableName FZCVariable;
  bool FVariableNotCompulsory = false;
  bool FFailIfNoIterations = false;
  std::atomic<bool> FDone{false};
  std::atomic<Integer> FIterations{0};
};

// The registration routines, one per row of the core registration.
namespace ListActions {
void RegisterDefineAction();
// The nine item actions.
void RegisterItemActions();
// The iterator, and its old class name for reading.
void RegisterIteratorAction();
}  // namespace ListActions

}  // namespace Kestrix
