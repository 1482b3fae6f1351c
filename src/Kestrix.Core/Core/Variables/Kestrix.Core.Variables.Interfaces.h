// The contracts of the variable subsystem: the scope of a namespace, the recursion guard handed through every
// expansion, the expander a namespace installs into its variables, the variable and the namespace.
#pragma once

#include <functional>
#include <vector>

#include "Core/Serialization/Kestrix.Core.Serialization.Common.h"
#include "RTL/Variants.h"

namespace Kestrix {

class TStrings;
struct IMessageChannel;

// Ordinals are stored and compared: keep them. vtSystem is the namespace called "Application".
KX_ENUM(TVariableScope, Byte, vtLocal, vtParameters, vtProject, vtSystem, vtEnvironment, vtInvalid)
using TVariableScopes = TSet<TVariableScope>;
KX_SET_TYPEINFO(TVariableScopes)

// A stack of lower-cased variable full names, compared exactly; one per chain of nested expansions.
struct IVariableAntiRecursion : virtual IInterface {
  KX_INTERFACE(IVariableAntiRecursion, "{24810E90-97E6-47AB-982C-19846B087873}")
  // False when the name is already on the stack.
  virtual bool TryPushVariable(const String& AVariable) = 0;
  // True (and pops) only when the name is on top.
  virtual bool TryPopVariable(const String& AVariable) = 0;
};

struct IVariableNameSpace;

// Expands the references in value; with defaults set it uses the variables' default values instead of their
// current values. Namespaces install their own into every variable they hold.
using TVariableExpanderFunc =
    std::function<String(bool defaults, const Ref<IVariableNameSpace>& variableNameSpace,
                         const Ref<IVariableAntiRecursion>& antiRecursion, const String& value, bool raiseExceptions)>;

struct IVariable : virtual IInterface {
  KX_INTERFACE(IVariable, "{18417AFA-4066-41BA-A71C-F51F8429E329}")
  virtual String GetName() = 0;
  virtual void SetName(const String& newValue) = 0;
  virtual String GetGroupName() = 0;
  virtual void SetGroupName(const String& newValue) = 0;
  virtual String GetDefaultValue() = 0;
  virtual void SetDefaultValue(const String& newValue) = 0;
  virtual TVariableScope GetVariableScope() = 0;
  virtual void SetVariableScope(TVariableScope value) = 0;
  virtual Variant GetAsVariant() = 0;
  virtual void SetAsVariant(const Variant& newValue) = 0;
  virtual bool GetMakeEnv() = 0;
  virtual void SetMakeEnv(bool value) = 0;
  virtual bool GetIsMacro() = 0;
  virtual void SetIsMacro(bool value) = 0;
  virtual bool GetIsPersistent() = 0;
  virtual void SetIsPersistent(bool value) = 0;
  virtual bool GetIsPassword() = 0;
  virtual bool GetCanonicalizePath() = 0;
  virtual void SetCanonicalizePath(bool value) = 0;
  virtual void Reset(const TVariableExpanderFunc& expandExpressionFunc, const Ref<IVariableAntiRecursion>& antiRecursion,
                     bool raiseExcptions) = 0;
  virtual TVarType GetVariantType() = 0;
  virtual Ref<IVariable> Clone() = 0;
  virtual bool CanConvertToString() = 0;
  virtual String GetComment() = 0;
  virtual void SetComment(const String& Value) = 0;
  virtual TVariableType GetVariableType() = 0;
  virtual void SetVariableType(TVariableType value) = 0;
  virtual String GetFormatString() = 0;
  virtual void SetFormatString(const String& value) = 0;
  virtual void SetNamespace(const String& value) = 0;
  virtual String GetFullName() = 0;
  virtual String GetAsString(const TVariableExpanderFunc& variableExpanderFunc,
                             const Ref<IVariableAntiRecursion>& antiRecursion, bool raiseExcptions) = 0;
  virtual Variant GetAsVariant(const TVariableExpanderFunc& variableExpanderFunc,
                               const Ref<IVariableAntiRecursion>& antiRecursion, bool raiseExcptions) = 0;
  virtual String GetAsString(const Ref<IVariableAntiRecursion>& antiRecursion, bool raiseExcptions) = 0;
  virtual Variant GetAsVariant(const Ref<IVariableAntiRecursion>& antiRecursion, bool raiseExcptions) = 0;
  virtual String GetAsString() = 0;
  virtual void SetAsString(const String& value) = 0;
  virtual void SetVariableNamespace(const Ref<IVariableNameSpace>& value) = 0;
  virtual void SetExpander(const TVariableExpanderFunc& value) = 0;
  virtual bool GetIsProxy() = 0;
  virtual String GetVariableTypeName() = 0;
};

// Between a proxy and its target only: the raw slots.
struct IVariableInternals : virtual IInterface {
  KX_INTERFACE(IVariableInternals, "{FF2C948A-CCB1-45F1-9147-F25730E312A7}")
  virtual Variant GetValue() = 0;
  virtual void SetValue(const Variant& value) = 0;
  virtual Variant GetDefaultVariantValue() = 0;
  virtual void SetDefaultVariantValue(const Variant& value) = 0;
  virtual TVariableExpanderFunc GetExpander() = 0;
  virtual void SetExpander(const TVariableExpanderFunc& value) = 0;
  // Converts value into the slot the type selects.
  virtual void InternalSetValue(const Variant& value) = 0;
  virtual Variant InternalGetValue() = 0;
};

using TVariableList = std::vector<Ref<IVariable>>;

struct IVariableNameSpace : virtual IInterface {
  KX_INTERFACE(IVariableNameSpace, "{9E18C857-2B6C-4693-9414-E255D3FC813A}")
  virtual String GetID() = 0;
  virtual void SetMessageChannel(const Ref<IMessageChannel>& AMessageChannel) = 0;
  // The own channel, else the parent's.
  virtual Ref<IMessageChannel> GetMessageChannel() = 0;
  virtual Integer GetCount() = 0;
  virtual TVariableType GetVariableType(const String& variableName) = 0;
  virtual String GetName() = 0;
  virtual void SetName(const String& value) = 0;
  virtual TVariableScope GetNameSpaceScope() = 0;
  virtual void SetNameSpaceScope(TVariableScope value) = 0;
  virtual Ref<IVariableNameSpace> GetParentNamespace() = 0;
  virtual void SetParentNamespace(const Ref<IVariableNameSpace>& value) = 0;
  virtual Ref<IVariableNameSpace> GetRootVariableNamespace() = 0;
  virtual void GetVariableGroupNames(TStrings* AList) = 0;
  virtual bool TryFindOverridden(const Ref<IVariable>& variable, Ref<IVariable>& overriddenVariable) = 0;
  virtual bool TryResolveVariable(const String& name, Ref<IVariable>& value) = 0;
  virtual bool TryResolveVariable(const String& nameSpace, const String& name, Ref<IVariable>& value) = 0;
  virtual Ref<IVariable> ResolveVariable(const String& name) = 0;
  virtual Ref<IVariable> ResolveVariable(const String& nameSpace, const String& name) = 0;
  virtual Ref<IVariable> ResolveVariable(TVariableScope scope, const String& name) = 0;
  virtual Ref<IVariableNameSpace> ResolveNamespace(const String& name) = 0;
  virtual Ref<IVariableNameSpace> ResolveNamespace(TVariableScope scope) = 0;
  virtual bool TryResolveNamespace(const String& name, Ref<IVariableNameSpace>& nameSpace) = 0;
  virtual Ref<IVariable> GetVariable(const String& name) = 0;
  virtual bool ContainsVariable(const String& name) = 0;
  virtual bool IsVariableDefined(const String& name) = 0;
  virtual bool IsVariableOverriding(const String& name) = 0;
  virtual bool IsVariableOverridden(const Ref<IVariableNameSpace>& rootNS, const String& name) = 0;
  virtual void RemoveVariable(const String& variableName) = 0;
  virtual Variant GetVariableValue(const String& variableName) = 0;
  virtual void SetVariableValue(const String& variableName, const Variant& Value) = 0;
  // As SetVariableValue, for a secret: the change record carries "*****" whatever the variable's type.
  virtual void SetSecretVariableValue(const String& variableName, const Variant& Value) = 0;
  virtual void AppendToVariable(const String& variableName, const String& separator, const String& value) = 0;
  virtual bool CanConvertToString(const String& variableName) = 0;
  virtual Ref<IVariableNameSpace> ThreadSafeClone() = 0;
  virtual Ref<IVariableNameSpace> Copy() = 0;
  virtual TVariableList AllVariables(TVariableScopes scopeFilter) = 0;
  virtual TVariableList Variables() = 0;
  virtual Ref<IVariable> AddVariable(const String& AName, const String& AGroupName, TVariableType AType,
                                     const String& AFormatString, const String& ADefaultValue, bool makeEnv,
                                     bool isMacro, bool isPersistent, const String& XMLID, const String& Comment) = 0;
  virtual void AddVariable(const Ref<IVariable>& AVariable) = 0;
  virtual Ref<IVariable> InsertProxyOf(const Ref<IVariable>& AVariableToProxy, TVariableScope AOverrideScope) = 0;
  virtual void RemoveProxies() = 0;
  virtual void AddSystemVariable(const String& AName, const String& AGroupName, TVariableType AType,
                                 const String& ADefaultValue, const String& AComment) = 0;
  virtual void AddSystemVariable(const String& AName, const String& ADefaultValue, const String& AComment) = 0;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  virtual void Clear() = 0;
  // scopeFilter lists the scopes that are left alone (vtSystem always is).
  virtual void ResetVariables(const TVariableExpanderFunc& expandExpressionFunc,
                              const Ref<IVariableAntiRecursion>& antiRecursion, bool raiseExceptions,
                              TVariableScopes scopeFilter, bool thisNameSpaceOnly) = 0;
  virtual void ResetNonProxyVariables(const TVariableExpanderFunc& expandExpressionFunc,
                                      const Ref<IVariableAntiRecursion>& antiRecursion, bool raiseExceptions,
                                      TVariableScopes scopeFilter, bool thisNameSpaceOnly) = 0;
  // The own project while it is alive, else the parent's.
  virtual Ref<IInterface> GetProject() = 0;
  virtual void SetProject(const Ref<IInterface>& project) = 0;
  virtual void Assign(const Ref<IVariableNameSpace>& value) = 0;
};

using TVariableTypes = TSet<TVariableType>;

// Expands variable references for a context (the options, an action).
struct IStringExpand : virtual IInterface {
  KX_INTERFACE_NOGUID(IStringExpand)
  virtual String ExpandString(const String& text, bool raiseExceptions) = 0;
  virtual String ExpandStringWithDefaultValues(const String& text, bool raiseExceptions) = 0;
  // Appends the context's variables to list as names, with "=" and the type name when includeType is set.
  // writableOnly leaves out macros and variables outside scopes (empty: every scope but vtSystem); a non-empty
  // types leaves out the other types.
  virtual void GetVariablesList(TStrings* list, bool writableOnly, TSet<TVariableType> types, bool includeType,
                                TVariableScopes scopes) = 0;
  // Replaces list by the sorted name=default pairs of the context's variables, without duplicates.
  virtual void GetVariablesNameDefaultValuePairs(TStrings* list) = 0;
};

// Finds a variable's value as text; false when the name resolves to nothing.
struct IZCVariableResolve : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCVariableResolve)
  virtual bool ResolveVariable(const String& name, String& value) = 0;
};

// Objects that own a namespace and relink its parent when their own position changes.
struct IOwnsVariableNamespace : virtual IInterface {
  KX_INTERFACE_NOGUID(IOwnsVariableNamespace)
  virtual void UpdateNamespaceParent() = 0;
};

}  // namespace Kestrix
