// Feeds arbitrary raw response headers (bytes as UTF-8) to a response, and the text as a Content-Disposition
// value: no crash, and the name SaveTo would use never holds a separator and is never "." or "..".
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Libraries/HttpClient/Kestrix.HttpClient.Headers.h"
#include "Libraries/HttpClient/Kestrix.HttpClient.Response.h"

using namespace Kestrix;

namespace {

void CheckSaveName(const String& fileName) {
  const String name = SafeDispositionFileName(fileName);
  if (name.find_first_of(u"/\\") != String::npos || name == u"." || name == u"..") std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const String text = UTF8ToString(std::string_view(reinterpret_cast<const char*>(data), size));
  Ref<IHttpResponseInternal> response = Make<THttpResponse>(0, u"", text, u"");
  response->SetHeaders(text);
  (void)response->GetContentType();
  (void)response->GetIsStringResponse();
  (void)response->GetErrorMessage();
  CheckSaveName(response->GetFileName());
  Ref<IContentDisposition> d = Make<TContentDisposition>(text);
  (void)d->GetDispositionType();
  CheckSaveName(d->GetFileName());
  return 0;
}
