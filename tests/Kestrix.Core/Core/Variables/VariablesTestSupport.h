// Helpers for the variable tests: namespaces and variables made briefly, the expander a namespace uses, and a
// message channel that keeps what is posted to it.
#pragma once

#include <mutex>
#include <vector>

#include "RTL/WeakReference.h"
#include "Core/Kestrix.Core.ExpressionExpander.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Variable.h"
#include "Core/Messaging/Kestrix.Core.Messaging.Interfaces.h"
#include "Core/Messaging/Kestrix.Core.Messaging.Messages.h"
#include "Core/Variables/Kestrix.Core.Variables.AntiRecursion.h"
#include "Core/Variables/Kestrix.Core.Variables.Namespace.h"
#include "Kestrix.Core/Core/Messaging/RecordingChannel.h"
#include "TestSupport.h"

namespace Kestrix::Testing {

// The expander a namespace installs, for tests that hand one to a reset themselves: the expression language
// against the namespace given, without a project.
inline TVariableExpanderFunc NamespaceExpander() {
  return [](bool defaults, const Ref<IVariableNameSpace>& ns, const Ref<IVariableAntiRecursion>& ar,
            const String& text, bool raise) {
    return defaults ? TExpressionExpander::ExpandExpressionDefault(nullptr, ns, text, ar, raise)
                    : TExpressionExpander::ExpandExpression(nullptr, ns, text, ar, raise);
  };
}

inline Ref<IVariableAntiRecursion> NewGuard() { return Ref<IVariableAntiRecursion>(Make<TVariableAntiRecursion>()); }

class VariablesTest : public ::testing::Test {
 protected:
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
