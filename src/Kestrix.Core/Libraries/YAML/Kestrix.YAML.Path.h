// Path queries over the YAML value model in the style of JSONPath: "$", dot and bracket steps, wildcards,
// slices, index lists, recursive descent and filters.
#pragma once

#include <memory>

#include "Libraries/YAML/Kestrix.YAML.h"

namespace Kestrix {

class TYAMLValue;
class TYAMLSequence;
struct IInputReader;

enum class TFilterOperator : Byte {
  foEquals,
  foNotEquals,
  foGreater,
  foGreaterEq,
  foLess,
  foLessEq,
  foRegexMatch,
  foIn,
  foNotIn,
  foContains,
  foSize,
  foEmpty
};
enum class TFilterLogical : Byte { flAnd, flOr, flNot };
enum class TFilterOperandType : Byte { fotCurrentItem, fotRootItem, fotLiteral, fotPath };

struct TFilterOperand {
  TFilterOperandType OperandType = TFilterOperandType::fotLiteral;
  String StringValue;
  double NumericValue = 0;
  bool BoolValue = false;
  String Path;
  bool IsTruthinessCheck = false;
  bool IsNumericLiteral = false;
};

struct TFilterLogicalExpression;
struct TFilterComparison {
  TFilterOperand LeftOperand;
  TFilterOperator Operator = TFilterOperator::foEquals;
  TFilterOperand RightOperand;
};
struct TFilterExpression {
  bool IsComparison = false;
  std::unique_ptr<TFilterComparison> Comparison;
  std::unique_ptr<TFilterLogicalExpression> LogicalExpr;
};
struct TFilterLogicalExpression {
  TFilterLogical LogicalOp = TFilterLogical::flAnd;
  std::unique_ptr<TFilterExpression> Left;
  std::unique_ptr<TFilterExpression> Right;
};

struct TFilterContext {
  Ref<IYAMLValue> CurrentItem;
  Ref<IYAMLValue> RootDocument;
  static TFilterContext Create(Ref<IYAMLValue> current, Ref<IYAMLValue> root) {
    return TFilterContext{std::move(current), std::move(root)};
  }
};

class TYAMLPathProcessor {
 public:
  enum class TOperatorType : Byte { ChildName, ChildIndex, RecursiveDescent, Wildcard, IndexList, Slice, Filter };
  struct TOperator {
    TOperatorType OperatorType = TOperatorType::ChildName;
    String Name;
    std::vector<Integer> Indices;
    Integer Index = 0;  // also the slice's start
    Integer Stop = -1;
    Integer Step = 1;
    std::unique_ptr<TFilterExpression> FilterExpression;
  };

  // Parses the expression; EYAMLPathError when it is not a path.
  explicit TYAMLPathProcessor(const String& expression);
  ~TYAMLPathProcessor();
  TYAMLPathProcessor(TYAMLPathProcessor&&) noexcept;

  Ref<IYAMLSequence> Query(const Ref<IYAMLValue>& root);
  bool QuerySingle(const Ref<IYAMLValue>& doc, Ref<IYAMLValue>& match);

  static Ref<IYAMLSequence> Query(const Ref<IYAMLValue>& root, const String& expression);
  static bool QuerySingle(const Ref<IYAMLValue>& doc, const String& expression, Ref<IYAMLValue>& match);

  // Deeper nesting of parentheses, "!", "&&" and "||" is refused, so outside text cannot exhaust the stack.
  static constexpr Integer MaxFilterDepth = 256;

 private:
  class TParser;
  void Run(const Ref<IYAMLValue>& root, bool single);
  void Visit(size_t step, TYAMLValue* node);
  void Continue(size_t step, TYAMLValue* node);
  bool Evaluate(const TFilterExpression* e, TYAMLValue* current);

  std::vector<TOperator> FOperators;
  Ref<TYAMLSequence> FMatches;
  Integer FMatchCount = 0;
  bool FSingleMatch = false;
  Ref<IYAMLValue> FRootDocument;
};

// The comparison of filter operands.
bool CompareYAMLValues(const Ref<IYAMLValue>& left, TFilterOperator op, const Ref<IYAMLValue>& right);

}  // namespace Kestrix
