/*
 * Runs an action whose name, properties, events and kind come from a definition looked up by its
 * type ID instead of from its class. Setting the type ID fills a property store and adds the event
 * scripts; stored values are then read into that store, and execution, validation and design-time
 * events reach the custom code through a context that is filled only for the length of the call.
 * The definition's base type decides whether the walk treats the action as plain, as a decision or
 * as an iterator, and the iterator part keeps the same cycle as TZCBaseIterator in its own fields.
 * TZCUserActionInfo is the object the custom code talks back through, and it checks that the
 * action still lives before each use.
 */
#include "Core/Actions/Kestrix.Core.Actions.BaseUserAction.h"

#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.PackageDef.h"
#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.Service.h"
#include "Core/Actions/Kestrix.Core.Actions.ActionInfo.h"
#include "Core/Actions/Kestrix.Core.Actions.BaseIterator.h"
#include "Core/Actions/Kestrix.Core.Actions.ImageManager.h"
#include "Core/Actions/Kestrix.Core.Actions.Interfaces.h"
#include "Core/Actions/Kestrix.Core.Actions.RunSupport.h"
#include "Core/Actions/Kestrix.Core.Actions.Service.h"
#include "Core/FileSets/Kestrix.Core.FileSets.Service.h"
#include "Core/ProjectObjects/Kestrix.Core.ProjectObjects.Interfaces.h"
#include "Core/PropertySets/Kestrix.Core.PropertySets.Interfaces.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Utils.h"
#include "Core/Process/Kestrix.Core.Process.Interfaces.h"
#include "Core/Serialization/Kestrix.Core.Serialization.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "Libraries/ZC80ActionCtx/ZC80ActionCtx.h"
#include "Libraries/ZC80CustomActionInterfaces/ZC80CustomActionInterfaces_TLB.h"
#include "RTL/KnownCast.h"
#include "RTL/Reflection.h"

namespace Kestrix {

TZCUserActionClass CustomActionClasses[4] = {};

namespace {

// The stored text of an encrypted value that did not decrypt is kept under this prefix and the property's name.
String UserActionKeptKey(const String& name) { return u"PropertyStore." + name; }

// Decides which half of a conditional is shown. Texts are true when not empty, so a string
// property holding "0" or "false" is true, while an integer or boolean property goes by its value.
// Unknown types are false.
bool UserActionPropertyIsTrue(IProperty* prop) {
  const String text = prop->Get_ValueAsString();
  try {
    switch (prop->Get_PropType()) {
      case cPropTypeString:
      case cPropTypeStrings:
        return !text.empty();
      case cPropTypeInteger:
        return prop->Get_ValueAsInteger() != 0;
      case cPropTypeBoolean:
        return prop->Get_ValueAsBoolean();
      case cPropTypeDateTime:
        return prop->Get_ValueAsDateTime() != 0;
      case cPropTypeDouble:
        return prop->Get_ValueAsFloat() != 0;
      default:
        return false;
    }
  } catch (const Exception&) {
    return false;  // a text that does not convert is not true
  }
}

// "{?" name ":" true text [":" false text] "?}" parts of a description format.
String ReplaceUserActionConditionals(const String& format, IPropertyStore* store) {
  // Copies the text between the parts and replaces each part by one of its halves. With
  // "{?Recurse:all folders:top folder?}" a true Recurse gives "all folders" and a false or unknown
  // one "top folder".
  String result;
  size_t pos = 0;
  while (true) {
    const size_t open = format.find(u"{?", pos);
    if (open == String::npos) break;
    const size_t close = format.find(u"?}", open + 2);
    // An opening mark without its closing one ends the search, and the rest of the format is
    // copied as it stands.
    if (close == String::npos) break;
    result += format.substr(pos, open - pos);
    const String body = format.substr(open + 2, close - open - 2);
    const size_t first = body.find(u':');
    // A part without a colon has no text to choose and disappears from the result.
    if (first != String::npos) {
      const String name = body.substr(0, first);
      // Only the first two colons divide the part, so the false text may contain colons of its own
      // but the true text may not.
      const size_t second = body.find(u':', first + 1);
      const String whenTrue = body.substr(first + 1, second == String::npos ? String::npos : second - first - 1);
      const String whenFalse = second == String::npos ? String() : body.substr(second + 1);
      Ref<IProperty> prop = store->Get_ItemByName(name);
      result += prop && UserActionPropertyIsTrue(prop.get()) ? whenTrue : whenFalse;
    }
    pos = close + 2;
  }
  return result + format.substr(pos);
}

// Replaces each "{name}" by the property's text in a single pass. An inserted value is not
// searched again: if Source holds "{Target}", then "Copy {Source}" gives "Copy {Target}".
String ReplaceUserActionPropertyNames(const String& format, IPropertyStore* store) {
  String result;
  size_t pos = 0;
  while (true) {
    const size_t open = format.find(u'{', pos);
    if (open == String::npos) break;
    const size_t close = format.find(u'}', open + 1);
    if (close == String::npos) break;
    result += format.substr(pos, open - pos);
    Ref<IProperty> prop = store->Get_ItemByName(format.substr(open + 1, close - open - 1));
    // A name that is not in the store leaves nothing behind. An encrypted property is left out
    // too, so its plain value does not show up in a description.
    if (prop && !prop->Get_Encrypted()) result += prop->Get_ValueAsString();
    pos = close + 1;
  }
  return result + format.substr(pos);
}

}  // namespace

// The store exists from the start, so the methods that use it need no null check even before a
// type is set.
TZCBaseUserAction::TZCBaseUserAction() : FPropertyStore(CoPropertyStoreImpl::Create()) {}

TZCBaseUserAction::~TZCBaseUserAction() = default;

// The cleanup event is raised here because a virtual call made from the destructor would no longer
// reach a derived class.
void TZCBaseUserAction::BeforeDestruction() {
  try {
    CallCleanUp();
  } catch (const Exception&) {
    // CallCleanUp reports its own failures; nothing may stop the destruction.
  }
  TZCAction::BeforeDestruction();
}

// Turns the action into the given type: the ID is mapped, the store is emptied and filled with the
// definition's properties and their defaults, and a script is added for each event. Values held
// before are lost, so stored ones must be applied afterwards.
void TZCBaseUserAction::SetActionTypeID(const String& value) {
  const String id = TCoreCustomActions::Services()->MapActionTypeID(value);
  // Setting the same type again keeps the values. ReloadFromActionDef relies on this test and
  // blanks the ID first to get past it.
  if (id == GetActionTypeID()) return;
  TZCAction::SetActionTypeID(id);
  Ref<IPropertyStoreBuilder> builder = Supports<IPropertyStoreBuilder>(FPropertyStore);
  if (!builder) return;
  builder->Clear();
  Ref<IZCUserActionDef> definition = TCoreCustomActions::Services()->GetActionDef(id);
  if (!definition) {
    // Without a definition the action ends with no type, an empty store and FIsValid off, which
    // the other methods recognise by the empty ID.
    TZCAction::SetActionTypeID(String());
    FIsValid = false;
    return;
  }
  ActionDefLoaded(definition);
  for (Integer i = 0; i < definition->GetPropertyCount(); ++i) {
    Ref<IZCUserActionPropertyDef> def = definition->GetProperty(i);
    // The default is the first value the property gets; the lines below copy how it is shown,
    // edited and stored.
    Ref<IProperty> prop = builder->AddProperty(
        def->GetName(), UserPropTypeToConst[static_cast<Byte>(def->GetPropertyType())], Variant(def->GetDefaultValue()));
    prop->Set_Hidden(def->GetIsHidden());
    prop->Set_ReadOnly(def->GetIsReadOnly());
    prop->Set_Category(def->GetCategory());
    prop->Set_Description(def->GetDescription());
    prop->Set_Alias(def->GetAlias());
    prop->Set_StringSubType(static_cast<Integer>(def->GetStringPropertySubtype()));
    prop->Set_FileFilter(def->GetFileFilter());
    prop->Set_Encrypted(def->GetEncrypted());
  }
  // Taken before the events are added, so it marks how many scripts belong to the base and not to
  // the definition.
  FBaseEventCount = TZCAction::GetScriptCount();
  for (Integer i = 0; i < definition->GetEventCount(); ++i) {
    Ref<IZCUserActionEventDef> event = definition->GetEvent(i);
    Ref<IZCActionScriptParams> params = AddScript(event->GetName())->GetParams();
    // Adding a script may already have given it parameters, so the list is rebuilt: Action,
    // ActionProperties, then the event's own in the order of the definition.
    params->Clear();
    params->Add(u"Action", TScriptParamType::ptConst);
    params->Add(u"ActionProperties", TScriptParamType::ptConst);
    for (Integer p = 0; p < event->GetParameterCount(); ++p) {
      Ref<IZCUserActionScriptParamDef> param = event->GetParameter(p);
      // An in-out parameter becomes a var parameter so that the script can hand a value back; the
      // others are constants.
      params->Add(param->GetName(), param->GetParamType() == TZCEventParamType::ptInOut ? TScriptParamType::ptVar
                                                                                          : TScriptParamType::ptConst);
    }
  }
  // Set last, once the store is complete. While it is off, WriteProperties and UpdateProperty do
  // nothing.
  FIsValid = true;
}

// The definition of the action's type, kept while nothing it was found under changes; nil when there is none.
struct TZCBaseUserActionAccess {
  // Calls read with the kept definition, under the lock that keeps it alive, when nothing it was found under
  // changed since; false when it did.
  template <class F>
  static bool ReadFresh(TZCBaseUserAction& action, F&& read) {
    auto& found = action.FActionDefFound;
    const String& id = action.ActionTypeIDText();
    const UInt64 generation = IoCDetail::Generation();
    const UInt64 stamp = TCoreCustomActions::DefinitionsStamp();
    // The callback runs while this lock is held, and a std::mutex cannot be taken twice by one
    // thread, so the callback must not ask for the definition of the same action again.
    std::lock_guard<std::mutex> hold(found.Lock);
    // All of these must match: a definition is held, no registration has changed, the definitions
    // have not changed, and the type is still the one it was found for.
    if (!found.Definition || found.Generation != generation || found.Stamp != stamp || found.TypeID != id)
      return false;
    read(found.Definition);
    return true;
  }

