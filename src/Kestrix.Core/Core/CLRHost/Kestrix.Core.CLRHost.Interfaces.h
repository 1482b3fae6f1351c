// What the engine knows of the hosted .NET runtime so far: the exception that carries a managed error back
// into native code. The runtime host itself comes with the managed script engines.
#pragma once

#include "RTL/SysUtils.h"

namespace Kestrix {

// A managed-code error: its message (the managed ToString when nothing else is known), the managed stack
// trace (the inner exception's appended), the managed source and the managed ToString.
class ECLRException : public Exception {
 public:
  explicit ECLRException(const String& message, const String& stackTrace = String(), const String& source = String(),
                         const String& toString = String());
  const char16_t* ClassName() const noexcept override { return u"ECLRException"; }

  const String& StackTrace() const noexcept { return FStackTrace; }
  const String& Source() const noexcept { return FSource; }
  const String& ToString() const noexcept { return FToString; }
  // The same error with " " + AMessage after its message (nothing added for an empty AMessage).
  ECLRException Clone(const String& AMessage) const;

 private:
  String FStackTrace;
  String FSource;
  String FToString;
};

}  // namespace Kestrix
