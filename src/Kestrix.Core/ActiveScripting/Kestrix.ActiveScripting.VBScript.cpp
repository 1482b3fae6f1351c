/*
 * Runs VBScript by walking the tree that CompileVBScript builds. Open, Call and Evaluate enter
 * through RunTop; statements then run through Exec, expressions through Eval, and each procedure
 * call gets a TVBFrame of its own. Names the compiler left open are looked up in the script, the
 * built-ins and the host's items, and cached by epoch. Errors travel as C++ exceptions until a
 * frame under Resume Next takes them or they are reported to the callback. Script objects a host
 * keeps reach the engine through a shared TVBLink, which tells them its thread and whether it is
 * still open.
 */
#include "ActiveScripting/Kestrix.ActiveScripting.VBScript.h"

#include <atomic>
#include <deque>
#include <limits>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "Core/Scripting/Kestrix.Core.Scripting.VBScript.Builtins.h"
#include "Core/Scripting/Kestrix.Core.Scripting.VBScript.Values.h"
#include "RTL/ComObj.h"

// The native stack check the JScript engine uses (Kestrix.ActiveScripting.Duktape.cpp).
int LumacronDukStackLow(void);

namespace Kestrix {

namespace {

// The source of the run-time errors the interpreter raises itself.
constexpr const char16_t* cVBRuntimeSource = u"VBScript runtime error";

// The interrupt: no handler of the script can take it.
struct TVBInterrupted {};

class TVBScriptBackend;

// What script objects kept by a host know of the engine that made them: nil once it closed.
struct TVBLink : TInterfacedObject {
  // Set by Open and cleared by Close before the engine's tables go, so an object a host still
  // holds answers RPC_E_DISCONNECTED instead of running code in a closed engine.
  std::atomic<TVBScriptBackend*> Owner{nullptr};
  // The thread that opened the script. Calls into script objects from any other thread are refused
  // before Owner is even read.
  std::thread::id Thread;
};

String VBNameText(Integer number, const String& name) {
  return VBScriptRuntimeErrorText(number) + u": '" + name + u"'";
}

[[noreturn]] void VBRaise(Integer number) { throw EVBScriptRuntimeError(number); }
[[noreturn]] void VBRaiseNamed(Integer number, const String& name) {
  throw EVBScriptRuntimeError(number, VBNameText(number, name));
}

HRESULT VBExceptionAnswer(const EVBScriptRuntimeError& e, TExcepInfo* excepInfo) {
  if (excepInfo) {
    *excepInfo = TExcepInfo{};
    // The number travels to the caller in scode, and VBRaiseDispatch takes it from there when the
    // caller is itself a script. The return value is DISP_E_EXCEPTION even when the caller wants
    // no details.
    excepInfo->bstrSource = e.Source().empty() ? String(cVBRuntimeSource) : e.Source();
    excepInfo->bstrDescription = e.Message();
    excepInfo->scode = VBScriptErrorHResult(e.Number());
  }
  return DISP_E_EXCEPTION;
}

// The error a failed late-bound call stands for.
[[noreturn]] void VBRaiseDispatch(HRESULT hr, const TExcepInfo& ex, const String& name) {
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
      Integer number = VBScriptErrorNumberOf(ex.scode);
      // When scode gives no number of the language, a wCode other than zero is used, and failing
      // that the raw scode. The description and source of the object are passed on; only an empty
      // description is replaced by the standard text.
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
    default:
      throw EVBScriptRuntimeError(hr, u"Automation error: '" + name + u"'");
  }
}

// Any error caught while a statement ran, as the language's run-time error.
EVBScriptRuntimeError VBCurrentError() {
  // Throws the exception in flight once more to sort it by type, so this may be called only inside
  // a catch block: a bare throw without one ends the process. The special variant errors stand
  // before the general Exception because the first matching handler wins. An interrupt matches
  // none of them, which is why callers catch it first.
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
    return EVBScriptRuntimeError(5, e.Message(), e.ClassName());
  } catch (const std::bad_alloc&) {
    return EVBScriptRuntimeError(7);
  } catch (const std::exception& e) {
    return EVBScriptRuntimeError(5, UTF8ToString(e.what()));
  }
}

// True for Nothing as well, which is an object value holding a nil interface. Code that goes on to
// use the object has to test AsInterface too and raise 91.
bool VBIsObject(const Variant& v) { return v.VType() == varDispatch || v.VType() == varUnknown; }

Variant VBObjectValue(IInterface* object) { return Variant::FromDispatch(Ref<IInterface>(object)); }

// An argument: a value, or the caller's variable for a by-reference parameter.
struct TVBArg {
  Variant Value;
  // Not owned. It points at a variable or an array element that has to stay in place until the
  // call returns; a write through it is seen by the caller at once.
  Variant* Ref = nullptr;
  // Lets CallProc lock the array for the length of the call, since resizing it would leave Ref
  // pointing at freed storage.
  Variant* Array = nullptr;  // the array variable whose element Ref is
  const Variant& Get() const { return Ref ? *Ref : Value; }
};

enum class TVBAccess : Byte { Read, Call, Let, Set };

// Exit statements are returned, not thrown. ExecBlock stops at the first value other than Normal
// and hands it up until the loop it is meant for takes it, or until the frame ends.
enum class TVBFlow : Byte { Normal, ExitFor, ExitDo, ExitProc };

// One running procedure, the script-level code, or an Execute or Eval text inside one of them.
struct TVBFrame {
  const TVBProcedure* Proc = nullptr;
  class TVBInstance* Me = nullptr;
  TVBFrame* Outer = nullptr;  // the frame an Execute or Eval text runs in
  // Storage of the parameters and locals, parameters first. It must not grow once Slots points
  // into it.
  std::vector<Variant> Own;
  // Where the code finds its variables: entry i points at Own[i], or at the caller's variable for
  // a parameter bound by reference. Reads and writes of a local go through here, so neither has to
  // know which it is.
  std::vector<Variant*> Slots;
  Variant Result;
  // One place for each nesting level of With blocks, sized by the compiler's count; a member
  // written with a leading dot finds its object by its level.
  std::vector<Variant> With;
  bool ResumeNext = false;
  std::unordered_map<String, Variant> Implicit;  // undeclared names of a procedure, by folded name
  std::unordered_map<const String*, Variant*> ImplicitByName;  // each use of a name bound to its entry above
};

// An instance of a script class.
class TVBInstance final : public TZCInterfacedDispatchWrapper {
 public:
  TVBInstance(Ref<TVBLink> link, Ref<TVBScriptUnit> unit, const TVBClass* cls)
      : Link(std::move(link)), Unit(std::move(unit)), Class(cls), Fields(cls->Fields.size()) {}

  bool IsMethod(DISPID id) override {
    // DISPID 0 stands for the default member and member m has DISPID m + 1. A class without a
    // default member gives -1 here and so is no method.
    const Integer m = id == DISPID_VALUE ? Class->DefaultMember : id - 1;
    return m >= 0 && m < static_cast<Integer>(Class->Members.size()) &&
           Class->Members[static_cast<size_t>(m)].Kind == TVBMemberKind::Method;
  }
  HRESULT Invoke(DISPID dispID, const TGUID& iid, LCID localeID, Word flags, TDispParams& params,
                 Variant* varResult, TExcepInfo* excepInfo, Cardinal* argErr) override;
  void BeforeDestruction() override;

  Ref<TVBLink> Link;
  Ref<TVBScriptUnit> Unit;  // keeps the class alive
  const TVBClass* Class;
  std::vector<Variant> Fields;
  // Set after Class_Initialize has returned, so an instance whose initializer failed is destroyed
  // without running Class_Terminate.
  bool Initialized = false;

 protected:
  DISPID GetIDOfName(const String& name) override {
    const Integer m = Class->FindMember(name);
    // A private member looks to the host like a name that does not exist.
    if (m < 0 || !Class->Members[static_cast<size_t>(m)].Public) return -1;
    return m + 1;
  }
};

// What GetRef gives: DISPID 0 runs the procedure.
class TVBProcRef final : public TZCInterfacedDispatchWrapper {
 public:
  TVBProcRef(Ref<TVBLink> link, Ref<TVBScriptUnit> unit, const TVBProcedure* proc)
      : Link(std::move(link)), Unit(std::move(unit)), Proc(proc) {}
  bool IsMethod(DISPID id) override { return id == DISPID_VALUE; }
  HRESULT Invoke(DISPID dispID, const TGUID& iid, LCID localeID, Word flags, TDispParams& params,
                 Variant* varResult, TExcepInfo* excepInfo, Cardinal* argErr) override;

  Ref<TVBLink> Link;
  Ref<TVBScriptUnit> Unit;
  const TVBProcedure* Proc;

 protected:
  DISPID GetIDOfName(const String&) override { return -1; }
};

// Err: the last error a handler took.
class TVBErrObject final : public TZCTableDispatchWrapper<TVBErrObject> {
 public:
  static const TDispatchTable<TVBErrObject>& DispatchMembers();
  HRESULT Invoke(DISPID dispID, const TGUID& iid, LCID localeID, Word flags, TDispParams& params,
                 Variant* varResult, TExcepInfo* excepInfo, Cardinal* argErr) override {
    // Raise only leaves its error in FRaised; once the table call is back it is turned into the
    // exception answer here. The field is emptied beforehand so that nothing left from an earlier
    // call is answered again.
    FRaised.reset();
    const HRESULT hr =
        TZCTableDispatchWrapper::Invoke(dispID, iid, localeID, flags, params, varResult, excepInfo, argErr);
    if (FRaised) {
      const EVBScriptRuntimeError e = *FRaised;
      FRaised.reset();
      return VBExceptionAnswer(e, excepInfo);
    }
    return hr;
  }
  void Set(const EVBScriptRuntimeError& e) {
    Number = e.Number();
    Description = e.Message();
    Source = e.Source().empty() ? String(cVBRuntimeSource) : e.Source();
  }
  void Clear() {
    Number = 0;
    Description.clear();
    Source.clear();
    HelpFile.clear();
    HelpContext = 0;
  }

  Integer Number = 0;
  String Description, Source, HelpFile;
  Integer HelpContext = 0;

 private:
  std::optional<EVBScriptRuntimeError> FRaised;
};

bool VBArgGiven(std::span<Variant> a, size_t i) {
  // An argument counts as left out both when the list is too short and when its place was skipped,
  // which arrives as the error value DISP_E_PARAMNOTFOUND. In Err.Raise 5, , "text" the second
  // place is skipped: the source stays empty and "text" is still taken as the description.
  HRESULT code = 0;
  return i < a.size() && !(VarIsError(a[i], code) && code == DISP_E_PARAMNOTFOUND);
}

const TDispatchTable<TVBErrObject>& TVBErrObject::DispatchMembers() {
  using S = TVBErrObject;
  using A = std::span<Variant>;
  using I = std::span<const Variant>;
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
         const Integer number = VBScriptLong(a[0]);
         const String source = VBArgGiven(a, 1) ? VBScriptText(a[1]) : String();
         const String description = VBArgGiven(a, 2) ? VBScriptText(a[2]) : String();
         s.FRaised.emplace(number, description, source);
         return Variant();
       }},
  };
  return table;
}

