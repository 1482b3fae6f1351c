/*
 * Keeps the registered option groups and the one list of live option objects built from them.
 * Registration records a TOptionInfo per group; the first OptionsList call creates an object for
 * each record and loads them all, and groups registered later join that list through JoinList.
 * Saving runs through the list, which writes user and machine objects to separate stores. The
 * service guards its records and list reference with a recursive lock, while the list has a short
 * lock of its own that is not held during calls into option objects.
 */
#include "Core/Options/Kestrix.Core.Options.Def.h"

#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.Service.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Kestrix.Core.Utils.h"
#include "Core/Options/Kestrix.Core.Options.Crypto.h"
#include "Core/Options/Kestrix.Core.Options.Custom.h"
#include "Core/Options/Kestrix.Core.Options.Store.h"
#include "Core/Utils/Kestrix.Core.Utils.Bitmap.h"
#include "Core/Variables/Kestrix.Core.Variables.Interfaces.h"
#include "Libraries/RegularExpression/Kestrix.RegularExpression.h"

namespace Kestrix {

namespace {

constexpr const char16_t* cProductName = u"Lumacron";
constexpr const char16_t* cVersionStamp = u"7.0.0.2101";

// Gives "Lumacron\Encryption" for the category "Lumacron" and the name "Encryption". Registration
// and lookup both build their keys here, so the two forms cannot drift apart.
String KeyOf(const String& category, const String& name) { return category + u"\\" + name; }

// Loads one object from its section; a section missing under the current key but present under the one an
// older version used is read from there, and the object remembers it was upgraded.
void LoadOne(const Ref<IZCOptionsReader>& store, const Ref<IZCOptionsObject>& object) {
  String key = object->GetOptionKey();
  if (!store->HasKey(key)) {
    const String old = object->GetOldVersionOptionKey();
    if (!old.empty() && store->HasKey(old)) {
      key = old;
      object->SetWasUpgraded(true);
    }
  }
  // When neither section exists, the current key is selected and the object still runs its
  // LoadOptions, so it must cope with missing values.
  store->SetKey(key, false);
  object->LoadOptions(store);
}

// Clears the object's section (and the old one it was upgraded from) and lets the object write it again.
void SaveOne(const Ref<TZCOptionsStore>& store, const Ref<IZCOptionsObject>& object) {
  if (object->GetWasUpgraded()) store->SetKey(object->GetOldVersionOptionKey(), true);
  // The current key has to be selected last, because the object writes into whichever section is
  // selected when SaveOptions runs.
  store->SetKey(object->GetOptionKey(), true);
  object->SaveOptions(store);
}

}  // namespace

// ---- TOptionInfo ----------------------------------------------------------------------------------------------

TOptionInfo::TOptionInfo() = default;

TOptionInfo::~TOptionInfo() = default;

void TOptionInfo::AddPageClasses(const TOptionPages& pages) {
  FPageClasses.insert(FPageClasses.end(), pages.begin(), pages.end());
}

// ---- The options list -----------------------------------------------------------------------------------------

// The objects by registration key (ignoring case), in registration order. Its own short lock lets lookups on
// run threads meet a registration that joins the list.
class TZCOptionsList : public TWeakReferencedObject, public virtual IZCOptionsList {
 public:
  // Key is the registration key, not the section key from GetOptionKey. For a package group the
  // first is category and title, the second the title alone.
  struct TEntry {
    String Key;
    Ref<IZCOptionsObject> Object;
  };

  bool Contains(const String& key) {
    std::lock_guard<std::mutex> g(FLock);
    return IndexOf(key) >= 0;
  }
  // An object of a key already present is dropped.
  void Add(const String& key, const Ref<IZCOptionsObject>& object) {
    std::lock_guard<std::mutex> g(FLock);
    if (IndexOf(key) < 0) FEntries.push_back({key, object});
  }
  void Clear() {
    // Declared outside the locked block so that the objects are released after FLock is free. A
    // destructor that called back into the list would otherwise deadlock.
    std::vector<TEntry> old;
    {
      std::lock_guard<std::mutex> g(FLock);
      old.swap(FEntries);
    }
  }

