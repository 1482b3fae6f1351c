/*
 * Supplies the shared behaviour of option objects, the stores they load from and save to, and the
 * string expander of the options service. It also ties the options to the rest of the engine: a
 * start-up step registers the script function GetOptionsObject, which asks the service for an
 * object and wraps it for scripts, and a shut-down step drops the options list. Option objects
 * guard their fields with their own FFieldLock, while the default encryption algorithm is one
 * atomic value shared by all of them.
 */
#include "Core/Options/Kestrix.Core.Options.Interfaces.h"

#include <atomic>

#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Options/Kestrix.Core.Options.Def.h"
#include "Core/Options/Kestrix.Core.Options.Store.h"
#include "Core/Scripting/Kestrix.Core.Scripting.Service.h"
#include "Core/Utils/Kestrix.Core.Utils.Crypto.h"
#include "Core/Variables/Kestrix.Core.Variables.AntiRecursion.h"
#include "Core/Variables/Kestrix.Core.Variables.GlobalNamespaceManager.h"
#include "Core/Variables/Kestrix.Core.Variables.Namespace.h"
#include "RTL/Classes.h"
#include "RTL/Reflection.h"

namespace Kestrix {

// One store class serves as reader and as writer. Every call makes a new store, so the current
// section and the key stack are not shared between callers.
Ref<IZCOptionsReader> NewOptionsReader(TZCOptionType OptionType) { return Make<TZCOptionsStore>(OptionType); }

Ref<IZCOptionsWriter> NewOptionsWriter(TZCOptionType OptionType) { return Make<TZCOptionsStore>(OptionType); }

// ---- TZCOptionsObject ---------------------------------------------------------------------------------------

namespace {
// Read while option objects of other threads encrypt; the encryption options set it.
std::atomic<TCryptoAlgorithm> gDefaultCryptoAlgorithm{TCryptoAlgorithm::Blowfish};
}  // namespace

KX_REGISTER_CLASS(TZCOptionsObject, TWeakReferencedObject) {}

TZCOptionsObject::~TZCOptionsObject() = default;

// Goes through the class record, so the static GetName of the subclass is used although a static
// function cannot be virtual.
String TZCOptionsObject::GetOptionsName() { return ClassType()->GetName(); }

// The bars mark where a name begins and ends: "Script Options" becomes "|Script Options|". An
// override that offers several names has to keep a bar on both sides of each.
String TZCOptionsObject::GetScriptOptionsName() { return u"|" + GetOptionsName() + u"|"; }

String TZCOptionsObject::GetOptionsCategory() { return ClassType()->GetCategory(); }

// Writes no values itself; a subclass calls it and then writes its own.
void TZCOptionsObject::SaveOptions(const Ref<IZCOptionsWriter>&) { SetModified(false); }

void TZCOptionsObject::LoadOptions(const Ref<IZCOptionsReader>&) { SetModified(false); }

bool TZCOptionsObject::IsModified() { return Get(FModified); }

bool TZCOptionsObject::GetWasUpgraded() { return Get(FWasUpgraded); }

// Leaves FModified alone: an upgrade mark does not count as a changed value.
void TZCOptionsObject::SetWasUpgraded(bool value) { WriteLocked(FFieldLock, FWasUpgraded, value); }

TZCOptionType TZCOptionsObject::GetOptionType() { return Get(FOptionType); }

// A subclass adds search words by declaring its own static RegGetSearchKeyWords, which hides the
// empty one of the base when OptionsClassOf takes its address.
String TZCOptionsObject::GetSearchKeyWords() { return ClassType()->RegGetSearchKeyWords(); }

// Takes FFieldLock, so it must not be called by code that already holds it; such code assigns
// FModified directly, as Set does.
void TZCOptionsObject::SetModified(bool value) { WriteLocked(FFieldLock, FModified, value); }

// The algorithm is fetched at the time of the call, not kept in the object, and DecryptString does
// the same.
String TZCOptionsObject::EncryptString(const String& value) {
  return TCryptoUtils::EncryptString(DefaultCryptoAlgorithm(), value);
}

String TZCOptionsObject::DecryptString(const String& value) {
  return TCryptoUtils::DecryptString(DefaultCryptoAlgorithm(), value);
}

TCryptoAlgorithm TZCOptionsObject::DefaultCryptoAlgorithm() noexcept { return gDefaultCryptoAlgorithm.load(); }

// Takes effect for later calls on every option object in the process; a call that has already
// fetched the algorithm finishes with the former one.
void TZCOptionsObject::AssignDefaultCryptoAlgorithm(TCryptoAlgorithm value) noexcept {
  gDefaultCryptoAlgorithm.store(value);
}

// ---- The service ----------------------------------------------------------------------------------------------

Ref<IOptionsService> OptionsService() { return TCoreIoC::Resolve<IOptionsService>(); }

Ref<IZCOptionsDef> OptionsDef() {
  // Asks the registered service for its second interface. A service without it raises an exception
  // here, so callers get a usable reference or none at all.
  Ref<IZCOptionsDef> def = Supports<IZCOptionsDef>(OptionsService().get());
  if (!def) throw EInvalidCast(u"The options service in place keeps no registrations");
  return def;
}

namespace {

// Expands over clones of the Application namespace, its parent a clone of the Environment namespace; no
// project takes part.
class TOptionStringExpand : public TInterfacedObject, public virtual IStringExpand {
 public:
  String ExpandString(const String& text, bool raiseExceptions) override {
    // An empty text is answered before any namespace is cloned.
    if (text.empty()) return String();
    return Expand(false, text, raiseExceptions);
  }
  String ExpandStringWithDefaultValues(const String& text, bool raiseExceptions) override {
    return Expand(true, text, raiseExceptions);
  }
  void GetVariablesList(TStrings* list, bool writableOnly, TSet<TVariableType> types, bool includeType,
                        TVariableScopes scopes) override {
    if (!list) throw EArgumentNilException(u"List must not be nil");
    const TChain chain = Chain();
    // An empty scope set stands for these four scopes. The scopes are consulted only when
    // writableOnly is set; otherwise variables of every scope pass.
    if (scopes.IsEmpty())
      scopes = {TVariableScope::vtLocal, TVariableScope::vtParameters, TVariableScope::vtProject,
                TVariableScope::vtEnvironment};
    for (const Ref<IVariable>& v : chain.Application->AllVariables({})) {
      if (writableOnly && (!scopes.Contains(v->GetVariableScope()) || v->GetIsMacro())) continue;
      // An empty type set lets all types through.
      if (!types.IsEmpty() && !types.Contains(v->GetVariableType())) continue;
      // Adds to what the list already holds; GetVariablesNameDefaultValuePairs replaces the
      // contents instead.
      list->Add(includeType ? v->GetName() + u"=" + TVariableTypeHelper::Name(v->GetVariableType()) : v->GetName());
    }
  }
  void GetVariablesNameDefaultValuePairs(TStrings* list) override {
    if (!list) throw EArgumentNilException(u"List must not be nil");
    const TChain chain = Chain();
    // Sorted, without regard to case, and dropping duplicates, which a string list can do only
    // while sorted. Whole pairs are compared: "Dir=a" and "DIR=A" leave one entry, "Dir=a" and
    // "Dir=b" leave two.
    TStringList pairs(dupIgnore, true, false);
    for (const Ref<IVariable>& v : chain.Application->AllVariables({}))
      pairs.Add(v->GetName() + u"=" + v->GetDefaultValue());
    list->Assign(pairs);
  }