// What a name the compiler left for run time stands for.
struct TVBHostName {
  enum TKind : Byte { None, Global, Builtin, Constant, Err, GetRef, GetObject, Item, Member } Kind = None;
  Integer Index = -1;  // Global: the entry; Item, Member: the item
  DISPID ID = -1;
  const TVBScriptBuiltin* Builtin_ = nullptr;
  const Variant* Constant_ = nullptr;
  uint64_t Epoch = 0;  // what the name was found to be holds while the back-end's epoch is this one
};

class TVBScriptBackend final : public TScriptBackend, public IVBScriptBuiltinHost {
 public:
  explicit TVBScriptBackend(const TVBScriptLimits& limits) : FLimits(limits) {}
  ~TVBScriptBackend() override { Close(); }

  // ---- TScriptBackend ----

  void SetErrorCallback(TScriptErrorCallback callback) override { FOnError = std::move(callback); }
  bool IsOpen() const override { return FLink != nullptr; }
  // Only an atomic flag is set, so this may come from another thread. The running script notices
  // it at its next CheckInterrupt, and the flag stays up until ClearInterrupt.
  void Interrupt() override { FInterrupt.store(true); }
  void ClearInterrupt() override { FInterrupt.store(false); }

  void Open(const String& text, const std::vector<TScriptItem>& items) override {
    Close();
    // Every open starts fresh: nothing of an earlier text is seen, and no state is shared with other
    // engines but the immutable built-in tables, so engines on other threads need no lock.
    FLink = Make<TVBLink>();
    FLink->Thread = std::this_thread::get_id();
    FLink->Owner.store(this);
    FItems = items;
    FErr = Make<TVBErrObject>();
    TVBCompileResult compiled = CompileVBScript(text, TVBCompileMode::Statements);
    if (!compiled.Ok()) {
      // A text that does not compile is reported, not thrown. The engine then counts as open but
      // has no script-level names, so Call finds no procedure and returns false.
      ReportCompile(compiled.Error);
      return;
    }
    // Has to come before the run: it gives each script-level name its place in FGlobals, which the
    // body reads and writes by index.
    Adopt(compiled.Unit);
    // Taken from the opened text alone; undeclared names in texts that Execute or Evaluate add
    // later are judged by the same setting.
    FOptionExplicit = compiled.Unit->OptionExplicit;
    TVBScriptUnit& unit = *compiled.Unit;
    RunTop([&] {
      TVBFrame frame;
      frame.With.resize(static_cast<size_t>(unit.WithDepth));
      ExecFrame(unit.Body, frame);
    });
  }

  void AddItem(const TScriptItem& item) override {
    for (auto& existing : FItems)
      if (existing.Name == item.Name) {
        existing = item;
        // Names already looked up may now mean this item, the ones found nowhere included, so the
        // whole cache goes.
        FNameCache.clear();
        return;
      }
    FItems.push_back(item);
    FNameCache.clear();
  }

  void Close() override {
    if (!FLink) return;
    // What the script still holds is released while the engine is there, so Class_Terminate runs.
    for (size_t i = 0; i < FGlobals.size(); ++i) {
      Variant gone;
      // The value is moved out before it is released, so code in Class_Terminate finds the
      // variable already empty. The loop reads the size anew each turn because that code may still
      // add script-level variables.
      gone.Swap(FGlobals[i]);
    }
    // From here on objects a host still holds are cut off. It comes before the tables are emptied,
    // as a late call would otherwise find them half gone.
    FLink->Owner.store(nullptr);
    FLink = nullptr;
    FGlobals.clear();
    FGlobalTable = TVBGlobalTable();
    FNameCache.clear();
    FFixed.clear();
    FLocked.clear();
    FItems.clear();
    FErr = nullptr;
    FUnits.clear();
  }

  bool Call(const String& name, std::span<Variant> args, Variant& result) override {
    result = Variant();
    if (!FLink || name.empty()) return false;
    const Integer g = FGlobalTable.Find(name);
    // Only a procedure can be called this way; for a variable, a class or an unknown name the
    // answer is false and nothing runs.
    if (g < 0 || FGlobalTable.At(g).Kind != TVBGlobalKind::Procedure) return false;
    const TVBProcedure* proc = FGlobalTable.At(g).Procedure;
    std::vector<TVBArg> bound(args.size());
    for (size_t i = 0; i < args.size(); ++i) {
      // Converted in place and then bound by reference, so after the call args holds what the
      // procedure assigned to its by-reference parameters.
      args[i] = VBScriptFromHost(std::move(args[i]));
      bound[i].Ref = &args[i];
    }
    // A run-time error inside goes to the error callback. The call still answers true, with an
    // empty result, because the procedure was found.
    RunTop([&] { result = CallProc(proc, nullptr, bound, nullptr); });
    return true;
  }

  void Evaluate(const String& expression, Variant& result) override {
    result = Variant::Null();
    if (!FLink) return;
    // Compiled without a procedure in scope, so the expression sees the script-level names but no
    // locals.
    TVBCompileScope scope{&FGlobalTable, nullptr};
    TVBCompileResult compiled = CompileVBScript(expression, TVBCompileMode::Expression, &scope);
    if (!compiled.Ok()) {
      ReportCompile(compiled.Error);
      return;
    }
    Adopt(compiled.Unit);
    const TVBExpr* e = compiled.Unit->Expression;
    FErrorExpr = nullptr;
    RunTop([&] {
      TVBFrame frame;
      try {
        result = Eval(e, frame);
      } catch (const TVBInterrupted&) {
        throw;
      } catch (...) {
        const EVBScriptRuntimeError error = VBCurrentError();
        // Reported here because RunTop knows the places of statements only, and a bare expression
        // has none. FErrorExpr is the innermost part that failed; in a sum whose right operand
        // fails, the position is that of the operand and not of the sum. The result stays Null.
        const TVBExpr* at = FErrorExpr ? FErrorExpr : e;
        FErrorExpr = nullptr;
        Report(error, at->Line, at->Column);
      }
    });
  }

  bool CheckSyntax(const String& text, TScriptErrorInfo& error) override {
    // Nothing is adopted or run, so an open script is not touched. The error goes to the caller
    // alone and not to the callback.
    TVBCompileResult compiled = CompileVBScript(text, TVBCompileMode::Statements);
    if (compiled.Ok()) return true;
    error = CompileErrorInfo(compiled.Error);
    return false;
  }

  // ---- IVBScriptBuiltinHost ----

  Variant Eval(const String& text) override {
    TVBFrame frame;
    // FCurrentFrame is the frame of the code that called Eval, so the text sees that code's locals
    // and its Me.
    const TVBScriptUnit& unit = CompileInScope(text, TVBCompileMode::Expression, FCurrentFrame, frame);
    return Eval(unit.Expression, frame);
  }

  void Execute(const String& text, bool global) override {
    TVBFrame frame;
    // Without a caller frame the text runs as script-level code: it has no Me and sees none of the
    // running procedure's locals.
    const TVBScriptUnit& unit =
        CompileInScope(text, TVBCompileMode::Statements, global ? nullptr : FCurrentFrame, frame);
    ExecFrame(unit.Body, frame);
  }

  // A text of Eval or Execute, compiled to see the names of the code that runs it; frame is made to run it in.
  const TVBScriptUnit& CompileInScope(const String& text, TVBCompileMode mode, TVBFrame* caller, TVBFrame& frame) {
    // The caller's procedure goes into the scope and its frame into frame.Outer, which is where
    // SlotOf looks up an OuterLocal name. The two have to belong together, as the slot index is
    // only good for that procedure.
    TVBCompileScope scope{&FGlobalTable, caller ? caller->Proc : nullptr};
    TVBCompileResult compiled = CompileVBScript(text, mode, &scope);
    // A syntax error in the text is a run-time error of the statement that ran it, so On Error
    // Resume Next can take it.
    if (!compiled.Ok()) throw EVBScriptRuntimeError(compiled.Error.Number, compiled.Error.Description);
    Adopt(compiled.Unit);
    frame.Outer = caller;
    frame.Me = caller ? caller->Me : nullptr;
    frame.With.resize(static_cast<size_t>(compiled.Unit->WithDepth));
    return *compiled.Unit;
  }

  Variant CreateObject(const String& progID) override {
    Ref<IInterface> object;
    try {
      object = CreateOleObject(progID);
    } catch (const Exception&) {
      object = nullptr;
    }
    // A failed creation and a nil answer look the same to the script: error 429 with the ProgID in
    // its text, which a handler can take.
    if (!object) VBRaiseNamed(429, progID);
    return VBObjectValue(object.get());
  }

  String ClassNameOf(const Variant& value) override {
    TVBInstance* inst = InstanceOf(value);
    return inst ? inst->Class->Name : String();
  }
  size_t MaxLength() const override { return FLimits.MaxLength; }
  TVBScriptRandom& Random() override { return FRandom; }
  void CheckInterrupt() override {
    if (FInterrupt.load(std::memory_order_relaxed)) throw TVBInterrupted{};
  }

  // ---- Calls from the host into script objects ----

  HRESULT InvokeInstance(TVBInstance& inst, DISPID dispID, Word flags, TDispParams& params, Variant* result,
                         TExcepInfo* excepInfo) {
    // DISPID 0 becomes -1, the default member, and DISPID 3 becomes member 2. Other negative IDs
    // fall below -1 and are refused: DISPID_NEWENUM, which is -4, becomes -5.
    const Integer member = dispID == DISPID_VALUE ? -1 : dispID - 1;
    if (member >= static_cast<Integer>(inst.Class->Members.size()) || member < -1) return DISP_E_MEMBERNOTFOUND;
    if (member >= 0 && !inst.Class->Members[static_cast<size_t>(member)].Public) return DISP_E_MEMBERNOTFOUND;
    return FromHost(params, flags, result, excepInfo, [&](std::span<TVBArg> args, const Variant* value, TVBAccess access) {
      // Called as from outside the class, so a private default member is refused there too,
      // although the check above sees only explicit members.
      return InstanceCall(inst, member, access, args, value, false, String());
    });
  }

  HRESULT InvokeProcRef(TVBProcRef& ref, DISPID dispID, Word flags, TDispParams& params, Variant* result,
                        TExcepInfo* excepInfo) {
    if (dispID != DISPID_VALUE) return DISP_E_MEMBERNOTFOUND;
    return FromHost(params, flags, result, excepInfo, [&](std::span<TVBArg> args, const Variant*, TVBAccess) {
      // There is no instance to pass, as GetRef finds script-level procedures only.
      return CallProc(ref.Proc, nullptr, args, nullptr);
    });
  }

