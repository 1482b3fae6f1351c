// The values an Include Project action passes into the project it includes: a name, a value that may hold
// references, and optionally a variable of the host that receives the list parameter's value after the run.
#pragma once

#include <memory>
#include <vector>

#include "Core/Serialization/Kestrix.Core.Serialization.h"
#include "RTL/Classes.h"

namespace Kestrix {

struct IProjectParameter : virtual IInterface {
  KX_INTERFACE(IProjectParameter, "{724EE035-C54E-429C-ABA9-4D0BB6A0FA30}")
  virtual void Assign(const Ref<IProjectParameter>& parameter) = 0;
  virtual String GetName() = 0;
  virtual void SetName(const String& value) = 0;
  virtual String GetValue() = 0;
  virtual void SetValue(const String& value) = 0;
  virtual String GetOutVariableName() = 0;
  virtual void SetOutVariableName(const String& value) = 0;
};

struct IProjectParameterCollection : virtual IInterface {
  KX_INTERFACE(IProjectParameterCollection, "{D17A9961-1E79-4D05-A2E1-4C155F9CCC9E}")
  // Nil for an index outside 0 .. count - 1.
  virtual Ref<IProjectParameter> GetParamByIndex(Integer index) = 0;
  virtual void SetParamByIndex(Integer index, const Ref<IProjectParameter>& parameter) = 0;
  virtual void Add(const Ref<IProjectParameter>& parameter) = 0;
  virtual void Add(const String& name, const String& value, const String& outVariableName) = 0;
  virtual void Clear() = 0;
  virtual TObject* AsObject() = 0;
  virtual Integer Count() = 0;
  // Empties this one, then adds a copy of each of the source's parameters.
  virtual void Assign(const Ref<IProjectParameterCollection>& collection) = 0;
};

class TProjectParameter : public TSerializableObject, public virtual IProjectParameter {
  KX_REFLECT(TProjectParameter)

 public:
  TProjectParameter();
  ~TProjectParameter() override;
  void Assign(const Ref<IProjectParameter>& parameter) override;
  String GetName() override { return FName; }
  void SetName(const String& value) override { FName = value; }
  // The older multi-line value, when no single value was stored, without its final line break.
  String GetValue() override;
  void SetValue(const String& value) override { FStrValue = value; }
  String GetOutVariableName() override { return FOutVariableName; }
  void SetOutVariableName(const String& value) override { FOutVariableName = value; }
  TStrings* GetValueLines() { return FValue.get(); }
  void SetValueLines(TStrings* value);

 private:
  String FName;
  String FStrValue;
  String FOutVariableName;
  std::unique_ptr<TStringList> FValue;  // the older form: read, never written
};

class TProjectParameterCollection : public TSerializableObject, public virtual IProjectParameterCollection {
  KX_REFLECT(TProjectParameterCollection)

 public:
  Ref<IProjectParameter> GetParamByIndex(Integer index) override;
  void SetParamByIndex(Integer index, const Ref<IProjectParameter>& parameter) override;
  void Add(const Ref<IProjectParameter>& parameter) override;
  void Add(const String& name, const String& value, const String& outVariableName) override;
  void Clear() override { FParameters.clear(); }
  TObject* AsObject() override { return this; }
  Integer Count() override { return static_cast<Integer>(FParameters.size()); }
  void Assign(const Ref<IProjectParameterCollection>& collection) override;
  void GetChildren(const TSerializeChildProc& proc) override;
  void AddChildObject(const Ref<ISerializable>& child) override;

 private:
  std::vector<Ref<IProjectParameter>> FParameters;
};

namespace IncludeProjectParameters {
// Both classes for reading and writing under their stored ids.
void RegisterTypes();
}  // namespace IncludeProjectParameters

}  // namespace Kestrix