 private:
  // The parent link is weak, so the Environment clone is held here for as long as the chain is used.
  struct TChain {
    Ref<IVariableNameSpace> Environment;
    Ref<IVariableNameSpace> Application;
  };

  // Makes new clones for each call, so an expansion works on a snapshot and is not disturbed by
  // threads that change the shared namespaces meanwhile.
  static TChain Chain() {
    Ref<IGlobalVariableNameSpaceManager> manager = TCoreGlobalVariableNamespaceManager::Service();
    TChain chain;
    chain.Environment = manager->GetEnvironmentVariableNamespace()->ThreadSafeClone();
    chain.Application = manager->GetSystemVariableNamespace()->ThreadSafeClone();
    // The parent is set on the clone, which leaves the shared Application namespace untouched.
    chain.Application->SetParentNamespace(chain.Environment);
    return chain;
  }

  static String Expand(bool defaults, const String& text, bool raiseExceptions) {
    // Has to stay a local until the expander returns, as it owns both clones.
    const TChain chain = Chain();
    // Loaded once into a local, so the test and the call below use the same function even if
    // another thread installs one in between.
    TNamespaceExpressionExpander expander = TVariableNamespaceExpansion::Expander.load();
    // Until the expression language is installed, texts come back as they are.
    if (!expander) return text;
    return expander(defaults, nullptr, chain.Application, text, Make<TVariableAntiRecursion>(), raiseExceptions);
  }
};

}  // namespace

// The expander keeps no state between calls, so any instance gives the same results as another.
Ref<IStringExpand> NewOptionStringExpand() { return Make<TOptionStringExpand>(); }

namespace {

// The script function GetOptionsObject.
class TOptionsAPIGlobalWrapper : public TGlobalWrapper {
 public:
  // A name is matched against the script names or else as part of an option key, so both "Script
  // Options" and "Scripting" can lead to the script group. An unknown name gives a script Null,
  // not an error.
  Variant GetOptionsObject(String Name) {
    Ref<IZCOptionsObject> object = OptionsService()->FindOptionsObject(Name);
    if (!object) return Variant::Null();
    return CoreScriptingService()->GetDispatchWrapper(object->GetImplementation(), false);
  }
};

KX_REGISTER_CLASS(TOptionsAPIGlobalWrapper, TGlobalWrapper) {
  c.Method(u"GetOptionsObject", &T::GetOptionsObject, {u"Name"}).Published();
}

// The start-up's options step: the script function GetOptionsObject.
void InitOptionsService() { CoreScriptingService()->RegisterGlobalWrapper(ClassInfo<TOptionsAPIGlobalWrapper>()); }

// The shut-down's options step: the list goes without being saved.
void ShutDownOptionsService() {
  // Nothing to drop while no service was registered.
  if (TCoreIoC::RegistrationSerial<IOptionsService>() == 0) return;
  // A later request for the list would build and load a new one, so steps that run after this one
  // should not ask for options.
  ResetRegisteredOptionsList();
}

// Registered as a scripting step because InitOptionsService needs the scripting service; the
// shut-down step does not use it and is registered as a plain one.
KX_STARTUP_SCRIPTING_STEP(TStartupStep::OptionsService, InitOptionsService);
KX_STARTUP_STEP(TStartupStep::ShutDownOptionsService, ShutDownOptionsService);

}  // namespace

}  // namespace Kestrix
