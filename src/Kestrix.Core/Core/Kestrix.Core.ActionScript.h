// An action's named event script: its text, language, breakpoint lines and the parameters through which the
// engine exchanges values with it. Scripts are stored as child objects of their action; the parameters are
// not stored, the action declares them again when it reads the script.
#pragma once

#include <vector>

#include "Core/Actions/Kestrix.Core.Actions.Interfaces.h"
#include "Core/Serialization/Kestrix.Core.Serialization.h"

namespace Kestrix {

class TScriptParam : public TInterfacedObject, public virtual IZCActionScriptParameter {
 public:
  void SetName(const String& value) override { FName = value; }
  String GetName() override { return FName; }
  void SetParamType(TScriptParamType value) override { FParamType = value; }
  TScriptParamType GetParamType() override { return FParamType; }
  Variant GetValue() override { return FValue; }
  void SetValue(const Variant& value) override { FValue = value; }
  const TTypeInfo* GetParamTypeInfo() override { return FParamTypeInfo; }
  void SetParamTypeInfo(const TTypeInfo* value) override { FParamTypeInfo = value; }
  String GetParamTypeName() override { return FParamTypeName; }
  void SetParamTypeName(const String& value) override { FParamTypeName = value; }

 private:
  String FName;
  TScriptParamType FParamType = TScriptParamType::ptConst;
  Variant FValue;
  const TTypeInfo* FParamTypeInfo = nullptr;
  String FParamTypeName;
};

class TScriptParams : public TInterfacedObject, public virtual IZCActionScriptParams {
 public:
  Integer GetCount() override { return static_cast<Integer>(FItems.size()); }
  Ref<IZCActionScriptParameter> GetItem(Integer index) override;
  Ref<IZCActionScriptParameter> GetByName(const String& name) override;
  TScriptType GetScriptType() override { return FScriptType; }
  void SetScriptType(TScriptType value) override { FScriptType = value; }
  Ref<IZCActionScriptParameter> Add() override;
  Ref<IZCActionScriptParameter> Add(const String& name, TScriptParamType paramType) override;
  void Delete(Integer index) override;
  void Clear() override { FItems.clear(); }

 private:
  std::vector<Ref<IZCActionScriptParameter>> FItems;
  TScriptType FScriptType = TScriptType::stProcedure;
};

class TBuildScript : public TSerializableObject, public virtual IZCActionScript {
  KX_REFLECT(TBuildScript)

 public:
  TBuildScript();

  String GetName() override { return FName; }
  // The name without a copy: actions look their scripts up by name several times a run.
  const String& Name() const { return FName; }
  void SetName(const String& value) override { FName = value; }
  String GetScript() override { return FScript; }
  void SetScript(const String& value) override;
  String GetScriptLanguage() override { return FScriptLanguage; }
  void SetScriptLanguage(const String& value) override { FScriptLanguage = value; }
  void AddBreakPoint(Integer line) override;
  void RemoveBreakPoint(Integer line) override;
  Integer GetBreakPointCount() override { return static_cast<Integer>(FBreakPoints.size()); }
  Integer GetBreakPoint(Integer index) override;
  Ref<IZCActionScriptParams> GetParams() override { return FParams; }
  String GetBreakPointsStore() override;
  void SetBreakPointsStore(const String& value) override;
  void ClearBreakPoints() override { FBreakPoints.clear(); }

 private:
  TScriptProperty GetScriptText() { return TScriptProperty(FScript); }
  void SetScriptText(const TScriptProperty& value) { SetScript(value); }

  TScriptProperty FScript;
  String FScriptLanguage = u"JavaScript";
  String FName;
  std::vector<Integer> FBreakPoints;
  Ref<IZCActionScriptParams> FParams;
};

// A new, empty script (language "JavaScript").
Ref<IZCActionScript> CreateScriptObject();

}  // namespace Kestrix
