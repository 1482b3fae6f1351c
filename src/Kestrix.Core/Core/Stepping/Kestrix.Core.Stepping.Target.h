// Action lists ("targets"): a named tree of actions under one root action, with typed parameters and
// dependency records; the project's collection of them; the copy a run works on; the pseudo list of a
// parallel branch.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <unordered_map>

#include "Core/Actions/Kestrix.Core.Actions.Interfaces.h"
#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Kestrix.Core.Variable.h"
#include "Core/Variables/Kestrix.Core.Variables.Namespace.h"

namespace Kestrix {

struct IInterfacedStringList;

// A list's parameters could not be bound or its out variables not written; the caller's build goes on.
KX_DECLARE_EXCEPTION(ETargetParameterException)

// A parameter of an action list: a variable of scope vtParameters whose type follows its parameter type.
class TTargetParameter : public TCustomVariable, public virtual ITargetParameter {
  KX_REFLECT(TTargetParameter)

 public:
  TTargetParameter();
  explicit TTargetParameter(TTargetParameter& source);

  Ref<IVariable> Clone() override;
  // A parameter's scope is always vtParameters.
  void SetVariableScope(TVariableScope value) override;

  TTargetParamType GetParamType() override { return FParamType; }
  void SetParamType(TTargetParamType value) override;
  String GetReturnValueToVariable() override { return FReturnValueTo; }
  void SetReturnValueToVariable(const String& value) override { FReturnValueTo = value; }
  Integer GetDisplayOrder() override { return FDisplayOrder; }
  void SetDisplayOrder(Integer value) override { FDisplayOrder = value; }

 private:
  TTargetParamType FParamType = TTargetParamType::paString;
  TVariableName FReturnValueTo;
  Integer FDisplayOrder = 0;
};

// The parameters of one list: the namespace of its root action, whose parent is the project's variables.
class TTargetParametersCollection : public TVariableNamespace, public virtual ITargetParametersCollection {
  KX_REFLECT(TTargetParametersCollection)

 public:
  TTargetParametersCollection();

  Ref<ITargetParameter> AddNewParameter(const String& AName) override;
  void AddExistingParameter(const Ref<ITargetParameter>& value) override;
  void RemoveParam(const Ref<ITargetParameter>& value) override;
  Ref<ITargetParameter> GetParamByName(const String& name) override;
  TTargetParameterList ToList() override;
  Ref<ITargetParametersCollection> Clone() override;

 protected:
  Ref<IVariableNameSpace> DoThreadSafeClone() override;
};

class KX_API TTarget : public TSerializableObject, public virtual ITarget {
  KX_REFLECT(TTarget)

 public:
  TTarget();
  // The pseudo list of a parallel branch: its parameters' parent is variableNamespace and its root counts as
  // run once.
  TTarget(const String& ATargetID, const Ref<IVariableNameSpace>& variableNamespace);
  // The copy of source for one run (see Clone).
  TTarget(TTarget& source, const Ref<IVariableNameSpace>& variableNS, const Ref<ISerializable>& newRoot);

  // ISerializable: the parameters one by one, the root action, then the dependencies when there are any.
  void GetChildren(const TSerializeChildProc& proc) override;
  void AddChildObject(const Ref<ISerializable>& child) override;
  void Loaded() override;
  String GetRenamedProperty(const String& name) override;

  String GetID() override { return GetObjectID(); }
  void SetID(const String& value) override { SetObjectID(value); }
  String GetTargetID() override { return FTargetID; }
  void SetTargetID(const String& value) override { FTargetID = value; }
  String GetListName() override { return FName; }
  void SetListName(const String& value) override { FName = value; }
  Ref<IZCAction> GetRootAction() override;
  bool GetIsMain() override { return FIsMain; }
  void SetIsMain(bool value) override { FIsMain = value; }
  bool ValidateActionList(const Ref<IZCApplicationInstance>& application,
                          const Ref<IZCActionValidateErrorList>& errorList) override;
  Integer GetRunInstance() override { return FRunInstance.load(); }
  void SetRunInstance(Integer value) override { FRunInstance.store(value); }
  void IncRunInstance() override { ++FRunInstance; }
  void Reset() override;
  bool GetIsPseudoActionList() override { return FIsPseudo; }
  bool GetIsIncluded() override { return FIsIncluded; }
  void SetIsIncluded(bool value) override { FIsIncluded = value; }
  Ref<ITarget> Clone(const Ref<ISerializable>& newRoot, const Ref<IVariableNameSpace>& variableNS) override;
  Ref<ITargetDependencies> GetDependencies() override { return FDependencies; }
  TTargetState GetStatus() override { return FStatus.load(); }
  void SetStatus(TTargetState value) override { FStatus.store(value); }
  Integer GetActionCount() override;
  String GetParentID() override { return ReadLocked(FRunInfoLock, FParentID); }
  void SetParentID(const String& value) override { WriteLocked(FRunInfoLock, FParentID, value); }
  String GetParentInstanceID() override { return ReadLocked(FRunInfoLock, FParentInstanceID); }
  void SetParentInstanceID(const String& value) override { WriteLocked(FRunInfoLock, FParentInstanceID, value); }
  void ReloadAllCustomActionsFromPackageDefs() override;
  Ref<ITargetParametersCollection> GetParameters() override { return FParameters; }
  bool HasActions() override;
  Ref<IZCAction> FindActionByID(const String& id) override;
  Ref<IZCAction> FindActionByOriginalID(const String& id) override;
  void GenerateNewID() override;
  void ResetLocalVariablesForDesignTime() override;
  Ref<IZCAction> FindActionByDescription(const String& text) override;
  void Clear() override;
  void SetProject(const Ref<IZCProject>& project) override;

