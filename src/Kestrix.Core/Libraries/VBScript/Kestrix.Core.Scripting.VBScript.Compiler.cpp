/*
 * Turns script text into a resolved unit, and a unit back into script text. CompileVBScript
 * parses, and when that succeeds runs TVBResolver over the tree, which notes in the name nodes
 * where a name lives: a slot, a class member, a global, or nowhere yet. The resolver changes the
 * unit in place, since a ReDim may add slots or globals, so it needs the tables the parser has
 * filled. ToText goes the other way through TVBPrinter, which only reads the unit. Names are
 * matched through VBScriptNameKey throughout. Declarations, strings and constants are stored in
 * the unit and referred to by pointer.
 */
#include "Libraries/VBScript/Kestrix.Core.Scripting.VBScript.Compiler.h"

#include <cmath>
#include <cstdio>

#include "Libraries/VBScript/Kestrix.Core.Scripting.VBScript.Parser.h"
#include "RTL/DateUtils.h"

namespace Kestrix {

namespace {

struct TVBErrorTextEntry {
  Integer Number;
  const char16_t* Text;
};

constexpr TVBErrorTextEntry kVBErrorTexts[] = {
    {1001, u"Out of memory"},
    {1002, u"Syntax error"},
    {1003, u"Expected ':'"},
    {1005, u"Expected '('"},
    {1006, u"Expected ')'"},
    {1007, u"Expected ']'"},
    {1010, u"Expected identifier"},
    {1011, u"Expected '='"},
    {1012, u"Expected 'If'"},
    {1013, u"Expected 'To'"},
    {1014, u"Expected 'End'"},
    {1015, u"Expected 'Function'"},
    {1016, u"Expected 'Sub'"},
    {1017, u"Expected 'Then'"},
    {1018, u"Expected 'Wend'"},
    {1019, u"Expected 'Loop'"},
    {1020, u"Expected 'Next'"},
    {1021, u"Expected 'Case'"},
    {1022, u"Expected 'Select'"},
    {1023, u"Expected expression"},
    {1024, u"Expected statement"},
    {1025, u"Expected end of statement"},
    {1026, u"Expected integer constant"},
    {1027, u"Expected 'While' or 'Until'"},
    {1028, u"Expected 'While', 'Until' or end of statement"},
    {1029, u"Expected 'With'"},
    {1030, u"Identifier too long"},
    {1031, u"Invalid number"},
    {1032, u"Invalid character"},
    {1033, u"Unterminated string constant"},
    {1037, u"Invalid use of 'Me' keyword"},
    {1038, u"'loop' without 'do'"},
    {1039, u"Invalid 'exit' statement"},
    {1040, u"Invalid 'for' loop control variable"},
    {1041, u"Name redefined"},
    {1042, u"Must be first statement on the line"},
    {1044, u"Cannot use parentheses when calling a Sub"},
    {1045, u"Expected literal constant"},
    {1046, u"Expected 'In'"},
    {1047, u"Expected 'Class'"},
    {1048, u"Must be defined inside a Class"},
    {1049, u"Expected Let or Set or Get in property declaration"},
    {1050, u"Expected 'Property'"},
    {1052, u"Cannot have multiple default property/method in a Class"},
    {1053, u"Class initialize or terminate do not have arguments"},
    {1054, u"Property set or let must have at least one argument"},
    {1055, u"Unexpected 'Next'"},
    {1056, u"'Default' can be specified only on 'Property' or 'Function' or 'Sub'"},
    {1057, u"'Default' specification must also specify 'Public'"},
    {1058, u"'Default' specification can only be on Property Get"},
};

bool IsVBAsciiText(StringView s) {
  for (Char c : s)
    if (c >= 0x80) return false;
  return true;
}

// ---- Name resolution ----------------------------------------------------------------------------------------

class TVBResolver {
 public:
  // A unit with a Scope runs inside a call that is already under way. That call's slots are
  // indexed here once, by position, and serve the unit's own body or expression, not the
  // procedures it defines.
  explicit TVBResolver(TVBScriptUnit& unit) : FUnit(unit) {
    if (unit.Scope) {
      for (size_t i = 0; i < unit.Scope->SlotNames.size(); ++i)
        FOuterSlots.emplace(VBScriptNameKey(unit.Scope->SlotNames[i]), static_cast<Integer>(i));
    }
  }

