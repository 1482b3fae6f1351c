/*
 * Connects the interpreter to its host: it compiles texts, runs them at the top level and carries
 * calls between the host and script objects. A text goes through CompileVBScript, then Adopt,
 * which keeps its unit and takes over its name table, then runs through ExecFrame, Eval or
 * CallProc. Script objects share a TVBLink with the engine; Close clears its Owner, so objects
 * that outlive the engine answer an HRESULT instead of reaching it. Errors travel as
 * EVBScriptRuntimeError and leave through TExcepInfo or FOnError. Open has to come before Call and
 * Evaluate, which run no script without a link.
 */
#include "Libraries/VBScript/Kestrix.ActiveScripting.VBScript.Internal.h"

// The back end's interface to the engine, the calls of the host into script objects and the run.

namespace Kestrix {

namespace VBScriptDetail {

// Number 438 with the name Foo gives "Object doesn't support this property or method: 'Foo'".
String VBNameText(Integer number, const String& name) {
  return VBScriptRuntimeErrorText(number) + u": '" + name + u"'";
}

[[noreturn]] void VBRaise(Integer number) { throw EVBScriptRuntimeError(number); }
[[noreturn]] void VBRaiseNamed(Integer number, const String& name) {
  throw EVBScriptRuntimeError(number, VBNameText(number, name));
}

// The HRESULT is the same for every error, so number, text and source reach the caller only
// through excepInfo. The record is reset first, so no field of an earlier call survives; a null
// excepInfo just loses the details.
HRESULT VBExceptionAnswer(const EVBScriptRuntimeError& e, TExcepInfo* excepInfo) {
  if (excepInfo) {
    *excepInfo = TExcepInfo{};
    excepInfo->bstrSource = e.Source().empty() ? String(cVBRuntimeSource) : e.Source();
    excepInfo->bstrDescription = e.Message();
    excepInfo->scode = VBScriptErrorHResult(e.Number());
  }
  return DISP_E_EXCEPTION;
}

// The error a failed late-bound call stands for.
[[noreturn]] void VBRaiseDispatch(HRESULT hr, const TExcepInfo& ex, const String& name) {
  // VBRaise and VBRaiseNamed never return, which is why these cases need no break.
  switch (hr) {
    case DISP_E_UNKNOWNNAME:
    case DISP_E_MEMBERNOTFOUND:
    case E_FAIL:
      VBRaiseNamed(438, name);
    case DISP_E_BADPARAMCOUNT:
      VBRaiseNamed(450, name);
    case DISP_E_TYPEMISMATCH:
      VBRaiseNamed(13, name);
    case DISP_E_OVERFLOW:
      VBRaise(6);
    case DISP_E_BADINDEX:
      VBRaise(9);
    case DISP_E_EXCEPTION: {
      // The callee's scode is preferred. Where it maps to 0 the number comes from wCode, and if
      // that is 0 too, from the raw scode, so the raised error does not end up with 0 while either
      // field says more.
      Integer number = VBScriptErrorNumberOf(ex.scode);
      if (number == 0) number = ex.wCode != 0 ? ex.wCode : ex.scode;
      throw EVBScriptRuntimeError(number, ex.bstrDescription.empty() ? VBScriptRuntimeErrorText(number)
                                                                     : ex.bstrDescription,
                                  ex.bstrSource);
    }
    case RPC_E_DISCONNECTED:
      throw EVBScriptRuntimeError(hr, u"The object invoked has disconnected from its clients.");
    case RPC_E_WRONG_THREAD:
      throw EVBScriptRuntimeError(
          hr, u"The application called an interface that was marshalled for a different thread.");
    // An HRESULT with no counterpart in the language becomes the error number as it is.
    default:
      throw EVBScriptRuntimeError(hr, u"Automation error: '" + name + u"'");
  }
}

// Any error caught while a statement ran, as the language's run-time error.
EVBScriptRuntimeError VBCurrentError() {
  // Rethrows the exception in flight to sort it by type, so this may be called only inside a catch
  // handler. EVBScriptRuntimeError derives from Exception and must be caught first, or its number
  // would turn into 5. A thrown type that none of the handlers matches passes on to the caller
  // unchanged.
  try {
    throw;
  } catch (const EVBScriptRuntimeError& e) {
    return e;
  } catch (const EVariantOverflowError&) {
    return EVBScriptRuntimeError(6);
  } catch (const EVariantBadIndexError&) {
    return EVBScriptRuntimeError(9);
  } catch (const EVariantArrayCreateError&) {
    return EVBScriptRuntimeError(7);
  } catch (const EVariantTypeCastError&) {
    return EVBScriptRuntimeError(13);
  } catch (const EVariantInvalidOpError&) {
    return EVBScriptRuntimeError(13);
  } catch (const Exception& e) {
    // The class name of a library exception becomes the source of the script error.
    return EVBScriptRuntimeError(5, e.Message(), e.ClassName());
  } catch (const std::bad_alloc&) {
    return EVBScriptRuntimeError(7);
  } catch (const std::exception& e) {
    return EVBScriptRuntimeError(5, UTF8ToString(e.what()));
  }
}

Variant VBObjectValue(IInterface* object) { return Variant::FromDispatch(Ref<IInterface>(object)); }

// An argument counts as given unless it lies past the end or holds the DISP_E_PARAMNOTFOUND error,
// automation's mark for a skipped one. In Err.Raise 5, , "text" the source is skipped and the
// description given.
bool VBArgGiven(std::span<Variant> a, size_t i) {
  HRESULT code = 0;
  return i < a.size() && !(VarIsError(a[i], code) && code == DISP_E_PARAMNOTFOUND);
}

const TDispatchTable<TVBErrObject>& TVBErrObject::DispatchMembers() {
  using S = TVBErrObject;
  using A = std::span<Variant>;
  using I = std::span<const Variant>;
  // Built once, on the first call, and then shared by every Err object; the entries keep no state
  // and get their object as s. Assigned values go through VBScriptLong or VBScriptText, so a value
  // that does not convert raises before the field changes.
  static const TDispatchTable<S> table{
      {u"Number", 0, dkProperty, 0, [](S& s, A) { return Variant(s.Number); },
       [](S& s, const Variant& v, I) { s.Number = VBScriptLong(v); }},
      {u"Description", 1, dkProperty, 0, [](S& s, A) { return Variant(s.Description); },
       [](S& s, const Variant& v, I) { s.Description = VBScriptText(v); }},
      {u"Source", 2, dkProperty, 0, [](S& s, A) { return Variant(s.Source); },
       [](S& s, const Variant& v, I) { s.Source = VBScriptText(v); }},
      {u"HelpFile", 3, dkProperty, 0, [](S& s, A) { return Variant(s.HelpFile); },
       [](S& s, const Variant& v, I) { s.HelpFile = VBScriptText(v); }},
      {u"HelpContext", 4, dkProperty, 0, [](S& s, A) { return Variant(s.HelpContext); },
       [](S& s, const Variant& v, I) { s.HelpContext = VBScriptLong(v); }},
      {u"Clear", 5, dkMethod, 0,
       [](S& s, A) {
         s.Clear();
         return Variant();
       }},
      {u"Raise", 6, dkMethod, 1,
       [](S& s, A a) {
         // All three arguments are converted before FRaised is set, so a failing conversion leaves
         // no half-made error behind.
         const Integer number = VBScriptLong(a[0]);
         const String source = VBArgGiven(a, 1) ? VBScriptText(a[1]) : String();
         const String description = VBArgGiven(a, 2) ? VBScriptText(a[2]) : String();
         // The error is stored, not thrown, so the call of Raise itself ends normally.
         s.FRaised.emplace(number, description, source);
         return Variant();
       }},
  };
  return table;
}

void TVBScriptBackend::Open(const String& text, const std::vector<TScriptItem>& items) {
  // Makes opening an open engine legal: the earlier script is wound down first, with its
  // Class_Terminate code.
  Close();
  // Every open starts fresh: nothing of an earlier text is seen, and no state is shared with other
  // engines but the immutable built-in tables, so engines on other threads need no lock.
  FLink = Make<TVBLink>();
  // The opening thread becomes the engine's thread; TVBInstance and TVBProcRef compare against it
  // on every call.
  FLink->Thread = std::this_thread::get_id();
  FLink->Owner.store(this);
  FItems = items;
  FErr = Make<TVBErrObject>();
  TVBCompileResult compiled = CompileVBScript(text, TVBCompileMode::Statements);
  if (!compiled.Ok()) {
    // After a compile error the engine stays open with its items and an Err object but no script
    // names, so Evaluate still works.
    ReportCompile(compiled.Error);
    return;
  }
  // Has to precede the run: the body addresses script-level variables by index, and Adopt makes
  // their slots. It also keeps the unit alive while the reference below is used.
  Adopt(compiled.Unit);
  FOptionExplicit = compiled.Unit->OptionExplicit;
  TVBScriptUnit& unit = *compiled.Unit;
  RunTop([&] {
    TVBFrame frame;
    frame.With.resize(static_cast<size_t>(unit.WithDepth));
    ExecFrame(unit.Body, frame);
  });
}

// Replaces the item whose name is exactly equal, or else appends a new one. Either way the cached
// names are dropped and FEpoch moves on, so that a binding made earlier is not taken for current.
void TVBScriptBackend::AddItem(const TScriptItem& item) {
  for (auto& existing : FItems)
    if (existing.Name == item.Name) {
      existing = item;
      FNameCache.clear();
      ++FEpoch;
      return;
    }
  FItems.push_back(item);
  FNameCache.clear();
  // Names bound to implicit variables may be the new item's.
  ++FEpoch;
}

void TVBScriptBackend::Close() {
  // Without a link there is nothing open, so a second Close does nothing.
  if (!FLink) return;
  // What the script still holds is released while the engine is there, so Class_Terminate runs.
  for (size_t i = 0; i < FGlobals.size(); ++i) {
    // The value is moved out before it is destroyed, so Class_Terminate finds the slot already
    // Empty rather than half destroyed. The loop goes by index and reads the size again each time
    // because that code may add globals.
    Variant gone;
    gone.Swap(FGlobals[i]);
  }
  // Cut only after the globals are gone, since TVBInstance::BeforeDestruction needs the owner to
  // run Class_Terminate. From here on, objects the host still holds answer RPC_E_DISCONNECTED.
  FLink->Owner.store(nullptr);
  FLink = nullptr;
  FGlobals.clear();
  FGlobalTable = TVBGlobalTable();
  FNameCache.clear();
  FFixed.clear();
  FLocked.clear();
  FItems.clear();
  FErr = nullptr;
  // Released after the tables, whose entries point at procedures inside these compiled units.
  FUnits.clear();
}

// False means that no script procedure of this name could be called: the engine is closed, the
// name is empty, or it names something else, such as a variable. It does not report how a run
// went.
bool TVBScriptBackend::Call(const String& name, std::span<Variant> args, Variant& result) {
  result = Variant();
  if (!FLink || name.empty()) return false;
  const Integer g = FGlobalTable.Find(name);
  if (g < 0 || FGlobalTable.At(g).Kind != TVBGlobalKind::Procedure) return false;
  const TVBProcedure* proc = FGlobalTable.At(g).Procedure;
  std::vector<TVBArg> bound(args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    // Arguments are converted in place and bound by address, so a procedure that assigns to a
    // ByRef parameter changes the host's own array.
    args[i] = VBScriptFromHost(std::move(args[i]));
    bound[i].Ref = &args[i];
  }
  RunTop([&] { result = CallProc(proc, nullptr, bound, nullptr); });
  return true;
}

// The result stays Null when the engine is closed, the text does not compile or the evaluation
// fails; the last two are also reported to the host.
void TVBScriptBackend::Evaluate(const String& expression, Variant& result) {
  result = Variant::Null();
  if (!FLink) return;
  TVBCompileScope scope{&FGlobalTable, nullptr};
  TVBCompileResult compiled = CompileVBScript(expression, TVBCompileMode::Expression, &scope);
  if (!compiled.Ok()) {
    ReportCompile(compiled.Error);
    return;
  }
  Adopt(compiled.Unit);
  const TVBExpr* e = compiled.Unit->Expression;
  // Cleared first, so that a failure is not placed at the position of an earlier one.
  FErrorExpr = nullptr;
  RunTop([&] {
    TVBFrame frame;
    try {
      result = Eval(e, frame);
    } catch (const TVBInterrupted&) {
      // An interruption is not a script error: it goes on to RunTop without a report.
      throw;
    } catch (...) {
      const EVBScriptRuntimeError error = VBCurrentError();
      // Uses the innermost expression noted as failing, or the whole expression when none was
      // noted.
      const TVBExpr* at = FErrorExpr ? FErrorExpr : e;
      FErrorExpr = nullptr;
      Report(error, at->Line, at->Column);
    }
  });
}

// Compiles without a scope and adopts nothing, so the engine's names and values are untouched and
// no Open is needed. On success error keeps its old content.
bool TVBScriptBackend::CheckSyntax(const String& text, TScriptErrorInfo& error) {
  TVBCompileResult compiled = CompileVBScript(text, TVBCompileMode::Statements);
  if (compiled.Ok()) return true;
  error = CompileErrorInfo(compiled.Error);
  return false;
}

// Unlike Evaluate, this serves running script code: errors are thrown into the calling statement
// rather than reported to the host.
Variant TVBScriptBackend::Eval(const String& text) {
  TVBFrame frame;
  const TVBScriptUnit& unit = CompileInScope(text, TVBCompileMode::Expression, FCurrentFrame, frame);
  return Eval(unit.Expression, frame);
}

void TVBScriptBackend::Execute(const String& text, bool global) {
  TVBFrame frame;
  // With global set there is no caller frame, so the text sees neither the locals nor the Me of
  // the running procedure.
  const TVBScriptUnit& unit =
      CompileInScope(text, TVBCompileMode::Statements, global ? nullptr : FCurrentFrame, frame);
  ExecFrame(unit.Body, frame);
}

// A text of Eval or Execute, compiled to see the names of the code that runs it; frame is made to run it in.
const TVBScriptUnit& TVBScriptBackend::CompileInScope(const String& text, TVBCompileMode mode, TVBFrame* caller,
                                                      TVBFrame& frame) {
  TVBCompileScope scope{&FGlobalTable, caller ? caller->Proc : nullptr};
  TVBCompileResult compiled = CompileVBScript(text, mode, &scope);
  // A compile error becomes a run-time error with the compiler's number, so it reaches the script
  // that called Eval or Execute.
  if (!compiled.Ok()) throw EVBScriptRuntimeError(compiled.Error.Number, compiled.Error.Description);
  Adopt(compiled.Unit);
  frame.Outer = caller;
  frame.Me = caller ? caller->Me : nullptr;
  frame.With.resize(static_cast<size_t>(compiled.Unit->WithDepth));
  return *compiled.Unit;
}

Variant TVBScriptBackend::CreateObject(const String& progID) {
  Ref<IInterface> object;
  try {
    object = CreateOleObject(progID);
  } catch (const Exception&) {
    object = nullptr;
  }
  // A failed creation and an empty result look alike to the script: both are error 429 with the
  // ProgID.
  if (!object) VBRaiseNamed(429, progID);
  return VBObjectValue(object.get());
}

String TVBScriptBackend::ClassNameOf(const Variant& value) {
  TVBInstance* inst = InstanceOf(value);
  // Empty for anything but a script class instance; TypeName then says "Object".
  return inst ? inst->Class->Name : String();
}

HRESULT TVBScriptBackend::InvokeInstance(TVBInstance& inst, DISPID dispID, Word flags, TDispParams& params,
                                         Variant* result, TExcepInfo* excepInfo) {
  // DISPID_VALUE is 0 and stands for the default member as -1; other members sit one above their
  // index, so 3 is Members[2]. A negative DISPID such as -4 ends below -1 and is refused.
  const Integer member = dispID == DISPID_VALUE ? -1 : dispID - 1;
  if (member >= static_cast<Integer>(inst.Class->Members.size()) || member < -1) return DISP_E_MEMBERNOTFOUND;
  // A private member has a DISPID too, but the host may not use it.
  if (member >= 0 && !inst.Class->Members[static_cast<size_t>(member)].Public) return DISP_E_MEMBERNOTFOUND;
  return FromHost(params, flags, result, excepInfo, [&](std::span<TVBArg> args, const Variant* value, TVBAccess access) {
    return InstanceCall(inst, member, access, args, value, false, String());
  });
}

HRESULT TVBScriptBackend::InvokeProcRef(TVBProcRef& ref, DISPID dispID, Word flags, TDispParams& params,
                                        Variant* result, TExcepInfo* excepInfo) {
  // A procedure reference has just one thing to invoke, the procedure itself, so any other DISPID
  // is unknown.
  if (dispID != DISPID_VALUE) return DISP_E_MEMBERNOTFOUND;
  return FromHost(params, flags, result, excepInfo, [&](std::span<TVBArg> args, const Variant*, TVBAccess) {
    return CallProc(ref.Proc, nullptr, args, nullptr);
  });
}

// Reached while an object is being destroyed, possibly in the middle of another statement. Nothing
// may escape, and the interrupted code must find its own frame again, which the guard sees to even
// when the procedure throws. The positions noted for a failed run are dropped so they are not
// taken for a later error's.
void TVBScriptBackend::RunTerminate(TVBInstance& inst) noexcept {
  try {
    TVBFrame* saved = FCurrentFrame;
    struct TRestore {
      TVBScriptBackend& Self;
      TVBFrame* Saved;
      ~TRestore() { Self.FCurrentFrame = Saved; }
    } restore{*this, saved};
    CallProc(inst.Class->Terminate, &inst, {}, nullptr);
  } catch (...) {
    // An error in Class_Terminate has no caller to go to.
    FErrorStmt = nullptr;
    FErrorExpr = nullptr;
  }
}

void TVBScriptBackend::ForgetFields(TVBInstance& inst) {
  // FFixed is keyed by address. A field's entry has to go before its memory does, or an unrelated
  // variable placed there later would count as fixed.
  for (Variant& field : inst.Fields) FFixed.erase(&field);
}

void TVBScriptBackend::Report(const EVBScriptRuntimeError& e, Integer line, Integer column) {
  if (FOnError)
    FOnError({e.Source().empty() ? String(cVBRuntimeSource) : e.Source(), e.Message(), line > 0 ? line - 1 : -1,
              column});
}

TScriptErrorInfo TVBScriptBackend::CompileErrorInfo(const TVBScriptError& error) {
  return {cVBScriptErrorSource, error.Description, error.Line > 0 ? error.Line - 1 : -1, error.Column};
}

void TVBScriptBackend::ReportCompile(const TVBScriptError& error) {
  if (FOnError) FOnError(CompileErrorInfo(error));
}

// Takes a compiled text's names: its table extends the one before, so earlier indexes stay.
void TVBScriptBackend::Adopt(const Ref<TVBScriptUnit>& unit) {
  // Units are kept until Close, because procedures and classes declared in one text are used by
  // later texts.
  FUnits.push_back(unit);
  // New script-level names come before the host's and the built-ins.
  if (unit->Globals.Count() != FGlobalTable.Count()) ++FEpoch;
  // Values keep their slots and new names get Empty ones at the end: growing from 3 names to 5
  // adds slots 3 and 4.
  FGlobalTable = unit->Globals;
  while (FGlobals.size() < static_cast<size_t>(FGlobalTable.Count())) FGlobals.emplace_back();
}

// FCurrentFrame is what Eval and Execute take as their surrounding scope, so it must follow the
// running body and be put back even when a statement throws.
void TVBScriptBackend::ExecFrame(const TVBStmt* body, TVBFrame& frame) {
  TVBFrame* saved = FCurrentFrame;
  FCurrentFrame = &frame;
  struct TRestore {
    TVBScriptBackend& Self;
    TVBFrame* Saved;
    ~TRestore() { Self.FCurrentFrame = Saved; }
  } restore{*this, saved};
  ExecBlock(body, frame);
}

HRESULT TVBInstance::Invoke(DISPID dispID, const TGUID&, LCID, Word flags, TDispParams& params, Variant* varResult,
                            TExcepInfo* excepInfo, Cardinal*) {
  // The thread is checked before the owner is looked at, since the interpreter runs without locks
  // and may be entered only on its own thread.
  if (std::this_thread::get_id() != Link->Thread) return RPC_E_WRONG_THREAD;
  TVBScriptBackend* owner = Link->Owner.load();
  if (!owner) return RPC_E_DISCONNECTED;
  return owner->InvokeInstance(*this, dispID, flags, params, varResult, excepInfo);
}

void TVBInstance::BeforeDestruction() {
  TZCInterfacedDispatchWrapper::BeforeDestruction();
  // A release on another thread cannot run script code, so Class_Terminate is skipped there.
  if (std::this_thread::get_id() != Link->Thread) return;
  TVBScriptBackend* owner = Link->Owner.load();
  if (!owner) return;
  // An instance not marked Initialized gets no Class_Terminate. The fields are forgotten only
  // afterwards, as the terminate code may still use them.
  if (Initialized && Class->Terminate) owner->RunTerminate(*this);
  owner->ForgetFields(*this);
}

HRESULT TVBProcRef::Invoke(DISPID dispID, const TGUID&, LCID, Word flags, TDispParams& params, Variant* varResult,
                           TExcepInfo* excepInfo, Cardinal*) {
  // The same two guards as in TVBInstance::Invoke, in the same order.
  if (std::this_thread::get_id() != Link->Thread) return RPC_E_WRONG_THREAD;
  TVBScriptBackend* owner = Link->Owner.load();
  if (!owner) return RPC_E_DISCONNECTED;
  return owner->InvokeProcRef(*this, dispID, flags, params, varResult, excepInfo);
}

}  // namespace VBScriptDetail

std::unique_ptr<TScriptBackend> CreateVBScriptBackend(const TVBScriptLimits& limits) {
  return std::make_unique<VBScriptDetail::TVBScriptBackend>(limits);
}

}  // namespace Kestrix
