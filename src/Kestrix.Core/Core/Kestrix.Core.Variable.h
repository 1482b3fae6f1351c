// Variables: named, typed values that live in a namespace, with their conversions, text forms, resets from a
// default text, mirroring into the process environment and the encrypted form of passwords; and the proxy
// through which one namespace overrides a variable of another.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "Core/Serialization/Kestrix.Core.Serialization.h"
#include "Core/Utils/Kestrix.Core.Utils.Crypto.h"
#include "Core/Variables/Kestrix.Core.Variables.Interfaces.h"
#include "RTL/SmallLock.h"

namespace Kestrix {

// A reset that failed; the message is the underlying error's.
class EVariableResetException : public Exception {
 public:
  EVariableResetException(String variableName, String message)
      : Exception(std::move(message)), FVariableName(std::move(variableName)) {}
  const char16_t* ClassName() const noexcept override { return u"EVariableResetException"; }
  const String& VariableName() const { return FVariableName; }

 private:
  String FVariableName;
};

// The variable object. Each variable guards its own fields with a short lock that is never held while it
// expands, resolves or touches the environment, so concurrent runs and namespaces can share it safely;
// Reset also holds the variable's monitor for the whole re-evaluation.
class TCustomVariable : public TSerializableObject, public virtual IVariable, public virtual IVariableInternals {
  KX_REFLECT(TCustomVariable)

 public:
  TCustomVariable();
  // Copies every field except the namespace link, the namespace name and the expander.
  explicit TCustomVariable(TCustomVariable& source);
  ~TCustomVariable() override;

  // IVariable
  String GetName() override;
  void SetName(const String& newValue) override;
  String GetGroupName() override;
  void SetGroupName(const String& newValue) override;
  String GetDefaultValue() override;
  void SetDefaultValue(const String& newValue) override;
  TVariableScope GetVariableScope() override;
  void SetVariableScope(TVariableScope value) override;
  Variant GetAsVariant() override;
  void SetAsVariant(const Variant& newValue) override;
  bool GetMakeEnv() override;
  void SetMakeEnv(bool value) override;
  bool GetIsMacro() override;
  void SetIsMacro(bool value) override;
  bool GetIsPersistent() override;
  void SetIsPersistent(bool value) override;
  bool GetIsPassword() override;
  bool GetCanonicalizePath() override;
  void SetCanonicalizePath(bool value) override;
  void Reset(const TVariableExpanderFunc& expandExpressionFunc, const Ref<IVariableAntiRecursion>& antiRecursion,
             bool raiseExcptions) override;
  TVarType GetVariantType() override;
  Ref<IVariable> Clone() override = 0;
  bool CanConvertToString() override;
  String GetComment() override;
  void SetComment(const String& Value) override;
  TVariableType GetVariableType() override;
  void SetVariableType(TVariableType value) override;
  String GetFormatString() override;
  void SetFormatString(const String& value) override;
  void SetNamespace(const String& value) override;
  String GetFullName() override;
  String GetAsString(const TVariableExpanderFunc& variableExpanderFunc, const Ref<IVariableAntiRecursion>& antiRecursion,
                     bool raiseExcptions) override;
  Variant GetAsVariant(const TVariableExpanderFunc& variableExpanderFunc,
                       const Ref<IVariableAntiRecursion>& antiRecursion, bool raiseExcptions) override;
  String GetAsString(const Ref<IVariableAntiRecursion>& antiRecursion, bool raiseExcptions) override;
  Variant GetAsVariant(const Ref<IVariableAntiRecursion>& antiRecursion, bool raiseExcptions) override;
  String GetAsString() override;
  void SetAsString(const String& value) override;
  void SetVariableNamespace(const Ref<IVariableNameSpace>& value) override;
  void SetExpander(const TVariableExpanderFunc& value) override;
  bool GetIsProxy() override;
  String GetVariableTypeName() override;

