// The action the script-condition benchmarks evaluate: its variables are a project namespace holding X = "7"
// and Y = "abc", and its Condition script is the given text in the given language.
#pragma once

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Variables/Kestrix.Core.Variables.Interfaces.h"

namespace Kestrix::Bench {

class TBenchConditionAction : public TZCAction {
 public:
  Ref<IVariableNameSpace> NS;
  Ref<IVariableNameSpace> GetVariableNameSpace() override { return NS; }
};

inline Ref<TBenchConditionAction> MakeConditionAction(const String& condition, const String& language) {
  Ref<IVariableNameSpace> ns = TCoreIoC::Resolve<IVariableNameSpace>();
  ns->SetName(u"Project");
  ns->SetNameSpaceScope(TVariableScope::vtProject);
  ns->AddVariable(u"X", String(), TVariableType::btVariant, String(), u"7", false, false, false, String(), String());
  ns->AddVariable(u"Y", String(), TVariableType::btVariant, String(), u"abc", false, false, false, String(),
                  String());
  Ref<TBenchConditionAction> action = Make<TBenchConditionAction>();
  action->NS = ns;
  Ref<IZCActionScript> script = action->GetScriptByName(u"Condition");
  script->SetScript(condition);
  script->SetScriptLanguage(language);
  return action;
}

}  // namespace Kestrix::Bench