  // Meant to run once for a unit: UnresolvedNames of a procedure is counted on from the value it
  // has.
  void Run() {
    if (FUnit.Expression) {
      Begin(nullptr);
      Expr(FUnit.Expression, false);
      return;
    }
    // The body goes before the procedures because a ReDim in it can add a global, which the
    // procedures then find as Global instead of Unresolved.
    Begin(nullptr);
    Stmts(FUnit.Body);
    for (auto& proc : FUnit.Procedures) {
      Begin(proc.get());
      Stmts(proc->Body);
    }
    for (auto& cls : FUnit.Classes)
      for (auto& proc : cls->Procedures) {
        Begin(proc.get());
        Stmts(proc->Body);
      }
  }

 private:
  // Resets the per-procedure state; it must precede the walk of each body, or slots and unresolved
  // numbers of the previous procedure would leak into the next. Null stands for the unit's own
  // body or expression, which takes its class from the Scope, so that text executed inside a
  // method still sees the members of that class.
  void Begin(TVBProcedure* proc) {
    FProc = proc;
    FSlots.clear();
    FUnresolved.clear();
    FResultKey.clear();
    FClass = proc ? proc->Class : (FUnit.Scope ? FUnit.Scope->Class : nullptr);
    if (!proc) return;
    for (size_t i = 0; i < proc->SlotNames.size(); ++i)
      FSlots.emplace(VBScriptNameKey(proc->SlotNames[i]), static_cast<Integer>(i));
    // Just these two kinds return a value through their own name. For the others the key stays
    // empty and Lookup skips the result test.
    if (proc->Kind == TVBProcKind::Function || proc->Kind == TVBProcKind::PropertyGet)
      FResultKey = VBScriptNameKey(proc->Name);
  }

  // Searches from the inside out: the function's result, slots, members of the class, globals. The
  // first hit wins, so a local hides a member or global of the same name. A default reference
  // means Unresolved.
  TVBNameRef Lookup(const String& name, bool callee) const {
    const String key = VBScriptNameKey(name);
    if (FProc) {
      // In Function F, "F = 1" means the result, but in "F(n - 1)" the name is a callee, so the
      // test is skipped and the search goes on to find the function itself: recursion.
      if (!callee && !FResultKey.empty() && key == FResultKey) return {TVBNameKind::Result, -1};
      auto slot = FSlots.find(key);
      if (slot != FSlots.end()) return {TVBNameKind::Local, slot->second};
    } else {
      auto slot = FOuterSlots.find(key);
      if (slot != FOuterSlots.end()) return {TVBNameKind::OuterLocal, slot->second};
    }
    if (FClass) {
      auto member = FClass->Index.find(key);
      if (member != FClass->Index.end()) return {TVBNameKind::Member, member->second};
    }
    const Integer global = FUnit.Globals.Find(name);
    if (global >= 0) return {TVBNameKind::Global, global};
    return {};
  }

  // Resolves the name of a ReDim and creates it when the search finds nothing. Names met earlier
  // in the walk keep the reference they were given then.
  void Declare(TVBVarDecl& d) {
    d.Ref = Lookup(*d.Name, false);
    if (d.Ref.Kind != TVBNameKind::Unresolved) return;
    // ReDim of a name declared nowhere declares it.
    if (FProc) {
      // The index is the size before the push below, so it equals the position of the new name:
      // with two slots present, the new one gets 2. The map and SlotNames must grow together.
      FSlots.emplace(VBScriptNameKey(*d.Name), static_cast<Integer>(FProc->SlotNames.size()));
      FProc->SlotNames.push_back(*d.Name);
    } else {
      TVBGlobal g;
      g.Name = *d.Name;
      FUnit.Globals.Add(std::move(g));
    }
    // The second lookup fetches the reference of the entry just added, Local inside a procedure
    // and Global outside.
    d.Ref = Lookup(*d.Name, false);
  }

  void Stmts(TVBStmt* s) {
    for (; s; s = s->Next) Stmt(s);
  }