  // IVariableInternals
  Variant GetValue() override;
  void SetValue(const Variant& value) override;
  Variant GetDefaultVariantValue() override;
  void SetDefaultVariantValue(const Variant& value) override;
  TVariableExpanderFunc GetExpander() override;
  void InternalSetValue(const Variant& value) override;
  Variant InternalGetValue() override;

  // ISerializable
  String GetRenamedProperty(const String& name) override;

  // f's result for the current name, read in place under the field lock (f must not call back).
  template <class F>
  auto WithName(F f) {
    std::lock_guard<TSmallLock> hold(FFieldLock);
    return f(StringView(FName));
  }
  // f's result for the name, the scope, whether the default may refer to another variable and the default,
  // read in place under the field lock (f must not call back): what a namespace orders its reset by.
  template <class F>
  auto WithOrderingFields(F f) {
    std::lock_guard<TSmallLock> hold(FFieldLock);
    return f(StringView(FName), FVariableScope, FDefaultMayRefer, static_cast<const Variant&>(FDefaultValue));
  }
  // False when the default text holds neither "%" nor "$(", so it cannot refer to another variable.
  bool GetDefaultMayRefer();
  // Resets with a new recursion guard and the variable's own expander, raising errors.
  void Reset();
  // The owning namespace while it is alive.
  Ref<IVariableNameSpace> GetVariableNamespace();
  // A new proxy over this variable.
  Ref<IVariable> Proxify();

  // The stored form of a password's default: encrypted with the project's algorithm.
  String GetEncryptedValue();
  void SetEncryptedValue(const String& value);

 protected:
  void InitCreateEx(const Ref<ISerializable>& parentObject, const String& originalClass) override;

 private:
  TCryptoAlgorithm CryptoAlgorithm();
  bool IsDefaultValueStored();
  bool IsEncryptedValueStored();
  // The environment variable of our name, set from value's text (removed when it has none or it is empty).
  void WriteEnvironment(const Variant& value);
  // A stored value with its type and format, taken under one hold, and its text.
  struct TPlainValue {
    TVariableType Type{};
    String Format, Text;
    Variant Value;
    Int64 Int = 0;
    double Double = 0;
    bool Bool = false;
  };
  TPlainValue PlainSnapshot();
  static String PlainText(const TPlainValue& plain);

  // The fields a reset and the namespace's ordering read come first, near the lock.
  TSmallLock FFieldLock;
  TVariableScope FVariableScope{};
  TVariableType FVariableType{};
  bool FDefaultMayRefer = false;
  bool FMakeEnv = false;
  bool FIsMacro = false;
  bool FIsPersistent = false;
  bool FCanonicalizePath = false;
  bool FBoolValue = false;
  String FName;
  String FNameSpace;
  Variant FDefaultValue;
  Variant FValue;
  String FStringValue;
  Int64 FIntValue = 0;
  TDateTime FDateTimeValue = 0;
  double FDoubleValue = 0;
  // Most variables have no group, comment or format: those live apart, made by the first that is set.
  struct TRareFields {
    String GroupName, Comment, FormatString;
  };
  std::unique_ptr<TRareFields> FRare;
  String RareField(String TRareFields::*field);
  void SetRareField(String TRareFields::*field, const String& value);
  Ref<IWeakReference<IVariableNameSpace>> FVariableNamespace;
  // The expander: a namespace's own (what nearly every variable has) is kept as its link alone, any other whole.
  Ref<IWeakReference<IVariableNameSpace>> FExpanderNamespace;
  std::unique_ptr<TVariableExpanderFunc> FOtherExpander;
};

// The class stored in project files.
class TVariable : public TCustomVariable {
 public:
  TVariable() = default;
  explicit TVariable(TCustomVariable& source) : TCustomVariable(source) {}
  Ref<IVariable> Clone() override;
};

// Forwards to its target, keeping its own scope, expander and namespace link. Lives only in run-time
// namespaces and has no published properties.
class TVariableProxy : public TSerializableObject, public virtual IVariable, public virtual IVariableInternals {
 public:
  explicit TVariableProxy(const Ref<IVariable>& variable);
  explicit TVariableProxy(TVariableProxy& source);

