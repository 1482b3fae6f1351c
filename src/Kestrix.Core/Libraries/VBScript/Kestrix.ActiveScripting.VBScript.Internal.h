// The VBScript interpreter's run-time types and its back end, shared by the parts of its source.
#pragma once

#include "Libraries/VBScript/Kestrix.ActiveScripting.VBScript.h"

#include <atomic>
#include <deque>
#include <limits>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "Libraries/VBScript/Kestrix.Core.Scripting.VBScript.Builtins.h"
#include "Libraries/VBScript/Kestrix.Core.Scripting.VBScript.Values.h"
#include "RTL/ComObj.h"
#include "RTL/Threads.h"

namespace Kestrix {

// Internal to the engine: none of it is exported.
namespace VBScriptDetail __attribute__((visibility("hidden"))) {

// The source of the run-time errors the interpreter raises itself.
constexpr const char16_t* cVBRuntimeSource = u"VBScript runtime error";

// The interrupt: no handler of the script can take it.
struct TVBInterrupted {};

class TVBScriptBackend;

// What script objects kept by a host know of the engine that made them: nil once it closed.
struct TVBLink : TInterfacedObject {
  std::atomic<TVBScriptBackend*> Owner{nullptr};
  std::thread::id Thread;
};

String VBNameText(Integer number, const String& name);

[[noreturn]] void VBRaise(Integer number);
[[noreturn]] void VBRaiseNamed(Integer number, const String& name);

HRESULT VBExceptionAnswer(const EVBScriptRuntimeError& e, TExcepInfo* excepInfo);

// The error a failed late-bound call stands for.
[[noreturn]] void VBRaiseDispatch(HRESULT hr, const TExcepInfo& ex, const String& name);

// Any error caught while a statement ran, as the language's run-time error.
EVBScriptRuntimeError VBCurrentError();

inline bool VBIsObject(const Variant& v) { return v.VType() == varDispatch || v.VType() == varUnknown; }

Variant VBObjectValue(IInterface* object);

// An argument: a value, or the caller's variable for a by-reference parameter.
struct TVBArg {
  Variant Value;
  Variant* Ref = nullptr;
  Variant* Array = nullptr;  // the array variable whose element Ref is
  const Variant& Get() const { return Ref ? *Ref : Value; }
};

enum class TVBAccess : Byte { Read, Call, Let, Set };

enum class TVBFlow : Byte { Normal, ExitFor, ExitDo, ExitProc };

// One running procedure, the script-level code, or an Execute or Eval text inside one of them.
struct TVBFrame {
  const TVBProcedure* Proc = nullptr;
  class TVBInstance* Me = nullptr;
  TVBFrame* Outer = nullptr;  // the frame an Execute or Eval text runs in
  std::vector<Variant> Own;
  std::vector<Variant*> Slots;
  Variant Result;
  std::vector<Variant> With;
  bool ResumeNext = false;
  std::unordered_map<String, Variant> Implicit;  // undeclared names of a procedure, by folded name
  std::unordered_map<const String*, Variant*> ImplicitByName;  // each use of a name bound to its entry above
  // The procedure's unresolved names (by the compiler's index) found to be entries of Implicit, each while the
  // back-end's epoch is the one it was found in: until then nothing else can come to answer the name.
  struct TBound {
    Variant* Slot = nullptr;
    uint64_t Epoch = 0;
  };
  std::vector<TBound> Bound;
};

// An instance of a script class.
class TVBInstance final : public TZCInterfacedDispatchWrapper {
 public:
  TVBInstance(Ref<TVBLink> link, Ref<TVBScriptUnit> unit, const TVBClass* cls)
      : Link(std::move(link)), Unit(std::move(unit)), Class(cls), Fields(cls->Fields.size()) {}

  bool IsMethod(DISPID id) override {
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
  bool Initialized = false;

 protected:
  DISPID GetIDOfName(const String& name) override {
    const Integer m = Class->FindMember(name);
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

bool VBArgGiven(std::span<Variant> a, size_t i);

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
  void Interrupt() override { FInterrupt.store(true); }
  void ClearInterrupt() override { FInterrupt.store(false); }

  void Open(const String& text, const std::vector<TScriptItem>& items) override;
  void AddItem(const TScriptItem& item) override;
  void Close() override;
  bool Call(const String& name, std::span<Variant> args, Variant& result) override;
  void Evaluate(const String& expression, Variant& result) override;
  bool CheckSyntax(const String& text, TScriptErrorInfo& error) override;

  // ---- IVBScriptBuiltinHost ----

  Variant Eval(const String& text) override;
  void Execute(const String& text, bool global) override;
  const TVBScriptUnit& CompileInScope(const String& text, TVBCompileMode mode, TVBFrame* caller, TVBFrame& frame);
  Variant CreateObject(const String& progID) override;
  String ClassNameOf(const Variant& value) override;
  size_t MaxLength() const override { return FLimits.MaxLength; }
  TVBScriptRandom& Random() override { return FRandom; }
  void CheckInterrupt() override {
    if (FInterrupt.load(std::memory_order_relaxed)) throw TVBInterrupted{};
  }

  // ---- Calls from the host into script objects ----

  HRESULT InvokeInstance(TVBInstance& inst, DISPID dispID, Word flags, TDispParams& params, Variant* result,
                         TExcepInfo* excepInfo);
  HRESULT InvokeProcRef(TVBProcRef& ref, DISPID dispID, Word flags, TDispParams& params, Variant* result,
                        TExcepInfo* excepInfo);
  void RunTerminate(TVBInstance& inst) noexcept;
  void ForgetFields(TVBInstance& inst);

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
      throw Exception(u"Script execution interrupted.");
    } catch (const EVBScriptRuntimeError& e) {
      if (FInterrupt.load()) throw Exception(u"Script execution interrupted.");
      const TVBStmt* at = FErrorStmt;
      FErrorStmt = nullptr;
      Report(e, at ? at->Line : 0, at ? at->Column : 0);
    }
  }

