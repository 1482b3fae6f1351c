// Variable namespaces: named, scoped sets of variables with a weak link to a parent, forming the chain in
// which every variable reference of a run is resolved, innermost first.
#pragma once

#include <atomic>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "Core/Serialization/Kestrix.Core.Serialization.h"
#include "Core/Variables/Kestrix.Core.Variables.Interfaces.h"
#include "RTL/SyncObjs.h"

namespace Kestrix {

class TCustomVariable;

// The expression language plugs its expander in here (a start-up step); a namespace expands its variables'
// defaults through it, and the default shown in a change record through the masked form (masked tells whether
// a password was written as asterisks). Until one is installed, texts come back as they are.
using TNamespaceExpressionExpander = String (*)(bool defaults, const Ref<IInterface>& project,
                                                const Ref<IVariableNameSpace>& nameSpace, const String& text,
                                                const Ref<IVariableAntiRecursion>& antiRecursion,
                                                bool raiseExceptions);
using TNamespaceMaskedExpander = String (*)(const Ref<IInterface>& project, const Ref<IVariableNameSpace>& nameSpace,
                                            const String& text, const Ref<IVariableAntiRecursion>& antiRecursion,
                                            bool raiseExceptions, bool& masked);
struct TVariableNamespaceExpansion {
  static inline std::atomic<TNamespaceExpressionExpander> Expander{nullptr};
  static inline std::atomic<TNamespaceMaskedExpander> SafeExpander{nullptr};
};

// The expander a namespace installs into its variables: expands against that namespace (not the argument) and
// its project. It holds the namespace weakly: a variable may outlive it, and then expands nothing.
struct TNamespaceExpander {
  Ref<IWeakReference<IVariableNameSpace>> Self;
  String operator()(bool defaults, const Ref<IVariableNameSpace>& nameSpace,
                    const Ref<IVariableAntiRecursion>& antiRecursion, const String& value, bool raiseExceptions) const;
};

// Counts the changes that can alter which variables of a chain are passwords (a variable added, removed or
// retyped, a namespace cleared or relinked), so that a password mask knows when its list is stale.
struct TPasswordLayout {
  static inline std::atomic<uint64_t> Generation{0};
  static void Changed() { Generation.fetch_add(1, std::memory_order_acq_rel); }
};

// Hides the values of a chain's password variables in texts shown to people: each occurrence becomes "****",
// longer values first; a text holding none comes back unchanged. It keeps the chain's password variables between
// calls (looked up again when the layout changed or another chain is asked) and reads their values at each
// call, so a value set during the run is hidden from then on. Any thread; no lock is held while it reads the
// namespaces. The chain's list is kept by the namespace asked (ChainPasswords), so the masks of every action
// of a list share it.
class TPasswordMask {
 public:
  String Apply(const Ref<IVariableNameSpace>& nameSpace, const String& text);
};

// Locks: FLock (re-entrant) guards the dictionary and is taken child first, then parent; it is never held
// while a variable's value is expanded, nor while messages are posted. The small fields (name, scope, links,
// channel) sit behind a short lock of their own that is never held while calling out.
class KX_API TVariableNamespace : public TSerializableObject, public virtual IVariableNameSpace {
  KX_REFLECT(TVariableNamespace)

 public:
  TVariableNamespace();
  ~TVariableNamespace() override;

  // One weak reference to this namespace, shared by its variables and expanders.
  Ref<IWeakReference<IVariableNameSpace>> WeakSelf();

