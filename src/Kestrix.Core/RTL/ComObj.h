// COM error information without COM: objects handed to script hosts turn an exception that escapes one of
// their methods into a result code plus error information that the host reads back on the same thread.
#pragma once

#include <exception>

#include "RTL/SysUtils.h"

namespace Kestrix {

// The class of an object to create is not registered.
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);

struct ISupportErrorInfo : virtual IInterface {
  KX_INTERFACE(ISupportErrorInfo, "{DF0B3D60-548F-101B-8E65-08002B2BD119}")
  // S_OK when the interface iid sets error information, else S_FALSE.
  virtual HRESULT InterfaceSupportsErrorInfo(const TGUID& iid) = 0;
};

struct TErrorInfo {
  TGUID GUID;
  String Source;
  String Description;
  String HelpFile;
  Integer HelpContext = 0;
};

// The calling thread's error information: set replaces it, get hands it over and clears it.
void SetErrorInfo(const TErrorInfo& info);
bool GetErrorInfo(TErrorInfo& info);
void ClearErrorInfo();

// An operating-system or COM failure that carries its result code.
class EOleSysError : public Exception {
 public:
  EOleSysError(String message, HRESULT errorCode, Integer helpContext = 0)
      : Exception(std::move(message)), ErrorCode(errorCode), HelpContext(helpContext) {}
  const char16_t* ClassName() const noexcept override { return u"EOleSysError"; }
  HRESULT ErrorCode;
  Integer HelpContext;
};

// Records the exception as the thread's error information (its message as the description, iid as the
// interface) and returns its result code: an EOleSysError's own code, E_UNEXPECTED for anything else.
HRESULT HandleSafeCallException(std::exception_ptr error, const TGUID& iid, StringView source = {},
                                StringView helpFile = {});

}  // namespace Kestrix
