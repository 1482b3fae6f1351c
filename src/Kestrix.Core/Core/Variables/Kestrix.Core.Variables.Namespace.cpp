/*
 * Keeps variables under lower-cased names and links each namespace weakly to a parent, so that a
 * lookup climbs from child to parent and the nearest variable of a name wins. The re-entrant FLock
 * guards the entries and their sort order; the plain mutex FFieldLock guards name, scope, channel,
 * parent and project. Adding or removing entries goes through Changed, which drops the sorted
 * cache, moves the generation on and reports a new password layout. A written value is stored
 * first and then announced on the message channel, followed by the macros visible from here. A
 * reset runs parents first, sorts this namespace's variables so that a default follows the ones it
 * refers to, then resets and announces each one. Text meant for observers has password values
 * masked.
 */
#include "Core/Variables/Kestrix.Core.Variables.Namespace.h"

#include <algorithm>
#include <unordered_set>

#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Kestrix.Core.Variable.h"
#include "Core/Messaging/Kestrix.Core.Messaging.Interfaces.h"
#include "Core/Messaging/Kestrix.Core.Messaging.Messages.h"
#include "Core/Variables/Kestrix.Core.Variables.AntiRecursion.h"
#include "Core/Variables/Kestrix.Core.Variables.Exceptions.h"
#include "Core/Variables/Kestrix.Core.Variables.Utils.h"
#include "RTL/Classes.h"
#include "RTL/KnownCast.h"
#include "RTL/Reflection.h"

namespace Kestrix {

namespace {

using Guard = std::lock_guard<std::mutex>;

// The map key of a name: "Path" and "PATH" give the same key and so share one entry.
String Key(StringView name) { return AnsiLowerCase(name); }

// What Variables orders by: AnsiCompareText compares names as their full case foldings compare by code point.
String Fold(StringView name) { return AnsiFoldCase(name); }

// True when name is ASCII and lower is its lower case.
bool IsAsciiLowerOf(StringView name, StringView lower) {
  if (name.size() != lower.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char16_t c = name[i];
    // A character of 0x80 or above ends the test with false, so the caller falls back to the full
    // comparison. For the rest 'A' (65) + 32 gives 'a' (97), and every other character has to
    // match unchanged.
    if (c >= 0x80 || (c >= u'A' && c <= u'Z' ? c + 32 : c) != lower[i]) return false;
  }
  return true;
}

// Code point order of UTF-16 texts: a code unit of a pair sorts above every other code unit.
int CompareCodePoints(StringView a, StringView b) {
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  // With no difference in the common part the shorter text sorts first, and 0 comes back only for
  // identical texts.
  if (i == n) return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
  auto weight = [](StringView s, size_t k) -> int32_t {
    const char16_t c = s[k];
    if (c < 0xD800) return c;
    const bool paired = (c <= 0xDBFF && k + 1 < s.size() && s[k + 1] >= 0xDC00 && s[k + 1] <= 0xDFFF) ||
                        (c >= 0xDC00 && c <= 0xDFFF && k > 0 && s[k - 1] >= 0xD800 && s[k - 1] <= 0xDBFF);
    return paired ? c : c - 0x2800;
  };
  const int32_t x = weight(a, i), y = weight(b, i);
  return x < y ? -1 : 1;
}

// Holds a namespace's re-entrant lock for a scope.
class TNamespaceLock {
 public:
  // The lock has to be re-entrant: methods that hold it call others which take it again, as
  // AddVariable does when it creates a variable and then adds it.
  explicit TNamespaceLock(TCriticalSection& lock) : FLock(lock) { FLock.Enter(); }
  ~TNamespaceLock() { FLock.Leave(); }
  // A copy would leave the lock a second time, so copying is ruled out.
  TNamespaceLock(const TNamespaceLock&) = delete;
  TNamespaceLock& operator=(const TNamespaceLock&) = delete;