  void RunTerminate(TVBInstance& inst) noexcept {
    try {
      TVBFrame* saved = FCurrentFrame;
      struct TRestore {
        TVBScriptBackend& Self;
        TVBFrame* Saved;
        ~TRestore() { Self.FCurrentFrame = Saved; }
      } restore{*this, saved};
      // Runs when the last reference goes, which can be in the middle of any statement, and is
      // called from a destructor path, so no exception may leave. The position of an error in here
      // is wiped below, because the first position noted is kept and a later error would be
      // reported at this place.
      CallProc(inst.Class->Terminate, &inst, {}, nullptr);
    } catch (...) {
      // An error in Class_Terminate has no caller to go to.
      FErrorStmt = nullptr;
      FErrorExpr = nullptr;
    }
  }

  void ForgetFields(TVBInstance& inst) {
    // FFixed knows arrays by the address of their variable. An entry left behind would make a
    // later variable at the same address look like a fixed array.
    for (Variant& field : inst.Fields) FFixed.erase(&field);
  }

 private:
  // ---- Running ----

  template <class F>
  void RunTop(F body) {
    // Each run looks its names up afresh: the host's variables may have come, gone or changed since the last.
    ++FEpoch;
    FErrorStmt = nullptr;
    FDepth = 0;
    try {
      body();
    } catch (const TVBInterrupted&) {
      FErrorStmt = nullptr;
      // The host learns of an interrupt by an exception and not through the error callback, so it
      // can tell it from a fault in the script.
      throw Exception(u"Script execution interrupted.");
    } catch (const EVBScriptRuntimeError& e) {
      // An error that arrives while the flag is up is taken as a consequence of the interrupt, for
      // instance a host call that was cut short.
      if (FInterrupt.load()) throw Exception(u"Script execution interrupted.");
      // No statement is noted when the error came before the first one ran. Call with two
      // arguments for a procedure of one raises 450 that way and is reported with line -1.
      const TVBStmt* at = FErrorStmt;
      FErrorStmt = nullptr;
      Report(e, at ? at->Line : 0, at ? at->Column : 0);
    }
  }

  void Report(const EVBScriptRuntimeError& e, Integer line, Integer column) {
    if (FOnError)
      FOnError({e.Source().empty() ? String(cVBRuntimeSource) : e.Source(), e.Message(), line > 0 ? line - 1 : -1,
                column});
  }

  static TScriptErrorInfo CompileErrorInfo(const TVBScriptError& error) {
    return {cVBScriptErrorSource, error.Description, error.Line > 0 ? error.Line - 1 : -1, error.Column};
  }
  void ReportCompile(const TVBScriptError& error) {
    if (FOnError) FOnError(CompileErrorInfo(error));
  }

  // Takes a compiled text's names: its table extends the one before, so earlier indexes stay.
  void Adopt(const Ref<TVBScriptUnit>& unit) {
    // Kept until Close, because procedures, classes and the keys of the name cache point into the
    // unit's tree.
    FUnits.push_back(unit);
    // New script-level names come before the host's and the built-ins.
    if (unit->Globals.Count() != FGlobalTable.Count()) ++FEpoch;
    // FGlobals runs parallel to the table: the value of entry i is FGlobals[i], and the places of
    // procedures and classes stay unused. Growing it here keeps the values of the names that were
    // there before.
    FGlobalTable = unit->Globals;
    while (FGlobals.size() < static_cast<size_t>(FGlobalTable.Count())) FGlobals.emplace_back();
  }

  void ExecFrame(const TVBStmt* body, TVBFrame& frame) {
    TVBFrame* saved = FCurrentFrame;
    // Eval and Execute take this frame as their caller. The destructor below puts the old one back
    // also when an exception passes, so that the next text does not run in a frame that is gone.
    FCurrentFrame = &frame;
    struct TRestore {
      TVBScriptBackend& Self;
      TVBFrame* Saved;
      ~TRestore() { Self.FCurrentFrame = Saved; }
    } restore{*this, saved};
    // The flow value is dropped, so an Exit that no loop took ends this frame and goes no further.
    ExecBlock(body, frame);
  }

  template <class F>
  HRESULT FromHost(TDispParams& params, Word flags, Variant* result, TExcepInfo* excepInfo, F call) {
    const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    // PROPERTYPUTREF is looked at before PROPERTYPUT, and a call that may be either a method or a
    // property read counts as Read.
    const TVBAccess access = (flags & DISPATCH_PROPERTYPUTREF) ? TVBAccess::Set
                             : (flags & DISPATCH_PROPERTYPUT)  ? TVBAccess::Let
                             : (flags & DISPATCH_PROPERTYGET)  ? TVBAccess::Read
                                                               : TVBAccess::Call;
    if (put && params.cArgs == 0) return DISP_E_BADPARAMCOUNT;
    const Cardinal first = put ? 1 : 0;  // a put's value comes first
    std::vector<TVBArg> args(params.cArgs - first);
    for (Cardinal k = 0; k < args.size(); ++k) {
      // Automation passes arguments last first. For a put of v to p(a, b) the array is [v, b, a]:
      // cArgs is 3, so k = 0 takes index 2, which is a, and k = 1 takes index 1, which is b.
      const Cardinal i = params.cArgs - 1 - k;
      if (params.IsByRef(i)) {
        *params.rgpvarRef[i] = VBScriptFromHost(*params.rgpvarRef[i]);
        // Bound to the host's own variable, so what the procedure assigns to the parameter reaches
        // the host.
        args[k].Ref = params.rgpvarRef[i];
      } else {
        args[k].Value = VBScriptFromHost(params.rgvarg[i]);
      }
    }
    const Variant value = put ? VBScriptFromHost(params.Arg(0)) : Variant();
    try {
      Variant r = call(args, put ? &value : nullptr, access);
      if (result) *result = std::move(r);
      return S_OK;
    } catch (const TVBInterrupted&) {
      // Not turned into an HRESULT: a script on the other side of the host could then take the
      // interrupt as an ordinary error and run on.
      throw;
    } catch (...) {
      return VBExceptionAnswer(VBCurrentError(), excepInfo);
    }
  }

  // ---- Statements ----

  TVBFlow ExecBlock(const TVBStmt* s, TVBFrame& f) {
    for (; s; s = s->Next) {
      const TVBFlow flow = Exec(s, f);
      if (flow != TVBFlow::Normal) return flow;
    }
    return TVBFlow::Normal;
  }

  TVBFlow Exec(const TVBStmt* s, TVBFrame& f) {
    CheckInterrupt();
    try {
      return ExecCore(s, f);
    } catch (const TVBInterrupted&) {
      throw;
    } catch (...) {
      return Failed(s, f);
    }
  }

  // The error of a statement: taken by On Error Resume Next (the run goes on after it), else passed on.
  TVBFlow Failed(const TVBStmt* s, TVBFrame& f) {
    EVBScriptRuntimeError e = VBCurrentError();
    // A wait the interrupt cut short fails with an error of its own; the interrupt wins.
    CheckInterrupt();
    // The error passes through the enclosing statements on its way out, and each comes here. The
    // first is the innermost, so the error of a line inside an If is reported at that line and not
    // at the If.
    if (!FErrorStmt) FErrorStmt = s;
    // With a handler in this frame the block simply goes on with its next statement. A procedure
    // without one passes the error on, and the caller's handler then continues after the calling
    // statement, not inside the procedure.
    if (HandlerOf(f)) {
      FErr->Set(e);
      FErrorStmt = nullptr;
      FErrorExpr = nullptr;
      return TVBFlow::Normal;
    }
    throw e;
  }

  // An Execute text runs under the handler of the code that ran it.
  static bool HandlerOf(const TVBFrame& f) {
    // The walk ends at the frame of a procedure. Its caller's handler is not asked here; it gets
    // its turn when the error reaches the calling statement.
    for (const TVBFrame* p = &f; p; p = p->Proc ? nullptr : p->Outer)
      if (p->ResumeNext) return true;
    return false;
  }

  // A condition; under Resume Next an error in it goes on inside the block.
  bool Cond(const TVBExpr* e, TVBFrame& f, const TVBStmt* s) {
    try {
      // An object as condition is judged by its default value. When a handler takes the error the
      // answer is true, so an If whose condition failed runs its Then block.
      return VBScriptTruth(Value(Eval(e, f)));
    } catch (const TVBInterrupted&) {
      throw;
    } catch (...) {
      Failed(s, f);
      return true;
    }
  }

