// Helpers for the variable tests: a stand-in for the expression language that replaces %Name% by the named
// variable's text, and a message channel that keeps what is posted to it.
#pragma once

#include <mutex>
#include <vector>

#include "Core/Classes/Kestrix.Core.Classes.WeakReference.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Variable.h"
#include "Core/Messaging/Kestrix.Core.Messaging.Interfaces.h"
#include "Core/Messaging/Kestrix.Core.Messaging.Messages.h"
#include "Core/Variables/Kestrix.Core.Variables.AntiRecursion.h"
#include "Core/Variables/Kestrix.Core.Variables.Namespace.h"
#include "Kestrix.Core/Core/Messaging/RecordingChannel.h"
#include "TestSupport.h"

namespace Kestrix::Testing {

// Only what the tests need of the expression language: %Name% becomes the text of the variable resolved from
// the namespace (a macro recomputed with the same guard); "%%" is a percent sign; anything unresolved stays.
inline String StandInExpand(bool, const Ref<IInterface>&, const Ref<IVariableNameSpace>& ns, const String& text,
                            const Ref<IVariableAntiRecursion>& antiRecursion, bool raiseExceptions) {
  String out;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != u'%') {
      out += text[i++];
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == u'%') {
      out += u'%';
      i += 2;
      continue;
    }
    const size_t close = text.find(u'%', i + 1);
    if (close == String::npos) {
      out += text.substr(i);
      break;
    }
    const String name = text.substr(i + 1, close - i - 1);
    Ref<IVariable> v = ns ? ns->ResolveVariable(name) : nullptr;
    if (!v)
      out += text.substr(i, close - i + 1);
    else if (v->GetIsMacro())
      out += VarToStr(v->GetAsVariant(antiRecursion, raiseExceptions));
    else
      out += v->GetAsString(antiRecursion, raiseExceptions);
    i = close + 1;
  }
  return out;
}

inline TVariableExpanderFunc StandInExpander() {
  return [](bool defaults, const Ref<IVariableNameSpace>& ns, const Ref<IVariableAntiRecursion>& ar,
            const String& text, bool raise) { return StandInExpand(defaults, nullptr, ns, text, ar, raise); };
}

inline Ref<IVariableAntiRecursion> NewGuard() { return Ref<IVariableAntiRecursion>(Make<TVariableAntiRecursion>()); }

// Installs the stand-in expander for the test's lifetime.
class VariablesTest : public ::testing::Test {
 protected:
  void SetUp() override { FPreviousExpander = TVariableNamespaceExpansion::Expander.exchange(&StandInExpand); }
  void TearDown() override { TVariableNamespaceExpansion::Expander.store(FPreviousExpander); }
  TNamespaceExpressionExpander FPreviousExpander = nullptr;

  static Ref<IVariableNameSpace> MakeNamespace(const String& name, TVariableScope scope,
                                               const Ref<IVariableNameSpace>& parent = nullptr) {
    Ref<IVariableNameSpace> ns = TCoreIoC::Resolve<IVariableNameSpace>();
    ns->SetName(name);
    ns->SetNameSpaceScope(scope);
    if (parent) ns->SetParentNamespace(parent);
    return ns;
  }
  static Ref<IVariable> Add(const Ref<IVariableNameSpace>& ns, const String& name, const String& defaultValue,
                            TVariableType type = TVariableType::btVariant, bool isMacro = false) {
    return ns->AddVariable(name, String(), type, String(), defaultValue, false, isMacro, false, String(), String());
  }
};

}  // namespace Kestrix::Testing