 private:
  TCriticalSection& FLock;
};

// As it never returns, a caller can go on using the pointer it has just tested.
[[noreturn]] void AssertionFailed(const char16_t* message) { throw EAssertionFailed(message); }

// The value goes out as given, so callers mask passwords beforehand. The channel must not be null.
void PostVariableChange(const Ref<IMessageChannel>& channel, const String& name, const Variant& value,
                        TVariableScope scope, bool isReset) {
  channel->GetQueue().PostMessage(
      TCoreVariableChangeMessage::Create(name, value, scope, isReset, channel->GetOwnerID()));
}

// Reads the back link that AddVariable set. A variable of neither class gives null, and
// MaskedDefault then reports that nothing was masked.
Ref<IVariableNameSpace> OwnerOf(const Ref<IVariable>& variable) {
  if (auto* own = dynamic_cast<TCustomVariable*>(variable.get())) return own->GetVariableNamespace();
  if (auto* proxy = dynamic_cast<TVariableProxy*>(variable.get())) return proxy->GetVariableNamespace();
  return nullptr;
}

// The default of a variable expanded as its namespace expands it, with passwords masked; false when no
// password went into it.
bool MaskedDefault(const Ref<IVariable>& variable, String& shown) {
  TNamespaceMaskedExpander expand = TVariableNamespaceExpansion::SafeExpander.load();
  // An environment variable holds its default as plain text (see AddVariable), so there is no
  // expansion to imitate.
  if (!expand || variable->GetVariableScope() == TVariableScope::vtEnvironment) return false;
  const String text = variable->GetDefaultValue();
  // Text without "%" or "$" holds no reference, so no password can enter it and the expansion is
  // spared.
  if (text.find_first_of(u"%$") == String::npos) return false;
  const Ref<IVariableNameSpace> owner = OwnerOf(variable);
  if (!owner) return false;
  bool masked = false;
  shown = expand(owner->GetProject(), owner, text, Ref<IVariableAntiRecursion>(Make<TVariableAntiRecursion>()),
                 false, masked);
  // The expanded text has been stored in shown even when this is false, so the caller must go by
  // the result and not by whether shown was filled.
  return masked;
}

// What an observer may see of a variable after a reset or a refresh: never a password, never a raise; a value
// that a password went into is shown as the masked expansion of its default.
Variant ShownValue(const Ref<IVariable>& variable) {
  // Tested before anything is read, so a password's value is not even fetched here.
  if (variable->GetIsPassword()) return Variant(String(u"****"));
  try {
    // Read even if the masked text replaces it afterwards: a variable whose value cannot be read
    // is then shown with its error.
    Variant value = variable->GetAsVariant();
    String masked;
    if (MaskedDefault(variable, masked)) return Variant(masked);
    return value;
  } catch (const Exception& e) {
    return Variant(u"Error : " + e.Message());
  }
}

const char16_t* const kInfiniteLoop =
    u"Infinite loop in TZCVariablesNameSpace.ResetVariables - probably a recursive variable reference!";

}  // namespace

// The ID is fresh for each object, copies included, and serves as identity: SetParentNamespace and
// IsVariableOverridden compare it instead of pointers.
TVariableNamespace::TVariableNamespace()
    : FID(GUIDToString(CreateGUID())), FName(u"No name"), FNameSpaceScope(TVariableScope::vtLocal) {}

TVariableNamespace::~TVariableNamespace() {
  FParentNamespace = nullptr;
  FProject = nullptr;
  // FOrdered points into the entries of FVariables, so it is emptied before them.
  FOrdered.clear();
  FVariables.clear();
}

// ---- Fields and links ---------------------------------------------------------------------------------------

String TVariableNamespace::GetID() { return FID; }

String TVariableNamespace::GetName() { return ReadLocked(FFieldLock, FName); }
// Variables already added are not told of a new name, nor of a new scope below: AddVariable hands
// both over at the time of adding. Assign therefore sets them before it adds.
void TVariableNamespace::SetName(const String& value) { WriteLocked(FFieldLock, FName, value); }
TVariableScope TVariableNamespace::GetNameSpaceScope() { return ReadLocked(FFieldLock, FNameSpaceScope); }
void TVariableNamespace::SetNameSpaceScope(TVariableScope value) { WriteLocked(FFieldLock, FNameSpaceScope, value); }

void TVariableNamespace::SetMessageChannel(const Ref<IMessageChannel>& AMessageChannel) { WriteLocked(FFieldLock, FMessageChannel, AMessageChannel); }
// The channel stored here only, without asking the parent. Copy and DoThreadSafeClone use it to
// carry over what this namespace itself holds.
Ref<IMessageChannel> TVariableNamespace::OwnChannel() {
  Guard hold(FFieldLock);
  return FMessageChannel;
}
Ref<IMessageChannel> TVariableNamespace::GetMessageChannel() {
  // OwnChannel has released FFieldLock by the time the parent is asked, so no two field locks are
  // nested on the way up.
  if (Ref<IMessageChannel> own = OwnChannel()) return own;
  Ref<IVariableNameSpace> parent = GetParentNamespace();
  return parent ? parent->GetMessageChannel() : nullptr;
}

Ref<IVariableNameSpace> TVariableNamespace::GetParentNamespace() {
  Ref<IWeakReference<IVariableNameSpace>> link;
  {
    Guard hold(FFieldLock);
    // Only the link is copied under the mutex and it is resolved after the release, because
    // FFieldLock is not re-entrant and must not be held while other objects run code.
    link = FParentNamespace;
  }
  return link ? link->Data() : nullptr;
}

// Replaces the message channel too: it takes the one the parent has at this moment, or none when
// value is null. A caller who wants another channel must call SetMessageChannel afterwards.
void TVariableNamespace::SetParentNamespace(const Ref<IVariableNameSpace>& value) {
  // The monitor keeps whole assignments apart from each other, while FFieldLock is held only for
  // the final store.
  TMonitor::Enter(static_cast<TObject*>(this));
  // Leaves the monitor on each way out, also when the assertion below throws. The cast to const
  // void* yields the address of the complete object, whichever base the call came through.
  struct TExit {
    const void* Self;
    ~TExit() { TMonitor::ExitAddress(Self); }
  } leave{dynamic_cast<const void*>(static_cast<TObject*>(this))};
  // Covers only a namespace that is its own parent. Callers must not build a longer ring either,
  // since the walks up the chain stop only at a null parent.
  if (value && value->GetID() == FID) AssertionFailed(u"Variable Namespace assigned as it's own parent!");
  Ref<IWeakReference<IVariableNameSpace>> link = value ? MakeWeak<IVariableNameSpace>(value) : nullptr;
  // Asked before FFieldLock is taken, as the parent locks its own fields and may climb further.
  Ref<IMessageChannel> channel = value ? value->GetMessageChannel() : nullptr;
  Guard hold(FFieldLock);
  FParentNamespace = link;
  FMessageChannel = channel;
  // Another parent means other passwords in the chain, so the lists remembered by ChainPasswords
  // have to be gathered again.
  TPasswordLayout::Changed();
}

Ref<IVariableNameSpace> TVariableNamespace::GetRootVariableNamespace() {
  // A strong reference to the current link is needed during the walk, because parents are linked
  // only weakly. Without a parent the namespace is its own root.
  Ref<IVariableNameSpace> ns(this);
  while (Ref<IVariableNameSpace> parent = ns->GetParentNamespace()) ns = parent;
  return ns;
}

Ref<IInterface> TVariableNamespace::OwnProject() {
  Ref<IWeakReference<IInterface>> link;
  {
    Guard hold(FFieldLock);
    link = FProject;
  }
  return link ? link->Data() : nullptr;
}
Ref<IInterface> TVariableNamespace::GetProject() {
  if (Ref<IInterface> own = OwnProject()) return own;
  Ref<IVariableNameSpace> parent = GetParentNamespace();
  return parent ? parent->GetProject() : nullptr;
}
void TVariableNamespace::SetProject(const Ref<IInterface>& project) {
  // Held weakly, so a namespace does not keep its project alive.
  Ref<IWeakReference<IInterface>> link = project ? MakeWeak<IInterface>(project) : nullptr;
  Guard hold(FFieldLock);
  FProject = link;
}

// Opens FLock to other namespaces; AppendToVariable locks the holder of a variable this way. Each
// call needs an Unlock on the same thread, and a child is locked before its parent.
void TVariableNamespace::Lock() { FLock.Enter(); }
void TVariableNamespace::Unlock() { FLock.Leave(); }

// ---- Lookups ------------------------------------------------------------------------------------------------

Ref<IVariable> TVariableNamespace::GetVariable(const String& name) {
  // Looks among the entries here only and gives null for an unknown name; ResolveVariable is the
  // one that climbs.
  TNamespaceLock hold(FLock);
  auto it = FVariables.find(Key(name));
  return it == FVariables.end() ? nullptr : it->second.Variable;
}

bool TVariableNamespace::ContainsVariable(const String& name) { return static_cast<bool>(GetVariable(name)); }

Integer TVariableNamespace::GetCount() {
  TNamespaceLock hold(FLock);
  return static_cast<Integer>(FVariables.size());
}

// The nearest variable wins: with Dir here and in the parent, this one is returned and the
// parent's stays hidden.
Ref<IVariable> TVariableNamespace::ResolveVariable(const String& name) {
  if (Ref<IVariable> own = GetVariable(name)) return own;
  // Our lock is released before the parent is asked.
  Ref<IVariableNameSpace> parent = GetParentNamespace();
  return parent ? parent->ResolveVariable(name) : nullptr;
}

// The named namespace is only where the search begins: when it lacks the variable, its ancestors
// are asked in turn. A name found neither here nor above gives null.
Ref<IVariable> TVariableNamespace::ResolveVariable(const String& nameSpace, const String& name) {
  TNamespaceLock hold(FLock);
  Ref<IVariableNameSpace> ns = ResolveNamespace(nameSpace);
  return ns ? ns->ResolveVariable(name) : nullptr;
}

// Like the search by namespace name, but beginning at the nearest namespace of the given scope.
Ref<IVariable> TVariableNamespace::ResolveVariable(TVariableScope scope, const String& name) {
  TNamespaceLock hold(FLock);
  Ref<IVariableNameSpace> ns = ResolveNamespace(scope);
  return ns ? ns->ResolveVariable(name) : nullptr;
}

bool TVariableNamespace::TryResolveVariable(const String& name, Ref<IVariable>& value) {
  // On failure value is overwritten with null; what the caller had in it is lost.
  value = ResolveVariable(name);
  return static_cast<bool>(value);
}

bool TVariableNamespace::TryResolveVariable(const String& nameSpace, const String& name, Ref<IVariable>& value) {
  value = ResolveVariable(nameSpace, name);
  return static_cast<bool>(value);
}

Ref<IVariableNameSpace> TVariableNamespace::ResolveNamespace(const String& name) {
  {
    TNamespaceLock hold(FLock);
    // Names are compared without regard to case, and this namespace is tested before its
    // ancestors.
    if (AnsiSameText(GetName(), name)) return Ref<IVariableNameSpace>(this);
  }
  Ref<IVariableNameSpace> parent = GetParentNamespace();
  return parent ? parent->ResolveNamespace(name) : nullptr;
}

Ref<IVariableNameSpace> TVariableNamespace::ResolveNamespace(TVariableScope scope) {
  {
    TNamespaceLock hold(FLock);
    if (GetNameSpaceScope() == scope) return Ref<IVariableNameSpace>(this);
  }
  Ref<IVariableNameSpace> parent = GetParentNamespace();
  return parent ? parent->ResolveNamespace(scope) : nullptr;
}

bool TVariableNamespace::TryResolveNamespace(const String& name, Ref<IVariableNameSpace>& nameSpace) {
  nameSpace = ResolveNamespace(name);
  return static_cast<bool>(nameSpace);
}

bool TVariableNamespace::IsVariableDefined(const String& name) { return static_cast<bool>(ResolveVariable(name)); }

// Asks only the namespaces above. Whether this one holds the name at all is not tested, so the
// caller has to know that.
bool TVariableNamespace::IsVariableOverriding(const String& name) {
  Ref<IVariableNameSpace> parent = GetParentNamespace();
  return parent && parent->IsVariableDefined(name);
}

bool TVariableNamespace::IsVariableOverridden(const Ref<IVariableNameSpace>& rootNS, const String& name) {
  if (!rootNS) AssertionFailed(u"Assertion failure");
  if (!ContainsVariable(name)) return false;
  // Despite its name rootNS is the lower end of the walk, which climbs from there to just below
  // this namespace. With a chain C, B, A and the name in B and A, calling A with C finds the one
  // in B and returns true; with rootNS being A itself the result is false.
  for (Ref<IVariableNameSpace> ns = rootNS; ns && ns->GetID() != FID; ns = ns->GetParentNamespace())
    if (ns->ContainsVariable(name)) return true;
  return false;
}

bool TVariableNamespace::TryFindOverridden(const Ref<IVariable>& variable, Ref<IVariable>& overriddenVariable) {
  overriddenVariable = nullptr;
  if (!variable) return false;
  const String name = variable->GetName();
  Ref<IVariableNameSpace> parent = GetParentNamespace();
  if (!parent) return false;
  // Climbs until a namespace holds the name, then resolves from its parent on. With a chain L, P,
  // S and the name in P and S, a call on L moves on to P and returns the variable of S.
  if (!ContainsVariable(name)) return parent->TryFindOverridden(variable, overriddenVariable);
  return parent->TryResolveVariable(name, overriddenVariable);
}

Variant TVariableNamespace::GetVariableValue(const String& variableName) {
  Ref<IVariable> v;
  {
    TNamespaceLock hold(FLock);
    v = ResolveVariable(variableName);
  }
  // A missing variable, a null value and an empty one all give an empty string, so the caller
  // cannot tell them apart here.
  if (!v) return Variant(String());
  // Read outside the lock: a macro's value is expanded, which may lock other namespaces of the chain.
  Variant value = v->GetAsVariant();
  if (VarIsNull(value) || VarIsEmpty(value)) return Variant(String());
  return value;
}

TVariableType TVariableNamespace::GetVariableType(const String& variableName) {
  TNamespaceLock hold(FLock);
  Ref<IVariable> v = ResolveVariable(variableName);
  // An unknown name reports btVariant, the same answer as a variable that really has this type.
  return v ? v->GetVariableType() : TVariableType::btVariant;
}

bool TVariableNamespace::CanConvertToString(const String& variableName) {
  TNamespaceLock hold(FLock);
  Ref<IVariable> v = ResolveVariable(variableName);
  return v && v->CanConvertToString();
}

void TVariableNamespace::GetVariableGroupNames(TStrings* AList) {
  if (!AList) return;
  TNamespaceLock hold(FLock);
  // Previous contents are dropped. Group names differing only by case count as one, and the
  // spelling met first is kept.
  AList->Clear();
  for (const auto& [key, entry] : FVariables) {
    const String group = entry.Variable->GetGroupName();
    if (group.empty()) continue;
    bool seen = false;
    for (Integer i = 0; i < AList->Count() && !seen; ++i) seen = AnsiSameText(AList->Get(i), group);
    if (!seen) AList->Add(group);
  }
}

// A copy of the entries in map order, for callers that then work without the lock; Variables gives
// them sorted by name.
TVariableList TVariableNamespace::OwnVariables() {
  TNamespaceLock hold(FLock);
  TVariableList list;
  list.reserve(FVariables.size());
  for (const auto& [key, entry] : FVariables) list.push_back(entry.Variable);
  return list;
}

// Call with FLock held for each change of the entries. The sorted cache has to go because it
// points into FVariables, where an erased entry would leave a dangling pointer. The new generation
// tells a running reset that its list may be outdated.
void TVariableNamespace::Changed() {
  FOrderedValid = false;
  FOrdered.clear();
  FGeneration.fetch_add(1, std::memory_order_relaxed);
  TPasswordLayout::Changed();
}

// Copies the name on first use only, as most steps get by with comparing it in place.
const String& TVariableNamespace::TOrderedVariable::NameOf() {
  if (!Named) {
    Name = Variable->GetName();
    Named = true;
  }
  return Name;
}

bool TVariableNamespace::TOrderedVariable::NameIs(StringView text) {
  if (Named) return Name == text;
  // An entry without a copied name has Own set: OrderedLocked clears Named only after a visit
  // through Own has confirmed the name.
  return Own->WithName([&](StringView name) { return name == text; });
}

size_t TVariableNamespace::TOrderedVariable::NameHash() {
  // Hashes the name exactly as written, so it fits the case-sensitive index that a reset builds.
  // The result is kept, since the visit in OrderedLocked may have supplied it already.
  if (!Hashed) {
    Hash = Named ? std::hash<StringView>()(Name)
                 : Own->WithName([](StringView name) { return std::hash<StringView>()(name); });
    Hashed = true;
  }
  return Hash;
}

// FOrders holds only the names whose case folding differs from their key. Null therefore means
// that the key itself is the sort text.
const String* TVariableNamespace::FoldedOrder(const String& key) const {
  if (FOrders.empty()) return nullptr;
  auto it = FOrders.find(key);
  return it == FOrders.end() ? nullptr : &it->second;
}

// Call with FLock held. Rebuilds the sorted cache if it is invalid, then fills out from it while
// checking that each variable still has the name it is filed under. With forReset the scope and
// default are read in that same visit.
void TVariableNamespace::OrderedLocked(std::vector<TOrderedVariable>& out, bool forReset) {
  if (!FOrderedValid) {
    // The pointers lead into map keys and FOrders, which stay untouched until the sort is done.
    std::vector<std::pair<const String*, TEntries::value_type*>> sorted;  // what orders it, the entry
    sorted.reserve(FVariables.size());
    for (auto& e : FVariables) {
      const String* folded = FoldedOrder(e.first);
      sorted.emplace_back(folded ? folded : &e.first, &e);
    }
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return CompareCodePoints(*a.first, *b.first) < 0; });
    FOrdered.clear();
    FOrdered.reserve(sorted.size());
    for (const auto& s : sorted) FOrdered.push_back(s.second);
    FOrderedValid = true;
  }
  out.clear();
  out.reserve(FOrdered.size());
  bool renamed = false;
  for (TEntries::value_type* e : FOrdered) {
    TOrderedVariable& o = out.emplace_back();
    o.Variable = e->second.Variable;
    o.Own = dynamic_cast<TCustomVariable*>(o.Variable.get());
    const String* folded = FoldedOrder(e->first);
    // As it was added: one of ours is checked in place, its name copied only when someone needs it. A reset
    // reads what orders it in the same visit.
    auto asAdded = [&](StringView name) { return !folded && IsAsciiLowerOf(name, e->first); };
    bool added = false;
    if (o.Own && forReset) {
      // Reads name, scope and default in one visit, so these belong together even if another
      // thread is changing the variable. The default is copied only when it may refer to another
      // variable.
      added = o.Own->WithOrderingFields([&](StringView name, TVariableScope scope, bool mayRefer, const Variant& def) {
        o.Read = true;
        o.Scope = scope;
        o.MayRefer = mayRefer;
        if (mayRefer) o.Default = def;
        const bool added = asAdded(name);
        if (added) {
          // An ordering index may need it: the name is at hand now.
          o.Hash = std::hash<StringView>()(name);
          o.Hashed = true;
        }
        return added;
      });
    } else if (o.Own && !folded) {
      added = o.Own->WithName(asAdded);
    }
    if (added) {
      o.Named = false;
      continue;
    }
    o.Name = o.Variable->GetName();
    if (asAdded(o.Name)) continue;
    // A name that is not ASCII, or a variable renamed since it was added.
    o.Keyed = Key(o.Name) == e->first;
    if (!o.Keyed) o.Read = false;  // a reset finds this one by its name
    String fold = Fold(o.Name);
    if (fold == (folded ? *folded : e->first)) continue;
    // Once the folding equals the key again, a record in FOrders would be superfluous; FoldedOrder
    // falls back to the key.
    if (fold == e->first)
      FOrders.erase(e->first);
    else
      FOrders[e->first] = std::move(fold);
    renamed = true;
  }
  if (!renamed) return;
  // At least one sort text was wrong, so sort again and refill out. The second pass finds them all
  // matching, unless another thread renames a variable in between.
  FOrderedValid = false;
  OrderedLocked(out, forReset);
}