  TVBFlow ExecCore(const TVBStmt* s, TVBFrame& f) {
    switch (s->Kind) {
      case TVBStmtKind::Assign:
        Assign(s->Target, s->Value, s->IsSet, f);
        return TVBFlow::Normal;
      case TVBStmtKind::Call:
        CallStatement(s, f);
        return TVBFlow::Normal;
      case TVBStmtKind::Dim:
        for (Integer i = 0; i < s->VarCount; ++i) {
          const TVBVarDecl& d = s->Vars[i];
          // A plain variable needs no work: its slot starts out empty, and passing the Dim again
          // leaves its value alone.
          if (!d.IsArray) continue;
          Variant* slot = DeclSlot(d, f);
          if (!slot) VBRaise(5);
          *slot = NewArray(d, f);
          // Only an array declared with bounds is fixed. One declared with empty parentheses stays
          // out of the set, so that ReDim may size it.
          if (d.BoundCount > 0) FFixed.insert(slot);
        }
        return TVBFlow::Normal;
      case TVBStmtKind::ReDim:
        for (Integer i = 0; i < s->VarCount; ++i) ReDim(s->Vars[i], s->Flag, f);
        return TVBFlow::Normal;
      case TVBStmtKind::Const:
        for (Integer i = 0; i < s->VarCount; ++i) {
          const TVBVarDecl& d = s->Vars[i];
          Variant* slot = DeclSlot(d, f);
          if (!slot) VBRaise(5);
          *slot = Eval(d.Value, f);
        }
        return TVBFlow::Normal;
      case TVBStmtKind::Erase: {
        Variant* slot = VariableOf(s->Target, f, false);
        if (!slot || !slot->IsArray()) VBRaise(13);
        // An element is bound by reference in a call still running, and erasing would pull the
        // storage away from under that parameter.
        if (FLocked.count(slot)) VBRaise(10);
        if (FFixed.count(slot)) {
          // A fixed array keeps its shape and gets empty elements: for a(2, 3) the bounds are read
          // back as 0, 2, 0, 3 and a new array is made of them. Any other array variable becomes
          // Empty.
          std::vector<Integer> bounds;
          for (Integer d = 1; d <= VarArrayDimCount(*slot); ++d) {
            bounds.push_back(VarArrayLowBound(*slot, d));
            bounds.push_back(VarArrayHighBound(*slot, d));
          }
          *slot = VarArrayCreate(bounds, varVariant);
        } else {
          *slot = Variant();
        }
        return TVBFlow::Normal;
      }
      case TVBStmtKind::OnErrorResumeNext:
        f.ResumeNext = true;
        FErr->Clear();
        return TVBFlow::Normal;
      case TVBStmtKind::OnErrorGoto0:
        f.ResumeNext = false;
        FErr->Clear();
        return TVBFlow::Normal;
      case TVBStmtKind::If:
        for (const TVBStmt* branch = s;;) {
          if (Cond(branch->Cond, f, branch)) return ExecBlock(branch->Body, f);
          const TVBStmt* other = branch->Else;
          // An ElseIf hangs in Else as an If with Flag set and is handled by this loop, so a long
          // chain needs no recursion. A plain If inside an Else block lacks the flag and runs as
          // an ordinary statement. Without an Else the block is nil and nothing runs.
          if (other && other->Kind == TVBStmtKind::If && other->Flag) {
            branch = other;
            continue;
          }
          return ExecBlock(other, f);
        }
      case TVBStmtKind::Select: {
        // Evaluated once, before the cases are tried; the case values are evaluated one after the
        // other and only until one matches.
        const Variant v = Value(Eval(s->Cond, f));
        for (const TVBCase* c = s->Cases; c; c = c->Next) {
          // A case without values is Case Else. It matches at once, so it has its effect only
          // after the cases before it have failed.
          bool match = c->ValueCount == 0;
          for (Integer i = 0; i < c->ValueCount && !match; ++i) {
            const Variant other = Value(Eval(c->Values[i], f));
            match = VBScriptTruth(
                VBScriptCompare(TVBOp::Eq, v, other, IsLiteral(s->Cond), IsLiteral(c->Values[i])));
          }
          if (match) return ExecBlock(c->Body, f);
        }
        return TVBFlow::Normal;
      }
      case TVBStmtKind::For:
        return ExecFor(s, f);
      case TVBStmtKind::ForEach:
        return ExecForEach(s, f);
      case TVBStmtKind::Do:
        for (;;) {
          // Needed besides the check in Exec, because an empty body runs no statement and the loop
          // could not be stopped.
          CheckInterrupt();
          // Flag set means the test stands at the foot of the loop. Until turns its sense: a While
          // form ends when the condition is false, an Until form when it is true. Without a
          // condition only Exit Do or an outer exit leaves the loop.
          if (!s->Flag && s->Cond && Cond(s->Cond, f, s) == s->Until) break;
          const TVBFlow flow = ExecBlock(s->Body, f);
          if (flow == TVBFlow::ExitDo) break;
          if (flow != TVBFlow::Normal) return flow;
          if (s->Flag && s->Cond && Cond(s->Cond, f, s) == s->Until) break;
        }
        return TVBFlow::Normal;
      case TVBStmtKind::While:
        while (Cond(s->Cond, f, s)) {
          CheckInterrupt();
          const TVBFlow flow = ExecBlock(s->Body, f);
          // This loop has no Exit of its own, so any exit in the body belongs to something further
          // out and ends this loop on the way.
          if (flow != TVBFlow::Normal) return flow;
        }
        return TVBFlow::Normal;
      case TVBStmtKind::With: {
        Variant& slot = f.With[static_cast<size_t>(s->WithDepth)];
        slot = Eval(s->Value, f);
        if (!VBIsObject(slot)) VBRaise(424);
        const TVBFlow flow = ExecBlock(s->Body, f);
        // Releases the object as the block is left, by an Exit too, and not first when the frame
        // goes.
        slot.Clear();
        return flow;
      }
      case TVBStmtKind::Exit:
        switch (s->ExitKind) {
          case TVBExitKind::For: return TVBFlow::ExitFor;
          case TVBExitKind::Do: return TVBFlow::ExitDo;
          default: return TVBFlow::ExitProc;
        }
      case TVBStmtKind::Stop:
        return TVBFlow::Normal;
    }
    return TVBFlow::Normal;
  }

  TVBFlow ExecFor(const TVBStmt* s, TVBFrame& f) {
    // Start, limit and step are evaluated once, in this order, before the control variable is
    // touched. A body that changes a variable used as the limit does not change the number of
    // rounds.
    const Variant from = Value(Eval(s->Value, f));
    const Variant limit = Value(Eval(s->Limit, f));
    const Variant step = s->Step ? Value(Eval(s->Step, f)) : Variant(static_cast<std::int16_t>(1));
    Variant* var = VariableOf(s->Var, f, true);
    Variant own;
    // A control variable that is no plain slot, such as a property of a host object, is run
    // through this local copy. store writes the copy out through AssignName, and each round reads
    // it back so that a change made by the body counts.
    if (!var) var = &own;
    auto store = [&] {
      if (var == &own) AssignName(s->Var, own, false, f);
    };
    *var = from;
    store();
    // The sign of the step picks the test: 10 To 1 Step -3 runs for 10, 7, 4 and 1 and leaves -2
    // in the variable. With a step of 1, 1 To 3 leaves 4.
    const bool down = VBScriptNumber(step) < 0;
    const bool integral = [&] {
      for (const Variant* v : {&from, &limit, &step})
        if (v->VType() != varSmallint && v->VType() != varInteger) return false;
      return true;
    }();
    for (;;) {
      CheckInterrupt();
      bool more;
      // Small integers are compared directly as 64-bit values. The variable's type is checked each
      // round, since the body may assign something else or the addition may widen it; the general
      // comparison then takes over.
      if (integral && (var->VType() == varSmallint || var->VType() == varInteger)) {
        const Int64 v = var->AsInt64(), l = limit.AsInt64();
        more = down ? v >= l : v <= l;
      } else {
        more = VBScriptTruth(VBScriptCompare(down ? TVBOp::Ge : TVBOp::Le, *var, limit, true, true));
      }
      if (!more) break;
      const TVBFlow flow = ExecBlock(s->Body, f);
      if (flow == TVBFlow::ExitFor) break;
      if (flow != TVBFlow::Normal) return flow;
      if (var == &own) own = ReadName(s->Var, f);
      *var = VBScriptAdd(Value(*var), step, FLimits.MaxLength);
      store();
    }
    return TVBFlow::Normal;
  }

  TVBFlow ExecForEach(const TVBStmt* s, TVBFrame& f) {
    const Variant collection = Eval(s->Value, f);
    auto each = [&](const Variant& item) {
      CheckInterrupt();
      Variant* var = VariableOf(s->Var, f, true);
      if (var)
        *var = item;
      else
        AssignName(s->Var, item, VBIsObject(item), f);
      return ExecBlock(s->Body, f);
    };
    if (collection.IsArray()) {
      const Variant items = collection;  // a snapshot: the loop sees the array as it was
      const Integer dims = VarArrayDimCount(items);
      std::vector<Integer> at(static_cast<size_t>(dims)), low(at.size()), high(at.size());
      for (Integer d = 0; d < dims; ++d) {
        low[static_cast<size_t>(d)] = at[static_cast<size_t>(d)] = VarArrayLowBound(items, d + 1);
        high[static_cast<size_t>(d)] = VarArrayHighBound(items, d + 1);
        // A dimension without elements, such as the 0 to -1 of an unsized array, means there is
        // nothing to visit at all.
        if (high[static_cast<size_t>(d)] < low[static_cast<size_t>(d)]) return TVBFlow::Normal;
      }
      for (;;) {
        const TVBFlow flow = each(VarArrayItem(items, at));
        if (flow == TVBFlow::ExitFor) break;
        if (flow != TVBFlow::Normal) return flow;
        // Counts the indexes up like an odometer with the first one fastest: an array a(1, 2) is
        // visited as (0,0), (1,0), (0,1), (1,1), (0,2), (1,2). When every index has wrapped
        // around, d equals the number of dimensions and the loop ends.
        size_t d = 0;
        while (d < at.size() && ++at[d] > high[d]) at[d] = low[d], ++d;
        if (d == at.size()) break;
      }
      return TVBFlow::Normal;
    }
    if (!VBIsObject(collection)) VBRaise(451);
    Ref<IDispatch> disp = Supports<IDispatch>(collection.AsInterface());
    // A nil object, that is Nothing, gives 91; an object without IDispatch cannot be enumerated
    // and gives 451.
    if (!disp) VBRaise(collection.AsInterface() ? 451 : 91);
    Variant enumerator;
    {
      TDispParams none;
      TExcepInfo ex;
      if (disp->Invoke(DISPID_NEWENUM, TGUID{}, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, none, &enumerator, &ex,
                       nullptr) != S_OK)
        VBRaise(451);
    }
    Ref<IEnumVARIANT> items = Supports<IEnumVARIANT>(VariantInterface(enumerator));
    if (!items) VBRaise(451);
    for (;;) {
      Variant item;
      Cardinal fetched = 0;
      // Items are fetched one at a time, so leaving early takes none too many. Any answer but S_OK
      // with one item ends the loop, without an error.
      if (items->Next(1, &item, &fetched) != S_OK || fetched != 1) break;
      const TVBFlow flow = each(VBScriptFromHost(std::move(item)));
      if (flow == TVBFlow::ExitFor) break;
      if (flow != TVBFlow::Normal) return flow;
    }
    return TVBFlow::Normal;
  }

  Variant NewArray(const TVBVarDecl& d, TVBFrame& f) {
    std::vector<Integer> bounds;
    size_t total = 1;
    for (Integer i = 0; i < d.BoundCount; ++i) {
      const Integer high = VBScriptLong(Value(Eval(d.Bounds[i], f)));
      // A bound of -1 makes a dimension with no elements; anything below is error 9.
      if (high < -1) VBRaise(9);
      // Multiplied up and tested for each dimension, before any storage is made: a(9, 99) counts
      // 10 and then 1000 elements. Past the limit the script gets error 7, out of memory, which it
      // can handle.
      total *= static_cast<size_t>(high) + 1;
      if (total > FLimits.MaxLength) VBRaise(7);
      bounds.push_back(0);
      bounds.push_back(high);
    }
    // An array declared with empty parentheses is a real array of bounds 0 to -1, so it is known
    // as an array before its first ReDim.
    if (bounds.empty()) bounds = {0, -1};
    return VarArrayCreate(bounds, varVariant);
  }

  void ReDim(const TVBVarDecl& d, bool preserve, TVBFrame& f) {
    Variant* slot = DeclSlot(d, f);
    if (!slot) VBRaise(5);
    // Arrays with declared bounds cannot be resized, nor can one with an element bound by
    // reference in a running call.
    if (FFixed.count(slot) || FLocked.count(slot)) VBRaise(10);
    if (preserve && slot->IsArray()) {
      // Preserve may change the last dimension only. From a(2, 3) the step to a(2, 5) is allowed,
      // while a(4, 3) fails with 9 because the first bounds differ. A variable that holds no array
      // yet falls through to a fresh one.
      if (VarArrayDimCount(*slot) != d.BoundCount) VBRaise(9);
      for (Integer i = 0; i + 1 < d.BoundCount; ++i)
        if (VarArrayHighBound(*slot, i + 1) != VBScriptLong(Value(Eval(d.Bounds[i], f)))) VBRaise(9);
      const Integer high = VBScriptLong(Value(Eval(d.Bounds[d.BoundCount - 1], f)));
      if (high < -1) VBRaise(9);
      size_t total = static_cast<size_t>(high) + 1;
      for (Integer i = 0; i + 1 < d.BoundCount; ++i) total *= static_cast<size_t>(VarArrayHighBound(*slot, i + 1) + 1);
      if (total > FLimits.MaxLength) VBRaise(7);
      VarArrayRedim(*slot, high);
      return;
    }
    *slot = NewArray(d, f);
  }