  String GetID() override;
  void SetMessageChannel(const Ref<IMessageChannel>& AMessageChannel) override;
  Ref<IMessageChannel> GetMessageChannel() override;
  Integer GetCount() override;
  TVariableType GetVariableType(const String& variableName) override;
  String GetName() override;
  void SetName(const String& value) override;
  TVariableScope GetNameSpaceScope() override;
  void SetNameSpaceScope(TVariableScope value) override;
  Ref<IVariableNameSpace> GetParentNamespace() override;
  void SetParentNamespace(const Ref<IVariableNameSpace>& value) override;
  Ref<IVariableNameSpace> GetRootVariableNamespace() override;
  void GetVariableGroupNames(TStrings* AList) override;
  bool TryFindOverridden(const Ref<IVariable>& variable, Ref<IVariable>& overriddenVariable) override;
  bool TryResolveVariable(const String& name, Ref<IVariable>& value) override;
  bool TryResolveVariable(const String& nameSpace, const String& name, Ref<IVariable>& value) override;
  Ref<IVariable> ResolveVariable(const String& name) override;
  Ref<IVariable> ResolveVariable(const String& nameSpace, const String& name) override;
  Ref<IVariable> ResolveVariable(TVariableScope scope, const String& name) override;
  Ref<IVariableNameSpace> ResolveNamespace(const String& name) override;
  Ref<IVariableNameSpace> ResolveNamespace(TVariableScope scope) override;
  bool TryResolveNamespace(const String& name, Ref<IVariableNameSpace>& nameSpace) override;
  Ref<IVariable> GetVariable(const String& name) override;
  bool ContainsVariable(const String& name) override;
  bool IsVariableDefined(const String& name) override;
  bool IsVariableOverriding(const String& name) override;
  bool IsVariableOverridden(const Ref<IVariableNameSpace>& rootNS, const String& name) override;
  void RemoveVariable(const String& variableName) override;
  Variant GetVariableValue(const String& variableName) override;
  void SetVariableValue(const String& variableName, const Variant& Value) override;
  void SetSecretVariableValue(const String& variableName, const Variant& Value) override;
  void AppendToVariable(const String& variableName, const String& separator, const String& value) override;
  bool CanConvertToString(const String& variableName) override;
  Ref<IVariableNameSpace> ThreadSafeClone() override;
  Ref<IVariableNameSpace> Copy() override;
  TVariableList AllVariables(TVariableScopes scopeFilter) override;
  TVariableList Variables() override;
  // The password variables of this namespace and its parents, nearest first and each in Variables order; kept
  // between calls until a change that can alter which variables of a chain are passwords.
  TVariableList ChainPasswords();
  Ref<IVariable> AddVariable(const String& AName, const String& AGroupName, TVariableType AType,
                             const String& AFormatString, const String& ADefaultValue, bool makeEnv, bool isMacro,
                             bool isPersistent, const String& XMLID, const String& Comment) override;
  void AddVariable(const Ref<IVariable>& AVariable) override;
  Ref<IVariable> InsertProxyOf(const Ref<IVariable>& AVariableToProxy, TVariableScope AOverrideScope) override;
  void RemoveProxies() override;
  void AddSystemVariable(const String& AName, const String& AGroupName, TVariableType AType,
                         const String& ADefaultValue, const String& AComment) override;
  void AddSystemVariable(const String& AName, const String& ADefaultValue, const String& AComment) override;
  void Lock() override;
  void Unlock() override;
  void Clear() override;
  void ResetVariables(const TVariableExpanderFunc& expandExpressionFunc,
                      const Ref<IVariableAntiRecursion>& antiRecursion, bool raiseExceptions,
                      TVariableScopes scopeFilter, bool thisNameSpaceOnly) override;
  void ResetNonProxyVariables(const TVariableExpanderFunc& expandExpressionFunc,
                              const Ref<IVariableAntiRecursion>& antiRecursion, bool raiseExceptions,
                              TVariableScopes scopeFilter, bool thisNameSpaceOnly) override;
  Ref<IInterface> GetProject() override;
  void SetProject(const Ref<IInterface>& project) override;
  void Assign(const Ref<IVariableNameSpace>& value) override;

  // ISerializable: the children are the variables, in Variables order.
  void GetChildren(const TSerializeChildProc& proc) override;
  void AddChildObject(const Ref<ISerializable>& child) override;