  Ref<IZCOptionsObject> LookupOptionsObject(const String& category, const String& name) override {
    std::lock_guard<std::mutex> g(FLock);
    const Integer i = IndexOf(KeyOf(category, name));
    return i < 0 ? nullptr : FEntries[static_cast<size_t>(i)].Object;
  }
  Integer GetCount() override {
    std::lock_guard<std::mutex> g(FLock);
    return static_cast<Integer>(FEntries.size());
  }
  Ref<IZCOptionsObject> GetOptionsObjectByIndex(Integer index) override {
    std::lock_guard<std::mutex> g(FLock);
    if (index < 0 || index >= static_cast<Integer>(FEntries.size())) return nullptr;
    return FEntries[static_cast<size_t>(index)].Object;
  }
  // Ignores case and returns the first match in registration order. The script name must contain
  // the name between two bars, while the section key may contain it anywhere: "crypt" finds
  // "Lumacron\Encryption". Escaping makes special characters in the name match literally.
  Ref<IZCOptionsObject> FindOptionsObject(const String& name) override {
    const String escaped = RegEx::Escape(name);
    Ref<IRegularExpression> scriptName = RegEx::NewRegularExpression(u"\\|" + escaped + u"\\|", RegExOption::IgnoreCase);
    Ref<IRegularExpression> key = RegEx::NewRegularExpression(escaped, RegExOption::IgnoreCase);
    for (const TEntry& e : Snapshot())
      if (scriptName->IsMatch(e.Object->GetScriptOptionsName()) || key->IsMatch(e.Object->GetOptionKey()))
        return e.Object;
    return nullptr;
  }
  bool IsModified() override {
    for (const TEntry& e : Snapshot())
      if (e.Object->IsModified()) return true;
    return false;
  }

  void LoadOptions() override {
    const std::vector<TEntry> entries = Snapshot();
    // User objects go before machine objects. The encryption group is a user object, so its
    // algorithm is set before any machine object decrypts a secret.
    for (TZCOptionType kind : {ktUser, ktMachine}) {
      Ref<IZCOptionsReader> store = NewOptionsReader(kind);
      // The encryption group sets the algorithm the others' secrets decrypt with, so it goes first.
      for (bool crypto : {true, false})
        for (const TEntry& e : entries)
          if (e.Object->GetOptionType() == kind && static_cast<bool>(Supports<ICryptoOptions>(e.Object.get())) == crypto)
            LoadOne(store, e.Object);
    }
  }

  void SaveOptions(bool force, bool writeVersionStamp) override {
    const std::vector<TEntry> entries = Snapshot();
    String failures;
    {
      auto user = Make<TZCOptionsStore>(ktUser);
      for (const TEntry& e : entries) {
        if (e.Object->GetOptionType() != ktUser) continue;
        const UInt64 mark = user->Mark();
        try {
          SaveOne(user, e.Object);
        } catch (...) {
          // What the object wrote before it failed goes, so its section stays as the file has it.
          user->WithdrawSince(mark);
          failures += u"\r\n" + e.Object->GetOptionsName() + u" (failed writing to " + cProductName + u" User INI)";
        }
      }
      // User options are committed before any machine object is saved, so a failure there does not
      // hold them back.
      user->Commit();
    }
    auto machine = Make<TZCOptionsStore>(ktMachine);
    for (const TEntry& e : entries) {
      if (e.Object->GetOptionType() != ktMachine) continue;
      // Without force, a machine store that cannot be written is not tried; each affected object
      // is noted as a failure instead. With force the check is skipped.
      if (force || IsZelcorINIWritable())
        SaveOne(machine, e.Object);
      else
        failures += u"\r\n" + e.Object->GetOptionsName() + u" (failed writing to " + cProductName + u" INI)";
    }
    machine->Commit();
    if (writeVersionStamp) {
      const UInt64 mark = machine->Mark();
      try {
        // False leaves the section's other values in place, unlike SaveOne, which clears a section
        // before rewriting it.
        machine->SetKey(u"Zelcor", false);
        machine->WriteString(u"ZCVersion", cVersionStamp);
        machine->Commit();
      } catch (...) {
        // The stamp is a courtesy to older versions: it never fails a save, nor waits for the next commit.
        machine->WithdrawSince(mark);
      }
    }
    // Thrown after both commits, so whatever could be written is already stored when the caller
    // hears of the rest. With force the collected failures are not reported.
    if (!force && !failures.empty()) throw Exception(u"\r\nThe following options could not be saved: " + failures);
  }

 private:
  // Call with FLock held. The mutex is not recursive, so taking it here would block the callers
  // that already hold it.
  Integer IndexOf(const String& key) const {
    for (size_t i = 0; i < FEntries.size(); ++i)
      if (AnsiSameText(FEntries[i].Key, key)) return static_cast<Integer>(i);
    return -1;
  }
  // Callers walk the copy without FLock, so an option object may call back into the list. The
  // copied references also keep the objects alive if Clear runs meanwhile.
  std::vector<TEntry> Snapshot() {
    std::lock_guard<std::mutex> g(FLock);
    return FEntries;
  }

