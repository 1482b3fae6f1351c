// The one entry to the expression language: every property text of every action, every option value and every
// default a namespace resets is expanded here. Each call builds its own root table, resolver and engine over
// the caller's namespace chain; nothing lives between calls.
#pragma once

#include "Core/Kestrix.Core.Interfaces.h"

namespace Kestrix {

struct IVariableNameSpace;
struct IVariableAntiRecursion;

struct IExpressionExpanderOptions : virtual IInterface {
  KX_INTERFACE(IExpressionExpanderOptions, "{38BDD785-EAD2-46C6-838F-DBE1CE080BDA}")
  virtual bool GetIgnoreDollarExpressions() = 0;
  virtual void SetIgnoreDollarExpressions(bool value) = 0;
  virtual bool GetIgnorePercentExpressions() = 0;
  virtual void SetIgnorePercentExpressions(bool value) = 0;
};

class TExpressionExpanderOptions : public TInterfacedObject, public virtual IExpressionExpanderOptions {
 public:
  bool GetIgnoreDollarExpressions() override { return FIgnoreDollarExpressions; }
  void SetIgnoreDollarExpressions(bool value) override { FIgnoreDollarExpressions = value; }
  bool GetIgnorePercentExpressions() override { return FIgnorePercentExpressions; }
  void SetIgnorePercentExpressions(bool value) override { FIgnorePercentExpressions = value; }

 private:
  bool FIgnoreDollarExpressions = false;
  bool FIgnorePercentExpressions = false;
};

// Every form expands against nameSpace (required) and the project (may be nil: then no root object exists).
// With raiseExceptions a text with an error raises EInvalidExpressionException carrying the error text;
// without, the call returns what could be expanded (the empty text when evaluation failed). A recursion guard
// handed in is shared by every nested expansion of the call; the shorter forms make a new one.
class KX_API TExpressionExpander {
 public:
  TExpressionExpander() = delete;

  static String ExpandExpression(const Ref<IZCProject>& project, const Ref<IVariableNameSpace>& nameSpace,
                                 const String& text, const Ref<IVariableAntiRecursion>& antiRecursion,
                                 bool raiseExceptions);
  static String ExpandExpression(const Ref<IZCProject>& project, const Ref<IVariableNameSpace>& nameSpace,
                                 const String& text, bool raiseExceptions);
  // Text variables give their default values, expanded; an empty text comes back at once.
  static String ExpandExpressionDefault(const Ref<IZCProject>& project, const Ref<IVariableNameSpace>& nameSpace,
                                        const String& text, const Ref<IVariableAntiRecursion>& antiRecursion,
                                        bool raiseExceptions);
  static String ExpandExpressionDefault(const Ref<IZCProject>& project, const Ref<IVariableNameSpace>& nameSpace,
                                        const String& text, bool raiseExceptions);
  // Password variables are written as "*****" (and read through members as "****"), also where they are
  // reached through other variables' values, macro defaults and arguments.
  static String SafeExpandExpression(const Ref<IZCProject>& project, const Ref<IVariableNameSpace>& nameSpace,
                                     const String& text, const Ref<IVariableAntiRecursion>& antiRecursion,
                                     bool raiseExceptions);
  static String SafeExpandExpression(const Ref<IZCProject>& project, const Ref<IVariableNameSpace>& nameSpace,
                                     const String& text, bool raiseExceptions);
  // The same as SafeExpandExpression; masked tells whether any password was written as asterisks.
  static String SafeExpandExpression(const Ref<IZCProject>& project, const Ref<IVariableNameSpace>& nameSpace,
                                     const String& text, const Ref<IVariableAntiRecursion>& antiRecursion,
                                     bool raiseExceptions, bool& masked);
  // With the percent form and/or the dollar form switched off (references nested in arguments excepted).
  static String ExpandExpressionWithOptions(const Ref<IExpressionExpanderOptions>& options,
                                            const Ref<IZCProject>& project, const Ref<IVariableNameSpace>& nameSpace,
                                            const String& text, bool raiseExceptions);
  // What ExpandExpressionWithOptions makes of a text that holds no reference or only "%Name%" references to
  // plain variables whose values hold none, which cannot fail: true with it in expanded. False for any other
  // text, having done nothing that could be seen, so that the caller can take the general way with the whole
  // of a text it meant to expand in parts.
  static bool TryExpandPlainWithOptions(const Ref<IExpressionExpanderOptions>& options, const Ref<IZCProject>& project,
                                        const Ref<IVariableNameSpace>& nameSpace, const String& text,
                                        String& expanded);
  static Ref<IExpressionExpanderOptions> CreateOptions();
};

}  // namespace Kestrix