  static Ref<IZCUserActionDef> FoundDefinition(TZCBaseUserAction& action) {
    Ref<IZCUserActionDef> kept;
    // Answers in three steps, cheapest first: the kept definition if nothing changed, then the
    // same one if only an unrelated registration changed, and last a new lookup through the
    // service.
    if (ReadFresh(action, [&](const Ref<IZCUserActionDef>& definition) { kept = definition; })) return kept;
    auto& found = action.FActionDefFound;
    const String& id = action.ActionTypeIDText();
    // The stamps are read before the lookup. If something changes while the service is searching,
    // the result is kept under the older stamps and the next call sees it as outdated.
    const UInt64 generation = IoCDetail::Generation();
    const UInt64 stamp = TCoreCustomActions::DefinitionsStamp();
    const UInt64 registration = TCoreIoC::RegistrationSerial<IZCCustomActionServices>();
    {
      // Something else was registered meanwhile: the service's own registration decides.
      std::lock_guard<std::mutex> hold(found.Lock);
      if (found.Definition && found.Registration == registration && found.Stamp == stamp && found.TypeID == id) {
        // The kept definition still holds, so only its generation is moved on and the next call
        // takes the short way in ReadFresh.
        found.Generation = generation;
        return found.Definition;
      }
    }
    // The service is called without the lock held, so two threads may both look the definition up;
    // the later one then simply overwrites the kept entry.
    Ref<IZCUserActionDef> definition = TCoreCustomActions::Services()->GetActionDef(id);
    // A failed lookup is not remembered, so a definition that becomes available later is found by
    // the next call.
    if (!definition) return nullptr;
    std::lock_guard<std::mutex> hold(found.Lock);
    found.Definition = definition;
    found.TypeID = id;
    found.Registration = registration;
    found.Generation = generation;
    found.Stamp = stamp;
    return definition;
  }

