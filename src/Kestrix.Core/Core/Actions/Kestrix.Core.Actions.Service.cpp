/*
 * Keeps one shared record per action type and makes it reachable three ways: through its
 * category's list, by display name and by type id. Registration validates first, then files the
 * record, indexes it and tells the notifiers; unregistration tells the notifiers first and then
 * takes the record out again. String lookups go through lower-cased keys, so callers may use any
 * casing. Icons live in one image list whose slot numbers are stored in the records, which is why
 * slots are replaced and not removed. The end of the code puts the registry into the service
 * registry during start-up.
 */
#include "Core/Actions/Kestrix.Core.Actions.Service.h"


#include <algorithm>
#include <atomic>
#include <set>
#include <unordered_map>

#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.Register.h"
#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Core/Actions/Kestrix.Core.Actions.ImageManager.h"
#include "Core/Actions/Kestrix.Core.Actions.Service.Internal.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Kestrix.Core.Utils.h"
#include "Core/Serialization/Kestrix.Core.Serialization.h"
#include "Core/Utils/Kestrix.Core.Utils.Bitmap.h"
#include "RTL/LazyLibrary.h"
#include "RTL/Reflection.h"

namespace Kestrix {

// ImageIndex is not a parameter: it stays -1, meaning no picture, until the registering method has
// tried to obtain an icon.
TZCActionTypeData::TZCActionTypeData(TZCActionClass actionClass, const String& name, const String& category,
                                     const String& package, const String& actionTypeID, const String& keywords)
    : ActionClass(actionClass),
      Name(name),
      Category(category),
      ActionTypeID(actionTypeID),
      Package(package),
      Keywords(keywords) {}

// ---- Hooks --------------------------------------------------------------------------------------------------

namespace {
// Null until a design host sets it. It is atomic, so setting and reading the hook from different
// threads needs no lock.
std::atomic<TRegisterPropertyEditorProc> gRegisterPropertyEditor{nullptr};
}  // namespace

void SetRegisterPropertyEditorHook(TRegisterPropertyEditorProc proc) noexcept { gRegisterPropertyEditor.store(proc); }
TRegisterPropertyEditorProc GetRegisterPropertyEditorHook() noexcept { return gRegisterPropertyEditor.load(); }


namespace {

// The library a class's code lives in: a plug-in's file for its actions, the engine's for the built-in ones.
String ModuleOf(TZCActionClass cls) { return cls ? LibraryFileOf(&cls->CppType()) : String(); }

String EngineModule() { return EngineLibraryFile(); }

// The image list holds pictures of one size. Nothing here scales, so a bitmap of any other size is
// not stored.
bool IsIconSize(const TBitmap& bitmap) {
  return bitmap.Width() == TZCImageList::Width && bitmap.Height() == TZCImageList::Height;
}

// The round trip through bytes gives the image list a picture of its own, so the caller may change
// or free its bitmap afterwards.
std::shared_ptr<const TBitmap> CopyOf(const TBitmap& bitmap) {
  auto copy = std::make_shared<TBitmap>();
  copy->LoadFromBytes(bitmap.SaveToBytes());
  return copy;
}

// The name, id and category indexes are keyed through this. A lookup or erase that skips it misses
// entries whose text has capitals: "Copy File" is stored under "copy file".
String Key(const String& s) { return AnsiLowerCase(s); }

using TTypeRef = std::shared_ptr<TZCActionTypeData>;

struct TBuildActionCategory {
  String FName;
  std::vector<std::pair<String, TTypeRef>> FBuildActionsList;  // class name and type, in registration order
};

class TBuildActionInfo : public TInterfacedObject, public virtual IBuildActionInfo {
 public:
  explicit TBuildActionInfo(TTypeRef data) : FData(std::move(data)) {}
  TZCActionClass GetActionClass() override { return FData->ActionClass; }
  String GetClassName() override { return FData->ActionClass ? FData->ActionClass->ClassName() : String(); }
  String GetName() override { return FData->Name; }
  String GetCategory() override { return FData->Category; }
  String GetActionTypeID() override { return FData->ActionTypeID; }
  Integer GetImageIndex() override { return FData->ImageIndex; }
  String GetPackage() override { return FData->Package; }
  String GetKeywords() override { return FData->Keywords; }

