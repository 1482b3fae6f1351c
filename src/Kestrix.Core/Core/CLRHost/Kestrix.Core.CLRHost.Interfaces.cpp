#include "Core/CLRHost/Kestrix.Core.CLRHost.Interfaces.h"

namespace Kestrix {

ECLRException::ECLRException(const String& message, const String& stackTrace, const String& source,
                             const String& toString)
    : Exception(message), FStackTrace(stackTrace), FSource(source), FToString(toString) {}

ECLRException ECLRException::Clone(const String& AMessage) const {
  ECLRException copy(*this);
  if (!AMessage.empty()) copy.SetMessage(Message() + u" " + AMessage);
  return copy;
}

}  // namespace Kestrix