  TObject* GetImplementation() override;

  String GetName() override;
  void SetName(const String& newValue) override;
  String GetGroupName() override;
  void SetGroupName(const String& newValue) override;
  String GetDefaultValue() override;
  void SetDefaultValue(const String& newValue) override;
  TVariableScope GetVariableScope() override;
  void SetVariableScope(TVariableScope value) override;
  Variant GetAsVariant() override;
  void SetAsVariant(const Variant& newValue) override;
  bool GetMakeEnv() override;
  void SetMakeEnv(bool value) override;
  bool GetIsMacro() override;
  void SetIsMacro(bool value) override;
  bool GetIsPersistent() override;
  void SetIsPersistent(bool value) override;
  bool GetIsPassword() override;
  bool GetCanonicalizePath() override;
  void SetCanonicalizePath(bool value) override;
  void Reset(const TVariableExpanderFunc& expandExpressionFunc, const Ref<IVariableAntiRecursion>& antiRecursion,
             bool raiseExcptions) override;
  TVarType GetVariantType() override;
  Ref<IVariable> Clone() override;
  bool CanConvertToString() override;
  String GetComment() override;
  void SetComment(const String& Value) override;
  TVariableType GetVariableType() override;
  void SetVariableType(TVariableType value) override;
  String GetFormatString() override;
  void SetFormatString(const String& value) override;
  void SetNamespace(const String& value) override;
  String GetFullName() override;
  String GetAsString(const TVariableExpanderFunc& variableExpanderFunc, const Ref<IVariableAntiRecursion>& antiRecursion,
                     bool raiseExcptions) override;
  Variant GetAsVariant(const TVariableExpanderFunc& variableExpanderFunc,
                       const Ref<IVariableAntiRecursion>& antiRecursion, bool raiseExcptions) override;
  String GetAsString(const Ref<IVariableAntiRecursion>& antiRecursion, bool raiseExcptions) override;
  Variant GetAsVariant(const Ref<IVariableAntiRecursion>& antiRecursion, bool raiseExcptions) override;
  String GetAsString() override;
  void SetAsString(const String& value) override;
  void SetVariableNamespace(const Ref<IVariableNameSpace>& value) override;
  void SetExpander(const TVariableExpanderFunc& value) override;
  bool GetIsProxy() override;
  String GetVariableTypeName() override;

  Variant GetValue() override;
  void SetValue(const Variant& value) override;
  Variant GetDefaultVariantValue() override;
  void SetDefaultVariantValue(const Variant& value) override;
  TVariableExpanderFunc GetExpander() override;
  void InternalSetValue(const Variant& value) override;
  Variant InternalGetValue() override;

  // A new recursion guard and the target's Reset with this proxy's expander.
  void Reset();
  Ref<IVariable> Proxify();
  // The namespace holding this proxy while it is alive.
  Ref<IVariableNameSpace> GetVariableNamespace();
  const Ref<IVariable>& Target() const { return FVariable; }

 private:
  Ref<IVariableInternals> Internals();
  // The rules of a variant read with the target's flags and storage and our expander for a macro's reset.
  Variant ReadAsVariant(const TVariableExpanderFunc& expander, const Ref<IVariableAntiRecursion>& antiRecursion,
                        bool raiseExcptions);

  const Ref<IVariable> FVariable;
  TSmallLock FFieldLock;
  TVariableScope FVariableScope{};
  TVariableExpanderFunc FExpanderFunc;
  Ref<IWeakReference<IVariableNameSpace>> FVariableNamespace;
};

struct TVariableFactory {
  // A new variable from the service registry.
  static Ref<IVariable> Create();
};

}  // namespace Kestrix