  // Our records become copies of the entries of dependencies (shared records).
  void SetDependencies(const Ref<ITargetDependencies>& dependencies);
  bool GetIsFailure() const { return FIsFailure; }
  void SetIsFailure(bool value) { FIsFailure = value; }

 private:
  void SetRoot(const Ref<IRootAction>& root);

  String FTargetID;
  String FCreatedID;  // the target id a new list got
  Ref<IInterface> FProxy;  // keeps a clone's project proxy alive
  Ref<IRootAction> FRootAction;
  Ref<IZCAction> FOldRoot;  // only while an older file with a plain root action is read
  String FName;
  bool FIsMain = false;
  bool FIsFailure = false;
  std::atomic<TTargetState> FStatus{TTargetState::asStopped};
  // Parallel branches that call one list each set its caller before it runs as their copy.
  std::mutex FRunInfoLock;
  String FParentID;          // under FRunInfoLock
  String FParentInstanceID;  // under FRunInfoLock
  Ref<ITargetParametersCollection> FParameters;
  std::atomic<Integer> FRunInstance{0};
  bool FIsPseudo = false;
  bool FIsIncluded = false;
  Ref<ITargetDependencies> FDependencies;
  // Children of other kinds a reader handed over: kept and written back after the others.
  std::vector<Ref<ISerializable>> FOtherChildren;
};

class TTargetCollection : public TSerializableObject, public virtual ITargetCollection {
  KX_REFLECT(TTargetCollection)

 public:
  TTargetCollection();
  ~TTargetCollection() override;

  // ISerializable: the lists in order, a pushed entry written as the list it stands in for.
  void GetChildren(const TSerializeChildProc& proc) override;
  // Raises "Attempting to add <class> to ActionListCollection" for anything but a list; a list named
  // "Default" replaces the one there and goes to index 0 as the main list.
  void AddChildObject(const Ref<ISerializable>& child) override;

  void PushTarget(const Ref<ITarget>& target) override;
  void PopTarget(const Ref<ITarget>& target) override;
  Integer GetCount() override;
  Ref<ITarget> AddNewActionList(const String& AName) override;
  void Insert(const Ref<ITarget>& value, Integer index) override;
  void RemoveActionList(const Ref<ITarget>& value) override;
  Ref<ITarget> GetListByIndex(Integer index) override;
  Ref<ITarget> GetListByName(const String& name) override;
  Ref<ITarget> GetListByTargetID(const String& id) override;
  Ref<ITarget> GetStartActionList() override;
  void Swap(Integer index1, Integer index2) override;
  void Reset() override;
  void SetProject(const Ref<IZCProject>& project) override;
  void FixUpIds() override;
  void Add(const Ref<ITarget>& value) override;

 private:
  Ref<IZCProject> Project();
  void AttachToProject(const Ref<ITarget>& list);

  void InvalidateIndex();
  void IndexAppended(const Ref<ITarget>& list);

  Ref<IInterfacedStringList> FList;                // target id -> list, ids compared ignoring case
  std::map<String, Ref<ITarget>> FPushedTargets;   // target id (exact) -> the list a pushed one stands in for
  Ref<IWeakReference<IZCProject>> FProject;
  // Upper-cased target id -> position of its first list. A list's id can change behind the collection's back,
  // so a hit is checked against the list found and a failed check rebuilds the index; runs on several threads
  // look lists up at once.
  std::mutex FIndexLock;
  std::unordered_map<String, Integer> FIndex;
  bool FIndexBuilt = false;
};

}  // namespace Kestrix
