/*
 * Keeps one script engine per language and leads it through opening, running, parking and closing.
 * Open fills FItems with the standard objects beside what the host added and hands the list to the
 * back-end; Park strips it to the standard ones, so that the next Open can resume the same script
 * or else close it and start anew. Eval and CallFunction reach the engine only while a script is
 * open and not parked. FBackendLock covers the back-end pointer and the pending flag for
 * interrupts from another thread. Script errors pass through OnScriptError to the control.
 */
#include "ActiveScripting/Kestrix.ActiveScripting.ScriptSite.h"

#include <algorithm>

#include "ActiveScripting/Kestrix.ActiveScripting.ClassWrapper.h"
#include "ActiveScripting/Kestrix.ActiveScripting.ConstantsWrapper.h"
#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.DispatchWrapper.Data.h"
#include "RTL/TypInfo.h"

namespace Kestrix {

TKestrixActiveScriptSite::TKestrixActiveScriptSite(IKestrixActiveScriptingControl* control)
    : FScriptControl(control), FFactory(&CreateScriptBackend) {}

TKestrixActiveScriptSite::~TKestrixActiveScriptSite() { Close(); }

void TKestrixActiveScriptSite::SetBackendFactory(TScriptBackendFactory factory) {
  // The open script belongs to the old engine, so it is closed before that engine is destroyed.
  // The new one is made by the next call of Backend; an empty factory brings back
  // CreateScriptBackend.
  Close();
  {
    std::lock_guard<std::mutex> hold(FBackendLock);
    FBackend.reset();
  }
  FFactory = factory ? std::move(factory) : TScriptBackendFactory(&CreateScriptBackend);
}

TScriptBackend& TKestrixActiveScriptSite::Backend() {
  const String language = FScriptControl ? FScriptControl->GetLanguage() : String(u"JavaScript");
  // One back-end (one heap) for the wrapper's life, made anew only for another language.
  if (!FBackend || !SameText(FBackendLanguage, language)) {
    {
      std::lock_guard<std::mutex> hold(FBackendLock);
      FBackend.reset();
    }
    std::unique_ptr<TScriptBackend> fresh = FFactory(language);
    fresh->SetErrorCallback([this](const TScriptErrorInfo& error) { OnScriptError(error); });
    std::lock_guard<std::mutex> hold(FBackendLock);
    // An interrupt that came while there was no engine is handed on under the same lock that
    // publishes the new one. Checked outside the lock, an interrupt between the check and the
    // assignment would reach neither.
    if (FInterruptPending) fresh->Interrupt();
    FBackend = std::move(fresh);
    FBackendLanguage = language;
  }
  return *FBackend;
}

TKestrixActiveScriptSite::TItemInfo* TKestrixActiveScriptSite::FindItem(const String& name) {
  for (auto& item : FItems)
    if (item.Name == name) return &item;
  return nullptr;
}

void TKestrixActiveScriptSite::StoreItem(const String& name, const Ref<IDispatch>& dispatch, bool global,
                                         bool userVariables, bool standard) {
  if (TItemInfo* item = FindItem(name)) {
    item->Disp = dispatch;
    item->Global = global;
    item->UserVariables = userVariables;
    item->Standard = standard;
  } else {
    FItems.push_back({name, dispatch, global, false, userVariables, standard});
  }
}

std::vector<TScriptItem> TKestrixActiveScriptSite::ItemsForBackend() {
  // Each open of a parked script finds them in order already: the stable partition would still make a buffer.
  const auto added = [](const TItemInfo& i) { return !i.Standard; };
  // After a park the standard items stand first and the host's new ones behind them: [@@@,
  // LMConstants, A, B] becomes [A, B, @@@, LMConstants]. The order inside each group is kept,
  // since it decides which item a name is found in.
  if (!std::is_partitioned(FItems.begin(), FItems.end(), added)) std::stable_partition(FItems.begin(), FItems.end(), added);
  std::vector<TScriptItem> items;
  items.reserve(FItems.size());
  for (auto& item : FItems) {
    items.push_back({item.Name, item.Disp, item.Global, item.UserVariables});
    item.Added = true;
  }
  return items;
}

void TKestrixActiveScriptSite::Unpark() {
  // A name of the open's own: the next open makes them all again, as it would without the parked script.
  Close(false);
  std::erase_if(FItems, [](const TItemInfo& i) { return i.Standard; });
}

void TKestrixActiveScriptSite::AddItem(const String& name, const Ref<IDispatch>& dispatch, bool global) {
  TItemInfo* item = FindItem(name);
  if (item && item->Standard && FParked) {
    Unpark();
    // Unpark erased entries from FItems, so the pointer found above no longer holds. The name is
    // appended below as an item of the host's own.
    item = nullptr;
  }
  if (item) {
    item->Disp = dispatch;
    item->Global = global;
    item->UserVariables = false;
    item->Standard = false;
  } else {
    item = &FItems.emplace_back(TItemInfo{name, dispatch, global, false, false, false});
  }
  // A parked script gets its items when it is taken up again.
  if (item->Added || !FOpen || FParked) return;
  try {
    Backend().AddItem({item->Name, item->Disp, item->Global, item->UserVariables});
    item->Added = true;
  } catch (const Exception&) {
    std::erase_if(FItems, [&](const TItemInfo& i) { return i.Name == name; });
  }
}

void TKestrixActiveScriptSite::RemoveItem(const String& name) { RemoveItems({&name, 1}); }

void TKestrixActiveScriptSite::RemoveItems(std::span<const String> names) {
  // The items of an action go together when it is unbound: one by one, each would move those after it.
  bool any = false;
  for (const String& name : names) {
    TItemInfo* item = FindItem(name);
    if (!item) continue;
    if (item->Standard && FParked) {
      // Unpark takes out all the standard items, this one included, so nothing is left to mark. No
      // pointer into FItems is kept from one name to the next, which lets the list shrink inside
      // the loop.
      Unpark();
    } else {
      item->Gone = true;
      any = true;
    }
  }
  if (any) std::erase_if(FItems, [](const TItemInfo& i) { return i.Gone; });
}

void TKestrixActiveScriptSite::Reset() { FItems.clear(); }

void TKestrixActiveScriptSite::Open() {
  const String text = FScriptControl ? FScriptControl->InternalGetScriptText() : String();
  if (FParked) {
    FParked = false;
    const String language = FScriptControl ? FScriptControl->GetLanguage() : String(u"JavaScript");
    // The parked script is taken up only with the same language, an unchanged set of global
    // wrappers and objects, and the back-end's consent to the text and items. ItemsForBackend has
    // by then marked the items as added; when Resume refuses, Close(false) takes the marks off
    // again.
    if (FBackend && SameText(FBackendLanguage, language) &&
        FGlobalsGeneration == TDispatchWrapperData::GlobalsGeneration() && FBackend->Resume(text, ItemsForBackend()))
      return;
    // Opened anew with what was added for this run, as without the parked script.
    Close(false);
    std::erase_if(FItems, [](const TItemInfo& i) { return i.Standard; });
  }
  // A script still open is closed here and its items forgotten. When none is open, also after the
  // parked branch above, Close returns at once and the items added for this run survive.
  Close();
  TScriptBackend& backend = Backend();
  FGlobalsGeneration = TDispatchWrapperData::GlobalsGeneration();
  // The items in the order the script sees them: those added while closed, the constants (as globals and
  // as "LMConstants"), the user variables, the classes, the global wrappers and the global objects.
  Ref<IDispatch> constants = Make<TConstantsWrapper>();
  StoreItem(u"@@@", constants, true, false, true);
  StoreItem(u"LMConstants", constants, false, false, true);
  if (FScriptControl) StoreItem(u"@@@@", Make<TUserVarWrapper>(FScriptControl), true, true, true);
  StoreItem(u"@@@@@", TClassDispatchWrapper::Instance(), true, false, true);
  for (TClass cls : TDispatchWrapperData::GlobalWrapperClasses()) {
    const String name = cls->ClassName();
    // A name already in FItems wins, so an item the host added under the name of a wrapper class
    // hides that wrapper.
    if (FindItem(name) || !cls->CanCreate()) continue;
    TObject* instance = cls->Create();
    auto* wrapper = dynamic_cast<TGlobalWrapper*>(instance);
    if (!wrapper) {
      delete instance;
      continue;
    }
    wrapper->CreateGlobalWrapper();
    StoreItem(name, Ref<IDispatch>(static_cast<IDispatch*>(wrapper)), true, false, true);
  }
  for (const auto& [name, object] : TDispatchWrapperData::GlobalObjects())
    if (!FindItem(name)) StoreItem(name, object, false, false, true);
  std::vector<TScriptItem> items;
  items.reserve(FItems.size());
  for (auto& item : FItems) {
    items.push_back({item.Name, item.Disp, item.Global, item.UserVariables});
    item.Added = true;
  }
  FSourceContext = 0;
  FOpen = true;
  try {
    backend.Open(text, items);
  } catch (const std::exception&) {
    Close();
    throw;
  }
}

bool TKestrixActiveScriptSite::Park() {
  if (!FOpen || FParked || !FBackend) {
    Close();
    return false;
  }
  // What was added for the run goes; the next run adds its own again.
  std::erase_if(FItems, [](const TItemInfo& i) { return !i.Standard; });
  for (auto& item : FItems) item.Added = false;
  if (!FBackend->Park()) {
    FOpen = false;
    FItems.clear();
    return false;
  }
  FParked = true;
  return true;
}

bool TKestrixActiveScriptSite::Settle() { return FOpen && !FParked && FBackend && FBackend->Settle(); }

void TKestrixActiveScriptSite::Close(bool forgetItems) {
  // Items added while no script is open survive this early return and are there for the next Open.
  // A parked script still counts as open here, so it is closed properly.
  if (!FOpen) return;
  FOpen = false;
  FParked = false;
  if (FBackend) FBackend->Close();
  if (forgetItems) {
    FItems.clear();
    return;
  }
  for (auto& item : FItems) item.Added = false;
}

void TKestrixActiveScriptSite::Eval(const String& expression, Variant& result) {
  result = Variant::Null();
  if (IsOpen()) Backend().Evaluate(expression, result);
}

bool TKestrixActiveScriptSite::CallFunction(const String& name, std::span<Variant> args, Variant& result) {
  result = Variant();
  return IsOpen() && Backend().Call(name, args, result);
}

bool TKestrixActiveScriptSite::CheckSyntax(const String& text, Integer& line, Integer& character, String& message) {
  TScriptErrorInfo error;
  if (Backend().CheckSyntax(text, error)) return true;
  // Sent through OnScriptError so that the control hears of it as well; the position is then read
  // back from the last-error fields, already converted. On success the three outputs are left
  // untouched.
  OnScriptError(error);
  line = FLastErrorLine;
  character = FLastErrorChar;
  message = FLastErrorMsg;
  return false;
}

void TKestrixActiveScriptSite::InterruptScript() {
  std::lock_guard<std::mutex> hold(FBackendLock);
  FInterruptPending = true;
  if (FBackend) FBackend->Interrupt();
}

void TKestrixActiveScriptSite::ClearInterrupt() {
  std::lock_guard<std::mutex> hold(FBackendLock);
  FInterruptPending = false;
  if (FBackend) FBackend->ClearInterrupt();
}

void TKestrixActiveScriptSite::OnScriptError(const TScriptErrorInfo& error) {
  if (FScriptControl) FScriptControl->ScriptError(error);
  // The back-end counts lines from 0, and -1 means no line: 4 is kept as 5, and -1 as 0.
  FLastErrorLine = error.Line + 1;
  FLastErrorChar = error.Char < 0 ? 0 : error.Char;
  FLastErrorMsg = error.Description;
}

HRESULT TKestrixActiveScriptSite::GetDocumentContextFromPosition(Cardinal, Cardinal, Cardinal,
                                                                 Ref<IInterface>& context) {
  context = nullptr;
  return E_FAIL;
}

HRESULT TKestrixActiveScriptSite::GetApplication(Ref<IInterface>& application) {
  application = nullptr;
  return E_FAIL;
}

HRESULT TKestrixActiveScriptSite::GetRootApplicationNode(Ref<IInterface>& node) {
  node = nullptr;
  return E_FAIL;
}

HRESULT TKestrixActiveScriptSite::OnScriptErrorDebug(bool& enterDebugger, bool& callOnScriptErrorWhenContinuing) {
  // Without a debug manager there is never a debugger to enter.
  enterDebugger = false;
  callOnScriptErrorWhenContinuing = true;
  return S_OK;
}

}  // namespace Kestrix