  // The kept definition's base kind without a reference taken and dropped: the runner asks a dozen times a step,
  // and the reference cost more than the answer.
  static TZCUserActionBaseType FoundBaseType(TZCBaseUserAction& action) {
    TZCUserActionBaseType base = TZCUserActionBaseType::StandardAction;
    if (ReadFresh(action, [&](const Ref<IZCUserActionDef>& definition) { base = definition->GetBaseType(); }))
      return base;
    // The slow way refreshes the kept definition as well. A type without a definition counts as a
    // standard action.
    Ref<IZCUserActionDef> definition = FoundDefinition(action);
    return definition ? definition->GetBaseType() : TZCUserActionBaseType::StandardAction;
  }
};

Ref<IZCUserActionDef> TZCBaseUserAction::KeptActionDef() {
  // The answer is null both for an action without a type and for a type without a definition,
  // where GetActionDef raises instead.
  return ActionTypeIDText().empty() ? nullptr : TZCBaseUserActionAccess::FoundDefinition(*this);
}

Ref<IZCUserActionDef> TZCBaseUserAction::GetActionDef() {
  Ref<IZCUserActionDef> definition = TZCBaseUserActionAccess::FoundDefinition(*this);
  // For callers that cannot go on without a definition; those that can should use KeptActionDef.
  if (!definition) throw Exception(u"ActionDef not found for type " + GetActionTypeID());
  return definition;
}

// Copies out of the definition what the action needs later on, so that texts and flags can be read
// without another lookup. It leaves the property store and the scripts alone.
void TZCBaseUserAction::ActionDefLoaded(const Ref<IZCUserActionDef>& definition) {
  Ref<IZCUserActionPackageDef> package = TCoreCustomActions::Services()->GetActionPackage(definition->GetActionID());
  // Kept for ReloadFromActionDef, which compares it with the package's current number. Without a
  // package it is 0, so a package loaded later under any higher number counts as newer.
  FLoadNumberFromActionDef = package ? package->GetLoadNumber() : 0;
  FActionName = definition->GetActionName();
  FDescriptionFormat = definition->GetDescriptionFormat();
  FQuickHelpFilename = definition->GetQuickHelpFilename();
  FHelpTopicID = definition->GetHelpTopicID();
  FCustomActionCopyright = definition->GetCopyright();
  FCustomActionAuthor = definition->GetAuthor();
  // Only an action that runs a program has a process that can be timed out or started as another
  // user, so one test decides both flags.
  FCanTimeout = definition->GetBaseType() == TZCUserActionBaseType::ExecuteProgramAction;
  FCanImpersonateUser = FCanTimeout;
  FEncryptedPackage = package && package->GetIsEncrypted();
  FSerializeAs = definition->GetSerializeAs();
}

// Sets up the parameters of one script by its name. The base goes first, then the iterator scripts
// if the definition is an iterator, then the definition's own event, and each step may replace the
// list left by the one before.
void TZCBaseUserAction::InitialiseScriptParams(const Ref<IZCActionScript>& script) {
  TZCAction::InitialiseScriptParams(script);
  // The base class may add scripts before a type is set; there is no definition to ask then.
  if (GetActionTypeID().empty()) return;
  Ref<IZCUserActionDef> definition = TZCBaseUserActionAccess::FoundDefinition(*this);
  if (!definition) return;
  if (definition->GetBaseType() == TZCUserActionBaseType::IteratorAction) InitialiseIteratorScriptParams(script);
  Ref<IZCUserActionEventDef> event = definition->FindEvent(script->GetName());
  if (!event) return;
  Ref<IZCActionScriptParams> params = script->GetParams();
  params->Clear();
  params->Add(u"Action", TScriptParamType::ptConst);
  // The type names tell the script side what each argument is; the values for the event's own
  // parameters travel as OleVariant.
  params->Add(u"ActionProperties", TScriptParamType::ptConst)->SetParamTypeName(u"PropertyStore");
  for (Integer p = 0; p < event->GetParameterCount(); ++p) {
    Ref<IZCUserActionScriptParamDef> param = event->GetParameter(p);
    params
        ->Add(param->GetName(),
              param->GetParamType() == TZCEventParamType::ptInOut ? TScriptParamType::ptVar : TScriptParamType::ptConst)
        ->SetParamTypeName(u"OleVariant");
  }
}

// Brings the action up to date after its package was loaded again, keeping the property values,
// scripts and break points that still have a place in the new definition.
void TZCBaseUserAction::ReloadFromActionDef() {
  Ref<IZCCustomActionServices> services = TCoreCustomActions::Services();
  Ref<IZCUserActionPackageDef> package = services->GetActionPackage(GetActionTypeID());
  Ref<IZCUserActionDef> definition = package ? package->FindActionByID(services->MapActionTypeID(GetActionTypeID()))
                                             : nullptr;
  if (!definition) {
    FIsValid = false;
    // The blank ID makes Execute and Validate report the missing definition, while the name set
    // below is what the user sees.
    TZCAction::SetActionTypeID(String());
    FActionName = u"Invalid Action (Action Definition Not Found)";
    return;
  }
  // Up to date unless the package was read again since: told by the load count, as two reads within one
  // millisecond of the clock would look the same.
  if (package->GetLoadNumber() <= FLoadNumberFromActionDef) return;
  FIsValid = false;
  // The old store is kept aside with its values while a new one is filled from the definition.
  Ref<IPropertyStore> oldStore = FPropertyStore;
  FPropertyStore = CoPropertyStoreImpl::Create();
  const String id = GetActionTypeID();
  std::vector<Ref<IZCActionScript>> kept;
  // The references keep the old scripts alive after ClearScripts, so that their text can be copied
  // to the new ones further down.
  for (Integer i = 0; i < TZCAction::GetScriptCount(); ++i) kept.push_back(TZCAction::GetScript(i));
  ClearScripts();
  // SetActionTypeID returns early for an unchanged ID, so without this the new store would stay
  // empty.
  TZCAction::SetActionTypeID(String());
  SetActionTypeID(id);
  for (Integer i = 0; i < oldStore->Get_Count(); ++i) {
    Ref<IProperty> old = oldStore->Get_Item(i);
    // Values go over by name and as text. A property the new definition lacks is dropped, and one
    // it adds keeps its default.
    if (Ref<IProperty> now = FPropertyStore->Get_ItemByName(old->Get_Name()))
      now->Set_ValueAsString(old->Get_ValueAsString());
  }
  ActionDefLoaded(definition);
  for (const Ref<IZCActionScript>& old : kept) {
    Ref<IZCActionScript> now = TZCAction::GetScriptByName(old->GetName());
    // If the script is still the same object there is nothing to copy, and going on would clear
    // its break points before they were read.
    if (!now || now == old) continue;
    now->SetScriptLanguage(old->GetScriptLanguage());
    now->SetScript(old->GetScript());
    now->ClearBreakPoints();
    for (Integer b = 0; b < old->GetBreakPointCount(); ++b) now->AddBreakPoint(old->GetBreakPoint(b));
  }
  SetimageIndex(ActionImageManager()->GetImageIndex(GetActionTypeID()));
}

// ---- Stored values ------------------------------------------------------------------------------------------

String TZCBaseUserAction::GetSerializeAs() {
  // The definition's own name comes first. Otherwise the name registered for the actual class is
  // used, since typeid of the object gives the derived type and not this base.
  if (!FSerializeAs.empty()) return FSerializeAs;
  return TSerializationRegistry::FindSerializeName(FindClassInfo(typeid(*this)));
}

// Writes every property in the store as text with its type. An action without a valid definition
// writes none.
void TZCBaseUserAction::WriteProperties(const Ref<ICustomPropertyWriter>& writer) {
  if (!FIsValid) return;
  for (Integer i = 0; i < FPropertyStore->Get_Count(); ++i) {
    Ref<IProperty> prop = FPropertyStore->Get_Item(i);
    const Integer code = prop->Get_PropType();
    // The table covers the codes 0 to 7; a code outside that range is written as a string rather
    // than read past the end of the table.
    const TCustomPropType type = code >= 0 && code < 8 ? ConstToXMLPropType[code] : TCustomPropType::ptString;
    String text = prop->Get_ValueAsString();
    if (prop->Get_Encrypted()) {
      // A value that did not decrypt when read goes back as it was stored while nothing replaced it.
      String kept;
      // The kept text is used only while the value is still empty. As soon as a value has been
      // entered, that one is encrypted and written instead.
      if (text.empty() && KeptStoredValue(UserActionKeptKey(prop->Get_Name()), kept))
        text = kept;
      else
        text = EncryptString(text);
    }
    writer->WriteProperty(prop->Get_Name(), type, text);
  }
}

// Takes one stored value into the store. A name the definition does not know is skipped, so a
// project saved with an older definition still loads.
void TZCBaseUserAction::UpdateProperty(const String& name, const String& value) {
  if (!FIsValid) return;
  try {
    Ref<IProperty> prop = FPropertyStore->Get_ItemByName(name);
    if (!prop) return;
    if (!prop->Get_Encrypted()) {
      prop->Set_ValueAsString(value);
      return;
    }
    String plain;
    try {
      plain = DecryptString(value);
    } catch (const Exception&) {
      // The property is left blank and the stored text is set aside unchanged, so that saving the
      // project again on a machine that cannot decrypt it does not destroy it.
      prop->Set_ValueAsString(String());
      KeepStoredValue(UserActionKeptKey(name), value);
      return;
    }
    prop->Set_ValueAsString(plain);
  } catch (const Exception&) {
    // A value the store refuses is dropped; the project still loads.
  }
}

bool TZCBaseUserAction::HasProperty(const String& name) { return FPropertyStore->IndexOf(name) >= 0; }

// ---- The context bracket ------------------------------------------------------------------------------------

void TZCBaseUserAction::ClearContext(ICustomActionContextBuilder* builder) noexcept {
  // This also runs while another exception is being handled, and the function is noexcept, so an
  // exception leaving it would end the process.
  try {
    builder->SetContext(nullptr, nullptr, nullptr, nullptr, nullptr);
  } catch (...) {
    // The context only drops references here.
  }
}

// Fills the context, makes the call and empties the context again, whether the call returns or
// throws. A context can outlive the call, for example in FExecuteContext, and must not go on
// holding the information object and the services. The result says whether the call was made, not
// how it went.
template <class TContext, class F>
bool TZCBaseUserAction::WithContext(const Ref<TContext>& context, F&& call) {
  // Remembered for the class, as the context is made anew for every run.
  Ref<ICustomActionContextBuilder> builder(KnownCast<ICustomActionContextBuilder>(context.get()));
  // A context that cannot be filled is not used: the call is skipped and the caller's own result
  // stays as it was.
  if (!builder) return false;
  Ref<IActionInfoPrivate> info(New<TZCUserActionInfo>(this, FPropertyStore));
  builder->SetContext(info, FPropertyStore, GetPropertySetService(), GetProjectObjectService(), GetFileSetService());
  try {
    call();
  } catch (...) {
    ClearContext(builder.get());
    // The exception goes on unchanged, as each caller adds its own wording to it.
    throw;
  }
  ClearContext(builder.get());
  return true;
}

// Runs the action's DoCustomExecute within a filled context and turns an exception into an error
// message and a false result.
bool TZCBaseUserAction::Execute() {
  if (GetActionTypeID().empty()) {
    SendMessage(u"Action Definition Missing for this Action!", TStatusTag::Error);
    return false;
  }
  // False from the start, so that a call that was never made counts as a failure.
  bool result = false;
  try {
    Ref<ICustomActionExecuteContext> context = FExecuteContext;
    if (!context) context = CoCustomActionExecuteContext::Create();
    // The context is used again for the next run only where KeepsExecuteContext allows it;
    // otherwise each run gets a new one. Its content is set anew by WithContext either way.
    if (KeepsExecuteContext()) FExecuteContext = context;
    WithContext(context, [&] { result = DoCustomExecute(context); });
  } catch (const Exception& e) {
    SendMessage(u"Error executing action : " + e.Message(), TStatusTag::Error);
    result = false;
  }
  // A decision that came out false is shown as skipped. GetNextActionSource reads the same
  // FDecision to pass the children by.
  if (GetBaseActionType() == TZCUserActionBaseType::DecisionAction && !FDecision)
    SetActionStatus(TZCActionStatus::bsCompletedSkipped);
  return result;
}

// Collects validation errors in the given list. The list is held in FValidationError during the
// call, because the custom code reports through AddValidationErrorMessage and does not get the
// list itself.
bool TZCBaseUserAction::Validate(const Ref<IZCActionValidationError>& error) {
  FValidationError = error;
  bool result = false;
  try {
    if (GetActionTypeID().empty()) {
      error->AddError(u"Action", u"Action Definition (zcap) Missing for this action.", nullptr);
    } else {
      try {
        Ref<ICustomActionValidateContext> context = CoCustomActionValidateContext::Create();
        WithContext(context, [&] { result = DoCustomValidate(context); });
      } catch (const Exception& e) {
        // Line breaks become spaces so that the error fits on one line of the list.
        error->AddError(u"Error Validating action :", StringReplaceAll(e.Message(), u"\r\n", u" "),
                        nullptr);
        result = false;
      }
    }
  } catch (...) {
    // The list belongs to the caller, so it is let go on this path as well as on the normal one.
    FValidationError = nullptr;
    throw;
  }
  FValidationError = nullptr;
  return result;
}

void TZCBaseUserAction::AddValidationErrorMessage(const String& propertyText, const String& message) {
  // Outside Validate no list is held and the message is dropped.
  if (FValidationError) FValidationError->AddError(propertyText, message, nullptr);
}

void AddOptionsValidationErrorTo(const Ref<IZCActionValidationError>& list, const String& message,
                                 const Ref<IInterface>& optionsObject) {
  if (!list) return;
  Ref<IZCOptionsObject> options = Supports<IZCOptionsObject>(optionsObject);
  // An object that is not an options object cannot be shown as the source of the error, so nothing
  // is added for it.
  if (!options) return;
  String name = Trim(options->GetOptionsName());
  // The word is looked for without regard to case: "Compiler" becomes "Compiler Options", while
  // "Build options" stays as it is.
  if (LowerCase(name).find(u"options") == String::npos) name += u" Options";
  list->AddError(name, message, options);
}

void TZCBaseUserAction::AddOptionsValidationError(const String& message, const Ref<IInterface>& optionsObject) {
  AddOptionsValidationErrorTo(FValidationError, message, optionsObject);
}

void TZCBaseUserAction::Loaded() {
  TZCAction::Loaded();
  // Comes after the base has finished, so the custom code sees the action with its base part
  // loaded.
  CallLoaded();
}

void TZCBaseUserAction::WithDesignTimeContext(
    const std::function<void(const Ref<ICustomActionDesignTimeContext>&)>& call) {
  // A new context is made for each design-time event and nothing is kept between them.
  Ref<ICustomActionDesignTimeContext> context = CoCustomActionDesignTimeContext::Create();
  WithContext(context, [&] { call(context); });
}

void TZCBaseUserAction::CallLoaded() {
  if (GetActionTypeID().empty()) return;
  try {
    WithDesignTimeContext([this](const Ref<ICustomActionDesignTimeContext>& context) { DoCustomLoaded(context); });
  } catch (const Exception& e) {
    // Reported and not raised, so that one faulty event handler does not stop the loading of a
    // project. Updated does the opposite and raises, since there a caller is waiting for the
    // answer to an edit.
    ReportGlobalError(u"Error occured in OnLoaded action event:\r\n" + e.Message());
  }
}

void TZCBaseUserAction::CallCleanUp() {
  // Without a type there is no custom code that could have anything to clean up.
  if (GetActionTypeID().empty()) return;
  try {
    WithDesignTimeContext([this](const Ref<ICustomActionDesignTimeContext>& context) { DoCustomCleanUp(context); });
  } catch (const Exception& e) {
    ReportGlobalError(u"Error occured in Cleanup action event:\r\n" + e.Message());
  }
}

void TZCBaseUserAction::Updated() {
  TZCAction::Updated();
  if (GetActionTypeID().empty()) throw Exception(u"[PropertiesChanged] Action Definition Missing for this Action!");
  try {
    WithDesignTimeContext(
        [this](const Ref<ICustomActionDesignTimeContext>& context) { DoCustomPropertiesChanged(context); });
  } catch (const Exception& e) {
    throw Exception(u"Error calling OnPropertiesChanged : " + e.Message());
  }
}

// ---- Kind, decision and iteration ---------------------------------------------------------------------------

TZCUserActionBaseType TZCBaseUserAction::GetBaseActionType() {
  // Answered here for an action without a type, which spares the lookup.
  if (ActionTypeIDText().empty()) return TZCUserActionBaseType::StandardAction;
  return TZCBaseUserActionAccess::FoundBaseType(*this);
}

// Programs and plain actions are both standard to the walk; only iterators and decisions are
// handled in a special way.
TZCActionType TZCBaseUserAction::GetActionType() {
  switch (GetBaseActionType()) {
    case TZCUserActionBaseType::IteratorAction:
      return TZCActionType::atIteratorAction;
    case TZCUserActionBaseType::DecisionAction:
      return TZCActionType::atIfThenAction;
    default:
      return TZCActionType::atStandardAction;
  }
}

bool TZCBaseUserAction::IsIteratorAction() {
  // Raises when the definition is missing, where GetActionType would answer with the standard
  // type.
  return GetActionDef()->GetBaseType() == TZCUserActionBaseType::IteratorAction;
}

bool TZCBaseUserAction::NoMoreIterations() {
  // The same rule as in TZCBaseIterator: an exit ends the loop at once, and before initialisation
  // the answer is false. With a count of 2, iterations 1 and 2 have an item and 3 has none. Once
  // initialised without a count there is nothing left to do.
  if (FExitLoop) return true;
  if (!FInitialised) return false;
  if (FIterationCountSet && FCurrentIteration <= FIterationCount) return false;
  return true;
}

void TZCBaseUserAction::GetNextActionSource(TZCNextActionSourceState state, TZCNextAction& next) {
  switch (GetBaseActionType()) {
    case TZCUserActionBaseType::DecisionAction:
      TZCAction::GetNextActionSource(state, next);
      // The base decides first and its answer is replaced only for a false decision, which goes to
      // the parent without entering the children.
      if (state == TZCNextActionSourceState::nsBeforeChildren && !FDecision) next = TZCNextAction::naDelegateToParent;
      break;
    case TZCUserActionBaseType::IteratorAction:
      // An exception while deciding is left in FError and the runner is sent back here;
      // DoIteratorCustomExecute then reports it and fails.
      GetNextActionSourceEx(this, state, next, FInitialised, NoMoreIterations(), FCurrentIteration, FFinished, FError);
      // Cleared after the decision has used it, so an exit ends only the loop it was called in.
      if (state == TZCNextActionSourceState::nsAfterChildren) FExitLoop = false;
      break;
    default:
      TZCAction::GetNextActionSource(state, next);
      break;
  }
}

Ref<IZCAction> TZCBaseUserAction::GetNextAction(const Ref<IZCActionContext>& context, const Ref<IZCAction>& action) {
  Ref<IZCAction> next = TZCAction::GetNextAction(context, action);
  if (GetBaseActionType() != TZCUserActionBaseType::IteratorAction || !FInitialised) return next;
  Ref<IZCAction> self(this);
  // An iterator without runnable children is returned as its own successor, so it is executed once
  // per item until the items run out. The order of the tests leaves the search for a child until
  // last.
  if (action == self && !NoMoreIterations() && !GetFirstExcutableChildAction()) return self;
  return next;
}

// ---- The iterator pass ---------------------------------------------------------------------------------------

namespace {

// The loop variable named by the store's "Variable"; empty for none.
String UserIteratorVariable(const Ref<ICustomActionExecuteContext>& context) {
  return context->Properties()->Get_ValueAsStringByName(u"Variable");
}

}  // namespace

// One pass of the iterator cycle: the first call initialises, and each later one ends the current
// iteration and moves on. It returns true both when an item is ready and when the loop has ended;
// the walk tells these apart through NoMoreIterations.
bool TZCBaseUserAction::DoIteratorCustomExecute(const Ref<ICustomActionExecuteContext>& context) {
  // Left by the walk, which cannot fail an action itself. It is cleared here so that the next run
  // does not report it again.
  if (!FError.empty()) {
    SendMessage(FError, TStatusTag::Error);
    FError.clear();
    return false;
  }
  // Counts this pass, and starts again from the action's run count when that is lower, as after a
  // reset: a run count of 0 turns an old 5 into 1.
  if (GetRunCount() < FInternalRunCount)
    FInternalRunCount = GetRunCount() + 1;
  else
    ++FInternalRunCount;
  if (FFinished) ResetChildrenAtRuntime(true);
  if (FInitialised) {
    try {
      DoIteratorTail(context);
    } catch (const EIteratorException& e) {
      if (!e.Message().empty()) SendMessage(e.Message(), TStatusTag::Error);
      return false;
    } catch (const std::exception& e) {
      SendMessage(u"Error updating iterator status after iteration #" + IntToStr(FCurrentIteration) + u" : ",
                  TStatusTag::Error);
      SendMessage(ActionExceptionText(e), TStatusTag::Error);
      return false;
    }
  } else {
    try {
      InitialiseIterator(context);
      if (!FInitialised) throw Exception(u"An unknown error prevented initialisation.");
    } catch (const EIteratorException& e) {
      if (!e.Message().empty()) SendMessage(e.Message(), TStatusTag::Error);
      return false;
    } catch (const std::exception& e) {
      SendMessage(u"The iterator could not be initialised.", TStatusTag::Error);
      const String text = ActionExceptionText(e);
      // The text is empty when the initialise event merely answered false; only the generic line
      // is shown then.
      if (!text.empty()) SendMessage(text, TStatusTag::Error);
      return false;
    }
  }
  if (NoMoreIterations()) {
    // This pass found no item, so it does not count. With three items there are four passes and
    // the count ends at 3.
    --FInternalRunCount;
    try {
      AfterLastIteration();
    } catch (const std::exception& e) {
      SendMessage(u"Error cleaning up after iterator : ", TStatusTag::Error);
      SendMessage(ActionExceptionText(e), TStatusTag::Error);
      return false;
    }
  }
  return true;
}

void TZCBaseUserAction::InitialiseIterator(const Ref<ICustomActionExecuteContext>& context) {
  // The items and the first value are set up before the script runs, so OnAfterInitialisation
  // receives the final count.
  InitialiseIteratorItems(context);
  CallOnAfterInitialisationEvent(this, FIterationCount);
}

void TZCBaseUserAction::InitialiseIteratorItems(const Ref<ICustomActionExecuteContext>& context) {
  Ref<IPropertyStore> store = context->Properties();
  // An iterator definition must declare both properties. They are checked before any script or
  // hook runs, so a faulty definition fails without side effects.
  if (store->IndexOf(u"Variable") < 0)
    throw EIteratorException(u"Iterator action invalid. Variable Property not found.");
  if (store->IndexOf(u"FailIfNoIterations") < 0)
    throw EIteratorException(u"Iterator action invalid. FailIfNoIterations Property not found.");
  CallOnFirstRunScriptEvent(this);
  // This hook has to supply the items and their count, since the checks below depend on them.
  BeforeFirstIteration(context);
  // Both must be set before NoMoreIterations is asked, because it answers false as long as the
  // iterator is not initialised.
  FCurrentIteration = 1;
  FInitialised = true;
  if (store->Get_ItemByName(u"FailIfNoIterations")->Get_Value().AsBoolean() && NoMoreIterations())
    throw EIteratorException(u"Failing because there are no iterations to perform.");
  const String name = UserIteratorVariable(context);
  if (name.empty() && IsVariableCompulsory(context))
    throw EIteratorException(u"No variable has been set for the iterator.");
  if (!name.empty() && !IsVariableDefined(name))
    throw EIteratorException(u"Iterator variable " + name + u" has not been defined.");
  if (!NoMoreIterations()) {
    // The value is fetched even when no variable is named, so the custom code gets its call for
    // each item in either case.
    const Variant value = GetCurrentValue(context);
    if (!name.empty()) SetVariable(name, value);
  }
}

// Lets the iterator object fill a list and takes the length of that list as the iteration count.
// The list is kept in FIteratorList, because ObjectIteratorValue hands it back for every item.
void TZCBaseUserAction::InitialiseObjectIterator(ICustomIteratorAction& iterator,
                                                 const Ref<ICustomActionExecuteContext>& context) {
  Ref<IStringsObject> list = CoIteratorItemsImpl::Create();
  FIteratorList = list;
  bool initialised = false;
  try {
    initialised = iterator.OnInitialiseIterator(context, list);
  } catch (const std::exception& e) {
    throw Exception(u"Error occurred in OnInitialiseIterator: " + ActionExceptionText(e));
  }
  SetIterationCount(list->Get_Count());
  SendMessage(u"Iterator initialised with " + IntToStr(list->Get_Count()) + u" items", TStatusTag::Information);
  // Raised after the count has been sent. The empty text adds nothing to the generic line, as the
  // object has had its chance to report the reason.
  if (!initialised) throw Exception(String());
}

Variant TZCBaseUserAction::ObjectIteratorValue(ICustomIteratorAction& iterator,
                                               const Ref<ICustomActionExecuteContext>& context) {
  try {
    // The number passed counts from 1, so the first item is 1 and not 0.
    return Variant(iterator.OnGetCurrentValue(context, FIteratorList, FCurrentIteration));
  } catch (const std::exception& e) {
    throw Exception(u"Error calling OnGetCurrentValue: " + ActionExceptionText(e));
  }
}

void TZCBaseUserAction::DoIteratorTail(const Ref<ICustomActionExecuteContext>& context) {
  try {
    // Runs before the counter moves, so the script and the hook get the number of the iteration
    // that has just ended.
    CallOnAfterEachIterationScript(this, FCurrentIteration);
    AfterEachIteration();
    ++FCurrentIteration;
    // The counter now stands past the count, which by itself keeps NoMoreIterations true; no exit
    // flag is needed here.
    if (NoMoreIterations()) return;
    const String name = UserIteratorVariable(context);
    const Variant value = GetCurrentValue(context);
    if (!name.empty()) SetVariable(name, value);
  } catch (const EIteratorException&) {
    throw;
  } catch (const std::exception& e) {
    throw Exception(u"Error Setting Variable: " + ActionExceptionText(e));
  }
}

void ApplyUserActionTimeout(IProcess* process, bool canTimeout, bool enabled, Cardinal minutes, bool terminate) {
  // Zero minutes means no timeout, even when the option is on.
  if (!process || !canTimeout || !enabled || minutes == 0) return;
  // The option is in minutes and the process takes milliseconds: 5 becomes 300000.
  process->SetTimeout(minutes * 60000);
  process->SetTerminateOnTimeout(terminate);
}

void TZCBaseUserAction::SetTimeoutOptions(IProcess* process) {
  ApplyUserActionTimeout(process, FCanTimeout, FEnableTimeout, FTimeoutlength, FTerminateOnTimeout);
}

void TZCBaseUserAction::ResetIteratorState() {
  // The flag is tested first, which spares the lookup of the type for actions that never started a
  // loop. The counter itself stays, as the next initialisation sets it to 1.
  if (FInitialised && GetBaseActionType() == TZCUserActionBaseType::IteratorAction) {
    FIterationCountSet = false;
    FInitialised = false;
    FFinished = false;
  }
  FExitLoop = false;
}

// Collects all that is needed to start the program. False at any step means it must not be
// started.
bool TZCBaseUserAction::PrepareUserProgram(const Ref<ICustomExecuteAction>& execute,
                                           const Ref<ICustomActionExecuteContext>& context, TUserProgram& program,
                                           TCustomExecuteFlags& flags) {
  // The path is not marked as required, so a blank one gets past this line and is reported by the
  // clearer message below.
  if (!TryExpandExpression(u"Executable Path", execute->GetExecutablePath(context), program.Executable, false))
    return false;
  if (Trim(program.Executable).empty()) {
    SendMessage(u"Executable Path not set", TStatusTag::Error);
    return false;
  }
  // No system-folder redirection exists here.
  program.StartDir = execute->GetStartDir(context);
  // Without a start folder the program starts in its own: for C:\Tools\run.exe that is C:\Tools.
  if (program.StartDir.empty()) program.StartDir = TPathUtils::ExtractFileDir(program.Executable);
  program.CommandLine = CoCommandLineBuilder::Create();
  if (!execute->GetCommandLine(context, program.CommandLine)) return false;
  // Called last, with the finished command line, so the custom code sees what is about to run.
  // SetUpUserProgram works from the same flags afterwards.
  return execute->BeforeExecute(context, program.CommandLine, flags.RedirectStdOut, flags.RedirectStdErr,
                                flags.LiveCapture, flags.HideWindow, flags.WaitForCompletion);
}

// Passes the prepared values to the process before it is started.
void TZCBaseUserAction::SetUpUserProgram(IProcess& process, const TUserProgram& program,
                                         const TCustomExecuteFlags& flags, const Ref<IStdIOCallback>& callback) {
  process.SetExecutable(program.Executable);
  process.SetParams(program.CommandLine->GetAsString());
  process.SetStartDir(program.StartDir);
  process.SetWaitForCompletion(flags.WaitForCompletion);
  process.SetHideWindow(flags.HideWindow);
  SetTimeoutOptions(&process);
  // Output, callback and stop token are connected only when the action waits. Otherwise the
  // program may outlive this action, and nobody would be there to take its output.
  if (flags.WaitForCompletion) {
    process.SetCallBack(callback);
    process.SetRedirectStdOut(flags.RedirectStdOut);
    process.SetRedirectStdErr(flags.RedirectStdErr);
    process.SetTerminateToken(GetTerminateToken());
  } else {
    process.SetRedirectStdOut(false);
    process.SetRedirectStdErr(false);
    process.SetCallBack(nullptr);
  }
}

bool TZCBaseUserAction::EndUserProgram(const Ref<ICustomExecuteAction>& execute,
                                       const Ref<ICustomActionExecuteContext>& context, IProcess& process,
                                       Integer exitCode) {
  // A timeout is recorded and reported, but does not decide the result: the exit code still goes
  // through InterpretResult, and then to OnSuccess or OnFailure.
  FTimedOut = process.GetTimedOut();
  if (FTimedOut) SendMessage(u"Execution timed out.", TStatusTag::Error);
  if (execute->InterpretResult(context, exitCode)) return execute->OnSuccess(context, exitCode);
  return execute->OnFailure(context, exitCode);
}

// Cuts the text at each CR LF pair and passes on every piece, empty ones included: "a" CR LF "b"
// gives "a" and "b", a closing CR LF gives one more empty line, and an empty text gives a single
// empty line. A lone LF stays inside its line.
void TZCBaseUserAction::ForEachOutputLine(const String& text, const std::function<void(const String& line)>& each) {
  size_t start = 0;
  while (true) {
    const size_t end = text.find(u"\r\n", start);
    each(text.substr(start, end == String::npos ? String::npos : end - start));
    if (end == String::npos) break;
    start = end + 2;
  }
}

String TZCBaseUserAction::IteratorStatusText(const String& text) {
  // The text is tested before the type, as that costs less than a lookup. Other statuses and other
  // kinds of action keep their text.
  if (text.substr(0, 9) != u"Completed" || GetBaseActionType() != TZCUserActionBaseType::IteratorAction) return text;
  return GetIteratorStatusText(NoMoreIterations() || !FInitialised, FCurrentIteration, FIterationCountSet,
                               FIterationCount);
}

// ---- Texts --------------------------------------------------------------------------------------------------

String TZCBaseUserAction::InternalGetActionName() {
  // FActionName is filled once a definition has been loaded; until then the stored custom name
  // stands in, so the action can still be named.
  return FActionName.empty() ? FInternalCustomActionName : FActionName;
}

// Builds the description in a fixed order. For "Copy {Source}{?Recurse: with subfolders?}" with
// Source "C:\In" and Recurse true, the conditional goes first and gives "Copy {Source} with
// subfolders", then the property gives "Copy C:\In with subfolders".
String FormatUserActionDescription(const String& format, const String& actionName, IPropertyStore* store) {
  if (format.empty() || format == u"{Action Name}") return actionName;
  String text = ReplaceUserActionConditionals(format, store);
  // Must come before the property names, because that step would take "Action Name" for a property
  // and remove it when the store has none.
  text = StringReplaceAll(text, u"{Action Name}", actionName);
  text = ReplaceUserActionPropertyNames(text, store);
  // Done last, since line breaks may also come in with the values of the properties.
  return StringReplaceAll(text, u"\r\n", u" ");
}

String TZCBaseUserAction::GetFormattedDescription() {
  return FormatUserActionDescription(FDescriptionFormat, FActionName, FPropertyStore.get());
}

String TZCBaseUserAction::GetActionPackage() {
  // The search goes through every registered action, so a name once found is kept. An empty result
  // is not, and the next call searches again.
  if (!FActionPackage.empty()) return FActionPackage;
  try {
    if (Ref<ICoreActionServiceEx> registry = Supports<ICoreActionServiceEx>(ActionService()))
      for (const Ref<IBuildActionCategory>& category : registry->GetCategories())
        for (const Ref<IBuildActionInfo>& info : category->GetActions())
          if (SameText(info->GetActionTypeID(), GetActionTypeID())) {
            FActionPackage = info->GetPackage();
            return FActionPackage;
          }
  } catch (const Exception&) {
    // An unknown package is an empty name.
  }
  return FActionPackage;
}

void TZCBaseUserAction::GetHiddenProperties(TStrings* list) {
  TZCAction::GetHiddenProperties(list);
  list->Add(u"ActionTypeID");
  list->Add(u"PropertyStore");
  // The timeout settings have no effect unless the action runs a program, so they are hidden for
  // the other kinds.
  if (!FCanTimeout)
    for (const char16_t* name : {u"EnableTimeout", u"Timeoutlength", u"TerminateOnTimeout"}) list->Add(name);
}

void TZCBaseUserAction::GetNonSearchProperties(TStrings* list) {
  TZCAction::GetNonSearchProperties(list);
  list->Add(u"ActionTypeID");
  list->Add(u"CustomActionName");
}

void TZCBaseUserAction::GetReadOnlyProperties(TStrings* list) {
  TZCAction::GetReadOnlyProperties(list);
  list->Add(u"CustomActionName");
}

KX_REGISTER_CLASS(TZCBaseUserAction, TZCAction) {
  c.Property(u"EnableTimeout", &T::GetPublishedEnableTimeout, &T::SetPublishedEnableTimeout);
  c.Property(u"TimeoutLength", &T::FTimeoutlength);
  c.Property(u"TerminateOnTimeout", &T::FTerminateOnTimeout);
  c.Property(u"CustomActionName", &T::GetCustomActionName, &T::SetCustomActionName);
  c.Property(u"ImpersonateUser", &T::FImpersonateUser);
  // The token carries the attribute for encrypted storage, so it is not to be registered like the
  // plain properties around it.
  c.Property(u"ImpersonateToken", &T::GetToken, &T::SetToken).Attribute<SerializeEncryptedAttribute>(u"");
  c.Property(u"ImpersonateUserName", &T::FImpersonateUserName);
  c.Property(u"ImpersonateUseNetCredOnly", &T::FImpersonateUseNetCredOnly);
}
// Its name comes from each package definition.
KX_ACTION_CLASS(TZCBaseUserAction, {});

// ---- The information object ---------------------------------------------------------------------------------

TZCUserActionInfo::TZCUserActionInfo(TZCBaseUserAction* action, const Ref<IPropertyStore>& propertyStore)
    : FAction(MakeWeak<IZCAction>(static_cast<IZCAction*>(action))),
      FActionObject(action),
      FPropertyStore(propertyStore) {}

// Each use of the action goes through here. The weak reference tells whether it still exists, and
// only then may the plain pointer be followed, since a script can hold this object longer than the
// action lives.
TZCBaseUserAction& TZCUserActionInfo::Action() {
  if (!FAction->IsAlive()) RaiseActionInfoGone();
  return *FActionObject;
}

HRESULT TZCUserActionInfo::GetTypeInfoCount(Integer& count) {
  // No type information is offered, so callers must go by name through GetIDsOfNames and Invoke.
  count = 0;
  return E_NOTIMPL;
}

HRESULT TZCUserActionInfo::GetTypeInfo(Integer, LCID, Ref<IInterface>& typeInfo) {
  typeInfo = nullptr;
  return E_NOTIMPL;
}

HRESULT TZCUserActionInfo::GetIDsOfNames(const TGUID&, const String* names, Integer nameCount, LCID,
                                         DISPID* dispIDs) {
  // Only the first name is resolved; names of arguments that may follow it are ignored.
  if (nameCount < 1) return DISP_E_UNKNOWNNAME;
  // The three fixed names are compared in lower case and come before the store, so a property
  // called "Enabled" in the definition is reached as the action's own setting.
  const String name = LowerCase(names[0]);
  if (name == u"enabled")
    dispIDs[0] = 999;
  else if (name == u"ignorefailure")
    dispIDs[0] = 998;
  else if (name == u"description")
    dispIDs[0] = 997;
  else
    dispIDs[0] = FPropertyStore ? FPropertyStore->IndexOf(names[0]) : -1;
  return dispIDs[0] < 0 ? DISP_E_UNKNOWNNAME : S_OK;
}

HRESULT TZCUserActionInfo::Invoke(DISPID dispID, const TGUID&, LCID, Word flags, TDispParams& params,
                                  Variant* varResult, TExcepInfo* excepInfo, Cardinal*) {
  // This is the -1 that GetIDsOfNames leaves for an unknown name.
  if (dispID == DISPID_UNKNOWN) return DISP_E_MEMBERNOTFOUND;
  try {
    TZCBaseUserAction& action = Action();
    const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    // Only properties can be reached. A plain method call is refused, but one that also carries
    // the get flag is answered as a read.
    if (!put && (flags & DISPATCH_PROPERTYGET) == 0) return E_NOTIMPL;
    if (put) {
      if (params.cArgs < 1) return DISP_E_BADPARAMCOUNT;
      const Variant& value = params.Arg(0);
      switch (dispID) {
        case 997:
          action.SetDescription(VarToStr(value));
          break;
        case 998:
          action.SetIgnoreFailure(value.AsBoolean());
          break;
        case 999:
          action.SetEnabled(value.AsBoolean());
          break;
        default:
          // The ID comes from the caller, so it is checked against the store before it is used as
          // an index.
          if (dispID < 0 || dispID >= FPropertyStore->Get_Count()) return E_FAIL;
          FPropertyStore->Get_Item(dispID)->Set_Value(value);
      }
      return S_OK;
    }
    Variant result;
    switch (dispID) {
      case 997:
        result = Variant(action.GetDescription());
        break;
      case 998:
        result = Variant(action.GetIgnoreFailure());
        break;
      case 999:
        result = Variant(action.GetEnabled());
        break;
      default:
        if (dispID < 0 || dispID >= FPropertyStore->Get_Count()) return E_FAIL;
        result = FPropertyStore->Get_Item(dispID)->Get_Value();
    }
    // The caller may pass no place for the result when it does not want the value.
    if (varResult) *varResult = result;
    return S_OK;
  } catch (const EOleSysError& e) {
    // A gone action is the call's own failure, not one of the script's.
    if (e.ErrorCode == E_UNEXPECTED) return SafeCallException(std::current_exception());
    return DispatchExceptionAnswer(e, excepInfo);
  } catch (const Exception& e) {
    return DispatchExceptionAnswer(e, excepInfo);
  }
}

void TZCUserActionInfo::PrivateSendLogMessage(const String& text, Integer statusTag) {
  Action().SendMessage(text, static_cast<TStatusTag>(statusTag));
}
void TZCUserActionInfo::PrivateSendProgressMessage(const String& text, Integer percent) {
  Action().SendProgress(text, percent);
}
bool TZCUserActionInfo::PrivateExecuteScriptEvent(const String& eventName) {
  return ActionInfoOps::ExecuteScriptEvent(Action(), FPropertyStore, eventName);
}
String TZCUserActionInfo::PrivateExpandExpression(const String& expression, bool flag) {
  return Action().ExpandExpression(expression, flag);
}
bool TZCUserActionInfo::PrivateTryExpandExpression(const String& propertyName, const String& expression,
                                                   bool required, String& text) {
  // Expanded into a local first, so the caller's text stays as it was when the expansion fails.
  String result;
  if (!Action().TryExpandExpression(propertyName, expression, result, required)) return false;
  text = result;
  return true;
}
Ref<IInterface> TZCUserActionInfo::GetScriptEvents() { return ActionInfoOps::ScriptEvents(Action()); }
void TZCUserActionInfo::PrivateSendValidationErrorMessage(const String& propertyText, const String& message) {
  Action().AddValidationErrorMessage(propertyText, message);
}
Ref<IVariablesList> TZCUserActionInfo::PrivateGetVariablesList(bool flag) {
  return ActionInfoOps::VariablesList(Action(), flag);
}
void TZCUserActionInfo::PrivateSetVariable(const String& name, const Variant& value) {
  ActionInfoOps::SetVariable(Action(), name, value);
}
Ref<IInterface> TZCUserActionInfo::PrivateGetOptionsObject(const String& category, const String& name) {
  // Called only for its check: the options do not depend on the action, but the request must still
  // fail once the action is gone.
  Action();
  return ActionInfoOps::OptionsObject(category, name);
}
bool TZCUserActionInfo::PrivateTryExpandExpressionValidate(const String& propertyName, const String& expression,
                                                           bool required, String& text) {
  return ActionInfoOps::TryExpandExpressionValidate(Action(), propertyName, expression, required, text);
}
String TZCUserActionInfo::DecryptString(const String& text) { return Action().DecryptString(text); }
String TZCUserActionInfo::EncryptString(const String& text) { return Action().EncryptString(text); }
Variant TZCUserActionInfo::PrivateGetVariable(const String& name) { return Action().GetVariableValue(name); }
bool TZCUserActionInfo::Get_IsStopSignalled() { return Action().GetStopSignalled(); }
void TZCUserActionInfo::PrivateStartMessageGroup(const String& title) {
  Action().StartMessageGroup(title, TMessageGroupType::gtMessages, TStatusTag::Information);
}
void TZCUserActionInfo::PrivateEndMessageGroup() { Action().EndMessageGroup(); }
void TZCUserActionInfo::PrivateSendOptionsValidationError(const String& message) {
  ActionInfoOps::SendOptionsValidationError(Action(), message);
}
void TZCUserActionInfo::PrivateSendStringMetric(const String& category, const String& metric, const String& value) {
  Action().SendMetricString(category, metric, value, false);
}
void TZCUserActionInfo::PrivateSendIntegerMetric(const String& category, const String& metric, Integer value) {
  Action().SendMetricInt(category, metric, value, false);
}
void TZCUserActionInfo::PrivateSetLogTitle(const String& title) { Action().SetLogTitle(title); }

}  // namespace Kestrix