  // The expander installed into the variables: expands against this namespace (not the argument) and its
  // project.
  String ExpandExpressionFunc(bool defaults, const Ref<IVariableNameSpace>& variableNameSpace,
                              const Ref<IVariableAntiRecursion>& antiRecursion, const String& value,
                              bool raiseExceptions);
  // Refreshes every macro of the chain and reports each (only with a channel).
  void ResetDependantMacros(const String& name);

  // Dollar references of a default text rewritten as percent references, for ordering only.
  static String FixDollarReferences(const String& text, bool raiseOnError);
  // The inner texts of the percent references of text, as written.
  static void BuildVariableDependancyList(const String& text, TStringDynArray& list);

 protected:
  virtual Ref<IVariableNameSpace> DoThreadSafeClone();

 private:
  void DoResetVariables(const TVariableExpanderFunc& expandExpressionFunc,
                        const Ref<IVariableAntiRecursion>& antiRecursion, bool raiseExceptions,
                        TVariableScopes scopeFilter, bool thisNameSpaceOnly, bool includeProxies);
  // A variable in Variables order with its current name; Keyed when a look-up of that name finds it here.
  // Name may be left empty where it is the plain ASCII form of the key: NameOf reads it then.
  struct TOrderedVariable {
    Ref<IVariable> Variable;
    TCustomVariable* Own = nullptr;  // Variable when it is one of ours
    String Name;
    bool Keyed = true;
    bool Named = true;
    // Read with the list for a reset (one of ours, found by its key): its scope, and its default when that may
    // refer to another variable.
    bool Read = false;
    bool MayRefer = false;
    bool Hashed = false;
    TVariableScope Scope{};
    Variant Default;
    size_t Hash = 0;  // of the name, once Hashed
    const String& NameOf();
    // Whether the current name is text, compared in place where the name was not copied.
    bool NameIs(StringView text);
    size_t NameHash();
  };
  // Under FLock: the own variables in name order (the order is kept until the set of variables changes);
  // forReset also reads what orders a reset.
  void OrderedLocked(std::vector<TOrderedVariable>& out, bool forReset = false);
  void Changed();
  TVariableExpanderFunc OwnExpander();
  Ref<IMessageChannel> OwnChannel();
  Ref<IInterface> OwnProject();
  TVariableList OwnVariables();
  // After a set or an append (only with an enabled channel): posts the change, masking a password, and
  // refreshes the macros unless the variable is a system one.
  void AnnounceChange(const Ref<IVariable>& v, const Variant& value, const String& variableName, bool secret = false);
  void SetValue(const String& variableName, const Variant& Value, bool secret);

  const String FID;
  std::mutex FFieldLock;
  String FName;
  std::vector<Ref<ISerializable>> FOtherChildren;  // under FFieldLock: read children that are no variables
  Ref<IWeakReference<IVariableNameSpace>> FParentNamespace;
  struct TEntry {
    Ref<IVariable> Variable;
  };
  using TEntries = std::unordered_map<String, TEntry>;  // lower-cased name -> variable
  TEntries FVariables;
  // Key -> the name folded for ordering, only where that is not the key itself (a name that is not ASCII, or
  // renamed since it was added): most namespaces hold none.
  std::unordered_map<String, String> FOrders;
  const String* FoldedOrder(const String& key) const;
  std::vector<TEntries::value_type*> FOrdered;  // FVariables in name order while FOrderedValid
  bool FOrderedValid = false;
  std::atomic<uint64_t> FGeneration{0};  // counts changes to the set of variables
  TCriticalSection FLock;
  TVariableScope FNameSpaceScope;
  Ref<IWeakReference<IInterface>> FProject;
  Ref<IMessageChannel> FMessageChannel;
  Ref<IWeakReference<IVariableNameSpace>> FSelf;  // what the installed expanders hold
  // ChainPasswords' list, valid while FPasswordsKnown and the layout's generation is FPasswordsGeneration.
  std::mutex FPasswordsLock;
  bool FPasswordsKnown = false;
  uint64_t FPasswordsGeneration = 0;
  TVariableList FPasswords;
};

}  // namespace Kestrix