  // ---- Names ----

  // The variable a declaration names; an undeclared ReDim name is made here.
  Variant* DeclSlot(const TVBVarDecl& d, TVBFrame& f) { return SlotOf(d.Ref, d.Name, f, true); }

  // The variable of a name expression; nil for a name that is no variable (a procedure, a host name).
  Variant* VariableOf(const TVBExpr* e, TVBFrame& f, bool create) {
    if (e->Kind != TVBExprKind::Name) return nullptr;
    return SlotOf(e->Ref, e->Name, f, create);
  }

  Variant* SlotOf(TVBNameRef ref, const String* name, TVBFrame& f, bool create) {
    switch (ref.Kind) {
      case TVBNameKind::Local:
        return f.Slots[static_cast<size_t>(ref.Index)];
      case TVBNameKind::OuterLocal:
        return f.Outer ? f.Outer->Slots[static_cast<size_t>(ref.Index)] : nullptr;
      case TVBNameKind::Global: {
        // A constant has a slot as well, because the Const statement writes its value through
        // here. Assignments do not get that far: StoreGlobal refuses whatever is not a variable.
        const TVBGlobal& g = FGlobalTable.At(ref.Index);
        return g.Kind == TVBGlobalKind::Variable || g.Kind == TVBGlobalKind::Constant
                   ? &FGlobals[static_cast<size_t>(ref.Index)]
                   : nullptr;
      }
      case TVBNameKind::Member: {
        if (!f.Me) return nullptr;
        const TVBMember& m = f.Me->Class->Members[static_cast<size_t>(ref.Index)];
        // Only a field has storage. For a property or a method the answer is nil, and the caller
        // goes through InstanceCall.
        return m.Kind == TVBMemberKind::Field ? &f.Me->Fields[static_cast<size_t>(m.Field)] : nullptr;
      }
      case TVBNameKind::Result:
        return &f.Result;
      case TVBNameKind::Unresolved: {
        const TVBHostName h = Resolve(name);
        if (h.Kind == TVBHostName::Global) {
          const TVBGlobal& g = FGlobalTable.At(h.Index);
          return g.Kind == TVBGlobalKind::Variable ? &FGlobals[static_cast<size_t>(h.Index)] : nullptr;
        }
        // The name belongs to the engine or the host, so no variable is made that would hide it.
        if (h.Kind != TVBHostName::None) return nullptr;
        return Implicit(name, f, create);
      }
    }
    return nullptr;
  }

  // An undeclared variable: a procedure's own, or a new script-level one; 500 under Option Explicit.
  Variant* Implicit(const String* name, TVBFrame& f, bool create) {
    if (FOptionExplicit) VBRaiseNamed(500, *name);
    // The frame of an Execute or Eval text is passed over: a name made there belongs to the
    // procedure that ran the text, or to script level if none did.
    TVBFrame* owner = &f;
    while (!owner->Proc && owner->Outer) owner = owner->Outer;
    if (owner->Proc) {
      // Entries of an unordered map stay where they are, so each use binds to its entry once per call.
      auto bound = owner->ImplicitByName.find(name);
      if (bound != owner->ImplicitByName.end()) return bound->second;
      const String key = VBScriptNameKey(*name);
      auto found = owner->Implicit.find(key);
      if (found == owner->Implicit.end()) {
        if (!create) return nullptr;
        found = owner->Implicit.try_emplace(key).first;
      }
      owner->ImplicitByName.emplace(name, &found->second);
      return &found->second;
    }
    if (!create) return nullptr;
    TVBGlobal g;
    g.Name = *name;
    g.Kind = TVBGlobalKind::Variable;
    // Entered in the table that is also the scope for compiling, so a text compiled later finds
    // the name among the script-level ones.
    const Integer index = FGlobalTable.Add(std::move(g));
    while (FGlobals.size() <= static_cast<size_t>(index)) FGlobals.emplace_back();
    // The other uses of the name, found to be none, now find the new variable.
    ++FEpoch;
    return &FGlobals[static_cast<size_t>(index)];
  }

  // A name the compiler left for run time: script-level names defined later, the engine's own (Err, GetRef,
  // GetObject), built-ins, built-in constants, then the host's items in their order. A script-level name is kept
  // for the open; anything else, a miss too, for the epoch: until the run ends or the script's or the host's
  // names change.
  TVBHostName Resolve(const String* name) {
    // Keyed by the address of the name in the tree and not by its text, so a hit needs no folding
    // or comparing of strings. The trees outlive the entries, as Close clears the cache before it
    // lets the units go.
    auto cached = FNameCache.find(name);
    if (cached != FNameCache.end() &&
        (cached->second.Kind == TVBHostName::Global || cached->second.Epoch == FEpoch))
      return cached->second;
    // Found before it is stored: a host item's lookup may run script code that changes the cache.
    TVBHostName h = Lookup(*name);
    h.Epoch = FEpoch;
    FNameCache.insert_or_assign(name, h);
    return h;
  }

  TVBHostName Lookup(const String& name) {
    TVBHostName h;
    const Integer g = FGlobalTable.Find(name);
    if (g >= 0) {
      h.Kind = TVBHostName::Global;
      h.Index = g;
    } else if (SameText(name, u"Err")) {
      h.Kind = TVBHostName::Err;
    } else if (SameText(name, u"GetRef")) {
      h.Kind = TVBHostName::GetRef;
    } else if (SameText(name, u"GetObject")) {
      h.Kind = TVBHostName::GetObject;
    } else if (const TVBScriptBuiltin* b = FindVBScriptBuiltin(name)) {
      h.Kind = TVBHostName::Builtin;
      h.Builtin_ = b;
    } else if (const Variant* c = FindVBScriptConstant(name)) {
      h.Kind = TVBHostName::Constant;
      h.Constant_ = c;
    } else {
      // Two passes put the user variables last: the first looks at the ordinary items, the second
      // at the item that stands for the user variables. A member of a global host object thus wins
      // over a user variable of the same name wherever the two stand in the list.
      for (int pass = 0; pass < 2 && h.Kind == TVBHostName::None; ++pass)
        for (size_t i = 0; i < FItems.size(); ++i) {
          const TScriptItem& item = FItems[i];
          if (item.UserVariables != (pass == 1) || !item.Disp) continue;
          // An item that is not global is reached by its own name. A global one is asked for a
          // member of that name instead, and its own name is not looked at.
          if (!item.Global) {
            if (AnsiSameText(item.Name, name)) {
              h.Kind = TVBHostName::Item;
              h.Index = static_cast<Integer>(i);
              break;
            }
            continue;
          }
          DISPID id = -1;
          if (DispatchGetIDOfName(item.Disp.get(), name, id) == S_OK && id != -1) {
            h.Kind = TVBHostName::Member;
            h.Index = static_cast<Integer>(i);
            h.ID = id;
            break;
          }
        }
    }
    return h;
  }

  Variant ReadName(const TVBExpr* e, TVBFrame& f) {
    const TVBNameRef ref = e->Ref;
    switch (ref.Kind) {
      case TVBNameKind::Local:
        return *f.Slots[static_cast<size_t>(ref.Index)];
      case TVBNameKind::Result:
        // Reading a function's own name inside it gives the value assigned so far; it is not a
        // call.
        return f.Result;
      case TVBNameKind::Global:
        return ReadGlobal(ref.Index, {}, *e->Name);
      case TVBNameKind::Member:
        if (!f.Me) VBRaise(424);
        return InstanceCall(*f.Me, ref.Index, TVBAccess::Read, {}, nullptr, true, *e->Name);
      default:
        return CallName(e, {}, f, TVBAccess::Read);
    }
  }

  Variant ReadGlobal(Integer index, std::span<TVBArg> args, const String& name) {
    const TVBGlobal& g = FGlobalTable.At(index);
    switch (g.Kind) {
      case TVBGlobalKind::Procedure:
        // Naming a procedure runs it, with or without arguments, so a function may be read like a
        // variable.
        return CallProc(g.Procedure, nullptr, args, nullptr);
      case TVBGlobalKind::Class:
        VBRaiseNamed(13, name);
      default:
        return IndexOrDefault(FGlobals[static_cast<size_t>(index)], args, TVBAccess::Read, name);
    }
  }

  // A name read or called with arguments.
  Variant CallName(const TVBExpr* e, std::span<TVBArg> args, TVBFrame& f, TVBAccess access) {
    const TVBNameRef ref = e->Ref;
    switch (ref.Kind) {
      case TVBNameKind::Global:
        return ReadGlobal(ref.Index, args, *e->Name);
      case TVBNameKind::Member:
        if (!f.Me) VBRaise(424);
        return InstanceCall(*f.Me, ref.Index, access, args, nullptr, true, *e->Name);
      case TVBNameKind::Unresolved:
        break;
      // Locals and the function result: arguments here index the array or go to the default member
      // of the object that the variable holds.
      default: {
        Variant* slot = SlotOf(ref, e->Name, f, false);
        if (!slot) VBRaiseNamed(13, *e->Name);
        return IndexOrDefault(*slot, args, access, *e->Name);
      }
    }
    const TVBHostName h = Resolve(e->Name);
    switch (h.Kind) {
      case TVBHostName::Global:
        return ReadGlobal(h.Index, args, *e->Name);
      case TVBHostName::Err:
        return IndexOrDefault(VBObjectValue(static_cast<IDispatch*>(FErr.get())), args, access, *e->Name);
      case TVBHostName::GetRef: {
        if (args.size() != 1) VBRaiseNamed(450, *e->Name);
        const Integer g = FGlobalTable.Find(VBScriptText(Value(args[0].Get())));
        // The name is looked for among the script's own names only, so a built-in or a host method
        // gives error 5 like an unknown name.
        if (g < 0 || FGlobalTable.At(g).Kind != TVBGlobalKind::Procedure) VBRaise(5);
        const TVBProcedure* proc = FGlobalTable.At(g).Procedure;
        // The unit goes along so that the procedure's tree stays alive while a host holds the
        // reference, even after the engine has closed.
        return VBObjectValue(static_cast<IDispatch*>(Make<TVBProcRef>(FLink, UnitOf(proc), proc).get()));
      }
      case TVBHostName::GetObject:
        VBRaise(429);
      case TVBHostName::Builtin: {
        std::vector<Variant> values;
        values.reserve(args.size());
        // Built-ins get copies of the values, so they cannot assign to the caller's variables.
        for (const TVBArg& a : args) values.push_back(a.Get());
        return CallVBScriptBuiltin(*h.Builtin_, *this, values);
      }
      case TVBHostName::Constant:
        if (!args.empty()) VBRaiseNamed(13, *e->Name);
        return *h.Constant_;
      case TVBHostName::Item:
        return IndexOrDefault(VBObjectValue(FItems[static_cast<size_t>(h.Index)].Disp.get()), args, access,
                              *e->Name);
      case TVBHostName::Member:
        return InvokeDisp(FItems[static_cast<size_t>(h.Index)].Disp.get(), h.ID, access, args, nullptr, *e->Name);
      case TVBHostName::None:
        break;
    }
    // An unknown name in a call statement cannot be a variable to read. It is 500 under Option
    // Explicit and 35, an undefined procedure, otherwise.
    if (access == TVBAccess::Call) {
      if (FOptionExplicit) VBRaiseNamed(500, *e->Name);
      VBRaiseNamed(35, *e->Name);
    }
    // Reading does not make the variable: an unknown name reads as Empty, and only an assignment,
    // a ReDim or passing it as an argument creates it.
    Variant* slot = Implicit(e->Name, f, false);
    if (!slot) {
      if (!args.empty()) VBRaiseNamed(13, *e->Name);
      return Variant();
    }
    return IndexOrDefault(*slot, args, access, *e->Name);
  }