  void Stmt(TVBStmt* s) {
    // The target of a call statement is a callee even without parentheses, so a bare "F" inside
    // Function F calls it again. As the target of an assignment the same name is the result.
    if (s->Target) Expr(s->Target, s->Kind == TVBStmtKind::Call);
    for (Integer i = 0; i < s->ArgCount; ++i) Expr(s->Args[i], false);
    if (s->Value) Expr(s->Value, false);
    if (s->Cond) Expr(s->Cond, false);
    if (s->Limit) Expr(s->Limit, false);
    if (s->Step) Expr(s->Step, false);
    if (s->Var) Expr(s->Var, false);
    for (Integer i = 0; i < s->VarCount; ++i) {
      TVBVarDecl& d = s->Vars[i];
      // Bounds and value are resolved before the name itself, so an undeclared name in its own
      // ReDim bounds is not yet the variable being declared.
      for (Integer b = 0; b < d.BoundCount; ++b) Expr(d.Bounds[b], false);
      if (d.Value) Expr(d.Value, false);
      // Dim and Const merely look their name up; ReDim is the one statement here that may create
      // it.
      if (s->Kind == TVBStmtKind::ReDim)
        Declare(d);
      else
        d.Ref = Lookup(*d.Name, false);
    }
    // Nested blocks recurse, while the statements of one block are walked in a loop, so the stack
    // depth follows the nesting and not the length of the script.
    Stmts(s->Body);
    Stmts(s->Else);
    for (TVBCase* c = s->Cases; c; c = c->Next) {
      for (Integer i = 0; i < c->ValueCount; ++i) Expr(c->Values[i], false);
      Stmts(c->Body);
    }
  }

  // Left operands and member chains are followed in a loop: a long line makes them as deep as it is long.
  void Expr(TVBExpr* e, bool callee) {
    for (;;) {
      switch (e->Kind) {
        case TVBExprKind::Name:
          e->Ref = Lookup(*e->Name, callee);
          // The run binds each such name of a call to what it turns out to be, once.
          if (e->Ref.Kind == TVBNameKind::Unresolved && FProc) {
            // Spellings that differ in case share a number: the undeclared names a, b, A get 0, 1,
            // 0 and UnresolvedNames ends at 2. The count is therefore the size of a table indexed
            // by these numbers. Outside a procedure no number is given.
            auto [at, added] = FUnresolved.try_emplace(VBScriptNameKey(*e->Name), FProc->UnresolvedNames);
            if (added) ++FProc->UnresolvedNames;
            e->Ref.Index = at->second;
          }
          return;
        case TVBExprKind::New: {
          // The reference is set just for a class of the script. Any other name keeps the
          // reference it had, which leaves a built-in class such as RegExp to be found by name.
          const Integer g = FUnit.Globals.Find(*e->Name);
          if (g >= 0 && FUnit.Globals.At(g).Kind == TVBGlobalKind::Class) e->Ref = {TVBNameKind::Global, g};
          return;
        }
        case TVBExprKind::Call:
          for (Integer i = 0; i < e->ArgCount; ++i) Expr(e->Args[i], false);
          e = e->Object;
          // Only the name directly under the call is a callee. In "F.Item(1)" a Member node comes
          // between and clears the flag again, so inside Function F that F is the result.
          callee = true;
          break;
        case TVBExprKind::Member:
        case TVBExprKind::Paren:
        case TVBExprKind::Unary:
          e = e->Object;
          callee = false;
          break;
        case TVBExprKind::Binary:
          // The right operand recurses and the left one continues the loop: in a & b & c & d the
          // tree leans left, so each recursion handles a single short operand.
          Expr(e->Right, false);
          e = e->Object;
          callee = false;
          break;
        default: return;
      }
    }
  }

  TVBScriptUnit& FUnit;
  // Null while the unit's own body or expression is walked; this decides between FSlots and
  // FOuterSlots and where a ReDim declares.
  TVBProcedure* FProc = nullptr;
  const TVBClass* FClass = nullptr;
  // Name key of the function or property being walked, empty when it has no result.
  String FResultKey;
  // All three are keyed by VBScriptNameKey. FSlots and FUnresolved belong to the current
  // procedure, FOuterSlots to the whole run.
  std::unordered_map<String, Integer> FSlots, FOuterSlots, FUnresolved;
};

// ---- Printing -------------------------------------------------------------------------------------------------

const char16_t* VBOpText(TVBOp op) {
  // Neg shares its sign with Sub, and Plus with Add; the node kind, Unary or Binary, tells them
  // apart when the text is parsed again.
  switch (op) {
    case TVBOp::Imp: return u"Imp";
    case TVBOp::Eqv: return u"Eqv";
    case TVBOp::Xor: return u"Xor";
    case TVBOp::Or: return u"Or";
    case TVBOp::And: return u"And";
    case TVBOp::Not: return u"Not";
    case TVBOp::Eq: return u"=";
    case TVBOp::Ne: return u"<>";
    case TVBOp::Lt: return u"<";
    case TVBOp::Gt: return u">";
    case TVBOp::Le: return u"<=";
    case TVBOp::Ge: return u">=";
    case TVBOp::Is: return u"Is";
    case TVBOp::Concat: return u"&";
    case TVBOp::Add: return u"+";
    case TVBOp::Sub: return u"-";
    case TVBOp::Mod: return u"Mod";
    case TVBOp::IntDiv: return u"\\";
    case TVBOp::Mul: return u"*";
    case TVBOp::Div: return u"/";
    case TVBOp::Neg: return u"-";
    case TVBOp::Plus: return u"+";
    case TVBOp::Pow: return u"^";
    case TVBOp::None: break;
  }
  return u"?";
}

// Whether a name can stand without brackets as far as its characters go; keywords are left to the
// caller. "a_1" passes, while "_a", "1a", "my name" and the empty name do not.
bool IsVBPlainName(const String& name) {
  if (name.empty() || !IsVBScriptLetter(name[0])) return false;
  for (Char c : name)
    if (!(IsVBScriptLetter(c) || (c >= u'0' && c <= u'9') || c == u'_')) return false;
  return true;
}

// Writes a unit as script text in one uniform layout, appending to FOut as it walks. Annotated
// output adds the resolver's findings behind names as @ suffixes; these are not VBScript syntax,
// so such text is for reading and not for compiling again.
class TVBPrinter {
 public:
  TVBPrinter(const TVBScriptUnit& unit, bool annotated) : FUnit(unit), FAnnotated(annotated) {}