  std::mutex FLock;
  std::vector<TEntry> FEntries;
};

// ---- The service ----------------------------------------------------------------------------------------------

namespace {

Ref<IZCOptionsObject> NewOptionsObject(const TOptionInfo& info) {
  Ref<IZCOptionsObject> object(info.OptionClass->Create().get());
  // Only groups with a type ID are configured from the record. The ID goes first, as it creates
  // the properties; the storage type then comes from the record. Other objects keep the type they
  // set themselves.
  if (!info.OptionTypeID.empty()) {
    if (Ref<ICustomOptionsObjectConfigure> configure = Supports<ICustomOptionsObjectConfigure>(object.get())) {
      configure->SetOptionTypeID(info.OptionTypeID);
      configure->SetOptionType(info.OptionType);
    }
  }
  return object;
}

// Accepts only 16 by 16 pixels; a missing bitmap or any other size gives no icon. The copy goes
// through bytes, so the record owns its bitmap independently of the caller's.
std::unique_ptr<TBitmap> CopyIconBitmap(const TBitmap* bitmap) {
  if (!bitmap || bitmap->Width() != 16 || bitmap->Height() != 16) return nullptr;
  auto copy = std::make_unique<TBitmap>();
  copy->LoadFromBytes(bitmap->SaveToBytes());
  return copy;
}

}  // namespace

TOptionsService::TOptionsService() = default;

TOptionsService::~TOptionsService() {
  // Others may still hold a reference to the list, so it is emptied here and not just let go.
  if (FList) FList->Clear();
}

// Call with FLock held. The records are held by unique_ptr, so a returned pointer stays valid when
// FInfos grows.
TOptionInfo* TOptionsService::Find(const String& key) {
  for (const auto& info : FInfos)
    if (AnsiSameText(info->Name, key)) return info.get();
  return nullptr;
}

void TOptionsService::JoinList(const TOptionInfo& info) {
  // Before the list exists there is nothing to join: OptionsList will create this group's object
  // from its record.
  if (!FList || FList->Contains(info.Name)) return;
  Ref<IZCOptionsObject> object = NewOptionsObject(info);
  // Loading comes before Add, so a thread looking the group up cannot get it with values not yet
  // loaded.
  LoadOne(NewOptionsReader(object->GetOptionType()), object);
  FList->Add(info.Name, object);
}

void TOptionsService::RegisterOptionsClass(TZCOptionsObjectClass optionClass, const String& bitmapResourceName) {
  if (!optionClass) throw EArgumentNilException(u"Option class must not be nil");
  std::lock_guard<std::recursive_mutex> g(FLock);
  const String key = KeyOf(optionClass->GetCategory(), optionClass->GetName());
  // A second registration under the same key is ignored, and the first one's class, bitmap and
  // keywords stay.
  if (Find(key)) return;
  auto info = std::make_unique<TOptionInfo>();
  info->OptionClass = optionClass;
  info->Name = key;
  info->Category = optionClass->GetCategory();
  info->BitmapName = bitmapResourceName;
  // NewOptionsObject does not apply this type to class-based groups. TCryptoOptionsObject, for
  // example, sets ktUser in its constructor and is stored by that.
  info->OptionType = ktMachine;
  info->SearchKeyWords = optionClass->RegGetSearchKeyWords();
  FInfos.push_back(std::move(info));
  JoinList(*FInfos.back());
}

void TOptionsService::RegisterCustomOptions(const String& optionTypeID, const String& searchKeyWords,
                                            const TBitmap* bitmap) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  Ref<IZCUserOptionsDef> definition = TCoreCustomActions::Services()->GetOptionsDef(optionTypeID);
  // The action services must already know the type ID; otherwise nothing is registered and the
  // caller is not told.
  if (!definition) return;
  const String key = KeyOf(definition->GetCategory(), definition->GetOptionTitle());
  if (Find(key)) return;
  auto info = std::make_unique<TOptionInfo>();
  // All package groups share this class, so OptionTypeID is what tells their records apart when an
  // object is created.
  info->OptionClass = OptionsClassOf<TZCUserOptionsObject>();
  info->Name = key;
  info->Category = definition->GetCategory();
  info->Bitmap = CopyIconBitmap(bitmap);
  info->OptionTypeID = optionTypeID;
  // Only olUser selects the user store; every other location goes to the machine store.
  info->OptionType = definition->GetOptionsLocation() == TZCOptionsSaveLocation::olUser ? ktUser : ktMachine;
  info->SearchKeyWords = searchKeyWords;
  FInfos.push_back(std::move(info));
  // A package loaded after the list was built must still have its options saved.
  JoinList(*FInfos.back());
}

