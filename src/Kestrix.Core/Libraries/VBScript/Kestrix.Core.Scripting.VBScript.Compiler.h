// The compiled form of a VBScript text and the one entry that makes it: the whole text is lexed, parsed and
// its names resolved before anything runs; the first compile error stops it. Nodes are plain structs in an
// arena of the unit; an interpreter switches on their kind. Nothing here runs code.
#pragma once

#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

#include "RTL/Variants.h"

namespace Kestrix {

enum class TVBCompileMode : Byte { Statements, Expression };

// How deep parentheses, blocks and calls in calls may nest together; deeper text is error 1002.
inline constexpr Integer cVBScriptMaxNesting = 200;
// The source of every compile error.
inline constexpr const char16_t* cVBScriptErrorSource = u"VBScript compilation error";

struct TVBScriptError {
  Integer Number = 0;
  String Description;
  Integer Line = 0;    // 1-based, physical
  Integer Column = 0;  // 0-based, in UTF-16 units
};

// The language's text of a compile error number ("Syntax error" for 1002).
String VBScriptErrorText(Integer number);

// ---- Names --------------------------------------------------------------------------------------------------

enum class TVBNameKind : Byte {
  Unresolved,  // named items, global members, project variables, later ExecuteGlobal names: found at first use;
               // inside a procedure Index numbers the procedure's distinct such names
  Local,       // Index: a slot of the procedure (parameters first)
  OuterLocal,  // Index: a slot of the procedure whose Execute or Eval compiled this text
  Global,      // Index: an entry of the global table
  Member,      // Index: a member of the class the procedure belongs to
  Result,      // the return value of the Function or Property Get being compiled
};

struct TVBNameRef {
  TVBNameKind Kind = TVBNameKind::Unresolved;
  Integer Index = -1;
};

// ---- Expressions --------------------------------------------------------------------------------------------

enum class TVBExprKind : Byte {
  Literal,     // Value
  Nothing,
  Name,        // Name, Ref
  Me,
  Member,      // Object . Name
  WithMember,  // . Name of the With at depth WithDepth
  Call,        // Object ( Args ): a call or an index, told at run time
  Paren,       // ( Object ): a by-value argument
  New,         // New Name
  Unary,       // Op Object
  Binary,      // Object Op Right
  Missing,     // an argument left out
};

enum class TVBOp : Byte {
  None,
  Imp, Eqv, Xor, Or, And, Not,
  Eq, Ne, Lt, Gt, Le, Ge, Is,
  Concat, Add, Sub, Mod, IntDiv, Mul, Div, Neg, Plus, Pow,
};

struct TVBExpr {
  TVBExprKind Kind = TVBExprKind::Missing;
  TVBOp Op = TVBOp::None;
  Integer Line = 0, Column = 0;
  TVBExpr* Object = nullptr;
  TVBExpr* Right = nullptr;
  TVBExpr** Args = nullptr;
  Integer ArgCount = 0;
  Integer WithDepth = -1;
  const String* Name = nullptr;  // as written, owned by the unit
  TVBNameRef Ref;
  const Variant* Value = nullptr;  // owned by the unit
};

// ---- Statements ---------------------------------------------------------------------------------------------

enum class TVBStmtKind : Byte {
  Assign,     // Target = Value (Set: IsSet)
  Call,       // Target Args
  Dim,        // Vars
  ReDim,      // Vars (Preserve: Flag)
  Const,      // Vars with Value
  Erase,      // Target
  OnErrorResumeNext,
  OnErrorGoto0,
  If,         // Cond, Body, Else (an ElseIf is an If alone in Else with Flag set)
  Select,     // Cond, Cases
  For,        // Var, Value (from), Limit (to), Step, Body
  ForEach,    // Var, Value (collection), Body
  Do,         // Cond (nil: none), Until, Flag (tested after the body), Body
  While,      // Cond, Body
  With,       // Value, WithDepth, Body
  Exit,       // ExitKind
  Stop,
};

enum class TVBExitKind : Byte { Sub, Function, Property, For, Do };

// One name of a Dim, ReDim or Const.
struct TVBVarDecl {
  const String* Name = nullptr;
  TVBNameRef Ref;
  Integer Line = 0, Column = 0;
  bool IsArray = false;           // Dim a() or a(n)
  TVBExpr** Bounds = nullptr;     // upper bounds
  Integer BoundCount = 0;
  TVBExpr* Value = nullptr;       // Const
};

struct TVBStmt;

struct TVBCase {
  TVBExpr** Values = nullptr;  // nil with ValueCount 0: Case Else
  Integer ValueCount = 0;
  TVBStmt* Body = nullptr;
  TVBCase* Next = nullptr;
  Integer Line = 0;
};

struct TVBStmt {
  TVBStmtKind Kind = TVBStmtKind::Stop;
  Integer Line = 0, Column = 0;
  TVBStmt* Next = nullptr;
  TVBExpr* Target = nullptr;
  TVBExpr* Value = nullptr;
  TVBExpr* Cond = nullptr;
  TVBExpr* Limit = nullptr;
  TVBExpr* Step = nullptr;
  TVBExpr** Args = nullptr;
  Integer ArgCount = 0;
  TVBVarDecl* Vars = nullptr;
  Integer VarCount = 0;
  TVBExpr* Var = nullptr;  // the loop variable (a Name)
  TVBStmt* Body = nullptr;
  TVBStmt* Else = nullptr;
  TVBCase* Cases = nullptr;
  Integer WithDepth = -1;
  TVBExitKind ExitKind = TVBExitKind::Sub;
  bool IsSet = false;
  bool Until = false;
  bool Flag = false;
};

// ---- Procedures, classes and the global table -----------------------------------------------------------------

enum class TVBProcKind : Byte { Sub, Function, PropertyGet, PropertyLet, PropertySet };

struct TVBParam {
  String Name;
  bool ByVal = false;
  bool IsArray = false;
};

struct TVBClass;

struct TVBProcedure {
  String Name;
  TVBProcKind Kind = TVBProcKind::Sub;
  bool Public = true;
  bool Default = false;
  std::vector<TVBParam> Params;
  // Parameters first, then the procedure's own Dim, ReDim and Const names; kept for Execute and Eval.
  std::vector<String> SlotNames;
  Integer UnresolvedNames = 0;  // distinct names of its body left for run time
  Integer WithDepth = 0;  // With blocks nested at most
  TVBStmt* Body = nullptr;
  const TVBClass* Class = nullptr;
  Integer Line = 0;
};

enum class TVBMemberKind : Byte { Field, Method, Property };

struct TVBMember {
  String Name;
  TVBMemberKind Kind = TVBMemberKind::Field;
  bool Public = true;
  Integer Field = -1;                 // index in Fields
  const TVBProcedure* Method = nullptr;  // Sub or Function
  const TVBProcedure* Get = nullptr;
  const TVBProcedure* Let = nullptr;
  const TVBProcedure* Set = nullptr;
};

struct TVBClass {
  String Name;
  std::vector<TVBVarDecl> Fields;
  std::vector<TVBMember> Members;
  std::vector<std::unique_ptr<TVBProcedure>> Procedures;  // in text order
  Integer DefaultMember = -1;
  const TVBProcedure* Initialize = nullptr;
  const TVBProcedure* Terminate = nullptr;
  Integer Line = 0;
  // The member of a name, ignoring case; -1 when there is none.
  Integer FindMember(StringView name) const;
  std::unordered_map<String, Integer> Index;  // folded name -> member
};

enum class TVBGlobalKind : Byte { Variable, Constant, Procedure, Class };

struct TVBGlobal {
  String Name;
  TVBGlobalKind Kind = TVBGlobalKind::Variable;
  const TVBProcedure* Procedure = nullptr;
  const TVBClass* Class = nullptr;
};

// Script-level names; a text run by ExecuteGlobal compiles against a copy and appends to it, so indexes of
// the names already there never move.
class TVBGlobalTable {
 public:
  Integer Find(StringView name) const;
  Integer Add(TVBGlobal entry);
  TVBGlobal& At(Integer index) { return FEntries[static_cast<size_t>(index)]; }
  const TVBGlobal& At(Integer index) const { return FEntries[static_cast<size_t>(index)]; }
  Integer Count() const { return static_cast<Integer>(FEntries.size()); }

