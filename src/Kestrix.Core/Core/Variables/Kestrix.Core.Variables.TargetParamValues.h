// The values an action passes into the parameters of an action list it runs, stored with the calling action.
#pragma once

#include <vector>

#include "Core/Serialization/Kestrix.Core.Serialization.h"

namespace Kestrix {

struct ITargetParamValue : virtual IInterface {
  KX_INTERFACE(ITargetParamValue, "{B4808350-4612-40A5-AC81-4CCB87AF8222}")
  virtual String GetVariableName() = 0;
  virtual void SetVariableName(const String& value) = 0;
  virtual String GetValue() = 0;
  virtual void SetValue(const String& value) = 0;
  virtual String GetOutVariableName() = 0;
  virtual void SetOutVariableName(const String& value) = 0;
};

using TTargetParamValues = std::vector<Ref<ITargetParamValue>>;

struct ITargetParamValueList : virtual IInterface {
  KX_INTERFACE(ITargetParamValueList, "{D0785748-5FC9-45FF-84BA-B3A8099866D7}")
  virtual Integer GetCount() = 0;
  // 0-based; the index must be in range.
  virtual Ref<ITargetParamValue> GetParameterValueItem(Integer index) = 0;
  virtual void AddParamValue(const String& name, const String& value) = 0;
  virtual void Add(const Ref<ITargetParamValue>& value) = 0;
  // Removes that very item.
  virtual void Remove(const Ref<ITargetParamValue>& value) = 0;
  // The first item whose VariableName is exactly name (case-sensitive), or -1.
  virtual Integer IndexOfName(const String& name) = 0;
  virtual void Clear() = 0;
  virtual TTargetParamValues ToList() = 0;
  // Our content becomes source's items, shared, in order.
  virtual void Apply(const Ref<ITargetParamValueList>& source) = 0;
};

// One passed value: the parameter's name, the value as text (it may hold references) and, optionally, the
// caller's variable that receives the parameter's final value.
class TTargetParamValue : public TSerializableObject, public virtual ITargetParamValue {
  KX_REFLECT(TTargetParamValue)

 public:
  String GetVariableName() override { return FVariableName; }
  void SetVariableName(const String& value) override { FVariableName = value; }
  String GetValue() override { return FValue; }
  void SetValue(const String& value) override { FValue = value; }
  String GetOutVariableName() override { return FOutVariableName; }
  void SetOutVariableName(const String& value) override { FOutVariableName = value; }

 private:
  String FVariableName;
  String FValue;
  String FOutVariableName;
};

// Used by one run at a time; no lock.
class TTargetParamValueList : public TSerializableObject, public virtual ITargetParamValueList {
 public:
  ~TTargetParamValueList() override;

  Integer GetCount() override;
  Ref<ITargetParamValue> GetParameterValueItem(Integer index) override;
  void AddParamValue(const String& name, const String& value) override;
  void Add(const Ref<ITargetParamValue>& value) override;
  void Remove(const Ref<ITargetParamValue>& value) override;
  Integer IndexOfName(const String& name) override;
  void Clear() override;
  TTargetParamValues ToList() override;
  void Apply(const Ref<ITargetParamValueList>& source) override;

  // The items are the serialization children, in list order, after the base class's.
  void GetChildren(const TSerializeChildProc& proc) override;
  void AddChildObject(const Ref<ISerializable>& child) override;

 private:
  TTargetParamValues FList;
};

}  // namespace Kestrix