void TOptionsService::RegisterOptionPages(TZCOptionsObjectClass optionClass, const TOptionPages& pages) {
  if (!optionClass) return;
  std::lock_guard<std::recursive_mutex> g(FLock);
  // Pages for a class not yet registered are dropped silently, so RegisterOptionsClass has to come
  // first. Repeated calls append pages.
  if (TOptionInfo* info = Find(KeyOf(optionClass->GetCategory(), optionClass->GetName()))) info->AddPageClasses(pages);
}

void TOptionsService::RegisterObjectOptionPages(const Ref<IZCOptionsObject>& object, const TOptionPages& pages) {
  if (!object) return;
  std::lock_guard<std::recursive_mutex> g(FLock);
  // Finds the record by the object's own category and name, which also works for package groups,
  // whose names come from their definitions.
  if (TOptionInfo* info = Find(KeyOf(object->GetOptionsCategory(), object->GetOptionsName())))
    info->AddPageClasses(pages);
}

Ref<IZCOptionsList> TOptionsService::OptionsList() {
  std::lock_guard<std::recursive_mutex> g(FLock);
  if (!FList) {
    auto list = Make<TZCOptionsList>();
    for (const auto& info : FInfos) list->Add(info->Name, NewOptionsObject(*info));
    // FList is still null while the objects load, and the lock is recursive. An object must
    // therefore not ask for the options list from its LoadOptions, as that would start building
    // another one.
    list->LoadOptions();
    FList = list;
  }
  return FList;
}

// Detaches the list under FLock and empties it afterwards, so objects are not released while the
// service lock is held. The next OptionsList call creates and loads new objects; unsaved values in
// the old ones are not carried over.
void TOptionsService::ResetRegisteredOptionsList() {
  Ref<TZCOptionsList> old;
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    old = std::move(FList);
  }
  if (old) old->Clear();
}

Ref<IZCOptionsObject> TOptionsService::LookupOptionsObject(const String& category, const String& name) {
  // The first lookup may build and load the whole list.
  return OptionsList()->LookupOptionsObject(category, name);
}

Ref<IZCOptionsObject> TOptionsService::FindOptionsObject(const String& name) {
  return OptionsList()->FindOptionsObject(name);
}

Ref<IStringExpand> TOptionsService::NewStringExpand() { return NewOptionStringExpand(); }

// Returns null for an index out of range. The record stays owned by the service, so the caller
// must not delete it.
TOptionInfo* TOptionsService::GetOptionInfo(Integer index) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  if (index < 0 || index >= static_cast<Integer>(FInfos.size())) return nullptr;
  return FInfos[static_cast<size_t>(index)].get();
}

TOptionInfo* TOptionsService::FindOptionInfo(const Ref<IZCOptionsObject>& object) {
  if (!object) return nullptr;
  std::lock_guard<std::recursive_mutex> g(FLock);
  return Find(KeyOf(object->GetOptionsCategory(), object->GetOptionsName()));
}

Integer TOptionsService::GetOptionInfoCount() {
  std::lock_guard<std::recursive_mutex> g(FLock);
  return static_cast<Integer>(FInfos.size());
}

namespace {

Ref<TOptionsService> ServiceImplementation() {
  Ref<IOptionsService> service = OptionsService();
  // The functions below need the concrete class, so another implementation of IOptionsService ends
  // in the exception.
  auto* impl = dynamic_cast<TOptionsService*>(service.get());
  if (!impl) throw EInvalidCast(u"The options service in place keeps no options list");
  return Ref<TOptionsService>(impl);
}

}  // namespace

Ref<IZCOptionsList> OptionsList() { return ServiceImplementation()->OptionsList(); }

void ResetRegisteredOptionsList() { ServiceImplementation()->ResetRegisteredOptionsList(); }

namespace Core::Options::Def {
void RegisterTypes() { TCoreIoCRegister::RegisterType<IOptionsService, TOptionsService>(true); }
// Has to run before the CryptoOptions step, which already calls OptionsService to register its
// class.
KX_STARTUP_STEP(TStartupStep::OptionsService, RegisterTypes);
}  // namespace Core::Options::Def

}  // namespace Kestrix