// A snapshot sorted by name; the caller may walk it without holding the lock.
TVariableList TVariableNamespace::Variables() {
  std::vector<TOrderedVariable> ordered;
  {
    TNamespaceLock hold(FLock);
    OrderedLocked(ordered);
  }
  TVariableList list;
  list.reserve(ordered.size());
  for (TOrderedVariable& o : ordered) list.push_back(std::move(o.Variable));
  return list;
}

TVariableList TVariableNamespace::AllVariables(TVariableScopes scopeFilter) {
  TVariableList result;
  // Keys already seen from nearer namespaces, so that a hidden variable of an ancestor is left
  // out.
  std::unordered_set<String> taken;
  for (Ref<IVariableNameSpace> ns(this); ns; ns = ns->GetParentNamespace()) {
    // An empty filter admits every namespace; otherwise only the scopes it lists. A namespace
    // passed over hides nothing either: its names are not put into taken, so a parent's variable
    // of the same name is listed.
    if (!scopeFilter.IsEmpty() && !scopeFilter.Contains(ns->GetNameSpaceScope())) continue;
    for (Ref<IVariable>& v : ns->Variables())
      if (taken.insert(Key(v->GetName())).second) result.push_back(std::move(v));
  }
  return result;
}

// ---- Password masking ---------------------------------------------------------------------------------------