  // Finds the owner by address, in the script-level procedures and those of the classes. The
  // search is linear and is used for GetRef only.
  Ref<TVBScriptUnit> UnitOf(const TVBProcedure* proc) const {
    for (const auto& unit : FUnits) {
      for (const auto& p : unit->Procedures)
        if (p.get() == proc) return unit;
      for (const auto& c : unit->Classes)
        for (const auto& p : c->Procedures)
          if (p.get() == proc) return unit;
    }
    return FUnits.empty() ? nullptr : FUnits.front();
  }

  void AssignName(const TVBExpr* e, const Variant& value, bool isSet, TVBFrame& f) {
    const TVBNameRef ref = e->Ref;
    switch (ref.Kind) {
      case TVBNameKind::Global:
        StoreGlobal(ref.Index, *e->Name, value);
        return;
      case TVBNameKind::Member:
        if (!f.Me) VBRaise(424);
        // Marked as coming from inside the class, so private fields and properties can be
        // assigned.
        InstanceCall(*f.Me, ref.Index, isSet ? TVBAccess::Set : TVBAccess::Let, {}, &value, true, *e->Name);
        return;
      case TVBNameKind::Unresolved:
        break;
      default: {
        Variant* slot = SlotOf(ref, e->Name, f, true);
        if (!slot) VBRaiseNamed(501, *e->Name);
        Store(*slot, value);
        return;
      }
    }
    const TVBHostName h = Resolve(e->Name);
    switch (h.Kind) {
      case TVBHostName::Global:
        StoreGlobal(h.Index, *e->Name, value);
        return;
      case TVBHostName::Member:
        InvokeDisp(FItems[static_cast<size_t>(h.Index)].Disp.get(), h.ID, isSet ? TVBAccess::Set : TVBAccess::Let,
                   {}, &value, *e->Name);
        return;
      case TVBHostName::None:
        Store(*Implicit(e->Name, f, true), value);
        return;
      // Err, the built-ins, the constants and the host's items themselves cannot be replaced; a
      // host item can still have its members assigned.
      default:
        VBRaiseNamed(501, *e->Name);
    }
  }

  // Constants, procedures and classes cannot be assigned.
  void StoreGlobal(Integer index, const String& name, const Variant& value) {
    if (FGlobalTable.At(index).Kind != TVBGlobalKind::Variable) VBRaiseNamed(501, name);
    Store(FGlobals[static_cast<size_t>(index)], value);
  }

  // An assignment into a variable: an array bound by reference cannot be replaced meanwhile.
  void Store(Variant& slot, const Variant& value) {
    // After p a(0) with a by-reference parameter x, x points into the storage of a. An assignment
    // a = 5 inside p would free that storage, so it raises 10. The test for an empty set spares
    // the lookup in the usual case.
    if (slot.IsArray() && !FLocked.empty() && FLocked.count(&slot)) VBRaise(10);
    slot = value;
  }

  // ---- Assignment and calls ----

  void Assign(const TVBExpr* target, const TVBExpr* valueExpr, bool isSet, TVBFrame& f) {
    // The right side is evaluated first, before the object and the indexes on the left, so side
    // effects of the value come before theirs.
    Variant value = Eval(valueExpr, f);
    // Set needs an object, and Nothing counts as one. Without Set an object is replaced by its
    // default value, so x = obj stores what obj's default member gives, and Nothing raises 91.
    if (isSet) {
      if (!VBIsObject(value)) VBRaise(424);
    } else if (VBIsObject(value)) {
      value = Value(value);
    }
    switch (target->Kind) {
      case TVBExprKind::Name:
        AssignName(target, value, isSet, f);
        return;
      case TVBExprKind::Member:
      case TVBExprKind::WithMember: {
        const Variant object = ObjectOf(target, f);
        PutMember(object, *target->Name, {}, value, isSet, f);
        return;
      }
      case TVBExprKind::Call: {
        std::vector<TVBArg> args = MakeArgs(target->Args, target->ArgCount, f);
        const TVBExpr* callee = target->Object;
        if (callee->Kind == TVBExprKind::Member || callee->Kind == TVBExprKind::WithMember) {
          PutMember(ObjectOf(callee, f), *callee->Name, args, value, isSet, f);
          return;
        }
        if (callee->Kind == TVBExprKind::Name) {
          // A variable comes first: with arguments it must hold an array, whose element is
          // overwritten in place, or an object, whose default member is assigned. Only a name that
          // is no variable goes on to the class members and the host.
          if (Variant* slot = VariableOf(callee, f, false)) {
            if (slot->IsArray()) {
              *ElementOf(*slot, args) = value;
              return;
            }
            if (VBIsObject(*slot)) {
              PutDefault(*slot, args, value, isSet);
              return;
            }
            VBRaiseNamed(13, *callee->Name);
          }
          if (callee->Ref.Kind == TVBNameKind::Member && f.Me) {
            InstanceCall(*f.Me, callee->Ref.Index, isSet ? TVBAccess::Set : TVBAccess::Let, args, &value, true,
                         *callee->Name);
            return;
          }
          if (callee->Ref.Kind == TVBNameKind::Unresolved) {
            const TVBHostName h = Resolve(callee->Name);
            if (h.Kind == TVBHostName::Member) {
              InvokeDisp(FItems[static_cast<size_t>(h.Index)].Disp.get(), h.ID,
                         isSet ? TVBAccess::Set : TVBAccess::Let, args, &value, *callee->Name);
              return;
            }
            if (h.Kind == TVBHostName::Item) {
              PutDefault(VBObjectValue(FItems[static_cast<size_t>(h.Index)].Disp.get()), args, value, isSet);
              return;
            }
          }
          VBRaiseNamed(501, *callee->Name);
        }
        // Any other expression, for example the result of a call, is evaluated and must give an
        // object whose default member takes the value.
        PutDefault(Eval(callee, f), args, value, isSet);
        return;
      }
      case TVBExprKind::Me:
      default:
        VBRaise(501);
    }
  }

  void CallStatement(const TVBStmt* s, TVBFrame& f) {
    const TVBExpr* target = s->Target;
    // The arguments are evaluated before the object they are passed to.
    std::vector<TVBArg> args = MakeArgs(s->Args, s->ArgCount, f);
    switch (target->Kind) {
      case TVBExprKind::Name:
        CallName(target, args, f, TVBAccess::Call);
        return;
      case TVBExprKind::Member:
      case TVBExprKind::WithMember:
        CallMember(ObjectOf(target, f), *target->Name, args, TVBAccess::Call, &f);
        return;
      case TVBExprKind::Me:
        if (!f.Me) VBRaise(424);
        InstanceCall(*f.Me, -1, TVBAccess::Call, args, nullptr, true, u"Me");
        return;
      default: {
        const Variant v = Eval(target, f);
        // Without arguments the evaluation itself was the whole effect of the statement.
        if (!args.empty()) IndexOrDefault(v, args, TVBAccess::Call, String());
        return;
      }
    }
  }

  // The arguments of a call: a variable, or an element of an array variable, goes by reference; anything
  // else (a value in parentheses included) by value.
  std::vector<TVBArg> MakeArgs(TVBExpr* const* exprs, Integer count, TVBFrame& f) {
    std::vector<TVBArg> args(static_cast<size_t>(count));
    for (Integer i = 0; i < count; ++i) {
      const TVBExpr* e = exprs[i];
      TVBArg& a = args[static_cast<size_t>(i)];
      if (e->Kind == TVBExprKind::Name) {
        // A constant or the name of a procedure or class goes by value, so the called code cannot
        // write into its place.
        const bool constant =
            e->Ref.Kind == TVBNameKind::Global && FGlobalTable.At(e->Ref.Index).Kind != TVBGlobalKind::Variable;
        // Asks for the variable to be made if it is missing, so a procedure can hand a result back
        // through a name the caller never assigned.
        if (Variant* slot = constant ? nullptr : VariableOf(e, f, true)) {
          a.Ref = slot;
          continue;
        }
      } else if (e->Kind == TVBExprKind::Call && e->Object->Kind == TVBExprKind::Name) {
        Variant* slot = VariableOf(e->Object, f, false);
        if (slot && slot->IsArray()) {
          std::vector<TVBArg> index = MakeArgs(e->Args, e->ArgCount, f);
          a.Ref = ElementOf(*slot, index);
          // Remembered next to the element so that CallProc can lock the whole array. The element
          // is picked now: a later change of the index variable does not move the reference.
          a.Array = slot;
          continue;
        }
      }
      a.Value = Eval(e, f);
    }
    return args;
  }

  Variant* ElementOf(Variant& array, std::span<const TVBArg> args) {
    const Integer dims = VarArrayDimCount(array);
    // The number of indexes must match the number of dimensions, and each index must lie within
    // its bounds; both give error 9. The pointer returned holds until the array is resized or
    // replaced.
    if (static_cast<Integer>(args.size()) != dims) VBRaise(9);
    std::vector<Integer> at(args.size());
    for (size_t i = 0; i < args.size(); ++i) {
      const Integer k = VBScriptLong(Value(args[i].Get()));
      if (k < VarArrayLowBound(array, static_cast<Integer>(i) + 1) ||
          k > VarArrayHighBound(array, static_cast<Integer>(i) + 1))
        VBRaise(9);
      at[i] = k;
    }
    return &VarArrayItem(array, at);
  }

  // A value with arguments: an array's element, an object's default member, or the value itself.
  Variant IndexOrDefault(const Variant& v, std::span<TVBArg> args, TVBAccess access, const String& name) {
    // A plain read gives an object as it is. Its default value is taken later, by Value, and only
    // where an operand is needed, so that Set can still store the object.
    if (args.empty() && access != TVBAccess::Call) return v;
    if (v.IsArray()) {
      if (args.empty()) return v;
      // ElementOf wants an array it could write to, and v is read-only here, so the element is
      // read from a copy.
      Variant copy = v;
      return *ElementOf(copy, args);
    }
    if (VBIsObject(v)) {
      if (args.empty() && access == TVBAccess::Call) return v;
      return CallMember(v, String(), args, access == TVBAccess::Call ? TVBAccess::Call : TVBAccess::Read, nullptr);
    }
    if (args.empty()) return v;
    VBRaiseNamed(13, name);
  }

