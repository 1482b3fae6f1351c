/*
 * Expands the "%" and "$" references in a text. The public forms differ in the TForm, options,
 * recursion guard and masked flag they pass to Run, which returns a text without references
 * unchanged and otherwise builds an engine with MakeEngine and turns its result into a string.
 * TryExpandPlainWithOptions goes to MakeEngine directly, because it needs the engine's yes or no
 * instead of a result. A startup step also stores Expand and SafeExpand in
 * TVariableNamespaceExpansion, so that namespaces can call back into this code through pointers.
 */
#include "Core/Kestrix.Core.ExpressionExpander.h"

#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Variables/Kestrix.Core.Variables.AntiRecursion.h"
#include "Core/Variables/Kestrix.Core.Variables.Namespace.h"
#include "VariableSense/Kestrix.VariableSense.Descriptor.Root.h"
#include "VariableSense/Kestrix.VariableSense.ExpressionEngine.h"
#include "VariableSense/Kestrix.VariableSense.Resolver.h"

namespace Kestrix {

namespace {

// Defaults selects the engine's ExpandExpressionDefaults, while Plain and Safe share
// ExpandExpression; Safe differs from Plain only in the mask flag that MakeEngine sets.
enum class TForm { Plain, Defaults, Safe };

// The root table, resolver and engine of one call.
Ref<TExpressionEngine> MakeEngine(TForm form, const Ref<IExpressionEngineOptions>& options,
                                  const Ref<IZCProject>& project, const Ref<IVariableNameSpace>& nameSpace,
                                  const Ref<IVariableAntiRecursion>& guard) {
  const Ref<IRootDescriptor> root = TRootDescriptorFactory::For_Runtime(project);
  const bool mask = form == TForm::Safe;
  // The resolver and the engine get the same namespace, root and mask, so that both look names up
  // in one place and agree on masking.
  const Ref<IObjectTypeResolver> resolver(Make<TVariableSenseResolver>(nameSpace, root, mask));
  return Make<TExpressionEngine>(options, resolver, nameSpace, root, guard, mask);
}

String Run(TForm form, const Ref<IExpressionEngineOptions>& options, const Ref<IZCProject>& project,
           const Ref<IVariableNameSpace>& nameSpace, const String& text,
           const Ref<IVariableAntiRecursion>& antiRecursion, bool raiseExceptions, bool* masked) {
  // Tested before the shortcut below, so a missing namespace raises even for a text without
  // references, and whatever raiseExceptions says.
  if (!nameSpace) throw EAssertionFailed(u"Need a variable namespace");
  // Set before the first return, so the caller has a defined answer also for a text that needs no
  // engine.
  if (masked) *masked = false;
  // Without a reference or an escape there is nothing to look up.
  if (text.find_first_of(u"%$") == String::npos) return text;
  // A caller's guard is used as it is, so that an expansion nested in another one is tracked
  // together with it; a new guard would know nothing of the outer references.
  const Ref<IVariableAntiRecursion> guard =
      antiRecursion ? antiRecursion : Ref<IVariableAntiRecursion>(Make<TVariableAntiRecursion>());
  const Ref<TExpressionEngine> engine = MakeEngine(form, options, project, nameSpace, guard);
  const Ref<IDescriptor> result = form == TForm::Defaults
                                      ? engine->ExpandExpressionDefaults(text, guard, raiseExceptions)
                                      : engine->ExpandExpression(text, guard, raiseExceptions);
  String expanded;
  // A lone reference's value may be computed only now (a function's), so its errors follow the same rule.
  if (result) {
    try {
      // A null result skips this and leaves the expanded text empty.
      expanded = result->ToString();
    } catch (const Exception& e) {
      // The error is raised again under the one type callers expect, with its message kept.
      // Without raiseExceptions it is dropped and the empty text is returned.
      if (raiseExceptions) throw EInvalidExpressionException(e.Message());
    }
  }
  // Read after ToString, so that a value computed only there is counted too. If an exception
  // leaves earlier, masked keeps the false set at the start.
  if (masked) *masked = engine->MaskedCount() > 0;
  return expanded;
}

// Copies the two switches into an options object of the engine's own type, so later changes to the
// caller's object do not reach the engine. Null stays null, which is also what the forms without
// options pass.
Ref<IExpressionEngineOptions> EngineOptions(const Ref<IExpressionExpanderOptions>& options) {
  if (!options) return nullptr;
  auto engineOptions = Make<TExpressionEngineOptions>();
  engineOptions->SetIgnoreDollarExpressions(options->GetIgnoreDollarExpressions());
  engineOptions->SetIgnorePercentExpressions(options->GetIgnorePercentExpressions());
  return Ref<IExpressionEngineOptions>(engineOptions);
}

}  // namespace

String TExpressionExpander::ExpandExpression(const Ref<IZCProject>& project, const Ref<IVariableNameSpace>& nameSpace,
                                             const String& text, const Ref<IVariableAntiRecursion>& antiRecursion,
                                             bool raiseExceptions) {
  return Run(TForm::Plain, nullptr, project, nameSpace, text, antiRecursion, raiseExceptions, nullptr);
}

String TExpressionExpander::ExpandExpression(const Ref<IZCProject>& project, const Ref<IVariableNameSpace>& nameSpace,
                                             const String& text, bool raiseExceptions) {
  return Run(TForm::Plain, nullptr, project, nameSpace, text, nullptr, raiseExceptions, nullptr);
}

String TExpressionExpander::ExpandExpressionDefault(const Ref<IZCProject>& project,
                                                    const Ref<IVariableNameSpace>& nameSpace, const String& text,
                                                    const Ref<IVariableAntiRecursion>& antiRecursion,
                                                    bool raiseExceptions) {
  // Returns before Run can test the namespace, so an empty default is accepted even without one.
  if (text.empty()) return text;
  return Run(TForm::Defaults, nullptr, project, nameSpace, text, antiRecursion, raiseExceptions, nullptr);
}

String TExpressionExpander::ExpandExpressionDefault(const Ref<IZCProject>& project,
                                                    const Ref<IVariableNameSpace>& nameSpace, const String& text,
                                                    bool raiseExceptions) {
  // The null guard makes Run create a new one; going through the longer form keeps its shortcut
  // for empty text.
  return ExpandExpressionDefault(project, nameSpace, text, nullptr, raiseExceptions);
}

String TExpressionExpander::SafeExpandExpression(const Ref<IZCProject>& project,
                                                 const Ref<IVariableNameSpace>& nameSpace, const String& text,
                                                 const Ref<IVariableAntiRecursion>& antiRecursion,
                                                 bool raiseExceptions) {
  return Run(TForm::Safe, nullptr, project, nameSpace, text, antiRecursion, raiseExceptions, nullptr);
}

String TExpressionExpander::SafeExpandExpression(const Ref<IZCProject>& project,
                                                 const Ref<IVariableNameSpace>& nameSpace, const String& text,
                                                 bool raiseExceptions) {
  return Run(TForm::Safe, nullptr, project, nameSpace, text, nullptr, raiseExceptions, nullptr);
}

String TExpressionExpander::SafeExpandExpression(const Ref<IZCProject>& project,
                                                 const Ref<IVariableNameSpace>& nameSpace, const String& text,
                                                 const Ref<IVariableAntiRecursion>& antiRecursion,
                                                 bool raiseExceptions, bool& masked) {
  // The one public form that reports masking; the other two safe forms mask in the same way but
  // pass no flag to Run.
  return Run(TForm::Safe, nullptr, project, nameSpace, text, antiRecursion, raiseExceptions, &masked);
}

String TExpressionExpander::ExpandExpressionWithOptions(const Ref<IExpressionExpanderOptions>& options,
                                                        const Ref<IZCProject>& project,
                                                        const Ref<IVariableNameSpace>& nameSpace,
                                                        const String& text, bool raiseExceptions) {
  // No guard can be handed in here, so each call starts its own recursion tracking.
  return Run(TForm::Plain, EngineOptions(options), project, nameSpace, text, nullptr, raiseExceptions, nullptr);
}

bool TExpressionExpander::TryExpandPlainWithOptions(const Ref<IExpressionExpanderOptions>& options,
                                                    const Ref<IZCProject>& project,
                                                    const Ref<IVariableNameSpace>& nameSpace, const String& text,
                                                    String& expanded) {
  // The same precondition as in Run, repeated because this method does not pass through it.
  if (!nameSpace) throw EAssertionFailed(u"Need a variable namespace");
  // Such a text is its own expansion, so the answer is true without building an engine.
  if (text.find_first_of(u"%$") == String::npos) {
    expanded = text;
    return true;
  }
  // Uses the form and option conversion of ExpandExpressionWithOptions, because a true answer must
  // give the same text as that method would.
  const Ref<TExpressionEngine> engine = MakeEngine(TForm::Plain, EngineOptions(options), project, nameSpace,
                                                   Ref<IVariableAntiRecursion>(Make<TVariableAntiRecursion>()));
  return engine->TryExpandPlain(text, expanded);
}

Ref<IExpressionExpanderOptions> TExpressionExpander::CreateOptions() {
  return Ref<IExpressionExpanderOptions>(Make<TExpressionExpanderOptions>());
}

namespace Core::ExpressionExpander {

// What a namespace expands its variables' defaults with, and its change records.
String Expand(bool defaults, const Ref<IInterface>& project, const Ref<IVariableNameSpace>& nameSpace,
              const String& text, const Ref<IVariableAntiRecursion>& antiRecursion, bool raiseExceptions) {
  // Namespaces hand the project over as a bare IInterface, so the project interface is asked for
  // here before the call is passed on.
  const Ref<IZCProject> p = Supports<IZCProject>(project);
  return defaults ? TExpressionExpander::ExpandExpressionDefault(p, nameSpace, text, antiRecursion, raiseExceptions)
                  : TExpressionExpander::ExpandExpression(p, nameSpace, text, antiRecursion, raiseExceptions);
}

// The masking counterpart of Expand. It has no defaults switch, and its masked reference reaches
// Run, which sets it before expanding.
String SafeExpand(const Ref<IInterface>& project, const Ref<IVariableNameSpace>& nameSpace, const String& text,
                  const Ref<IVariableAntiRecursion>& antiRecursion, bool raiseExceptions, bool& masked) {
  return TExpressionExpander::SafeExpandExpression(Supports<IZCProject>(project), nameSpace, text, antiRecursion,
                                                   raiseExceptions, masked);
}

void InstallExpander() {
  // The signatures of Expand and SafeExpand must match the pointer types of these two slots, so a
  // changed parameter has to be changed there as well.
  TVariableNamespaceExpansion::Expander.store(&Expand);
  TVariableNamespaceExpansion::SafeExpander.store(&SafeExpand);
}
// Nothing else here calls InstallExpander; the slots are filled when this startup step runs.
KX_STARTUP_STEP(TStartupStep::ExpressionExpander, InstallExpander);

}  // namespace Core::ExpressionExpander

}  // namespace Kestrix