namespace {

TVariableList PasswordsOfChain(const Ref<IVariableNameSpace>& nameSpace) {
  TVariableList passwords;
  // Variables hidden by a nearer one of the same name are included, unlike in AllVariables, so
  // their values are masked as well.
  for (Ref<IVariableNameSpace> ns = nameSpace; ns; ns = ns->GetParentNamespace())
    for (Ref<IVariable>& v : ns->Variables())
      if (v->GetIsPassword()) passwords.push_back(std::move(v));
  return passwords;
}

}  // namespace

TVariableList TVariableNamespace::ChainPasswords() {
  // The generation is read before the walk. If the layout changes meanwhile, the list is stored
  // under the old number and the next call gathers it anew; read afterwards, an outdated list
  // would pass for current.
  const uint64_t generation = TPasswordLayout::Generation.load(std::memory_order_acquire);
  {
    std::lock_guard<std::mutex> hold(FPasswordsLock);
    if (FPasswordsKnown && FPasswordsGeneration == generation) return FPasswords;
  }
  // Gathered without FPasswordsLock, as the walk takes the locks of every namespace in the chain.
  // Two threads may do the work twice, which costs time only.
  TVariableList passwords = PasswordsOfChain(Ref<IVariableNameSpace>(this));
  std::lock_guard<std::mutex> hold(FPasswordsLock);
  FPasswordsKnown = true;
  FPasswordsGeneration = generation;
  FPasswords = passwords;
  return passwords;
}

// Replaces each password value found in text by asterisks. The match is exact, including case, and
// text comes back unchanged when no password of the chain occurs in it.
String TPasswordMask::Apply(const Ref<IVariableNameSpace>& nameSpace, const String& text) {
  if (text.empty() || !nameSpace) return text;
  // Every log row a step sends asks this: the answer is remembered for the class.
  auto* own = KnownCast<TVariableNamespace>(nameSpace.get());
  const TVariableList passwords = own ? own->ChainPasswords() : PasswordsOfChain(nameSpace);
  if (passwords.empty()) return text;
  std::vector<String> values;
  auto take = [&](String value) {
    // A value of asterisks alone would be found again in its own mask.
    if (value.find_first_not_of(u'*') == String::npos || text.find(value) == String::npos) return;
    // A default and a current value are often equal, and one replacement pass for each distinct
    // text is enough.
    if (std::find(values.begin(), values.end(), value) == values.end()) values.push_back(std::move(value));
  };
  for (const Ref<IVariable>& v : passwords) {
    // The default is a password too: a plain read of the variable gives it.
    take(v->GetDefaultValue());
    try {
      take(VarToStr(v->GetAsVariant()));
    } catch (const Exception&) {
      // A value that cannot be read cannot be shown either.
    }
  }
  if (values.empty()) return text;
  // A value that holds another is hidden whole.
  std::stable_sort(values.begin(), values.end(), [](const String& a, const String& b) { return a.size() > b.size(); });
  // The search resumes four characters further on, just behind the mask it has written, so it does
  // not search within that mask.
  String out = text;
  for (const String& value : values)
    for (size_t at = out.find(value); at != String::npos; at = out.find(value, at + 4))
      out.replace(at, value.size(), u"****");
  return out;
}

// ---- Changes ------------------------------------------------------------------------------------------------

Ref<IWeakReference<IVariableNameSpace>> TVariableNamespace::WeakSelf() {
  Guard hold(FFieldLock);
  // Made once and shared by the expanders of all variables. It is weak because the namespace owns
  // its variables and they own their expanders; a strong link would close a ring that keeps all of
  // them alive.
  if (!FSelf) FSelf = MakeWeak<IVariableNameSpace>(static_cast<IVariableNameSpace*>(this));
  return FSelf;
}