  void Report(const EVBScriptRuntimeError& e, Integer line, Integer column);
  static TScriptErrorInfo CompileErrorInfo(const TVBScriptError& error);
  void ReportCompile(const TVBScriptError& error);
  void Adopt(const Ref<TVBScriptUnit>& unit);
  void ExecFrame(const TVBStmt* body, TVBFrame& frame);

  template <class F>
  HRESULT FromHost(TDispParams& params, Word flags, Variant* result, TExcepInfo* excepInfo, F call) {
    const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    const TVBAccess access = (flags & DISPATCH_PROPERTYPUTREF) ? TVBAccess::Set
                             : (flags & DISPATCH_PROPERTYPUT)  ? TVBAccess::Let
                             : (flags & DISPATCH_PROPERTYGET)  ? TVBAccess::Read
                                                               : TVBAccess::Call;
    if (put && params.cArgs == 0) return DISP_E_BADPARAMCOUNT;
    const Cardinal first = put ? 1 : 0;  // a put's value comes first
    std::vector<TVBArg> args(params.cArgs - first);
    for (Cardinal k = 0; k < args.size(); ++k) {
      const Cardinal i = params.cArgs - 1 - k;
      if (params.IsByRef(i)) {
        *params.rgpvarRef[i] = VBScriptFromHost(*params.rgpvarRef[i]);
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
      throw;
    } catch (...) {
      return VBExceptionAnswer(VBCurrentError(), excepInfo);
    }
  }

  // ---- Statements ----

  TVBFlow ExecBlock(const TVBStmt* s, TVBFrame& f);
  TVBFlow Exec(const TVBStmt* s, TVBFrame& f);
  TVBFlow Failed(const TVBStmt* s, TVBFrame& f);
  static bool HandlerOf(const TVBFrame& f);
  bool Cond(const TVBExpr* e, TVBFrame& f, const TVBStmt* s);
  TVBFlow ExecCore(const TVBStmt* s, TVBFrame& f);
  TVBFlow ExecFor(const TVBStmt* s, TVBFrame& f);
  TVBFlow ExecForEach(const TVBStmt* s, TVBFrame& f);
  Variant NewArray(const TVBVarDecl& d, TVBFrame& f);
  void ReDim(const TVBVarDecl& d, bool preserve, TVBFrame& f);

  // ---- Names ----

  // The variable a declaration names; an undeclared ReDim name is made here.
  Variant* DeclSlot(const TVBVarDecl& d, TVBFrame& f) { return SlotOf(d.Ref, d.Name, f, true); }

  // The variable of a name expression; nil for a name that is no variable (a procedure, a host name).
  Variant* VariableOf(const TVBExpr* e, TVBFrame& f, bool create) {
    if (e->Kind != TVBExprKind::Name) return nullptr;
    return SlotOf(e->Ref, e->Name, f, create);
  }
  Variant* SlotOf(TVBNameRef ref, const String* name, TVBFrame& f, bool create);
  // index: the name's index in the running procedure, which binds it there (-1: none).
  Variant* Implicit(const String* name, TVBFrame& f, bool create, Integer index = -1);
  // The implicit variable an unresolved name of the running procedure is bound to; nil when it is not (yet).
  Variant* BoundImplicit(TVBNameRef ref, const TVBFrame& f) const {
    if (ref.Index < 0 || static_cast<size_t>(ref.Index) >= f.Bound.size()) return nullptr;
    const TVBFrame::TBound& b = f.Bound[static_cast<size_t>(ref.Index)];
    return b.Epoch == FEpoch ? b.Slot : nullptr;
  }
  // The variable a name of a procedure reads and writes without a lookup: declared, or bound as above; nil for
  // any other name.
  Variant* DirectVariable(const TVBExpr* e, const TVBFrame& f) const {
    switch (e->Ref.Kind) {
      case TVBNameKind::Local: return f.Slots[static_cast<size_t>(e->Ref.Index)];
      case TVBNameKind::Unresolved: return BoundImplicit(e->Ref, f);
      default: return nullptr;
    }
  }
  TVBHostName Resolve(const String* name);
  TVBHostName Lookup(const String& name);
  Variant ReadName(const TVBExpr* e, TVBFrame& f);
  Variant ReadGlobal(Integer index, std::span<TVBArg> args, const String& name);
  Variant CallName(const TVBExpr* e, std::span<TVBArg> args, TVBFrame& f, TVBAccess access);
  Ref<TVBScriptUnit> UnitOf(const TVBProcedure* proc) const;
  void AssignName(const TVBExpr* e, const Variant& value, bool isSet, TVBFrame& f);
  void StoreGlobal(Integer index, const String& name, const Variant& value);
  // An assignment into a variable: an array bound by reference cannot be replaced meanwhile.
  void Store(Variant& slot, const Variant& value) {
    if (slot.IsArray() && !FLocked.empty() && FLocked.count(&slot)) VBRaise(10);
    slot = value;
  }
  void Store(Variant& slot, Variant&& value) {
    if (slot.IsArray() && !FLocked.empty() && FLocked.count(&slot)) VBRaise(10);
    slot = std::move(value);
  }

  // ---- Assignment and calls ----

  void Assign(const TVBExpr* target, const TVBExpr* valueExpr, bool isSet, TVBFrame& f);
  void CallStatement(const TVBStmt* s, TVBFrame& f);
  std::vector<TVBArg> MakeArgs(TVBExpr* const* exprs, Integer count, TVBFrame& f);
  Variant* ElementOf(Variant& array, std::span<const TVBArg> args);
  Variant IndexOrDefault(const Variant& v, std::span<TVBArg> args, TVBAccess access, const String& name);
  Variant CallMember(const Variant& object, const String& name, std::span<TVBArg> args, TVBAccess access,
                     TVBFrame* f);
  void PutMember(const Variant& object, const String& name, std::span<TVBArg> args, const Variant& value,
                 bool isSet, TVBFrame& f);
  void PutDefault(const Variant& object, std::span<TVBArg> args, const Variant& value, bool isSet);
  Variant InvokeDisp(IDispatch* disp, DISPID id, TVBAccess access, std::span<TVBArg> args, const Variant* value,
                     const String& name);
  TVBInstance* InstanceOf(const Variant& v) const;
  Variant InstanceCall(TVBInstance& inst, Integer member, TVBAccess access, std::span<TVBArg> args,
                       const Variant* value, bool insideClass, const String& name);
  Variant NewObject(const String& name);
  Variant CallProc(const TVBProcedure* proc, TVBInstance* me, std::span<TVBArg> args, const Variant* value);

  // ---- Expressions ----

  Variant Eval(const TVBExpr* e, TVBFrame& f) {
    try {
      return EvalCore(e, f);
    } catch (const TVBInterrupted&) {
      throw;
    } catch (...) {
      if (!FErrorExpr) FErrorExpr = e;
      throw;
    }
  }
  Variant EvalCore(const TVBExpr* e, TVBFrame& f);
  // An operand read in place: a literal, or a procedure's variable that holds no object; nil for anything that
  // must be evaluated.
  const Variant* PlainOperand(const TVBExpr* e, const TVBFrame& f) const {
    const Variant* v = e->Kind == TVBExprKind::Literal ? e->Value
                       : e->Kind == TVBExprKind::Name  ? DirectVariable(e, f)
                                                       : nullptr;
    return v && !VBIsObject(*v) ? v : nullptr;
  }
  // A binary operation of two plain operands that the quick rules decide, as a loop's sum is; false when it
  // needs the general path.
  bool QuickBinary(const TVBExpr* e, const TVBFrame& f, Variant& result) const {
    if (e->Kind != TVBExprKind::Binary) return false;
    const Variant* l = PlainOperand(e->Object, f);
    if (!l) return false;
    const Variant* r = PlainOperand(e->Right, f);
    return r && VBScriptTryQuick(e->Op, *l, *r, result);
  }
  // The value of an operand: an object stands for its default value.
  Variant Operand(const TVBExpr* e, TVBFrame& f) {
    if (const Variant* v = PlainOperand(e, f)) return *v;
    return Value(Eval(e, f));
  }
  Variant Binary(const TVBExpr* e, TVBFrame& f);
  static const void* Identity(const Variant& v);
  bool IsLiteral(const TVBExpr* e);
  Variant ObjectOf(const TVBExpr* memberExpr, TVBFrame& f);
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
  uint64_t FEpoch = 1;
  std::unordered_set<const Variant*> FFixed;           // fixed-size arrays
  std::unordered_map<const Variant*, Integer> FLocked;  // arrays with an element bound by reference
  Ref<TVBErrObject> FErr;
  TVBScriptRandom FRandom;
  bool FOptionExplicit = false;
  Integer FDepth = 0;
  TVBFrame* FCurrentFrame = nullptr;
  const TVBStmt* FErrorStmt = nullptr;
  const TVBExpr* FErrorExpr = nullptr;
};

}  // namespace VBScriptDetail

}  // namespace Kestrix
