#include "RTL/ComObj.h"

namespace Kestrix {

namespace {
struct TThreadErrorInfo {
  bool Set = false;
  TErrorInfo Info;
};
thread_local TThreadErrorInfo gErrorInfo;
}  // namespace

void SetErrorInfo(const TErrorInfo& info) {
  gErrorInfo.Info = info;
  gErrorInfo.Set = true;
}

bool GetErrorInfo(TErrorInfo& info) {
  if (!gErrorInfo.Set) return false;
  info = std::move(gErrorInfo.Info);
  ClearErrorInfo();
  return true;
}

void ClearErrorInfo() {
  gErrorInfo.Set = false;
  gErrorInfo.Info = TErrorInfo{};
}

HRESULT HandleSafeCallException(std::exception_ptr error, const TGUID& iid, StringView source, StringView helpFile) {
  TErrorInfo info;
  info.GUID = iid;
  info.Source = String(source);
  info.HelpFile = String(helpFile);
  HRESULT result = E_UNEXPECTED;
  try {
    if (error) std::rethrow_exception(error);
  } catch (const EOleSysError& e) {
    info.Description = e.Message();
    info.HelpContext = e.HelpContext;
    result = e.ErrorCode;
  } catch (const Exception& e) {
    info.Description = e.Message();
  } catch (const std::exception& e) {
    info.Description = UTF8ToString(e.what());
  } catch (...) {
  }
  SetErrorInfo(info);
  return result;
}

}  // namespace Kestrix