 private:
  TTypeRef FData;  // shared, so a view outliving its type reads the last values instead of freed memory
};

// A snapshot: the list of types is copied when the view is made, so types registered later do not
// appear in it. The entries share the registry's records and do not copy them.
class TBuildActionCategoryView : public TInterfacedObject, public virtual IBuildActionCategory {
 public:
  explicit TBuildActionCategoryView(const TBuildActionCategory& category) : FName(category.FName) {
    for (const auto& entry : category.FBuildActionsList) FActions.push_back(Make<TBuildActionInfo>(entry.second));
  }
  String GetName() override { return FName; }
  std::vector<Ref<IBuildActionInfo>> GetActions() override { return FActions; }

 private:
  String FName;
  std::vector<Ref<IBuildActionInfo>> FActions;
};

}  // namespace

// ---- The registry -------------------------------------------------------------------------------------------

class TCoreActionService : public TInterfacedObject,
                           public virtual ICoreActionService,
                           public virtual ICoreActionServiceEx,
                           public virtual IActionServiceInternal,
                           public virtual ICoreActionImageManager,
                           public virtual ICoreCustomActionRegister {
 public:
  TCoreActionService();
  ~TCoreActionService() override;

  // ICoreActionService
  void RegisterAction(const String& category, TZCActionClass actionClass, const String& iconResourceName) override;
  TZCActionClass FindActionClass(const String& name) override;
  void RegisterPropertyPages(TZCActionClass actionClass, const std::vector<TPropertyPageClass>& pages) override;
  void RegisterPropertyEditor(const TTypeInfo* propertyType, TClass componentClass, const String& propertyName,
                              TPropertyEditorClass editorClass) override;
  // ICoreActionServiceEx
  std::vector<Ref<IBuildActionCategory>> GetCategories() override;
  // IActionServiceInternal
  void AddNotifier(const Ref<IActionRegistrationNotifier>& notifier, bool sendExisting) override;
  void RemoveNotifier(const Ref<IActionRegistrationNotifier>& notifier) override;
  bool GetPropertyPages(TZCActionClass actionClass, std::vector<TPropertyPageClass>& pages) override;
  String GetPackageByActionName(const String& name) override;
  String GetPackageByActionTypeID(const String& actionTypeID) override;
  String GetCurrentPackage() override { return FCurrentPackage; }
  void SetCurrentPackage(const String& package) override { FCurrentPackage = package; }
  String GetActionNameByTypeID(const String& actionTypeID) override;
  // ICoreActionImageManager
  Integer GetImageIndex(const String& actionTypeIDOrClassName) override;
  Integer GetImageIndexByClass(TZCActionClass actionClass) override;
  Integer GetImageIndexByClassName(const String& classNameOrActionTypeID) override;
  void AssignImageIndex(const Ref<IZCAction>& action) override;
  const TZCImageList& GetImageList() override { return FImages; }
  Integer GetStandardImageIndex(TZCImageType imageType) override { return static_cast<Integer>(imageType); }
  // ICoreCustomActionRegister
  void BeginUpdate() override;
  void RegisterCustomAction(const TCustomActionRegoRec& record) override;
  void UnregisterCustomAction(const String& name, const String& category, const String& customActionID) override;
  void EndUpdate() override;

 private:
  // Returns a reference that stays valid while other categories are added, because each category
  // is a separate heap object and only the pointers in FCategories move.
  TBuildActionCategory& FindOrCreateCategory(const String& name);
  TTypeRef FindByID(const String& id) const;
  Integer LoadIcon(TZCActionClass actionClass, const String& resourceName);
  Integer AddCustomImage(const TBitmap* bitmap);
  // Expects the record to be in its category's list already, with ImageIndex set, since notifiers
  // read the record during the call.
  void IndexAndNotify(const TTypeRef& data);
  // Each notifier in order; a copy of the list, so a notifier may remove itself.
  template <class F>
  void ForEachNotifier(F&& f) {
    // A notifier that is removed during the pass is still called in that pass, and the copied
    // references keep it alive until the end.
    const auto notifiers = FNotifiers;
    for (const auto& n : notifiers) f(n);
  }

  std::vector<Ref<IActionRegistrationNotifier>> FNotifiers;
  // Owns the categories in palette order. The unique_ptr is needed because FCategoryIndex keeps
  // plain pointers to the same objects; storing them by value would leave those pointers dangling
  // on the next insert.
  std::vector<std::unique_ptr<TBuildActionCategory>> FCategories;
  std::unordered_map<String, TBuildActionCategory*> FCategoryIndex;
  // Keyed by the class itself and not by its name, so user-defined types that share an action
  // class also share its pages.
  std::unordered_map<TZCActionClass, std::vector<TPropertyPageClass>> FPages;
  std::set<String> FEditors;  // "Class.Property" of each editor handed to the hook
  TZCImageList FImages;
  // The image slot given up by an unregistered custom type, or -1 for none. It holds a single
  // slot, so a second unregistration with a picture overwrites the first.
  Integer FReservedImageIndex = -1;
  // Stamped on compiled actions by RegisterAction; custom types bring their package in their own
  // record. The initial value covers registrations made before anyone calls SetCurrentPackage.
  String FCurrentPackage = u"Core";
  // Display names need not be unique: when two types share one, the entry points to the type
  // registered last.
  std::unordered_map<String, TTypeRef> FNameIndex;
  // Keyed by the action type id, or by the class name for compiled actions, which have no id. Both
  // registering methods use it to recognise a type they already have.
  std::unordered_map<String, TTypeRef> FIDIndex;
};

namespace {
// The resource names of the standard images, in TZCImageType order.
const char16_t* const kStandardImages[] = {
    u"BUILD",       u"ACTIONLIST",         u"STATUSRUNNING",     u"STATUSCOMPLETE", u"STATUSERROR",
    u"STATUSERRORIGNORED", u"STATUSSKIPPED", u"TEXTNODE",        u"BREAKPOINT",     u"DISABLEDBREAKPOINT",
    u"CURRENTBREAKPOINT",  u"WARNING",      u"ProgramOutput",     u"OtherMessages",  u"ExecuteCondition"};
}  // namespace

// The standard slots only name their pictures, so making them cannot fail.
TCoreActionService::TCoreActionService() {
  const String module = EngineModule();
  // These must be the first images added, because GetStandardImageIndex casts a TZCImageType
  // straight to a slot number. STATUSRUNNING is third in the array, so it has to be slot 2; the 15
  // names fill slots 0 to 14 and action icons follow.
  for (const char16_t* name : kStandardImages) FImages.Add({name, module, nullptr});
}

TCoreActionService::~TCoreActionService() = default;

// Casing is ignored when looking for a category, and the first spelling is the one kept: after
// "Files", a request for "FILES" returns the existing category and its name stays "Files".
TBuildActionCategory& TCoreActionService::FindOrCreateCategory(const String& name) {
  const String key = Key(name);
  auto it = FCategoryIndex.find(key);
  if (it != FCategoryIndex.end()) return *it->second;
  auto category = std::make_unique<TBuildActionCategory>();
  category->FName = name;
  // Sorted by the names as first registered, compared case-sensitively.
  auto pos = std::find_if(FCategories.begin(), FCategories.end(),
                          [&](const auto& c) { return CompareStr(c->FName, name) >= 0; });
  // Inserting before the first name that is not smaller keeps the list sorted, so it never needs a
  // separate sort. With "Build" and "Zip" present, "Files" lands between them.
  TBuildActionCategory& result = **FCategories.insert(pos, std::move(category));
  FCategoryIndex.emplace(key, &result);
  return result;
}

TTypeRef TCoreActionService::FindByID(const String& id) const {
  auto it = FIDIndex.find(Key(id));
  return it == FIDIndex.end() ? nullptr : it->second;
}

// Returns the new slot number, or -1 when there is no icon to show. Outside design mode nothing is
// loaded, so ordinary runs do not pay for reading icon resources.
Integer TCoreActionService::LoadIcon(TZCActionClass actionClass, const String& resourceName) {
  if (!IsDesignMode() || resourceName.empty()) return -1;
  TActionImageProvider provider = GetActionImageProvider();
  if (!provider) return -1;
  try {
    // The resource is looked up in the library that contains the class, so a plug-in's icon comes
    // from the plug-in's own file.
    const String module = ModuleOf(actionClass);
    TBitmap image;
    if (!provider(module, resourceName, image) || !IsIconSize(image)) return -1;
    return FImages.Add({resourceName, module, CopyOf(image)});
  } catch (...) {  // an icon never fails a registration
    return -1;
  }
}

// Both indexes are filled before the first notifier runs, so a notifier can look the new type up
// from inside ActionRegistered.
void TCoreActionService::IndexAndNotify(const TTypeRef& data) {
  FNameIndex[Key(data->Name)] = data;
  FIDIndex[Key(data->ActionTypeID.empty() ? data->ActionClass->ClassName() : data->ActionTypeID)] = data;
  ForEachNotifier([&](const Ref<IActionRegistrationNotifier>& n) {
    n->BeginChange();
    // EndChange must match BeginChange even when the notifier throws. The exception then ends the
    // pass, so notifiers later in the list are not called.
    try {
      n->ActionRegistered(*data);
    } catch (...) {
      n->EndChange();
      throw;
    }
    n->EndChange();
  });
}

void TCoreActionService::RegisterAction(const String& category, TZCActionClass actionClass,
                                        const String& iconResourceName) {
  if (!actionClass) throw EArgumentNilException(u"RegisterAction needs an action class");
  // Makes a repeated registration harmless: the first category, package and icon stay, and
  // notifiers are not told again.
  if (FIDIndex.count(Key(actionClass->ClassName()))) return;
  // First, so that a class that cannot be stored is refused before anything is kept.
  ActionsDetail::RegisterActionClass(actionClass, actionClass->CppType());
  TBuildActionCategory& cat = FindOrCreateCategory(category);
  // The empty type id marks the action as compiled, which makes IndexAndNotify fall back to the
  // class name as its id.
  auto data = std::make_shared<TZCActionTypeData>(actionClass, actionClass->GetActionName(), category,
                                                  FCurrentPackage, String(), actionClass->GetActionKeywords());
  data->ImageIndex = LoadIcon(actionClass, iconResourceName);
  cat.FBuildActionsList.emplace_back(actionClass->ClassName(), data);
  IndexAndNotify(data);
}

TZCActionClass TCoreActionService::FindActionClass(const String& name) {
  auto it = FNameIndex.find(Key(name));
  return it == FNameIndex.end() ? nullptr : it->second->ActionClass;
}

void TCoreActionService::RegisterPropertyPages(TZCActionClass actionClass,
                                               const std::vector<TPropertyPageClass>& pages) {
  // Pages add up over several calls in call order, so a second call for a class extends its list
  // and does not replace it.
  auto& list = FPages[actionClass];
  list.insert(list.end(), pages.begin(), pages.end());
}

void TCoreActionService::RegisterPropertyEditor(const TTypeInfo* propertyType, TClass componentClass,
                                                const String& propertyName, TPropertyEditorClass editorClass) {
  TRegisterPropertyEditorProc hook = GetRegisterPropertyEditorHook();
  // Nothing is recorded without a hook, so the same registration still goes through if it is
  // repeated after a host has set one.
  if (!hook) return;
  // Each once, so that a registration run again after a failure part-way hands none twice.
  const String key = componentClass->ClassName() + u"." + propertyName;
  if (FEditors.count(key)) return;
  hook(propertyType, componentClass, propertyName, editorClass);
  // Recorded only after the hook returned: if it throws, the key stays out and a later attempt
  // hands the editor over again.
  FEditors.insert(key);
}

std::vector<Ref<IBuildActionCategory>> TCoreActionService::GetCategories() {
  std::vector<Ref<IBuildActionCategory>> result;
  for (const auto& c : FCategories) result.push_back(Make<TBuildActionCategoryView>(*c));
  return result;
}

void TCoreActionService::AddNotifier(const Ref<IActionRegistrationNotifier>& notifier, bool sendExisting) {
  FNotifiers.push_back(notifier);
  if (!sendExisting || !notifier) return;
  notifier->BeginChange();
  try {
    // Existing types are replayed category by category inside a single change bracket, unlike live
    // registrations, which get one bracket each. Within a category they come in registration
    // order.
    for (const auto& c : FCategories)
      for (const auto& entry : c->FBuildActionsList) notifier->ActionRegistered(*entry.second);
  } catch (...) {
    notifier->EndChange();
    throw;
  }
  notifier->EndChange();
}

void TCoreActionService::RemoveNotifier(const Ref<IActionRegistrationNotifier>& notifier) {
  // Removes one entry per call, so a notifier added twice needs two removals. An unknown notifier
  // is ignored.
  auto it = std::find(FNotifiers.begin(), FNotifiers.end(), notifier);
  if (it != FNotifiers.end()) FNotifiers.erase(it);
}

bool TCoreActionService::GetPropertyPages(TZCActionClass actionClass, std::vector<TPropertyPageClass>& pages) {
  auto it = FPages.find(actionClass);
  // The output list is overwritten in either case, so pages left over from an earlier call never
  // survive.
  pages = it == FPages.end() ? std::vector<TPropertyPageClass>() : it->second;
  return !pages.empty();
}

String TCoreActionService::GetPackageByActionName(const String& name) {
  auto it = FNameIndex.find(Key(name));
  return it == FNameIndex.end() ? String() : it->second->Package;
}

String TCoreActionService::GetPackageByActionTypeID(const String& actionTypeID) {
  TTypeRef data = FindByID(actionTypeID);
  return data ? data->Package : String();
}

String TCoreActionService::GetActionNameByTypeID(const String& actionTypeID) {
  TTypeRef data = FindByID(actionTypeID);
  return data ? data->Name : String();
}

Integer TCoreActionService::GetImageIndex(const String& actionTypeIDOrClassName) {
  TTypeRef data = FindByID(actionTypeIDOrClassName);
  return data ? data->ImageIndex : -1;
}

Integer TCoreActionService::GetImageIndexByClass(TZCActionClass actionClass) {
  // Looks up by class name, the key of compiled types. A user-defined type is indexed under its
  // type id, which has to be passed to GetImageIndex instead.
  return actionClass ? GetImageIndex(actionClass->ClassName()) : -1;
}

Integer TCoreActionService::GetImageIndexByClassName(const String& classNameOrActionTypeID) {
  return GetImageIndex(classNameOrActionTypeID);
}

void TCoreActionService::AssignImageIndex(const Ref<IZCAction>& action) {
  if (!action) return;
  auto* obj = dynamic_cast<TZCAction*>(action.get());
  // An action object that does not derive from TZCAction has no class information to look up and
  // gets -1.
  action->SetimageIndex(obj ? GetImageIndexByClass(obj->GetActionClass()) : -1);
}

void TCoreActionService::BeginUpdate() {
  // The registry keeps no update state of its own; the bracket is only passed on to the notifiers,
  // and the caller has to pair it with EndUpdate.
  ForEachNotifier([](const Ref<IActionRegistrationNotifier>& n) { n->BeginUpdate(); });
}

void TCoreActionService::EndUpdate() {
  ForEachNotifier([](const Ref<IActionRegistrationNotifier>& n) { n->EndUpdate(); });
}

Integer TCoreActionService::AddCustomImage(const TBitmap* bitmap) {
  if (!bitmap) return -1;  // the reservation stays for the next type with a picture
  Integer index = FReservedImageIndex;
  FReservedImageIndex = -1;
  if (!IsIconSize(*bitmap)) return index;
  try {
    TZCImageSlot slot{String(), String(), CopyOf(*bitmap)};
    // Reusing the reserved slot keeps all other slot numbers unchanged. If a type with slot 20 was
    // unregistered, the next custom picture replaces slot 20; without a reservation it is added as
    // a new slot.
    if (index >= 0)
      FImages.Replace(index, std::move(slot));
    else
      index = FImages.Add(std::move(slot));
    return index;
  } catch (...) {
    return -1;
  }
}

void TCoreActionService::RegisterCustomAction(const TCustomActionRegoRec& record) {
  // Checked before the record is validated, so repeating a known id returns quietly even if the
  // rest of the record is incomplete.
  if (FIDIndex.count(Key(record.CustomActionID))) return;
  if (record.SerializeAs.empty())
    throw Exception(u"Action [" + record.Name + u"] had no serialize as value");
  if (!record.ActionClass) throw EArgumentNilException(u"RegisterCustomAction needs an action class");
  // Fetched before anything is stored because the serialization registration at the end needs it;
  // a class without it is refused while the registry is still unchanged.
  TClass info = record.ActionClass->Info();
  if (!info) throw EInvalidOperation(u"Action class " + record.ActionClass->ClassName() + u" has no KX_REGISTER_CLASS block");
  TBuildActionCategory& cat = FindOrCreateCategory(record.Category);
  auto data = std::make_shared<TZCActionTypeData>(record.ActionClass, record.Name, record.Category, record.Package,
                                                  record.CustomActionID, record.SearchKeyWords);
  data->ImageIndex = AddCustomImage(record.Bitmap);
  cat.FBuildActionsList.emplace_back(record.ActionClass->ClassName(), data);
  IndexAndNotify(data);
  TSerializationRegistry::RegisterClass(info, record.SerializeAs);
}

void TCoreActionService::UnregisterCustomAction(const String& name, const String& category,
                                                const String& customActionID) {
  // Notifiers hear of the removal while the type is still registered, so they can still look up
  // its name or image. They are called even when the id is not known here.
  ForEachNotifier([&](const Ref<IActionRegistrationNotifier>& n) {
    n->BeginChange();
    try {
      n->ActionUnregistered(customActionID);
    } catch (...) {
      n->EndChange();
      throw;
    }
    n->EndChange();
  });
  TTypeRef data;
  // The id decides when there is one; the display name is only used when the id is empty.
  if (!customActionID.empty()) {
    data = FindByID(customActionID);
  } else {
    auto it = FNameIndex.find(Key(name));
    if (it != FNameIndex.end()) data = it->second;
  }
  if (!data) return;
  FIDIndex.erase(Key(data->ActionTypeID.empty() ? data->ActionClass->ClassName() : data->ActionTypeID));
  auto byName = FNameIndex.find(Key(data->Name));
  // The name may meanwhile belong to a later type. If A and then B registered as "Copy", the entry
  // points to B, and removing A must leave it alone.
  if (byName != FNameIndex.end() && byName->second == data) FNameIndex.erase(byName);
  // The category stays even when it becomes empty.
  auto& list = FindOrCreateCategory(category).FBuildActionsList;
  auto it = std::find_if(list.begin(), list.end(),
                         [&](const auto& entry) { return entry.second->ActionTypeID == data->ActionTypeID; });
  if (it == list.end()) return;
  // Images are never deleted: the next custom type with a picture takes the slot.
  if (it->second->ImageIndex >= 0) FReservedImageIndex = it->second->ImageIndex;
  list.erase(it);
}

// ---- Accessors and start-up ---------------------------------------------------------------------------------

Ref<ICoreActionService> NewCoreActionService() { return Make<TCoreActionService>(); }

Ref<ICoreActionService> ActionService() { return TCoreIoC::Resolve<ICoreActionService>(); }

namespace {
// ActionService() can resolve the registry only after this step has run, so code that registers
// actions has to come later in the start-up order.
void RegisterTypes() {
  TCoreIoCRegister::RegisterType<ICoreActionService>(true, [] { return NewCoreActionService(); });
}
}  // namespace
KX_STARTUP_STEP(TStartupStep::ActionService, RegisterTypes);

}  // namespace Kestrix
