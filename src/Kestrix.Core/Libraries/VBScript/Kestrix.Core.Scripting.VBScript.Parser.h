// The grammar of VBScript: statements, procedures and classes into the plain nodes of a TVBScriptUnit. The
// parser stops at the first error, as the language does; declarations are entered as they are read (so a
// second one of a name is error 1041) and the names in code are resolved afterwards by the compiler.
#pragma once

#include <unordered_map>
#include <vector>

#include "Libraries/VBScript/Kestrix.Core.Scripting.VBScript.Compiler.h"
#include "Libraries/VBScript/Kestrix.Core.Scripting.VBScript.Lexer.h"
#include "Parsing/Kestrix.Parsing.BaseParser.h"

namespace Kestrix {

// Error kinds are the language's error numbers.
class TVBScriptParseResult : public TParseResult<TVBStmtKind, Integer> {
 public:
  Ref<TVBScriptUnit> Unit;
  TVBScriptError Error;
  bool Failed = false;
};

class TVBScriptParser : public TBaseParser<TVBTokenKind, TVBStmtKind, Integer> {
 public:
  TVBScriptParser(TVBCompileMode mode, const TVBCompileScope* scope);
  ~TVBScriptParser() override;
  Ref<TVBScriptParseResult> ParseText(const String& text);

 protected:
  LexerRef CreateLexer(const ITextReaderRef& reader) override;
  void DoParse(const DataRef& parseData) override;
  String GetErrorString(Integer kind, const String& gotText, const String& extraText) override;
  ResultRef CreateParseData() override;

 private:
  struct TProcContext;
  enum class TBlockKind : Byte { TopLevel, Procedure, Inner };

  [[noreturn]] void Fail(Integer number, const Token& at, const String& description = String());
  [[noreturn]] void Fail(Integer number) { Fail(number, Current()); }
  void Next();
  TVBTokenKind Kind() const { return CurrentKind(); }
  bool AtEndOfStatement() const;
  void ExpectEndOfStatement();
  void SkipSeparators();
  void Expect(TVBTokenKind kind, Integer number);
  bool IsWord(StringView word) const;
  const String* ReadName(Integer number = 1010);
  void Enter();
  void Leave() { --FDepth; }

  void ParseProgram();
  TVBStmt* ParseBlock(TBlockKind kind);
  TVBStmt* ParseInline(bool allowElse);
  TVBStmt* ParseInnerBlock(Integer* loopDepth = nullptr);
  TVBStmt* ParseStatement(TBlockKind kind);
  TVBStmt* NewStmt(TVBStmtKind kind, const Token& at);
  void StrayTerminator();
  TVBStmt* ParseCallOrAssign(bool explicitCall, const Token& at);
  TVBStmt* ParseAssign(bool isSet, const Token& at);
  // Name [more], Name [more], ...: item reads what follows each name.
  template <class TItem>
  TVBStmt* ParseDeclList(TVBStmtKind kind, const Token& at, TItem item);
  TVBStmt* ParseDim(TVBStmtKind kind, const Token& at, bool preserve);
  TVBStmt* ParseConst(const Token& at, bool isPublic);
  TVBStmt* ParseIf(const Token& at);
  TVBStmt* ParseSelect(const Token& at);
  TVBStmt* ParseFor(const Token& at);
  TVBStmt* ParseDo(const Token& at);
  TVBStmt* ParseWhile(const Token& at);
  TVBStmt* ParseWith(const Token& at);
  TVBStmt* ParseExit(const Token& at);
  TVBStmt* ParseOnError(const Token& at);
  void ParseProcedure(TVBProcKind kind, bool isPublic, bool isDefault, TVBClass* cls, const Token& at);
  void ParseClass(const Token& at);
  void ParseClassMember(TVBClass* cls);
  void DeclareGlobal(const String& name, TVBGlobalKind kind, const Token& at, const TVBProcedure* proc,
                     const TVBClass* cls);
  void DeclareLocal(const String& name, const Token& at);
  void AddMember(TVBClass* cls, TVBMember member, const Token& at);

  TVBExpr* ParseExpr(Integer minPower = 0);
  TVBExpr* ParseArg();
  TVBExpr* ParseBinaryTail(TVBExpr* left, Integer minPower);
  TVBExpr* ParseUnary();
  TVBExpr* ParsePrimary();
  TVBExpr* ParsePostfix(TVBExpr* head);
  void ParseArgs(std::vector<TVBExpr*>& args);  // after "(", up to and past ")"
  TVBExpr* NewExpr(TVBExprKind kind, const Token& at);
  TVBExpr* Literal(const Token& at);
  const Variant* NumberValue(const Token& at);
  const Variant* DateValue(const Token& at);
  String StringValue(const Token& at) const;

  TVBCompileMode FMode;
  const TVBCompileScope* FScope;
  Ref<TVBScriptParseResult> FResult;
  TVBScriptUnit* FUnit = nullptr;
  TProcContext* FProc = nullptr;  // the procedure being read; nil at script level
  TVBClass* FClass = nullptr;     // the class being read
  Integer FDepth = 0;
  Integer FWithDepth = 0;
  Integer FForDepth = 0;
  Integer FDoDepth = 0;
  Integer FBlockDepth = 0;  // inside an If, loop, With or Select
  Integer FTopStatements = 0;  // script-level statements read so far
};

}  // namespace Kestrix
