#include "ExampleAction.h"

#include "Core/Kestrix.Core.Startup.h"
#include "RTL/Reflection.h"

namespace Kestrix::Testing {

bool TZCExampleAction::Execute() {
  String text;
  // Every property text is expanded by the action itself; an empty result fails it with "Text is empty".
  if (!TryExpandExpression(u"Text", FText, text, true)) return false;
  if (FTrimText) text = Trim(text);
  if (FMode == TExampleActionMode::amAppend) text = GetVariableValue(FResultVariable).AsString() + text;
  SetVariable(FResultVariable, text);
  return true;
}

// The class's own event, after the standard ones.
void TZCExampleAction::AddActionScripts() {
  TZCAction::AddActionScripts();
  InitialiseScriptParams(AddScript(u"OnTextReady"));
}

// Also called for the script when it is read from a file: its parameters are not stored.
void TZCExampleAction::InitialiseScriptParams(const Ref<IZCActionScript>& script) {
  if (!AnsiSameText(script->GetName(), u"OnTextReady")) return TZCAction::InitialiseScriptParams(script);
  script->GetParams()->Add(u"Action", TScriptParamType::ptConst);
  script->GetParams()->Add(u"Text", TScriptParamType::ptVar);
}

// ---- The class's block: reflection with the stored id, the class record, the serialization registration.
KX_REGISTER_CLASS(TZCExampleAction, TZCAction) {
  c.Attribute<SerializeAsAttribute>(u"action.example");
  c.Property(u"Mode", &T::FMode).Default(TExampleActionMode::amAppend);
  c.Property(u"Text", &T::FText);
  c.Property(u"TrimText", &T::FTrimText).Default(false);
  c.Property(u"ResultVariable", &T::FResultVariable);
}
KX_ACTION_CLASS(TZCExampleAction, {.ActionName = u"Example Action", .Keywords = u"example sample"});

namespace {
void RegisterExampleActions() { RegisterActionClass<TZCExampleAction>(); }
}  // namespace
KX_STARTUP_STEP(TStartupStep::CoreActions, RegisterExampleActions);

}  // namespace Kestrix::Testing
