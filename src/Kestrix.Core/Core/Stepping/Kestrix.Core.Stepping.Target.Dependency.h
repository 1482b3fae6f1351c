// The dependency records of an action list: the lists that run before it, with values for their parameters.
#pragma once

#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Serialization/Kestrix.Core.Serialization.h"
#include "Core/Variables/Kestrix.Core.Variables.TargetParamValues.h"

namespace Kestrix {

// One dependency: the id of the list to run first, the values for its parameters and two switches
// that the dependency runner reads. The list is named by id alone, so whether it exists is found
// out when the dependencies are resolved.
class TTargetDependency : public TSerializableObject, public virtual ITargetDependency {
  KX_REFLECT(TTargetDependency)

 public:
  TTargetDependency();
  TTargetDependency(const String& ATargetID, const Ref<ITargetParamValueList>& AParams, bool AResetDependencyChain,
                    bool AEnabled);

  bool GetEnabled() override { return FEnabled; }
  void SetEnabled(bool value) override { FEnabled = value; }
  bool GetResetDependencyChain() override { return FResetDependencyChain; }
  void SetResetDependencyChain(bool value) override { FResetDependencyChain = value; }
  String GetTargetID() override { return FTargetID; }
  void SetTargetID(const String& value) override { FTargetID = value; }
  // Hands out the record's own list, not a copy, so changes made through it change the record.
  Ref<ITargetParamValueList> GetParams() override { return FParams; }
  void SetParams(const Ref<ITargetParamValueList>& AParams) override;
  Ref<ITargetDependency> Clone() override;

  // The parameter values are the children, after the base's.
  void GetChildren(const TSerializeChildProc& proc) override;
  void AddChildObject(const Ref<ISerializable>& child) override;

 private:
  String FTargetID;
  // Set in the constructor and not reassigned by the setters, so the methods use it without a null
  // test.
  Ref<ITargetParamValueList> FParams;
  // When true, the runner empties the call chain while this dependency runs, so a list that has
  // already run can run again.
  bool FResetDependencyChain = false;
  // A disabled record is still resolved with the others; the runner passes over it when it picks
  // the next dependency.
  bool FEnabled = true;
};

class TTargetDependencies : public TSerializableObject, public virtual ITargetDependencies {
 public:
  Integer GetCount() override { return static_cast<Integer>(FDependencies.size()); }
  // Refers to the live list, so adding or deleting records during a loop over it breaks that loop.
  const TTargetDependencyList& GetItems() override { return FDependencies; }
  Ref<ITargetDependency> GetItem(Integer AIndex) override;
  void SetItem(Integer AIndex, const Ref<ITargetDependency>& ATargetDependency) override;
  void Assign(const Ref<ITargetDependencies>& ATargetDependencies) override;
  Integer IndexOf(const String& AKey) override;
  void Clear() override { FDependencies.clear(); }
  void Delete(const Ref<ITargetDependency>& ATargetDependency) override;
  Ref<ITargetDependency> Add(const String& ATargetID, const Ref<ITargetParamValueList>& AParams,
                             bool AResetDependencyChain, bool AEnabled) override;
  Ref<ITargetDependencies> Clone() override;

  // The records are the children, in order.
  void GetChildren(const TSerializeChildProc& proc) override;
  void AddChildObject(const Ref<ISerializable>& child) override;

 private:
  TTargetDependencyList FDependencies;
};

}  // namespace Kestrix
