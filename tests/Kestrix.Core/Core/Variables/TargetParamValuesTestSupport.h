// Comparing two parameter value lists item by item.
#pragma once

#include "Core/Variables/Kestrix.Core.Variables.TargetParamValues.h"
#include "TestSupport.h"

namespace Kestrix::Testing {

// The first expected->GetCount() items of actual have the same three texts as those of expected, in order.
inline void ExpectSameParamValues(const Ref<ITargetParamValueList>& expected,
                                  const Ref<ITargetParamValueList>& actual) {
  for (Integer i = 0; i < expected->GetCount() && i < actual->GetCount(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(expected->GetParameterValueItem(i)->GetVariableName(),
              actual->GetParameterValueItem(i)->GetVariableName());
    EXPECT_EQ(expected->GetParameterValueItem(i)->GetValue(), actual->GetParameterValueItem(i)->GetValue());
    EXPECT_EQ(expected->GetParameterValueItem(i)->GetOutVariableName(),
              actual->GetParameterValueItem(i)->GetOutVariableName());
  }
}

}  // namespace Kestrix::Testing