String TNamespaceExpander::operator()(bool defaults, const Ref<IVariableNameSpace>& nameSpace,
                                      const Ref<IVariableAntiRecursion>& antiRecursion, const String& value,
                                      bool raiseExceptions) const {
  Ref<IVariableNameSpace> owner = Self->Data();
  auto* impl = owner ? dynamic_cast<TVariableNamespace*>(owner.get()) : nullptr;
  // When the namespace is gone the text comes back unexpanded, so a variable can outlive the
  // namespace whose expander it holds.
  return impl ? impl->ExpandExpressionFunc(defaults, nameSpace, antiRecursion, value, raiseExceptions) : value;
}

TVariableExpanderFunc TVariableNamespace::OwnExpander() { return TNamespaceExpander{WeakSelf()}; }

// The namespace argument is ignored: expansion runs in this namespace and with its project,
// whichever one the caller passes.
String TVariableNamespace::ExpandExpressionFunc(bool defaults, const Ref<IVariableNameSpace>&,
                                                const Ref<IVariableAntiRecursion>& antiRecursion, const String& value,
                                                bool raiseExceptions) {
  TNamespaceExpressionExpander expander = TVariableNamespaceExpansion::Expander.load();
  // Until an expander function has been installed, text passes through as it is.
  if (!expander) return value;
  return expander(defaults, GetProject(), Ref<IVariableNameSpace>(this), value, antiRecursion, raiseExceptions);
}

// Files the variable under its present name and makes it belong here: scope, expander, back link
// and namespace name are all overwritten. The name must be set before the call, since the key is
// taken from it.
void TVariableNamespace::AddVariable(const Ref<IVariable>& AVariable) {
  if (!AVariable) AssertionFailed(u"Assertion failure");
  TNamespaceLock hold(FLock);
  AVariable->SetVariableScope(GetNameSpaceScope());
  AVariable->SetExpander(OwnExpander());
  AVariable->SetVariableNamespace(Ref<IVariableNameSpace>(this));
  AVariable->SetNamespace(GetName());
  const String name = AVariable->GetName();
  String key = Key(name);
  String order = Fold(name);
  // The two differ for a name like "Straße": its lower case is "straße", its full folding
  // "strasse". Only such names need a record, and an older one for the same key is removed.
  if (order == key)
    FOrders.erase(key);
  else
    FOrders[key] = std::move(order);
  // An entry with the same key is replaced: adding "PATH" after "Path" leaves one variable. The
  // key is moved from here, so it must be used last.
  FVariables[std::move(key)].Variable = AVariable;
  Changed();
}

Ref<IVariable> TVariableNamespace::AddVariable(const String& AName, const String& AGroupName, TVariableType AType,
                                               const String& AFormatString, const String& ADefaultValue,
                                               bool makeEnv, bool isMacro, bool isPersistent, const String& XMLID,
                                               const String& Comment) {
  // Held to the end: other threads that look the name up through this namespace wait until all its
  // properties are set.
  TNamespaceLock hold(FLock);
  Ref<IVariable> v = TVariableFactory::Create();
  // Has to come before AddVariable, which derives the key from the name.
  v->SetName(AName);
  AddVariable(v);
  v->SetGroupName(AGroupName);
  v->SetVariableType(AType);
  const TVariableScope scope = GetNameSpaceScope();
  v->SetVariableScope(scope);
  v->SetFormatString(AFormatString);
  v->SetDefaultValue(ADefaultValue);
  v->SetMakeEnv(makeEnv);
  v->SetIsMacro(isMacro);
  v->SetIsPersistent(isPersistent);
  // Set after the type, format and default. An environment variable takes the default literally,
  // the others get it through CreateDefaultValue.
  v->SetAsVariant(scope == TVariableScope::vtEnvironment ? Variant(ADefaultValue)
                                                         : CreateDefaultValue(Variant(ADefaultValue)));
  // Without an ID from the caller the variable keeps the one it has.
  if (!XMLID.empty())
    if (Ref<ISerializable> s = Supports<ISerializable>(v)) s->SetObjectID(XMLID);
  v->SetComment(Comment);
  return v;
}

void TVariableNamespace::AddSystemVariable(const String& AName, const String& AGroupName, TVariableType AType,
                                           const String& ADefaultValue, const String& AComment) {
  // The variable goes into the nearest system namespace, this one or one above; without any,
  // nothing is created and an exception is raised.
  Ref<IVariableNameSpace> target = GetNameSpaceScope() == TVariableScope::vtSystem
                                       ? Ref<IVariableNameSpace>(this)
                                       : ResolveNamespace(TVariableScope::vtSystem);
  if (!target) throw Exception(u"Application Variable Namespace not found");
  Ref<IVariable> v = TVariableFactory::Create();
  v->SetName(AName);
  v->SetGroupName(AGroupName);
  v->SetVariableType(AType);
  v->SetDefaultValue(ADefaultValue);
  v->SetComment(AComment);
  v->SetVariableScope(TVariableScope::vtSystem);
  v->SetAsVariant(CreateDefaultValue(Variant(ADefaultValue)));
  // Added last, with all properties set, so that other threads do not find it half filled.
  target->AddVariable(v);
}

void TVariableNamespace::AddSystemVariable(const String& AName, const String& ADefaultValue, const String& AComment) {
  AddSystemVariable(AName, String(), TVariableType::btVariant, ADefaultValue, AComment);
}

void TVariableNamespace::RemoveVariable(const String& variableName) {
  TNamespaceLock hold(FLock);
  const String key = Key(variableName);
  // An unknown name changes nothing, so the sorted cache and the generation stay valid.
  if (!FVariables.erase(key)) return;
  FOrders.erase(key);
  Changed();
}

void TVariableNamespace::Clear() {
  TNamespaceLock hold(FLock);
  // Before the entries go, because the sorted cache points at them.
  Changed();
  FVariables.clear();
  FOrders.clear();
}

void TVariableNamespace::SetVariableValue(const String& variableName, const Variant& Value) {
  SetValue(variableName, Value, false);
}

// Secret concerns the announcement only: the value is stored like any other, but observers get
// asterisks even if the variable is not a password.
void TVariableNamespace::SetSecretVariableValue(const String& variableName, const Variant& Value) {
  SetValue(variableName, Value, true);
}

void TVariableNamespace::SetValue(const String& variableName, const Variant& Value, bool secret) {
  Ref<IVariable> v;
  {
    TNamespaceLock hold(FLock);
    // The variable may belong to an ancestor and is then changed there; no new one is created
    // here. An unknown name is ignored without an error or a message.
    v = ResolveVariable(variableName);
    if (!v) return;
    v->SetAsVariant(Value);
  }
  // Outside the lock, because announcing walks the whole chain and reads macros, which expands
  // them.
  AnnounceChange(v, Value, variableName, secret);
}