 private:
  std::vector<TVBGlobal> FEntries;
  std::unordered_map<String, Integer> FIndex;  // folded name -> entry
};

// The key that names compare by: case folded as FindDispatchName compares.
String VBScriptNameKey(StringView name);

// What a text compiled by Execute, ExecuteGlobal or Eval sees of the code that runs it.
struct TVBCompileScope {
  const TVBGlobalTable* Globals = nullptr;
  const TVBProcedure* Procedure = nullptr;  // its slots are OuterLocal names, its class's members Member names
};

class TVBScriptUnit : public TInterfacedObject {
 public:
  TVBScriptUnit();
  ~TVBScriptUnit() override;

  TVBCompileMode Mode = TVBCompileMode::Statements;
  bool OptionExplicit = false;
  TVBStmt* Body = nullptr;         // the script-level statements
  TVBExpr* Expression = nullptr;   // expression mode
  Integer WithDepth = 0;           // With blocks of the script-level code nested at most
  std::vector<std::unique_ptr<TVBProcedure>> Procedures;  // script-level, in text order
  std::vector<std::unique_ptr<TVBClass>> Classes;
  // Procedures and classes in text order, each with the number of script-level statements before it.
  struct TDefinition {
    const TVBProcedure* Procedure = nullptr;
    const TVBClass* Class = nullptr;
    Integer StatementsBefore = 0;
  };
  std::vector<TDefinition> Definitions;
  TVBGlobalTable Globals;
  const TVBProcedure* Scope = nullptr;  // the procedure of TVBCompileScope, if any