  String Run() {
    if (FUnit.Expression) {
      Expr(FUnit.Expression, false);
      return FOut;
    }
    if (FUnit.OptionExplicit) FOut += u"Option Explicit\n";
    // Definitions where they stood, so that names are declared in the same order again.
    size_t next = 0;
    Integer count = 0;
    // Writes the definitions that stood after at most the given number of statements. One with
    // StatementsBefore 1 comes out between the first and second statement. It stops at the first
    // later one and never goes back, so Definitions must be sorted by that count.
    auto definitionsUpTo = [&](Integer statements) {
      for (; next < FUnit.Definitions.size() && FUnit.Definitions[next].StatementsBefore <= statements; ++next) {
        if (FUnit.Definitions[next].Class)
          Class(*FUnit.Definitions[next].Class);
        else
          Procedure(*FUnit.Definitions[next].Procedure, 0);
      }
    };
    for (const TVBStmt* s = FUnit.Body; s; s = s->Next) {
      definitionsUpTo(count++);
      Stmt(*s, 0);
    }
    // Definitions behind the last statement, or all of them when the body is empty.
    definitionsUpTo(count);
    return FOut;
  }

 private:
  void Indent(Integer level) { FOut.append(static_cast<size_t>(level) * 2, u' '); }

  void Name(const String& name, bool member) {
    // After a dot a keyword is an ordinary name, so ".End" needs no brackets, whereas a variable
    // of that name must be written "[End]" to be read as an identifier.
    if (IsVBPlainName(name) && (member || VBScriptKeyword(name) == TVBTokenKind::tkIdentifier))
      FOut += name;
    else
      FOut += u"[" + name + u"]";
  }

  void Ref(const TVBNameRef& ref) {
    if (!FAnnotated) return;
    switch (ref.Kind) {
      case TVBNameKind::Unresolved: FOut += u"@?"; break;
      case TVBNameKind::Local: FOut += u"@L" + IntToStr(ref.Index); break;
      case TVBNameKind::OuterLocal: FOut += u"@O" + IntToStr(ref.Index); break;
      case TVBNameKind::Global: FOut += u"@G" + IntToStr(ref.Index); break;
      case TVBNameKind::Member: FOut += u"@M" + IntToStr(ref.Index); break;
      case TVBNameKind::Result: FOut += u"@R"; break;
    }
  }

  void Class(const TVBClass& cls) {
    FOut += u"Class ";
    Name(cls.Name, false);
    FOut += u"\n";
    // Members in their order, so that they are numbered the same again.
    std::vector<std::vector<const TVBProcedure*>> procs(cls.Members.size());
    // The Get, Let and Set of one property share a member, hence a list for each. Every procedure
    // must have its entry in the member index: FindMember's -1 would become a huge index here.
    for (const auto& proc : cls.Procedures) procs[static_cast<size_t>(cls.FindMember(proc->Name))].push_back(proc.get());
    for (size_t i = 0; i < cls.Members.size(); ++i) {
      const TVBMember& m = cls.Members[i];
      if (m.Kind == TVBMemberKind::Field) {
        FOut += m.Public ? u"  Public " : u"  Private ";
        Decl(cls.Fields[static_cast<size_t>(m.Field)]);
        FOut += u"\n";
      }
      for (const TVBProcedure* proc : procs[i]) Procedure(*proc, 1);
    }
    FOut += u"End Class\n";
  }

