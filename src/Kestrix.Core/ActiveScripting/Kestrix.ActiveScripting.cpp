/*
 * Drives scripts through one site object, which opens, calls, evaluates, parks and closes them,
 * while the engine holds the source text, the language and the state of the run. Opening, calling
 * and evaluating all pass through Running, which arms the interrupt for as long as the work lasts.
 * FActive tells whether the site is open, and calls and evaluations open it on demand. The text
 * handed out is the main script plus its used units, cached until the text, the language or a
 * reset drops it. User variables, errors and breakpoints go out through optional callbacks.
 */
#include "ActiveScripting/Kestrix.ActiveScripting.h"

#include "ActiveScripting/Kestrix.ActiveScript.UseUnitParser.h"
#include "ActiveScripting/Kestrix.ActiveScripting.Duktape.h"
#include "ActiveScripting/Kestrix.ActiveScripting.Global.h"
#include "ActiveScripting/Kestrix.ActiveScripting.ScriptSite.h"
#include "Libraries/VBScript/Kestrix.ActiveScripting.VBScript.h"
#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.DispatchWrapper.Registry.h"
#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.Functions.h"
#include "Core/Utils/Kestrix.Core.Utils.Files.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"

namespace Kestrix {

// Matching ignores case, so "vbscript" selects the VBScript back-end; a name that matches neither
// throws.
std::unique_ptr<TScriptBackend> CreateScriptBackend(const String& language) {
  if (SameText(language, u"JavaScript")) return CreateDuktapeBackend();
  if (SameText(language, u"VBScript")) return CreateVBScriptBackend();
  throw Exception(u"Invalid class string: no script engine for language " + language);
}

TKestrixActiveScriptingEngine::TKestrixActiveScriptingEngine() {
  FSite = Make<TKestrixActiveScriptSite>(this);
  GetPDM();
}

TKestrixActiveScriptingEngine::~TKestrixActiveScriptingEngine() {
  DoClose();
  FSite = nullptr;
}

// Closes first, so the factory is swapped with no script open; the engine stays closed until the
// next open.
void TKestrixActiveScriptingEngine::SetBackendFactory(TScriptBackendFactory factory) {
  DoClose();
  FSite->SetBackendFactory(std::move(factory));
}

void TKestrixActiveScriptingEngine::SetLanguage(const String& value) {
  // Compared before the assignment and without regard to case: going from "VBScript" to "vbscript"
  // stores the new spelling but leaves an open script running. A real change closes the site and,
  // unlike a new text, does not reopen it.
  const bool other = !SameText(value, FLanguage);
  FLanguage = value;
  if (!other) return;
  // The include lines and their comment token are the language's.
  FUsesProcessed = false;
  if (FActive) {
    FSite->Close(false);
    FActive = false;
  }
}

void TKestrixActiveScriptingEngine::SetScriptText(const String& text) {
  // The new text goes through a string list so that both sides of the comparison were rebuilt from
  // lines in the same way. Equal text returns early and leaves an open script and its state alone.
  TStringList lines;
  lines.SetText(text);
  if (lines.Text() == FScript.Text()) return;
  FScript.Assign(lines);
  FUsesProcessed = false;
  if (FActive) {
    DoClose();
    DoOpen();
  }
}

void TKestrixActiveScriptingEngine::SetActive(bool value) {
  // Closing also lets go of a parked script.
  if (!value)
    DoClose();
  else if (!FActive)
    DoOpen();
}

void TKestrixActiveScriptingEngine::OpenSite() {
  // Set ahead of the open, so code that runs during it already sees the engine as active; a failed
  // open closes the site and takes the flag back.
  FActive = true;
  try {
    FSite->Open();
  } catch (const std::exception&) {
    FSite->Close();
    FActive = false;
    throw;
  }
}

void TKestrixActiveScriptingEngine::DoOpen() {
  Running([&] { OpenSite(); });
}

void TKestrixActiveScriptingEngine::DoClose() {
  if (FSite) FSite->Close();
  FActive = false;
}

void TKestrixActiveScriptingEngine::AddItem(const String& name, const Ref<IDispatch>& dispatch, bool global) {
  FSite->AddItem(name, dispatch, global);
}

void TKestrixActiveScriptingEngine::RemoveItem(const String& name) { FSite->RemoveItem(name); }
void TKestrixActiveScriptingEngine::RemoveItems(std::span<const String> names) { FSite->RemoveItems(names); }

void TKestrixActiveScriptingEngine::AddObjectToScript(TObject* object, const String& name) {
  AddItem(name, TDispatchWrapperRegistry::GetDispatchWrapper(object, false), false);
}

// Runs the work with an interrupt event in place: the action's own if it has one, otherwise
// FOwnInterrupt. Work must not enter Running again, because the inner end would clear the flags
// and event of the outer run; that is why callers inside a run use OpenSite and not DoOpen.
void TKestrixActiveScriptingEngine::Running(const std::function<void()>& work) {
  // This local reference keeps the action alive until the run is over.
  Ref<IZCAction> action = OnGetAction ? OnGetAction() : nullptr;
  auto* executing = action ? dynamic_cast<TZCAction*>(action->GetObjectImplmentation()) : nullptr;
  TEvent* runEvent = executing ? executing->GetRunEvent() : nullptr;
  {
    // Flag and event change under one lock, so an interrupt from another thread sees either no run
    // or a run with its event set.
    std::lock_guard<std::mutex> hold(FRunLock);
    FRunning.store(true);
    FOwnInterrupt.ResetEvent();
    FInterruptEvent = runEvent ? runEvent : &FOwnInterrupt;
  }
  // A destructor does the clean-up so that it also happens when the work throws. It is declared
  // before the run scope and so is destroyed after it, when the scope no longer needs the event.
  struct TStop {
    TKestrixActiveScriptingEngine& Self;
    ~TStop() {
      std::lock_guard<std::mutex> hold(Self.FRunLock);
      Self.FRunning.store(false);
      Self.FInterrupted.store(false);
      Self.FInterruptEvent = nullptr;
      Self.FSite->ClearInterrupt();
    }
  } stop{*this};
  // A wait the event cut short (a terminate of the action, say) stops the script as an interrupt does.
  TScriptRunScope scope(FInterruptEvent, action.get(), [this] {
    std::lock_guard<std::mutex> hold(FRunLock);
    FInterrupted.store(true);
    FSite->InterruptScript();
  });
  work();
}

void TKestrixActiveScriptingEngine::CallFunction(const String& name, std::span<Variant> naturalArgs, Variant& result) {
  FInterrupted.store(false);
  FRunFailed = false;
  result = Variant();
  // Opening and calling are one run, so that an interrupt during the open also stops the call.
  bool opened = FActive;
  try {
    Running([&] {
      if (!opened) OpenSite();
      opened = true;
      FSite->CallFunction(name, naturalArgs, result);
    });
  } catch (const std::exception&) {
    // An open that throws leaves opened false, so its exception passes on without being marked
    // here as a failed run.
    if (opened) FRunFailed = true;
    throw;
  }
}

void TKestrixActiveScriptingEngine::DispatchMethod(const String& name, std::span<Variant> args, Variant& result) {
  // The callers pass the arguments last-first; the back-end takes them in natural order.
  std::vector<Variant> natural(args.rbegin(), args.rend());
  CallFunction(name, natural, result);
  // Hands back what the call left in its arguments, in the caller's order. With three arguments,
  // natural[0] returns to args[2] and natural[2] to args[0]. A call that throws skips this.
  for (size_t i = 0; i < natural.size(); ++i) args[args.size() - 1 - i] = std::move(natural[i]);
}

void TKestrixActiveScriptingEngine::CallNoParamsMethod(const String& name, Variant& result) {
  CallFunction(name, {}, result);
}

void TKestrixActiveScriptingEngine::Run(Variant& result) { CallNoParamsMethod(String(), result); }

void TKestrixActiveScriptingEngine::Evaluate(const String& expression, Variant& result) {
  Running([&] {
    if (!FActive) OpenSite();
    // Cleared only after the open, so an error reported while opening does not count against the
    // expression.
    FRunFailed = false;
    FSite->Eval(expression, result);
  });
}

bool TKestrixActiveScriptingEngine::CheckSyntax(const String& scriptText, Integer& errLine, Integer& errChar,
                                                String& errMessage) {
  return FSite->CheckSyntax(scriptText, errLine, errChar, errMessage);
}

// Does nothing between runs, so a late interrupt cannot stop the next one. Holding the lock keeps
// the run from ending and clearing the event halfway through.
void TKestrixActiveScriptingEngine::InterruptScript() {
  std::lock_guard<std::mutex> hold(FRunLock);
  if (!FRunning.load()) return;
  FInterrupted.store(true);
  // The action's run event is its terminate token's, which the terminate that comes with this interrupt sets.
  if (FInterruptEvent == &FOwnInterrupt) FOwnInterrupt.SetEvent();
  FSite->InterruptScript();
}

void TKestrixActiveScriptingEngine::Reset() {
  FSite->Reset();
  FUserVars.clear();
  DoClose();
  FUsesProcessed = false;
  FScript.Clear();
}

// Keeps the script text and lets the site hold on to the script for a later run. If the engine is
// not active or the site declines, it falls back to a full Reset, which also empties the text.
void TKestrixActiveScriptingEngine::Park() {
  // The names the next run resolves get their ids from its own action.
  FUserVars.clear();
  if (!FActive || !FSite->Park()) {
    Reset();
    return;
  }
  FActive = false;
  // Included files are read again by the next open, which keeps the script only while they read the same.
  if (FHasUnits) FUsesProcessed = false;
}

bool TKestrixActiveScriptingEngine::Settle() {
  // Included files may change before the next run, which reads them again only through a new open.
  return FActive && !FHasUnits && FSite->Settle();
}

bool TKestrixActiveScriptingEngine::GetDisableDebugger() const { return FSite->GetDisableDebugger(); }

void TKestrixActiveScriptingEngine::SetDisableDebugger(bool value) { FSite->SetDisableDebugger(value); }

String TKestrixActiveScriptingEngine::InternalGetScriptText() {
  if (FUsesProcessed) return FTheScriptText;
  FTheScript.Assign(FScript);
  TStringList units;
  TUseUnitParser(&FTheScript, FLanguage).GetUsedUnits(&units);
  FHasUnits = units.Count() > 0;
  const String comment = TUseUnitParser::GetComment(FLanguage);
  for (Integer i = 0; i < units.Count(); ++i) {
    const String& name = units[i];
    if (!TPathUtils::FileExists(name)) throw Exception(u"Unabled to load file : " + name);
    TStringList lines;
    TFileReader::LoadFromFile(name, &lines);
    FTheScript.Add(String());
    FTheScript.Add(comment + u"USEUNIT " + name);
    FTheScript.AddStrings(lines);
  }
  FTheScriptText = FTheScript.Text();
  // Set last, so a missing unit that throws leaves the cache invalid and the next call builds the
  // text afresh.
  FUsesProcessed = true;
  return FTheScriptText;
}

void TKestrixActiveScriptingEngine::ScriptError(const TScriptErrorInfo& error) {
  if (OnError) {
    bool handled = false;
    OnError(error, error.Char + 1, error.Line + 1, handled);
  }
  FRunFailed = true;
}

Integer TKestrixActiveScriptingEngine::GetUserVarID(const String& name) {
  const Integer id = OnGetUserVarID ? OnGetUserVarID(name) : -1;
  // An id of -1 means the name is not a user variable, and it is not recorded.
  if (id == -1) return id;
  // The back-end asks again in each run; the list keeps one entry for each name and id.
  for (const auto& [known, knownID] : FUserVars)
    if (knownID == id && known == name) return id;
  FUserVars.emplace_back(name, id);
  return id;
}

// Finds the name recorded for the id, the first one if several share it; an id with no record is
// still passed on, with an empty name.
Variant TKestrixActiveScriptingEngine::GetUserVar(Integer id) {
  if (id < 0 || !OnGetUserVar) return Variant();
  for (const auto& [name, known] : FUserVars)
    if (known == id) return OnGetUserVar(name, id);
  return OnGetUserVar(String(), id);
}

HRESULT TKestrixActiveScriptingEngine::SetUserVar(Integer id, const Variant& value) {
  // A negative id or an absent handler is reported as an unknown member, whereas reading in the
  // same case yields an empty Variant.
  if (id < 0 || !OnSetUserVar) return DISP_E_MEMBERNOTFOUND;
  String name;
  for (const auto& [known, knownID] : FUserVars)
    if (knownID == id) {
      name = known;
      break;
    }
  OnSetUserVar(name, id, value);
  return S_OK;
}

std::vector<Integer> TKestrixActiveScriptingEngine::GetBreakPoints() {
  return OnGetBreakPoints ? OnGetBreakPoints() : std::vector<Integer>();
}

}  // namespace Kestrix