  // A member (empty name: the default) of any object: our instances directly, others late bound.
  Variant CallMember(const Variant& object, const String& name, std::span<TVBArg> args, TVBAccess access,
                     TVBFrame* f) {
    IInterface* intf = object.AsInterface().get();
    if (!intf) VBRaise(91);
    if (TVBInstance* inst = InstanceOf(object)) {
      Integer member = -1;
      if (!name.empty()) {
        member = inst->Class->FindMember(name);
        if (member < 0) VBRaiseNamed(438, name);
      }
      // Private members are open to code of the same class and not just of the same instance, so
      // one instance can read the private fields of another. Callers that pass no frame count as
      // outside.
      return InstanceCall(*inst, member, access, args, nullptr, f && f->Me && f->Me->Class == inst->Class, name);
    }
    Ref<IDispatch> disp = Supports<IDispatch>(object.AsInterface());
    if (!disp) VBRaise(424);
    DISPID id = DISPID_VALUE;
    if (!name.empty()) {
      // Looked up by name at each call; an unknown name is 438 before anything is invoked.
      const HRESULT hr = DispatchGetIDOfName(disp.get(), name, id);
      if (hr != S_OK || id == -1) VBRaiseNamed(438, name);
    }
    return InvokeDisp(disp.get(), id, access, args, nullptr, name.empty() ? String(u"(default)") : name);
  }

  void PutMember(const Variant& object, const String& name, std::span<TVBArg> args, const Variant& value,
                 bool isSet, TVBFrame& f) {
    if (!object.AsInterface()) VBRaise(91);
    const TVBAccess access = isSet ? TVBAccess::Set : TVBAccess::Let;
    if (TVBInstance* inst = InstanceOf(object)) {
      const Integer member = inst->Class->FindMember(name);
      if (member < 0) VBRaiseNamed(438, name);
      InstanceCall(*inst, member, access, args, &value, f.Me && f.Me->Class == inst->Class, name);
      return;
    }
    Ref<IDispatch> disp = Supports<IDispatch>(object.AsInterface());
    if (!disp) VBRaise(424);
    DISPID id = -1;
    if (DispatchGetIDOfName(disp.get(), name, id) != S_OK || id == -1) VBRaiseNamed(438, name);
    InvokeDisp(disp.get(), id, access, args, &value, name);
  }

  void PutDefault(const Variant& object, std::span<TVBArg> args, const Variant& value, bool isSet) {
    if (!VBIsObject(object)) VBRaise(424);
    if (!object.AsInterface()) VBRaise(91);
    const TVBAccess access = isSet ? TVBAccess::Set : TVBAccess::Let;
    if (TVBInstance* inst = InstanceOf(object)) {
      InstanceCall(*inst, -1, access, args, &value, false, String());
      return;
    }
    Ref<IDispatch> disp = Supports<IDispatch>(object.AsInterface());
    if (!disp) VBRaise(424);
    InvokeDisp(disp.get(), DISPID_VALUE, access, args, &value, u"(default)");
  }

  // A late-bound call. Variables go to the host by reference (rgpvarRef); a put passes its value named
  // DISPID_PROPERTYPUT.
  Variant InvokeDisp(IDispatch* disp, DISPID id, TVBAccess access, std::span<TVBArg> args, const Variant* value,
                     const String& name) {
    if (!disp) VBRaise(91);
    const size_t n = args.size() + (value ? 1 : 0);
    std::vector<Variant> values(n);
    std::vector<Variant*> refs;
    for (size_t k = 0; k < args.size(); ++k) {
      // The order is turned round for automation: p(a, b) = v has n = 3, so a goes to index 2, b
      // to index 1 and v to index 0.
      const size_t i = n - 1 - k;
      values[i] = args[k].Get();
      if (args[k].Ref) {
        // The table of references is made only when some argument is a variable. Its nil entries
        // mark the arguments passed by value.
        if (refs.empty()) refs.assign(n, nullptr);
        refs[i] = args[k].Ref;
      }
    }
    if (value) values[0] = *value;
    TDispParams params;
    params.rgvarg = values.data();
    params.cArgs = static_cast<Cardinal>(n);
    params.rgpvarRef = refs.empty() ? nullptr : refs.data();
    DISPID putID = DISPID_PROPERTYPUT;
    // A read in an expression may mean a method or a property, so both are asked for and the
    // object decides. A call statement asks for the method only.
    Word flags = DISPATCH_METHOD | DISPATCH_PROPERTYGET;
    if (access == TVBAccess::Call) flags = DISPATCH_METHOD;
    if (access == TVBAccess::Let || access == TVBAccess::Set) {
      flags = access == TVBAccess::Set ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT;
      params.rgdispidNamedArgs = &putID;
      params.cNamedArgs = 1;
    }
    Variant result;
    TExcepInfo ex;
    const HRESULT hr = disp->Invoke(id, TGUID{}, 0, flags, params, &result, &ex, nullptr);
    // A failed call becomes an error of this script, with the object's own number and text where
    // it gave any, so that On Error Resume Next can take it.
    if (hr != S_OK) VBRaiseDispatch(hr, ex, name);
    return VBScriptFromHost(std::move(result));
  }

  TVBInstance* InstanceOf(const Variant& v) const {
    if (!VBIsObject(v)) return nullptr;
    Ref<IZCDispatchWrapper> wrapper = Supports<IZCDispatchWrapper>(v.AsInterface());
    if (!wrapper) return nullptr;
    auto* inst = dynamic_cast<TVBInstance*>(wrapper->GetImplementation());
    // An instance of another engine, or of an earlier open of this one, has a different link. It
    // is treated like any foreign object and called through IDispatch, where its own link decides
    // whether it can still run.
    return inst && inst->Link == FLink ? inst : nullptr;
  }

  // A member of an instance (-1: the default member).
  Variant InstanceCall(TVBInstance& inst, Integer member, TVBAccess access, std::span<TVBArg> args,
                       const Variant* value, bool insideClass, const String& name) {
    const TVBClass& cls = *inst.Class;
    if (member < 0) member = cls.DefaultMember;
    if (member < 0) VBRaiseNamed(438, name.empty() ? String(u"(default)") : name);
    const TVBMember& m = cls.Members[static_cast<size_t>(member)];
    if (!m.Public && !insideClass) VBRaiseNamed(438, m.Name);
    const bool put = access == TVBAccess::Let || access == TVBAccess::Set;
    switch (m.Kind) {
      case TVBMemberKind::Field: {
        Variant& field = inst.Fields[static_cast<size_t>(m.Field)];
        // A field named in a call without arguments is simply read. With arguments it is indexed,
        // or its object's default member is called.
        if (!put) return IndexOrDefault(field, args, access == TVBAccess::Call && args.empty() ? TVBAccess::Read : access, m.Name);
        if (args.empty()) {
          // A put with arguments goes into the field's value, to an array element or an object's
          // default member; without arguments it replaces the field.
          Store(field, *value);
        } else if (field.IsArray()) {
          *ElementOf(field, args) = *value;
        } else {
          PutDefault(field, args, *value, access == TVBAccess::Set);
        }
        return Variant();
      }
      case TVBMemberKind::Method:
        if (put) VBRaiseNamed(450, m.Name);
        return CallProc(m.Method, &inst, args, nullptr);
      case TVBMemberKind::Property: {
        if (!put) {
          if (!m.Get) VBRaiseNamed(438, m.Name);
          return CallProc(m.Get, &inst, args, nullptr);
        }
        // Set and Let are separate procedures and do not stand in for each other: assigning an
        // object with Set to a property that has only a Let raises 438.
        const TVBProcedure* setter = access == TVBAccess::Set ? m.Set : m.Let;
        if (!setter) VBRaiseNamed(438, m.Name);
        CallProc(setter, &inst, args, value);
        return Variant();
      }
    }
    return Variant();
  }

  Variant NewObject(const String& name) {
    const Integer g = FGlobalTable.Find(name);
    // A class of the script wins over a built-in one of the same name.
    if (g >= 0 && FGlobalTable.At(g).Kind == TVBGlobalKind::Class) {
      const TVBClass* cls = FGlobalTable.At(g).Class;
      Ref<TVBScriptUnit> unit;
      for (const auto& u : FUnits)
        for (const auto& c : u->Classes)
          if (c.get() == cls) unit = u;
      Ref<TVBInstance> inst = Make<TVBInstance>(FLink, unit, cls);
      for (size_t i = 0; i < cls->Fields.size(); ++i) {
        const TVBVarDecl& d = cls->Fields[i];
        if (!d.IsArray) continue;
        // Field bounds are worked out in an empty frame, so they see no locals and no Me. All
        // arrays are in place before Class_Initialize runs.
        TVBFrame none;
        inst->Fields[i] = NewArray(d, none);
        // The address stays good because Fields keeps its size for the life of the instance;
        // ForgetFields takes the entry out again.
        if (d.BoundCount > 0) FFixed.insert(&inst->Fields[i]);
      }
      Variant result = VBObjectValue(static_cast<IDispatch*>(inst.get()));
      if (cls->Initialize) CallProc(cls->Initialize, inst.get(), {}, nullptr);
      inst->Initialized = true;
      return result;
    }
    Variant builtin = NewVBScriptBuiltinObject(name);
    if (builtin.IsEmpty()) VBRaiseNamed(506, name);
    return builtin;
  }

  // Runs a procedure. By-reference parameters bind to the caller's variables; a Property Let or Set takes
  // the assigned value as its last parameter.
  Variant CallProc(const TVBProcedure* proc, TVBInstance* me, std::span<TVBArg> args, const Variant* value) {
    CheckInterrupt();
    // The assigned value counts as one more argument: a Property Let with two parameters is called
    // with one index and the value. There are no optional parameters, so any other count is 450.
    const size_t given = args.size() + (value ? 1 : 0);
    if (given != proc->Params.size()) VBRaiseNamed(450, proc->Name);
    struct TDepth {
      TVBScriptBackend& Self;
      std::vector<Variant*> Locks;
      ~TDepth() {
        --Self.FDepth;
        for (Variant* lock : Locks) {
          // The locks are counted, because nested calls may hold elements of the same array. It
          // can be resized again when the last of them returns.
          auto found = Self.FLocked.find(lock);
          if (found != Self.FLocked.end() && --found->second == 0) Self.FLocked.erase(found);
        }
      }
    } depth{*this, {}};
    ++FDepth;
    // Arrays whose elements this call holds by reference cannot be resized until it returns.
    for (size_t i = 0; i < args.size() && i < proc->Params.size(); ++i)
      if (args[i].Array && !proc->Params[i].ByVal) {
        depth.Locks.push_back(args[i].Array);
        ++FLocked[args[i].Array];
      }
    // Stops endless recursion with error 28, which the script can handle, before the native stack
    // runs out. The test comes after depth is set up, so that its destructor undoes the count and
    // the locks when the error is raised.
    if (FDepth > FLimits.MaxDepth || LumacronDukStackLow()) VBRaise(28);
    TVBFrame frame;
    frame.Proc = proc;
    frame.Me = me;
    frame.Own.resize(proc->SlotNames.size());
    frame.Slots.resize(frame.Own.size());
    // Taken after the resize, as growing Own would move its elements.
    for (size_t i = 0; i < frame.Own.size(); ++i) frame.Slots[i] = &frame.Own[i];
    for (size_t i = 0; i < args.size(); ++i) {
      // A by-reference parameter uses the caller's variable directly and its place in Own stays
      // unused. If it was given a mere value, such as an expression in parentheses, it works on
      // its own copy.
      if (!proc->Params[i].ByVal && args[i].Ref)
        frame.Slots[i] = args[i].Ref;
      else
        frame.Own[i] = args[i].Get();
    }
    // The value to assign is the last parameter, and it is a copy: the setter cannot change the
    // caller's variable through it.
    if (value) frame.Own[args.size()] = *value;
    frame.With.resize(static_cast<size_t>(proc->WithDepth));
    struct TFixed {
      TVBScriptBackend& Self;
      TVBFrame& Frame;
      ~TFixed() {
        if (Self.FFixed.empty()) return;
        // The locals go with the frame. Their marks must go first, or the next frame at the same
        // addresses would find its variables taken for fixed arrays.
        for (Variant& own : Frame.Own) Self.FFixed.erase(&own);
      }
    } fixed{*this, frame};
    ExecFrame(proc->Body, frame);
    return frame.Result;
  }