  void Procedure(const TVBProcedure& proc, Integer level) {
    Indent(level);
    FOut += proc.Public ? u"Public " : u"Private ";
    if (proc.Default) FOut += u"Default ";
    const char16_t* end = u"End Sub";
    switch (proc.Kind) {
      case TVBProcKind::Sub: FOut += u"Sub "; break;
      case TVBProcKind::Function: FOut += u"Function "; end = u"End Function"; break;
      case TVBProcKind::PropertyGet: FOut += u"Property Get "; end = u"End Property"; break;
      case TVBProcKind::PropertyLet: FOut += u"Property Let "; end = u"End Property"; break;
      case TVBProcKind::PropertySet: FOut += u"Property Set "; end = u"End Property"; break;
    }
    Name(proc.Name, false);
    FOut += u"(";
    // Parameters come from Params and not from SlotNames, as the resolver may have added ReDim
    // names to the latter.
    for (size_t i = 0; i < proc.Params.size(); ++i) {
      if (i) FOut += u", ";
      FOut += proc.Params[i].ByVal ? u"ByVal " : u"ByRef ";
      Name(proc.Params[i].Name, false);
      if (proc.Params[i].IsArray) FOut += u"()";
    }
    FOut += u")\n";
    Stmts(proc.Body, level + 1);
    Indent(level);
    FOut += end;
    FOut += u"\n";
  }

  void Decl(const TVBVarDecl& d) {
    Name(*d.Name, false);
    Ref(d.Ref);
    // An array without bounds still gets its empty parentheses, which is how a dynamic array is
    // declared.
    if (d.IsArray) {
      FOut += u"(";
      Exprs(d.Bounds, d.BoundCount);
      FOut += u")";
    }
    if (d.Value) {
      FOut += u" = ";
      Expr(d.Value, false);
    }
  }

  void Exprs(TVBExpr* const* items, Integer count) {
    for (Integer i = 0; i < count; ++i) {
      // A left-out argument prints as nothing between its commas: a, Missing, b becomes "a,, b".
      if (i) FOut += items[i]->Kind == TVBExprKind::Missing ? u"," : u", ";
      Expr(items[i], false);
    }
  }

  void Clause(const char16_t* word, const TVBExpr* e) {
    FOut += word;
    Expr(e, false);
  }

  // The line end after a block's first line, its statements and its last line.
  void Block(const TVBStmt* body, Integer level, const char16_t* end) {
    FOut += u"\n";
    Stmts(body, level + 1);
    Indent(level);
    FOut += end;
  }

  void Stmts(const TVBStmt* s, Integer level) {
    for (; s; s = s->Next) Stmt(*s, level);
  }

