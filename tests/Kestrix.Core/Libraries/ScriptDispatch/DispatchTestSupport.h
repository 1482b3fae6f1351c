// Calling a script object by name, as a script would, for the tests of hand-written script objects.
#pragma once

#include <vector>

#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.DispatchBase.h"
#include "TestSupport.h"

namespace Kestrix::Testing {

// Looks the name up and calls it as a method with args in the script's order; expects the name to be known
// and the call to answer expected.
inline Variant Call(IDispatch* d, const String& name, std::vector<Variant> args, HRESULT expected = S_OK,
                    TExcepInfo* info = nullptr) {
  DISPID id = -1;
  EXPECT_EQ(DispatchGetIDOfName(d, name, id), S_OK) << StringToUTF8(name);
  Variant result;
  EXPECT_EQ(DispatchInvoke(d, id, DISPATCH_METHOD, std::move(args), &result, info), expected) << StringToUTF8(name);
  return result;
}

}  // namespace Kestrix::Testing