void TVariableNamespace::AppendToVariable(const String& variableName, const String& separator, const String& value) {
  Ref<IVariable> v;
  String newText;
  auto appended = [&] {
    String text = v->GetAsString();
    // The separator goes only between two texts: "a" with ";" and "b" gives "a;b", while an empty
    // variable simply becomes "b".
    if (!text.empty()) text += separator;
    return text + value;
  };
  {
    TNamespaceLock hold(FLock);
    v = ResolveVariable(variableName);
    if (!v) return;
    // A macro is recomputed on every read (which expands, so not under our lock) and ignores the set.
    if (!v->GetIsMacro()) {
      // The read and the write happen under the lock of the namespace that holds the variable, so that
      // parallel branches appending through namespaces of their own lose nothing (child before parent).
      Ref<IVariableNameSpace> owner(this);
      while (owner && owner->GetVariable(variableName) != v) owner = owner->GetParentNamespace();
      // The holder may be this namespace; its lock is re-entrant, so entering it again does no
      // harm.
      if (owner) owner->Lock();
      // Unlocks even when reading or writing throws. Declared after hold and owner, it runs before
      // both: the parent is released first, and while owner still keeps it alive.
      struct TUnlock {
        IVariableNameSpace* Ns;
        ~TUnlock() {
          if (Ns) Ns->Unlock();
        }
      } unlock{owner.get()};
      newText = appended();
      v->SetAsVariant(Variant(newText));
    }
  }
  if (v->GetIsMacro()) newText = appended();
  AnnounceChange(v, Variant(newText), variableName);
}

void TVariableNamespace::AnnounceChange(const Ref<IVariable>& v, const Variant& value, const String& variableName,
                                        bool secret) {
  Ref<IMessageChannel> channel = GetMessageChannel();
  // Without an enabled channel the macros are not announced either.
  if (!channel || !channel->GetEnabled()) return;
  const TVariableScope scope = v->GetVariableScope();
  PostVariableChange(channel, v->GetName(), secret || v->GetIsPassword() ? Variant(String(u"*****")) : value, scope,
                     false);
  // A change of a system variable is announced alone, without the macros.
  if (scope != TVariableScope::vtSystem) ResetDependantMacros(variableName);
}

// The name is not used: every macro visible from here is announced again with a newly read value,
// whether it refers to the changed variable or not. System macros are left out.
void TVariableNamespace::ResetDependantMacros(const String&) {
  Ref<IMessageChannel> channel = GetMessageChannel();
  if (!channel) return;
  TStringDynArray macros;
  for (const Ref<IVariable>& v : AllVariables(TVariableScopes()))
    if (v->GetIsMacro() && v->GetVariableScope() != TVariableScope::vtSystem) macros.push_back(v->GetName());
  for (const String& name : macros) {
    // Only names were collected, so each is looked up again; a variable that was removed or
    // stopped being a macro in the meantime is skipped.
    Ref<IVariable> v = ResolveVariable(name);
    if (!v || !v->GetIsMacro()) continue;
    PostVariableChange(channel, v->GetName(), ShownValue(v), v->GetVariableScope(), false);
  }
}

// Puts a proxy of the variable into the nearest namespace of the given scope, here or above.
// Returns the variable it displaced, which is also taken out of its namespace, or null when there
// was none; a caller that means to restore it must keep that result.
Ref<IVariable> TVariableNamespace::InsertProxyOf(const Ref<IVariable>& AVariableToProxy, TVariableScope AOverrideScope) {
  if (!AVariableToProxy) AssertionFailed(u"Assertion failure");
  TNamespaceLock hold(FLock);
  Ref<IVariableNameSpace> target = ResolveNamespace(AOverrideScope);
  if (!target) throw Exception(u"Invalid namespace was choosen for overriding proxy variable into.");
  const String name = AVariableToProxy->GetName();
  Ref<IVariable> result;
  if (Ref<IVariable> own = GetVariable(name)) {
    // The search for the displaced variable's scope starts at target, so it covers target and its
    // ancestors but nothing below.
    Ref<IVariableNameSpace> ns = target->ResolveNamespace(own->GetVariableScope());
    if (!ns) AssertionFailed(u"The resolved namespace for inserting variable was not located even though it was defined.");
    result = ns->GetVariable(name);
    ns->RemoveVariable(name);
  }
  target->AddVariable(Ref<IVariable>(New<TVariableProxy>(AVariableToProxy)));
  return result;
}

void TVariableNamespace::RemoveProxies() {
  TNamespaceLock hold(FLock);
  for (auto it = FVariables.begin(); it != FVariables.end();) {
    if (it->second.Variable->GetIsProxy()) {
      // Someone else may still hold the proxy, so it is detached from this namespace's expander
      // first.
      it->second.Variable->SetExpander(TVariableExpanderFunc());
      // Changed and the erasure from FOrders come before the entry is erased: the cache points at
      // the entry, and it->first is part of it.
      Changed();
      FOrders.erase(it->first);
      it = FVariables.erase(it);
    } else {
      ++it;
    }
  }
}

Ref<IVariableNameSpace> TVariableNamespace::Copy() {
  Ref<TVariableNamespace> copy = Make<TVariableNamespace>();
  copy->SetName(GetName());
  copy->SetNameSpaceScope(GetNameSpaceScope());
  copy->SetParentNamespace(GetParentNamespace());
  // Must follow SetParentNamespace, which has just stored the parent's channel; this puts back
  // what the original itself holds, be it null.
  copy->SetMessageChannel(OwnChannel());
  copy->SetProject(OwnProject());
  // The copy shares the variable objects instead of cloning them. AddVariable also points their
  // scope, expander and back link at the copy, so a caller who needs independent variables uses
  // ThreadSafeClone.
  for (const Ref<IVariable>& v : OwnVariables()) copy->AddVariable(v);
  return Ref<IVariableNameSpace>(copy);
}

Ref<IVariableNameSpace> TVariableNamespace::ThreadSafeClone() { return DoThreadSafeClone(); }

Ref<IVariableNameSpace> TVariableNamespace::DoThreadSafeClone() {
  // Comes from the container, which RegisterTypes has set up to make a new object for each
  // resolve.
  Ref<IVariableNameSpace> clone = TCoreIoC::Resolve<IVariableNameSpace>();
  clone->SetNameSpaceScope(GetNameSpaceScope());
  clone->SetName(GetName());
  clone->SetParentNamespace(GetParentNamespace());
  clone->SetMessageChannel(OwnChannel());
  // Each variable is cloned, so later changes to values do not pass between the two namespaces.
  for (const Ref<IVariable>& v : OwnVariables()) clone->AddVariable(v->Clone());
  return clone;
}

// Takes over name, scope, channel and variables, while parent and project stay as they are. The
// variable objects are shared with the source, and AddVariable ties them to this namespace.
void TVariableNamespace::Assign(const Ref<IVariableNameSpace>& value) {
  if (!value) return;
  const String name = value->GetName();
  const TVariableScope scope = value->GetNameSpaceScope();
  // The source's effective channel, which may be inherited from its parent, and not merely its
  // own.
  Ref<IMessageChannel> channel = value->GetMessageChannel();
  // The source's list is taken before our lock: two namespace locks are only ever held child first.
  const TVariableList variables = value->Variables();
  TNamespaceLock hold(FLock);
  SetName(name);
  SetNameSpaceScope(scope);
  SetMessageChannel(channel);
  Changed();
  FVariables.clear();
  FOrders.clear();
  for (const Ref<IVariable>& v : variables) AddVariable(v);
}

// ---- Reset --------------------------------------------------------------------------------------------------