  void Stmt(const TVBStmt& s, Integer level) {
    Indent(level);
    // Each case leaves out the final line end, which is added once after the switch; that is what
    // lets Do append its condition behind "Loop".
    switch (s.Kind) {
      case TVBStmtKind::Assign:
        if (s.IsSet) FOut += u"Set ";
        Expr(s.Target, false);
        FOut += u" = ";
        Expr(s.Value, false);
        break;
      case TVBStmtKind::Call:
        // One form for every call statement: the Call keyword with the arguments in parentheses.
        FOut += u"Call ";
        Expr(s.Target, false);
        // Without arguments no parentheses are written, so a target that is itself a Call node
        // does not gain a second pair.
        if (s.ArgCount) {
          FOut += u"(";
          Exprs(s.Args, s.ArgCount);
          FOut += u")";
        }
        break;
      case TVBStmtKind::Dim:
      case TVBStmtKind::ReDim:
      case TVBStmtKind::Const:
        FOut += s.Kind == TVBStmtKind::Dim ? u"Dim " : s.Kind == TVBStmtKind::Const ? u"Const " : u"ReDim ";
        // Flag means something different for each kind of statement: Preserve here, an ElseIf
        // branch for If, a condition tested after the body for Do.
        if (s.Flag) FOut += u"Preserve ";
        for (Integer i = 0; i < s.VarCount; ++i) {
          if (i) FOut += u", ";
          Decl(s.Vars[i]);
        }
        break;
      case TVBStmtKind::Erase:
        FOut += u"Erase ";
        Expr(s.Target, false);
        break;
      case TVBStmtKind::OnErrorResumeNext: FOut += u"On Error Resume Next"; break;
      case TVBStmtKind::OnErrorGoto0: FOut += u"On Error GoTo 0"; break;
      case TVBStmtKind::If: {
        FOut += u"If ";
        Expr(s.Cond, false);
        FOut += u" Then\n";
        Stmts(s.Body, level + 1);
        const TVBStmt* e = s.Else;
        // An Else part that is just one If marked by Flag is written as ElseIf, in a loop, so a
        // long ladder neither nests nor recurses and shares one End If. An If without the mark, or
        // one followed by another statement, stays inside a plain Else.
        while (e && e->Kind == TVBStmtKind::If && e->Flag && !e->Next) {
          Indent(level);
          FOut += u"ElseIf ";
          Expr(e->Cond, false);
          FOut += u" Then\n";
          Stmts(e->Body, level + 1);
          e = e->Else;
        }
        if (e) {
          Indent(level);
          FOut += u"Else\n";
          Stmts(e, level + 1);
        }
        Indent(level);
        FOut += u"End If";
        break;
      }
      case TVBStmtKind::Select:
        Clause(u"Select Case ", s.Cond);
        FOut += u"\n";
        for (const TVBCase* c = s.Cases; c; c = c->Next) {
          Indent(level);
          if (c->ValueCount) {
            FOut += u"Case ";
            Exprs(c->Values, c->ValueCount);
          } else {
            FOut += u"Case Else";
          }
          FOut += u"\n";
          Stmts(c->Body, level + 1);
        }
        Indent(level);
        FOut += u"End Select";
        break;
      case TVBStmtKind::For:
      case TVBStmtKind::ForEach:
        Clause(s.Kind == TVBStmtKind::For ? u"For " : u"For Each ", s.Var);
        // Value holds the start of a For and the collection of a For Each. Limit and Step are
        // written when present.
        Clause(s.Kind == TVBStmtKind::For ? u" = " : u" In ", s.Value);
        if (s.Limit) Clause(u" To ", s.Limit);
        if (s.Step) Clause(u" Step ", s.Step);
        Block(s.Body, level, u"Next");
        break;
      case TVBStmtKind::Do:
        FOut += u"Do";
        if (s.Cond && !s.Flag) Clause(s.Until ? u" Until " : u" While ", s.Cond);
        Block(s.Body, level, u"Loop");
        if (s.Cond && s.Flag) Clause(s.Until ? u" Until " : u" While ", s.Cond);
        break;
      case TVBStmtKind::While:
        Clause(u"While ", s.Cond);
        Block(s.Body, level, u"Wend");
        break;
      case TVBStmtKind::With:
        Clause(u"With ", s.Value);
        Block(s.Body, level, u"End With");
        break;
      case TVBStmtKind::Exit: {
        // Indexed by ExitKind, so the order of the words must follow the order of that
        // enumeration.
        static constexpr const char16_t* kinds[] = {u"Sub", u"Function", u"Property", u"For", u"Do"};
        FOut += u"Exit ";
        FOut += kinds[static_cast<size_t>(s.ExitKind)];
        break;
      }
      case TVBStmtKind::Stop: FOut += u"Stop"; break;
    }
    FOut += u"\n";
  }

  // Writes a constant so that reading it gives the same type as well as the same value, which is
  // why some numbers take an odd form.
  void Literal(const Variant& v) {
    switch (v.VType()) {
      case varEmpty: FOut += u"Empty"; break;
      case varNull: FOut += u"Null"; break;
      case varBoolean: FOut += v.AsBoolean() ? u"True" : u"False"; break;
      case varSmallint: {
        const Integer i = v.AsInteger();
        // "-1" would be read as a minus applied to 1, not as one literal. Four hex digits give the
        // negative 16-bit value directly: -1 is written &HFFFF and -32768 is &H8000.
        FOut += i >= 0 ? IntToStr(i) : u"&H" + IntToHex(static_cast<uint16_t>(i), 1);
        break;
      }
      case varInteger: {
        const Integer i = v.AsInteger();
        // A small number in plain decimal would come back as a 16-bit Integer, so the & suffix
        // keeps it a Long: 5 becomes &H5&. 40000 exceeds that range and is a Long anyway. Negative
        // values use eight hex digits, -2 being &HFFFFFFFE.
        if (i < 0)
          FOut += u"&H" + IntToHex(static_cast<uint32_t>(i), 1);
        else if (i <= 32767)
          FOut += u"&H" + IntToHex(i, 1) + u"&";
        else
          FOut += IntToStr(i);
        break;
      }
      case varDouble: {
        char buffer[40];
        // Seventeen significant digits are enough to get back the identical double; 0.1 is written
        // 0.10000000000000001.
        std::snprintf(buffer, sizeof buffer, "%.17g", v.AsDouble());
        String text;
        bool isFloat = false;
        for (const char* p = buffer; *p; ++p) {
          const char c = *p == 'e' ? 'E' : *p;
          if (c == '.' || c == 'E') isFloat = true;
          text += static_cast<Char>(c);
        }
        // The value 3 prints as "3", which would be read as an integer; ".0" keeps it a Double.
        // Text with a point or an exponent, such as 1E+100, needs nothing.
        if (!isFloat) text += u".0";
        FOut += text;
        break;
      }
      case varDate:
        // In this format nn stands for the minutes, as mm is the month. Fractions of a second are
        // not written.
        FOut += u"#" + FormatDateTime(u"yyyy-mm-dd hh:nn:ss", v.AsDateTime()) + u"#";
        break;
      default: {
        const String s = v.AsString();
        FOut += u"\"";
        for (Char c : s) {
          FOut += c;
          // A quote inside a string literal is written twice: a"b becomes "a""b".
          if (c == u'"') FOut += c;
        }
        FOut += u"\"";
        break;
      }
    }
  }

