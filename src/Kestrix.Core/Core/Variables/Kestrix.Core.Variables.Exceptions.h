// The exceptions of the variable subsystem. Each carries a message text only.
#pragma once

#include "RTL/SysUtils.h"

namespace Kestrix {

KX_DECLARE_EXCEPTION(EVariableException)

#define KX_DECLARE_VARIABLE_EXCEPTION(Name)                                   \
  class Name : public EVariableException {                                    \
   public:                                                                    \
    using EVariableException::EVariableException;                             \
    const char16_t* ClassName() const noexcept override { return u"" #Name; } \
  };

KX_DECLARE_VARIABLE_EXCEPTION(EVariableDoesNotExist)
KX_DECLARE_VARIABLE_EXCEPTION(EVariableRecursionException)
KX_DECLARE_VARIABLE_EXCEPTION(EVariableFormatException)
KX_DECLARE_VARIABLE_EXCEPTION(EVariableTypeException)

#undef KX_DECLARE_VARIABLE_EXCEPTION

// A cycle among the default values of one namespace, found while ordering its reset.
KX_DECLARE_EXCEPTION(EZCVariableRecursionException)

}  // namespace Kestrix