String TVariableNamespace::FixDollarReferences(const String& text, bool raiseOnError) {
  String s = text;
  size_t pos = 0;
  for (;;) {
    // Worked example: in "a$(Dir)b" the match is at 1. Erasing "$" and overwriting "(" gives
    // "a%Dir)b"; the closing bracket at 5 becomes "%", and the search goes on at 6 in "a%Dir%b".
    const size_t p = s.find(u"$(", pos);
    if (p == String::npos) break;
    if (p > 0 && s[p - 1] == u'$') {
      // "$$(" is an escaped dollar: one "$" goes, the rest stays as written.
      s.erase(p - 1, 1);
      // Continues at the "(", so the dollar that stays is not matched again: "$$(x)" ends as
      // "$(x)".
      pos = p;
      continue;
    }
    s.erase(p, 1);
    s[p] = u'%';
    // Counts nested brackets, so "$(A(1))" becomes "%A(1)%" instead of ending at the first ")".
    Integer depth = 1;
    size_t k = p + 1;
    for (; k < s.size(); ++k) {
      if (s[k] == u'(') {
        ++depth;
      } else if (s[k] == u')' && --depth == 0) {
        break;
      }
    }
    if (k < s.size()) {
      s[k] = u'%';
      pos = k + 1;
    } else {
      if (raiseOnError) throw EVariableException(u"Missing end ) after : " + s.substr(p + 1, 20));
      // Without raising, the unfinished reference stays half converted: "$(Dir" yields "%Dir".
      pos = p + 1;
    }
  }
  return s;
}

namespace {
// Calls found with the inner text of each percent reference of text, as written ("%%" is no reference).
template <class F>
void ForEachReference(StringView text, F found) {
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != u'%') {
      ++i;
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == u'%') {
      i += 2;
      continue;
    }
    const size_t close = text.find(u'%', i + 1);
    // A "%" without a partner ends the scan. For example, "%A%-%%-%B%" yields A and B, the pair in
    // the middle being passed over.
    if (close == StringView::npos) break;
    if (close > i + 1) found(text.substr(i + 1, close - i - 1));
    i = close + 1;
  }
}
}  // namespace

void TVariableNamespace::BuildVariableDependancyList(const String& text, TStringDynArray& list) {
  // Expects percent form: "$(" references have to go through FixDollarReferences first. A name
  // used twice is listed twice.
  list.clear();
  ForEachReference(text, [&](StringView r) { list.emplace_back(r); });
}

void TVariableNamespace::ResetVariables(const TVariableExpanderFunc& expandExpressionFunc,
                                        const Ref<IVariableAntiRecursion>& antiRecursion, bool raiseExceptions,
                                        TVariableScopes scopeFilter, bool thisNameSpaceOnly) {
  DoResetVariables(expandExpressionFunc, antiRecursion, raiseExceptions, scopeFilter, thisNameSpaceOnly, true);
}

void TVariableNamespace::ResetNonProxyVariables(const TVariableExpanderFunc& expandExpressionFunc,
                                                const Ref<IVariableAntiRecursion>& antiRecursion,
                                                bool raiseExceptions, TVariableScopes scopeFilter,
                                                bool thisNameSpaceOnly) {
  DoResetVariables(expandExpressionFunc, antiRecursion, raiseExceptions, scopeFilter, thisNameSpaceOnly, false);
}