  // Operands of operators are wrapped in parentheses; an argument's own parentheses are a Paren node.
  void Expr(const TVBExpr* e, bool operand) {
    switch (e->Kind) {
      case TVBExprKind::Literal: Literal(*e->Value); break;
      case TVBExprKind::Nothing: FOut += u"Nothing"; break;
      case TVBExprKind::Name:
        Name(*e->Name, false);
        Ref(e->Ref);
        break;
      case TVBExprKind::Me: FOut += u"Me"; break;
      case TVBExprKind::Member:
      case TVBExprKind::Call: {
        std::vector<const TVBExpr*> chain;
        // The nodes run from the last link to the first, so they are collected and then written in
        // reverse. For a.b(1).c the chain holds .c, (1), .b and the loop ends at a. This keeps
        // long chains off the stack.
        for (; e->Kind == TVBExprKind::Member || e->Kind == TVBExprKind::Call; e = e->Object) chain.push_back(e);
        Expr(e, false);
        for (size_t i = chain.size(); i-- > 0;) {
          if (chain[i]->Kind == TVBExprKind::Member) {
            FOut += u".";
            Name(*chain[i]->Name, true);
          } else {
            FOut += u"(";
            Exprs(chain[i]->Args, chain[i]->ArgCount);
            FOut += u")";
          }
        }
        break;
      }
      case TVBExprKind::WithMember:
        FOut += u".";
        Name(*e->Name, true);
        break;
      case TVBExprKind::Paren:
        FOut += u"(";
        Expr(e->Object, false);
        FOut += u")";
        break;
      case TVBExprKind::New:
        FOut += u"New ";
        Name(*e->Name, false);
        Ref(e->Ref);
        break;
      case TVBExprKind::Unary:
        if (operand) FOut += u"(";
        FOut += VBOpText(e->Op);
        if (e->Op == TVBOp::Not) FOut += u" ";
        // A prefix operator takes another without parentheses: - -x, Not -x.
        Expr(e->Object, e->Object->Kind != TVBExprKind::Unary);
        if (operand) FOut += u")";
        break;
      case TVBExprKind::Binary: {
        std::vector<const TVBExpr*> chain;
        // Left operands are collected in the same way, and the loop ends at the leftmost operand.
        for (; e->Kind == TVBExprKind::Binary; e = e->Object) chain.push_back(e);
        if (operand) FOut += u"(";
        // One parenthesis opens for each operator but the last, and each closes after its right
        // operand. For a + b - c the chain has two nodes, giving "(a + b) - c". The grouping is
        // spelled out, so operator precedence plays no part when the text is read again.
        FOut.append(chain.size() - 1, u'(');
        Expr(e, true);
        for (size_t i = chain.size(); i-- > 0;) {
          FOut += u" ";
          FOut += VBOpText(chain[i]->Op);
          FOut += u" ";
          Expr(chain[i]->Right, true);
          if (i > 0 || operand) FOut += u")";
        }
        break;
      }
      case TVBExprKind::Missing: break;
    }
  }

