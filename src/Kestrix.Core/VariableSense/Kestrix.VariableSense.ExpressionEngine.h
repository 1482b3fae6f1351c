// The expression engine of one expansion: parses a text, evaluates each reference to a descriptor, joins them
// with the text around them, expands the values of referenced variables in turn (guarded against cycles) and
// reports parse errors.
#pragma once

#include <vector>

#include "RTL/WeakReference.h"
#include "Core/Variables/Kestrix.Core.Variables.Interfaces.h"
#include "VariableSense/Kestrix.VariableSense.Interfaces.h"

namespace Kestrix {

class TVariableSenseParser;
struct TVariableSenseNode;
class TVariableSenseResolver;

class TExpressionEngineOptions : public TInterfacedObject, public virtual IExpressionEngineOptions {
 public:
  bool GetIgnoreDollarExpressions() override { return FIgnoreDollarExpressions; }
  void SetIgnoreDollarExpressions(bool value) override { FIgnoreDollarExpressions = value; }
  bool GetIgnorePercentExpressions() override { return FIgnorePercentExpressions; }
  void SetIgnorePercentExpressions(bool value) override { FIgnorePercentExpressions = value; }

 private:
  bool FIgnoreDollarExpressions = false;
  bool FIgnorePercentExpressions = false;
};

class TExpressionEngine : public TWeakReferencedObject, public virtual IExpressionEngine {
 public:
  // The options apply to the first parser only; options may be nil (both forms on).
  TExpressionEngine(const Ref<IExpressionEngineOptions>& options, const Ref<IObjectTypeResolver>& resolver,
                    const Ref<IVariableNameSpace>& variableNamespace, const Ref<IRootDescriptor>& rootDescriptor,
                    const Ref<IVariableAntiRecursion>& antiRecursion, bool maskPasswords);
  ~TExpressionEngine() override;

  bool TryExpand(const String& text, const Ref<IVariableAntiRecursion>& antiRecursion, Ref<IDescriptor>& descriptor,
                 String& errorMessage) override;
  bool TryExpandDefaults(const String& text, const Ref<IVariableAntiRecursion>& antiRecursion,
                         Ref<IDescriptor>& descriptor, String& errorMessage) override;
  Ref<IDescriptor> ExpandExpression(const String& text, const Ref<IVariableAntiRecursion>& antiRecursion,
                                    bool throwIfNotParsable) override;
  Ref<IDescriptor> ExpandExpressionDefaults(const String& text, const Ref<IVariableAntiRecursion>& antiRecursion,
                                            bool throwIfNotParsable) override;
  Ref<IVariableNameSpace> GetVariableNameSpace() override { return FVariableNameSpace; }
  void SetVariableNameSpace(const Ref<IVariableNameSpace>& value) override { FVariableNameSpace = value; }
  // A parser of its own (both reference forms on) until PopState; the resolver's state is kept meanwhile.
  void PushState() override;
  void PopState() override;

  // The engine's expander for the variables it reads, so that a macro recomputes its default through this
  // engine (with its masking). The namespace argument is not used.
  String Expand(bool defaults, const Ref<IVariableNameSpace>& variableNameSpace,
                const Ref<IVariableAntiRecursion>& antiRecursion, const String& value, bool raiseExceptions);
  // Expand as an expander function: one to keep (it expands nothing once the engine is gone) and one for a
  // read that ends before the engine does.
  const TVariableExpanderFunc& ExpanderFunc();
  const TVariableExpanderFunc& ImmediateExpanderFunc() const { return FImmediate; }

  // The value of one variable, expanding it at most once at a time: a variable met again while it is being
  // expanded stands for the one it overrides (an empty text when there is none).
  Ref<IDescriptor> ExpandVariable(const Ref<IVariable>& variable, const Ref<IVariableAntiRecursion>& antiRecursion);

  // How many password values were written as asterisks (here and by the resolver).
  Integer MaskedCount() const;

  // The expansion of a text that holds no reference, or whose every reference is "%Name%" naming a plain
  // variable (see ExpandPlain): what ExpandExpression makes of it, which cannot fail. False for any other
  // text, having done nothing that could be seen, so that the caller can take the general way.
  bool TryExpandPlain(const String& text, String& expanded);

 private:
  class TLink;
  struct TValue;
  struct TItem;
  using Nodes = std::vector<TVariableSenseNode>;

  bool Expand(const String& text, const Ref<IVariableAntiRecursion>& guard, TValue& value, String& errorMessage);
  // The expansion of a text of plain variable references only; Declined, having done nothing, for any other
  // text, and NoReference for a text that names nothing (value is then not set).
  enum class TPlain { Declined, NoReference, Expanded };
  TPlain ExpandPlain(const String& text, const Ref<IVariableAntiRecursion>& guard, TValue& value);
  void Collect(const Nodes& nodes, const String& text, const Ref<IVariableAntiRecursion>& guard,
               std::vector<TItem>& items);
  TValue VariableExpressionValue(const Nodes& nodes, Integer node, const Ref<IVariableAntiRecursion>& guard);
  TValue ObjectExpressionValue(const Nodes& nodes, Integer node, const Ref<IVariableAntiRecursion>& guard);
  void SetArguments(const Nodes& nodes, Integer node, const Ref<IVariableAntiRecursion>& guard);
  TValue ParameterValue(const Nodes& nodes, Integer parameter, const Ref<IVariableAntiRecursion>& guard);
  TValue VariableValue(const Ref<IVariable>& variable, const Ref<IVariableAntiRecursion>& guard, bool useDefault,
                       bool expand);
  // A variable's text expanded as a text; its parse errors raise.
  TValue ExpandValueText(const Ref<IVariable>& variable, const String& text, const Ref<IVariableAntiRecursion>& guard);

  Ref<IExpressionEngineOptions> FOptions;  // never set: the options reach the first parser only
  std::vector<Ref<TVariableSenseParser>> FParserStack;
  Ref<IObjectTypeResolver> FResolver;
  TVariableSenseResolver* FOwnResolver = nullptr;  // FResolver when it is ours
  Ref<TVariableSenseParser> FParser;
  Ref<IRootDescriptor> FRootDescriptor;
  Ref<IVariableNameSpace> FVariableNameSpace;
  std::vector<Ref<IVariable>> FExpandedVariables;
  bool FDefaults = false;
  Ref<IVariableAntiRecursion> FAntiRecursion;
  bool FMaskPasswordVars;
  Integer FMasked = 0;
  TVariableExpanderFunc FImmediate;
  Ref<TLink> FLink;  // made when the first expander to keep is handed out
  TVariableExpanderFunc FExpander;
};

}  // namespace Kestrix