void TVariableNamespace::DoResetVariables(const TVariableExpanderFunc& expandExpressionFunc,
                                          const Ref<IVariableAntiRecursion>& antiRecursion, bool raiseExceptions,
                                          TVariableScopes scopeFilter, bool thisNameSpaceOnly, bool includeProxies) {
  // Parents first, so that defaults here which refer to variables above can draw on values already
  // reset.
  if (!thisNameSpaceOnly) {
    if (Ref<IVariableNameSpace> parent = GetParentNamespace()) {
      if (includeProxies)
        parent->ResetVariables(expandExpressionFunc, antiRecursion, raiseExceptions, scopeFilter, false);
      else
        parent->ResetNonProxyVariables(expandExpressionFunc, antiRecursion, raiseExceptions, scopeFilter, false);
    }
  }
  const TVariableScope ownScope = GetNameSpaceScope();
  // Here the filter names the scopes to leave out, the opposite of AllVariables. The parents were
  // handled above, so skipping this namespace does not skip them.
  if (scopeFilter.Contains(ownScope) || ownScope == TVariableScope::vtSystem) return;

  std::vector<TOrderedVariable> all;
  uint64_t generation;
  {
    TNamespaceLock hold(FLock);
    OrderedLocked(all, true);
    // Taken under the same lock as the list, so the two belong together.
    generation = FGeneration.load(std::memory_order_relaxed);
  }
  // The variable a name finds: the one listed, as long as no variable came or went meanwhile.
  Ref<IVariable> resolved;
  auto find = [&](TOrderedVariable& o) -> IVariable* {
    // A renamed variable, or any change of entries since the list was made, leads to a lookup by
    // name. That may give an ancestor's variable or null.
    if (o.Keyed && FGeneration.load(std::memory_order_relaxed) == generation) return o.Variable.get();
    resolved = ResolveVariable(o.NameOf());
    return resolved.get();
  };
  constexpr uint32_t kNone = UINT32_MAX;
  // The variables that take part (no system ones, no proxies where those are left out), as places in all. A
  // default that may refer to another is kept in its entry; one that cannot orders nothing, so it is not read
  // (nor copied).
  std::vector<uint32_t> listed;
  listed.reserve(all.size());
  bool refers = false;
  for (uint32_t i = 0; i < static_cast<uint32_t>(all.size()); ++i) {
    TOrderedVariable& o = all[i];
    if ((o.Read ? o.Scope : o.Variable->GetVariableScope()) == TVariableScope::vtSystem) continue;
    if (!includeProxies && o.Variable->GetIsProxy()) continue;
    listed.push_back(i);
    if (o.Read) {
      if (!o.MayRefer) continue;
      // The variable has seen a "%" or "$(" in it: its text is read when the order needs it.
      if (!VarIsStr(o.Default)) o.Default = Variant(VarToStr(o.Default));
      refers = true;
      continue;
    }
    // Entries whose fields were not read in the ordered visit, such as proxies and renamed
    // variables, are read here one by one.
    IVariable* v = find(o);
    if (!v) continue;
    auto* own = v == o.Variable.get() ? o.Own : dynamic_cast<TCustomVariable*>(v);
    if (own && !own->GetDefaultMayRefer()) continue;
    o.Default = own ? own->GetDefaultVariantValue() : Variant(v->GetDefaultValue());
    StringView text;
    if (!VarTryViewString(o.Default, text)) {
      o.Default = Variant(VarToStr(o.Default));
      VarTryViewString(o.Default, text);
    }
    refers = refers || text.find(u'%') != StringView::npos || text.find(u"$(") != StringView::npos;
  }

  // Dependency order: while the name at the front of the names not yet placed has a default that refers to
  // others still behind it, those move to the front one after the other, and the new front is examined.
  // Each name that takes the front is referred to by the one it displaced, so a name coming back to the front
  // before a name is placed closes a cycle of defaults; without one, every position settles. The names behind
  // the front form a linked list, so each move costs the same however many variables there are; each default
  // is read once, its references found once through an index of exact names.
  std::vector<uint32_t> order;  // places in all
  // With no default that may refer to another variable, name order is already good.
  if (!refers) {
    order = std::move(listed);
  } else {
    struct TNode {
      uint32_t Entry;  // the place in all
      uint32_t Hash;   // of the name
      uint32_t RefsBegin = 0, RefsEnd = 0;  // the nodes it refers to, in refs, once read
      uint32_t Occupied = kNone;  // the position it last held while that position was being settled
      uint32_t Prev = kNone, Next = kNone;
      bool Read = false;
      bool Placed = false;
    };
    const uint32_t count = static_cast<uint32_t>(listed.size());
    std::vector<TNode> nodes(count);
    order.reserve(count);
    // Open addressing over the names, the first of equal names kept; slots hold node + 1.
    size_t mask = 15;
    while (mask < 2 * static_cast<size_t>(count)) mask = mask * 2 + 1;
    // At least twice as many slots as names: 10 names raise the mask from 15 to 31, giving 32
    // slots. Empty slots therefore remain, which the probing loops need in order to end.
    std::vector<uint32_t> slots(mask + 1, 0);
    auto nameOf = [&](uint32_t k) -> TOrderedVariable& { return all[nodes[k].Entry]; };
    for (uint32_t k = 0; k < count; ++k) {
      TNode& node = nodes[k];
      node.Entry = listed[k];
      TOrderedVariable& named = all[node.Entry];
      const size_t h = named.NameHash();
      node.Hash = static_cast<uint32_t>(h);
      size_t i = h & mask;
      bool taken = false;
      // Probes until an empty slot or an equal name. The later of two equal names gets no slot but
      // stays in the list, so it is still reset.
      for (; slots[i] != 0 && !taken; i = (i + 1) & mask) {
        const uint32_t j = slots[i] - 1;
        TOrderedVariable& other = nameOf(j);
        // Names read in place are distinct keys; equal names need one side copied.
        taken = nodes[j].Hash == node.Hash &&
                (named.Named ? other.NameIs(named.Name) : other.Named && named.NameIs(other.Name));
      }
      if (!taken) slots[i] = k + 1;
      node.Prev = k == 0 ? kNone : k - 1;
      node.Next = k + 1 < count ? k + 1 : kNone;
    }
    auto lookup = [&](StringView name) -> uint32_t {
      const size_t h = std::hash<StringView>()(name);
      for (size_t i = h & mask; slots[i] != 0; i = (i + 1) & mask) {
        const uint32_t k = slots[i] - 1;
        if (nodes[k].Hash == static_cast<uint32_t>(h) && nameOf(k).NameIs(name)) return k;
      }
      // A name not listed here, for instance one that belongs to a parent, puts no order on this
      // namespace.
      return kNone;
    };
    std::vector<uint32_t> refs;
    refs.reserve(count);
    uint32_t front = count == 0 ? kNone : 0;
    // Unlinks a node and puts it before the front. The node must be in the list and must not be
    // the front, or the links would be broken; the loop below tests both.
    auto moveToFront = [&](uint32_t k) {
      TNode& n = nodes[k];
      if (n.Prev != kNone) nodes[n.Prev].Next = n.Next;
      if (n.Next != kNone) nodes[n.Next].Prev = n.Prev;
      n.Prev = kNone;
      n.Next = front;
      nodes[front].Prev = k;
      front = k;
    };
    // Example: A has "%C%", C has "%B%", B has plain text. From A, B, C the front becomes C, then
    // B; B is placed, then C, whose reference is already placed, then A.
    while (front != kNone) {
      const uint32_t position = static_cast<uint32_t>(order.size());
      TNode& examined = nodes[front];
      // With A as "%B%" and B as "%A%", A holds position 0, B displaces it, and A returns while
      // position 0 is still open. Ordering finishes before the first variable here is reset, so
      // this exception leaves this namespace's values as they were.
      if (examined.Occupied == position) throw EZCVariableRecursionException(kInfiniteLoop);
      examined.Occupied = position;
      if (!examined.Read) {
        examined.Read = true;
        Variant& text = all[examined.Entry].Default;
        StringView view;
        VarTryViewString(text, view);  // empty for a default that cannot refer
        // Without "$(" the rewrite would change nothing: the default is read where it lies.
        if (view.find(u"$(") != StringView::npos) {
          // An unclosed "$(" raises here whatever raiseExceptions says. Assigning text ends the
          // old view, so a new one is taken.
          text = Variant(FixDollarReferences(String(view), true));
          VarTryViewString(text, view);
        }
        examined.RefsBegin = static_cast<uint32_t>(refs.size());
        ForEachReference(view, [&](StringView r) {
          const uint32_t k = lookup(r);
          if (k != kNone) refs.push_back(k);
        });
        examined.RefsEnd = static_cast<uint32_t>(refs.size());
      }
      bool moved = false;
      for (uint32_t r = examined.RefsBegin; r < examined.RefsEnd; ++r) {
        const uint32_t k = refs[r];
        // A placed node has left the list, and the node now at the front needs no move.
        if (nodes[k].Placed || k == front) continue;
        moveToFront(k);
        moved = true;
      }
      // The position stays open and the new front is examined for it.
      if (moved) continue;
      TNode& placed = nodes[front];
      placed.Placed = true;
      order.push_back(placed.Entry);
      front = placed.Next;
      if (front != kNone) nodes[front].Prev = kNone;
    }
  }

  Ref<IMessageChannel> channel = GetMessageChannel();
  // Runs without FLock, since a reset may expand references and so lock other namespaces of the
  // chain.
  for (uint32_t k : order) {
    IVariable* v = find(all[k]);
    if (!v) continue;
    const TVariableScope scope = v->GetVariableScope();
    // Tested again, because find may have returned another variable than the one listed, with a
    // scope of its own.
    if (scope == TVariableScope::vtSystem || scopeFilter.Contains(scope)) continue;
    v->Reset(expandExpressionFunc, antiRecursion, raiseExceptions);
    if (channel) PostVariableChange(channel, v->GetName(), ShownValue(Ref<IVariable>(v)), scope, true);
  }
}

// ---- Serialization ------------------------------------------------------------------------------------------

void TVariableNamespace::GetChildren(const TSerializeChildProc& proc) {
  TSerializableObject::GetChildren(proc);
  for (const Ref<IVariable>& v : Variables())
    if (Ref<ISerializable> s = Supports<ISerializable>(v)) proc(s);
  std::vector<Ref<ISerializable>> others;
  {
    std::lock_guard<std::mutex> g(FFieldLock);
    // Copied so that proc runs without the mutex, which is not re-entrant.
    others = FOtherChildren;
  }
  for (const auto& other : others) proc(other);
}

// Children of other kinds (an object of a package that is not installed) are kept, so saving keeps them.
void TVariableNamespace::AddChildObject(const Ref<ISerializable>& child) {
  if (!child) return;
  if (Ref<IVariable> v = Supports<IVariable>(child)) {
    // A variable is filed by AddVariable alone and comes back through Variables in GetChildren, so
    // it must not go into FOtherChildren too, or it would be handed out twice.
    AddVariable(v);
  } else {
    TSerializableObject::AddChildObject(child);
    std::lock_guard<std::mutex> g(FFieldLock);
    FOtherChildren.push_back(child);
  }
}

KX_REGISTER_CLASS(TVariableNamespace, TSerializableObject) {
  c.Property(u"Name", &T::GetName, &T::SetName);
}

namespace Core::Variables::Namespace {
// The class for serialization (with its old class name) and for IVariableNameSpace (a new one per resolve).
void RegisterTypes() {
  TClass cls = ClassInfo<TVariableNamespace>();
  TSerializationRegistry::RegisterClass(cls, cls->ClassName());
  TSerializationRegistry::RegisterClassAlias(cls, u"TZCVariablesCollection");
  TCoreIoCRegister::RegisterType<IVariableNameSpace, TVariableNamespace>(false);
}
KX_STARTUP_STEP(TStartupStep::VariableNamespaces, RegisterTypes);
}  // namespace Core::Variables::Namespace

}  // namespace Kestrix