  const TVBScriptUnit& FUnit;
  bool FAnnotated;
  String FOut;
};

}  // namespace

// A number without a row in the table, such as 1004, reads "Syntax error".
String VBScriptErrorText(Integer number) {
  for (const auto& e : kVBErrorTexts)
    if (e.Number == number) return e.Text;
  return u"Syntax error";
}

// The one key under which names are stored and searched, which makes them case-insensitive. A
// table filled with any other form of the name would miss its entries. Text beyond ASCII, such as
// an accented letter, takes the folding function instead of LowerCase.
String VBScriptNameKey(StringView name) { return IsVBAsciiText(name) ? LowerCase(name) : AnsiFoldCase(name); }

Integer TVBClass::FindMember(StringView name) const {
  auto found = Index.find(VBScriptNameKey(name));
  return found == Index.end() ? -1 : found->second;
}

Integer TVBGlobalTable::Find(StringView name) const {
  auto found = FIndex.find(VBScriptNameKey(name));
  return found == FIndex.end() ? -1 : found->second;
}

// The index is taken before the push, so it is the position of the new entry. For a name already
// present emplace changes nothing: the entry is still appended, but Find keeps returning the first
// one.
Integer TVBGlobalTable::Add(TVBGlobal entry) {
  const Integer index = Count();
  FIndex.emplace(VBScriptNameKey(entry.Name), index);
  FEntries.push_back(std::move(entry));
  return index;
}

TVBScriptUnit::TVBScriptUnit() = default;
TVBScriptUnit::~TVBScriptUnit() = default;

// Hands out memory from the current block by moving FFree forward. Single pieces are not given
// back; the memory goes with the blocks, which are plain char arrays, so no destructor runs for
// objects placed in it. The pad brings the address up to a multiple of align: an address ending in
// 4 with align 8 is moved by 4.
void* TVBScriptUnit::Allocate(size_t size, size_t align) {
  size_t pad = reinterpret_cast<uintptr_t>(FFree) % align ? align - reinterpret_cast<uintptr_t>(FFree) % align : 0;
  // What is left of the old block is abandoned when a piece does not fit.
  if (!FFree || pad + size > FLeft) {
    // Blocks grow with the text, so a long script takes few of them.
    const size_t block = std::max<size_t>(size + align, std::min<size_t>(size_t(4096) << FBlocks.size(), 1 << 20));
    FBlocks.push_back(std::unique_ptr<char[]>(new char[block]));
    FFree = FBlocks.back().get();
    FLeft = block;
    // Computed again because the new block starts at another address. Asking for size + align
    // leaves room for this pad, even when one piece is larger than the usual block.
    pad = reinterpret_cast<uintptr_t>(FFree) % align ? align - reinterpret_cast<uintptr_t>(FFree) % align : 0;
  }
  char* p = FFree + pad;
  FFree = p + size;
  FLeft -= pad + size;
  return p;
}

// Copies a list collected during parsing into the unit's memory as one array. An empty list gives
// null, so users must go by the count.
TVBVarDecl* TVBScriptUnit::NewDecls(const std::vector<TVBVarDecl>& items) {
  if (items.empty()) return nullptr;
  auto* p = static_cast<TVBVarDecl*>(Allocate(sizeof(TVBVarDecl) * items.size(), alignof(TVBVarDecl)));
  for (size_t i = 0; i < items.size(); ++i) new (p + i) TVBVarDecl(items[i]);
  return p;
}

// Each call stores a new copy, even of equal text. Nodes keep the returned address, so FStrings
// must be a container whose elements stay in place as it grows; the same holds for FConstants
// below.
const String* TVBScriptUnit::Intern(StringView text) { return &FStrings.emplace_back(text); }

const Variant* TVBScriptUnit::Constant(Variant value) { return &FConstants.emplace_back(std::move(value)); }

// Variables, procedures and classes share one table, so a name found with another kind gives null,
// the same as a name not found.
const TVBProcedure* TVBScriptUnit::FindProcedure(StringView name) const {
  const Integer g = Globals.Find(name);
  return g >= 0 && Globals.At(g).Kind == TVBGlobalKind::Procedure ? Globals.At(g).Procedure : nullptr;
}

const TVBClass* TVBScriptUnit::FindClass(StringView name) const {
  const Integer g = Globals.Find(name);
  return g >= 0 && Globals.At(g).Kind == TVBGlobalKind::Class ? Globals.At(g).Class : nullptr;
}

String TVBScriptUnit::ToText(bool annotated) const { return TVBPrinter(*this, annotated).Run(); }

TVBCompileResult CompileVBScript(const String& text, TVBCompileMode mode, const TVBCompileScope* scope) {
  TVBCompileResult result;
  auto parser = Make<TVBScriptParser>(mode, scope);
  Ref<TVBScriptParseResult> parsed = parser->ParseText(text);
  // On failure the error alone is returned and the resolver is not run on the tree.
  if (parsed->Failed) {
    result.Error = parsed->Error;
    return result;
  }
  TVBResolver(*parsed->Unit).Run();
  result.Unit = parsed->Unit;
  return result;
}

}  // namespace Kestrix