  // A script-level Sub or Function by name, ignoring case; nil when there is none.
  const TVBProcedure* FindProcedure(StringView name) const;
  const TVBClass* FindClass(StringView name) const;
  // The unit as VBScript text that compiles to the same tree; annotated, each name also shows what it was
  // resolved to (x@L0 a slot, x@G1 a global, x@M2 a member, x@O0 an outer slot, x@R the result, x@? later).
  String ToText(bool annotated = false) const;

  // The arena.
  template <class T>
  T* New() {
    void* p = Allocate(sizeof(T), alignof(T));
    return new (p) T();
  }
  template <class T>
  T** NewArray(const std::vector<T*>& items) {
    if (items.empty()) return nullptr;
    auto** p = static_cast<T**>(Allocate(sizeof(T*) * items.size(), alignof(T*)));
    for (size_t i = 0; i < items.size(); ++i) p[i] = items[i];
    return p;
  }
  TVBVarDecl* NewDecls(const std::vector<TVBVarDecl>& items);
  const String* Intern(StringView text);
  const Variant* Constant(Variant value);

 private:
  void* Allocate(size_t size, size_t align);
  std::vector<std::unique_ptr<char[]>> FBlocks;
  char* FFree = nullptr;
  size_t FLeft = 0;
  std::deque<String> FStrings;  // a deque keeps their places as it grows
  std::deque<Variant> FConstants;
};

struct TVBCompileResult {
  Ref<TVBScriptUnit> Unit;  // nil on an error
  TVBScriptError Error;
  bool Ok() const { return Unit != nullptr; }
};

// Compiles the text; scope (nil for a text of its own) is what an Execute, ExecuteGlobal or Eval text sees.
TVBCompileResult CompileVBScript(const String& text, TVBCompileMode mode, const TVBCompileScope* scope = nullptr);

}  // namespace Kestrix