  // ---- Expressions ----

  Variant Eval(const TVBExpr* e, TVBFrame& f) {
    try {
      return EvalCore(e, f);
    } catch (const TVBInterrupted&) {
      throw;
    } catch (...) {
      // The innermost expression gets here first while the error unwinds, and the outer ones leave
      // its position standing.
      if (!FErrorExpr) FErrorExpr = e;
      throw;
    }
  }

  Variant EvalCore(const TVBExpr* e, TVBFrame& f) {
    switch (e->Kind) {
      case TVBExprKind::Literal:
        return *e->Value;
      case TVBExprKind::Nothing:
        // An object value holding no interface, which Set accepts and which raises 91 when a
        // member or its default value is used.
        return Variant::FromDispatch(nullptr);
      case TVBExprKind::Name:
        return ReadName(e, f);
      case TVBExprKind::Me:
        if (!f.Me) VBRaise(424);
        return VBObjectValue(static_cast<IDispatch*>(f.Me));
      case TVBExprKind::Member:
      case TVBExprKind::WithMember:
        return CallMember(ObjectOf(e, f), *e->Name, {}, TVBAccess::Read, &f);
      case TVBExprKind::Call: {
        std::vector<TVBArg> args = MakeArgs(e->Args, e->ArgCount, f);
        const TVBExpr* callee = e->Object;
        switch (callee->Kind) {
          case TVBExprKind::Name:
            return CallName(callee, args, f, TVBAccess::Read);
          case TVBExprKind::Member:
          case TVBExprKind::WithMember:
            return CallMember(ObjectOf(callee, f), *callee->Name, args, TVBAccess::Read, &f);
          case TVBExprKind::Me:
            if (!f.Me) VBRaise(424);
            return InstanceCall(*f.Me, -1, TVBAccess::Read, args, nullptr, true, u"Me");
          default:
            return IndexOrDefault(Eval(callee, f), args, TVBAccess::Read, String());
        }
      }
      case TVBExprKind::Paren:
        return Eval(e->Object, f);
      case TVBExprKind::New:
        return NewObject(*e->Name);
      case TVBExprKind::Unary: {
        const Variant v = Value(Eval(e->Object, f));
        switch (e->Op) {
          case TVBOp::Not: return VBScriptNot(v);
          case TVBOp::Neg: return VBScriptNegate(v);
          default:
            // The result is dropped; the conversion is there for the error it raises on a value
            // that is no number. Null passes through, and the operand keeps its type.
            if (!v.IsNull()) VBScriptNumber(v);
            return v;
        }
      }
      case TVBExprKind::Binary:
        return Binary(e, f);
      case TVBExprKind::Missing:
        // A skipped argument is passed on as the error value automation uses for it, so built-ins
        // and hosts can tell it from Empty.
        return VarAsError(DISP_E_PARAMNOTFOUND);
    }
    return Variant();
  }

  Variant Binary(const TVBExpr* e, TVBFrame& f) {
    if (e->Op == TVBOp::Is) {
      // Is compares the objects themselves, so no default value is taken, and both sides must be
      // object values; Nothing is one.
      const Variant l = Eval(e->Object, f), r = Eval(e->Right, f);
      if (!VBIsObject(l) || !VBIsObject(r)) VBRaise(424);
      return Variant(Identity(l) == Identity(r));
    }
    // Both sides are evaluated before the operator is looked at, so And and Or do not stop early:
    // in a And f(), f runs even when a is false.
    const Variant l = Value(Eval(e->Object, f));
    const Variant r = Value(Eval(e->Right, f));
    switch (e->Op) {
      case TVBOp::Add:
        return VBScriptAdd(l, r, FLimits.MaxLength);
      case TVBOp::Concat:
        return VBScriptConcat(l, r, FLimits.MaxLength);
      case TVBOp::Eq:
      case TVBOp::Ne:
      case TVBOp::Lt:
      case TVBOp::Gt:
      case TVBOp::Le:
      case TVBOp::Ge: {
        // Whether an operand is written in the text plays a part only when a string meets
        // something else; for two strings or two other values both flags are false.
        const bool mixed = VarIsStr(l) != VarIsStr(r);
        return VBScriptCompare(e->Op, l, r, mixed && IsLiteral(e->Object), mixed && IsLiteral(e->Right));
      }
      case TVBOp::And:
      case TVBOp::Or:
      case TVBOp::Xor:
      case TVBOp::Eqv:
      case TVBOp::Imp:
        return VBScriptLogic(e->Op, l, r);
      default:
        return VBScriptArith(e->Op, l, r);
    }
  }

  static const void* Identity(const Variant& v) {
    IInterface* intf = v.AsInterface().get();
    // The cast gives the address of the complete object, so two different interfaces of one object
    // compare as equal. Nothing gives nil and so equals Nothing.
    return intf ? dynamic_cast<const void*>(intf) : nullptr;
  }

  // A number written in the text, or a constant.
  bool IsLiteral(const TVBExpr* e) {
    while (e->Kind == TVBExprKind::Unary && (e->Op == TVBOp::Neg || e->Op == TVBOp::Plus)) e = e->Object;
    if (e->Kind == TVBExprKind::Paren) return IsLiteral(e->Object);
    if (e->Kind == TVBExprKind::Literal) return true;
    if (e->Kind != TVBExprKind::Name) return false;
    if (e->Ref.Kind == TVBNameKind::Global) return FGlobalTable.At(e->Ref.Index).Kind == TVBGlobalKind::Constant;
    if (e->Ref.Kind == TVBNameKind::Unresolved) return Resolve(e->Name).Kind == TVBHostName::Constant;
    return false;
  }

  // The object a member expression is taken from.
  Variant ObjectOf(const TVBExpr* memberExpr, TVBFrame& f) {
    Variant object = memberExpr->Kind == TVBExprKind::WithMember ? f.With[static_cast<size_t>(memberExpr->WithDepth)]
                                                                 : Eval(memberExpr->Object, f);
    // The two failures are kept apart: a value that is no object at all is 424, with the member's
    // name, and Nothing is 91.
    if (!VBIsObject(object)) VBRaiseNamed(424, *memberExpr->Name);
    if (!object.AsInterface()) VBRaise(91);
    return object;
  }

  // An operand: an object stands for its default value.
  Variant Value(const Variant& v) {
    if (!VBIsObject(v)) return v;
    if (!v.AsInterface()) VBRaise(91);
    return CallMember(v, String(), {}, TVBAccess::Read, nullptr);
  }

  TVBScriptLimits FLimits;
  TScriptErrorCallback FOnError;
  std::atomic<bool> FInterrupt{false};
  Ref<TVBLink> FLink;
  std::vector<TScriptItem> FItems;
  std::vector<Ref<TVBScriptUnit>> FUnits;
  TVBGlobalTable FGlobalTable;
  std::deque<Variant> FGlobals;  // a deque: growing keeps the places references point at
  std::unordered_map<const String*, TVBHostName> FNameCache;
  // Raised at each run and whenever script-level names are added, which makes the cached answers
  // from before count as stale without clearing them.
  uint64_t FEpoch = 1;
  std::unordered_set<const Variant*> FFixed;           // fixed-size arrays
  std::unordered_map<const Variant*, Integer> FLocked;  // arrays with an element bound by reference
  Ref<TVBErrObject> FErr;
  TVBScriptRandom FRandom;
  bool FOptionExplicit = false;
  Integer FDepth = 0;
  // The frame whose code runs now, nil between runs. It lives on the native stack and is not
  // owned.
  TVBFrame* FCurrentFrame = nullptr;
  const TVBStmt* FErrorStmt = nullptr;
  const TVBExpr* FErrorExpr = nullptr;
};

HRESULT TVBInstance::Invoke(DISPID dispID, const TGUID&, LCID, Word flags, TDispParams& params, Variant* varResult,
                            TExcepInfo* excepInfo, Cardinal*) {
  // The thread is checked before the owner, so a call from elsewhere cannot enter the engine while
  // it runs or closes.
  if (std::this_thread::get_id() != Link->Thread) return RPC_E_WRONG_THREAD;
  TVBScriptBackend* owner = Link->Owner.load();
  if (!owner) return RPC_E_DISCONNECTED;
  return owner->InvokeInstance(*this, dispID, flags, params, varResult, excepInfo);
}

void TVBInstance::BeforeDestruction() {
  TZCInterfacedDispatchWrapper::BeforeDestruction();
  // On another thread, or once the engine has closed, the instance goes without running any script
  // code.
  if (std::this_thread::get_id() != Link->Thread) return;
  TVBScriptBackend* owner = Link->Owner.load();
  if (!owner) return;
  if (Initialized && Class->Terminate) owner->RunTerminate(*this);
  // Done after Class_Terminate, whose code may still use the array fields and must find the fixed
  // ones marked as such.
  owner->ForgetFields(*this);
}

HRESULT TVBProcRef::Invoke(DISPID dispID, const TGUID&, LCID, Word flags, TDispParams& params, Variant* varResult,
                           TExcepInfo* excepInfo, Cardinal*) {
  if (std::this_thread::get_id() != Link->Thread) return RPC_E_WRONG_THREAD;
  TVBScriptBackend* owner = Link->Owner.load();
  if (!owner) return RPC_E_DISCONNECTED;
  return owner->InvokeProcRef(*this, dispID, flags, params, varResult, excepInfo);
}

}  // namespace

std::unique_ptr<TScriptBackend> CreateVBScriptBackend(const TVBScriptLimits& limits) {
  return std::make_unique<TVBScriptBackend>(limits);
}

}  // namespace Kestrix
